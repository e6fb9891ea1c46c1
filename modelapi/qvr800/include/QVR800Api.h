/* C interface of QVR800Api, the QVR800 model interface: job options as a
 * record or JSON text, print jobs of one page in bands of lines, printer
 * enumeration and print-file sending. Texts are UTF-16 (char16_t), every
 * result is a 32-bit signed integer (0 or a count on success, a negative code
 * on failure), and no export lets an exception out. */
#ifndef QVR800API_H
#define QVR800API_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#include <cstdint>
#define QVR800_STATIC_ASSERT(c, m) static_assert(c, m)
typedef char16_t QVR800Char;
extern "C" {
#else
#include <uchar.h>
#define QVR800_STATIC_ASSERT(c, m) _Static_assert(c, m)
typedef char16_t QVR800Char;
#endif

#if defined(__GNUC__)
#define QVR800_API __attribute__((visibility("default")))
#else
#define QVR800_API
#endif

/* The job options, 744 bytes, packed, little-endian; texts are ANSI
 * (Windows-1252) and zero-terminated. "b" fields are 32-bit flags. */
#pragma pack(push, 1)
typedef struct QVR800Options {
  char szFileName[260]; /* print into this file instead of a printer */
  uint32_t uiCopies;
  char szJobName[128];
  uint8_t byPrintMethod;
  uint8_t byPlatenSize;
  uint8_t byInk;
  uint8_t byResolution;
  int32_t bEcoMode;
  uint8_t byQuality;
  uint8_t byInkVolume;
  uint8_t byDoublePrint;
  uint8_t byHighlight;
  uint8_t byMask;
  uint8_t byWhiteEnhance;
  uint8_t byWhiteEnhanceNonBleed;
  int32_t bFastMode;
  int32_t bDivide;
  uint8_t byDivideSpan;
  int32_t bPause;
  uint8_t byPauseSpan;
  int32_t bMaterialBlack;
  int32_t bMultiple;
  int32_t bTransColor;
  uint32_t colorTrans; /* 0x00BBGGRR */
  uint8_t byTolerance;
  uint8_t byMinWhite;
  uint8_t byChoke;
  uint8_t bySaturation;
  uint8_t byBrightness;
  uint8_t byContrast;
  int32_t iCyanBalance;
  int32_t iMagentaBalance;
  int32_t iYellowBalance;
  int32_t iBlackBalance;
  int32_t bUniDirection;
  int32_t bConvICC;
  uint8_t byTransLayer;
  char szTransFile[260];
  uint32_t uiReserved1;
  uint32_t uiReserved2;
  uint32_t uiReserved3;
  uint32_t uiReserved4;
} QVR800Options;
#pragma pack(pop)

QVR800_STATIC_ASSERT(sizeof(QVR800Options) == 744, "options record size");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, uiCopies) == 260, "uiCopies");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, szJobName) == 264, "szJobName");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, byPrintMethod) == 392, "byPrintMethod");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, bEcoMode) == 396, "bEcoMode");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, bFastMode) == 407, "bFastMode");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, byDivideSpan) == 415, "byDivideSpan");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, byPauseSpan) == 420, "byPauseSpan");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, colorTrans) == 433, "colorTrans");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, byChoke) == 439, "byChoke");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, bySaturation) == 440, "bySaturation");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, iCyanBalance) == 443, "iCyanBalance");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, bConvICC) == 463, "bConvICC");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, byTransLayer) == 467, "byTransLayer");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, szTransFile) == 468, "szTransFile");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, uiReserved1) == 728, "uiReserved1");
QVR800_STATIC_ASSERT(offsetof(QVR800Options, uiReserved4) == 740, "uiReserved4");

/* A band: width in pixels (the job's canvas width) and number of lines. */
typedef struct QVR800Size {
  int32_t cx;
  int32_t cy;
} QVR800Size;

typedef struct QVR800Job QVR800Job;

/* A bitmap of the host's bitmap table (opaque) and a placement on the canvas. */
#ifndef QV_HWND_DEFINED
#define QV_HWND_DEFINED
typedef struct QVWindowObject* HWND;
#endif
#ifndef QV_HBITMAP_DEFINED
#define QV_HBITMAP_DEFINED
typedef struct QVBitmapObject* HBITMAP;
typedef struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} RECT;
#endif

/* What QVR800ExtractData tells of a print-data file: 246 bytes, packed,
 * little-endian, zeroed before it is filled. Texts are zero-terminated when
 * shorter than their field. */
#pragma pack(push, 1)
typedef struct QVR800ExtractDataInfo {
  char szJobName[128];
  char szJobTime[20];    /* local time "%d/%m/%Y %H:%M", empty without one */
  uint8_t byPrintMethod; /* 0, 1 or 2 */
  char szPlatenName[8];
  uint8_t byInk; /* 0 colour, 1 white, 2 colour and white, 3 black */
  int32_t bEcoMode;
  uint8_t byQuality;
  uint8_t byResolution; /* resolution mode 0, 1, 4 or 5 */
  uint8_t byInkVolume;
  uint8_t byDoublePrint; /* level 0..4 */
  uint8_t byHighlight;
  uint8_t byMask;
  uint8_t byWhiteEnhance;
  uint8_t byWhiteEnhanceNonBleed;
  int32_t iPrintTime; /* relative print time in hundredths */
  int32_t iWhiteness;
  int32_t bFastMode;
  int32_t bDivide; /* pause between the two white layers */
  uint8_t byDivideSpan;
  int32_t bPause; /* pause between white and colour */
  uint8_t byPauseSpan;
  int32_t bMaterialBlack;
  int32_t bMultiple;
  int32_t bTransColor;
  int32_t colorTrans; /* 0x00BBGGRR */
  uint8_t byTolerance;
  uint8_t byMinWhite;
  uint8_t byChoke;
  uint8_t bySaturation;
  uint8_t byBrightness;
  uint8_t byContrast;
  int32_t iCyanBalance;
  int32_t iMagentaBalance;
  int32_t iYellowBalance;
  int32_t iBlackBalance;
  int32_t bUniDirection;
  int32_t iColorInk;
  int32_t iWhiteInk;
  int32_t iCopies;
} QVR800ExtractDataInfo;
#pragma pack(pop)
QVR800_STATIC_ASSERT(sizeof(QVR800ExtractDataInfo) == 246, "QVR800ExtractDataInfo size");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, szJobTime) == 128, "szJobTime");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byPrintMethod) == 148, "byPrintMethod");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, szPlatenName) == 149, "szPlatenName");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byInk) == 157, "byInk");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, bEcoMode) == 158, "bEcoMode");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byQuality) == 162, "byQuality");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byResolution) == 163, "byResolution");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byInkVolume) == 164, "byInkVolume");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byDoublePrint) == 165, "byDoublePrint");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byHighlight) == 166, "byHighlight");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byMask) == 167, "byMask");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byWhiteEnhance) == 168, "byWhiteEnhance");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byWhiteEnhanceNonBleed) == 169, "byWhiteEnhanceNonBleed");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, iPrintTime) == 170, "iPrintTime");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, iWhiteness) == 174, "iWhiteness");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, bFastMode) == 178, "bFastMode");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, bDivide) == 182, "bDivide");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byDivideSpan) == 186, "byDivideSpan");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, bPause) == 187, "bPause");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byPauseSpan) == 191, "byPauseSpan");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, bMaterialBlack) == 192, "bMaterialBlack");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, bMultiple) == 196, "bMultiple");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, bTransColor) == 200, "bTransColor");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, colorTrans) == 204, "colorTrans");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byTolerance) == 208, "byTolerance");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byMinWhite) == 209, "byMinWhite");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byChoke) == 210, "byChoke");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, bySaturation) == 211, "bySaturation");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byBrightness) == 212, "byBrightness");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, byContrast) == 213, "byContrast");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, iCyanBalance) == 214, "iCyanBalance");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, iMagentaBalance) == 218, "iMagentaBalance");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, iYellowBalance) == 222, "iYellowBalance");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, iBlackBalance) == 226, "iBlackBalance");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, bUniDirection) == 230, "bUniDirection");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, iColorInk) == 234, "iColorInk");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, iWhiteInk) == 238, "iWhiteInk");
QVR800_STATIC_ASSERT(offsetof(QVR800ExtractDataInfo, iCopies) == 242, "iCopies");

/* A printer name; answer non-zero to go on. */
typedef int32_t (*QVR800EnumPrintersCallback)(const QVR800Char* printer);

QVR800_API int32_t QVR800CheckStatus(void);
QVR800_API int32_t QVR800GetCustom(void);

QVR800_API int32_t QVR800CheckOption(QVR800Options options);
QVR800_API int32_t QVR800CheckOptionJson(const QVR800Char* json);
QVR800_API int32_t QVR800CalcOption(QVR800Options options, int32_t* printTime, int32_t* whiteness);
QVR800_API int32_t QVR800CalcOptionJson(const QVR800Char* json, int32_t* printTime, int32_t* whiteness);
QVR800_API int32_t QVR800ValidateOptionJson(const QVR800Char* json);

/* The options dialog, modal over owner: 1 after OK (the record holds the
   dialog's values), 0 after Cancel (unchanged); -1201 when owner is not a
   window, the option check's code, -1202 when no dialog could run. */
QVR800_API int32_t QVR800ConfigOption(HWND owner, QVR800Options* options);
/* The same on a JSON text; the complete form of the resulting record is
   always written back into json (capacity characters, zero-filled). A form
   that does not fit with its terminator leaves an empty text and answers -1203. */
QVR800_API int32_t QVR800ConfigJson(HWND owner, QVR800Char* json, size_t capacity);

QVR800_API int32_t QVR800OpenPrinter(QVR800Job** job, const QVR800Char* printer, QVR800Options options);
QVR800_API int32_t QVR800OpenPrinterJson(QVR800Job** job, const QVR800Char* printer, const QVR800Char* json);
/* rgb: band.cy lines of band.cx x 3 bytes (R, G, B), top line first; top may be negative. */
QVR800_API int32_t QVR800ProcessImage(QVR800Job* job, QVR800Size band, const uint8_t* rgb, int32_t top);
/* rgba: lines of band.cx x 4 bytes (R, G, B, alpha). The lines inside the
 * canvas are rewritten in place before they are printed. */
QVR800_API int32_t QVR800ProcessImage_RGBA(QVR800Job* job, QVR800Size band, uint8_t* rgba, int32_t top,
                                           int32_t replaceWhite);
QVR800_API int32_t QVR800ProcessBitmap(QVR800Job* job, HBITMAP bitmap, int32_t top);
QVR800_API int32_t QVR800ClosePrinter(QVR800Job* job);

/* A whole page in one call: the bitmap, or the PNG file, stretched into the
   placement (right and bottom are its last column and line). */
QVR800_API int32_t QVR800PrintBitmap(const QVR800Char* printer, QVR800Options options, const RECT* placement,
                                     HBITMAP bitmap);
QVR800_API int32_t QVR800PrintFile(const QVR800Char* printer, QVR800Options options, const RECT* placement,
                                   const QVR800Char* pngPath, int32_t replaceWhite);

QVR800_API int32_t QVR800EnumPrinters(QVR800EnumPrintersCallback callback);
QVR800_API int32_t QVR800PrintData(const QVR800Char* printer, const QVR800Char* path, const QVR800Char* documentName);
QVR800_API int32_t QVR800PrintData_HKS(const QVR800Char* printer, const QVR800Char* path, int32_t parameter);

/* Print-data file operations. The output is written anew; after a negative
 * result it is removed. pause: seconds before the second job, -1 keeps it. */
QVR800_API int32_t QVR800MergeData(const QVR800Char* whiteJob, const QVR800Char* colourJob, const QVR800Char* output);
QVR800_API int32_t QVR800StackData(const QVR800Char* firstJob, const QVR800Char* secondJob, int32_t pause,
                                   const QVR800Char* output);
QVR800_API int32_t QVR800StackData_ZRT(const QVR800Char* firstJob, const QVR800Char* secondJob, int32_t pause,
                                       int32_t level, const QVR800Char* output);
/* The estimate in seconds as decimal text into output, or to the standard
 * output for an empty path. */
QVR800_API int32_t QVR800PrintTime(const QVR800Char* input, const QVR800Char* output);
/* A job into its white job and its colour job. */
QVR800_API int32_t QVR800SeparateData(const QVR800Char* input, const QVR800Char* whiteOutput,
                                      const QVR800Char* colourOutput);
/* Colour layers first, then the white ones; mode 0..4 selects the pause. */
QVR800_API int32_t QVR800ReversalData(const QVR800Char* input, const QVR800Char* output, int32_t mode);
/* A white-then-colour job rewritten for white-ink level 0..4. */
QVR800_API int32_t QVR800PolyEData(const QVR800Char* input, const QVR800Char* output, int32_t level);
/* Byte 14 of the first two layers set to value1 and value2; the output is kept on failure. */
QVR800_API int32_t QVR800ModifyDivide2(const QVR800Char* input, const QVR800Char* output, int32_t value1,
                                       int32_t value2);
/* Reads a print-data file: the job's settings into info and, with a PNG
 * path, its preview fitted into maxSize (cx, cy; 0 or negative: no limit). */
QVR800_API int32_t QVR800ExtractData(const QVR800Char* path, QVR800ExtractDataInfo* info, const QVR800Char* pngPath,
                                     QVR800Size maxSize);

/* Printer services. Paths: NULL skips the file, an empty text writes to the
 * standard output. */
/* Status, settings and information CSVs (the ink lines appended to the
 * information file): 0, -2701..-2707. */
QVR800_API int32_t QVR800GetStatus(const QVR800Char* printer, const QVR800Char* statusPath,
                                   const QVR800Char* settingsPath, const QVR800Char* informationPath);
/* A control code 0..7 over the status port (0, -2400..-2403). A mode equal
 * to the service selector runs the service start instead (code 10; its
 * result word printed as %08X on the standard output; -2900..-2904). */
QVR800_API int32_t QVR800ControlPrinter(const QVR800Char* printer, int32_t code, int32_t unused, int32_t mode);
/* The printer's binary log into a new file: 0, -2501..-2503. */
QVR800_API int32_t QVR800GetLog(const QVR800Char* printer, const QVR800Char* outputPath);
/* The 18-digit code, serial number and MAC address texts, no line end: 0, -3201..-3205. */
QVR800_API int32_t QVR800GetNumber(const QVR800Char* printer, const QVR800Char* codePath, const QVR800Char* serialPath,
                                   const QVR800Char* macPath);
/* 0..255, or -1 file-output printer, -2 another model, -3801, -3802. */
QVR800_API int32_t QVR800GetOptionalEquipment(const QVR800Char* printer);
/* A saved log into print-history, status and event CSVs (NULL or empty
 * skips). from and to are printer times (seconds from 2000-01-01), bounds
 * included; to 0 means no end. 0, -2601..-2605. */
QVR800_API int32_t QVR800PickLog(const QVR800Char* logPath, const QVR800Char* historyPath, const QVR800Char* statusPath,
                                 const QVR800Char* eventPath, int64_t from, int64_t to);

/* Head and carriage adjustments by spooler name: 0, the open code, or the
 * operation code (-5501..-5516). Values are sent as signed bytes (the low
 * byte; a doubled value wraps). */
QVR800_API int32_t QVR800VRating(const QVR800Char* printer, int32_t type, int32_t rate);
QVR800_API int32_t QVR800ResetFiringAdjust(const QVR800Char* printer, int32_t head);
QVR800_API int32_t QVR800FiringAdjust(const QVR800Char* printer, int32_t head, int32_t value);
QVR800_API int32_t QVR800ResetPlatenAdjust(const QVR800Char* printer);
QVR800_API int32_t QVR800PlatenAdjust(const QVR800Char* printer, int32_t fwd, int32_t rvs);
QVR800_API int32_t QVR800PlatenAdjust2(const QVR800Char* printer, int32_t param1, int32_t param2, int32_t param3,
                                       int32_t param4);
QVR800_API int32_t QVR800ResetWhiteColorAdjust(const QVR800Char* printer);
QVR800_API int32_t QVR800WhiteColorAdjust(const QVR800Char* printer, int32_t tate, int32_t yoko);

#ifdef __cplusplus
}
#endif

#endif

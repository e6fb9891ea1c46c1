/* C interface of QVR5Api, the QVR5 model interface: job options as a record,
 * print jobs of one page in bands of lines or in one call from a bitmap or a
 * PNG file, printer enumeration and print-file sending. Texts are UTF-16
 * (char16_t), every result is a 32-bit signed integer (0 on success, a
 * negative code on failure), and no export lets an exception out. */
#ifndef QVR5API_H
#define QVR5API_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#include <cstdint>
#define QVR5_STATIC_ASSERT(c, m) static_assert(c, m)
typedef char16_t QVR5Char;
extern "C" {
#else
#include <uchar.h>
#define QVR5_STATIC_ASSERT(c, m) _Static_assert(c, m)
typedef char16_t QVR5Char;
#endif

#if defined(__GNUC__)
#define QVR5_API __attribute__((visibility("default")))
#else
#define QVR5_API
#endif

/* The job options, 738 bytes, packed, little-endian; texts are ANSI
 * (Windows-1252) and zero-terminated. "b" fields are 32-bit flags. */
#pragma pack(push, 1)
typedef struct QVR5Options {
  char szFileName[260]; /* print into this file instead of a printer */
  uint32_t uiCopies;    /* 1..999 */
  char szJobName[128];
  uint8_t byPrintMethod;  /* 0 DTG, 2 DTF cut sheet */
  uint8_t byPlatenSize;   /* platen row 1..6 */
  int32_t bPlatenHeight;  /* a platen height is given */
  uint8_t byPlatenHeight; /* 0..7 = letters A..H (DTG) */
  uint8_t byInk;          /* 0 colour, 1 white, 2 colour and white, 3 black */
  uint8_t byResolution;   /* 4 HQ, 1 1200 x 1200, 2 1200 x 900, 3 1200 x 600 dpi */
  int32_t bEcoMode;
  uint8_t byHighlight;   /* maximum by resolution */
  uint8_t byMask;        /* 1..5 */
  uint8_t byInkVolume;   /* 1..10 */
  uint8_t byDoublePrint; /* 0..3 */
  int32_t bDivide;
  uint8_t byDivideSpan; /* seconds, at most 60 */
  int32_t bPause;
  uint8_t byPauseSpan; /* seconds, at most 60 */
  int32_t bMaterialBlack;
  int32_t bMultiple;
  int32_t bTransColor;
  uint32_t colorTrans; /* 0x00BBGGRR */
  uint8_t byTolerance; /* at most 50 */
  uint8_t byMinWhite;
  uint8_t byChoke;
  uint8_t bySaturation; /* 0..40 */
  uint8_t byBrightness;
  uint8_t byContrast;
  int32_t iCyanBalance; /* -5..5 */
  int32_t iMagentaBalance;
  int32_t iYellowBalance;
  int32_t iBlackBalance;
  int32_t bUniDirection;
  uint8_t byTransLayer; /* 0 none, 1 make a transfer-layer file, 2 use szTransFile */
  char szTransFile[260];
  uint32_t uiReserved1; /* 0x20000 special record, 0x10000 wide choke; low byte caller kind */
  uint32_t uiReserved2; /* caller version */
  uint32_t uiReserved3;
  uint32_t uiReserved4;
} QVR5Options;
#pragma pack(pop)

QVR5_STATIC_ASSERT(sizeof(QVR5Options) == 738, "options record size");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, uiCopies) == 260, "uiCopies");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, szJobName) == 264, "szJobName");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byPrintMethod) == 392, "byPrintMethod");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byPlatenSize) == 393, "byPlatenSize");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, bPlatenHeight) == 394, "bPlatenHeight");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byPlatenHeight) == 398, "byPlatenHeight");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byInk) == 399, "byInk");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byResolution) == 400, "byResolution");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, bEcoMode) == 401, "bEcoMode");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byHighlight) == 405, "byHighlight");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byMask) == 406, "byMask");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byInkVolume) == 407, "byInkVolume");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byDoublePrint) == 408, "byDoublePrint");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, bDivide) == 409, "bDivide");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byDivideSpan) == 413, "byDivideSpan");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, bPause) == 414, "bPause");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byPauseSpan) == 418, "byPauseSpan");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, bMaterialBlack) == 419, "bMaterialBlack");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, bMultiple) == 423, "bMultiple");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, bTransColor) == 427, "bTransColor");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, colorTrans) == 431, "colorTrans");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byTolerance) == 435, "byTolerance");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byMinWhite) == 436, "byMinWhite");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byChoke) == 437, "byChoke");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, bySaturation) == 438, "bySaturation");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byBrightness) == 439, "byBrightness");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byContrast) == 440, "byContrast");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, iCyanBalance) == 441, "iCyanBalance");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, iMagentaBalance) == 445, "iMagentaBalance");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, iYellowBalance) == 449, "iYellowBalance");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, iBlackBalance) == 453, "iBlackBalance");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, bUniDirection) == 457, "bUniDirection");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, byTransLayer) == 461, "byTransLayer");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, szTransFile) == 462, "szTransFile");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, uiReserved1) == 722, "uiReserved1");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, uiReserved2) == 726, "uiReserved2");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, uiReserved3) == 730, "uiReserved3");
QVR5_STATIC_ASSERT(offsetof(QVR5Options, uiReserved4) == 734, "uiReserved4");

/* A band: width in pixels (the job's canvas width) and number of lines. */
typedef struct QVR5Size {
  int32_t cx;
  int32_t cy;
} QVR5Size;
QVR5_STATIC_ASSERT(sizeof(QVR5Size) == 8, "QVR5Size size");

/* What QVR5ExtractData tells of a print-data file: 244 bytes, packed,
 * little-endian, zeroed before it is filled. */
#pragma pack(push, 1)
typedef struct QVR5ExtractDataInfo {
  char szJobName[128];   /* job name (record 0x22), zero-terminated */
  char szJobTime[20];    /* local time "%d/%m/%Y %H:%M", empty without a settings record */
  uint8_t byPrintMethod; /* 0, 1 or 2 */
  char szPlatenName[8];
  int32_t bPlatenHeight;  /* a platen-height record was read */
  uint8_t byPlatenHeight; /* its value */
  uint8_t byInk;          /* 0 colour, 1 white, 2 colour and white, 3 black */
  int32_t bEcoMode;
  uint8_t byResolution; /* resolution class 0..4 */
  uint8_t byHighlight;
  uint8_t byMask;
  uint8_t byInkVolume;
  uint8_t byDoublePrint; /* span class 0..4 */
  int32_t iPrintTime;
  int32_t iWhiteness;
  int32_t bDivide; /* white-layer divide or pause */
  uint8_t byDivideSpan;
  int32_t bPause; /* colour-layer divide or pause */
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
} QVR5ExtractDataInfo;
#pragma pack(pop)
QVR5_STATIC_ASSERT(sizeof(QVR5ExtractDataInfo) == 244, "QVR5ExtractDataInfo size");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, szJobName) == 0, "szJobName");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, szJobTime) == 128, "szJobTime");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byPrintMethod) == 148, "byPrintMethod");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, szPlatenName) == 149, "szPlatenName");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, bPlatenHeight) == 157, "bPlatenHeight");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byPlatenHeight) == 161, "byPlatenHeight");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byInk) == 162, "byInk");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, bEcoMode) == 163, "bEcoMode");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byResolution) == 167, "byResolution");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byHighlight) == 168, "byHighlight");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byMask) == 169, "byMask");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byInkVolume) == 170, "byInkVolume");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byDoublePrint) == 171, "byDoublePrint");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, iPrintTime) == 172, "iPrintTime");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, iWhiteness) == 176, "iWhiteness");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, bDivide) == 180, "bDivide");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byDivideSpan) == 184, "byDivideSpan");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, bPause) == 185, "bPause");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byPauseSpan) == 189, "byPauseSpan");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, bMaterialBlack) == 190, "bMaterialBlack");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, bMultiple) == 194, "bMultiple");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, bTransColor) == 198, "bTransColor");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, colorTrans) == 202, "colorTrans");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byTolerance) == 206, "byTolerance");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byMinWhite) == 207, "byMinWhite");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byChoke) == 208, "byChoke");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, bySaturation) == 209, "bySaturation");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byBrightness) == 210, "byBrightness");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, byContrast) == 211, "byContrast");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, iCyanBalance) == 212, "iCyanBalance");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, iMagentaBalance) == 216, "iMagentaBalance");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, iYellowBalance) == 220, "iYellowBalance");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, iBlackBalance) == 224, "iBlackBalance");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, bUniDirection) == 228, "bUniDirection");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, iColorInk) == 232, "iColorInk");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, iWhiteInk) == 236, "iWhiteInk");
QVR5_STATIC_ASSERT(offsetof(QVR5ExtractDataInfo, iCopies) == 240, "iCopies");

typedef struct QVR5Job QVR5Job;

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

/* A printer name; answer non-zero to go on. */
typedef int32_t (*QVR5EnumPrintersCallback)(const QVR5Char* printer);

QVR5_API int32_t QVR5CheckStatus(void);
QVR5_API int32_t QVR5GetCustom(void);

QVR5_API int32_t QVR5CheckOption(QVR5Options options);
QVR5_API int32_t QVR5CalcOption(QVR5Options options, int32_t* printTime, int32_t* whiteness);
/* The modal print-settings dialog on *options: 1 after OK (the record holds
 * the edited settings), 0 after Cancel (untouched), -1201 when owner is not a
 * window, the check's code for a refused record, -1202 when the dialog
 * cannot be shown (or another one is open in the process). */
QVR5_API int32_t QVR5ConfigOption(HWND owner, QVR5Options* options);

QVR5_API int32_t QVR5OpenPrinter(QVR5Job** job, const QVR5Char* printer, QVR5Options options);
/* rgb: band.cy lines of band.cx x 3 bytes (R, G, B), top line first; top may be negative. */
QVR5_API int32_t QVR5ProcessImage(QVR5Job* job, QVR5Size band, const uint8_t* rgb, int32_t top);
/* rgba: lines of band.cx x 4 bytes (R, G, B, alpha), rewritten in place. */
QVR5_API int32_t QVR5ProcessImage_RGBA(QVR5Job* job, QVR5Size band, uint8_t* rgba, int32_t top, int32_t replaceWhite);
QVR5_API int32_t QVR5ProcessBitmap(QVR5Job* job, HBITMAP bitmap, int32_t top);
QVR5_API int32_t QVR5ClosePrinter(QVR5Job* job);

/* One page in one call: the bitmap or PNG stretched into placement. */
QVR5_API int32_t QVR5PrintBitmap(const QVR5Char* printer, QVR5Options options, RECT placement, HBITMAP bitmap);
QVR5_API int32_t QVR5PrintFile(const QVR5Char* printer, QVR5Options options, RECT placement, const QVR5Char* pngPath,
                               int32_t replaceWhite);

QVR5_API int32_t QVR5EnumPrinters(QVR5EnumPrintersCallback callback);
QVR5_API int32_t QVR5PrintData(const QVR5Char* printer, const QVR5Char* path, const QVR5Char* documentName);
/* The file with the PC and driver-settings records inserted; parameter's low byte is the mode. */
QVR5_API int32_t QVR5PrintData_HKS(const QVR5Char* printer, const QVR5Char* path, int32_t parameter);

/* Print-data file operations over jobs that may carry the extra inks. The
 * output is written anew and ends in zero padding to a multiple of 2048
 * bytes; after a negative result it is removed (QVR5ModifyDivide2 keeps it).
 * pause: seconds before the second job. */
QVR5_API int32_t QVR5MergeData(const QVR5Char* whiteJob, const QVR5Char* colourJob, const QVR5Char* output);
/* -2810: both jobs carry extra inks, and not the same ones. */
QVR5_API int32_t QVR5StackData(const QVR5Char* firstJob, const QVR5Char* secondJob, int32_t pause,
                               const QVR5Char* output);
QVR5_API int32_t QVR5StackData_ZRT(const QVR5Char* firstJob, const QVR5Char* secondJob, int32_t pause, int32_t level,
                                   const QVR5Char* output);
/* The estimate in seconds as decimal text into output, or to the standard
 * output for an empty path. */
QVR5_API int32_t QVR5PrintTime(const QVR5Char* input, const QVR5Char* output);
/* A job into its white job and its colour job (the extra inks go with the colour). */
QVR5_API int32_t QVR5SeparateData(const QVR5Char* input, const QVR5Char* whiteOutput, const QVR5Char* colourOutput);
/* Colour layers first, then the white ones; mode 0..4 selects the pause. */
QVR5_API int32_t QVR5ReversalData(const QVR5Char* input, const QVR5Char* output, int32_t mode);
/* A job with white rewritten for white-ink level 0..4. */
QVR5_API int32_t QVR5PolyEData(const QVR5Char* input, const QVR5Char* output, int32_t level);
/* Byte 14 of the first two layers set to value1 and value2. */
QVR5_API int32_t QVR5ModifyDivide2(const QVR5Char* input, const QVR5Char* output, int32_t value1, int32_t value2);

/* Reads a print-data file: info is filled (zeroed first) and, with a PNG
 * path, the preview of the total layer is written there fitted into maxSize
 * (cx, cy; 0 or negative: no limit). 0, -2201 (not read), -2202 (nothing to
 * draw), -2303 (not scaled), -2304 (not written), -2305 (not a .png path). */
QVR5_API int32_t QVR5ExtractData(const QVR5Char* path, QVR5ExtractDataInfo* info, const QVR5Char* pngPath,
                                 QVR5Size maxSize);

/* Printer services. Paths: NULL skips the file, an empty text writes to the
 * standard output. */
/* State, settings and maintenance CSVs of the 720-byte status: 0, -2701..-2706. */
QVR5_API int32_t QVR5GetStatus(const QVR5Char* printer, const QVR5Char* statePath, const QVR5Char* settingsPath,
                               const QVR5Char* maintenancePath);
/* A control code 0..7 over the status port (0, -2400..-2403; value unused).
 * A mode equal to the model's service selector runs a service operation
 * instead: 10 the service start (its result word printed as %08X on the
 * standard output), 101 platen height, 102 platen unit, 103 push button, each
 * with value (-2900..-2904). */
QVR5_API int32_t QVR5ControlPrinter(const QVR5Char* printer, int32_t code, int32_t value, int32_t mode);
/* The printer's binary log into a new file: 0, -2501..-2503. */
QVR5_API int32_t QVR5GetLog(const QVR5Char* printer, const QVR5Char* outputPath);
/* The 18-digit code, serial number and MAC address texts, no line end: 0, -3201..-3205. */
QVR5_API int32_t QVR5GetNumber(const QVR5Char* printer, const QVR5Char* codePath, const QVR5Char* serialPath,
                               const QVR5Char* macPath);
/* A saved log into print-history, status and maintenance CSVs (NULL or empty
 * skips). from and to are printer times (seconds from 2000-01-01), bounds
 * included; to 0 means no end. 0, -2601..-2605. */
QVR5_API int32_t QVR5PickLog(const QVR5Char* logPath, const QVR5Char* historyPath, const QVR5Char* statusPath,
                             const QVR5Char* maintenancePath, int64_t from, int64_t to);

#ifdef __cplusplus
}
#endif
#endif

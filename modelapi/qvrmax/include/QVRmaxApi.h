/* C interface of QVRmaxApi, the QVRmax model interface: job options as a
 * record, print jobs of one page in bands of lines or in one call from a
 * bitmap or a PNG file, printer enumeration and print-file sending. Texts are
 * UTF-16 (char16_t), every result is a 32-bit signed integer (0 on success, a
 * negative code on failure), and no export lets an exception out. */
#ifndef QVRMAXAPI_H
#define QVRMAXAPI_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#include <cstdint>
#define QVRMAX_STATIC_ASSERT(c, m) static_assert(c, m)
typedef char16_t QVRmaxChar;
extern "C" {
#else
#include <uchar.h>
#define QVRMAX_STATIC_ASSERT(c, m) _Static_assert(c, m)
typedef char16_t QVRmaxChar;
#endif

#if defined(__GNUC__)
#define QVRMAX_API __attribute__((visibility("default")))
#else
#define QVRMAX_API
#endif

/* The job options, 738 bytes, packed, little-endian; texts are ANSI
 * (Windows-1252) and zero-terminated. "b" fields are 32-bit flags. */
#pragma pack(push, 1)
typedef struct QVRmaxOptions {
  char szFileName[260]; /* print into this file instead of a printer */
  uint32_t uiCopies;    /* 1..999 */
  char szJobName[128];
  uint8_t byPrintMethod; /* 0 DTG, 1 DTF roll, 2 DTF cut sheet */
  uint8_t byPlatenSize;  /* 0..4; 0 with method 1 */
  uint8_t byInk;         /* 0 colour, 1 white, 2 colour and white, 3 black */
  uint8_t byResolution;  /* 1, or 4 (HQ) with method 2 */
  int32_t bEcoMode;
  uint8_t byQuality;     /* method 1: 0..2 */
  uint8_t byHighlight;   /* 1..9, 1..13 when divided or special */
  uint8_t byMask;        /* 1..5 */
  uint8_t byInkVolume;   /* 1..10 */
  uint8_t byDoublePrint; /* 0..3 */
  int32_t bFastMode;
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
} QVRmaxOptions;
#pragma pack(pop)

QVRMAX_STATIC_ASSERT(sizeof(QVRmaxOptions) == 738, "options record size");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, uiCopies) == 260, "uiCopies");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, szJobName) == 264, "szJobName");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byPrintMethod) == 392, "byPrintMethod");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byPlatenSize) == 393, "byPlatenSize");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byInk) == 394, "byInk");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byResolution) == 395, "byResolution");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, bEcoMode) == 396, "bEcoMode");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byQuality) == 400, "byQuality");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byHighlight) == 401, "byHighlight");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byMask) == 402, "byMask");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byInkVolume) == 403, "byInkVolume");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byDoublePrint) == 404, "byDoublePrint");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, bFastMode) == 405, "bFastMode");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, bDivide) == 409, "bDivide");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byDivideSpan) == 413, "byDivideSpan");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, bPause) == 414, "bPause");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byPauseSpan) == 418, "byPauseSpan");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, bMaterialBlack) == 419, "bMaterialBlack");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, bMultiple) == 423, "bMultiple");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, bTransColor) == 427, "bTransColor");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, colorTrans) == 431, "colorTrans");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byTolerance) == 435, "byTolerance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byMinWhite) == 436, "byMinWhite");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byChoke) == 437, "byChoke");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, bySaturation) == 438, "bySaturation");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byBrightness) == 439, "byBrightness");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byContrast) == 440, "byContrast");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, iCyanBalance) == 441, "iCyanBalance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, iMagentaBalance) == 445, "iMagentaBalance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, iYellowBalance) == 449, "iYellowBalance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, iBlackBalance) == 453, "iBlackBalance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, bUniDirection) == 457, "bUniDirection");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, byTransLayer) == 461, "byTransLayer");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, szTransFile) == 462, "szTransFile");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, uiReserved1) == 722, "uiReserved1");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, uiReserved2) == 726, "uiReserved2");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, uiReserved3) == 730, "uiReserved3");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxOptions, uiReserved4) == 734, "uiReserved4");

/* What QVRmaxExtractData tells of a print-data file: 244 bytes, packed,
 * little-endian, zeroed before it is filled. Texts are zero-terminated. */
#pragma pack(push, 1)
typedef struct QVRmaxExtractDataInfo {
  char szJobName[128];   /* job name (record 0x22) */
  char szJobTime[20];    /* local time "%d/%m/%Y %H:%M", empty without a settings record */
  uint8_t byPrintMethod; /* 0, 1 or 2 */
  char szPlatenName[8];
  uint8_t byInk; /* 0 colour, 1 white, 2 colour and white, 3 black */
  int32_t bEcoMode;
  uint8_t byQuality;
  uint8_t byResolution; /* resolution class 0, 1 or 4 */
  uint8_t byHighlight;
  uint8_t byMask;
  uint8_t byInkVolume;
  uint8_t byDoublePrint; /* span class 0..4 */
  int32_t iPrintTime;
  int32_t iWhiteness;
  int32_t bFastMode;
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
} QVRmaxExtractDataInfo;
#pragma pack(pop)
QVRMAX_STATIC_ASSERT(sizeof(QVRmaxExtractDataInfo) == 244, "QVRmaxExtractDataInfo size");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, szJobTime) == 128, "szJobTime");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byPrintMethod) == 148, "byPrintMethod");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, szPlatenName) == 149, "szPlatenName");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byInk) == 157, "byInk");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, bEcoMode) == 158, "bEcoMode");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byQuality) == 162, "byQuality");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byResolution) == 163, "byResolution");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byHighlight) == 164, "byHighlight");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byMask) == 165, "byMask");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byInkVolume) == 166, "byInkVolume");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byDoublePrint) == 167, "byDoublePrint");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, iPrintTime) == 168, "iPrintTime");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, iWhiteness) == 172, "iWhiteness");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, bFastMode) == 176, "bFastMode");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, bDivide) == 180, "bDivide");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byDivideSpan) == 184, "byDivideSpan");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, bPause) == 185, "bPause");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byPauseSpan) == 189, "byPauseSpan");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, bMaterialBlack) == 190, "bMaterialBlack");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, bMultiple) == 194, "bMultiple");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, bTransColor) == 198, "bTransColor");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, colorTrans) == 202, "colorTrans");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byTolerance) == 206, "byTolerance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byMinWhite) == 207, "byMinWhite");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byChoke) == 208, "byChoke");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, bySaturation) == 209, "bySaturation");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byBrightness) == 210, "byBrightness");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, byContrast) == 211, "byContrast");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, iCyanBalance) == 212, "iCyanBalance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, iMagentaBalance) == 216, "iMagentaBalance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, iYellowBalance) == 220, "iYellowBalance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, iBlackBalance) == 224, "iBlackBalance");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, bUniDirection) == 228, "bUniDirection");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, iColorInk) == 232, "iColorInk");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, iWhiteInk) == 236, "iWhiteInk");
QVRMAX_STATIC_ASSERT(offsetof(QVRmaxExtractDataInfo, iCopies) == 240, "iCopies");

/* A band: width in pixels (the job's canvas width) and number of lines; also
 * the largest preview QVRmaxExtractData writes (0 or negative: no limit). */
typedef struct QVRmaxSize {
  int32_t cx;
  int32_t cy;
} QVRmaxSize;
QVRMAX_STATIC_ASSERT(sizeof(QVRmaxSize) == 8, "QVRmaxSize size");

typedef struct QVRmaxJob QVRmaxJob;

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
typedef int32_t (*QVRmaxEnumPrintersCallback)(const QVRmaxChar* printer);

QVRMAX_API int32_t QVRmaxCheckStatus(void);
QVRMAX_API int32_t QVRmaxGetCustom(void);

QVRMAX_API int32_t QVRmaxCheckOption(QVRmaxOptions options);
/* The modal option dialog over owner on options: 1 after OK (options holds
 * the dialog's settings), 0 after Cancel, -1201 when owner is not a window,
 * the check's code for a record it refuses, -1202 when the dialog cannot be
 * made or another one runs in the process. */
QVRMAX_API int32_t QVRmaxConfigOption(HWND owner, QVRmaxOptions* options);
QVRMAX_API int32_t QVRmaxCalcOption(QVRmaxOptions options, int32_t* printTime, int32_t* whiteness);

QVRMAX_API int32_t QVRmaxOpenPrinter(QVRmaxJob** job, const QVRmaxChar* printer, QVRmaxOptions options);
/* rgb: band.cy lines of band.cx x 3 bytes (R, G, B), top line first; top may be negative. */
QVRMAX_API int32_t QVRmaxProcessImage(QVRmaxJob* job, QVRmaxSize band, const uint8_t* rgb, int32_t top);
/* rgba: lines of band.cx x 4 bytes (R, G, B, alpha), rewritten in place. */
QVRMAX_API int32_t QVRmaxProcessImage_RGBA(QVRmaxJob* job, QVRmaxSize band, uint8_t* rgba, int32_t top,
                                           int32_t replaceWhite);
QVRMAX_API int32_t QVRmaxProcessBitmap(QVRmaxJob* job, HBITMAP bitmap, int32_t top);
QVRMAX_API int32_t QVRmaxClosePrinter(QVRmaxJob* job);

/* One page in one call: the bitmap or PNG stretched into placement. */
QVRMAX_API int32_t QVRmaxPrintBitmap(const QVRmaxChar* printer, QVRmaxOptions options, RECT placement, HBITMAP bitmap);
QVRMAX_API int32_t QVRmaxPrintFile(const QVRmaxChar* printer, QVRmaxOptions options, RECT placement,
                                   const QVRmaxChar* pngPath, int32_t replaceWhite);

QVRMAX_API int32_t QVRmaxEnumPrinters(QVRmaxEnumPrintersCallback callback);
QVRMAX_API int32_t QVRmaxPrintData(const QVRmaxChar* printer, const QVRmaxChar* path, const QVRmaxChar* documentName);
/* The file with the PC and driver-settings records inserted; parameter's low byte is the mode. */
QVRMAX_API int32_t QVRmaxPrintData_HKS(const QVRmaxChar* printer, const QVRmaxChar* path, int32_t parameter);

/* Print-data file operations. The output is written anew and ends in zero
 * padding to a multiple of 2048 bytes; after a negative result it is removed
 * (QVRmaxModifyDivide2 keeps it). pause: seconds before the second job. */
QVRMAX_API int32_t QVRmaxMergeData(const QVRmaxChar* whiteJob, const QVRmaxChar* colourJob, const QVRmaxChar* output);
QVRMAX_API int32_t QVRmaxStackData(const QVRmaxChar* firstJob, const QVRmaxChar* secondJob, int32_t pause,
                                   const QVRmaxChar* output);
QVRMAX_API int32_t QVRmaxStackData_ZRT(const QVRmaxChar* firstJob, const QVRmaxChar* secondJob, int32_t pause,
                                       int32_t level, const QVRmaxChar* output);
/* The estimate in seconds as decimal text into output, or to the standard
 * output for an empty path. */
QVRMAX_API int32_t QVRmaxPrintTime(const QVRmaxChar* input, const QVRmaxChar* output);
/* A job into its white job and its colour job. */
QVRMAX_API int32_t QVRmaxSeparateData(const QVRmaxChar* input, const QVRmaxChar* whiteOutput,
                                      const QVRmaxChar* colourOutput);
/* Colour layers first, then the white ones; mode 0..4 selects the pause. */
QVRMAX_API int32_t QVRmaxReversalData(const QVRmaxChar* input, const QVRmaxChar* output, int32_t mode);
/* A white-then-colour job rewritten for white-ink level 0..4. */
QVRMAX_API int32_t QVRmaxPolyEData(const QVRmaxChar* input, const QVRmaxChar* output, int32_t level);
/* Byte 14 of the first two layers set to value1 and value2. */
QVRMAX_API int32_t QVRmaxModifyDivide2(const QVRmaxChar* input, const QVRmaxChar* output, int32_t value1,
                                       int32_t value2);
/* Reads a print-data file: the job's settings into info and, with a PNG
 * path, its preview fitted into maxSize (cx, cy; 0 or negative: no limit). */
QVRMAX_API int32_t QVRmaxExtractData(const QVRmaxChar* path, QVRmaxExtractDataInfo* info, const QVRmaxChar* pngPath,
                                     QVRmaxSize maxSize);

/* Printer services. Paths: NULL skips the file, an empty text writes to the
 * standard output. */
/* State, settings and maintenance CSVs of the 700-byte status: 0, -2701..-2706. */
QVRMAX_API int32_t QVRmaxGetStatus(const QVRmaxChar* printer, const QVRmaxChar* statePath,
                                   const QVRmaxChar* settingsPath, const QVRmaxChar* maintenancePath);
/* A control code 0..7 over the status port (0, -2400..-2403). A mode equal
 * to the model's service selector runs the service start instead (code 10;
 * its result word printed as %08X on the standard output; -2900..-2904). */
QVRMAX_API int32_t QVRmaxControlPrinter(const QVRmaxChar* printer, int32_t code, int32_t unused, int32_t mode);
/* The printer's binary log into a new file: 0, -2501..-2503. */
QVRMAX_API int32_t QVRmaxGetLog(const QVRmaxChar* printer, const QVRmaxChar* outputPath);
/* The 18-digit code, serial number and MAC address texts, no line end: 0, -3201..-3205. */
QVRMAX_API int32_t QVRmaxGetNumber(const QVRmaxChar* printer, const QVRmaxChar* codePath, const QVRmaxChar* serialPath,
                                   const QVRmaxChar* macPath);
/* The optional-equipment number 0..255; -2 another model, -1 a file-output
 * printer (neither contacted), -3801 open, -3802 fetch or no number. */
QVRMAX_API int32_t QVRmaxGetOptionalEquipment(const QVRmaxChar* printer);
/* A saved log into print-history, status and maintenance CSVs (NULL or empty
 * skips). from and to are printer times (seconds from 2000-01-01), bounds
 * included; to 0 means no end. 0, -2601..-2605. */
QVRMAX_API int32_t QVRmaxPickLog(const QVRmaxChar* logPath, const QVRmaxChar* historyPath, const QVRmaxChar* statusPath,
                                 const QVRmaxChar* maintenancePath, int64_t from, int64_t to);

/* Head and carriage adjustments by spooler name (UTF-8 form at most 259
 * bytes): 0, the open code, or the operation code (-5501..-5516). Values are
 * sent as signed bytes (the low byte; a doubled value wraps). */
QVRMAX_API int32_t QVRmaxVRating(const QVRmaxChar* printer, int32_t type, uint32_t value);
QVRMAX_API int32_t QVRmaxResetFiringAdjust(const QVRmaxChar* printer, int32_t head);
QVRMAX_API int32_t QVRmaxFiringAdjust(const QVRmaxChar* printer, int32_t head, int32_t value);
QVRMAX_API int32_t QVRmaxResetPlatenAdjust(const QVRmaxChar* printer);
QVRMAX_API int32_t QVRmaxPlatenAdjust(const QVRmaxChar* printer, int32_t first, int32_t second);
QVRMAX_API int32_t QVRmaxPlatenAdjust2(const QVRmaxChar* printer, int32_t param1, int32_t param2, int32_t param3,
                                       int32_t param4);
QVRMAX_API int32_t QVRmaxResetWhiteColorAdjust(const QVRmaxChar* printer);
QVRMAX_API int32_t QVRmaxWhiteColorAdjust(const QVRmaxChar* printer, int32_t first, int32_t second);

#ifdef __cplusplus
}
#endif
#endif

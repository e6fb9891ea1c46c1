/* C interface of QVR5SPApi, the QVR5SP model interface (the edition with the
 * extra orange and green inks): job options as a record, print jobs of one
 * page in bands of lines (with an extra-ink band) or in one call from a bitmap
 * or a PNG file, printer enumeration and print-file sending. Texts are UTF-16
 * (char16_t), every result is a 32-bit signed integer (0 on success, a
 * negative code on failure), and no export lets an exception out. */
#ifndef QVR5SPAPI_H
#define QVR5SPAPI_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#include <cstdint>
#define QVR5SP_STATIC_ASSERT(c, m) static_assert(c, m)
typedef char16_t QVR5SPChar;
extern "C" {
#else
#include <uchar.h>
#define QVR5SP_STATIC_ASSERT(c, m) _Static_assert(c, m)
typedef char16_t QVR5SPChar;
#endif

#if defined(__GNUC__)
#define QVR5SP_API __attribute__((visibility("default")))
#else
#define QVR5SP_API
#endif

/* The job options, 752 bytes, packed, little-endian; texts are ANSI
 * (Windows-1252) and zero-terminated. "b" fields are 32-bit flags. */
#pragma pack(push, 1)
typedef struct QVR5SPOptions {
  char szFileName[260]; /* print into this file instead of a printer */
  uint32_t uiCopies;    /* 1..999 */
  char szJobName[128];
  uint8_t byPrintMethod;  /* 0 DTG, 2 DTF cut sheet */
  uint8_t byPlatenSize;   /* platen row 1..6 */
  int32_t bPlatenHeight;  /* a platen height is given */
  uint8_t byPlatenHeight; /* 0..7 = letters A..H (DTG) */
  uint8_t byInk;          /* 0 colour, 1 white, 2 colour and white, 3 black */
  uint8_t byExtraColors;  /* orange and green inks, 0 or 1 */
  uint8_t byColorMode;    /* extra inks: 0 vibrant, 1 natural */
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
  int32_t bBleedReduce; /* bleeding reduction of the extra inks */
  uint8_t bySaturation; /* 0..40 */
  uint8_t byBrightness;
  uint8_t byContrast;
  int32_t iCyanBalance; /* -5..5 */
  int32_t iMagentaBalance;
  int32_t iYellowBalance;
  int32_t iBlackBalance;
  int32_t iOrangeBalance;
  int32_t iGreenBalance;
  int32_t bUniDirection;
  uint8_t byTransLayer; /* 0 none, 1 make a transfer-layer file, 2 use szTransFile */
  char szTransFile[260];
  uint32_t uiReserved1; /* 0x20000 special record, 0x10000 wide choke; low byte caller kind */
  uint32_t uiReserved2; /* caller version */
  uint32_t uiReserved3;
  uint32_t uiReserved4;
} QVR5SPOptions;
#pragma pack(pop)

QVR5SP_STATIC_ASSERT(sizeof(QVR5SPOptions) == 752, "options record size");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, uiCopies) == 260, "uiCopies");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, szJobName) == 264, "szJobName");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byPrintMethod) == 392, "byPrintMethod");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byPlatenSize) == 393, "byPlatenSize");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bPlatenHeight) == 394, "bPlatenHeight");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byPlatenHeight) == 398, "byPlatenHeight");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byInk) == 399, "byInk");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byExtraColors) == 400, "byExtraColors");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byColorMode) == 401, "byColorMode");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byResolution) == 402, "byResolution");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bEcoMode) == 403, "bEcoMode");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byHighlight) == 407, "byHighlight");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byMask) == 408, "byMask");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byInkVolume) == 409, "byInkVolume");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byDoublePrint) == 410, "byDoublePrint");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bDivide) == 411, "bDivide");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byDivideSpan) == 415, "byDivideSpan");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bPause) == 416, "bPause");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byPauseSpan) == 420, "byPauseSpan");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bMaterialBlack) == 421, "bMaterialBlack");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bMultiple) == 425, "bMultiple");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bTransColor) == 429, "bTransColor");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, colorTrans) == 433, "colorTrans");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byTolerance) == 437, "byTolerance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byMinWhite) == 438, "byMinWhite");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byChoke) == 439, "byChoke");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bBleedReduce) == 440, "bBleedReduce");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bySaturation) == 444, "bySaturation");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byBrightness) == 445, "byBrightness");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byContrast) == 446, "byContrast");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, iCyanBalance) == 447, "iCyanBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, iMagentaBalance) == 451, "iMagentaBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, iYellowBalance) == 455, "iYellowBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, iBlackBalance) == 459, "iBlackBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, iOrangeBalance) == 463, "iOrangeBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, iGreenBalance) == 467, "iGreenBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, bUniDirection) == 471, "bUniDirection");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, byTransLayer) == 475, "byTransLayer");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, szTransFile) == 476, "szTransFile");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, uiReserved1) == 736, "uiReserved1");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, uiReserved2) == 740, "uiReserved2");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, uiReserved3) == 744, "uiReserved3");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPOptions, uiReserved4) == 748, "uiReserved4");

/* A band: width in pixels (the job's canvas width) and number of lines. */
typedef struct QVR5SPSize {
  int32_t cx;
  int32_t cy;
} QVR5SPSize;
QVR5SP_STATIC_ASSERT(sizeof(QVR5SPSize) == 8, "QVR5SPSize size");

/* What QVR5SPExtractData tells of a print-data file: 262 bytes, packed,
 * little-endian, zeroed before it is filled. */
#pragma pack(push, 1)
typedef struct QVR5SPExtractDataInfo {
  char szJobName[128];   /* job name (record 0x22), zero-terminated */
  char szJobTime[20];    /* local time "%d/%m/%Y %H:%M", empty without a settings record */
  uint8_t byPrintMethod; /* 0, 1 or 2 */
  char szPlatenName[8];
  int32_t bPlatenHeight;     /* a platen-height record was read */
  uint8_t byPlatenHeight;    /* its value */
  uint8_t byInk;             /* 0 colour, 1 white, 2 colour and white, 3 black */
  uint8_t byColorMode;       /* 1 when the job's extra inks are the natural set (ink set & 0xE0 == 0x40) */
  uint8_t byExtraInkSetting; /* driver-settings-2 byte 15, 0xFE read as 0 */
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
  int32_t bBleedReduce; /* driver settings byte 30 bit 2 */
  uint8_t bySaturation;
  uint8_t byBrightness;
  uint8_t byContrast;
  int32_t iCyanBalance;
  int32_t iMagentaBalance;
  int32_t iYellowBalance;
  int32_t iBlackBalance;
  int32_t iOrangeBalance; /* driver-settings-2 byte 7, signed */
  int32_t iGreenBalance;  /* driver-settings-2 byte 8, signed */
  int32_t bUniDirection;
  int32_t iColorInk;
  int32_t iExtraInk; /* extra-ink estimate (record 0xA6) */
  int32_t iWhiteInk;
  int32_t iCopies;
} QVR5SPExtractDataInfo;
#pragma pack(pop)
QVR5SP_STATIC_ASSERT(sizeof(QVR5SPExtractDataInfo) == 262, "QVR5SPExtractDataInfo size");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, szJobName) == 0, "szJobName");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, szJobTime) == 128, "szJobTime");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byPrintMethod) == 148, "byPrintMethod");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, szPlatenName) == 149, "szPlatenName");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bPlatenHeight) == 157, "bPlatenHeight");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byPlatenHeight) == 161, "byPlatenHeight");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byInk) == 162, "byInk");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byColorMode) == 163, "byColorMode");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byExtraInkSetting) == 164, "byExtraInkSetting");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bEcoMode) == 165, "bEcoMode");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byResolution) == 169, "byResolution");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byHighlight) == 170, "byHighlight");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byMask) == 171, "byMask");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byInkVolume) == 172, "byInkVolume");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byDoublePrint) == 173, "byDoublePrint");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iPrintTime) == 174, "iPrintTime");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iWhiteness) == 178, "iWhiteness");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bDivide) == 182, "bDivide");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byDivideSpan) == 186, "byDivideSpan");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bPause) == 187, "bPause");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byPauseSpan) == 191, "byPauseSpan");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bMaterialBlack) == 192, "bMaterialBlack");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bMultiple) == 196, "bMultiple");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bTransColor) == 200, "bTransColor");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, colorTrans) == 204, "colorTrans");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byTolerance) == 208, "byTolerance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byMinWhite) == 209, "byMinWhite");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byChoke) == 210, "byChoke");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bBleedReduce) == 211, "bBleedReduce");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bySaturation) == 215, "bySaturation");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byBrightness) == 216, "byBrightness");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, byContrast) == 217, "byContrast");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iCyanBalance) == 218, "iCyanBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iMagentaBalance) == 222, "iMagentaBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iYellowBalance) == 226, "iYellowBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iBlackBalance) == 230, "iBlackBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iOrangeBalance) == 234, "iOrangeBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iGreenBalance) == 238, "iGreenBalance");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, bUniDirection) == 242, "bUniDirection");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iColorInk) == 246, "iColorInk");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iExtraInk) == 250, "iExtraInk");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iWhiteInk) == 254, "iWhiteInk");
QVR5SP_STATIC_ASSERT(offsetof(QVR5SPExtractDataInfo, iCopies) == 258, "iCopies");

typedef struct QVR5SPJob QVR5SPJob;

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
typedef int32_t (*QVR5SPEnumPrintersCallback)(const QVR5SPChar* printer);

QVR5SP_API int32_t QVR5SPCheckStatus(void);
QVR5SP_API int32_t QVR5SPGetCustom(void);

QVR5SP_API int32_t QVR5SPCheckOption(QVR5SPOptions options);
QVR5SP_API int32_t QVR5SPCalcOption(QVR5SPOptions options, int32_t* printTime, int32_t* whiteness);
/* The modal print-settings dialog on *options: 1 after OK (the record holds
 * the edited settings), 0 after Cancel (untouched), -1201 when owner is not a
 * window, the check's code for a refused record, -1202 when the dialog
 * cannot be shown (or another one is open in the process). */
QVR5SP_API int32_t QVR5SPConfigOption(HWND owner, QVR5SPOptions* options);

QVR5SP_API int32_t QVR5SPOpenPrinter(QVR5SPJob** job, const QVR5SPChar* printer, QVR5SPOptions options);
/* rgb: band.cy lines of band.cx x 3 bytes (R, G, B), top line first; top may be negative. */
QVR5SP_API int32_t QVR5SPProcessImage(QVR5SPJob* job, QVR5SPSize band, const uint8_t* rgb, int32_t top);
/* rgba: lines of band.cx x 4 bytes (R, G, B, alpha), rewritten in place. */
QVR5SP_API int32_t QVR5SPProcessImage_RGBA(QVR5SPJob* job, QVR5SPSize band, uint8_t* rgba, int32_t top,
                                           int32_t replaceWhite);
/* rgba as for QVR5SPProcessImage_RGBA; extra: a second RGBA band of the same
 * size whose pixels carry the orange and green inks (only read). */
QVR5SP_API int32_t QVR5SPProcessImage_RGBA_SP(QVR5SPJob* job, QVR5SPSize band, uint8_t* rgba, const uint8_t* extra,
                                              int32_t top, int32_t replaceWhite);
QVR5SP_API int32_t QVR5SPProcessBitmap(QVR5SPJob* job, HBITMAP bitmap, int32_t top);
QVR5SP_API int32_t QVR5SPClosePrinter(QVR5SPJob* job);

/* One page in one call: the bitmap or PNG stretched into placement. */
QVR5SP_API int32_t QVR5SPPrintBitmap(const QVR5SPChar* printer, QVR5SPOptions options, RECT placement, HBITMAP bitmap);
QVR5SP_API int32_t QVR5SPPrintFile(const QVR5SPChar* printer, QVR5SPOptions options, RECT placement,
                                   const QVR5SPChar* pngPath, int32_t replaceWhite);

QVR5SP_API int32_t QVR5SPEnumPrinters(QVR5SPEnumPrintersCallback callback);
QVR5SP_API int32_t QVR5SPPrintData(const QVR5SPChar* printer, const QVR5SPChar* path, const QVR5SPChar* documentName);
/* The file with the PC and driver-settings records inserted; parameter's low byte is the mode. */
QVR5SP_API int32_t QVR5SPPrintData_HKS(const QVR5SPChar* printer, const QVR5SPChar* path, int32_t parameter);

/* Print-data file operations over jobs that may carry the extra inks. The
 * output is written anew and ends in zero padding to a multiple of 2048
 * bytes; after a negative result it is removed (QVR5SPModifyDivide2 keeps it).
 * pause: seconds before the second job. */
QVR5SP_API int32_t QVR5SPMergeData(const QVR5SPChar* whiteJob, const QVR5SPChar* colourJob, const QVR5SPChar* output);
/* -2810: both jobs carry extra inks, and not the same ones. */
QVR5SP_API int32_t QVR5SPStackData(const QVR5SPChar* firstJob, const QVR5SPChar* secondJob, int32_t pause,
                                   const QVR5SPChar* output);
QVR5SP_API int32_t QVR5SPStackData_ZRT(const QVR5SPChar* firstJob, const QVR5SPChar* secondJob, int32_t pause,
                                       int32_t level, const QVR5SPChar* output);
/* The estimate in seconds as decimal text into output, or to the standard
 * output for an empty path. */
QVR5SP_API int32_t QVR5SPPrintTime(const QVR5SPChar* input, const QVR5SPChar* output);
/* A job into its white job and its colour job (the extra inks go with the colour). */
QVR5SP_API int32_t QVR5SPSeparateData(const QVR5SPChar* input, const QVR5SPChar* whiteOutput,
                                      const QVR5SPChar* colourOutput);
/* Colour layers first, then the white ones; mode 0..4 selects the pause. */
QVR5SP_API int32_t QVR5SPReversalData(const QVR5SPChar* input, const QVR5SPChar* output, int32_t mode);
/* A job with white rewritten for white-ink level 0..4. */
QVR5SP_API int32_t QVR5SPPolyEData(const QVR5SPChar* input, const QVR5SPChar* output, int32_t level);
/* Byte 14 of the first two layers set to value1 and value2. */
QVR5SP_API int32_t QVR5SPModifyDivide2(const QVR5SPChar* input, const QVR5SPChar* output, int32_t value1,
                                       int32_t value2);

/* Reads a print-data file: info is filled (zeroed first) and, with a PNG
 * path, the preview of the total layer is written there fitted into maxSize
 * (cx, cy; 0 or negative: no limit). 0, -2201 (not read), -2202 (nothing to
 * draw), -2303 (not scaled), -2304 (not written), -2305 (not a .png path). */
QVR5SP_API int32_t QVR5SPExtractData(const QVR5SPChar* path, QVR5SPExtractDataInfo* info, const QVR5SPChar* pngPath,
                                     QVR5SPSize maxSize);

/* Printer services. Paths: NULL skips the file, an empty text writes to the
 * standard output. */
/* State, settings and maintenance CSVs of the 720-byte status: 0, -2701..-2706. */
QVR5SP_API int32_t QVR5SPGetStatus(const QVR5SPChar* printer, const QVR5SPChar* statePath,
                                   const QVR5SPChar* settingsPath, const QVR5SPChar* maintenancePath);
/* A control code 0..7 over the status port (0, -2400..-2403; value unused).
 * A mode equal to the model's service selector runs a service operation
 * instead: 10 the service start (its result word printed as %08X on the
 * standard output), 101 platen height, 102 platen unit, 103 push button, each
 * with value (-2900..-2904). */
QVR5SP_API int32_t QVR5SPControlPrinter(const QVR5SPChar* printer, int32_t code, int32_t value, int32_t mode);
/* The printer's binary log into a new file: 0, -2501..-2503. */
QVR5SP_API int32_t QVR5SPGetLog(const QVR5SPChar* printer, const QVR5SPChar* outputPath);
/* The 18-digit code, serial number and MAC address texts, no line end: 0, -3201..-3205. */
QVR5SP_API int32_t QVR5SPGetNumber(const QVR5SPChar* printer, const QVR5SPChar* codePath, const QVR5SPChar* serialPath,
                                   const QVR5SPChar* macPath);
/* A saved log into print-history, status and maintenance CSVs (NULL or empty
 * skips). from and to are printer times (seconds from 2000-01-01), bounds
 * included; to 0 means no end. 0, -2601..-2605. */
QVR5SP_API int32_t QVR5SPPickLog(const QVR5SPChar* logPath, const QVR5SPChar* historyPath, const QVR5SPChar* statusPath,
                                 const QVR5SPChar* maintenancePath, int64_t from, int64_t to);

#ifdef __cplusplus
}
#endif
#endif

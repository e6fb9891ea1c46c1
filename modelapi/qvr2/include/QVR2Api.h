/* C interface of QVR2Api, the QVR2 model interface: job options as a
 * record and print jobs of one page in bands of lines. Texts are UTF-16
 * (char16_t), every result is a 32-bit signed integer (0 on success, a
 * negative code on failure), and no export lets an exception out. */
#ifndef QVR2API_H
#define QVR2API_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#include <cstdint>
#define QVR2_STATIC_ASSERT(c, m) static_assert(c, m)
typedef char16_t QVR2Char;
extern "C" {
#else
#include <uchar.h>
#define QVR2_STATIC_ASSERT(c, m) _Static_assert(c, m)
typedef char16_t QVR2Char;
#endif

#if defined(__GNUC__)
#define QVR2_API __attribute__((visibility("default")))
#else
#define QVR2_API
#endif

/* The job options, 725 bytes, packed, little-endian; texts are ANSI
 * (Windows-1252) and zero-terminated. "b" fields are 32-bit flags. */
#pragma pack(push, 1)
typedef struct QVR2Options {
  char szFileName[260];  /* print into this file (the spooler's output file) */
  uint32_t uiCopies;     /* 1..999 */
  uint8_t byMachineMode; /* 0 in a caller's record */
  char szJobName[128];
  uint8_t byPlatenSize;  /* 0..4 */
  uint8_t byInk;         /* 0 colour, 1 white, 2 colour and white, 3 black */
  uint8_t byResolution;  /* 1 for 1200 dpi, 0 for 600 dpi */
  uint8_t byHighlight;   /* 1..9, 1..13 when divided or special */
  uint8_t byMask;        /* 1..5 */
  uint8_t byInkVolume;   /* 1..10 */
  uint8_t byDoublePrint; /* 0..3 */
  int32_t bMaterialBlack;
  int32_t bMultiple;
  int32_t bTransColor;
  uint32_t colorTrans; /* 0x00BBGGRR */
  uint8_t byTolerance; /* at most 50 */
  uint8_t byMinWhite;  /* at most 6 */
  uint8_t byChoke;     /* 0..10, 4..14 with 0x10000 */
  int32_t bPause;
  uint8_t bySaturation; /* 0..40 */
  uint8_t byBrightness;
  uint8_t byContrast;
  int32_t iCyanBalance; /* -5..5 */
  int32_t iMagentaBalance;
  int32_t iYellowBalance;
  int32_t bUniDirection;
  uint32_t uiReserved1; /* 0x20000 special, 0x10000 wide choke; caller kind */
  uint32_t uiReserved2; /* caller version */
  uint8_t byTransLayer; /* 0 none, 1 make a transfer-layer file, 2 use szTransFile */
  char szTransFile[260];
  int32_t iBlackBalance; /* -5..5 */
  int32_t bEcoMode;
  int32_t bDivide;
  uint8_t byDivideSpan; /* at most 60 */
  uint8_t byPauseSpan;  /* at most 60 */
} QVR2Options;
#pragma pack(pop)

QVR2_STATIC_ASSERT(sizeof(QVR2Options) == 725, "options record size");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, szFileName) == 0, "szFileName");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, uiCopies) == 260, "uiCopies");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byMachineMode) == 264, "byMachineMode");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, szJobName) == 265, "szJobName");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byPlatenSize) == 393, "byPlatenSize");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byInk) == 394, "byInk");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byResolution) == 395, "byResolution");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byHighlight) == 396, "byHighlight");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byMask) == 397, "byMask");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byInkVolume) == 398, "byInkVolume");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byDoublePrint) == 399, "byDoublePrint");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, bMaterialBlack) == 400, "bMaterialBlack");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, bMultiple) == 404, "bMultiple");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, bTransColor) == 408, "bTransColor");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, colorTrans) == 412, "colorTrans");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byTolerance) == 416, "byTolerance");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byMinWhite) == 417, "byMinWhite");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byChoke) == 418, "byChoke");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, bPause) == 419, "bPause");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, bySaturation) == 423, "bySaturation");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byBrightness) == 424, "byBrightness");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byContrast) == 425, "byContrast");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, iCyanBalance) == 426, "iCyanBalance");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, iMagentaBalance) == 430, "iMagentaBalance");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, iYellowBalance) == 434, "iYellowBalance");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, bUniDirection) == 438, "bUniDirection");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, uiReserved1) == 442, "uiReserved1");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, uiReserved2) == 446, "uiReserved2");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byTransLayer) == 450, "byTransLayer");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, szTransFile) == 451, "szTransFile");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, iBlackBalance) == 711, "iBlackBalance");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, bEcoMode) == 715, "bEcoMode");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, bDivide) == 719, "bDivide");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byDivideSpan) == 723, "byDivideSpan");
QVR2_STATIC_ASSERT(offsetof(QVR2Options, byPauseSpan) == 724, "byPauseSpan");

/* A band: the width in pixels (the job's canvas width) in the low and the
 * number of lines in the high 32 bits. */
typedef uint64_t QVR2Size;
#define QVR2_BAND_SIZE(cx, cy) (((uint64_t)(uint32_t)(cy) << 32) | (uint32_t)(cx))

typedef struct QVR2Job QVR2Job;

/* A bitmap of the host's bitmap table (opaque) and a placement on the canvas. */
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
QVR2_STATIC_ASSERT(sizeof(RECT) == 16, "RECT size");

/* The owner window of the option dialog (opaque). */
#ifndef QV_HWND_DEFINED
#define QV_HWND_DEFINED
typedef struct QVWindowObject* HWND;
#endif

/* What QVR2ExtractData tells of a print-data file: 236 bytes, packed,
 * little-endian. ds n: driver-settings byte n. */
#pragma pack(push, 1)
typedef struct QVR2ExtractDataInfo {
  uint8_t bySetting22;  /* ds 22 */
  char szJobName[128];  /* at most 127 characters and a NUL */
  char szJobTime[20];   /* "%d/%m/%Y %H:%M", local time */
  char szPlatenName[8]; /* the first 8 bytes of the platen name */
  uint8_t byInk;        /* 1 white only, 2 colour and white, 0 or 3 colour only */
  int32_t bEcoMode;
  uint8_t byResolution;      /* 1 at 1200 dpi across */
  uint8_t byHighlight;       /* ds 15 */
  uint8_t byMask;            /* ds 13 */
  uint8_t byInkVolume;       /* ds 8 */
  uint8_t byDoublePrintSpan; /* 1..4 from the span of the last double-printed layer, 0 none */
  uint8_t byDoublePrint;     /* ds 14 */
  int32_t iWhiteness;
  int32_t bColourPause; /* the colour side's divide/pause flag and span */
  uint8_t byColourPauseSpan;
  int32_t bWhitePause; /* the white side's */
  uint8_t byWhitePauseSpan;
  int32_t bMaterialBlack;
  int32_t bMultiple;
  int32_t bTransColor;
  int32_t colorTrans;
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
} QVR2ExtractDataInfo;
#pragma pack(pop)
QVR2_STATIC_ASSERT(sizeof(QVR2ExtractDataInfo) == 236, "QVR2ExtractDataInfo size");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, szJobName) == 1, "szJobName");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, szJobTime) == 129, "szJobTime");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, szPlatenName) == 149, "szPlatenName");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byInk) == 157, "byInk");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, bEcoMode) == 158, "bEcoMode");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byResolution) == 162, "byResolution");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byHighlight) == 163, "byHighlight");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byMask) == 164, "byMask");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byInkVolume) == 165, "byInkVolume");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byDoublePrintSpan) == 166, "byDoublePrintSpan");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byDoublePrint) == 167, "byDoublePrint");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, iWhiteness) == 168, "iWhiteness");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, bColourPause) == 172, "bColourPause");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byColourPauseSpan) == 176, "byColourPauseSpan");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, bWhitePause) == 177, "bWhitePause");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byWhitePauseSpan) == 181, "byWhitePauseSpan");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, bMaterialBlack) == 182, "bMaterialBlack");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, bMultiple) == 186, "bMultiple");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, bTransColor) == 190, "bTransColor");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, colorTrans) == 194, "colorTrans");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byTolerance) == 198, "byTolerance");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byMinWhite) == 199, "byMinWhite");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byChoke) == 200, "byChoke");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, bySaturation) == 201, "bySaturation");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byBrightness) == 202, "byBrightness");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, byContrast) == 203, "byContrast");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, iCyanBalance) == 204, "iCyanBalance");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, iMagentaBalance) == 208, "iMagentaBalance");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, iYellowBalance) == 212, "iYellowBalance");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, iBlackBalance) == 216, "iBlackBalance");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, bUniDirection) == 220, "bUniDirection");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, iColorInk) == 224, "iColorInk");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, iWhiteInk) == 228, "iWhiteInk");
QVR2_STATIC_ASSERT(offsetof(QVR2ExtractDataInfo, iCopies) == 232, "iCopies");

/* Answers non-zero to accept the printer. */
typedef int32_t (*QVR2EnumPrintersCallback)(const QVR2Char* printer);

/* 0 when the QVR2 image library is loaded, else -1001. */
QVR2_API int32_t QVR2CheckStatus(void);
/* "SetupMode" of the QVR2 Tools key; 0 when missing or not 4 bytes. */
QVR2_API int32_t QVR2GetCustom(void);
/* 0 or the first failing option code (-1101 .. -1137). */
QVR2_API int32_t QVR2CheckOption(QVR2Options options);
/* Opens a job of one page on a printer (a spooler name, or a host). */
/* The option dialog over *options: -1201 when owner is not a window, the
 * check's code for a record it refuses, 1 after OK (the record holds the
 * settings), 0 after Cancel (the record untouched), -1202 when the dialog
 * cannot be made or another one runs in the process. */
QVR2_API int32_t QVR2ConfigOption(HWND owner, QVR2Options* options);
QVR2_API int32_t QVR2OpenPrinter(QVR2Job** job, const QVR2Char* printer, QVR2Options options);
/* A band of RGB lines (3 bytes a pixel) starting at line top. */
QVR2_API int32_t QVR2ProcessImage(QVR2Job* job, QVR2Size band, const uint8_t* rgb, int32_t top);
/* A band of RGBA lines (4 bytes a pixel), rewritten in place. */
QVR2_API int32_t QVR2ProcessImage_RGBA(QVR2Job* job, QVR2Size band, uint8_t* rgba, int32_t top, int32_t replaceWhite);
/* Ends the page and delivers the job. */
QVR2_API int32_t QVR2ClosePrinter(QVR2Job* job);
/* A bitmap as one band at line top. */
QVR2_API int32_t QVR2ProcessBitmap(QVR2Job* job, HBITMAP bitmap, int32_t top);
/* A whole page from a bitmap stretched into the placement. */
QVR2_API int32_t QVR2PrintBitmap(const QVR2Char* printer, QVR2Options options, RECT placement, HBITMAP bitmap);
/* A whole page from a PNG file. */
QVR2_API int32_t QVR2PrintFile(const QVR2Char* printer, QVR2Options options, RECT placement, const QVR2Char* pngPath,
                               int32_t replaceWhite);
/* A print-data file unchanged; documentName null: the file path. */
QVR2_API int32_t QVR2PrintData(const QVR2Char* printer, const QVR2Char* path, const QVR2Char* documentName);
/* A print-data file with its file-name record (and mode 1 or 2 as parameter). */
QVR2_API int32_t QVR2PrintData_HKS(const QVR2Char* printer, const QVR2Char* path, int32_t mode);
/* The QVR2 printers that print to a file or are reachable. */
QVR2_API int32_t QVR2EnumPrinters(QVR2EnumPrintersCallback callback);

/* Print-data file operations. Outputs are padded to a multiple of 2048 bytes
 * and removed when the operation fails (QVR2ModifyDivide2 keeps its output).
 * pause: seconds before the second job (-1: none); level: the ZRT blend mode;
 * mode: reversal pause 0..4; level of QVR2PolyEData: table index 0..4. */
QVR2_API int32_t QVR2MergeData(const QVR2Char* whiteJob, const QVR2Char* colourJob, const QVR2Char* output);
QVR2_API int32_t QVR2StackData(const QVR2Char* firstJob, const QVR2Char* secondJob, int32_t pause,
                               const QVR2Char* output);
QVR2_API int32_t QVR2StackData_ZRT(const QVR2Char* firstJob, const QVR2Char* secondJob, int32_t pause, int32_t level,
                                   const QVR2Char* output);
QVR2_API int32_t QVR2SeparateData(const QVR2Char* input, const QVR2Char* whiteOutput, const QVR2Char* colourOutput);
QVR2_API int32_t QVR2ReversalData(const QVR2Char* input, const QVR2Char* output, int32_t mode);
QVR2_API int32_t QVR2PolyEData(const QVR2Char* input, const QVR2Char* output, int32_t level);
/* The facts of a print-data file and, with a ".png" path, its preview fitted
 * into maxSize (width in the low, height in the high 32 bits; 0: the
 * picture's own). 0, -2201 (not read), -2202 (nothing to show), -2303,
 * -2304, -2305 (not ".png"); the record is filled unless -2201 or -2202. */
QVR2_API int32_t QVR2ExtractData(const QVR2Char* path, QVR2ExtractDataInfo* info, const QVR2Char* pngPath,
                                 QVR2Size maxSize);
QVR2_API int32_t QVR2ModifyDivide2(const QVR2Char* input, const QVR2Char* output, int32_t value1, int32_t value2);

/* Printer services. A printer with an IPv4 address is reached on its status
 * port (TCP 48001), any other through its spooler port. Paths: null skips the
 * file, an empty path is the standard output. */
/* State, settings and maintenance CSVs of the 696-byte status: 0, -2701..-2706. */
QVR2_API int32_t QVR2GetStatus(const QVR2Char* printer, const QVR2Char* statePath, const QVR2Char* settingsPath,
                               const QVR2Char* maintenancePath);
/* Control codes 0..7: 0, -2400..-2404. The model's service selector as the
 * code sends the service word instead (its answer word printed as %08X on
 * the standard output): 0, -2901..-2904. */
QVR2_API int32_t QVR2ControlPrinter(const QVR2Char* printer, int32_t code);
/* The printer's binary log into a new file: 0, -2501..-2503. */
QVR2_API int32_t QVR2GetLog(const QVR2Char* printer, const QVR2Char* outputPath);
/* The 18-digit code, serial number and MAC address texts: 0, -3201..-3205. */
QVR2_API int32_t QVR2GetNumber(const QVR2Char* printer, const QVR2Char* codePath, const QVR2Char* serialPath,
                               const QVR2Char* macPath);
/* A saved log as print history, status and maintenance CSVs (null or empty
 * skips). from and to are printer times (seconds from 2000-01-01), bounds
 * included; to 0 means no end. 0, -2601..-2605. */
QVR2_API int32_t QVR2PickLog(const QVR2Char* logPath, const QVR2Char* historyPath, const QVR2Char* statusPath,
                             const QVR2Char* maintenancePath, int64_t from, int64_t to);

#ifdef __cplusplus
}
#endif
#endif

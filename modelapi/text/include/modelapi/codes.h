// The result codes of the model interfaces, one table: every code a model
// interface answers (its exports, the print-data reader, the record files,
// the options dialogs, the option checks and the text services) is a row here,
// and code names a code only by its row. Each export has its block; a lower
// layer's code r enters an export's block shifted by a fixed amount (the
// *Shift constants). It stands in the text library, the lowest of the model
// interfaces' libraries, so the text services (also linked by the driver and
// the viewer) take their codes from it too.
#pragma once

#include <cstdint>

namespace qv::modelapi::code {

inline constexpr int32_t kOk = 0;

// The option checks (each model's checkOptions, the CheckOption exports): the
// first setting out of its range or not allowed with the others.
namespace option {
inline constexpr int32_t kJobFileNameIsFolder = -1101;  // the output file name names a folder
inline constexpr int32_t kJobCopies = -1102;            // copies 0 or above 999
inline constexpr int32_t kJobMachineMode = -1103;       // a machine mode other than 0
inline constexpr int32_t kJobPlaten = -1105;            // platen size
inline constexpr int32_t kJobInk = -1106;               // ink set
inline constexpr int32_t kJobResolution = -1107;        // resolution
inline constexpr int32_t kJobHighlight = -1108;         // highlight
inline constexpr int32_t kJobMask = -1109;              // mask
inline constexpr int32_t kJobInkVolume = -1110;         // ink volume
inline constexpr int32_t kJobDoublePrint = -1111;       // double print
inline constexpr int32_t kJobTolerance = -1116;         // transparent-colour tolerance
inline constexpr int32_t kJobMinWhite = -1117;          // minimum white
inline constexpr int32_t kJobChoke = -1118;             // choke
inline constexpr int32_t kJobSaturation = -1120;        // saturation
inline constexpr int32_t kJobBrightness = -1121;        // brightness
inline constexpr int32_t kJobContrast = -1122;          // contrast
inline constexpr int32_t kJobCyanBalance = -1123;       // cyan balance
inline constexpr int32_t kJobMagentaBalance = -1124;    // magenta balance
inline constexpr int32_t kJobYellowBalance = -1125;     // yellow balance
inline constexpr int32_t kJobTransLayerMode = -1127;    // transfer layer mode
inline constexpr int32_t kJobTransFileOpen = -1128;     // transfer file not opened
inline constexpr int32_t kJobTransFileShort = -1129;    // transfer file shorter than its head
inline constexpr int32_t kJobTransFileKind = -1130;     // transfer file of another kind
inline constexpr int32_t kJobTransFilePlaten = -1132;   // transfer file of another platen
inline constexpr int32_t kJobBlackBalance = -1133;      // black balance
inline constexpr int32_t kJobPauseSpan = -1135;         // pause span
inline constexpr int32_t kJobDivideSpan = -1137;        // divide span
inline constexpr int32_t kJobPlatenHeight = -1139;      // platen height
inline constexpr int32_t kJobExtraInk = -1140;          // extra inks
inline constexpr int32_t kJobExtraColorMode = -1141;    // colour mode of the extra inks
inline constexpr int32_t kJobOrangeBalance = -1142;     // orange balance
inline constexpr int32_t kJobGreenBalance = -1143;      // green balance
inline constexpr int32_t kJobQuality = -1145;           // quality
inline constexpr int32_t kJobWhiteEnhance = -1147;      // white enhance
inline constexpr int32_t kJobPrintMethod = -1148;       // print method
inline constexpr int32_t kJobNonBleed = -1149;          // non-bleed rate
// A transfer file made for another resolution (the models whose transfer writer records it).
inline constexpr int32_t kJobTransFileResolution = -1131;
}  // namespace option

inline constexpr int32_t kLibraryMissing = -1001;  // CheckStatus
inline constexpr int32_t kValidateMalformed = -1;  // ValidateOptionJson: the text is not well-formed JSON
inline constexpr int32_t kStringMissing = -100;    // LoadLangString: no block, language or entry (or an empty one)
inline constexpr int32_t kNoWindow = -101;         // SetLangWindowText

// Temporary files and the output function of a job.
inline constexpr int32_t kSessionWrite = -401;      // stream 0 or its padding not written
inline constexpr int32_t kTempFolderFailed = -402;  // private folder cannot be made or is not private
inline constexpr int32_t kAppDataMissing = -403;
inline constexpr int32_t kTempStream1Closed = -490;
inline constexpr int32_t kTempStreamClosed = -491;  // stream 2 or 3
inline constexpr int32_t kTempReopen = -492;
inline constexpr int32_t kTempAppend = -493;
inline constexpr int32_t kTempStreamUnknown = -494;  // write to a stream that is none of 1..3 or not open
inline constexpr int32_t kTempFinishUnknown = -495;
inline constexpr int32_t kTempWrite = -496;     // a temporary file could not be written
inline constexpr int32_t kTempRecordNull = -2;  // FreeJobTempFiles
inline constexpr int32_t kTempNoMemory = -1;    // CreateJobTempFiles
inline constexpr int32_t kTempCreate = -4;

// Enumeration: the printer library's r as r - 1300.
inline constexpr int32_t kEnumShift = 1300;
inline constexpr int32_t kEnumListFailed = -1301;
inline constexpr int32_t kEnumCallbackFailed = -1303;  // also: no callback
inline constexpr int32_t kEnumStopped = -1304;

// Job open: the send session's r as r - 1402.
inline constexpr int32_t kOpenLibraryMissing = -1401;
inline constexpr int32_t kOpenNoMemory = -1402;  // also: no job out-pointer
inline constexpr int32_t kOpenSessionShift = 1402;
inline constexpr int32_t kOpenTempFiles = -1406;
inline constexpr int32_t kOpenBadJson = -1407;  // JSON text that is not an object

// Job close: the send session's close r as r - 1502.
inline constexpr int32_t kCloseLibraryMissing = -1501;
inline constexpr int32_t kCloseBadHandle = -1502;
inline constexpr int32_t kCloseSessionShift = 1502;
inline constexpr int32_t kCloseUndeliverable = -1504;  // no echo answer: -2 - 1502

// Image bands.
inline constexpr int32_t kBandLibraryMissing = -1601;
inline constexpr int32_t kBandBadHandle = -1602;
inline constexpr int32_t kBandBadSize = -1603;  // also: no band data
inline constexpr int32_t kBandException = -1604;

// Bitmap bands.
inline constexpr int32_t kBitmapLibraryMissing = -1701;
inline constexpr int32_t kBitmapBadHandle = -1702;  // the job handle
inline constexpr int32_t kBitmapNotBitmap = -1703;  // not a live bitmap
inline constexpr int32_t kBitmapBadSize = -1704;
inline constexpr int32_t kBitmapNoMemory = -1705;
inline constexpr int32_t kBitmapNoScreen = -1706;  // no screen device context
inline constexpr int32_t kBitmapUnreadable = -1707;

// One-call printing.
inline constexpr int32_t kPlatenUnknown = option::kJobPlaten;  // the option check's code for an unknown platen
inline constexpr int32_t kPrintNotBitmap = -1901;
inline constexpr int32_t kPrintSourceDc = -1902;
inline constexpr int32_t kPrintBandBitmap = -1903;
inline constexpr int32_t kPrintStretch = -1904;
inline constexpr int32_t kPngNotPng = -2001;
inline constexpr int32_t kPngUndecodable = -2002;
inline constexpr int32_t kPngSplit = -2003;
inline constexpr int32_t kPngReplaceWhite = -2004;
inline constexpr int32_t kPngTransferFile = -2005;  // the transfer-layer file was not made or was replaced

// File sending: the printer library's r as r - 1800.
inline constexpr int32_t kSendShift = 1800;
inline constexpr int32_t kSendFileNotOpened = -1801;  // also: no printer name or path
// QVR2's own sending block: the session's open r as r - 1801, a block write's r as r - 1805,
// the close's r as r - 1807.
inline constexpr int32_t kQvr2SendSessionShift = 1801;
inline constexpr int32_t kQvr2SendReadFailed = -1805;  // the print file could not be read
inline constexpr int32_t kQvr2SendWriteShift = 1805;
inline constexpr int32_t kQvr2SendCloseShift = 1807;
// QVR2's enumeration: the spooler's printer list (-1301, kEnumListFailed) or port list, and the
// callback's stop (-1304, kEnumStopped).
inline constexpr int32_t kQvr2EnumPortsFailed = -1302;

// Service exports. The control exchange and the status port: a lower r as
// -2700 + r for the status export.
inline constexpr int32_t kControlBadCode = -2400;  // control code outside 0..7
inline constexpr int32_t kControlConnect = -2401;  // not a network printer, or no connection
inline constexpr int32_t kControlSend = -2402;
inline constexpr int32_t kControlAnswer = -2403;      // no answer, short, wrong header or byte 11 set
inline constexpr int32_t kControlStatusByte = -2404;  // byte 11 set, where the model tells it apart (QVR2)
inline constexpr int32_t kLogOpen = -2501;            // GetLog: printer not opened
inline constexpr int32_t kLogFile = -2502;
inline constexpr int32_t kLogTransfer = -2503;
inline constexpr int32_t kPickLogOpen = -2601;   // PickLog: log file not opened
inline constexpr int32_t kPickLogParse = -2602;  // no entry read
inline constexpr int32_t kPickLogHistory = -2603;
inline constexpr int32_t kPickLogStatus = -2604;
inline constexpr int32_t kPickLogEvents = -2605;
// The steps of a status-port or control exchange and of a status fetch, as a
// lower r before the export's block takes it (-2700 + r, -2400 + r).
namespace step {
inline constexpr int32_t kConnect = -1;     // no connection, or the printer not opened
inline constexpr int32_t kSend = -2;        // the request not sent, or the status not fetched
inline constexpr int32_t kAnswer = -3;      // no answer, a short one or a wrong header; the ink versions not fetched
inline constexpr int32_t kStatusByte = -4;  // the answer's byte 11 set
// A text file of a service export.
inline constexpr int32_t kFileOpen = -1;
inline constexpr int32_t kFileWrite = -2;
}  // namespace step
// The status CSV tables (services.h): a line per row until the block ends.
namespace csv {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNotOpened = -1;    // the output file not opened
inline constexpr int32_t kBeyondBlock = -2;  // a row past the end of the status block
}  // namespace csv
inline constexpr int32_t kStatusShift = 2700;
inline constexpr int32_t kStatusConnect = -2701;  // connection or open failed
inline constexpr int32_t kStatusFetch = -2702;    // status fetch or send failed
inline constexpr int32_t kStatusInk = -2703;      // ink versions, or a network answer rejected
inline constexpr int32_t kStatusFile = -2704;
inline constexpr int32_t kSettingsFile = -2705;
inline constexpr int32_t kInformationFile = -2706;
inline constexpr int32_t kInkLines = -2707;
inline constexpr int32_t kServiceBadCode = -2900;  // service start with a code other than 10
inline constexpr int32_t kServiceOpen = -2901;
inline constexpr int32_t kServiceFailed = -2902;
inline constexpr int32_t kServiceAnswer = -2903;   // the service command's answer not as expected
inline constexpr int32_t kServiceRefused = -2904;  // result word 1, or the service answer's byte 11 set
inline constexpr int32_t kNumberOpen = -3201;
inline constexpr int32_t kNumberFetch = -3202;
inline constexpr int32_t kNumberCodeFile = -3203;
inline constexpr int32_t kNumberSerialFile = -3204;
inline constexpr int32_t kNumberMacFile = -3205;
inline constexpr int32_t kEquipmentFileOutput = -1;
inline constexpr int32_t kEquipmentOtherModel = -2;
inline constexpr int32_t kEquipmentOpen = -3801;
inline constexpr int32_t kEquipmentFetch = -3802;

// Adjustments: open failure, operation failure per export.
inline constexpr int32_t kVRatingOpen = -5501, kVRatingFailed = -5502;
inline constexpr int32_t kResetFiringOpen = -5503, kResetFiringFailed = -5504;
inline constexpr int32_t kFiringOpen = -5505, kFiringFailed = -5506;
inline constexpr int32_t kResetPlatenOpen = -5507, kResetPlatenFailed = -5508;
inline constexpr int32_t kPlatenOpen = -5509, kPlatenFailed = -5510;
inline constexpr int32_t kPlaten2Open = -5511, kPlaten2Failed = -5512;
inline constexpr int32_t kResetAlignOpen = -5513, kResetAlignFailed = -5514;
inline constexpr int32_t kAlignOpen = -5515, kAlignFailed = -5516;

// The options dialogs (RunOptionsDialog, WriteJsonBack).
namespace dialog {
inline constexpr int32_t kNotAWindow = -1201;    // the owner is not a window
inline constexpr int32_t kDialogFailed = -1202;  // the dialog cannot be made, or another one runs
inline constexpr int32_t kJsonTooLong = -1203;   // the JSON form does not fit its buffer
}  // namespace dialog

// The print-data reader (CTvpFile) and the texts it writes.
namespace tvp {
inline constexpr int32_t kOpenFailed = -20;
inline constexpr int32_t kIllegalCommand = -21;
inline constexpr int32_t kIncompleteEscape = -22;
inline constexpr int32_t kIllegalEscape = -23;
inline constexpr int32_t kIllegalJob = -24;
inline constexpr int32_t kIncompleteStart = -25;
inline constexpr int32_t kIllegalStart = -26;
inline constexpr int32_t kUndefineStart = -27;
inline constexpr int32_t kDoubleStart = -28;
inline constexpr int32_t kEndWithoutStart = -29;
inline constexpr int32_t kSharpWithoutStart = -30;
inline constexpr int32_t kIncompleteSharp = -31;
inline constexpr int32_t kIncompleteRasterHeader = -32;
inline constexpr int32_t kAllocList = -33;
inline constexpr int32_t kIncompleteEnd = -34;
inline constexpr int32_t kUndefineDotCount = -35;
inline constexpr int32_t kPlatenTooLarge = -36;  // a platen beyond the model's largest
// A command record that is not well formed (illegal) or ends early (incomplete).
inline constexpr int32_t kIllegalPlaten = -37;
inline constexpr int32_t kIncompletePlaten = -38;
inline constexpr int32_t kUndefinePlaten = -39;  // a platen command of another kind than 1
inline constexpr int32_t kIllegalPrintCount = -40;
inline constexpr int32_t kIncompletePrintCount = -41;
inline constexpr int32_t kIncompleteJobComment = -42;
inline constexpr int32_t kIllegalHeadMove = -43;
inline constexpr int32_t kIncompleteHeadMove = -44;  // also kIllegalRasterDirection
inline constexpr int32_t kUndefineHeadMove = -45;    // a head move mode above 1
inline constexpr int32_t kIllegalLineFeed = -46;
inline constexpr int32_t kIncompleteLineFeed = -47;
inline constexpr int32_t kIncompleteGraphicsStart = -48;
inline constexpr int32_t kIllegalCompress = -49;
inline constexpr int32_t kIncompleteCompress = -50;
inline constexpr int32_t kUndefinedCompress = -51;  // a compression the reader does not know
inline constexpr int32_t kIllegalGraphicsEnd = -52;
inline constexpr int32_t kIncompleteGraphicsEnd = -53;
inline constexpr int32_t kIllegalRasterDirection = -44;
inline constexpr int32_t kIllegalSharp = -54;
inline constexpr int32_t kIllegalPlatenHeight = -55;
inline constexpr int32_t kIncompletePlatenHeight = -56;
inline constexpr int32_t kTooManyLayers = -57;  // a layer or list entry beyond the arrays
inline constexpr int32_t kAllocLine = -61;
inline constexpr int32_t kAllocWhite = -62;
inline constexpr int32_t kAllocPreview = -70;
inline constexpr int32_t kAllocColour = -71;
inline constexpr int32_t kRasterZlib = -77;  // a zlib raster that does not inflate into its line
inline constexpr int32_t kRasterOrder = -78;
inline constexpr int32_t kRawOverflow = -79;
inline constexpr int32_t kRawIncomplete = -80;
inline constexpr int32_t kPackIncomplete = -81;
inline constexpr int32_t kPackRepeatIncomplete = -82;
inline constexpr int32_t kPackRepeatOverflow = -83;
inline constexpr int32_t kPackRawOverflow = -84;
inline constexpr int32_t kPackRawIncomplete = -85;
inline constexpr int32_t kIllegalDotCount = -86;  // the dot count and the extra inks' dot count
inline constexpr int32_t kIncompleteDotCount = -87;
inline constexpr int32_t kIncompleteJobName = -88;
inline constexpr int32_t kIllegalGraphicsStart = -89;
inline constexpr int32_t kIllegalSettings = -92;  // the driver settings (0x2D) and driver settings2 (0x2C)
inline constexpr int32_t kIncompleteSettings = -93;
inline constexpr int32_t kIncompletePlatenName = -94;
inline constexpr int32_t kIncompleteUndefine = -95;
inline constexpr int32_t kNoEnd = -96;
inline constexpr int32_t kEmptyFile = -97;
inline constexpr int32_t kIllegalFastMode = -98;
inline constexpr int32_t kIncompleteFastMode = -99;
inline constexpr int32_t kIllegalSettings33 = -100;  // the driver settings of record 0x33, read past
inline constexpr int32_t kIncompleteSettings33 = -101;
inline constexpr int32_t kIllegalWithRoll = -102;
inline constexpr int32_t kIncompleteWithRoll = -103;
// A raster plane's codes: its offset plus the raster's code (kRasterZlib...).
inline constexpr int32_t kPlaneCyan = -1000;
inline constexpr int32_t kPlaneMagenta = -1100;
inline constexpr int32_t kPlaneYellow = -1200;
inline constexpr int32_t kPlaneBlack = -1300;
inline constexpr int32_t kPlaneWhite1 = -1400;
inline constexpr int32_t kPlaneWhite2 = -1500;
inline constexpr int32_t kPlaneWhite3 = -1600;
inline constexpr int32_t kPlaneWhite4 = -1700;
inline constexpr int32_t kPlaneWhite5 = -1800;
inline constexpr int32_t kPlaneWhite6 = -1900;
inline constexpr int32_t kPlaneWhite7 = -2000;
inline constexpr int32_t kPlaneWhite8 = -2100;
inline constexpr int32_t kPlaneWhiteAllNormal = -2200;   // the four white channels at once
inline constexpr int32_t kPlaneWhiteAllReverse = -2300;  // the same, in reverse
inline constexpr int32_t kEmptyPath = -501;
}  // namespace tvp

// The record files (record_file.h).
namespace rf {
inline constexpr int32_t kOpenFirst = -101;  // first member of a group not opened
inline constexpr int32_t kOpenSecond = -102;
inline constexpr int32_t kOpenThird = -103;
inline constexpr int32_t kEscapeHead = -201;     // escape record shorter than its 5-byte head
inline constexpr int32_t kStartBody = -202;      // start record body shorter than 11 bytes
inline constexpr int32_t kLongStartBody = -203;  // long start record body shorter than 27 bytes
inline constexpr int32_t kEscapeBody = -204;     // other escape record body shorter than 11 bytes
inline constexpr int32_t kSharpHead = -205;      // "##" record shorter than its 8-byte head
inline constexpr int32_t kSharpBody = -206;      // payload (with its fill) shorter than announced
inline constexpr int32_t kEndMissing = -207;     // the file ends before its end record
inline constexpr int32_t kUnitTooLong = -208;    // a record longer than any print file holds
inline constexpr int32_t kBadUnit = -301;        // a unit begins with none of 0x00, 0x1B, '#'
inline constexpr int32_t kWriteFailed = -501;    // an output could not be written or closed
inline constexpr int32_t kNoPosition = -1;       // Tell and Seek: no file open, or the seek failed
inline constexpr int32_t kBadLevel = -1;         // a core's mode or level outside 0..4 (the exports refuse it first)
// PrintTimeFile's own output.
inline constexpr int32_t kTimeOutputOpen = -1;   // the output file not opened
inline constexpr int32_t kTimeOutputWrite = -2;  // the output (or the standard output) not written
// The second input of a two-input operation reports its read codes shifted.
inline constexpr int32_t kSecondInputShift = -50;
// The ranges of these codes and of the file operations' (rop) that the
// operations' exports map, each 50 codes from its first down to its last: a
// record code of the first input, of the second (shifted), a unit code or a
// job's own code of the first input, of the second.
inline constexpr int32_t kFirstRecordCodes = -201, kFirstRecordCodesLast = -250;
inline constexpr int32_t kSecondRecordCodes = -251, kSecondRecordCodesLast = -300;
inline constexpr int32_t kFirstJobCodes = -301, kFirstJobCodesLast = -350;
inline constexpr int32_t kSecondJobCodes = -351, kSecondJobCodesLast = -400;
}  // namespace rf

// The file operations' exports: the codes of the record files and of the
// operations mapped into one block an export (record_ops.h, record_rewrite.h).
namespace fileop {
// Merge and stack (and their ZRT and extra-ink forms).
inline constexpr int32_t kFailed = -2800;              // any code without a row of its own
inline constexpr int32_t kFirstNotOpened = -2801;      // rf::kOpenFirst
inline constexpr int32_t kSecondNotOpened = -2802;     // rf::kOpenSecond
inline constexpr int32_t kOutputNotOpened = -2803;     // rf::kOpenThird
inline constexpr int32_t kFirstUnreadable = -2804;     // a record code of the first input
inline constexpr int32_t kSecondUnreadable = -2805;    // a record code of the second input
inline constexpr int32_t kFirstJob = -2806;            // a unit or job code of the first input
inline constexpr int32_t kSecondJob = -2807;           // a unit or job code of the second input
inline constexpr int32_t kTooManyLayers = -2808;       // rop::kTooManyLayers (stack)
inline constexpr int32_t kPlatenMismatch = -2809;      // rop::kPlatenMismatch
inline constexpr int32_t kResolutionMismatch = -2810;  // rop::kResolutionMismatch, rop::kExtraInkMismatch
inline constexpr int32_t kWriteFailed = -2811;         // rf::kWriteFailed
// The one-input operations: a block each; block - 1, - 2, - 3 a file not
// opened (rf::kOpenFirst, kOpenSecond, kOpenThird), block - 4 a record code,
// block - 5 a unit or job code, block - 6 rf::kWriteFailed, the block itself
// any other.
inline constexpr int32_t kSeparateBlock = -2900;
inline constexpr int32_t kModifyDivideBlock = -3000;
inline constexpr int32_t kPolyEBlock = -3100;
inline constexpr int32_t kReverseBlock = -3400;
}  // namespace fileop

// The file operations' own codes beyond the record-file codes (merge, stack,
// ZRT stack, reverse, PolyE).
namespace rop {
inline constexpr int32_t kColourJobEnded = -50;    // the colour job ends inside the merged layer
inline constexpr int32_t kFirstStartForm = -302;   // start record form of the first job
inline constexpr int32_t kFirstStart = -303;       // start record of the first (white) job
inline constexpr int32_t kFirstNoGraphics = -306;  // white job's layer does not begin with a graphics start
inline constexpr int32_t kSecondStart = -352;      // start record of the second (colour) job
inline constexpr int32_t kSecondStartMark = -353;
inline constexpr int32_t kSecondNoGraphics = -355;
inline constexpr int32_t kTooManyLayers = -401;
inline constexpr int32_t kPlatenMismatch = -402;
inline constexpr int32_t kResolutionMismatch = -403;
inline constexpr int32_t kExtraInkMismatch = -403;  // stacking jobs of different extra inks
inline constexpr int32_t kReverseInkSet = -401;     // reversing a job of another ink set
inline constexpr int32_t kZrtLayerCount = -412;
inline constexpr int32_t kZrtInkSet = -413;
inline constexpr int32_t kZrtPlatenMismatch = -414;
inline constexpr int32_t kPolyEInkSet = -401;  // start byte 7 neither 0x14 nor 0x04
inline constexpr int32_t kPolyELayerCount = -402;
inline constexpr int32_t kPolyESettings10 = -403;  // driver settings byte 10 not 0 (or no driver settings)
inline constexpr int32_t kPolyESettings15 = -404;  // driver settings byte 15 not 5
inline constexpr int32_t kPolyEFirstLayer = -405;  // first layer not white only
inline constexpr int32_t kPolyEFirstFlag = -406;
inline constexpr int32_t kPolyESecondLayer = -407;  // second layer not colour only
inline constexpr int32_t kPolyESecondFlag = -408;
}  // namespace rop

// ExtractData.
namespace extract {
inline constexpr int32_t kLoadFailed = -2201;
inline constexpr int32_t kNothingToRender = -2202;
inline constexpr int32_t kScaleFailed = -2303;
inline constexpr int32_t kWriteFailed = -2304;
inline constexpr int32_t kNotPng = -2305;
}  // namespace extract

}  // namespace qv::modelapi::code

// The result codes of the model interfaces, one table. Each export has its
// block; a lower layer's code r enters an export's block shifted by a fixed
// amount (the *Shift constants).
#pragma once

#include <cstdint>

namespace qv::modelapi::code {

inline constexpr int32_t kOk = 0;
inline constexpr int32_t kLibraryMissing = -1001;  // CheckStatus
inline constexpr int32_t kStringMissing = -100;    // LoadLangString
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
inline constexpr int32_t kPlatenUnknown = -1105;  // the option check's code for an unknown platen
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

}  // namespace qv::modelapi::code

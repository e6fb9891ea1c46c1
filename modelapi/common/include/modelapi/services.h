// The service side of a model interface: status CSV tables, the status port
// client (TCP 48001), opening the printer for the communication library, and
// the bodies of the status, control, log, identifier, optional-equipment,
// log-conversion and adjustment exports. What differs between the models is
// the ServiceModel.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bidi/qvbidi.h"
#include "modelapi/codes.h"
#include "modelapi/printer_log.h"
#include "platform/socket.h"

namespace qv::modelapi::service {

// ---- status CSV tables -----------------------------------------------------

enum class StatusCsvFormat : int32_t {
  kDecimal = 0,
  kHex = 1,
  kVersion3 = 2,
  kAddress = 3,
  kTime = 4,
  kText = 5,
  kLevel = 6,
  kVersion2 = 7,
};

struct StatusCsvField {
  const char* label;  // null ends a table
  int32_t offset;
  StatusCsvFormat format;
  int32_t size;
  int32_t count;
};

// A table of rows joined from parts, ended by the null row.
template <size_t... N>
constexpr std::array<StatusCsvField, (N + ... + 0) + 1> StatusTable(const std::array<StatusCsvField, N>&... parts) {
  std::array<StatusCsvField, (N + ... + 0) + 1> out{};
  size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), out.begin() + at), at += N), ...);
  return out;
}

// Rows the models' status blocks share at the same offsets: the six error
// lists of the state table and the printer settings.
inline constexpr std::array<StatusCsvField, 6> kErrorListRows{{
    {"Fatal Error", 8, StatusCsvFormat::kHex, 2, 20},
    {"Fatal Error2", 48, StatusCsvFormat::kHex, 2, 20},
    {"Usal Error", 88, StatusCsvFormat::kHex, 2, 20},
    {"Wait OK", 128, StatusCsvFormat::kHex, 2, 20},
    {"Wait OK2", 168, StatusCsvFormat::kHex, 2, 20},
    {"Warning", 208, StatusCsvFormat::kHex, 2, 20},
}};
inline constexpr std::array<StatusCsvField, 20> kPrinterSettingsRows{{
    {"Print Direction", 248, StatusCsvFormat::kDecimal, 1, 1},
    {"Back Light", 249, StatusCsvFormat::kDecimal, 1, 1},
    {"Auto Screen Erase Time", 250, StatusCsvFormat::kDecimal, 1, 1},
    {"Menu TimeOut Setting", 251, StatusCsvFormat::kDecimal, 1, 1},
    {"Speaker Volume", 252, StatusCsvFormat::kDecimal, 1, 1},
    {"Temperature", 253, StatusCsvFormat::kDecimal, 1, 1},
    {"Low Temperature Mode", 254, StatusCsvFormat::kDecimal, 1, 1},
    {"Auto Cleaning Setting", 255, StatusCsvFormat::kDecimal, 1, 1},
    {"Auto Cleaning Start Timing", 256, StatusCsvFormat::kDecimal, 1, 1},
    {"Flushing Interval Setting", 257, StatusCsvFormat::kDecimal, 1, 1},
    {"Flushing Volume Setting", 258, StatusCsvFormat::kDecimal, 1, 1},
    {"Auto Job Delete", 259, StatusCsvFormat::kDecimal, 1, 1},
    {"Rcvng Prnt Setting", 260, StatusCsvFormat::kDecimal, 1, 1},
    {"Print Button Disable", 261, StatusCsvFormat::kDecimal, 1, 1},
    {"Menu Lock", 262, StatusCsvFormat::kDecimal, 1, 1},
    {"DHCP", 263, StatusCsvFormat::kDecimal, 1, 1},
    {"Host Name", 264, StatusCsvFormat::kText, 32, 1},
    {"IP Address", 296, StatusCsvFormat::kAddress, 4, 1},
    {"Subnet Mask", 300, StatusCsvFormat::kAddress, 4, 1},
    {"Default Gateway", 304, StatusCsvFormat::kAddress, 4, 1},
}};

inline constexpr int32_t kCsvOk = code::csv::kOk, kCsvNotOpened = code::csv::kNotOpened,
                         kCsvBeyondBlock = code::csv::kBeyondBlock;
inline constexpr size_t kCsvLineMax = 511;

// The text of one element (empty: the element adds nothing, not even its comma).
std::string ElementText(const uint8_t* p, StatusCsvFormat format, int32_t size, bool* adds);
// One line per field; an empty path is the standard output. 0, -1 the file
// cannot be opened, -2 a field lies beyond the block (lines before it stay).
int32_t WriteStatusTableCsv(const std::u16string& path, bool append, const uint8_t* block, size_t size,
                            const StatusCsvField* table);

// ---- status port -------------------------------------------------------------

// The fixed exchanges of the model interface: an expected answer length and
// the answer's first eight bytes.
struct PacketTemplate {
  uint32_t length;
  std::array<uint8_t, 8> header;
};

struct StatusPortModel {
  uint16_t statusCommand;  // 0x0021 for QVR800
  PacketTemplate statusAnswer;
  uint16_t inkCommand;  // 0x0019; 0 when the model has no ink-version exchange
  PacketTemplate inkAnswer;
  size_t inkHead;                  // status bytes ahead of the (index, version) pairs
  uint32_t realtimeControlAnswer;  // bytes of control code 6's answer; its length field is 8 less
  // Receives of the receive time-out each that gather one answer.
  int32_t receiveRounds = 1;
  // A control answer with byte 11 set has its own code (-2404), not -2403.
  bool statusByteCode = false;
};

// Receives one answer of `expected` in up to `rounds` receives of the
// transport's receive time-out each, gathering segments: 0, -1 nothing came,
// -2 another length, -3 another header, -4 byte 11 set.
int32_t ReceiveStatusAnswer(platform::Socket& socket, const PacketTemplate& expected, std::vector<uint8_t>* answer,
                            int32_t rounds);
// One request of `command` with a four-byte payload and its fixed answer:
// 0, -1 connection (no address, no echo, no connection), -2 send, -3 answer,
// -4 the answer's byte 11 set.
int32_t StatusPortExchange(const StatusPortModel& model, const std::string& printer, uint16_t command,
                           const std::array<uint8_t, 4>& payload, const PacketTemplate& expected,
                           std::vector<uint8_t>* answer);

// Control codes 0..7 (codes.h: -2400..-2404); the answer content is not read.
int32_t ControlExchange(const StatusPortModel& model, const std::string& printer, int32_t code);

// The ten-entry ink-version table from (index, version) byte pairs.
std::array<uint8_t, 10> DecodeInkVersions(std::span<const uint8_t> pairs);
// 0, -1 connection, -2 send, -3 answer. A model without an ink exchange
// makes the status exchange only (the ink table stays zero).
int32_t StatusExchangePair(const StatusPortModel& model, const std::string& printer, std::vector<uint8_t>* status,
                           std::array<uint8_t, 10>* ink);

// The status block of a whole network status answer: 0 with its payload, or
// -3 when the answer is not the model's (length, header, byte 11).
int32_t StatusBlockFromAnswer(const StatusPortModel& model, std::span<const uint8_t> answer,
                              std::vector<uint8_t>* block);

// ---- the communication library ---------------------------------------------

// What the service cores call of a communication library: open by spooler
// name or by address, identifiers, the log, start print, and the releases.
// qv_bidi's C interface is one (kQvBidiLibrary); a model with its own build
// of the library plugs in its operations.
struct BidiLibrary {
  qvbidi_printer_tag* (*openPrinter)(const char* name, qvbidi_error_tag* error);
  qvbidi_printer_tag* (*openNetworkPrinter)(const char* address, qvbidi_error_tag* error);
  void (*closePrinter)(qvbidi_printer_tag* printer);
  char* (*fetchIdentifiers)(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
  void (*fetchLog)(qvbidi_printer_tag* printer, qvbidi_log_callback chunk, void* user, qvbidi_error_tag* error);
  uint32_t (*startPrint)(qvbidi_printer_tag* printer, const uint8_t* data, uint64_t size, qvbidi_error_tag* error);
  void (*freeText)(char* text);
  void (*freeBytes)(uint8_t* data);
};
extern const BidiLibrary kQvBidiLibrary;

// ---- printers ----------------------------------------------------------------

// True when the spooler opens the name. A name it knows but cannot open (a
// store that cannot be read, refused rights) is no printer to use: the
// exports fail it as their open, and never try it as a host either.
bool IsSpoolerPrinter(const std::string& printer);
bool IsNetworkPrinter(const std::string& printer);
// A spooler printer opens through the spooler; only a name the spooler does
// not know and that resolves as a host opens by address. A name the spooler
// cannot open fails here (kUnknownPrinter), before anything is made.
qvbidi_printer_tag* OpenBidiPrinter(const std::string& printer, int32_t* code,
                                    const BidiLibrary& library = kQvBidiLibrary);
// 0, -1 file not created, -2 short write; an empty path is the standard output.
int32_t WriteTextToFile(const std::u16string& path, const std::string& text);

// ---- exports -----------------------------------------------------------------

// Contract. One constant object of static storage per model (its service
// model), never changed; read at once by any number of exports. Its readers
// are the service cores of this header (services.cpp), which the model's
// status, control, log, equipment and adjustment exports call on their own
// thread; the cores start no thread and keep nothing of the model between
// calls. The tables are null-row-ended arrays of static storage (StatusTable).
// The hooks are called by the cores on that same thread and own nothing they
// are given:
//   fetchStatusRaw  on the USB road of the status export, with a printer the
//                   core opened through `library` and closes itself; the
//                   answer's bytes are freed by the core (library.freeBytes);
//                   a set error record fails the status step (the export's
//                   status-fetch code), whatever bytes came.
//   printerType     by the optional-equipment core for the caller's printer
//                   name (null-terminated UTF-16): the printer type word of
//                   the model's classification, 0 for a printer the spooler
//                   does not know.
//   library         every call keeps the communication library's own C
//                   contract (bidi/include/bidi/qvbidi.h): a set error record
//                   is the failure; texts and bytes it hands out are freed by
//                   the core through freeText / freeBytes of the same table.
// Results of the cores are the model's codes (codes.h); a hook reports a
// failure only through its own result or error record, never by throwing
// (an exception reaches the export's GuardedCall as its failure value).
struct ServiceModel {
  uint32_t modelBit;
  const StatusCsvField* statusTable;
  const StatusCsvField* settingsTable;
  const StatusCsvField* informationTable;
  const StatusCsvField* inkTable;  // null: no ink lines (and no ink fetch)
  size_t statusBlock;              // 704
  StatusPortModel port;
  const log::LogModel* log;
  // The USB road's status fetch: the whole answer item (code byte first).
  qvbidi_bytes_tag (*fetchStatusRaw)(qvbidi_printer_tag*, qvbidi_error_tag*);
  // The printer's type word as this model's generation classifies it.
  uint32_t (*printerType)(const char16_t* printer);
  // The control export's service mode selector and service word (the pairs
  // below).
  int32_t serviceSelector;
  std::array<uint8_t, 4> serviceWord;
  // Bytes the adjustment exports allow for the UTF-8 name, its terminator
  // included; 0 for no limit. A longer name fails the open.
  size_t adjustNameBuffer;
  // The service mode also takes the device operations (codes 101 platen
  // height, 102 platen unit, 103 push button), each given the value argument.
  bool deviceOperations = false;
  // The library the services reach the printer through (null: qv_bidi's C
  // interface). The USB status fetch stays fetchStatusRaw.
  const BidiLibrary* library = nullptr;
  // The status port's service command for a printer with an address (0:
  // none, the service word always goes as a start print).
  uint16_t serviceCommand = 0;
};

const BidiLibrary& LibraryOf(const ServiceModel& m);

// A UTF-16 path argument: null skips.
using PathArg = const char16_t*;

// The status block of a USB status item (code byte first): what arrived, up
// to the model's block size.
std::vector<uint8_t> StatusBlockFromItem(const ServiceModel& m, std::span<const uint8_t> item);

int32_t GetStatus(const ServiceModel& m, const char16_t* printer, PathArg status, PathArg settings,
                  PathArg information);
int32_t ControlPrinter(const ServiceModel& m, const char16_t* printer, int32_t code, int32_t guard, int32_t value = 0);
// The control export whose code doubles as the mode selector: the model's
// selector runs the service command (ServiceCommand), any other code is a
// control code.
int32_t ControlPrinterBySelector(const ServiceModel& m, const char16_t* printer, int32_t code);
// The service word to the printer: over the status port's service command
// when the model has one and the printer has an address (-2901 connection,
// -2902 send, -2903 answer, -2904 byte 11 set; the answer word at bytes
// 12..15), else as a start print through the spooler printer (-2901 open,
// -2902 failed, -2904 refused with 1). The word goes to stdout as "%08X".
int32_t ServiceCommand(const ServiceModel& m, const std::string& printer);
int32_t FetchLogToFile(const char16_t* printer, PathArg output, const BidiLibrary& library = kQvBidiLibrary);
int32_t GetPrinterNumbers(const char16_t* printer, PathArg code, PathArg serial, PathArg mac,
                          const BidiLibrary& library = kQvBidiLibrary);
int32_t GetOptionalEquipment(const ServiceModel& m, const char16_t* printer);
// The number of a printer-status JSON text: the low byte of
// "optional_equipment" (a boolean 0 or 1, a float truncated), or -3802 when
// the key is missing or holds no number.
int32_t OptionalEquipmentNumber(std::string_view json);
int32_t PickLog(const log::LogModel& m, PathArg logPath, PathArg history, PathArg status, PathArg events, int64_t from,
                int64_t to);

// The control export's second mode, one pair per model, all kept here: a
// fourth argument equal to the model's selector selects the service start
// (control code 10) instead of a control code, and the service start sends
// the model's four-byte word to the printer. The selector is a mode selector,
// not an access check; neither value is ever logged or printed.
inline constexpr int32_t kServiceModeSelector = 0x51565253;  // QVR800
inline constexpr std::array<uint8_t, 4> kServiceStartPayload{'Q', 'V', 'S', 'V'};
inline constexpr int32_t kQvrMaxServiceModeSelector = 0x514D5853;  // QVRmax
inline constexpr std::array<uint8_t, 4> kQvrMaxServiceStartPayload{'Q', 'M', 'S', 'V'};
inline constexpr int32_t kQvr5SpServiceModeSelector = 0x51355353;  // QVR5SP
inline constexpr std::array<uint8_t, 4> kQvr5SpServiceStartPayload{'Q', '5', 'S', 'V'};
inline constexpr int32_t kQvr5ServiceModeSelector = 0x51355253;  // QVR5
inline constexpr std::array<uint8_t, 4> kQvr5ServiceStartPayload{'Q', '5', 'R', 'V'};
// QVR2: the control code itself is the selector; the word goes with the
// status port's service command or as a start print.
inline constexpr int32_t kQvr2ServiceModeSelector = 0x51325253;  // QVR2
inline constexpr std::array<uint8_t, 4> kQvr2ServiceStartPayload{'Q', '2', 'S', 'V'};
inline constexpr int32_t kServiceCode = 10;
// The device operations of the service mode (ServiceModel::deviceOperations).
inline constexpr int32_t kPlatenHeightCode = 101, kPlatenUnitCode = 102, kPushButtonCode = 103;

// ---- adjustments -------------------------------------------------------------

// Each opens the spooler printer, makes its calls and closes it: 0, the
// pair's first code when the printer does not open, its second when a call
// fails (for the two-call forms: when either fails).
int32_t VRating(const ServiceModel& m, const char16_t* printer, int32_t type, int32_t rate);
int32_t ResetFiringAdjust(const ServiceModel& m, const char16_t* printer, int32_t head);
int32_t FiringAdjust(const ServiceModel& m, const char16_t* printer, int32_t head, int32_t value);
int32_t ResetPlatenAdjust(const ServiceModel& m, const char16_t* printer);
int32_t PlatenAdjust(const ServiceModel& m, const char16_t* printer, int32_t fwd, int32_t rvs);
int32_t PlatenAdjust2(const ServiceModel& m, const char16_t* printer, int32_t p1, int32_t p2, int32_t p3, int32_t p4);
int32_t ResetWhiteColorAdjust(const ServiceModel& m, const char16_t* printer);
int32_t WhiteColorAdjust(const ServiceModel& m, const char16_t* printer, int32_t tate, int32_t yoko);

}  // namespace qv::modelapi::service

// Status CSV tables, the status port client, printer opening and the service
// and adjustment export bodies.
#include "modelapi/services.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bidi/error.h"
#include "modelapi/codes.h"
#include "platform/checked_file.h"
#include "platform/code_page.h"
#include "platform/host_constants.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "platform/spooler.h"
#include "printerlib/discovery.h"
#include "printerlib/printer_type.h"
#include "printerlib/status_packet.h"
#include "printerlib/transport.h"
#include "printerlib/c_layer.h"
#include "print_format.h"

namespace qv::modelapi::service {
namespace qp = qv::platform;

namespace {

// The communication library's code for a printer the spooler does not know.
constexpr int32_t kUnknownPrinter = qv::bidi::kErrorInvalidPrinterName;

// Reads the bytes as a big-endian number: 12 34 gives 0x1234. Up to four bytes fit, and a size of
// 0 gives 0.
uint32_t Be(const uint8_t* p, int32_t size) {
  uint32_t v = 0;
  for (int32_t i = 0; i < size; ++i) v = v << 8 | p[i];
  return v;
}

template <class... A>
std::string Printf(const char* format, A... args) {
  return PrintFormat(format, args...);
}

std::string Utf8(const char16_t* text) { return text ? qp::Utf16ToUtf8(text) : std::string(); }

// The standard output, or a file made new ("wb") or appended to ("ab").
// Finish() answers whether every byte reached it. A new file is written
// beside its name and takes it only when every byte reached the disk (a file
// there before keeps its bytes until then); a named pipe or a device in its
// place is refused at the open.
class OutFile {
 public:
  // An empty path selects the standard output. Otherwise append and replace are opposites, so a
  // file is either extended or replaced as a whole.
  OutFile(const std::u16string& path, bool append) {
    if (path.empty()) {
      std::fflush(stdout);  // what printf left in its buffer goes first
      file_.Attach(STDOUT_FILENO, false, "the standard output");
    } else {
      qp::CheckedFile::Options options;
      options.append = append;
      options.replace = !append;
      file_.Open(qp::PathFromWide(path), options);
    }
  }
  // A writer that stops early (a row beyond the block) keeps what it wrote.
  ~OutFile() {
    // Reached with an open file when a writer returns before Finish(). A failed close discards the
    // file here as well.
    if (file_.is_open() && !file_.Close()) file_.Discard();
  }
  bool ok() const { return file_.is_open(); }
  bool Write(const std::string& bytes) { return file_.Write(bytes); }
  bool Finish() {
    if (file_.Close()) return true;
    file_.Discard();
    return false;
  }

 private:
  qp::CheckedFile file_;
};

// Sockets bracketed for one exchange.
struct SocketsScope {
  // The destructor gives every return path its matching cleanup, so a scope must be declared
  // before the sockets it covers and outlive them.
  SocketsScope() { qp::SocketsStartup(); }
  ~SocketsScope() { qp::SocketsCleanup(); }
};

}  // namespace

// Returns 0 only for a complete answer with the expected header and a zero in byte 11. A short
// answer or a wrong header is kAnswer, while a set byte 11 has a code of its own so that callers
// can tell a refusal from a broken exchange.
int32_t ReceiveStatusAnswer(qp::Socket& socket, const PacketTemplate& expected, std::vector<uint8_t>* answer,
                            int32_t rounds) {
  answer->assign(expected.length, 0);
  uint32_t got = 0;
  // At least one round is made even if rounds is 0 or negative. An answer may arrive in pieces:
  // after 8 of 12 bytes, the next round asks for the remaining 4 and stores them behind the first
  // 8.
  for (int32_t round = 0; round < std::max(rounds, 1) && got < expected.length; ++round) {
    uint32_t size = expected.length - got;
    prn::ReceiveExact(socket, answer->data() + got, &size);
    // The call has replaced size with the number of bytes received, so a round that brought only
    // part still counts.
    got += size;
  }
  if (got == 0) return code::step::kAnswer;
  if (got != expected.length) return code::step::kAnswer;
  if (got < 12 || std::memcmp(answer->data(), expected.header.data(), 8) != 0) return code::step::kAnswer;
  // Looked at only once length and header are right, because byte 11 means nothing in a foreign
  // packet.
  if ((*answer)[11] != 0) return code::step::kStatusByte;
  return 0;
}

// Makes one connection for one request and one answer. The socket scope is declared first and so
// ends last, after the socket has been closed.
int32_t StatusPortExchange(const StatusPortModel& model, const std::string& printer, uint16_t command,
                           const std::array<uint8_t, 4>& payload, const PacketTemplate& expected,
                           std::vector<uint8_t>* answer) {
  SocketsScope sockets;
  qp::Socket socket;
  if (prn::ConnectPrinterByName(&socket, printer, prn::kStatusPort) != 0) return code::step::kConnect;
  // The request is 12 bytes: 8 of header, which announces a payload of 4, then the payload itself.
  std::array<uint8_t, 12> request{};
  const auto header = prn::StatusPacketHeaderBytes(command, 4);
  std::copy(header.begin(), header.end(), request.begin());
  std::copy(payload.begin(), payload.end(), request.begin() + 8);
  int32_t rc = 0;
  if (prn::SendBytes(socket, request.data(), request.size()) != 0) {
    rc = code::step::kSend;
  } else {
    rc = ReceiveStatusAnswer(socket, expected, answer, model.receiveRounds);
    if (rc != 0 && rc != code::step::kStatusByte) rc = code::step::kAnswer;
  }
  // Reached after a failed send as well as after an answer, so a connected socket is closed on
  // both paths.
  prn::ClosePrinterSocket(&socket);
  return rc;
}

namespace {

// One request of `command` (four zero payload bytes) and its fixed answer.
// 0, or code::step::kConnect, kSend, kAnswer (byte 11 set included).
int32_t Exchange(const StatusPortModel& model, const std::string& printer, uint16_t command,
                 const PacketTemplate& expected, std::vector<uint8_t>* answer) {
  const int32_t rc = StatusPortExchange(model, printer, command, {}, expected, answer);
  return rc == code::step::kStatusByte ? code::step::kAnswer : rc;
}

// Reads up to byte 11 without a size, so the caller must have checked for at least 12 bytes.
bool Accepts(const uint8_t* answer, const PacketTemplate& t) {
  return std::memcmp(answer, t.header.data(), 8) == 0 && answer[11] == 0;
}

}  // namespace

// ---- status CSV ----------------------------------------------------------------

std::string ElementText(const uint8_t* p, StatusCsvFormat format, int32_t size, bool* adds) {
  *adds = true;
  // A size that the chosen format does not handle breaks out of the switch and ends with adds
  // false and no text. The CSV writer then leaves out the comma too, so the row gets shorter
  // instead of showing an empty cell.
  switch (format) {
    case StatusCsvFormat::kDecimal:
      if (size == 1 || size == 2) return std::to_string(Be(p, size));
      // Four bytes are read as signed and shorter values are not: FF FF FF FF gives -1, while FF
      // FF gives 65535.
      if (size == 4) return std::to_string(int32_t(Be(p, 4)));
      break;
    case StatusCsvFormat::kHex:
      if (size == 1) return Printf("%02X", Be(p, 1));
      if (size == 2) return Printf("%04X", Be(p, 2));
      if (size == 4) return Printf("%08X", Be(p, 4));
      break;
    // The bytes 01 02 03 04 give 1.02.0304. The size is not consulted, so a table row with this
    // format must cover four bytes.
    case StatusCsvFormat::kVersion3: return Printf("%x.%02X.%04X", p[0], p[1], unsigned(p[2] << 8 | p[3]));
    case StatusCsvFormat::kAddress: return Printf("%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
    case StatusCsvFormat::kTime: {
      // The sum modulo 2^32 read as signed: a negative time has no local time.
      const int32_t t = int32_t(uint32_t(Be(p, 4) + uint32_t(log::kPrinterEpoch)));
      return qp::FormatLocalTime(t, "%d/%m/%Y %H:%M:%S").value_or("-");
    }
    case StatusCsvFormat::kText: {
      // Text ends at the first zero byte or at the field's size, so a field filled to its end
      // needs no terminator.
      size_t n = 0;
      while (n < size_t(size) && p[n] != 0) ++n;
      return log::Quoted(std::string(reinterpret_cast<const char*>(p), n));
    }
    case StatusCsvFormat::kLevel:
      if (size == 2) {
        const uint32_t v = Be(p, 2);
        // 0xFFFF marks a level without a value and prints as a dash; every other value prints as a
        // decimal number.
        return v == 0xFFFF ? "-" : std::to_string(v);
      }
      break;
    // The bytes 01 02 03 04 give 0102.0304, two halves of equal width, unlike the three-part
    // version above.
    case StatusCsvFormat::kVersion2: return Printf("%04X.%04X", unsigned(p[0] << 8 | p[1]), unsigned(p[2] << 8 | p[3]));
    default: return "-";
  }
  *adds = false;
  return {};
}

// Writes one line per table row: the quoted label, then the row's elements separated by commas. A
// row outside the block ends the work with kCsvBeyondBlock, and the lines before it stay in the
// file.
int32_t WriteStatusTableCsv(const std::u16string& path, bool append, const uint8_t* block, size_t size,
                            const StatusCsvField* table) {
  OutFile out(path, append);
  if (!out.ok()) return kCsvNotOpened;
  // The table ends at the first entry with a null label, and a null table writes no lines at all.
  for (const StatusCsvField* f = table; f && f->label; ++f) {
    // Worked out in 64 bits so that size times count cannot wrap and slip past the bounds test. An
    // offset of 8 with 3 elements of 4 bytes ends at 20, so the block must hold at least 20 bytes.
    const int64_t end = int64_t(f->offset) + int64_t(f->size) * int64_t(f->count);
    if (f->offset < 0 || f->size < 0 || f->count < 0 || end > int64_t(size)) return kCsvBeyondBlock;
    std::string line = std::string("\"") + f->label + "\"";
    for (int32_t i = 0; i < f->count; ++i) {
      bool adds = false;
      const std::string text = ElementText(block + f->offset + int64_t(i) * f->size, f->format, f->size, &adds);
      if (adds) line += "," + text;
    }
    // One byte is kept back for the line feed, so a line never exceeds kCsvLineMax bytes with it.
    if (line.size() > kCsvLineMax - 1) line.resize(kCsvLineMax - 1);
    line += '\n';
    out.Write(line);
  }
  // A file that did not take every line is as good as one never made.
  return out.Finish() ? kCsvOk : kCsvNotOpened;
}

// ---- status port -------------------------------------------------------------

int32_t ControlExchange(const StatusPortModel& model, const std::string& printer, int32_t code) {
  // The cast turns a negative code into a huge one, so a single comparison refuses everything
  // outside 0 to 7.
  if (uint32_t(code) > 7) return code::kControlBadCode;
  // Control codes travel only over the status port, so a printer without a network address fails
  // as a connection would.
  if (!IsNetworkPrinter(printer)) return code::kControlConnect;
  const auto command = prn::status_commands::Control(uint16_t(code));
  // Code 6 is the realtime status: its answer carries the model's block.
  const uint32_t total = code == 6 ? model.realtimeControlAnswer : 12;
  // The total counts the 8 header bytes, while the header itself states only what follows: 12 in
  // all is announced as 4.
  const PacketTemplate expected{total, prn::StatusPacketHeaderBytes(command.answer, total - 8)};
  std::vector<uint8_t> answer;
  switch (StatusPortExchange(model, printer, command.request, {}, expected, &answer)) {
    case 0: return code::kOk;
    case code::step::kConnect: return code::kControlConnect;
    case code::step::kSend: return code::kControlSend;
    // Only some models report a set status byte with its own code; for the others it is an
    // ordinary bad answer.
    case code::step::kStatusByte: return model.statusByteCode ? code::kControlStatusByte : code::kControlAnswer;
    default: return code::kControlAnswer;
  }
}

// Takes pairs of ink index and version. The bytes 2, 5, 9, 1, 12, 7 set ink 2 to 5 and ink 9 to 1,
// and drop the third pair because 12 is outside the table. Inks not named stay 0, a repeated index
// keeps its last version, and an odd byte at the end is ignored.
std::array<uint8_t, 10> DecodeInkVersions(std::span<const uint8_t> pairs) {
  std::array<uint8_t, 10> ink{};
  for (size_t i = 0; i + 2 <= pairs.size(); i += 2)
    if (pairs[i] < ink.size()) ink[pairs[i]] = pairs[i + 1];
  return ink;
}

// Fetches the status block first and the ink versions second, each over its own connection. If the
// second exchange fails, status is already filled, so callers must go by the result code.
int32_t StatusExchangePair(const StatusPortModel& model, const std::string& printer, std::vector<uint8_t>* status,
                           std::array<uint8_t, 10>* ink) {
  std::vector<uint8_t> answer;
  if (int32_t rc = Exchange(model, printer, model.statusCommand, model.statusAnswer, &answer)) return rc;
  if (int32_t rc = StatusBlockFromAnswer(model, answer, status)) return rc;
  // A model without an ink command succeeds here and leaves the caller's ink array untouched.
  if (model.inkCommand == 0) return 0;
  if (int32_t rc = Exchange(model, printer, model.inkCommand, model.inkAnswer, &answer)) return rc;
  // The payload's status bytes come first, then the pairs.
  const size_t head = std::min(answer.size(), 8 + model.inkHead);
  *ink = DecodeInkVersions(std::span<const uint8_t>(answer).subspan(head));
  return 0;
}

int32_t StatusBlockFromAnswer(const StatusPortModel& model, std::span<const uint8_t> answer,
                              std::vector<uint8_t>* block) {
  // The size is tested ahead of Accepts, which reads 12 bytes unchecked.
  if (answer.size() != model.statusAnswer.length || answer.size() < 12 || !Accepts(answer.data(), model.statusAnswer))
    return code::step::kAnswer;
  // Only the 8 header bytes are cut off, so block offset 0 is answer byte 8 and table offsets must
  // be counted from there.
  block->assign(answer.begin() + 8, answer.end());
  return 0;
}

// ---- printers ----------------------------------------------------------------

bool IsSpoolerPrinter(const std::string& printer) {
  // A name the spooler knows but cannot open counts as no, just like an unknown one; callers that
  // must tell them apart use LookUpSpoolerName.
  return prn::LookUpSpoolerName(printer) == prn::SpoolerName::kOpens;
}

// Starts the socket layer for the lookup alone. A following StatusPortExchange opens its own
// scope, so the two do not depend on each other.
bool IsNetworkPrinter(const std::string& printer) {
  SocketsScope sockets;
  return prn::HasPrinterIPv4(printer);
}

// The entries are positional and must keep the order of the BidiLibrary fields. The two lambdas
// capture nothing and only adapt the free functions to the table.
const BidiLibrary kQvBidiLibrary{
    qvbidi_open_printer,
    qvbidi_open_network_printer,
    qvbidi_close_printer,
    qvbidi_fetch_identifiers,
    qvbidi_fetch_log,
    qvbidi_start_print,
    [](char* text) { qvbidi_free_string(text); },
    [](uint8_t* data) { qvbidi_free_bytes(data); },
};

// A model may name a library of its own; a null pointer means the table above.
const BidiLibrary& LibraryOf(const ServiceModel& m) { return m.library ? *m.library : kQvBidiLibrary; }

// Returns an open handle with code 0, or null with a code other than 0. The caller owns the handle
// and must close it through the same library that opened it.
qvbidi_printer_tag* OpenBidiPrinter(const std::string& printer, int32_t* code, const BidiLibrary& library) {
  const prn::SpoolerName known = prn::LookUpSpoolerName(printer);
  bool byAddress = false;
  // The host lookup is made only for names the spooler does not know, so a spooler printer wins
  // over a host of the same name.
  if (known == prn::SpoolerName::kUnknown) {
    SocketsScope sockets;
    byAddress = prn::IsResolvableHost(printer);
  }
  // The library makes its connections only when asked; a name that is
  // neither a spooler printer that opens nor a host fails here, as an open.
  // A name the spooler knows but cannot open (its store cannot be read) is
  // never tried as a host.
  if (known != prn::SpoolerName::kOpens && !byAddress) {
    *code = kUnknownPrinter;
    return nullptr;
  }
  qvbidi_error_tag error{};
  qvbidi_printer_tag* p =
      byAddress ? library.openNetworkPrinter(printer.c_str(), &error) : library.openPrinter(printer.c_str(), &error);
  *code = error.code;
  // A handle that comes with an error is closed here, because the caller sees only null and could
  // not release it.
  if (error.code != 0 && p) {
    library.closePrinter(p);
    p = nullptr;
  }
  // Null without an error code would look like success to a caller that reads only the code, so it
  // becomes -1.
  if (!p && *code == 0) *code = -1;
  return p;
}

int32_t WriteTextToFile(const std::u16string& path, const std::string& text) {
  OutFile out(path, false);
  if (!out.ok()) return code::step::kFileOpen;
  out.Write(text);
  // A failed write is reported here, not at Write, since Finish tells whether every byte arrived.
  return out.Finish() ? 0 : code::step::kFileWrite;
}

// ---- exports -----------------------------------------------------------------

namespace {

struct ScopedBidi {
  qvbidi_printer_tag* p = nullptr;
  // Holds a reference, so the library table must outlive this object; the default is a constant of
  // this namespace.
  const BidiLibrary& library = kQvBidiLibrary;
  ~ScopedBidi() {
    if (p) library.closePrinter(p);
  }
};

// A null path becomes an empty one, which the receiver then judges for itself.
std::u16string Path(PathArg p) { return p ? std::u16string(p) : std::u16string(); }

// Opens the printer, fetches one JSON text, closes the printer (before the
// text is read) and parses it: 0, openFailure or fetchFailure.
int32_t FetchJson(const char16_t* printer, char* (*fetch)(qvbidi_printer_tag*, qvbidi_error_tag*), int32_t openFailure,
                  int32_t fetchFailure, nlohmann::json* doc, const BidiLibrary& library = kQvBidiLibrary) {
  int32_t openCode = 0;
  qvbidi_printer_tag* p = OpenBidiPrinter(Utf8(printer), &openCode, library);
  if (!p) return openFailure;
  qvbidi_error_tag error{};
  char* text = fetch(p, &error);
  library.closePrinter(p);
  // Text that comes along with an error is still the library's allocation and goes back to it
  // before the failure is returned.
  if (error.code != 0 || !text) {
    if (text) library.freeText(text);
    return fetchFailure;
  }
  *doc = nlohmann::json::parse(text, nullptr, false);
  library.freeText(text);
  // Parsing runs with exceptions off, so broken JSON gives a discarded value. That is not an
  // object, and it fails here together with valid JSON of another kind, such as an array.
  return doc->is_object() ? 0 : fetchFailure;
}

}  // namespace

namespace {

// The USB road: the status item (and the ink versions where the model has
// them) through the communication library. 0, -1 open, -2 status, -3 ink.
int32_t FetchStatusUsb(const ServiceModel& m, const std::string& name, std::vector<uint8_t>* block,
                       std::array<uint8_t, 10>* ink) {
  if (!IsSpoolerPrinter(name)) return code::step::kConnect;  // neither a host nor a spooler printer
  const BidiLibrary& library = LibraryOf(m);
  qvbidi_error_tag error{};
  ScopedBidi bidi{library.openPrinter(name.c_str(), &error), library};
  // An error code counts as a failed open, but a null handle without one is reported as a failed
  // status fetch. Callers see the two as different results.
  if (error.code != 0) return code::step::kConnect;
  if (!bidi.p) return code::step::kSend;
  qvbidi_bytes_tag bytes = m.fetchStatusRaw(bidi.p, &error);
  if (error.code != 0) {
    if (bytes.data) library.freeBytes(bytes.data);
    return code::step::kSend;
  }
  *block = StatusBlockFromItem(m, std::span<const uint8_t>(bytes.data, size_t(bytes.size)));
  // The block already holds its own copy of the bytes by now, so the library's buffer can go.
  library.freeBytes(bytes.data);
  if (!m.inkTable) return 0;
  bytes = qvbidi_fetch_ink_versions_raw(bidi.p, &error);
  if (error.code != 0) return code::step::kAnswer;
  *ink = DecodeInkVersions(std::span<const uint8_t>(bytes.data, bytes.size));
  qvbidi_free_bytes(bytes.data);
  return 0;
}

}  // namespace

std::vector<uint8_t> StatusBlockFromItem(const ServiceModel& m, std::span<const uint8_t> item) {
  // A table row beyond a short item fails its CSV instead of reading past it.
  return std::vector<uint8_t>(item.begin(), item.begin() + std::min(item.size(), m.statusBlock));
}

// Fetches the status once, over the network or through the spooler, and writes up to three CSV
// files from that one block. A null path skips its file, while an empty path sends the table to
// the standard output. The first file that fails ends the work, and files written before it stay.
int32_t GetStatus(const ServiceModel& m, const char16_t* printer, PathArg status, PathArg settings,
                  PathArg information) {
  std::vector<uint8_t> block(m.statusBlock, 0);
  std::array<uint8_t, 10> ink{};
  const std::string name = Utf8(printer);
  const int32_t r =
      IsNetworkPrinter(name) ? StatusExchangePair(m.port, name, &block, &ink) : FetchStatusUsb(m, name, &block, &ink);
  // Both ways of fetching use the same negative steps, so one shift covers them: step -1 becomes
  // one below -kStatusShift, step -2 two below.
  if (r < 0) return -code::kStatusShift + r;
  if (status && WriteStatusTableCsv(status, false, block.data(), block.size(), m.statusTable) != 0)
    return code::kStatusFile;
  if (settings && WriteStatusTableCsv(settings, false, block.data(), block.size(), m.settingsTable) != 0)
    return code::kSettingsFile;
  if (information) {
    if (WriteStatusTableCsv(information, false, block.data(), block.size(), m.informationTable) != 0)
      return code::kInformationFile;
    // The ink lines are appended to the information file just written, so this call must come
    // second; the first one replaces the file.
    if (m.inkTable && WriteStatusTableCsv(information, true, ink.data(), ink.size(), m.inkTable) != 0)
      return code::kInkLines;
  }
  return code::kOk;
}

// The guard chooses the path. Any value other than the model's service selector sends the code to
// the status port, and the matching one allows the service command and, on models with device
// operations, the platen and push-button calls.
int32_t ControlPrinter(const ServiceModel& m, const char16_t* printer, int32_t code, int32_t guard, int32_t value) {
  const std::string name = Utf8(printer);
  if (guard != m.serviceSelector) return ControlExchange(m.port, name, code);
  const bool device =
      m.deviceOperations && (code == kPlatenHeightCode || code == kPlatenUnitCode || code == kPushButtonCode);
  // Checked before the printer is opened, so that a code the model does not offer never reaches
  // the device.
  if (code != kServiceCode && !device) return code::kServiceBadCode;
  int32_t openCode = 0;
  ScopedBidi bidi{OpenBidiPrinter(name, &openCode)};
  if (!bidi.p) return code::kServiceOpen;
  qvbidi_error_tag error{};
  uint32_t word = 0;
  switch (code) {
    case kServiceCode: word = qvbidi_start_print(bidi.p, m.serviceWord.data(), m.serviceWord.size(), &error); break;
    case kPlatenHeightCode: qvbidi_adjust_platen_height(bidi.p, value, 1, &error); break;
    case kPlatenUnitCode: qvbidi_drive_platen_unit(bidi.p, value, &error); break;
    default: qvbidi_emulate_pressing_push_button(bidi.p, value, &error); break;
  }
  // Closed by hand so that the printer is released before anything is printed; the null that
  // follows keeps ScopedBidi from closing it a second time.
  qvbidi_close_printer(bidi.p);
  bidi.p = nullptr;
  // Code 1 is set apart from other errors as a refusal, the same split that ServiceCommand makes.
  if (error.code == 1) return code::kServiceRefused;
  if (error.code != 0) return code::kServiceFailed;
  if (code == kServiceCode) {
    // The word goes out as eight hex digits without a line feed, so 0x1A prints as 0000001A. The
    // flush hands it over at once.
    std::printf("%08X", word);
    std::fflush(stdout);
  }
  return code::kOk;
}

int32_t ControlPrinterBySelector(const ServiceModel& m, const char16_t* printer, int32_t code) {
  const std::string name = Utf8(printer);
  // Here the code itself doubles as the selector, without a separate guard, and any other value
  // goes to the status port.
  return code == m.serviceSelector ? ServiceCommand(m, name) : ControlExchange(m.port, name, code);
}

int32_t ServiceCommand(const ServiceModel& m, const std::string& name) {
  uint32_t word = 0;
  // The network exchange needs both a command in the model and a printer with an address.
  // Otherwise the call goes through the spooler, where a name that is only a host fails as an
  // open.
  if (m.serviceCommand != 0 && IsNetworkPrinter(name)) {
    // The answer carries the request's command with bit 8 set: 0x0012 would be answered by 0x0112.
    const uint16_t answer = uint16_t(m.serviceCommand | 0x0100);
    // Sixteen bytes are 8 of header, 4 that end with the status byte, and the 4 of the result
    // word, which is why the word is read at byte 12.
    const PacketTemplate expected{16, prn::StatusPacketHeaderBytes(answer, 8)};
    std::vector<uint8_t> bytes;
    switch (StatusPortExchange(m.port, name, m.serviceCommand, m.serviceWord, expected, &bytes)) {
      case 0: break;
      case code::step::kConnect: return code::kServiceOpen;
      case code::step::kSend: return code::kServiceFailed;
      case code::step::kStatusByte: return code::kServiceRefused;
      default: return code::kServiceAnswer;
    }
    word = Be(bytes.data() + 12, 4);
  } else {
    if (!IsSpoolerPrinter(name)) return code::kServiceOpen;
    const BidiLibrary& library = LibraryOf(m);
    qvbidi_error_tag error{};
    ScopedBidi bidi{library.openPrinter(name.c_str(), &error), library};
    if (error.code != 0) return code::kServiceOpen;
    if (!bidi.p) return code::kServiceFailed;
    word = library.startPrint(bidi.p, m.serviceWord.data(), m.serviceWord.size(), &error);
    if (error.code == 1) return code::kServiceRefused;
    if (error.code != 0) return code::kServiceFailed;
  }
  std::printf("%08X", word);
  std::fflush(stdout);
  return code::kOk;
}

int32_t FetchLogToFile(const char16_t* printer, PathArg output, const BidiLibrary& library) {
  int32_t openCode = 0;
  ScopedBidi bidi{OpenBidiPrinter(Utf8(printer), &openCode, library), library};
  if (!bidi.p) return code::kLogOpen;
  const std::u16string path = Path(output);
  qp::CheckedFile file;
  qp::CheckedFile::Options options;
  options.replace = true;  // through the file door: beside the name until the log is whole
  // Unlike the CSV writers, this refuses an empty path instead of using the standard output. The
  // printer is opened first, so a failed open leaves the file untouched.
  if (path.empty() || !file.Open(qp::PathFromWide(path), options)) return code::kLogFile;
  // A chunk that cannot be written stops the transfer: the file would miss data.
  qvbidi_error_tag error{};
  // The lambda may not capture anything, so the file travels through the user pointer and must
  // stay alive until the call returns.
  library.fetchLog(
      bidi.p,
      [](void* user, const uint8_t* data, uint64_t size) {
        return static_cast<qp::CheckedFile*>(user)->Write(data, size_t(size));
      },
      &file, &error);
  // A log the printer cut (or closed before its first block) never takes the
  // name: a log file there before keeps its bytes. So does one the file
  // could not take.
  if (error.code != 0) {
    file.Discard();
    return code::kLogTransfer;
  }
  if (!file.Close()) {
    file.Discard();
    return code::kLogTransfer;
  }
  return code::kOk;
}

// One fetch serves all three files. They are written in the order code, serial, MAC address, and
// the first failure returns its own code while earlier files remain.
int32_t GetPrinterNumbers(const char16_t* printer, PathArg codePath, PathArg serial, PathArg mac,
                          const BidiLibrary& library) {
  nlohmann::json doc;
  if (int32_t rc = FetchJson(printer, library.fetchIdentifiers, code::kNumberOpen, code::kNumberFetch, &doc, library))
    return rc;
  const auto value = [&](const char* key) {
    // A missing key or a value that is not a string gives an empty text, so its file is still
    // written, only empty.
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const struct {
    PathArg path;
    const char* key;
    int32_t failure;
  } files[] = {{codePath, "digits_18_code", code::kNumberCodeFile},
               {serial, "serial_number", code::kNumberSerialFile},
               {mac, "mac_address", code::kNumberMacFile}};
  for (const auto& f : files)
    if (f.path && WriteTextToFile(f.path, value(f.key)) != 0) return f.failure;
  return code::kOk;
}

namespace {

// Reduces the field to one byte, whatever JSON type it has: true gives 1, 300 gives 44 and -1
// gives 255. A missing field, a string or a null counts as a failed fetch, which keeps it distinct
// from the number 0.
int32_t EquipmentFromJson(const nlohmann::json& doc) {
  const auto it = doc.find("optional_equipment");
  if (it == doc.end()) return code::kEquipmentFetch;
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_number_integer()) return int32_t(it->get<int64_t>() & 0xFF);  // unsigned too: the same low byte
  if (!it->is_number_float()) return code::kEquipmentFetch;
  const double v = it->get<double>();
  // Casting a double beyond the range of int64_t is undefined, so the value is first reduced
  // modulo 2^32. 258.9 becomes 258 and then 2; -1.5 becomes -1 and then 255. NaN and infinity give
  // 0.
  const int64_t whole = std::isfinite(v) ? int64_t(std::trunc(std::fmod(v, 4294967296.0))) : 0;
  return int32_t(uint64_t(whole) & 0xFF);
}

}  // namespace

int32_t OptionalEquipmentNumber(std::string_view json) {
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  return doc.is_object() ? EquipmentFromJson(doc) : code::kEquipmentFetch;
}

int32_t GetOptionalEquipment(const ServiceModel& m, const char16_t* printer) {
  // A name the spooler knows but cannot open has no type to tell: it fails
  // as the open, not as a printer of another model.
  if (prn::LookUpSpoolerName(Utf8(printer)) == prn::SpoolerName::kCannotOpen) return code::kEquipmentOpen;
  const uint32_t type = m.printerType(printer);
  // The model is tested before the file-output flag, so a file printer of another model is
  // reported as another model.
  if ((type & m.modelBit) == 0) return code::kEquipmentOtherModel;
  if (type & prn::kTypeFileOutput) return code::kEquipmentFileOutput;
  nlohmann::json doc;
  if (int32_t rc = FetchJson(printer, qvbidi_fetch_printer_status, code::kEquipmentOpen, code::kEquipmentFetch, &doc))
    return rc;
  return EquipmentFromJson(doc);
}

// Parses the log once and writes up to three CSV files from it for the given time span. Each step
// has its own failure code, and the first failure skips the rest.
int32_t PickLog(const log::LogModel& m, PathArg logPath, PathArg history, PathArg status, PathArg events, int64_t from,
                int64_t to) {
  // An upper limit of 0 means no limit.
  if (to == 0) to = log::kOpenEnd;
  log::CPrinterLog reader(m);
  if (!reader.OpenInput(Path(logPath))) return code::kPickLogOpen;
  if (!reader.Parse()) return code::kPickLogParse;
  // Null and empty paths both skip their file here, so an empty path does not select the standard
  // output as it does in GetStatus.
  const auto wanted = [](PathArg p) { return p && *p; };
  if (wanted(history) && !reader.WritePrintHistoryCsv(history, from, to)) return code::kPickLogHistory;
  if (wanted(status) && !reader.WriteStatusCsv(status, from, to)) return code::kPickLogStatus;
  if (wanted(events) && !reader.WriteMaintenanceCsv(events, from, to)) return code::kPickLogEvents;
  reader.CloseInput();
  return code::kOk;
}

// ---- adjustments -------------------------------------------------------------

namespace {

// Keeps the low byte and reads it as signed: 200 becomes -56 and 256 becomes 0.
int8_t Low(int32_t v) { return int8_t(uint8_t(v)); }
// 60 becomes 120, but 100 becomes 200 and so reads as -56.
int8_t Doubled(int32_t v) { return int8_t(uint8_t(2 * uint8_t(v))); }  // wraps on the low byte

// Opens by spooler name, runs the calls with one error record, closes. A
// name whose UTF-8 form does not fit the model's buffer fails the open.
template <class Calls>
int32_t Adjust(const ServiceModel& m, const char16_t* printer, int32_t openFailure, int32_t failure, Calls&& calls) {
  const std::string name = Utf8(printer);
  // The extra byte is the terminating zero: a buffer of 32 takes names of up to 31 bytes. A size
  // of 0 sets no limit.
  if (m.adjustNameBuffer != 0 && name.size() + 1 > m.adjustNameBuffer) return openFailure;
  if (!IsSpoolerPrinter(name)) return openFailure;
  qvbidi_error_tag error{};
  qvbidi_printer_tag* p = qvbidi_open_printer(name.c_str(), &error);
  if (error.code != 0 || !p) {
    if (p) qvbidi_close_printer(p);
    return openFailure;
  }
  calls(p, &error);
  qvbidi_close_printer(p);
  // The error record is local and was filled by the calls, so it can still be read after the
  // printer is closed.
  return error.code == 0 ? code::kOk : failure;
}

// Two calls that are both made; the error record keeps the first failure
// (each call clears the record, so the second alone would hide it).
template <class First, class Second>
void BothCalls(qvbidi_error_tag* e, First&& first, Second&& second) {
  first(e);
  const qvbidi_error_tag firstError = *e;
  second(e);
  if (firstError.code != 0) *e = firstError;
}

}  // namespace

int32_t VRating(const ServiceModel& m, const char16_t* printer, int32_t type, int32_t rate) {
  return Adjust(m, printer, code::kVRatingOpen, code::kVRatingFailed, [&](qvbidi_printer_tag* p, qvbidi_error_tag* e) {
    qvbidi_update_v_rating(p, type, uint32_t(rate), e);
  });
}

int32_t ResetFiringAdjust(const ServiceModel& m, const char16_t* printer, int32_t head) {
  return Adjust(m, printer, code::kResetFiringOpen, code::kResetFiringFailed,
                [&](qvbidi_printer_tag* p, qvbidi_error_tag* e) {
                  // Only head 1 selects white; every other value goes to colour, here and in
                  // FiringAdjust.
                  if (head == 1)
                    qvbidi_reset_white_firing_adjustment(p, 1, e);
                  else
                    qvbidi_reset_color_firing_adjustment(p, 1, e);
                });
}

// White takes the doubled value in the first of four places and colour in the last, with zeros in
// the others.
int32_t FiringAdjust(const ServiceModel& m, const char16_t* printer, int32_t head, int32_t value) {
  return Adjust(m, printer, code::kFiringOpen, code::kFiringFailed, [&](qvbidi_printer_tag* p, qvbidi_error_tag* e) {
    if (head == 1)
      qvbidi_update_white_firing_adjustment(p, 1, Doubled(value), 0, 0, 0, e);
    else
      qvbidi_update_color_firing_adjustment(p, 1, 0, 0, 0, Doubled(value), e);
  });
}

int32_t ResetPlatenAdjust(const ServiceModel& m, const char16_t* printer) {
  return Adjust(m, printer, code::kResetPlatenOpen, code::kResetPlatenFailed,
                [&](qvbidi_printer_tag* p, qvbidi_error_tag* e) {
                  qvbidi_reset_carriage_round_trip_misalignment_correction(p, e);
                });
}

int32_t PlatenAdjust(const ServiceModel& m, const char16_t* printer, int32_t fwd, int32_t rvs) {
  return Adjust(m, printer, code::kPlatenOpen, code::kPlatenFailed, [&](qvbidi_printer_tag* p, qvbidi_error_tag* e) {
    // The library call takes the reverse value before the forward one, opposite to this function's
    // own parameters.
    qvbidi_update_carriage_round_trip_misalignment_correction(p, Low(rvs), Low(fwd), e);
  });
}

int32_t PlatenAdjust2(const ServiceModel& m, const char16_t* printer, int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
  return Adjust(m, printer, code::kPlaten2Open, code::kPlaten2Failed, [&](qvbidi_printer_tag* p, qvbidi_error_tag* e) {
    qvbidi_update_belt_pitch_print_head_length_correction(p, Low(p1), Low(p2), Low(p3), Low(p4), e);
  });
}

int32_t ResetWhiteColorAdjust(const ServiceModel& m, const char16_t* printer) {
  return Adjust(m, printer, code::kResetAlignOpen, code::kResetAlignFailed,
                [&](qvbidi_printer_tag* p, qvbidi_error_tag* e) {
                  // Resets the settings selected by 1 and by 0, the same two that WhiteColorAdjust
                  // writes; the second reset is made even if the first fails.
                  BothCalls(
                      e, [&](qvbidi_error_tag* x) { qvbidi_reset_white_color_alignment(p, 1, x); },
                      [&](qvbidi_error_tag* x) { qvbidi_reset_white_color_alignment(p, 0, x); });
                });
}

int32_t WhiteColorAdjust(const ServiceModel& m, const char16_t* printer, int32_t tate, int32_t yoko) {
  return Adjust(m, printer, code::kAlignOpen, code::kAlignFailed, [&](qvbidi_printer_tag* p, qvbidi_error_tag* e) {
    // Setting 1 takes the doubled values and setting 0 the plain ones: tate 3 and yoko -2 send 6
    // and -4, then 3 and -2.
    BothCalls(
        e, [&](qvbidi_error_tag* x) { qvbidi_update_white_color_alignment(p, 1, Doubled(tate), Doubled(yoko), x); },
        [&](qvbidi_error_tag* x) { qvbidi_update_white_color_alignment(p, 0, Low(tate), Low(yoko), x); });
  });
}

}  // namespace qv::modelapi::service

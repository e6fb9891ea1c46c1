// The QVR2 build's framing, printers and commands over qv_bidi.
#include "qvr2bidi/qvr2_bidi.h"

#include "bidi/error.h"
#include "bidi/network.h"
#include "bidi/status.h"
#include "bidi/system_connector.h"
#include "bidi/text.h"
#include "bidi/usb.h"

namespace qv::bidi::Qvr2 {
namespace {

// Big-endian: 00 00 01 02 gives 258. The casts come before the shifts because a byte promotes to
// int, where a high bit shifted by 24 would reach the sign. The caller guarantees four readable
// bytes.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The first answer item with `id` in any answer of the exchange; none is 1006.
Command TakeItem(std::vector<Answer>& answers, uint16_t id) {
  // The match is moved out, leaving its slot in `answers` hollow; Run discards the list
  // afterwards. Later items with the same id are ignored.
  for (Answer& answer : answers)
    for (Command& item : answer.items)
      if (item.id == id) return std::move(item);
  throw Error(kErrorInvalidAnswer);
}

// One exchange on a new connector with a fresh stamp, framed for model 1.
Command Run(Printer& printer, std::vector<RequestItem> list, uint16_t answer, size_t minimum) {
  const Request request = Request::Make(MakeStamp(), std::move(list));
  // The connector is local, so it is destroyed on return and on any throw below.
  std::unique_ptr<communications::Connector> connector = printer.CreateConnector();
  std::vector<Answer> answers = Transact(*connector, request, kFramingModel);
  Command item = TakeItem(answers, answer);
  // Only the first match is measured; a longer duplicate later on is not tried. A minimum of 0
  // accepts an empty item.
  if (item.data.size() < minimum) throw Error(kErrorInvalidAnswer);
  return item;
}

RequestItem Prologue() { return RequestItem(items::kPrologue, {}); }

}  // namespace

std::vector<uint8_t> EncodeUsbRequest(const Request& request) {
  // The qualified name selects the shared encoder that takes a model, not this one-argument
  // wrapper.
  return qv::bidi::EncodeUsbRequest(request, kFramingModel);
}

std::vector<uint8_t> EncodeNetworkRequest(const Request& request) {
  return qv::bidi::EncodeNetworkRequest(request, kFramingModel);
}

std::unique_ptr<SystemPrinter> PrinterFromName(std::string_view name) {
  // The factory below can run after the caller's view has gone, so it captures its own copy.
  const std::string text(name);
  return std::make_unique<SystemPrinter>(text, [text]() -> std::unique_ptr<communications::Connector> {
    // The port is looked up anew on each factory call. For a connector that is not USB the cast
    // below gives null, and it is returned unchanged.
    std::unique_ptr<communications::Connector> connector = CreateSystemConnector(Utf8ToUtf16(text));
    // Only this build's connectors read with its time-out.
    if (auto* usb = dynamic_cast<communications::win::UsbConnector*>(connector.get()))
      usb->SetReadTimeout(kUsbReadTimeout);
    return connector;
  });
}

std::unique_ptr<SystemPrinter> PrinterFromNetworkAddress(std::string_view address) {
  // Converted once here, unlike the spooler name, so a conversion error would surface when the
  // printer is opened rather than at a command.
  const std::u16string wide = Utf8ToUtf16(address);
  return std::make_unique<SystemPrinter>(std::nullopt, [wide]() -> std::unique_ptr<communications::Connector> {
    return std::make_unique<communications::win::NetworkConnector>(std::string(), wide);
  });
}

Command FetchIdentifiers(Printer& printer) {
  return Run(printer, {Prologue(), RequestItem(items::kIdentifiers, {})}, items::kIdentifiersAnswer, 0);
}

Command FetchRealtimeStatusEx(Printer& printer) {
  // No prologue goes out with this request, unlike the identifiers and start-print commands.
  return Run(printer, {RequestItem(items::kRealtimeEx, {})}, items::kRealtimeExAnswer, 4);
}

StartPrintAnswer StartPrint(Printer& printer, std::span<const uint8_t> data) {
  // The item takes the data as they are, zero-padded to 8 bytes when shorter.
  const Command item = Run(printer, {Prologue(), RequestItem(items::kStartPrint, {data.begin(), data.end()})},
                           items::kStartPrintAnswer, 16);
  // Only bytes 0 to 7 of the required 16 are read: 00 00 00 00 00 00 00 07 gives {0, 7}. A
  // non-zero first word is returned, not thrown; GuardedStartPrint turns it into an error.
  return {Be32(item.data.data()), Be32(item.data.data() + 4)};
}

void FetchLog(Printer& printer, const std::function<bool(const uint8_t*, size_t)>& chunk, uint64_t limit) {
  const Request request = Request::Make(MakeStamp(), {RequestItem(items::kLog, {})});
  std::unique_ptr<communications::Connector> connector = printer.CreateConnector();
  // Run does not fit here, since it keeps a single answer item while a log arrives as many with
  // the same id.
  TransferLog(*connector, request, chunk, limit, kFramingModel);
}

}  // namespace qv::bidi::Qvr2

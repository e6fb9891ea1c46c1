// The six guarded operations of the QVR2 build: each runs through the one C
// boundary with the library's exception map, so no exception leaves them.
#include "bidi/error.h"
#include "bidi/internal/c_frame.h"
#include "bidi/status.h"
#include "qvr2bidi/qvr2_bidi.h"

namespace qv::bidi::Qvr2 {
namespace {

// Clears the record, runs `body`; an exception fills the record and gives
// `failure`.
template <class R, class Body>
R Guarded(qvbidi_error_tag* error, R failure, Body&& body) noexcept {
  // Without this, a record reused from an earlier failed call would still show that error after a
  // success.
  cframe::Set(error, 0, nullptr);
  // This function is noexcept, so an exception getting past GuardedCall would end the process
  // instead of reaching the caller.
  return qv::platform::GuardedCall(
      failure, [error](R f) { return cframe::MapException(error, f); }, [&]() -> R { return body(); });
}

// Call this only inside a Guarded body, where its throw becomes the error record. A null handle
// and a handle without a printer are refused alike.
Printer& Of(qvbidi_printer_tag* printer) {
  if (printer == nullptr || !printer->printer) throw Error(kErrorInvalidArgument, "printer");
  return *printer->printer;
}

// If allocating the handle throws, the parameter still owns the printer and frees it.
qvbidi_printer_tag* NewHandle(std::unique_ptr<Printer> printer) {
  auto* handle = new qvbidi_printer_tag;
  handle->printer = std::move(printer);
  return handle;
}

}  // namespace

qvbidi_printer_tag* GuardedOpenPrinter(const char* name, qvbidi_error_tag* error) {
  return Guarded(error, static_cast<qvbidi_printer_tag*>(nullptr), [&] {
    // This must come first: building a string_view from a null pointer is undefined.
    if (name == nullptr) throw Error(kErrorInvalidArgument, "printer_name");
    return NewHandle(PrinterFromName(name));
  });
}

qvbidi_printer_tag* GuardedOpenNetworkPrinter(const char* address, qvbidi_error_tag* error) {
  return Guarded(error, static_cast<qvbidi_printer_tag*>(nullptr), [&] {
    if (address == nullptr) throw Error(kErrorInvalidArgument, "printer_name");
    return NewHandle(PrinterFromNetworkAddress(address));
  });
}

qvbidi_bytes_tag GuardedFetchRealtimeStatusRaw(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guarded(error, qvbidi_bytes_tag{0, nullptr}, [&] {
    const Command item = FetchRealtimeStatusEx(Of(printer));
    // Indexing is in bounds because FetchRealtimeStatusEx rejects items under 4 bytes. A first
    // byte of 5 throws code 5 and drops the data.
    if (item.data[0] != 0) throw Error(item.data[0]);
    return cframe::NewBytes(item.data);
  });
}

char* GuardedFetchIdentifiers(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guarded(error, static_cast<char*>(nullptr),
                 [&] { return cframe::NewText(IdentifiersJson(FetchIdentifiers(Of(printer)).data)); });
}

void GuardedFetchLog(qvbidi_printer_tag* printer, qvbidi_log_callback chunk, void* user, qvbidi_error_tag* error) {
  // Guarded needs a value to return on failure, so the body yields a dummy 0.
  Guarded(error, 0, [&] {
    if (chunk == nullptr) throw Error(kErrorInvalidArgument, "callback");
    FetchLog(Of(printer), [&](const uint8_t* data, size_t size) { return chunk(user, data, size); });
    return 0;
  });
}

uint32_t GuardedStartPrint(qvbidi_printer_tag* printer, const uint8_t* data, uint64_t size, qvbidi_error_tag* error) {
  return Guarded(error, uint32_t{0}, [&] {
    if (data == nullptr && size != 0) throw Error(kErrorInvalidArgument, "data");
    // Checked in 64 bits before the cast to size_t, which could cut a larger size where size_t has
    // 32 bits.
    if (size > UINT32_MAX / 2) throw Error(kErrorInvalidArgument, "size");
    const StartPrintAnswer answer = StartPrint(Of(printer), {data, size_t(size)});
    // The word is reread as signed, so 0xFFFFFFFF becomes code -1. A returned 0 may also be a
    // valid second word; only the record tells them apart.
    if (answer.first != 0) throw Error(int32_t(answer.first));
    return answer.second;
  });
}

void ClosePrinter(qvbidi_printer_tag* printer) { delete printer; }
// The delete[] type must match the new[] type, so the text has to be allocated as a uint8_t array.
void FreeText(char* text) { delete[] reinterpret_cast<uint8_t*>(text); }
void FreeBytes(uint8_t* data) { delete[] data; }

}  // namespace qv::bidi::Qvr2

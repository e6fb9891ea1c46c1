// The C functions' bodies: UTF-16 texts in, integer codes out, no exception escapes.
#include "printerlib/c_layer.h"
#include "platform/code_page.h"

#include <cstring>
#include <string>

#include "platform/c_boundary.h"
#include "platform/socket.h"
#include "printerlib/discovery.h"
#include "printerlib/send_file.h"
#include "printerlib/transport.h"

using qv::platform::GuardedCall;

namespace {

// A null text becomes an empty string, so a caller that must tell the two apart tests the pointer
// first.
std::string Text(const char16_t* s) {
  if (!s) return {};
  return qv::platform::Utf16ToUtf8(std::u16string_view(s));
}

}  // namespace

namespace qv::prn::c_layer {

uint32_t GetPrinterType(const char16_t* printer) {
  return GuardedCall(uint32_t{0}, [&]() -> uint32_t {
    if (!printer) return 0;
    auto info = qv::prn::GetPrinterInfo2(Text(printer));
    return info ? qv::prn::ClassifyPrinter(*info) : 0;
  });
}

int32_t EnumPrinter(uint32_t mask, EnumCallback callback, void* context) {
  return GuardedCall(qv::prn::kEnumListFailed, [&]() -> int32_t {
    return qv::prn::EnumPrinters(mask, [&](qv::prn::PrinterType type, const std::string& name) {
      // Without a callback the walk still goes through the matching printers, echo included; with
      // one, an answer of 0 stops it. The wide text lives only until the callback returns, so a
      // callback that keeps the name must copy it.
      if (!callback) return true;
      std::u16string wide = qv::platform::Utf8ToUtf16(name);
      return callback(type, wide.c_str(), context) != 0;
    });
  });
}

int32_t GetPrinterAddress(char16_t* out, const char16_t* printer) {
  return GuardedCall(int32_t{0}, [&]() -> int32_t {
    if (!printer) return 0;
    auto info = qv::prn::GetPrinterInfo2(Text(printer));
    if (!info) return 0;
    std::u16string host;
    if (!qv::prn::GetPortAddress(&host, info->port)) return 0;
    if (out) {
      // out needs room for 49 characters: at most 48 of the host and the terminator. It is written
      // only when the answer is 1; a null out just asks whether the port has an address.
      const size_t n = std::min<size_t>(host.size(), 48);
      std::memcpy(out, host.data(), n * sizeof(char16_t));
      out[n] = 0;
    }
    return 1;
  });
}

bool IsOnlineAddress(const char16_t* printer) {
  return GuardedCall(false, [&]() -> bool {
    if (!printer) return 0;
    qv::platform::SocketsStartup();
    const bool online = qv::prn::PingAddress(qv::prn::GetPrinterIPv4(Text(printer)));
    qv::platform::SocketsCleanup();
    return online;
  });
}

int32_t SendFileWithName(const char16_t* printer, const char16_t* path, const char16_t* document) {
  return GuardedCall(qv::prn::kSendFailed, [&]() -> int32_t {
    if (!printer) return qv::prn::kSendNoPrinter;
    // doc keeps the converted name alive while its c_str() is in use; a null document goes on as
    // null, not as an empty name.
    const std::string doc = Text(document);
    return qv::prn::SendFileWithName(Text(printer), path ? std::u16string(path) : std::u16string(),
                                     document ? doc.c_str() : nullptr);
  });
}

// The document name is taken from the path: the part after the last '/', cut at its last dot, so
// /jobs/a.b.prn gives a.b.
int32_t SendFileModified(const char16_t* printer, const char16_t* path, uint8_t parameter) {
  return GuardedCall(qv::prn::kSendFailed, [&]() -> int32_t {
    if (!printer) return qv::prn::kSendNoPrinter;
    return qv::prn::SendFileModified(Text(printer), path ? std::u16string(path) : std::u16string(), parameter);
  });
}

int32_t SendResource(const char16_t* printer, const char16_t* resource) {
  return GuardedCall(qv::prn::kSendFailed, [&]() -> int32_t {
    if (!printer) return qv::prn::kSendNoPrinter;
    // The session is opened before the resource is looked up, so a missing resource is reported
    // only once the printer could be opened.
    return qv::prn::SendResource(Text(printer), Text(resource));
  });
}

}  // namespace qv::prn::c_layer

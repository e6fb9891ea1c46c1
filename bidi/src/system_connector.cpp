// Connector choice by port monitor and the spooler queries behind it.
#include "bidi/system_connector.h"

#include <vector>

#include "bidi/error.h"
#include "bidi/model.h"
#include "bidi/network.h"
#include "bidi/text.h"
#include "bidi/usb.h"
#include "platform/spooler.h"

namespace qv::bidi {
namespace {

using qv::platform::PrinterHandle;
using qv::platform::Spooler;

// Finds out how a spooler printer is attached and makes the matching connector.
// CreateSystemConnector goes from the printer name to its port and from there to the port monitor,
// which selects a network or a USB connector; other monitors are not supported. The model lookup
// goes through the driver name instead. Failed spooler calls end as exceptions that carry the
// spooler's last error.
[[noreturn]] void ThrowLastSystemError() { throw Error::FromWin32Error(qv::platform::SpoolerLastError()); }

// Opens a spooler handle with the default rights, or throws the spooler's error.
qv::platform::ScopedPrinter OpenSpoolerHandle(std::string_view name) {
  qv::platform::ScopedPrinter printer;
  if (!printer.Open(name, 0)) ThrowLastSystemError();
  return printer;
}

std::u16string GetPrinterPortName(PrinterHandle printer) {
  qv::platform::PrinterInfo info;
  if (!Spooler::GetPrinter(printer, &info)) ThrowLastSystemError();
  return Utf8ToUtf16(info.port);
}

// Monitor of the port whose name equals `port` exactly; empty when none does.
std::u16string GetPortMonitorName(std::u16string_view port) {
  std::vector<qv::platform::PortInfo> ports;
  if (!Spooler::EnumPorts(&ports)) ThrowLastSystemError();
  for (const auto& entry : ports)
    if (Utf8ToUtf16(entry.name) == port) return Utf8ToUtf16(entry.monitor);
  return {};
}

std::u16string GetXcvHostAddress(PrinterHandle xcv) {
  uint32_t needed = 0, status = 0;
  // The first call passes no buffer and only asks for the size, so an insufficient buffer is the
  // expected failure.
  if (!Spooler::XcvData(xcv, "HostAddress", nullptr, 0, nullptr, 0, &needed, &status)) {
    uint32_t error = qv::platform::SpoolerLastError();
    if (error != qv::platform::kErrorInsufficientBuffer) throw Error::FromWin32Error(error);
  }
  // The size is in bytes: it is rounded up to whole characters, plus one spare. 26 bytes give 14
  // characters, passed on as 28 bytes.
  std::vector<char16_t> buffer((needed + 1) / 2 + 1, u'\0');
  if (!Spooler::XcvData(xcv, "HostAddress", nullptr, 0, buffer.data(), static_cast<uint32_t>(buffer.size() * 2),
                        &needed, &status))
    ThrowLastSystemError();
  // Copies up to the first zero character, which drops the unused tail.
  return std::u16string(buffer.data());
}

std::string GetPrinterDriverName(PrinterHandle printer) {
  qv::platform::DriverInfo driver;
  if (!Spooler::GetPrinterDriver(printer, &driver)) ThrowLastSystemError();
  return driver.name;
}

}  // namespace

std::unique_ptr<communications::Connector> CreateSystemConnector(std::u16string_view printerName) {
  const std::string name = Utf16ToUtf8(printerName);
  const auto printer = OpenSpoolerHandle(name);
  const std::u16string port = GetPrinterPortName(printer.get());
  const std::u16string monitor = GetPortMonitorName(port);
  if (monitor == kTcpMonitorName) {
    // This form of name opens the port itself; the host address is asked of the port, not of the
    // printer.
    const auto xcv = OpenSpoolerHandle(",XcvPort " + Utf16ToUtf8(port));
    std::u16string host = GetXcvHostAddress(xcv.get());
    return std::make_unique<communications::win::NetworkConnector>(name, std::move(host));
  }
  if (monitor == kUsbMonitorName)
    return std::make_unique<communications::win::UsbConnector>(name, std::u16string(printerName));
  throw Error(kErrorNotSupported);
}

std::string GetDriverModelName(std::string_view printerName) {
  const auto printer = OpenSpoolerHandle(printerName);
  return DeviceModelFromDriverName(GetPrinterDriverName(printer.get()));
}

ModelId ModelIdFromDriverName(const communications::Connector& connector) {
  const std::string name = connector.GetName();
  // A printer reached by bare address has no spooler printer to ask.
  if (name.empty()) return kModelUnknown;
  // A failing spooler query throws here and does not turn into kModelUnknown.
  return ModelIdFromDeviceModel(GetDriverModelName(name));
}

}  // namespace qv::bidi

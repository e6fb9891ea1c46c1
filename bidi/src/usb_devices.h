// Device lookups of the USB road shared by the connector and the stream.
#pragma once

#include <string>
#include <string_view>

#include "platform/spooler.h"

namespace qv::bidi::communications::win::detail {

// A spooler printer handle closed on every path; failures are mapped system errors.
class SpoolerPrinter {
 public:
  explicit SpoolerPrinter(std::u16string_view name);
  ~SpoolerPrinter();
  SpoolerPrinter(const SpoolerPrinter&) = delete;
  SpoolerPrinter& operator=(const SpoolerPrinter&) = delete;
  qv::platform::PrinterHandle get() const { return handle_; }
  // Hands the handle over; the object no longer closes it.
  qv::platform::PrinterHandle release();
  std::u16string PortName() const;

 private:
  qv::platform::PrinterHandle handle_ = nullptr;
};

// Whether the first printing interface of the device reports its presence
// property as a boolean that is true.
bool IsUsbDevicePresent(std::u16string_view instanceId);

}  // namespace qv::bidi::communications::win::detail

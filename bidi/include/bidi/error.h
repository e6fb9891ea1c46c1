// Failure types of the communication library. Everything inside the library
// reports failures as exceptions; the C interface turns them into the error
// record (see qvbidi.h), so no exception ever reaches a caller.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace qv::bidi {

// Codes carried in qv::bidi::Error::code and in the C error record. A printer's
// own non-zero result word is carried unchanged beside these.
enum ErrorCode : int32_t {
  kErrorUnexpected = -1,
  kErrorInvalidArgument = 1000,
  kErrorInvalidPrinterName = 1001,
  kErrorNotSupported = 1002,
  kErrorOffline = 1003,
  kErrorAccessDenied = 1004,
  kErrorTimeout = 1005,
  kErrorInvalidAnswer = 1006,
  kErrorOutOfMemory = 1007,
  kErrorSystem = 1008,
  kErrorUsbPortBusy = 1009,
  kErrorUsbReadFailed = 1010,
  kErrorCommunication = 1011,
};

class Error : public std::runtime_error {
 public:
  // detail: a static text of the library (never freed) or nullptr.
  explicit Error(int32_t c, const char* d = nullptr) : std::runtime_error("qv::bidi error"), code(c), detail(d) {}

  // System error numbers as the spooler reports them: 5 access denied,
  // 1801 invalid printer name, everything else "other system error".
  static Error FromWin32Error(uint32_t systemError);

  int32_t code;
  const char* detail;
};

namespace communications {

// A stream that waited too long for an answer. The C frame reports 1005.
class TimeoutException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The named lock of a USB port stayed taken. The C frame reports 1009.
class UsbPortBusyException : public std::runtime_error {
 public:
  UsbPortBusyException() : std::runtime_error("USB port busy") {}
};

}  // namespace communications
}  // namespace qv::bidi

// The guarded-call frame shared by every C entry (also by the entries of the
// later operation families): argument check, record clearing, the catch order
// and the failure values. Internal to the library and its deliverables.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "bidi/error.h"
#include "bidi/printer.h"
#include "bidi/qvbidi.h"
#include "platform/c_boundary.h"

// The records that cross the interface keep the natural x64 C layout.
static_assert(sizeof(qvbidi_error_tag) == 16 && offsetof(qvbidi_error_tag, detail) == 8);
static_assert(sizeof(qvbidi_bytes_tag) == 16 && offsetof(qvbidi_bytes_tag, data) == 8);

struct qvbidi_printer_tag {
  std::unique_ptr<qv::bidi::Printer> printer;
};

namespace qv::bidi::cframe {

inline void Set(qvbidi_error_tag* error, int32_t code, const char* detail) {
  if (error != nullptr) {
    error->code = code;
    error->detail = detail;
  }
}

// The library's exception-to-code map, in its catch order: fills the error
// record and gives the entry's failure value. Called inside the handler.
template <class R>
R MapException(qvbidi_error_tag* error, R failure) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    Set(error, kErrorOutOfMemory, nullptr);
  } catch (const Error& e) {
    Set(error, e.code, e.detail);
  } catch (const communications::TimeoutException&) {
    Set(error, kErrorTimeout, nullptr);  // as an exchange reports it
  } catch (const communications::UsbPortBusyException&) {
    Set(error, kErrorUsbPortBusy, nullptr);
  } catch (const std::system_error&) {
    Set(error, kErrorUsbReadFailed, nullptr);
  } catch (...) {
    Set(error, kErrorUnexpected, "Unexpected exception was thrown");
  }
  return failure;
}

// Runs `op` under the frame (through the one C boundary, GuardedCall).
// `argument` is what a NULL `key` is reported as ("printer" or
// "printer_name"); the record is not cleared on that path.
template <class R, class Key, class Op>
R Guard(const Key* key, const char* argument, qvbidi_error_tag* error, R failure, Op&& op) noexcept {
  if (key == nullptr) {
    Set(error, kErrorInvalidArgument, argument);
    return failure;
  }
  Set(error, 0, nullptr);
  return qv::platform::GuardedCall(
      failure, [error](R f) { return MapException(error, f); }, [&]() -> R { return op(); });
}

// Entries without a result.
template <class Key, class Op>
void GuardVoid(const Key* key, const char* argument, qvbidi_error_tag* error, Op&& op) noexcept {
  Guard(key, argument, error, 0, [&] {
    op();
    return 0;
  });
}

// A text result in a new array of length + 1 bytes (released by the one
// release function, which deletes byte arrays).
inline char* NewText(const std::string& text) {
  uint8_t* out = new uint8_t[text.size() + 1];
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
  return reinterpret_cast<char*>(out);
}

inline qvbidi_bytes_tag NewBytes(const std::vector<uint8_t>& bytes) {
  qvbidi_bytes_tag out{0, nullptr};
  uint8_t* data = new uint8_t[bytes.empty() ? 1 : bytes.size()];
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  out.size = bytes.size();
  out.data = data;
  return out;
}

}  // namespace qv::bidi::cframe

// The port lock of a USB printer: a named mutex shared by the user's
// processes, created (or opened) by name and waited for with a time-out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv::bidi::communications::win {

class PortLock {
 public:
  // Creates or opens the mutex; throws std::system_error when it cannot.
  explicit PortLock(const std::u16string& name);
  ~PortLock();  // closes the handle (not a release)
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // 0 obtained, 258 time-out, 0x80 abandoned by a holder that died (the
  // caller now owns it), 0xFFFFFFFF failed.
  uint32_t Wait(uint32_t milliseconds);
  void Release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::bidi::communications::win

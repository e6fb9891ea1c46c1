// The port lock over the named mutexes of platform/sync (the user's namespace).
#include "usb_lock.h"

#include <system_error>

#include "bidi/text.h"
#include "platform/last_error.h"
#include "platform/sync.h"

namespace qv::bidi::communications::win {

struct PortLock::Impl {
  qv::platform::ScopedSyncHandle mutex;
};

// The error code is read right after CreateMutex, before another call can replace it. On the
// throw, impl_ is already built, so it frees Impl.
PortLock::PortLock(const std::u16string& name) : impl_(new Impl) {
  impl_->mutex.reset(qv::platform::CreateMutex(Utf16ToUtf8(name)));
  if (!impl_->mutex)
    throw std::system_error(static_cast<int>(qv::platform::GetLastError()), std::system_category(), "CreateMutex");
}

// Defined here because unique_ptr can delete Impl only where the type is complete.
PortLock::~PortLock() = default;

uint32_t PortLock::Wait(uint32_t milliseconds) {
  return qv::platform::WaitForSingleObject(impl_->mutex.get(), milliseconds);
}

void PortLock::Release() { qv::platform::ReleaseMutex(impl_->mutex.get()); }

}  // namespace qv::bidi::communications::win

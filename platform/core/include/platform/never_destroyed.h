// Objects a module keeps for the rest of the process: made once and never
// destroyed, so no exit handler frees what a thread of the host (a pool thread
// of a Node-API module, say) still uses while the process ends. A library that
// is unloaded leaves its copy behind (one per load, nothing more), and the leak
// checker of the sanitizer builds is told that this is on purpose.
#pragma once

#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define QV_NEVER_DESTROYED_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_NEVER_DESTROYED_LSAN 1
#endif
#endif
#ifdef QV_NEVER_DESTROYED_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace qv::platform {

template <typename T, typename... Args>
T* NeverDestroyed(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
#ifdef QV_NEVER_DESTROYED_LSAN
  __lsan_ignore_object(object);
#endif
  return object;
}

}  // namespace qv::platform

// Handle convention of the image-processing library: heap objects handed out as
// pointers, where null and all-bits-set both mean "no object" (creation functions
// return all-bits-set when memory runs out).
#pragma once

#include <cstdint>

namespace qv::img {

inline bool IsValidHandle(const void* p) { return p != nullptr && p != reinterpret_cast<const void*>(~uintptr_t{0}); }

template <typename T>
inline T* InvalidHandle() {
  return reinterpret_cast<T*>(~uintptr_t{0});
}

}  // namespace qv::img

// Per-thread COM apartments and the COM task allocator. A thread enters an
// apartment with CoInitializeEx and leaves it with one CoUninitialize per
// successful CoInitializeEx; objects of the stand-in services refuse to be
// created on a thread outside every apartment (CO_E_NOTINITIALIZED).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_constants.h"

namespace qv::platform::com {

using qv::platform::HResult;

inline constexpr uint32_t kCoinitMultithreaded = 0x0;
inline constexpr uint32_t kCoinitApartmentThreaded = 0x2;

enum class Apartment { kNone, kSingleThreaded, kMultiThreaded };

// S_OK on the first entry of the thread, S_FALSE when already in the same
// apartment, RPC_E_CHANGED_MODE when in the other one (nothing counted then).
HResult CoInitializeEx(void* reserved, uint32_t coinit);
// Leaves once; the thread is outside every apartment after the last one.
void CoUninitialize();

Apartment CurrentApartment();
// Successful CoInitializeEx calls of this thread not yet undone.
int ApartmentEntries();

void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* block);

// Test hook: the calling thread enters the multi-threaded apartment for the
// life of the object, as a host that initialised COM before calling us.
class ScopedMultiThreadedApartment {
 public:
  ScopedMultiThreadedApartment();
  ~ScopedMultiThreadedApartment();
  ScopedMultiThreadedApartment(const ScopedMultiThreadedApartment&) = delete;
  ScopedMultiThreadedApartment& operator=(const ScopedMultiThreadedApartment&) = delete;

 private:
  bool entered_ = false;
};

}  // namespace qv::platform::com

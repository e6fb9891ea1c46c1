// Per-thread COM apartments and the COM task allocator. A thread enters an
// apartment with CoInitializeEx and leaves it with one CoUninitialize per
// successful CoInitializeEx; objects of the stand-in services refuse to be
// created on a thread outside every apartment (CO_E_NOTINITIALIZED).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::platform::com {

using HRESULT = int32_t;

inline constexpr HRESULT kSOk = 0;
inline constexpr HRESULT kSFalse = 1;  // already in this apartment: counted again
inline constexpr HRESULT kRpcEChangedMode = static_cast<HRESULT>(0x80010106);
inline constexpr HRESULT kCoENotInitialized = static_cast<HRESULT>(0x800401F0);
inline constexpr HRESULT kEInvalidArg = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT kEOutOfMemory = static_cast<HRESULT>(0x8007000E);

inline constexpr uint32_t kCoinitMultithreaded = 0x0;
inline constexpr uint32_t kCoinitApartmentThreaded = 0x2;

constexpr bool Failed(HRESULT hr) { return hr < 0; }
constexpr HRESULT HResultFromWin32(uint32_t error) {
  return error == 0 ? kSOk : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

enum class Apartment { kNone, kSingleThreaded, kMultiThreaded };

// S_OK on the first entry of the thread, S_FALSE when already in the same
// apartment, RPC_E_CHANGED_MODE when in the other one (nothing counted then).
HRESULT CoInitializeEx(void* reserved, uint32_t coinit);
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

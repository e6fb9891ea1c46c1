// Per-thread apartment state and the task allocator.
#include "platform/com/apartment.h"

#include <cstdlib>

namespace qv::platform::com {

using qv::platform::Failed;
using qv::platform::kEInvalidArg;
using qv::platform::kRpcEChangedMode;
using qv::platform::kSFalse;
using qv::platform::kSOk;

namespace {

// Keeps a mode and an entry count for each thread, without locks because the state is
// thread-local. The mode is kNone exactly while the count is zero.
struct ThreadApartment {
  Apartment mode = Apartment::kNone;
  int entries = 0;
};
thread_local ThreadApartment t_apartment;

}  // namespace

HResult CoInitializeEx(void*, uint32_t coinit) {
  // Compares whole values, not bits: 0x2 combined with another flag is refused before any state
  // changes.
  if (coinit != kCoinitMultithreaded && coinit != kCoinitApartmentThreaded) return kEInvalidArg;
  const Apartment wanted = coinit == kCoinitApartmentThreaded ? Apartment::kSingleThreaded : Apartment::kMultiThreaded;
  ThreadApartment& a = t_apartment;
  if (a.mode == Apartment::kNone) {
    a.mode = wanted;
    a.entries = 1;
    return kSOk;
  }
  if (a.mode != wanted) return kRpcEChangedMode;
  ++a.entries;
  return kSFalse;
}

void CoUninitialize() {
  ThreadApartment& a = t_apartment;
  // A surplus call does nothing, so the count never goes negative.
  if (a.entries == 0) return;
  if (--a.entries == 0) a.mode = Apartment::kNone;
}

Apartment CurrentApartment() { return t_apartment.mode; }
int ApartmentEntries() { return t_apartment.entries; }

// A zero size still asks for one byte, so null means only that the allocation failed.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }
void CoTaskMemFree(void* block) { std::free(block); }

ScopedMultiThreadedApartment::ScopedMultiThreadedApartment()
    : entered_(!Failed(CoInitializeEx(nullptr, kCoinitMultithreaded))) {}

// On a thread already in the single-threaded apartment the constructor's entry fails, and leaving
// here would undo someone else's entry.
ScopedMultiThreadedApartment::~ScopedMultiThreadedApartment() {
  if (entered_) CoUninitialize();
}

}  // namespace qv::platform::com

// Component objects: the two base interfaces every in-process server speaks,
// their interface ids, and the interlocked count objects and servers keep.
//
// Interfaces are abstract C++ classes whose virtual functions come in the
// host's order (QueryInterface, AddRef, Release first), so an object made by a
// plug-in is called through the same table by any host of this tree.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com.h"
#include "platform/host_constants.h"

namespace qv::platform::com {

using qv::platform::Guid;
using qv::platform::HResult;

inline constexpr Guid kIidIUnknown = {0x00000000u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid kIidIClassFactory = {
    0x00000001u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  // S_OK and an added reference in *out, or E_NOINTERFACE and null.
  virtual HResult QueryInterface(const Guid& iid, void** out) = 0;
  // Both return the new count.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects end through Release
};

class IClassFactory : public IUnknown {
 public:
  // outer non-null asks for aggregation.
  virtual HResult CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  virtual HResult LockServer(int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The interlocked count of references, live objects or server locks.
class InterlockedCount {
 public:
  explicit InterlockedCount(uint32_t start = 0) : value_(start) {}
  uint32_t Increment() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  uint32_t Decrement() { return value_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  uint32_t Value() const { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> value_;
};

// QueryInterface's usual ending: a known interface gets its pointer (iface,
// already cast to that interface) and one more reference on the object that
// owns it; anything else null and E_NOINTERFACE; a null out gives E_POINTER.
inline HResult AnswerInterface(void* iface, IUnknown* owner, bool known, void** out) {
  if (!out) return kEPointer;
  if (!known) {
    *out = nullptr;
    return kENoInterface;
  }
  *out = iface;
  owner->AddRef();
  return kSOk;
}

}  // namespace qv::platform::com

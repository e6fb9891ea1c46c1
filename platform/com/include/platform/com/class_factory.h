// The class factory of an in-process server that makes objects of one class,
// and the body of its DllGetClassObject.
#pragma once

#include <new>

#include "platform/com/unknown.h"

namespace qv::platform::com {

// `Object` is default-constructible, starts with one reference and counts
// itself among the server's live objects; `Locks` gives the server's lock
// count, which LockServer never takes below zero.
template <typename Object, InterlockedCount& (*Locks)()>
class ClassFactory final : public IClassFactory {
 public:
  HResult QueryInterface(const Guid& iid, void** out) override {
    const bool known = iid == kIidIUnknown || iid == kIidIClassFactory;
    return AnswerInterface(static_cast<IClassFactory*>(this), this, known, out);
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    const uint32_t n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }
  HResult CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (out) *out = nullptr;
    if (outer) return kClassENoAggregation;
    auto* object = new (std::nothrow) Object();
    if (!object) return kEOutOfMemory;
    const HResult hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HResult LockServer(int32_t lock) override {
    if (lock) {
      Locks().Increment();
    } else if (Locks().Value() > 0) {
      Locks().Decrement();
    }
    return kSOk;
  }

  // A new factory answering `iid`, for the class `served` only.
  static HResult Serve(const Guid& served, const Guid& clsid, const Guid& iid, void** out) {
    if (out) *out = nullptr;
    if (!(clsid == served)) return kClassEClassNotAvailable;
    auto* factory = new (std::nothrow) ClassFactory();
    if (!factory) return kEOutOfMemory;
    const HResult hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
  }

 private:
  ~ClassFactory() = default;
  InterlockedCount refs_{1};
};

}  // namespace qv::platform::com

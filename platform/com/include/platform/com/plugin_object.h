// The common half of an in-process plug-in that serves one class: the
// server's counts, the object's IUnknown, the helper interface its host
// publishes to it, and the server's two entry points.
#pragma once

#include "platform/com/class_factory.h"
#include "platform/com/unknown.h"

namespace qv::platform::com {

// The counts of an in-process server: objects alive and locks held. The
// server may be unloaded once both are zero.
struct ServerCounts {
  InterlockedCount objects;
  InterlockedCount locks;

  HResult CanUnloadNow() const { return objects.Value() == 0 && locks.Value() == 0 ? kSOk : kSFalse; }
};

// A plug-in object that answers IUnknown and `Interface` (id kIid) and
// holds at most one `Helper` (id kHelperIid) of its host. Derived is the
// object's own final class: default-constructible, with its destructor
// reachable from here (objects end through Release only). Each object counts
// among Server()'s live objects from construction to destruction; its last
// Release gives the helper back before the object goes.
template <typename Derived, typename Interface, const Guid& kIid, typename Helper, const Guid& kHelperIid,
          ServerCounts& (*Server)()>
class PluginObject : public Interface {
 public:
  PluginObject(const PluginObject&) = delete;
  PluginObject& operator=(const PluginObject&) = delete;

  HResult QueryInterface(const Guid& iid, void** out) override {
    const bool known = iid == kIidIUnknown || iid == kIid;
    return AnswerInterface(static_cast<Interface*>(this), this, known, out);
  }
  uint32_t AddRef() override { return refs_.Increment(); }
  uint32_t Release() override {
    const uint32_t n = refs_.Decrement();
    if (n == 0) {
      DropHelper();
      delete static_cast<Derived*>(this);
    }
    return n;
  }

  // DllGetClassObject of the server: a class factory of Derived when clsid
  // is `served`.
  static HResult GetClassObject(const Guid& served, const Guid& clsid, const Guid& iid, void** out) {
    return ClassFactory<Derived, &Locks>::Serve(served, clsid, iid, out);
  }
  // DllCanUnloadNow of the server.
  static HResult CanUnloadNow() { return Server().CanUnloadNow(); }

 protected:
  PluginObject() { Server().objects.Increment(); }
  ~PluginObject() { Server().objects.Decrement(); }

  // PublishDriverInterface's body: keeps the host's helper, asked of
  // `host` once. S_OK while one is held; E_FAIL when the host gives none.
  HResult TakeHelper(IUnknown* host) {
    if (help_) return kSOk;
    void* out = nullptr;
    if (!host || Failed(host->QueryInterface(kHelperIid, &out)) || !out) return kEFail;
    help_ = static_cast<Helper*>(out);
    return kSOk;
  }
  // Gives the helper back (the host unloads the driver, or the object goes).
  void DropHelper() {
    if (help_) help_->Release();
    help_ = nullptr;
  }
  Helper* helper() const { return help_; }

 private:
  static InterlockedCount& Locks() { return Server().locks; }

  InterlockedCount refs_{1};
  Helper* help_ = nullptr;
};

}  // namespace qv::platform::com

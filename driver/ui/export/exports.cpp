// The two exports of QVR800Ui and its version record: no exception leaves them.
#include "driver/oem_ui.h"
#include "platform/c_boundary.h"
#include "platform/export.h"
#include "platform/version_record.h"

// Hands COM's class-object and unload requests to the plug-in's own functions, each with its own
// fallback result for a failure.
QV_MODULE_VERSION_RECORD("1.0.0.3", "1.0.0.0", "QVR800 printer driver user interface", "Velmora QVR800 Printer Driver",
                         "QVR800Ui", "QVR800Ui.dll");

QV_EXTERN_C QV_EXPORT int32_t DllGetClassObject(const qv::platform::Guid* clsid, const qv::platform::Guid* iid,
                                                void** out) {
  // The pointers are checked before they are dereferenced; when one is null, *out is left
  // unwritten.
  return qv::platform::GuardedCall(qv::platform::kEFail, [&]() -> int32_t {
    if (!clsid || !iid || !out) return qv::platform::kEPointer;
    return qv::driver::GetUiClassObject(*clsid, *iid, out);
  });
}

QV_EXTERN_C QV_EXPORT int32_t DllCanUnloadNow(void) {
  // The fallback is S_FALSE because COM then keeps the DLL loaded, so a failed check cannot unload
  // code still in use.
  return qv::platform::GuardedCall(qv::platform::kSFalse, [] { return qv::driver::CanUnloadUiNow(); });
}

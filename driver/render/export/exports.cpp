// The two exports of QVR800Uni: no exception leaves them.
#include <cstring>

#include "driver/QVR800Uni.h"
#include "platform/c_boundary.h"
#include "platform/com.h"
#include "platform/export.h"
#include "driver/internal/oem_uni.h"
#include "platform/version_record.h"

// Carries the two COM server entry points across the C boundary, each handing its work to
// qv::driver inside a guarded call.
QV_MODULE_VERSION_RECORD("1.0.0.3", "1.0.0.0", "QVR800 printer driver rendering", "Velmora QVR800 Printer Driver",
                         "QVR800Uni", "QVR800Uni.dll");

static_assert(sizeof(QvUniGuid) == sizeof(qv::platform::Guid));

QV_EXTERN_C QV_EXPORT int32_t DllGetClassObject(const QvUniGuid* clsid, const QvUniGuid* iid, void** out) {
  return qv::platform::GuardedCall(qv::platform::kEFail, [&]() -> int32_t {
    if (!clsid || !iid || !out) return qv::platform::kEPointer;
    qv::platform::Guid c, i;
    // The two id types are distinct structs of equal size, so their bytes are copied instead of
    // casting the pointers.
    std::memcpy(&c, clsid, sizeof c);
    std::memcpy(&i, iid, sizeof i);
    return qv::driver::GetClassObject(c, i, out);
  });
}

QV_EXTERN_C QV_EXPORT int32_t DllCanUnloadNow(void) {
  // The fallback is S_FALSE, so a failure inside the check keeps the module loaded.
  return qv::platform::GuardedCall(qv::platform::kSFalse, [] { return qv::driver::CanUnloadNow(); });
}

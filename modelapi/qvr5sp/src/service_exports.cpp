// The printer service exports of QVR5SPApi: status, control with the service
// mode, log fetch, identifiers and saved logs, over the shared service code
// with the model's service data.
#include <cstdint>
#include <utility>

#include "QVR5SPApi.h"
#include "modelapi/codes.h"
#include "modelapi/services.h"
#include "platform/c_boundary.h"
#include "qvr5sp/qvr5_services.h"

namespace {

namespace code = qv::modelapi::code;
namespace svc = qv::modelapi::service;
// Only the status, control and saved-log exports read the model from here; log fetch and the
// number export work from the printer name alone.
const svc::ServiceModel& kServices = qv::modelapi::dtg5::kQvr5SpServices;

// onException is the code handed back when body throws. Being noexcept, an exception that still
// got out would end the process instead of unwinding into a C caller.
template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

}  // namespace

extern "C" {

int32_t QVR5SPGetStatus(const QVR5SPChar* printer, const QVR5SPChar* statePath, const QVR5SPChar* settingsPath,
                        const QVR5SPChar* maintenancePath) {
  return Guard(code::kStatusConnect,
               [&] { return svc::GetStatus(kServices, printer, statePath, settingsPath, maintenancePath); });
}

int32_t QVR5SPControlPrinter(const QVR5SPChar* printer, int32_t controlCode, int32_t value, int32_t mode) {
  // The export takes value before mode, but the service takes mode before value. Both are int32_t,
  // so the compiler would not notice a swap.
  return Guard(code::kControlConnect,
               [&] { return svc::ControlPrinter(kServices, printer, controlCode, mode, value); });
}

int32_t QVR5SPGetLog(const QVR5SPChar* printer, const QVR5SPChar* outputPath) {
  return Guard(code::kLogTransfer, [&] { return svc::FetchLogToFile(printer, outputPath); });
}

int32_t QVR5SPGetNumber(const QVR5SPChar* printer, const QVR5SPChar* codePath, const QVR5SPChar* serialPath,
                        const QVR5SPChar* macPath) {
  return Guard(code::kNumberFetch, [&] { return svc::GetPrinterNumbers(printer, codePath, serialPath, macPath); });
}

int32_t QVR5SPPickLog(const QVR5SPChar* logPath, const QVR5SPChar* historyPath, const QVR5SPChar* statusPath,
                      const QVR5SPChar* maintenancePath, int64_t from, int64_t to) {
  return Guard(code::kPickLogParse, [&] {
    // log is a pointer in the service model. kQvr5SpServices sets it to &kQvr5SpLog, so it can be
    // dereferenced without a null test.
    return svc::PickLog(*kServices.log, logPath, historyPath, statusPath, maintenancePath, from, to);
  });
}

}  // extern "C"

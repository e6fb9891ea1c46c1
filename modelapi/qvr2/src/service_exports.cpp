// The printer service exports of QVR2Api: status, control with the service
// command behind the model's selector, log fetch, identifiers and saved logs,
// over the shared service code with QVR2's build of the library.
#include <cstdint>
#include <utility>

#include "QVR2Api.h"
#include "modelapi/codes.h"
#include "modelapi/services.h"
#include "platform/c_boundary.h"
#include "qvr2/qvr2_services.h"

namespace {

namespace code = qv::modelapi::code;
namespace svc = qv::modelapi::service;
namespace q2 = qv::modelapi::qvr2;

// The noexcept means that an exception which got past GuardedCall would end the process through
// std::terminate instead of unwinding into a C caller. Each export passes its own failure code as
// onException, so a throw is reported under the service that raised it.
template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

}  // namespace

extern "C" {

int32_t QVR2GetStatus(const QVR2Char* printer, const QVR2Char* statePath, const QVR2Char* settingsPath,
                      const QVR2Char* maintenancePath) {
  // The model is obtained inside the lambda, so a throw from q2::ServiceModel() is guarded as
  // well; fetched beforehand, it would escape the export.
  return Guard(code::kStatusConnect,
               [&] { return svc::GetStatus(q2::ServiceModel(), printer, statePath, settingsPath, maintenancePath); });
}

int32_t QVR2ControlPrinter(const QVR2Char* printer, int32_t code) {
  // The parameter does not hide the namespace alias of the same name: a name before :: is looked
  // up only among namespaces, types and templates. So code::kControlConnect is the constant, while
  // the lambda passes on the caller's number.
  return Guard(code::kControlConnect, [&] { return svc::ControlPrinterBySelector(q2::ServiceModel(), printer, code); });
}

int32_t QVR2GetLog(const QVR2Char* printer, const QVR2Char* outputPath) {
  return Guard(code::kLogTransfer, [&] { return svc::FetchLogToFile(printer, outputPath, q2::Library()); });
}

int32_t QVR2GetNumber(const QVR2Char* printer, const QVR2Char* codePath, const QVR2Char* serialPath,
                      const QVR2Char* macPath) {
  return Guard(code::kNumberFetch,
               [&] { return svc::GetPrinterNumbers(printer, codePath, serialPath, macPath, q2::Library()); });
}

int32_t QVR2PickLog(const QVR2Char* logPath, const QVR2Char* historyPath, const QVR2Char* statusPath,
                    const QVR2Char* maintenancePath, int64_t from, int64_t to) {
  // The captures are references to this call's parameters, so the body must finish before the
  // export returns.
  return Guard(code::kPickLogOpen, [&] {
    return svc::PickLog(q2::LogModel(), logPath, historyPath, statusPath, maintenancePath, from, to);
  });
}

}  // extern "C"

// The printer service exports of QVR5Api: status, control with the service
// mode, log fetch, identifiers and saved logs, over the shared service code
// with the model's service data.
#include <cstdint>
#include <utility>

#include "QVR5Api.h"
#include "modelapi/codes.h"
#include "modelapi/services.h"
#include "platform/c_boundary.h"
#include "qvr5sp/qvr5_services.h"

namespace {

namespace code = qv::modelapi::code;
namespace svc = qv::modelapi::service;
// One table shared by the status, control and saved-log exports; the log fetch and the identifiers
// are called without a model.
const svc::ServiceModel& kServices = qv::modelapi::dtg5::kQvr5Services;

template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

}  // namespace

extern "C" {

int32_t QVR5GetStatus(const QVR5Char* printer, const QVR5Char* statePath, const QVR5Char* settingsPath,
                      const QVR5Char* maintenancePath) {
  return Guard(code::kStatusConnect,
               [&] { return svc::GetStatus(kServices, printer, statePath, settingsPath, maintenancePath); });
}

int32_t QVR5ControlPrinter(const QVR5Char* printer, int32_t controlCode, int32_t value, int32_t mode) {
  // The last two arguments change places: the export takes value before mode, the shared function
  // mode before value. Both are int32_t, so the compiler would not notice a mix-up. For
  // controlCode 101, value 5 and mode m, the call passes 101, m, 5.
  return Guard(code::kControlConnect,
               [&] { return svc::ControlPrinter(kServices, printer, controlCode, mode, value); });
}

int32_t QVR5GetLog(const QVR5Char* printer, const QVR5Char* outputPath) {
  // No library is named, unlike in QVR2GetLog, so the choice is left to the declaration of
  // FetchLogToFile.
  return Guard(code::kLogTransfer, [&] { return svc::FetchLogToFile(printer, outputPath); });
}

int32_t QVR5GetNumber(const QVR5Char* printer, const QVR5Char* codePath, const QVR5Char* serialPath,
                      const QVR5Char* macPath) {
  return Guard(code::kNumberFetch, [&] { return svc::GetPrinterNumbers(printer, codePath, serialPath, macPath); });
}

int32_t QVR5PickLog(const QVR5Char* logPath, const QVR5Char* historyPath, const QVR5Char* statusPath,
                    const QVR5Char* maintenancePath, int64_t from, int64_t to) {
  return Guard(code::kPickLogParse, [&] {
    // The member access binds before the star, so this dereferences the log pointer held in the
    // table. It must not be null: that would be undefined behaviour, not an exception that Guard
    // could turn into a code.
    return svc::PickLog(*kServices.log, logPath, historyPath, statusPath, maintenancePath, from, to);
  });
}

}  // extern "C"

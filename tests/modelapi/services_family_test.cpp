// The printer services of the five models through their deliverables, over a
// spooler store that cannot be read (cut, emptied, not JSON): every export
// that opens a printer answers its "could not open" code, as for a name that
// opens nothing, and leaves no output file made or changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "QVR2Api.h"
#include "QVR5Api.h"
#include "QVR5SPApi.h"
#include "QVR800Api.h"
#include "QVRmaxApi.h"
#include "model_test_support.h"
#include "modelapi/codes.h"
#include "modelapi/services.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "qvtest/state_damage.h"

namespace qv::modelapi::test {
namespace {

namespace fs = std::filesystem;
namespace pf = qv::platform;
namespace svc = qv::modelapi::service;

// The output files an export may be given, in the test's folder.
struct Outputs {
  // The strings live here so that the c_str() pointers handed to the exports stay valid during
  // each call. The test creates the file behind log beforehand, while the other names have no file
  // yet.
  std::u16string status, settings, information, log, freshLog, code, serial, mac;
};

// One export: its name, the code it must answer, and the call.
struct Call {
  std::string name;
  int32_t expected;
  // Takes the loaded library, the printer name and the output paths, so one table entry can be run
  // again for each kind of damage.
  std::function<int32_t(const qvtest::LoadedLibrary&, const char16_t*, const Outputs&)> run;
};

// The export `name` of the library, called through its header's type.
template <typename F, typename... A>
int32_t Run(const qvtest::LoadedLibrary& library, const std::string& name, A... args) {
  // The function type comes from the model's public header, so the compiler checks the arguments
  // against the declared signature. A missing export is recorded as a failure and answers 0, which
  // lets the remaining calls run.
  const F f = library.Get<F>(name);
  if (!f) {
    ADD_FAILURE() << "no export " << name;
    return 0;
  }
  return f(args...);
}

// Builds one table entry. The extra arguments are expanded inside the lambda, which is why they
// can use its parameter o, and __VA_OPT__ drops the comma when there are none. decltype needs only
// the declaration, so the test gets each function from the loaded library by its name.
#define QV_CALL(export_name, expected, ...)                                                                   \
  Call {                                                                                                      \
#export_name, expected, [](const qvtest::LoadedLibrary& l, const char16_t* p, const Outputs& o) {           \
      (void)o;                                                                                                  \
      return Run<decltype(&export_name)>(l, #export_name, p __VA_OPT__(, ) __VA_ARGS__);                       \
    } \
  }

// The exports every model has: status, log, numbers and the service start.
#define QV_COMMON_CALLS(prefix, ...)                                                                             \
  QV_CALL(prefix##GetStatus, code::kStatusConnect, o.status.c_str(), o.settings.c_str(), o.information.c_str()), \
      QV_CALL(prefix##GetLog, code::kLogOpen, o.log.c_str()),                                                    \
      QV_CALL(prefix##GetLog, code::kLogOpen, o.freshLog.c_str()),                                               \
      QV_CALL(prefix##GetNumber, code::kNumberOpen, o.code.c_str(), o.serial.c_str(), o.mac.c_str()),            \
      QV_CALL(prefix##ControlPrinter, code::kServiceOpen, __VA_ARGS__)

// The optional equipment and the adjustments (QVR800 and QVRmax).
#define QV_ADJUST_CALLS(prefix)                                                                                    \
  QV_CALL(prefix##GetOptionalEquipment, code::kEquipmentOpen), QV_CALL(prefix##VRating, code::kVRatingOpen, 1, 2), \
      QV_CALL(prefix##ResetFiringAdjust, code::kResetFiringOpen, 1),                                               \
      QV_CALL(prefix##FiringAdjust, code::kFiringOpen, 1, 3),                                                      \
      QV_CALL(prefix##ResetPlatenAdjust, code::kResetPlatenOpen),                                                  \
      QV_CALL(prefix##PlatenAdjust, code::kPlatenOpen, 1, 2),                                                      \
      QV_CALL(prefix##PlatenAdjust2, code::kPlaten2Open, 1, 2, 3, 4),                                              \
      QV_CALL(prefix##ResetWhiteColorAdjust, code::kResetAlignOpen),                                               \
      QV_CALL(prefix##WhiteColorAdjust, code::kAlignOpen, 1, 2)

// One model's library, the driver its printer is registered with, and the calls to make on it.
struct Model {
  const char* name;
  const char* library;
  const char* driver;
  std::vector<Call> calls;
};

// QVR800 and QVRmax get 14 calls each, five common and nine for equipment and adjustments; the
// other three get the five common ones. The trailing arguments go to ControlPrinter: QVR2 takes a
// selector alone, the others a code, a 0 and their own selector.
std::vector<Model> Models() {
  return {
      {"QVR800",
       QV_QVR800_LIBRARY,
       "Velmora QVR800",
       {QV_COMMON_CALLS(QVR800, svc::kServiceCode, 0, svc::kServiceModeSelector), QV_ADJUST_CALLS(QVR800)}},
      {"QVRmax",
       QV_QVRMAX_LIBRARY,
       "Velmora QVRmax",
       {QV_COMMON_CALLS(QVRmax, svc::kServiceCode, 0, svc::kQvrMaxServiceModeSelector), QV_ADJUST_CALLS(QVRmax)}},
      {"QVR5SP",
       QV_QVR5SP_LIBRARY,
       "Velmora QVR5SP",
       {QV_COMMON_CALLS(QVR5SP, svc::kServiceCode, 0, svc::kQvr5SpServiceModeSelector)}},
      {"QVR5",
       QV_QVR5_LIBRARY,
       "Velmora QVR5",
       {QV_COMMON_CALLS(QVR5, svc::kServiceCode, 0, svc::kQvr5ServiceModeSelector)}},
      {"QVR2", QV_QVR2_LIBRARY, "Velmora QVR2", {QV_COMMON_CALLS(QVR2, svc::kQvr2ServiceModeSelector)}},
  };
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of the folder's files.
std::vector<std::string> FilesIn(const fs::path& dir) {
  // Directory order is not defined, so comparing the result with a list is dependable only for a
  // single name, as below.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(ServicesFamily, AStoreThatCannotBeReadOpensNothingInAnyModel) {
  // Declared before the library, so this root is still there when the library object is destroyed
  // at the end of each model's turn.
  pf::ScopedMachineRoot machine;  // the deliverables attach under a root of the test's own too
  for (const Model& model : Models()) {
    SCOPED_TRACE(model.name);
    qvtest::LoadedLibrary library(model.library);
    ASSERT_TRUE(library.handle()) << model.library;
    for (const auto& d : qvtest::kStateDamages) {
      SCOPED_TRACE(d.name);
      // Each damage starts from a fresh root with its own store, so nothing carries over from the
      // one before, while the library stays loaded throughout.
      pf::ScopedMachineRoot root;
      pf::DriverInfo driver;
      driver.name = model.driver;
      ASSERT_TRUE(pf::Spooler::AddPrinterDriver(driver));
      pf::PortInfo port;
      port.name = "USB001";
      port.kind = pf::PortKind::kUsb;
      ASSERT_TRUE(pf::Spooler::AddPort(port));
      pf::PrinterInfo printer;
      printer.name = "Shop printer";
      printer.driver = model.driver;
      printer.port = port.name;
      // The printer is properly registered before the damage, so a refused open comes from the
      // unreadable store and not from an unknown name.
      ASSERT_TRUE(pf::Spooler::AddPrinter(printer));
      const fs::path store = pf::Machine::StateDirectory("spooler") / "spooler.json";
      // The sound store must be read before the next statement, which truncates it on opening.
      // That stream is a temporary and closes at the end of its statement, so the damaged bytes
      // are in the file before any export runs.
      const std::string damaged = d.damage(ReadFile(store));
      std::ofstream(store, std::ios::binary | std::ios::trunc) << damaged;

      const fs::path dir = root.path() / "out";
      fs::create_directories(dir);
      // An existing log shows whether an export empties or rewrites its output before it has
      // opened the printer.
      std::ofstream(dir / "log.bin", std::ios::binary) << "an earlier log";
      const auto in = [&](const char* name) { return (dir / name).u16string(); };
      // The values follow the field order of Outputs; since all are strings, a swapped pair would
      // still compile.
      const Outputs outputs{in("status.csv"), in("settings.csv"), in("information.csv"), in("log.bin"),
                            in("fresh.bin"),  in("code.txt"),     in("serial.txt"),      in("mac.txt")};
      // EXPECT instead of ASSERT lets every call of the model run, and the call's name tells which
      // one gave the wrong code.
      for (const Call& call : model.calls)
        EXPECT_EQ(call.run(library, u"Shop printer", outputs), call.expected) << call.name;
      // One comparison covers all the outputs: any new file adds a name to the list, and a deleted
      // log leaves it empty.
      EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"log.bin"});
      EXPECT_EQ(ReadFile(dir / "log.bin"), "an earlier log");
      // The store must keep its damaged bytes: an export that took it for empty and saved it again
      // would destroy what could still be recovered.
      EXPECT_EQ(ReadFile(store), damaged) << "the store was overwritten";
    }
  }
}

}  // namespace
}  // namespace qv::modelapi::test

// The file roads of the model interfaces' services, walked step by step
// through the deliverables: PickLog (a saved log into three CSV lists) and
// PrintTime (a print file's estimate into a text file) of every family. At
// every step the export answers its code or whole files, an earlier output
// stays as it was or is replaced whole, and the next call leaves no temporary.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "QVR2Api.h"
#include "QVR5Api.h"
#include "QVR5SPApi.h"
#include "QVR800Api.h"
#include "QVRmaxApi.h"
#include "log_builder.h"
#include "model_test_support.h"
#include "platform/machine.h"
#include "qvtest/fault_walk.h"
#include "qvtest/record_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace walk = qvtest::walk;

// A family's deliverable and its services, each called through the type its
// own header declares.
struct Family {
  const char* name;
  const char* library;
  std::function<int32_t(const qvtest::LoadedLibrary&, const char16_t*, const char16_t*, const char16_t*,
                        const char16_t*)>
      pickLog;
  std::function<int32_t(const qvtest::LoadedLibrary&, const char16_t*, const char16_t*)> printTime;  // none for QVR2
};

template <typename F, typename... A>
int32_t Call(const qvtest::LoadedLibrary& lib, const std::string& name, A... args) {
  const F f = lib.Get<F>(name);
  return f ? f(args...) : -1;
}

template <typename Pick, typename Time>
Family MakeFamily(const char* name, const char* library, const std::string& prefix) {
  Family f{name, library, {}, {}};
  f.pickLog = [prefix](const qvtest::LoadedLibrary& lib, const char16_t* log, const char16_t* history,
                       const char16_t* status, const char16_t* events) {
    return Call<Pick>(lib, prefix + "PickLog", log, history, status, events, int64_t{0}, int64_t{0});
  };
  if constexpr (!std::is_void_v<Time>) {
    f.printTime = [prefix](const qvtest::LoadedLibrary& lib, const char16_t* in, const char16_t* out) {
      return Call<Time>(lib, prefix + "PrintTime", in, out);
    };
  }
  return f;
}

const Family kFamilies[] = {
    MakeFamily<decltype(&QVR800PickLog), decltype(&QVR800PrintTime)>("Qvr800", QV_QVR800_LIBRARY, "QVR800"),
    MakeFamily<decltype(&QVRmaxPickLog), decltype(&QVRmaxPrintTime)>("QvrMax", QV_QVRMAX_LIBRARY, "QVRmax"),
    MakeFamily<decltype(&QVR5SPPickLog), decltype(&QVR5SPPrintTime)>("Qvr5Sp", QV_QVR5SP_LIBRARY, "QVR5SP"),
    MakeFamily<decltype(&QVR5PickLog), decltype(&QVR5PrintTime)>("Qvr5", QV_QVR5_LIBRARY, "QVR5"),
    MakeFamily<decltype(&QVR2PickLog), void>("Qvr2", QV_QVR2_LIBRARY, "QVR2"),
};

class ServiceWalk : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override { ASSERT_NE(lib_.handle(), nullptr) << GetParam().library; }
  fs::path Path(const char* name) const { return root_.path() / name; }
  static std::u16string Wide(const fs::path& p) { return p.u16string(); }

  qv::platform::ScopedMachineRoot root_;
  qvtest::LoadedLibrary lib_{GetParam().library};
};

using PickLogWalk = ServiceWalk;
using PrintTimeWalk = ServiceWalk;

TEST_P(PickLogWalk, Walk) {
  qvtest::LogBuilder log;
  log.Event(1000, 145).Event(1100, 401).Event(1200, 146, {4, 1}).Event(1300, 657);
  log.Save(Path("log.bin"));
  auto outputs = std::make_shared<walk::Outputs>(
      std::vector<fs::path>{Path("history.csv"), Path("status.csv"), Path("maintenance.csv")});
  const std::u16string in = Wide(Path("log.bin")), h = Wide(Path("history.csv")), s = Wide(Path("status.csv")),
                       m = Wide(Path("maintenance.csv"));
  walk::Walk(walk::FileRoad(std::string(GetParam().name) + " PickLog", outputs,
                            [&] { return GetParam().pickLog(lib_, in.c_str(), h.c_str(), s.c_str(), m.c_str()); }, {}));
}

TEST_P(PrintTimeWalk, Walk) {
  const std::vector<uint8_t> job = qvtest::BuildFixtureJob(qvtest::WhiteThenColourJob());
  std::ofstream(Path("job.prn"), std::ios::binary).write(reinterpret_cast<const char*>(job.data()), job.size());
  auto outputs = std::make_shared<walk::Outputs>(std::vector<fs::path>{Path("time.txt")});
  const std::u16string in = Wide(Path("job.prn")), out = Wide(Path("time.txt"));
  walk::Walk(walk::FileRoad(std::string(GetParam().name) + " PrintTime", outputs,
                            [&] { return GetParam().printTime(lib_, in.c_str(), out.c_str()); }, {}));
}

std::string Name(const ::testing::TestParamInfo<Family>& i) { return i.param.name; }
void PrintTo(const Family& f, std::ostream* out) { *out << f.name; }
INSTANTIATE_TEST_SUITE_P(EachFamily, PickLogWalk, ::testing::ValuesIn(kFamilies), Name);
// QVR2 has no PrintTime.
INSTANTIATE_TEST_SUITE_P(EachFamily, PrintTimeWalk, ::testing::ValuesIn(kFamilies, kFamilies + 4), Name);

}  // namespace

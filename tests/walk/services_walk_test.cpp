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
#include "platform/icmp.h"
#include "platform/machine.h"
#include "qvemu/model_profiles.h"
#include "qvtest/fault_walk.h"
#include "qvtest/loopback.h"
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
  std::function<int32_t(const qvtest::LoadedLibrary&, const char16_t*, const char16_t*)> getLog;
  qvemu::bidi::SisterModel profile;  // how its printer answers the log request
};

template <typename F, typename... A>
int32_t Call(const qvtest::LoadedLibrary& lib, const std::string& name, A... args) {
  const F f = lib.Get<F>(name);
  return f ? f(args...) : -1;
}

template <typename Pick, typename Time, typename Log>
Family MakeFamily(const char* name, const char* library, const std::string& prefix, qvemu::bidi::SisterModel profile) {
  Family f{name, library, {}, {}, {}, profile};
  f.getLog = [prefix](const qvtest::LoadedLibrary& lib, const char16_t* printer, const char16_t* out) {
    return Call<Log>(lib, prefix + "GetLog", printer, out);
  };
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

using qvemu::bidi::SisterModel;
// QVR800's printer answers the log request as QVRmax's does.
const Family kFamilies[] = {
    MakeFamily<decltype(&QVR800PickLog), decltype(&QVR800PrintTime), decltype(&QVR800GetLog)>(
        "Qvr800", QV_QVR800_LIBRARY, "QVR800", SisterModel::kQvrMax),
    MakeFamily<decltype(&QVRmaxPickLog), decltype(&QVRmaxPrintTime), decltype(&QVRmaxGetLog)>(
        "QvrMax", QV_QVRMAX_LIBRARY, "QVRmax", SisterModel::kQvrMax),
    MakeFamily<decltype(&QVR5SPPickLog), decltype(&QVR5SPPrintTime), decltype(&QVR5SPGetLog)>(
        "Qvr5Sp", QV_QVR5SP_LIBRARY, "QVR5SP", SisterModel::kQvr5Sp),
    MakeFamily<decltype(&QVR5PickLog), decltype(&QVR5PrintTime), decltype(&QVR5GetLog)>("Qvr5", QV_QVR5_LIBRARY, "QVR5",
                                                                                        SisterModel::kQvr5),
    MakeFamily<decltype(&QVR2PickLog), void, decltype(&QVR2GetLog)>("Qvr2", QV_QVR2_LIBRARY, "QVR2",
                                                                    SisterModel::kQvr2),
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
using GetLogWalk = ServiceWalk;

// The printer's log fetched from its job port into a file: at every step the
// export answers 0 and the file holds the whole log, or a code and an older
// file keeps its bytes. Only the road's own thread counts: the printer
// emulator shares the process.
TEST_P(GetLogWalk, Walk) {
  const std::string address = qvtest::LoopbackAddress(70 + int(&GetParam() - kFamilies));
  qvemu::bidi::BidiPrinter printer(address);
  ASSERT_EQ(printer.Start(), 0);
  qv::platform::TableEchoResponder echo;
  echo.SetReachable(qv::platform::ParseIpv4(address));
  qv::platform::ScopedEchoResponder scopedEcho(&echo);
  const auto& profile = qvemu::bidi::Profile(GetParam().profile);
  qvemu::bidi::ServeBidi(printer, profile);
  std::vector<qvemu::bidi::AnswerItem> blocks;
  for (uint32_t n = 0; n < 6; ++n)
    blocks.push_back(qvemu::bidi::LogBlockItem(0, n, std::vector<uint8_t>(64, uint8_t(n + 1)), n == 5));
  // The model's own shape: QVR2's printer sends the answer whole, the others a block a send.
  qvemu::bidi::ServeLog(printer, profile, blocks);
  const std::u16string name = Wide(fs::path(address)), out = Wide(Path("printer.log"));
  auto outputs = std::make_shared<walk::Outputs>(std::vector<fs::path>{Path("printer.log")});
  walk::Road road = walk::FileRoad(std::string(GetParam().name) + " GetLog", outputs,
                                   [&] { return GetParam().getLog(lib_, name.c_str(), out.c_str()); }, {});
  road.errors = {ENOSPC, ECONNRESET, ETIMEDOUT, EINTR};
  road.scope = qv::platform::fault::Scope::kThread;
  road.steady = false;
  walk::Walk(road);
  printer.Stop();
}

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
INSTANTIATE_TEST_SUITE_P(EachFamily, GetLogWalk, ::testing::ValuesIn(kFamilies), Name);
// QVR2 has no PrintTime.
INSTANTIATE_TEST_SUITE_P(EachFamily, PrintTimeWalk, ::testing::ValuesIn(kFamilies, kFamilies + 4), Name);

}  // namespace

// The band schedule: for every kind of job the host sees exactly the calls
// (order, flags and bytes) pinned by the hashes below, whatever the band
// height; every call is made on the caller's thread; a host that fails any
// one call gets that call's failure and no call after it. Runs under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "recording_host.h"
#include "test_engines.h"

namespace qv::img::test {
namespace {

enum class Page { kGradient, kWhiteGaps, kNullBands };

struct GoldenCase {
  const char* name;
  // Of the host's calls, time stamps and machine facts fixed: one for every
  // band height, or one each for bands of 1, 37, 64 and 600 lines.
  const char* hash;
  int method = 0;  // 0 DTG, 1 DTF
  int toFile = 1;  // bFileOutput 1, else 2
  int bytesPerPixel = 3;
  int resolutionY = 3;  // 3: every line halftoned twice
  int nonBleed = 0;     // iNonBleedRate: a choke deeper than `height` makes the page shorter than it
  int binarization = -1;
  uint8_t ink = 2;
  Page page = Page::kGradient;
  int height = 150;
  bool standIn = false;  // the test engines instead of the colour and halftone libraries
  int eightPlanes = 0;
};

const GoldenCase kGolden[] = {
    {"DtgRgbFile", "2c95591ceca99aca"},
    {"DtgRgbPrint", "3677d45d254057a0", 0, 0},
    {"DtgRgbaFile", "2598ca5fc6df7b27", 0, 1, 4},
    {"DtgRgbaPrint", "16a86171fee8bd43", 0, 0, 4},
    {"DtfRgbFile", "bea07d1281ab1396", 1, 1},
    {"DtfRgbaPrint", "7cd5a5f8bca4d3a4", 1, 0, 4},
    {"DtgNotDoubled", "647f04bf10ce2abf", 0, 1, 3, 1},
    {"DtfNotDoubled", "ce835fde2ae08ede", 1, 1, 3, 1},
    {"DtgNonBleed", "9f6e78a68e769169", 0, 1, 3, 3, 12},
    {"DtgShorterThanChoke", "6e0cb139680aa57f", 0, 1, 3, 3, 100, -1, 2, Page::kGradient, 40},
    {"DtfShorterThanChokeNotDoubled", "320e9a4db4465d93", 1, 1, 3, 1, 100, -1, 2, Page::kGradient, 40},
    {"DtgWhiteGaps", "ab29a5ea9f8aabb4", 0, 1, 3, 3, 0, -1, 2, Page::kWhiteGaps},
    {"DtfWhiteGaps", "c1d68c85a7186652", 1, 1, 3, 3, 0, -1, 2, Page::kWhiteGaps},
    {"DtgNullBands", "ff4d7b53533badab,f4bdb1f78024ea66,5874bc64a32e95a2,2c95591ceca99aca", 0, 1, 3, 3, 0, -1, 2,
     Page::kNullBands},
    {"DtfNullBands", "08069b18e4f539af,9c7250e6678f7947,85db5e9340dd8dae,836c8b15d8617cd5", 1, 0, 3, 3, 0, -1, 2,
     Page::kNullBands},
    {"WhiteOnlyGrey", "795edd0948150346", 0, 1, 3, 3, 0, -1, 1},
    {"ColourOnly", "64e40b1e7a3608c8", 0, 1, 3, 3, 0, -1, 0},
    {"Dither", "a0399a7a444517e1", 0, 1, 3, 3, 0, 0},
    {"DitherNotDoubled", "f12d3737a54c2ccd", 0, 1, 3, 1, 0, 0},
    {"UniformDiffusion", "1d28fc44644f2f0f", 0, 1, 3, 3, 0, 1, 2, Page::kWhiteGaps},
    {"TableOneBit", "13f05b114dc355c7", 0, 1, 3, 3, 0, 2},
    {"TableTwoBit", "f9fc749dffd45eea", 0, 1, 3, 3, 0, 3, 2, Page::kWhiteGaps},
    {"Quantizer", "f09b2959979cd204", 0, 1, 3, 3, 0, 4},
    {"EightPlaneLines", "2c95591ceca99aca", 0, 1, 3, 3, 0, -1, 2, Page::kGradient, 150, false, 1},
    {"StandInDtg", "a932a795f12ffde6,c852b4357e209570,b7a76ef427a073e0,fcebb9097dc794cc", 0, 1, 3, 3, 0, -1, 2,
     Page::kNullBands, 150, true},
    {"StandInShorterThanChoke", "538017c8a00395d4", 0, 1, 4, 3, 100, -1, 2, Page::kGradient, 40, true},
};

// Every case runs on a private machine root with generated model files.
class ModelFilesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<platform::ScopedMachineRoot>();
    ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
    PinMachineFacts();
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<platform::ScopedMachineRoot> root_;
};
[[maybe_unused]] ::testing::Environment* const kModelFiles =
    ::testing::AddGlobalTestEnvironment(new ModelFilesEnvironment);

Records RecordsOf(const GoldenCase& c) {
  Records r = MakeRecords(c.method, c.toFile, c.ink);
  if (!c.standIn) {
    r.param.bUseModelFiles = 1;
    EXPECT_GE(SelectModelFiles(r.param, r.area), 0);
    if (c.binarization >= 0) r.param.BinarizationType = c.binarization;
  }
  r.param.bUseModelFiles = 0;
  r.param.iResolutionY = c.resolutionY;
  if (c.nonBleed) r.param.white.iNonBleedRate = r.param.white.iNonBleedRate2 = c.nonBleed;
  if (c.eightPlanes) r.param.white.reserved12 = 1;
  return r;
}

std::vector<uint8_t> PageOf(const GoldenCase& c, int w) {
  std::vector<uint8_t> page = MakePage(w, c.height, c.bytesPerPixel);
  if (c.page == Page::kWhiteGaps) {
    // White runs between inked ones, so planes go blank and come back.
    const size_t line = static_cast<size_t>(w) * c.bytesPerPixel;
    for (int y = 0; y < c.height; ++y)
      if ((y >= 20 && y < 31) || (y >= 70 && y < 110)) std::memset(&page[y * line], 255, line);
  }
  return page;
}

struct JobRun {
  int32_t openRc = 0, worstBand = 0, endRc = 0, closeRc = 0;
};

// The page in bands of `bandLines`; a kNullBands page passes every third
// band as no band at all.
JobRun RunCase(const GoldenCase& c, int bandLines, RecordingHost* host, EngineLog* log) {
  const Records r = RecordsOf(c);
  const int w = 163;
  const std::vector<uint8_t> page = PageOf(c, w);
  JobOptions options;
  options.clock = &FixedClock;
  if (c.standIn) options.engines = TestFactory(log);
  JobRun run;
  ImgProcessJob* job = OpenImgProcessJob(r.area, r.param, w, host, &RecordingHost::Callback, &run.openRc, options);
  if (!IsValidHandle(job)) return run;
  int band = 0;
  for (int top = 0; top < c.height; top += bandLines, ++band) {
    const int n = std::min(bandLines, c.height - top);
    uint8_t header[40] = {};
    std::memcpy(header + 4, &w, 4);
    std::memcpy(header + 8, &n, 4);
    const uint8_t* data = page.data() + static_cast<size_t>(top) * w * c.bytesPerPixel;
    if (c.page == Page::kNullBands && band % 3 == 1) data = nullptr;
    const int32_t rc = c.bytesPerPixel == 4 ? ProcessBandRgba(job, data, header, top, 0, 0)
                                            : ProcessBand(job, data, header, top, 0, 0);
    run.worstBand = std::min(run.worstBand, rc);
  }
  run.endRc = EndPage(job, 0);
  run.closeRc = CloseImgProcessJob(job);
  return run;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, SameCallsForEveryBandHeight) {
  const GoldenCase& c = GetParam();
  const bool print = std::getenv("QV_PRINT_GOLDEN") != nullptr;
  const std::string hashes = c.hash;
  const int bands[] = {1, 37, 64, 600};
  for (int i = 0; i < 4; ++i) {
    const int band = bands[i];
    SCOPED_TRACE(band);
    const std::string expected = hashes.size() == 16 ? hashes : hashes.substr(17 * i, 16);
    EngineLog log;
    RecordingHost host;
    const JobRun run = RunCase(c, band, &host, &log);
    ASSERT_EQ(run.openRc, 0);
    EXPECT_EQ(run.worstBand, 0);
    EXPECT_EQ(run.endRc, 0);
    EXPECT_EQ(run.closeRc, 0);
    EXPECT_EQ(host.foreignThreadCalls, 0);
    if (print) std::printf("    {\"%s\", \"%s\"} band %d\n", c.name, host.Hex().c_str(), band);
    EXPECT_EQ(host.Hex(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, Golden, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.name); });

// A CMYK-input job writes its whole page at open, from the file.
TEST(GoldenCmyk, WholePageFromTheFile) {
  const int w = 96, cmykWidth = 150, lines = 70;
  const std::filesystem::path path = std::filesystem::path(platform::Machine::Root()) / "page.cmyk";
  {
    std::vector<uint8_t> data(static_cast<size_t>(cmykWidth) * 5 * lines);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 750) & 0xFF);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  }
  for (const uint8_t ink : {0, 2}) {
    SCOPED_TRACE(int(ink));
    Records r = MakeRecords(0, 1, ink);
    r.param.bUseModelFiles = 1;
    r.param.bInputCMYK = 1;
    r.param.iWidthCMYK = cmykWidth;
    r.param.iHeightCMYK = lines;
    std::strcpy(r.param.cCMYKFilePath, path.c_str());
    RecordingHost host;
    JobOptions options;
    options.clock = &FixedClock;
    int32_t rc = 1;
    ImgProcessJob* job = OpenImgProcessJob(r.area, r.param, w, &host, &RecordingHost::Callback, &rc, options);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(EndPage(job, 0), 0);
    EXPECT_EQ(CloseImgProcessJob(job), 0);
    if (std::getenv("QV_PRINT_GOLDEN")) std::printf("    cmyk ink %d: %s\n", ink, host.Hex().c_str());
    EXPECT_EQ(host.Hex(), ink == 0 ? "fa29fb941c615d59" : "aacea815395eed7d");
  }
}

// A small stand-in job in bands: the result of each exported step and the
// host calls made before it returned.
struct StepLog {
  std::vector<int32_t> rcs;      // open, each band, page end, close
  std::vector<long> callsAfter;  // host calls made when each step returned
};

StepLog RunStandIn(RecordingHost* host, EngineLog* log, int bandLines, const JobOptions* extra = nullptr,
                   int markedLine = -1, bool endPage = true) {
  Records r = MakeRecords(0, 1);
  r.param.white.iChoke = r.param.white.iChoke2 = 4;
  const int w = 40, h = 30;
  std::vector<uint8_t> page = MakePage(w, h, 3);
  if (markedLine >= 0) page[static_cast<size_t>(markedLine) * w * 3] = 0x77;  // see EngineLog::failConvertAtLine
  JobOptions options;
  if (extra) options = *extra;
  options.clock = &FixedClock;
  if (!options.engines) options.engines = TestFactory(log);
  StepLog steps;
  int32_t rc = 0;
  ImgProcessJob* job = OpenImgProcessJob(r.area, r.param, w, host, &RecordingHost::Callback, &rc, options);
  steps.rcs.push_back(rc);
  steps.callsAfter.push_back(host->calls);
  if (!IsValidHandle(job)) return steps;
  for (int top = 0; top < h; top += bandLines) {
    const int n = std::min(bandLines, h - top);
    uint8_t header[40] = {};
    std::memcpy(header + 4, &w, 4);
    std::memcpy(header + 8, &n, 4);
    steps.rcs.push_back(ProcessBand(job, page.data() + static_cast<size_t>(top) * w * 3, header, top, 0, 0));
    steps.callsAfter.push_back(host->calls);
  }
  if (endPage) {
    steps.rcs.push_back(EndPage(job, 0));
    steps.callsAfter.push_back(host->calls);
  }
  steps.rcs.push_back(CloseImgProcessJob(job));
  steps.callsAfter.push_back(host->calls);
  return steps;
}

// The host refuses one call, each in turn: the exported step in which that
// call happens fails, every step before it succeeded, and the host hears
// nothing after the refused call (nothing after the open, when the job
// header's call was refused), all calls on the caller's thread.
TEST(CallbackContract, HostRefusingAnyOneCallFailsThatStepAndNothingFollows) {
  EngineLog probeLog;
  RecordingHost probe;
  const StepLog full = RunStandIn(&probe, &probeLog, 7);
  for (int32_t rc : full.rcs) ASSERT_EQ(rc, 0);
  ASSERT_GT(probe.calls, 50);
  for (long k = 1; k <= probe.calls; ++k) {
    SCOPED_TRACE(k);
    EngineLog log;
    RecordingHost host;
    host.failAt = k;
    const StepLog steps = RunStandIn(&host, &log, 7);
    size_t failing = 0;
    while (failing < steps.callsAfter.size() && steps.callsAfter[failing] < k) ++failing;
    ASSERT_LT(failing, steps.rcs.size());
    if (failing == 0 && steps.rcs[0] == 0) {
      // The header's option-pair record: the header ignores its failure.
      for (int32_t rc : steps.rcs) EXPECT_EQ(rc, 0);
      continue;
    }
    for (size_t i = 0; i < failing; ++i) EXPECT_EQ(steps.rcs[i], 0) << "step " << i;
    EXPECT_LT(steps.rcs[failing], 0) << "step " << failing;
    // The open writes every record of the job header whatever fails (the
    // header's rule); after the open nothing follows a refused call.
    EXPECT_EQ(host.calls, failing == 0 ? steps.callsAfter[0] : k);
    EXPECT_EQ(host.foreignThreadCalls, 0);
  }
}

// Jobs opened and closed with failures injected at open (each worker's
// start, the engines), in the colour stage, in a plane chain (a code or an
// exception) and in the host's function, in bands of several heights, and
// in one round closed without a page end while a band is still on its way.
// Every job that reaches its failure reports it from some step and nothing
// is heard after a refused host call; the whole run is bounded in time (no
// hang) and, under AddressSanitizer, leaks nothing.
TEST(Stress, InjectedFailuresEndEveryJobPromptly) {
  auto run = [] {
    int jobs = 0;
    for (int round = 0; round < 3; ++round)
      for (int bandLines : {1, 5, 13, 40})
        for (int kind = 0; kind < 6; ++kind) {
          SCOPED_TRACE(testing::Message() << "round " << round << " band " << bandLines << " kind " << kind);
          EngineLog log;
          RecordingHost host;
          JobOptions options;
          int32_t expected = 0;
          switch (kind) {
            case 0: {  // a worker thread that cannot start
              const int32_t refused = (round * 3 + bandLines) % 8;
              options.workerStart = [refused](int32_t worker) { return worker != refused; };
              expected = kErrOpenFailed;
              break;
            }
            case 1:  // the engines cannot be made
              options.engines = [](const PipelineSetup&, int32_t* code) -> std::unique_ptr<PipelineEngines> {
                *code = -123;
                return nullptr;
              };
              expected = kErrOpenFailed;
              break;
            case 2:  // the colour stage, at line 17
              log.failConvertAtLine = 0x77;
              expected = -777;
              break;
            case 3:  // a plane chain returns a failure
            case 4:  // ... or throws
              log.failChain = (round + bandLines) % kHalftoneChains;
              log.failChainAtLine = 3 + round * 7;
              log.throwInChain = kind == 4;
              expected = kind == 4 ? kErrPipelinePart : -778;
              break;
            case 5:  // the host refuses a call
              host.failAt = 5 + round * 41 + bandLines * 3;
              expected = 0;  // the writer's code for the record
              break;
          }
          const bool endPage = round != 1;
          const StepLog steps = RunStandIn(&host, &log, bandLines, &options, kind == 2 ? 17 : -1, endPage);
          int32_t worst = 0;
          for (int32_t rc : steps.rcs) worst = std::min(worst, rc);
          // Without the page end the last band is never collected (nor written).
          const bool collected = endPage || kind < 3;
          if (!collected) {
            EXPECT_LE(worst, 0);
          } else if (expected != 0) {
            EXPECT_EQ(worst, expected);
          } else {
            EXPECT_LT(worst, 0);
          }
          if (steps.callsAfter[0] < host.failAt) {
            EXPECT_EQ(host.callsAfterFailure, 0);
          }
          EXPECT_EQ(host.foreignThreadCalls, 0);
          ++jobs;
        }
    return jobs;
  };
  std::future<int> done = std::async(std::launch::async, run);
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the jobs did not end within 120 s";
    std::abort();  // a hung worker would keep the process alive
  }
  EXPECT_EQ(done.get(), 3 * 4 * 6);
}

}  // namespace
}  // namespace qv::img::test

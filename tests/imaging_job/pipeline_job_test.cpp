// Band pipeline and job frame with deterministic stand-in engines: band-split
// invariance, the thread split, the choke delay and flush, failure handling
// and the caller's band left untouched. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "job_fixture.h"
#include "qvtest/bounded_call.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "test_engines.h"

namespace qv::img::test {
namespace {

// Every case runs on a private machine root (the record builders read the
// stand-in registry); cases that install model files make their own.
class MachineRootEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { root_ = std::make_unique<platform::ScopedMachineRoot>(); }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<platform::ScopedMachineRoot> root_;
};
[[maybe_unused]] ::testing::Environment* const kMachineRoot =
    ::testing::AddGlobalTestEnvironment(new MachineRootEnvironment);

JobOptions Options(EngineLog* log) {
  JobOptions o;
  o.engines = TestFactory(log);
  o.clock = &FixedClock;
  return o;
}

struct SplitCase {
  const char* name;
  int method;
  int toFile;
  int bytesPerPixel;
  bool nonBleed;
  bool library;         // the colour and halftone libraries with generated model files
  int resolutionY = 3;  // 1: band lines are not doubled
};

class BandSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BandSplit, SameOutputForEveryBandHeight) {
  const SplitCase& c = GetParam();
  platform::ScopedMachineRoot root;
  ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
  Records r = MakeRecords(c.method, c.toFile);
  if (c.library) r.param.bUseModelFiles = 1;
  if (c.nonBleed) r.param.white.iNonBleedRate = r.param.white.iNonBleedRate2 = 100;  // deeper than the page
  r.param.iResolutionY = c.resolutionY;
  const int w = 163, h = 90;
  const std::vector<uint8_t> page = MakePage(w, h, c.bytesPerPixel);
  std::vector<uint8_t> reference;
  for (int band : {1, 37, 600}) {
    EngineLog log;
    JobOptions options = Options(&log);
    if (c.library) options.engines = nullptr;
    JobResult res = RunPage(r, w, page, h, c.bytesPerPixel, band, options);
    ASSERT_EQ(res.openRc, 0);
    for (int32_t rc : res.bandRcs) ASSERT_EQ(rc, 0);
    ASSERT_EQ(res.endRc, 0);
    ASSERT_EQ(res.closeRc, 0);
    qv::test::Stream s;
    std::vector<qv::test::Layer> layers;
    ASSERT_EQ(CheckJob(res.host.output, &s, &layers), "") << "band " << band;
    EXPECT_EQ(s.fileOutput, c.toFile ? 1 : 2);
    ASSERT_FALSE(layers.empty());
    EXPECT_EQ(layers[0].lineFeeds > 0, true);
    if (reference.empty())
      reference = res.host.output;
    else
      EXPECT_TRUE(res.host.output == reference) << "band " << band << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, BandSplit,
    ::testing::Values(
        SplitCase{"DtgRgbFile", 0, 1, 3, false, false}, SplitCase{"DtgRgbaPrint", 0, 0, 4, false, false},
        SplitCase{"DtfRgbFile", 1, 1, 3, false, false}, SplitCase{"DtgNonBleedShortPage", 0, 1, 3, true, false},
        SplitCase{"DtgLinesNotDoubled", 0, 1, 3, false, false, 1}, SplitCase{"LibDtgRgbFile", 0, 1, 3, false, true},
        SplitCase{"LibDtgRgbPrint", 0, 0, 3, false, true}, SplitCase{"LibDtgRgbaFile", 0, 1, 4, false, true},
        SplitCase{"LibDtgRgbaPrint", 0, 0, 4, false, true}, SplitCase{"LibDtfRgbFile", 1, 1, 3, false, true},
        SplitCase{"LibDtfRgbPrint", 1, 0, 3, false, true}, SplitCase{"LibDtfRgbaFile", 1, 1, 4, false, true},
        SplitCase{"LibDtfRgbaPrint", 1, 0, 4, false, true}, SplitCase{"LibDtgNonBleedShortPage", 0, 1, 3, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A band taller than a piece goes through the pipeline in pieces: the output
// is that of the same page in small bands, for RGB, RGBA and blank bands,
// with the test engines and with the libraries.
TEST(BandPieces, ATallBandPrintsAsTheSamePageInSmallBands) {
  platform::ScopedMachineRoot root;
  ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
  const int w = 61, h = 2 * kBandPieceLines + 45;
  for (bool library : {false, true}) {
    for (int bytesPerPixel : {3, 4}) {
      SCOPED_TRACE(testing::Message() << (library ? "library" : "test engines") << ", " << bytesPerPixel << " bytes");
      Records r = MakeRecords(0, 1);
      if (library) r.param.bUseModelFiles = 1;
      const std::vector<uint8_t> page = MakePage(w, h, bytesPerPixel);
      std::vector<uint8_t> reference;
      for (int band : {h, 37}) {
        EngineLog log;
        JobOptions options = Options(&log);
        if (library) options.engines = nullptr;
        JobResult res = RunPage(r, w, page, h, bytesPerPixel, band, options);
        ASSERT_EQ(res.openRc, 0);
        for (int32_t rc : res.bandRcs) ASSERT_EQ(rc, 0);
        ASSERT_EQ(res.closeRc, 0);
        ASSERT_EQ(CheckJob(res.host.output), "");
        if (reference.empty())
          reference = res.host.output;
        else
          EXPECT_TRUE(res.host.output == reference) << "band " << band;
      }
    }
  }
  // A blank band of the whole page, and the same page in blank bands (the
  // records made once: they carry the machine's memory figures).
  std::vector<uint8_t> blank[2];
  const Records r = MakeRecords(0, 1);
  for (int i = 0; i < 2; ++i) {
    EngineLog log;
    qv::test::CollectingHost host;
    int32_t rc = 0;
    ImgProcessJob* job =
        OpenImgProcessJob(r.area, r.param, w, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log));
    ASSERT_EQ(rc, 0);
    const int band = i == 0 ? h : 7;
    for (int top = 0; top < h; top += band)
      ASSERT_EQ(ProcessBand(job, nullptr, MakeBandHeader(w, std::min(band, h - top)), top, 0, 0), 0);
    ASSERT_EQ(EndPage(job, 0), 0);
    ASSERT_EQ(CloseImgProcessJob(job), 0);
    blank[i] = host.output;
  }
  EXPECT_TRUE(blank[0] == blank[1]);
}

// Engines whose creation failed part-way hold all-bits-set handles; releasing
// them frees nothing and reports nothing.
TEST(LibraryEngines, ReleaseAfterFailedCreation) {
  struct Case {
    const char* name;
    bool modelFiles;   // without them the colour converter cannot be made
    int32_t halftone;  // a type outside the table fails the halftoner
    int32_t code;
  };
  for (const Case& c : {Case{"ConverterFails", false, 6, -102}, Case{"HalftonerFails", true, 9, -141}}) {
    SCOPED_TRACE(c.name);
    platform::ScopedMachineRoot root;
    Records r = MakeRecords(0, 1);
    if (c.modelFiles) {
      ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
      r.param.bUseModelFiles = 1;
      ASSERT_GE(SelectModelFiles(r.param, r.area), 0);
    }
    r.param.BinarizationType = c.halftone;
    LayerPlan plan;
    PipelineSetup setup;
    setup.param = &r.param;
    setup.area = &r.area;
    setup.width = setup.pipelineWidth = 64;
    setup.bytesPerLine = 16;
    setup.plan = &plan;
    int32_t code = 0;
    std::unique_ptr<PipelineEngines> engines = CreateLibraryEngines(setup, &code);
    ASSERT_TRUE(engines);
    EXPECT_EQ(code, c.code);
    EXPECT_FALSE(engines->Valid());
    EXPECT_EQ(engines->Release(), 0);
    EXPECT_EQ(engines->Release(), 0);
  }
}

// The caller converts the first third of every band; the other thirds and
// each plane chain have one worker of their own for the whole page.
TEST(BandPipelineThreads, CallerConvertsFirstThirdAndEveryChainKeepsItsWorker) {
  EngineLog log;
  const Records r = MakeRecords(0, 1);
  const int w = 40, h = 27;
  const auto page = MakePage(w, h, 3);
  RunPage(r, w, page, h, 3, 9, Options(&log));
  const auto self = std::this_thread::get_id();
  EXPECT_EQ(log.slotThreads[0], std::set<std::thread::id>{self});
  std::set<std::thread::id> workers;
  for (int slot : {1, 2}) {
    ASSERT_EQ(log.slotThreads[slot].size(), 1u);
    workers.insert(*log.slotThreads[slot].begin());
  }
  for (int chain = 0; chain < kHalftoneChains; ++chain) {
    ASSERT_EQ(log.chainThreads[chain].size(), 1u) << chain;
    workers.insert(*log.chainThreads[chain].begin());
  }
  EXPECT_EQ(workers.size(), 7u);
  EXPECT_EQ(workers.count(self), 0u);
}

// Layer line feeds seen so far on the layer stream (stream 1 with bFileOutput 1).
size_t LayerLines(const qv::test::CollectingHost& host) {
  size_t n = 0;
  const auto& s = host.streams[1];
  for (size_t i = 0; i + 4 <= s.size(); i += 4)
    if (s[i] == 0x23 && s[i + 1] == 0x23 && s[i + 2] == 0 && s[i + 3] == 0x56) ++n;
  return n;
}

TEST(BandPipelineChoke, DelayedLinesComeOutAtPageEnd) {
  EngineLog log;
  Records r = MakeRecords(0, 1);
  r.param.white.iChoke = r.param.white.iChoke2 = 4;
  const int w = 64, h = 30, e = 4;
  std::vector<uint8_t> page(static_cast<size_t>(w) * h * 3, 20);  // ink on every line
  qv::test::CollectingHost host;
  int32_t rc = 0;
  ImgProcessJob* job =
      OpenImgProcessJob(r.area, r.param, w, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log));
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(job->pipeline->ringSize, 2 * e + 1);
  const int32_t n = h / 2;
  const BandHeader header = MakeBandHeader(w, n);
  // A band's lines leave in the next band call, the first e of the page held
  // back by the choke; doubled lines at resolution code 3.
  ASSERT_EQ(ProcessBand(job, page.data(), header, 0, 0, 0), 0);
  EXPECT_EQ(LayerLines(host), 0u);
  ASSERT_EQ(ProcessBand(job, page.data() + static_cast<size_t>(n) * w * 3, header, n, 0, 0), 0);
  EXPECT_EQ(LayerLines(host), 2u * (n - e));
  ASSERT_EQ(EndPage(job, 0), 0);
  EXPECT_EQ(LayerLines(host), 2u * h);
  EXPECT_EQ(CloseImgProcessJob(job), 0);
  EXPECT_EQ(CheckJob(host.output), "");
}

// The flush gives each delayed line (each copy when lines are doubled) the
// next line number, a blank line too; the band stages count only the lines
// they halftone.
TEST(BandPipelineChoke, FlushNumbersEveryDelayedLine) {
  struct Case {
    int32_t resolutionY;
    std::vector<int32_t> flushLines;
  };
  for (const Case& c : {Case{1, {10, 11, 12, 13}}, Case{3, {20, 21, 22, 23, 24, 25, 26, 27}}}) {
    SCOPED_TRACE(c.resolutionY);
    EngineLog log;
    Records r = MakeRecords(0, 1);
    r.param.white.iChoke = r.param.white.iChoke2 = 4;  // e = 4
    r.param.iResolutionY = c.resolutionY;
    const int w = 64;
    const std::vector<uint8_t> ink(static_cast<size_t>(w) * 10 * 3, 20);
    qv::test::CollectingHost host;
    int32_t rc = 0;
    ImgProcessJob* job =
        OpenImgProcessJob(r.area, r.param, w, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log));
    ASSERT_EQ(rc, 0);
    // 10 ink lines, one blank line, 3 ink lines: the flush meets the blank line first.
    int32_t top = 0;
    for (const auto& [lines, band] :
         {std::pair{10, ink.data()}, std::pair{1, static_cast<const uint8_t*>(nullptr)}, std::pair{3, ink.data()}}) {
      const BandHeader header = MakeBandHeader(w, lines);
      ASSERT_EQ(ProcessBand(job, band, header, top, 0, 0), 0);
      top += lines;
    }
    const int32_t copies = c.resolutionY == 3 ? 2 : 1;
    // Collected so far: the first two bands, their 6 + 1 choked ink lines (the
    // third band is collected at page end).
    EXPECT_EQ(job->pipeline->halftoneLine, 7 * copies);
    ASSERT_EQ(EndPage(job, 0), 0);
    EXPECT_EQ(log.allPlaneLines, c.flushLines);
    EXPECT_EQ(job->pipeline->halftoneLine, 14 * copies);
    EXPECT_EQ(CloseImgProcessJob(job), 0);
    EXPECT_EQ(CheckJob(host.output), "");
  }
}

TEST(BandPipelineFailures, WorkerFailureFailsTheBand) {
  for (int which : {0, 1}) {
    SCOPED_TRACE(which == 0 ? "colour worker" : "halftone worker");
    EngineLog log;
    const Records r = MakeRecords(0, 1);
    const int w = 30, h = 9;
    auto page = MakePage(w, h, 3);
    if (which == 0) {
      page[static_cast<size_t>(8) * w * 3] = 77;  // line 8 is in worker 1's third
      log.failConvertAtLine = 77;
    } else {
      log.failChain = 2;
    }
    JobResult res = RunPage(r, w, page, h, 3, 9, Options(&log));
    ASSERT_EQ(res.openRc, 0);
    ASSERT_EQ(res.bandRcs.size(), 1u);
    // The colour stage fails its band call; a chain worker fails the call that
    // collects the band, here the page end. A failed job ends its page at once.
    EXPECT_EQ(res.bandRcs[0], which == 0 ? -777 : 0);
    EXPECT_EQ(res.endRc, which == 0 ? 0 : -778);
    qv::test::Stream s;
    std::string error;
    ASSERT_TRUE(qv::test::ParseStream(res.host.output.data(), res.host.output.size(), &s, &error, false)) << error;
    EXPECT_FALSE(s.hasEnd);
  }
}

TEST(BandPipelineGrey, CallerBandIsNeverWritten) {
  EngineLog log;
  const Records r = MakeRecords(0, 1, /*white only*/ 1);
  ASSERT_EQ(r.param.white.iWhiteMode, 3);
  const int w = 100, h = 12;
  const auto page = MakePage(w, h, 3);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const size_t size = (page.size() + pageSize - 1) / pageSize * pageSize;
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  std::memcpy(mem, page.data(), page.size());
  ASSERT_EQ(mprotect(mem, size, PROT_READ), 0);  // a write would fault
  qv::test::CollectingHost host;
  int32_t rc = 0;
  ImgProcessJob* job =
      OpenImgProcessJob(r.area, r.param, w, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log));
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(job->pipeline->greyMode, 1);
  EXPECT_EQ(job->pipeline->colourOn, 0);
  const BandHeader header = MakeBandHeader(w, h);
  EXPECT_EQ(ProcessBand(job, static_cast<const uint8_t*>(mem), header, 0, 0, 0), 0);
  EXPECT_EQ(std::memcmp(mem, page.data(), page.size()), 0);
  EXPECT_EQ(EndPage(job, 0), 0);
  EXPECT_EQ(CloseImgProcessJob(job), 0);
  munmap(mem, size);
  EXPECT_EQ(CheckJob(host.output), "");
  for (int chain = 0; chain < 4; ++chain) EXPECT_TRUE(log.chainThreads[chain].empty());  // white only
  EXPECT_EQ(log.chainThreads[kWhiteChain].size(), 1u);
}

TEST(JobFrame, BandHeaderMustMatchTheOpenWidth) {
  EngineLog log;
  const Records r = MakeRecords(0, 1);
  qv::test::CollectingHost host;
  int32_t rc = 0;
  ImgProcessJob* job =
      OpenImgProcessJob(r.area, r.param, 64, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log));
  ASSERT_EQ(rc, 0);
  std::vector<uint8_t> band(65 * 3 * 4, 0);
  struct {
    int32_t width, height;
  } cases[] = {{65, 4}, {63, 4}, {64, 0}, {64, -3}, {64, 1 << 30}};
  for (auto c : cases) {
    const BandHeader header = MakeBandHeader(c.width, c.height);
    EXPECT_EQ(ProcessBand(job, band.data(), header, 0, 0, 0), kErrBandHeader) << c.width << "x" << c.height;
    EXPECT_EQ(ProcessBandRgba(job, band.data(), header, 0, 0, 0), kErrBandHeader);
  }
  EXPECT_EQ(ProcessBand(job, band.data(), nullptr, 0, 0, 0), kErrBandHeader);
  EXPECT_EQ(job->failed, 1);
  EXPECT_EQ(CloseImgProcessJob(job), 0);
}

TEST(JobFrame, RgbAndRgbaBandsMayAlternate) {
  EngineLog log;
  const Records r = MakeRecords(0, 1);
  const int w = 50, h = 24;
  const auto rgb = MakePage(w, h, 3);
  const auto rgba = MakePage(w, h, 4);
  qv::test::CollectingHost host;
  int32_t rc = 0;
  ImgProcessJob* job =
      OpenImgProcessJob(r.area, r.param, w, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log));
  ASSERT_EQ(rc, 0);
  const BandHeader header = MakeBandHeader(w, 8);
  EXPECT_EQ(ProcessBand(job, rgb.data(), header, 0, 0, 0), 0);
  EXPECT_EQ(ProcessBandRgba(job, rgba.data() + 8 * w * 4, header, 8, 0, 0), 0);
  EXPECT_EQ(ProcessBand(job, rgb.data() + 16 * w * 3, header, 16, 0, 0), 0);
  EXPECT_EQ(EndPage(job, 0), 0);
  EXPECT_EQ(CloseImgProcessJob(job), 0);
  EXPECT_EQ(CheckJob(host.output), "");
}

TEST(JobFrame, BlankPageLayersAndFinishOrder) {
  struct Case {
    uint8_t ink;
    int toFile;
    int pause;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ink " << int(c.ink) << " file " << c.toFile << " pause " << c.pause);
    EngineLog log;
    Records r = MakeRecords(0, c.toFile, c.ink);
    r.param.bPause = c.pause;
    const int w = 48;
    qv::test::CollectingHost host;
    int32_t rc = 0;
    ImgProcessJob* job =
        OpenImgProcessJob(r.area, r.param, w, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log));
    ASSERT_EQ(rc, 0);
    const BandHeader header = MakeBandHeader(w, 5);
    EXPECT_EQ(ProcessBand(job, nullptr, header, 0, 0, 0), 0);
    const int layers = job->layerCount;
    const LayerPlan plan = job->plan;
    EXPECT_EQ(EndPage(job, 0), 0);
    EXPECT_EQ(CloseImgProcessJob(job), 0);
    std::vector<qv::test::Layer> blocks;
    ASSERT_EQ(CheckJob(host.output, nullptr, &blocks), "");
    ASSERT_EQ(static_cast<int>(blocks.size()), layers);
    if (c.pause) {
      EXPECT_GT(layers, 1);
    }
    for (int i = 0; i < layers; ++i) {
      // Colour alone or white alone gets the one blank line; a layer with both gets none.
      const bool single = (plan.layers[i].colour != 0) != (plan.layers[i].firstWhite != -1);
      EXPECT_EQ(blocks[i].lineFeeds, single ? 1u : 0u) << "layer " << i;
    }
    // Every layer stream but stream 0 is finished once, in ascending order.
    std::vector<int> expect;
    for (int stream = 1; stream < layers + c.toFile; ++stream) expect.push_back(stream);
    EXPECT_EQ(host.finishes, expect);
  }
}

TEST(JobFrame, OpenFailures) {
  EngineLog log;
  qv::test::CollectingHost host;
  int32_t rc = 0;
  Records r = MakeRecords(0, 1);
  r.param.white.iMinWhite = 9;  // no print-mode row
  EXPECT_FALSE(IsValidHandle(
      OpenImgProcessJob(r.area, r.param, 64, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log))));
  EXPECT_EQ(rc, kErrOpenFailed);
  r = MakeRecords(0, 1);
  for (int32_t width : {0, -5}) {
    EXPECT_FALSE(IsValidHandle(
        OpenImgProcessJob(r.area, r.param, width, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log))));
    EXPECT_EQ(rc, kErrOpenFailed);
  }
  EXPECT_TRUE(host.output.empty());

  platform::ScopedMachineRoot root;
  r = MakeRecords(0, 1);
  r.param.iTransLayer = 2;
  std::strcpy(r.param.szTransFile, (root.path() / "none.tvtr").c_str());
  EXPECT_FALSE(IsValidHandle(
      OpenImgProcessJob(r.area, r.param, 64, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log))));
  EXPECT_EQ(rc, kErrTransOpen);
  std::ofstream(root.path() / "bad.tvtr") << "##\x01\x02 not a transfer layer";
  std::strcpy(r.param.szTransFile, (root.path() / "bad.tvtr").c_str());
  EXPECT_FALSE(IsValidHandle(
      OpenImgProcessJob(r.area, r.param, 64, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log))));
  EXPECT_EQ(rc, kErrTransHead);
}

// A platen no printer of the family takes is refused at the open, before
// the preview or a writer is sized from it, and nothing reaches the host.
TEST(JobFrame, PlatenOutsideTheFamilysRangeIsRefusedAtOpen) {
  EngineLog log;
  struct Size {
    int32_t width, height;
  } sizes[] = {{0, 0},     {0, 9924},     {8400, 0},     {-600, 9924},
               {8400, -1}, {14401, 9924}, {8400, 14401}, {1200000, 1200000}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    qv::test::CollectingHost host;
    int32_t rc = 0;
    Records r = MakeRecords(0, 1);
    r.area.platen.width = size.width;
    r.area.platen.height = size.height;
    EXPECT_FALSE(IsValidHandle(
        OpenImgProcessJob(r.area, r.param, 64, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log))));
    EXPECT_EQ(rc, kErrOpenFailed);
    EXPECT_TRUE(host.output.empty());
  }
}

// A raw record whose ink reduction lies above 10 (the builders never make
// one) asks for less than no ink: the open is refused instead of printing a
// job without colour. The ink limit's failure leaves the job without writers,
// which the open reports as its own failure.
TEST(JobFrame, InkReductionAboveTenIsRefusedAtOpen) {
  platform::ScopedMachineRoot root;
  ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
  JobOptions options;
  options.clock = &FixedClock;
  for (int32_t reduce : {11, 20}) {
    SCOPED_TRACE(reduce);
    Records r = MakeRecords(0, 1);
    r.param.bUseModelFiles = 1;
    r.param.iInkReduce = reduce;
    r.param.fAutoSettingFactor = 1.0f;  // kept as it is: only reductions 0..9 have a factor
    qv::test::CollectingHost host;
    int32_t rc = 0;
    ImgProcessJob* job =
        OpenImgProcessJob(r.area, r.param, 64, &host, &qv::test::CollectingHost::Callback, &rc, options);
    EXPECT_FALSE(IsValidHandle(job));
    EXPECT_EQ(rc, kErrOpenFailed);
    if (IsValidHandle(job)) CloseImgProcessJob(job);
  }
}

TEST(JobFrame, CmykInputChecksAndWritesTheWholePage) {
  platform::ScopedMachineRoot root;
  EngineLog log;
  const int w = 64;
  enum Source { kPage, kMissing, kFolder, kPipe, kZeroLink };
  struct Case {
    int32_t width, height;
    Source file;
    int32_t rc;
  } cases[] = {{129, 10, kPage, kErrCmykSize},
               {0, 10, kPage, kErrCmykSize},
               {32, -1, kPage, kErrCmykSize},
               {32, 10, kMissing, kErrCmykFile},
               {32, 10, kFolder, kErrCmykFile},
               // Only a regular file: a named pipe nobody writes is refused at
               // once (never waited on), a link to /dev/zero never read.
               {32, 10, kPipe, kErrCmykFile},
               {32, 10, kZeroLink, kErrCmykFile},
               {32, 10, kPage, 0}};
  const std::string path = (root.path() / "page.cmyk").string();
  const std::string paths[] = {path, (root.path() / "missing").string(), root.path().string(),
                               (root.path() / "pipe").string(), (root.path() / "zero").string()};
  ASSERT_TRUE(qvtest::MakeFifo(paths[kPipe]));
  std::filesystem::create_symlink("/dev/zero", paths[kZeroLink]);
  {
    std::vector<uint8_t> data(32 * 4 * 6, 0x40);  // 6 of the 10 lines: the rest is blank
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.height << " " << c.file);
    Records r = MakeRecords(0, 0, 0);
    r.param.bInputCMYK = 1;
    r.param.iWidthCMYK = c.width;
    r.param.iHeightCMYK = c.height;
    std::strcpy(r.param.cCMYKFilePath, paths[c.file].c_str());
    qv::test::CollectingHost host;
    int32_t rc = 1;
    const std::optional<ImgProcessJob*> opened = qvtest::CallWithin(std::chrono::seconds(5), paths[kPipe], [&] {
      return OpenImgProcessJob(r.area, r.param, w, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log));
    });
    ASSERT_TRUE(opened.has_value()) << "the job's open waited on the CMYK file";
    ImgProcessJob* job = *opened;
    EXPECT_EQ(rc, c.rc);
    if (rc != 0) continue;
    const BandHeader header = MakeBandHeader(w, 3);
    const size_t before = host.output.size();
    EXPECT_EQ(ProcessBand(job, nullptr, header, 0, 0, 0), 0);
    EXPECT_EQ(host.output.size(), before);
    EXPECT_EQ(EndPage(job, 0), 0);
    EXPECT_EQ(CloseImgProcessJob(job), 0);
    std::vector<qv::test::Layer> layers;
    ASSERT_EQ(CheckJob(host.output, nullptr, &layers), "");
    ASSERT_FALSE(layers.empty());
    EXPECT_EQ(layers[0].lineFeeds, 6u);  // the six data lines of 25200
  }
}

class TransferLayer : public ::testing::TestWithParam<bool> {};

TEST_P(TransferLayer, FileOfOneJobMasksTheNext) {
  const bool library = GetParam();
  platform::ScopedMachineRoot root;
  ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
  EngineLog log;
  JobOptions options = Options(&log);
  if (library) options.engines = nullptr;
  const int w = 120, h = 40;
  const auto page = MakePage(w, h, 3);

  // The making job: stream 0 is the file.
  Records maker = MakeRecords(0, 1);
  maker.param.bUseModelFiles = library;
  maker.param.iTransLayer = 1;
  maker.param.bFileOutput = 0;
  qv::test::CollectingHost fileHost;
  int32_t rc = 0;
  ImgProcessJob* job =
      OpenImgProcessJob(maker.area, maker.param, w, &fileHost, &qv::test::CollectingHost::Callback, &rc, options);
  ASSERT_EQ(rc, 0);
  TransLayerWriter* tw = OpenTransWriter(job, w, 0, 7, &rc);
  ASSERT_EQ(rc, 0);
  const size_t stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> maskBand(stride * h, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) std::memset(&maskBand[y * stride + 3 * x], 0, 3);  // left half removed
  const BandHeader header = MakeBandHeader(w, h);
  ASSERT_EQ(MakeTransFileBand(tw, maskBand.data(), header, 0), 0);
  EXPECT_EQ(CloseTransWriter(tw), 0);
  EXPECT_EQ(EndPage(job, 0), 0);
  EXPECT_EQ(CloseImgProcessJob(job), 0);
  const std::string path = (root.path() / "layer.tvtr").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(fileHost.output.data()), fileHost.output.size());
  EXPECT_EQ(fileHost.output.size(), 16u + h * (16u + 12u + 4u));  // each line: 60 zeros coded as 2 bytes

  Records user = MakeRecords(0, 1);
  user.param.bUseModelFiles = library;
  JobResult plain = RunPage(user, w, page, h, 3, 16, options);
  user.param.iTransLayer = 2;
  std::strcpy(user.param.szTransFile, path.c_str());
  JobResult masked = RunPage(user, w, page, h, 3, 16, options);
  ASSERT_EQ(masked.openRc, 0);
  std::vector<qv::test::Layer> a, b;
  ASSERT_EQ(CheckJob(plain.host.output, nullptr, &a), "");
  ASSERT_EQ(CheckJob(masked.host.output, nullptr, &b), "");
  // Input pixels below w / 2 are masked out: output pixels below w at the
  // doubled resolution; a few pixels of margin for the error carried across.
  const int edge = w - 8;
  EXPECT_GT(InkBits(a, 0, edge), 0u);
  EXPECT_EQ(InkBits(b, 0, edge), 0u);
  EXPECT_GT(InkBits(b, w + 8), InkBits(a, w + 8) / 2);  // the right half keeps its ink

  // The page preview sees the mask as the alpha of the RGB band: the first
  // grid column (page pixels below w / 3, all masked) sums no alpha.
  for (const bool withMask : {false, true}) {
    SCOPED_TRACE(withMask ? "masked preview" : "plain preview");
    user.param.iTransLayer = withMask ? 2 : 0;
    qv::test::CollectingHost host;
    ImgProcessJob* previewJob =
        OpenImgProcessJob(user.area, user.param, w, &host, &qv::test::CollectingHost::Callback, &rc, options);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(previewJob->preview && previewJob->preview->enabled());
    ASSERT_EQ(ProcessBand(previewJob, page.data(), header, 0, 0, 0), 0);
    const PagePreview& pv = *previewJob->preview;
    ASSERT_LT(static_cast<int64_t>(w) * pv.gridWidth / pv.platenWidth, 4);  // the page spans a few columns
    int64_t alpha = 0, colour = 0;
    for (int gy = 0; gy < pv.gridHeight; ++gy) {
      const size_t cell = (static_cast<size_t>(gy) * pv.gridWidth) * 4;
      colour += pv.sums[cell] + pv.sums[cell + 1] + pv.sums[cell + 2];
      alpha += pv.sums[cell + 3];
    }
    EXPECT_GT(colour, 0);
    if (withMask) {
      EXPECT_EQ(alpha, 0);
    } else {
      EXPECT_GT(alpha, 0);
    }
    EXPECT_EQ(EndPage(previewJob, 0), 0);
    EXPECT_EQ(CloseImgProcessJob(previewJob), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, TransferLayer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Library" : "StandIn"; });

// A machine root and a job folder named with a character outside ASCII: the
// records hold the ANSI form ("caf\xE9"), the files have the UTF-8 form, and
// both the model files and a JSON job's transfer-layer file are found.
TEST(AccentedPaths, ModelFilesAndTransferFileAreFound) {
  platform::ScopedMachineRoot root;
  const std::filesystem::path accented = root.path() / "caf\xC3\xA9";
  setenv(platform::kMachineRootEnv, accented.c_str(), 1);  // restored by the scoped root
  platform::CreateMachineLayout();
  ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
  JobOptions options;  // the colour and halftone libraries
  options.clock = &FixedClock;
  const int w = 96, h = 24;
  const auto page = MakePage(w, h, 3);

  Records r = MakeRecords(0, 1);
  r.param.bUseModelFiles = 1;
  ASSERT_EQ(SelectModelFiles(r.param, r.area), 0);
  for (const char* field : {r.param.cCalFilePath, r.param.cProfileFilePath, r.param.cImproveFilePath})
    EXPECT_NE(std::string(field).find("/caf\xE9/"), std::string::npos) << field;
  const JobResult res = RunPage(r, w, page, h, 3, 16, options);
  ASSERT_EQ(res.openRc, 0);
  for (int32_t rc : res.bandRcs) EXPECT_EQ(rc, 0);
  EXPECT_EQ(res.closeRc, 0);
  EXPECT_EQ(CheckJob(res.host.output), "");

  const std::filesystem::path maskPath = accented / "m\xC3\xA9lange.tvtr";
  uint8_t head[16];
  BuildTransHead(head, w, 0, 1);  // a white mask: the head alone
  std::ofstream(maskPath, std::ios::binary).write(reinterpret_cast<const char*>(head), sizeof head);
  const std::string json = R"({"byTransLayer":2,"byPlatenSize":1,"szTransFile":")" + maskPath.string() + "\"}";
  qv::test::CollectingHost host;
  int32_t rc = -1;
  ImgProcessJob* job = OpenImgProcessJobJson(json.c_str(), w, &host, &qv::test::CollectingHost::Callback, &rc, options);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(IsValidHandle(job));
  uint8_t band[40] = {};
  std::memcpy(band + 4, &w, 4);
  std::memcpy(band + 8, &h, 4);
  EXPECT_EQ(ProcessBand(job, page.data(), band, 0, 0, 0), 0);
  EXPECT_EQ(EndPage(job, 0), 0);
  EXPECT_EQ(CloseImgProcessJob(job), 0);
  EXPECT_EQ(CheckJob(host.output), "");
}

}  // namespace
}  // namespace qv::img::test

namespace qv::img::test {
namespace {

// The host refuses every call from the k-th on: wherever that falls (header,
// bands, page end, close) the job reports a failure, never crashes, and the
// output never ends with an end record.
TEST(JobFrame, HostFailureAnywhereEndsTheJobWithoutEndRecord) {
  EngineLog log;
  const Records r = MakeRecords(0, 1);
  const int w = 40, h = 20;
  const auto page = MakePage(w, h, 3);
  qv::test::CollectingHost probe;
  {
    int32_t rc = 0;
    ImgProcessJob* job =
        OpenImgProcessJob(r.area, r.param, w, &probe, &qv::test::CollectingHost::Callback, &rc, Options(&log));
    ASSERT_EQ(rc, 0);
    CloseImgProcessJob(job);
  }
  const long headerCalls = probe.calls;
  JobResult full = RunPage(r, w, page, h, 3, 5, Options(&log));
  const long totalCalls = full.host.calls;
  // The end record and the (at most two) padding writes are the last calls; a
  // failing padding write leaves the end record in place (close reports it).
  const long closeCalls = 3;
  ASSERT_GT(totalCalls, headerCalls + 10);
  for (long k : {1L, headerCalls / 2, headerCalls + 1, headerCalls + 5, totalCalls - 8, totalCalls - 3, totalCalls - 1,
                 totalCalls}) {
    SCOPED_TRACE(k);
    JobResult res;
    res.host.failFrom = k;
    ImgProcessJob* job = OpenImgProcessJob(r.area, r.param, w, &res.host, &qv::test::CollectingHost::Callback,
                                           &res.openRc, Options(&log));
    int32_t worst = res.openRc;
    if (IsValidHandle(job)) {
      for (int top = 0; top < h; top += 5) {
        const BandHeader header = MakeBandHeader(w, 5);
        worst = std::min(worst, ProcessBand(job, page.data() + top * w * 3, header, top, 0, 0));
      }
      worst = std::min(worst, EndPage(job, 0));
      worst = std::min(worst, CloseImgProcessJob(job));
    }
    EXPECT_LT(worst, 0);
    qv::test::Stream s;
    std::string error;
    if (k <= totalCalls - closeCalls &&
        qv::test::ParseStream(res.host.output.data(), res.host.output.size(), &s, &error, false)) {
      EXPECT_FALSE(s.hasEnd);
    }
  }
}

// A page that never ended is no job: the close writes nothing more (no end
// record, no padding), on both outputs, whether it comes before any band,
// mid-page or after all bands, and answers its own code.
TEST(JobFrame, CloseWithoutThePageEndWritesNothingMore) {
  const int w = 40, h = 20;
  const auto page = MakePage(w, h, 3);
  for (int toFile : {0, 1}) {
    for (int bands : {0, 2, 4}) {
      SCOPED_TRACE(testing::Message() << "file " << toFile << ", bands " << bands);
      EngineLog log;
      const Records r = MakeRecords(0, toFile);
      qv::test::CollectingHost host;
      int32_t rc = 0;
      ImgProcessJob* job =
          OpenImgProcessJob(r.area, r.param, w, &host, &qv::test::CollectingHost::Callback, &rc, Options(&log));
      ASSERT_EQ(rc, 0);
      for (int b = 0; b < bands; ++b)
        ASSERT_EQ(ProcessBand(job, page.data() + b * 5 * w * 3, MakeBandHeader(w, 5), b * 5, 0, 0), 0);
      const long calls = host.calls;
      const std::vector<uint8_t> before = host.streams[0];
      EXPECT_EQ(CloseImgProcessJob(job), kErrCloseNoEndPage);
      EXPECT_EQ(host.calls, calls);
      EXPECT_EQ(host.streams[0], before);
      qv::test::Stream s;
      std::string error;
      ASSERT_TRUE(qv::test::ParseStream(host.output.data(), host.output.size(), &s, &error, false)) << error;
      EXPECT_FALSE(s.hasEnd);
      EXPECT_NE(CheckJob(host.output), "");
    }
  }
  // The same job with its page end is whole.
  EngineLog log;
  JobResult whole = RunPage(MakeRecords(0, 0), w, page, h, 3, 5, Options(&log));
  EXPECT_EQ(whole.closeRc, 0);
  EXPECT_EQ(CheckJob(whole.host.output), "");
}

}  // namespace
}  // namespace qv::img::test

// A picture costs the rows it gives, on both roads that print one: the
// one-call road (PrintPngJob, the body of every model's PrintFile, here
// QVR800's and QVR5SP's over their quiet stand-in image libraries) and the
// rendering host (PngPage's bands through the rendering plug-in into a
// spooler printer). Each case runs in a
// child process whose peak resident size, less that of the same road
// printing a small honest picture (the job's own needs), must stay under
// 64 MiB: a header that lies about its size over data that break after four
// rows (plain and interlaced), a genuine 1-bit picture of 32768 x 32768, and
// a palette picture of that size whose data are no zlib stream. A picture that breaks mid-way
// fails its job with the road's code and prints nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "modelfiles/model_files.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/os_version.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "png_corpus.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvr800/qvr800_model.h"
#include "qvtest/sanitizers.h"
#include "render_host/render_host.h"

namespace qv::test::png {
namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace ma = qv::modelapi;
namespace rh = qv::renderhost;

constexpr const char* kPrinter = "QVR800 PNG";
constexpr double kAboveOwnNeedsMiB = 64;

// The memory figures below mean nothing under a sanitizer's allocator, and
// its slowness makes the pictures of 32768 x 32768 take minutes.
using qvtest::kSanitized;

bool WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out.flush());
}

// The roads a picture is printed by.
enum Road { kQvr800PrintFile, kQvr5spPrintFile, kRenderingHost };
const char* RoadName(Road r) {
  return r == kQvr800PrintFile ? "QVR800PrintFile" : r == kQvr5spPrintFile ? "QVR5SPPrintFile" : "rendering host";
}

// How a road ended in the child.
enum Outcome : int { kPrinted = 0, kRefused = 1, kOtherFailure = 2, kNotRun = 3 };

struct ChildRun {
  Outcome outcome = kNotRun;
  double peakMiB = -1;
};

// The machine both roads print on: the stand-in image library for the
// one-call road, the model files and a spooler printer on a file port for
// the plug-in, messages as boxes (no messenger is waited for).
class PngPeak : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new qp::ScopedMachineRoot();
    const fs::path dir = qp::Machine::SpoolDriverDirectory();
    fs::create_directories(dir);
    fs::copy_file(QV_STUB_V1, dir / "QVR800ImgPrcs.so", fs::copy_options::overwrite_existing);
    fs::copy_file(QV_STUB_QVR5SP, dir / "QVR5SPImgPrcs.so", fs::copy_options::overwrite_existing);
    modelfiles::WriteModelFilesToDriverDirectory();
    fs::create_directories(qp::Machine::LocalAppData());
    ASSERT_TRUE(rh::AddFilePortPrinter(kPrinter, "QVR800FPort", "out/job.prn"));
    qp::SetMachineMemoryStatus(qp::MemoryStatus{});
    qp::SetMachineOsVersion(qp::OsVersionInfo{qp::kProductWorkstation, 5, 1, 2600});
    dir_ = qp::Machine::TempDirectory() / "png-peak";
    fs::create_directories(dir_);
    const Picture honest(Shape{PNG_COLOR_TYPE_RGB, 8, false, false, {}}, 64, 64);
    WriteBytes(dir_ / "honest.png", honest.Encode());
  }
  static void TearDownTestSuite() {
    qp::ResetMachineOsVersion();
    qp::ResetMachineMemoryStatus();
    delete root_;
    root_ = nullptr;
  }

  // The one-call road of a model in this process: its PrintFile's body, the
  // model's default options printing into `out`.
  static int32_t PrintDirect(const fs::path& png, const fs::path& out,
                             const ma::ModelDescription& model = ma::qvr800::kDescription) {
    ma::ModelModule module{model};
    module.Attach(nullptr);
    if (!module.LibraryLoaded()) return INT32_MIN;
    if (auto quiet = reinterpret_cast<void (*)(int32_t)>(module.Function("StubQuiet"))) quiet(1);
    std::vector<uint8_t> record(model.optionsSize);
    ma::DefaultOptions(model, record.data());
    for (const ma::OptionField& f : model.optionFields)
      if (std::string_view(f.key) == "szFileName" && out.string().size() < f.size)
        std::memcpy(record.data() + f.offset, out.c_str(), out.string().size() + 1);
    const int32_t rc =
        ma::PrintPngJob(module, u"", record.data(), ma::Placement{0, 0, 999, 999}, qp::Utf8ToUtf16(png.string()), 0);
    module.Detach();
    return rc;
  }
  // The driver road in this process: the page's bands through the plug-in.
  static rh::RenderResult PrintDriver(const fs::path& png, rh::PngPage* page) {
    std::string error;
    if (!page->Open(png, &error)) return rh::RenderResult{qp::kEFail, "open", {}, 0, false, {}};
    rh::RenderOptions o;
    o.plugin = QV_UNI_PLUGIN;
    o.printer = kPrinter;
    return rh::RunRenderJob(o, page->Source());
  }

  // One road on one file in a child process: how it ended and its peak
  // resident size in MiB (the child's, as the kernel counts it at its end).
  static ChildRun InChild(const fs::path& png, Road road) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      Outcome outcome = kOtherFailure;
      if (road == kRenderingHost) {
        rh::PngPage page;
        const rh::RenderResult r = PrintDriver(png, &page);
        outcome = page.failed() || r.failedStep == "open" ? kRefused : r.failedStep.empty() ? kPrinted : kOtherFailure;
      } else {
        const int32_t rc = PrintDirect(png, "/dev/null",
                                       road == kQvr800PrintFile ? ma::qvr800::kDescription : ma::qvr5sp::kDescription);
        outcome = rc == 0 ? kPrinted : rc == ma::code::kPngUndecodable ? kRefused : kOtherFailure;
      }
      _exit(outcome);
    }
    int status = 0;
    rusage u{};
    if (child < 0 || wait4(child, &status, 0, &u) != child || !WIFEXITED(status)) return {};
    return {Outcome(WEXITSTATUS(status)), double(u.ru_maxrss) / 1024.0};
  }

  static qp::ScopedMachineRoot* root_;
  static fs::path dir_;
};

qp::ScopedMachineRoot* PngPeak::root_ = nullptr;
fs::path PngPeak::dir_;

TEST_F(PngPeak, ALargePictureCostsTheRowsItGivesOnBothRoads) {
  if (kSanitized) GTEST_SKIP() << "peak memory is measured in the plain build";
  const struct {
    const char* what;
    std::vector<uint8_t> (*make)();
    Outcome direct, driver;  // the plug-in refuses a page wider than the platen band by band
  } cases[] = {
      {"30000 x 30000 RGBA, four rows then junk", &LyingRgba, kRefused, kRefused},
      {"8000 x 8000 RGBA interlaced, four rows then junk", &LyingInterlaced, kRefused, kRefused},
      {"genuine 1-bit 32768 x 32768", &GenuineOneBit, kPrinted, kPrinted},
      {"1-bit palette 32768 x 32768 with tRNS, no zlib stream", &PaletteNoStream, kRefused, kRefused},
  };
  constexpr Road kRoads[] = {kQvr800PrintFile, kQvr5spPrintFile, kRenderingHost};
  ChildRun own[3];
  for (Road road : kRoads) {
    own[road] = InChild(dir_ / "honest.png", road);
    ASSERT_EQ(own[road].outcome, kPrinted) << RoadName(road);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir_ / "large.png";
    ASSERT_TRUE(WriteBytes(file, c.make()));
    for (Road road : kRoads) {
      SCOPED_TRACE(RoadName(road));
      const ChildRun run = InChild(file, road);
      const double above = run.peakMiB - own[road].peakMiB;
      std::printf("%s, %s: %.1f MiB above the job's own %.1f MiB\n", RoadName(road), c.what, above, own[road].peakMiB);
      EXPECT_EQ(run.outcome, road == kRenderingHost ? c.driver : c.direct);
      EXPECT_LT(above, kAboveOwnNeedsMiB)
          << run.peakMiB << " MiB against " << own[road].peakMiB << " MiB for a 64 x 64 picture";
    }
  }
}

// 64 x 4000 RGB (and RGBA) whose data break at row 1000: the first canvas
// band of the one-call road (600 lines at 1:1) and the host's first bands
// were whole, yet the job fails and nothing is printed.
TEST_F(PngPeak, APictureThatBreaksMidwayFailsItsJobAndPrintsNothing) {
  for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
    SCOPED_TRACE(type == PNG_COLOR_TYPE_RGB ? "RGB" : "RGBA");
    const size_t rowBytes = 64 * (type == PNG_COLOR_TYPE_RGB ? 3 : 4);
    const fs::path file = dir_ / "broken.png";
    ASSERT_TRUE(WriteBytes(file, RawPng(64, 4000, 8, type,
                                        BrokenAfter(
                                            1000, rowBytes,
                                            [rowBytes](uint32_t y, uint8_t* p) {
                                              for (size_t i = 0; i < rowBytes; ++i) p[i] = uint8_t(y + i);
                                            },
                                            4096))));
    // The one-call road: -2002, no print file, no transfer file.
    const fs::path out = dir_ / "broken.tvx3";
    fs::remove(out);
    EXPECT_EQ(PrintDirect(file, out), ma::code::kPngUndecodable);
    EXPECT_FALSE(fs::exists(out));
    size_t temporary = 0;
    for (const auto& e : fs::directory_iterator(qp::Machine::LocalAppData() / "Velmora"))
      temporary += e.path().filename().string().rfind("VLT", 0) == 0;
    EXPECT_EQ(temporary, 0u);

    // The rendering host: the bands before the break went to the plug-in,
    // then the document is aborted, never ended.
    const size_t jobs = qp::SpoolerBench::Captures(kPrinter).size();
    rh::PngPage page;
    const rh::RenderResult r = PrintDriver(file, &page);
    EXPECT_EQ(r.failedStep, "page");
    EXPECT_TRUE(page.failed());
    EXPECT_FALSE(page.error().empty());
    EXPECT_GE(r.bandResults.size(), 1u);
    EXPECT_LT(r.bandResults.size(), (4000u + 63) / 64);
    const auto captures = qp::SpoolerBench::Captures(kPrinter);
    ASSERT_EQ(captures.size(), jobs + 1);
    EXPECT_FALSE(captures.back().ended);
    EXPECT_FALSE(captures.back().delivered);
  }
}

}  // namespace
}  // namespace qv::test::png

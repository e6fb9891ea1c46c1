// The driver's road walked step by step: a user's print through the rendering
// plug-in QVR800Uni in the rendering host program (its device on a spool
// document, a page of bands, the page's and the job's ends, the document's
// end), into the stand-in spooler, which delivers the job to the printer's
// file port. The host runs as a child armed by the environment; a messenger
// runs, so a failed job's message goes through its request file (one
// message a print at most, as the user sees a failure once). At every
// step the host exits 1 (nothing printed: the port's earlier file as it was)
// or 0 with the print file whole, unless the job's delivery failed, which its
// capture must then tell (the earlier file, or the whole one); killed at any
// step, the next print is whole, and no layer stream, request temporary or
// job claim stays after it.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modelfiles/model_files.h"
#include "platform/fault_seam.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvtest/fault_walk.h"
#include "render_host/render_host.h"
#include "spooler_state.h"
#include "streamreader/stream_reader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace walk = qvtest::walk;

constexpr char kPrinter[] = "Walked QVR800";
const std::string kOld = "the old print file\n";

// The messenger for the walk's length, on the test's machine root: it answers
// every request at once, so a failed job's message never holds the host.
class Messenger {
 public:
  explicit Messenger(const fs::path& out) : out_(out) {
    fs::create_directories(out);
    std::string program = QV_FAKE_MESSENGER, dir = out.string(), mode = "normal";
    char* argv[] = {program.data(), dir.data(), mode.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && !fs::exists(out / "ready") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ready_ = fs::exists(out / "ready");
  }
  ~Messenger() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  // The requests it took so far (each written before it answers).
  size_t Requests() const {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(out_, ec), end; !ec && it != end; it.increment(ec))
      n += it->path().filename().string().rfind("request-", 0) == 0;
    return n;
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A picture of a few colours on white, small enough for a quick job.
bool WritePage(const fs::path& file, int32_t width, int32_t height) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3, 255);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if ((x / 8 + y / 8) % 3 != 0) {
        uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = uint8_t(x * 3);
        p[1] = uint8_t(y * 2);
        p[2] = 40;
      }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// A print file with its time stamps zeroed (empty when it does not parse),
// and with machineFacts the facts of the job's computer zeroed too: the
// payload of its PC record (0x71: the system's version, processor and
// memory). The stand-in machine answers those from its files under the root,
// which an armed run fails as it fails any file: the version then reads as
// unavailable and the memory as the kernel's, and the job records what it
// was told, as it must.
std::vector<uint8_t> Masked(const std::string& bytes, bool machineFacts) {
  std::vector<uint8_t> masked;
  std::string error;
  if (!qv::test::MaskTimeStamps(std::vector<uint8_t>(bytes.begin(), bytes.end()), &masked, &error)) return {};
  qv::test::Stream stream;
  if (machineFacts && qv::test::ParseStream(masked.data(), masked.size(), &stream, &error)) {
    if (const qv::test::Record* pc = stream.Find(0x71))
      std::fill(masked.begin() + std::ptrdiff_t(pc->offset + 8), masked.begin() + std::ptrdiff_t(pc->offset + pc->size),
                uint8_t(0));
  }
  return masked;
}

TEST(DriverWalk, PrintThroughThePluginToAFilePort) {
  if (!qp::fault::ReadsEnvironment()) GTEST_SKIP() << "the host is armed through QV_FAULT_PLAN (QV_TEST_SEAMS builds)";
  qp::ScopedMachineRoot root;
  qp::CreateMachineLayout();
  qv::modelfiles::WriteModelFilesToDriverDirectory();
  fs::create_directories(qp::Machine::LocalAppData());
  // Fixed memory figures, so every job's system records agree.
  qp::SetMachineMemoryStatus(qp::MemoryStatus{});
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  fs::create_directories(root.path() / "out");
  const fs::path output = root.path() / "out" / "walk.prn";
  ASSERT_TRUE(qv::renderhost::AddFilePortPrinter(kPrinter, "WALKF:", "out/walk.prn"));
  const fs::path png = root.path() / "page.png";
  ASSERT_TRUE(WritePage(png, 64, 64));
  Messenger messenger(root.path() / "messenger");
  ASSERT_TRUE(messenger.ready());

  std::string errors;   // the last run's own account, for a failure's message
  size_t requests = 0;  // the messenger's requests before the last run
  size_t messages = 0;  // the messages the last run showed
  walk::Road road;
  road.name = "driver print to a file port";
  road.inChild = true;
  road.errors = {ENOSPC, EIO, EINTR};
  road.budget = 40;
  road.crashBudget = 16;
  road.temporaries = {{qp::Machine::LocalAppData() / "Velmora", "VLT", true, ".tmp"},
                      {qp::Machine::WindowsDirectory(), "qvd", true, ".tmp"},
                      {output.parent_path(), ".qvpart-"},
                      {qp::Machine::StateDirectory("spooler") / "holders", ""},
                      {qp::Machine::StateDirectory("spooler"), ".qvpart-"}};
  // Steps 60 to 90 open the job's model files and make its layer streams:
  // failed there, the job could not be opened at the first band, and every
  // later band showed "Internal Error(-21)" after the failure's own message.
  road.found = {60, 88};
  road.pending = walk::SpoolerClaimsLeft;
  road.prepare = [&] {
    std::ofstream(output, std::ios::binary | std::ios::trunc) << kOld;
    walk::DeleteJobsInError(kPrinter);
  };
  road.run = [&]() -> int32_t {
    qp::ChildOptions options;
    options.output = qp::ChildOutput::kDiscard;
    options.errors = qp::ChildOutput::kCapture;
    options.environment = walk::ChildEnvironment();
    const qp::ChildResult r = qp::RunProcess({QV_RENDER_HOST, "--plugin", QV_UNI_PLUGIN, "--printer", kPrinter, "--png",
                                              png.string(), "--band-height", "32"},
                                             options);
    errors = r.errors;
    messages = messenger.Requests() - requests;
    requests += messages;
    return int32_t(r.exitCode);
  };
  std::string first;                          // the unarmed print
  std::optional<std::vector<uint8_t>> whole;  // the unarmed print, its time stamps masked
  road.check = [&](const walk::Outcome& o) {
    // The host exits 0 or 1 (a killed one is not judged: its next run is).
    ASSERT_TRUE(o.code == 0 || o.code == 1)
        << road.name << ": the host ended with " << o.code << " at " << o.Where() << "\n"
        << errors;
    // The user sees a failed print's message once, never one a band.
    EXPECT_LE(messages, 1u) << road.name << ": a print showed " << messages << " messages at " << o.Where();
    const std::optional<std::string> now = walk::Outputs::Read(output);
    ASSERT_TRUE(now) << road.name << ": " << output << " missing at " << o.Where();
    if (o.n == 0 && o.code == 0 && !whole) {
      first = *now;
      whole = Masked(*now, false);
      ASSERT_FALSE(whole->empty()) << road.name << ": the unarmed print does not parse";
    }
    ASSERT_TRUE(whole) << road.name << ": the unarmed run printed nothing";
    // A whole print is the counting run's apart from its time stamps (an
    // armed run's also apart from its machine facts).
    const bool armed = o.n != 0;
    const bool isWhole = *now != kOld && Masked(*now, armed) == (armed ? Masked(first, true) : *whole);
    const auto captures = qp::SpoolerBench::Captures(kPrinter);
    // Spooled whole, its delivery failed or has still to begin: the port's
    // file as after a failure, and the job not delivered.
    const bool undelivered = o.code == 0 && !captures.empty() && captures.back().ended && !captures.back().delivered;
    if (o.code != 0) {
      // Exit 1: the job was aborted or its end refused, nothing of it printed.
      EXPECT_TRUE(*now == kOld) << road.name << ": a print that failed at " << o.Where() << " left the port's file "
                                << (isWhole ? "printed" : "cut or changed") << " (" << now->size() << " bytes)\n"
                                << errors;
    } else if (undelivered) {
      EXPECT_TRUE(*now == kOld || isWhole)
          << road.name << ": a print not delivered at " << o.Where() << " left the port's file neither old nor whole ("
          << now->size() << " bytes)";
    } else {
      EXPECT_TRUE(isWhole) << road.name << ": a print that answered 0 at " << o.Where() << " left the port's file "
                           << (*now == kOld ? "old" : "cut or changed") << " (" << now->size() << " bytes)";
      ASSERT_FALSE(captures.empty());
      EXPECT_TRUE(captures.back().delivered) << road.name << ": at " << o.Where();
    }
    // After an unarmed run no job that ended still waits for its delivery
    // (lost with its claim): the queue holds only jobs in error.
    if (o.n == 0) {
      qp::ScopedPrinter handle;
      std::vector<qp::JobInfo> jobs;
      ASSERT_TRUE(handle.Open(kPrinter, qp::kPrinterAccessUse));
      ASSERT_TRUE(qp::Spooler::EnumJobs(handle.get(), &jobs));
      for (const qp::JobInfo& job : jobs)
        EXPECT_NE(job.status & qp::kJobStatusError, 0u)
            << road.name << ": job " << job.id << " (status " << job.status << ") still waits after the next run";
    }
  };

  // The road's own jobs first, so that every run, the counting one too,
  // meets a store that has its counter and a full list of captures of jobs
  // like its own (each end then drops the oldest, and the list keeps its
  // size: a capture lists the job's writes).
  for (int n = 0; n < 70; ++n) ASSERT_EQ(road.run(), 0) << errors;
  walk::Walk(road);
}

}  // namespace

// A spooler job lives as long as something holds it: a sender that forks and
// ends while its child finishes the job keeps it, a sender in another pid
// namespace keeps it (and the other way round), and a job taken away while
// it was spooled never ends in success. A sender that is really gone (killed)
// still has its job reaped (spooler_test.cpp). A job whose end was recorded is
// the spooler's: its sender killed at any step of its end or delivery loses
// it neither in silence nor for ever. A claim name nobody can hold costs its
// id, and no id is given again while anything stands under it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvtest/bounded_call.h"
#include "qvtest/loopback.h"
#include "qvtest/paced_peer.h"
#include "sender_calls.h"
#include "worker_process.h"

namespace qp = qv::platform;
using qp::Spooler;
using qp::SpoolerBench;

namespace {

class JobLiveness : public ::testing::Test {
 protected:
  void SetUp() override {
    SpoolerBench::SetCallerIsAdministrator(true);
    qp::DriverInfo driver;
    driver.name = "Velmora QVR800";
    ASSERT_TRUE(Spooler::AddPrinterDriver(driver));
    for (const char* name : {"Near", "Far"}) {
      qp::PortInfo port;
      port.name = std::string(name) + ":";
      port.kind = qp::PortKind::kFile;
      port.outputPath = std::string("out/") + name + ".prn";
      ASSERT_TRUE(Spooler::AddPort(port));
      qp::PrinterInfo printer;
      printer.name = name;
      printer.driver = driver.name;
      printer.port = port.name;
      ASSERT_TRUE(Spooler::AddPrinter(printer));
    }
  }

  static std::vector<qp::JobInfo> Jobs(const std::string& printer) { return qvtest::spooler::QueuedJobs(printer); }

  // The capture of a job, when the spooler kept one.
  static std::optional<qp::JobCapture> CaptureOf(uint32_t id) {
    for (const auto& c : SpoolerBench::Captures())
      if (c.job.id == id) return c;
    return std::nullopt;
  }

  static std::string Delivered(const qp::JobCapture& capture) {
    const auto bytes = SpoolerBench::ReadCapture(capture);
    return std::string(bytes.begin(), bytes.end());
  }

  static uint32_t PrintJob(const std::string& printer, const std::string& data) {
    return qvtest::spooler::PrintJob(printer, data);
  }

  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path PortFile(const std::string& printer) const { return root_.path() / "out" / (printer + ".prn"); }
  static std::filesystem::path StateFile(const std::string& name) {
    return qp::Machine::StateDirectory("spooler") / name;
  }
  // The counter of job ids set to `id`, as a one-digit damage or a store
  // restored from a copy leaves it.
  static void SetNextJobId(uint32_t id) { std::ofstream(StateFile("counter.json")) << "{\"nextJobId\": " << id << "}"; }

  qp::ScopedMachineRoot root_;
};

// The sender starts the job, forks and ends at once; the child finishes it
// while another job starts (and reaps what nothing holds). The job stays
// listed, its end answers success and its bytes are delivered.
TEST_F(JobLiveness, AForkedChildCarriesTheJobOnAfterItsParentEnded) {
  int ready[2], go[2], result[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(result), 0);
  const pid_t sender = ::fork();
  ASSERT_GE(sender, 0);
  if (sender == 0) {
    for (int fd : {ready[0], go[1], result[0]}) ::close(fd);  // the test's ends
    qp::PrinterHandle h = nullptr;
    uint32_t id = 0;
    if (!Spooler::OpenPrinter("Near", 0, &h) || (id = Spooler::StartDocPrinter(h, qp::DocInfo{})) == 0) ::_exit(1);
    const pid_t child = ::fork();
    if (child < 0) ::_exit(2);
    if (child == 0) {
      (void)!::write(ready[1], &id, sizeof id);
      char g = 0;
      (void)!::read(go[0], &g, 1);
      uint32_t written = 0;
      const bool ended = Spooler::WritePrinter(h, "the child's part", 16, &written) && Spooler::EndDocPrinter(h);
      const char answer = ended ? 'y' : 'n';
      (void)!::write(result[1], &answer, 1);
      ::_exit(0);
    }
    ::_exit(0);  // the parent ends with the job open in its child
  }
  // Only the child keeps these ends: a sender that dies early reads as the end.
  for (int fd : {ready[1], go[0], result[1]}) ::close(fd);
  uint32_t id = 0;
  ASSERT_EQ(::read(ready[0], &id, sizeof id), ssize_t(sizeof id));
  int status = 0;
  ASSERT_EQ(::waitpid(sender, &status, 0), sender);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_NE(PrintJob("Far", "another sender"), 0u);  // starts a job: reaps what nothing holds
  const auto listed = Jobs("Near");
  ASSERT_EQ(listed.size(), 1u) << "the forked child's job was reaped";
  EXPECT_EQ(listed[0].id, id);
  EXPECT_EQ(listed[0].status, qp::kJobStatusSpooling);

  ASSERT_EQ(::write(go[1], "g", 1), 1);
  char answer = 0;
  ASSERT_EQ(::read(result[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  const auto capture = CaptureOf(id);
  ASSERT_TRUE(capture);
  EXPECT_TRUE(capture->ended);
  EXPECT_TRUE(capture->delivered) << capture->deliveryError;
  EXPECT_EQ(Delivered(*capture), "the child's part");
  EXPECT_TRUE(Jobs("Near").empty());
  for (int fd : {ready[0], go[1], result[0]}) ::close(fd);
}

// A job cancelled while it is spooled is gone: its end fails with 63 and
// records nothing, and the handle can start the next job.
TEST_F(JobLiveness, AJobTakenAwayWhileSpooledNeverEndsInSuccess) {
  qp::ScopedPrinter h;
  ASSERT_TRUE(h.Open("Near", 0));
  const uint32_t id = Spooler::StartDocPrinter(h.get(), qp::DocInfo{});
  ASSERT_NE(id, 0u);
  uint32_t written = 0;
  ASSERT_TRUE(Spooler::WritePrinter(h.get(), "doomed", 6, &written));
  ASSERT_TRUE(Spooler::SetJob(h.get(), id, qp::kJobControlCancel));
  EXPECT_FALSE(Spooler::EndDocPrinter(h.get()));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorPrintCancelled);
  EXPECT_FALSE(CaptureOf(id)) << "a capture of a job that was taken away";
  EXPECT_TRUE(SpoolerBench::Captures().empty());
  const uint32_t next = Spooler::StartDocPrinter(h.get(), qp::DocInfo{});
  EXPECT_NE(next, 0u);
  EXPECT_TRUE(Spooler::AbortPrinter(h.get()));
}

// The store worker run as `unshare -pf --mount-proc --kill-child <worker> <mode> <printer> 1`
// in a pid namespace of its own, its standard input and output piped.
struct NamespacedWorker {
  qvtest::spooler::Worker w;

  bool Start(const std::string& mode, const std::string& printer) {
    w = qvtest::spooler::SpawnWorker({mode, printer, "1"}, {"unshare", "-pf", "--mount-proc", "--kill-child"}, true);
    return w.pid > 0;
  }
  std::string Line() { return qvtest::spooler::ReadWorkerLine(w); }
  void Go() { (void)!::write(w.in, "go\n", 3); }
  int Finish() { return qvtest::spooler::FinishWorker(w); }
  ~NamespacedWorker() {
    if (w.pid > 0) {
      ::kill(w.pid, SIGKILL);
      Finish();
    }
  }
};

// Whether this machine lets the test make a pid namespace (root, no seccomp
// rule against it).
bool PidNamespacesRun() { return std::system("unshare -pf --mount-proc true >/dev/null 2>&1") == 0; }

// Process ids of one pid namespace mean nothing in another: a job held in a
// namespace of its own is not reaped by a job started outside it, and a job
// held outside is not reaped by one started inside.
TEST_F(JobLiveness, JobsHeldInAnotherPidNamespaceStayAlive) {
  if (!PidNamespacesRun()) GTEST_SKIP() << "unshare -pf --mount-proc cannot run here (it needs root)";
  {
    SCOPED_TRACE("held inside, a job started outside");
    NamespacedWorker inside;
    ASSERT_TRUE(inside.Start("hold", "Near"));
    const std::string started = inside.Line();
    ASSERT_EQ(started.rfind("started ", 0), 0u) << started;
    const uint32_t id = uint32_t(std::stoul(started.substr(8)));
    EXPECT_NE(PrintJob("Far", "outside"), 0u);
    EXPECT_EQ(Jobs("Near").size(), 1u) << "the namespaced sender's job was reaped";
    inside.Go();
    EXPECT_EQ(inside.Line(), "ended 1");
    EXPECT_EQ(inside.Finish(), 0);
    const auto capture = CaptureOf(id);
    EXPECT_TRUE(capture);
    if (capture) {
      EXPECT_TRUE(capture->delivered) << capture->deliveryError;
      EXPECT_EQ(Delivered(*capture), "Near data");
    }
  }
  {
    SCOPED_TRACE("held outside, a job started inside");
    qp::ScopedPrinter h;
    ASSERT_TRUE(h.Open("Near", 0));
    const uint32_t id = Spooler::StartDocPrinter(h.get(), qp::DocInfo{});
    ASSERT_NE(id, 0u);
    NamespacedWorker inside;
    ASSERT_TRUE(inside.Start("print", "Far"));
    EXPECT_EQ(inside.Line().rfind("printed ", 0), 0u);
    EXPECT_EQ(inside.Finish(), 0);
    ASSERT_EQ(Jobs("Near").size(), 1u) << "the job held outside was reaped from inside";
    uint32_t written = 0;
    ASSERT_TRUE(Spooler::WritePrinter(h.get(), "outside data", 12, &written));
    EXPECT_TRUE(Spooler::EndDocPrinter(h.get()));
    const auto capture = CaptureOf(id);
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->delivered) << capture->deliveryError;
    EXPECT_EQ(Delivered(*capture), "outside data");
  }
}

// The sender is killed at each step of its EndDocPrinter in turn (at its
// Nth rename from there: each is a record written), then this process makes
// its next call. A job whose end was recorded reaches the port whole; one
// killed before that is gone, and nothing says it printed.
TEST_F(JobLiveness, ASenderKilledAtAnyStepOfItsEndLosesNoEndedJob) {
  bool walked = false;
  for (int nth = 1; nth < 16 && !walked; ++nth) {
    SCOPED_TRACE("killed at rename " + std::to_string(nth));
    std::filesystem::remove(PortFile("Near"));
    qvtest::spooler::Worker w = qvtest::spooler::SpawnWorker({"end-killed", "Near", std::to_string(nth)});
    const std::string started = qvtest::spooler::ReadWorkerLine(w);
    ASSERT_EQ(started.rfind("started ", 0), 0u) << started;
    const uint32_t id = uint32_t(std::stoul(started.substr(8)));
    std::string output;
    const int status = qvtest::spooler::FinishWorker(w, &output);
    walked = status == 0;  // the whole end ran: every step before it was walked
    ASSERT_TRUE(walked || status == -SIGKILL) << status << " " << output;
    for (const auto& job : Jobs("Near"))  // this call takes up what the sender left
      ADD_FAILURE() << "job " << job.id << " left in the queue, status " << job.status << " " << job.statusText;
    const std::string delivered = ReadAll(PortFile("Near"));
    const auto capture = CaptureOf(id);
    if (delivered.empty()) {
      EXPECT_FALSE(walked);
      EXPECT_FALSE(capture && capture->ended) << "an ended job was dropped unsent";
    } else {
      EXPECT_EQ(delivered, "Near whole job");
    }
  }
  EXPECT_TRUE(walked);
}

// A sender killed while a slow printer (about 1 MB/s) reads its job: the printer may hold
// part of it, so the job is not sent again but stays listed in error with its
// reason, its spool file whole.
TEST_F(JobLiveness, ASenderKilledWhileASlowPrinterTakesItsJobLeavesItInError) {
  qvtest::Pace pace;
  pace.step = 64 << 10;
  pace.pause = std::chrono::milliseconds(50);
  pace.pacedBytes = uint64_t(64) << 20;
  qvtest::PacedPeer printer(qvtest::LoopbackIpv4(43), 0, pace);
  ASSERT_TRUE(printer.ok());
  qp::PortInfo port;
  port.name = "Slow:";
  port.kind = qp::PortKind::kTcp;
  port.host = qvtest::LoopbackAddress(43);
  port.rawPort = printer.port();
  ASSERT_TRUE(Spooler::AddPort(port));
  qp::PrinterInfo slow;
  slow.name = "Slow";
  slow.driver = "Velmora QVR800";
  slow.port = port.name;
  ASSERT_TRUE(Spooler::AddPrinter(slow));

  // More than the socket's queues hold, so the sender is still sending when it is killed.
  constexpr int kBytes = 16 << 20;
  qvtest::spooler::Worker w = qvtest::spooler::SpawnWorker({"print-big", "Slow", std::to_string(kBytes)});
  const std::string started = qvtest::spooler::ReadWorkerLine(w);
  ASSERT_EQ(started.rfind("started ", 0), 0u) << started;
  const uint32_t id = uint32_t(std::stoul(started.substr(8)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (printer.receivedSize() < (256u << 10) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(printer.receivedSize(), 256u << 10) << "the delivery never began";
  ::kill(w.pid, SIGKILL);
  std::string output;
  EXPECT_EQ(qvtest::spooler::FinishWorker(w, &output), -SIGKILL) << output;

  const auto listed = Jobs("Slow");
  ASSERT_EQ(listed.size(), 1u) << "the ended job was dropped with its sender";
  EXPECT_EQ(listed[0].id, id);
  EXPECT_EQ(listed[0].status, qp::kJobStatusError);
  EXPECT_NE(listed[0].statusText.find("cut off"), std::string::npos) << listed[0].statusText;
  const auto capture = CaptureOf(id);
  ASSERT_TRUE(capture);
  EXPECT_FALSE(capture->delivered);
  EXPECT_FALSE(capture->deliveryError.empty());
  EXPECT_EQ(SpoolerBench::ReadCapture(*capture).size(), size_t(kBytes)) << "the spool file went with the job";
  EXPECT_LT(printer.receivedSize(), uint64_t(kBytes));
}

// A pipe, a folder or a link at the next job's claim name: that id is passed
// over, and this job and every later one print.
TEST_F(JobLiveness, AClaimNameNobodyCanHoldCostsOnlyItsId) {
  const std::vector<std::pair<const char*, std::function<bool(const std::filesystem::path&)>>> kinds = {
      {"named pipe", [](const std::filesystem::path& p) { return qvtest::MakeFifo(p); }},
      {"folder", [](const std::filesystem::path& p) { return std::filesystem::create_directory(p); }},
      {"link", [](const std::filesystem::path& p) {
         std::error_code ec;
         std::filesystem::create_symlink("/dev/null", p, ec);
         return !ec;
       }}};
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    const uint32_t last = PrintJob("Near", "before");
    ASSERT_NE(last, 0u);
    ASSERT_TRUE(make(StateFile("holders") / (std::to_string(last + 1) + ".held")));
    const uint32_t next = PrintJob("Near", std::string("past the ") + kind);
    ASSERT_NE(next, 0u) << qp::SpoolerLastError();
    EXPECT_GT(next, last + 1);
    EXPECT_EQ(ReadAll(PortFile("Near")), std::string("past the ") + kind);
    EXPECT_NE(PrintJob("Near", "and later"), 0u);
  }
}

// The counter set back onto a queued job's id: the new job gets another id,
// and each job keeps its own bytes.
TEST_F(JobLiveness, AnIdIsNotGivenAgainWhileItsJobIsQueued) {
  qp::PrinterBehaviour held;
  held.holdJobs = true;
  ASSERT_TRUE(SpoolerBench::SetBehaviour("Far", held));
  const uint32_t queued = PrintJob("Far", "the queued job");
  ASSERT_NE(queued, 0u);
  SetNextJobId(queued);
  const uint32_t next = PrintJob("Far", "the next job");
  ASSERT_NE(next, 0u);
  EXPECT_NE(next, queued) << "one id given to two jobs";
  EXPECT_EQ(Jobs("Far").size(), 2u);
  ASSERT_TRUE(SpoolerBench::DeliverJob(queued));
  EXPECT_EQ(ReadAll(PortFile("Far")), "the queued job");
  ASSERT_TRUE(SpoolerBench::DeliverJob(next));
  EXPECT_EQ(ReadAll(PortFile("Far")), "the next job");
}

// The store's files deleted and the printers added again: ids start afresh,
// yet a new job never cuts an earlier job's print that a file port still
// holds (the port file is that job's spool file, by a hard link).
TEST_F(JobLiveness, AJobAfterTheStoreWasDeletedLeavesEarlierPrintsAlone) {
  ASSERT_NE(PrintJob("Near", "the first print"), 0u);
  for (const char* name : {"spooler.json", "counter.json", "captures.json"}) std::filesystem::remove(StateFile(name));
  SetUp();
  qp::PrinterBehaviour held;
  held.holdJobs = true;
  ASSERT_TRUE(SpoolerBench::SetBehaviour("Far", held));
  ASSERT_NE(PrintJob("Far", "a later job"), 0u);
  EXPECT_EQ(ReadAll(PortFile("Near")), "the first print");
}

// A store written when the jobs lived inside it: its queued job, its
// captures and its counter are taken over by the first job call, and the job
// is delivered from the spool file it had.
TEST_F(JobLiveness, JobsKeptInsideAnEarlierStoreAreTakenOver) {
  qp::PrinterBehaviour held;
  held.holdJobs = true;
  ASSERT_TRUE(SpoolerBench::SetBehaviour("Far", held));
  auto store = nlohmann::json::parse(ReadAll(StateFile("spooler.json")));
  store["jobs"] = {{{"id", 7},
                    {"printer", "Far"},
                    {"document", "kept"},
                    {"datatype", "RAW"},
                    {"port", "Far:"},
                    {"status", 0},
                    {"size", 11}}};
  store["captures"] = nlohmann::json::array();
  store["nextJobId"] = 9;
  std::ofstream(StateFile("spooler.json")) << store.dump(1);
  std::filesystem::create_directories(StateFile("jobs"));
  std::ofstream(StateFile("jobs") / "7.spl") << "from before";

  const auto listed = Jobs("Far");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, 7u);
  EXPECT_EQ(listed[0].document, "kept");
  EXPECT_FALSE(nlohmann::json::parse(ReadAll(StateFile("spooler.json"))).contains("jobs"));
  EXPECT_GE(PrintJob("Far", "a new one"), 9u);
  ASSERT_TRUE(SpoolerBench::DeliverJob(7));
  EXPECT_EQ(ReadAll(PortFile("Far")), "from before");
}

}  // namespace

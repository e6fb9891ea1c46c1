// A spooler job lives as long as something holds it: a sender that forks and
// ends while its child finishes the job keeps it, a sender in another pid
// namespace keeps it (and the other way round), and a job taken away while
// it was spooled never ends in success. A sender that is really gone (killed)
// still has its job reaped (spooler_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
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

  // The jobs the spooler lists for a printer.
  static std::vector<qp::JobInfo> Jobs(const std::string& printer) {
    qp::ScopedPrinter h;
    std::vector<qp::JobInfo> jobs;
    EXPECT_TRUE(h.Open(printer, 0));
    EXPECT_TRUE(Spooler::EnumJobs(h.get(), &jobs));
    return jobs;
  }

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

  // One job on a printer, through the calls a sender makes; its id.
  static uint32_t PrintJob(const std::string& printer, const std::string& data) {
    qp::ScopedPrinter h;
    if (!h.Open(printer, 0)) return 0;
    const uint32_t id = Spooler::StartDocPrinter(h.get(), qp::DocInfo{});
    uint32_t written = 0;
    if (id == 0 || !Spooler::WritePrinter(h.get(), data.data(), uint32_t(data.size()), &written) ||
        !Spooler::EndDocPrinter(h.get()))
      return 0;
    return id;
  }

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

}  // namespace

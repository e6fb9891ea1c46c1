// The spooler store shared by real processes: concurrent writers lose and
// tear nothing, a writer killed in the middle of an update leaves a whole
// store, and a write that fails for want of space fails the call and keeps
// the old state (the registry store likewise). The store's lock is held or
// the call fails: senders under a timer whose handler lacks SA_RESTART lose
// nothing, a lock file nobody can lock fails every change with 13, and a
// sender stopped while it holds the lock costs the others the bound and
// 1460, never their calls; the USB tree's lock likewise.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fault_seam.h"
#include "platform/file_lock.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "platform/usb/store.h"
#include "platform/usb/usb.h"
#include "qvtest/bounded_call.h"
#include "sender_calls.h"
#include "worker_process.h"

namespace qp = qv::platform;
using qp::Spooler;

namespace {

using qvtest::spooler::Worker;

Worker Spawn(const std::vector<std::string>& args) { return qvtest::spooler::SpawnWorker(args); }
int Finish(Worker& w, std::string* output = nullptr) { return qvtest::spooler::FinishWorker(w, output); }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint32_t> Ids(const std::string& output, const std::string& label) {
  std::istringstream lines(output);
  std::vector<uint32_t> ids;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != label) continue;
    for (uint32_t id; words >> id;) ids.push_back(id);
  }
  return ids;
}

class StoreSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::DriverInfo driver;
    driver.name = "Velmora QVR800";
    ASSERT_TRUE(Spooler::AddPrinterDriver(driver));
    qp::PortInfo port;
    port.name = "QVR800FPort:";
    port.kind = qp::PortKind::kFile;
    port.outputPath = "out/job.prn";
    ASSERT_TRUE(Spooler::AddPort(port));
    AddPrinter("Held");
    qp::PrinterBehaviour held;
    held.holdJobs = true;
    ASSERT_TRUE(qp::SpoolerBench::SetBehaviour("Held", held));
  }
  void AddPrinter(const std::string& name, const std::string& comment = "") {
    qp::PrinterInfo p;
    p.name = name;
    p.driver = "Velmora QVR800";
    p.port = "QVR800FPort:";
    p.comment = comment;
    ASSERT_TRUE(Spooler::AddPrinter(p));
  }
  std::vector<qp::JobInfo> HeldJobs() {
    qp::PrinterHandle h = nullptr;
    std::vector<qp::JobInfo> jobs;
    EXPECT_TRUE(Spooler::OpenPrinter("Held", 0, &h));
    EXPECT_TRUE(Spooler::EnumJobs(h, &jobs));
    Spooler::ClosePrinter(h);
    return jobs;
  }
  std::filesystem::path StoreFile() const { return qp::Machine::StateDirectory("spooler") / "spooler.json"; }
  // A printer that keeps every job it delivered (printed and complete).
  void AddKeepingPrinter(const std::string& name) {
    AddPrinter(name);
    qp::PrinterBehaviour keep;
    keep.retainJobs = true;
    ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(name, keep));
  }
  qp::ScopedMachineRoot root_;
};

TEST_F(StoreSafetyTest, EightProcessesAddingPrintingAndDeletingJobsLoseNothing) {
  constexpr int kWorkers = 8, kJobs = 12;
  std::vector<Worker> workers;
  for (int k = 0; k < kWorkers; ++k) workers.push_back(Spawn({"jobs", "w" + std::to_string(k), std::to_string(kJobs)}));
  std::set<uint32_t> kept, deleted;
  for (auto& w : workers) {
    std::string output;
    ASSERT_EQ(Finish(w, &output), 0) << "exit 3 is a torn store file";
    for (uint32_t id : Ids(output, "kept")) EXPECT_TRUE(kept.insert(id).second) << "job id " << id << " given twice";
    for (uint32_t id : Ids(output, "deleted")) EXPECT_TRUE(deleted.insert(id).second) << id;
  }
  EXPECT_EQ(kept.size() + deleted.size(), size_t(kWorkers * kJobs));
  // Every kept job is in the queue with its document, every deleted one is gone.
  std::set<uint32_t> queued;
  std::set<std::string> documents;
  for (const auto& job : HeldJobs()) {
    queued.insert(job.id);
    documents.insert(job.document);
  }
  EXPECT_EQ(queued, kept);
  EXPECT_EQ(documents.size(), kept.size());
  EXPECT_TRUE(nlohmann::json::accept(ReadFile(StoreFile())));
}

TEST_F(StoreSafetyTest, WriterKilledInTheMiddleOfAnUpdateLeavesTheOldOrTheNewStore) {
  // A store of some size, so that a write takes a while.
  for (int i = 0; i < 120; ++i) AddPrinter("P" + std::to_string(i), std::string(200, 'p'));
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Worker w = Spawn({"churn", "Held", "1000000"});
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    ::kill(w.pid, SIGKILL);
    EXPECT_EQ(Finish(w), -SIGKILL);
    ASSERT_TRUE(nlohmann::json::accept(ReadFile(StoreFile())));
    std::vector<qp::PrinterInfo> printers;
    ASSERT_TRUE(Spooler::EnumPrinters(&printers));
    EXPECT_EQ(printers.size(), 121u);
    qp::PrinterHandle h = nullptr;
    qp::PrinterInfo held;
    ASSERT_TRUE(Spooler::OpenPrinter("Held", 0, &h));
    ASSERT_TRUE(Spooler::GetPrinter(h, &held));
    Spooler::ClosePrinter(h);
    EXPECT_TRUE(held.comment.empty() || held.comment.rfind("comment ", 0) == 0) << held.comment.substr(0, 40);
    // The store still takes changes: it was not left unreadable.
    qp::PortInfo port;
    port.name = "R" + std::to_string(round);
    EXPECT_TRUE(Spooler::AddPort(port));
    // ... and the killed writer's temporary went with that change.
    for (const auto& e : std::filesystem::directory_iterator(StoreFile().parent_path()))
      EXPECT_EQ(e.path().filename().string().find(".qvpart-"), std::string::npos) << e.path();
  }
}

TEST_F(StoreSafetyTest, FullDiskFailsTheCallAndKeepsTheOldState) {
  qp::Registry().SetDword(qp::RegistryView::k64, "SOFTWARE\\Velmora\\QVR800 Tools", "SetupMode", 1);
  const auto registryFile = qp::Registry().storeFile();
  const std::string spoolerBefore = ReadFile(StoreFile()), registryBefore = ReadFile(registryFile);
  Worker w = Spawn({"limited", "Big", "0"});
  std::string output;
  EXPECT_EQ(Finish(w, &output), 0) << output;
  EXPECT_EQ(ReadFile(StoreFile()), spoolerBefore);
  EXPECT_EQ(ReadFile(registryFile), registryBefore);
  qp::PrinterHandle h = nullptr;
  EXPECT_FALSE(Spooler::OpenPrinter("Big", 0, &h));
  // No partial temporary file is left beside either store.
  for (const auto& dir : {StoreFile().parent_path(), registryFile.parent_path()})
    for (const auto& e : std::filesystem::directory_iterator(dir))
      EXPECT_TRUE(e.path().string().find(".tmp") == std::string::npos &&
                  e.path().filename().string().find(".qvpart-") == std::string::npos)
          << e.path();
  // With room again the same call succeeds.
  AddPrinter("Big", std::string(4096, 'x'));
}

// Eight senders of 60 jobs each, every one under a timer that interrupts it
// every 200 us with a handler installed without SA_RESTART: every job is
// answered success, has an id of its own and reaches the printer.
TEST_F(StoreSafetyTest, SendersUnderAFastTimerWithoutRestartLoseNoJob) {
  constexpr int kWorkers = 8, kJobs = 60;
  AddKeepingPrinter("Kept");
  std::vector<Worker> workers;
  for (int k = 0; k < kWorkers; ++k) workers.push_back(Spawn({"timed", "Kept", std::to_string(kJobs)}));
  std::set<uint32_t> printed;
  for (auto& w : workers) {
    std::string output;
    EXPECT_EQ(Finish(w, &output), 0) << output;
    for (uint32_t id : Ids(output, "printed"))
      EXPECT_TRUE(printed.insert(id).second) << "job id " << id << " given twice";
    EXPECT_TRUE(Ids(output, "failed").empty()) << output;
  }
  EXPECT_EQ(printed.size(), size_t(kWorkers * kJobs));
  std::set<uint32_t> kept;
  for (const auto& job : qvtest::spooler::QueuedJobs("Kept")) {
    kept.insert(job.id);
    EXPECT_EQ(job.status, qp::kJobStatusPrinted | qp::kJobStatusComplete)
        << "job " << job.id << " answered success and was never sent: " << job.statusText;
  }
  EXPECT_EQ(kept, printed);
}

// A lock file that is a folder, a named pipe or a link is no lock: every
// change fails with 13 and leaves the store as it was; reads, which need no
// lock, still answer.
TEST_F(StoreSafetyTest, ALockFileNobodyCanLockFailsEveryChangeAndNoReader) {
  const auto lock = StoreFile().parent_path() / "spooler.lock";
  const auto elsewhere = StoreFile().parent_path() / "elsewhere.lock";
  std::ofstream(elsewhere).put('\n');
  const std::vector<std::pair<const char*, std::function<bool()>>> kinds = {
      {"folder", [&] { return std::filesystem::create_directory(lock); }},
      {"named pipe", [&] { return qvtest::MakeFifo(lock); }},
      {"link", [&] {
         std::error_code ec;
         std::filesystem::create_symlink(elsewhere, lock, ec);
         return !ec;
       }}};
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    std::filesystem::remove_all(lock);
    ASSERT_TRUE(make());
    const std::string before = ReadFile(StoreFile());
    qp::PortInfo port;
    port.name = std::string("Unlocked ") + kind;
    EXPECT_FALSE(Spooler::AddPort(port));
    EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidData);
    qp::ScopedPrinter h;
    ASSERT_TRUE(h.Open("Held", 0));
    EXPECT_EQ(Spooler::StartDocPrinter(h.get(), qp::DocInfo{}), 0u);
    EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidData);
    EXPECT_EQ(ReadFile(StoreFile()), before) << "a change was made without the lock";
    std::vector<qp::PrinterInfo> printers;
    EXPECT_TRUE(Spooler::EnumPrinters(&printers));
    EXPECT_EQ(printers.size(), 1u);
  }
  std::filesystem::remove_all(lock);
  EXPECT_NE(qvtest::spooler::PrintJob("Held", "locked again"), 0u);
  // The bench's call faults keep their counts under a lock of their own, held or failed the same way.
  std::filesystem::create_directory(StoreFile().parent_path() / "calls.lock");
  EXPECT_FALSE(qp::SpoolerBench::FailCall("AddPort", 1, qp::kErrorAccessDenied));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidData);
}

// The seam fails the store's lock wait as the kernel would: a signal is
// waited through, a wait that ran out is 1460 and a lock that cannot be taken
// is 13; no change is made without the lock.
TEST_F(StoreSafetyTest, AFailedLockWaitGivesItsCodeAndChangesNothing) {
  const struct {
    int error;
    bool added;
    uint32_t code;
  } cases[] = {{EINTR, true, 0}, {ETIMEDOUT, false, qp::kErrorTimeout}, {EIO, false, qp::kErrorInvalidData}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    qp::PortInfo port;
    port.name = "Seam" + std::to_string(c.error);
    qp::fault::Plan plan;
    plan.calls = qp::fault::Bit(qp::fault::Call::kLockWait);
    plan.nth = 1;
    plan.error = c.error;
    plan.scope = qp::fault::Scope::kThread;
    bool added = false;
    {
      qp::fault::ScopedPlan armed(plan);
      added = Spooler::AddPort(port);
      EXPECT_EQ(qp::fault::Failed(), 1u);
    }
    EXPECT_EQ(added, c.added);
    if (!c.added) {
      EXPECT_EQ(qp::SpoolerLastError(), c.code);
    }
    std::vector<qp::PortInfo> ports;
    ASSERT_TRUE(Spooler::EnumPorts(&ports));
    EXPECT_EQ(std::count_if(ports.begin(), ports.end(), [&](const qp::PortInfo& p) { return p.name == port.name; }),
              c.added ? 1 : 0);
  }
}

// A sender stopped (Ctrl-Z, a debugger) at a random moment of its work, in
// the middle of a store update most of the time: listings answer at once,
// and a job either starts or fails with 1460 once the bound ran out.
TEST_F(StoreSafetyTest, AStoppedSenderFreezesNobody) {
  static constexpr auto kBound = std::chrono::milliseconds(400);
  struct Bound {
    std::chrono::milliseconds before = qp::LockWaitBound();
    Bound() { qp::SetLockWaitBound(kBound); }
    ~Bound() { qp::SetLockWaitBound(before); }
  } bound;
  std::mt19937 random(4711);
  int stoppedInside = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    Worker w = Spawn({"churn", "Held", "1000000"});
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 30));
    ASSERT_EQ(::kill(w.pid, SIGSTOP), 0);
    struct Answer {
      bool listed = false;
      uint32_t job = 0, error = 0;
    };
    std::packaged_task<Answer()> calls([] {
      Answer a;
      std::vector<qp::PrinterInfo> printers;
      a.listed = Spooler::EnumPrinters(&printers);
      qp::ScopedPrinter h;
      if (h.Open("Held", 0)) {
        a.job = Spooler::StartDocPrinter(h.get(), qp::DocInfo{});
        a.error = qp::SpoolerLastError();
      }
      return a;
    });
    std::future<Answer> answer = calls.get_future();
    std::thread caller(std::move(calls));
    const bool answered = answer.wait_for(kBound + std::chrono::seconds(3)) == std::future_status::ready;
    ::kill(w.pid, SIGKILL);  // frees whatever the caller still waits for
    caller.join();
    Finish(w);
    EXPECT_TRUE(answered) << "a call waited for the stopped sender";
    const Answer a = answer.get();
    EXPECT_TRUE(a.listed);
    if (a.job == 0) {
      EXPECT_EQ(a.error, qp::kErrorTimeout);
      ++stoppedInside;
    }
  }
  RecordProperty("stops inside a store update", stoppedInside);
}

// Eight writers of the USB device tree under the same timer: every device
// each one added is in the tree.
TEST_F(StoreSafetyTest, EightWritersOfTheDeviceTreeUnderAFastTimerKeepEveryDevice) {
  constexpr int kWorkers = 8, kDevices = 50;
  std::vector<Worker> workers;
  for (int k = 0; k < kWorkers; ++k)
    workers.push_back(Spawn({"usb-add", "USB\\W" + std::to_string(k), std::to_string(kDevices)}));
  for (auto& w : workers) {
    std::string output;
    EXPECT_EQ(Finish(w, &output), 0) << output;
  }
  namespace usb = qp::usb;
  usb::DevInfoSet set = usb::GetClassDevs(nullptr, usb::kDigcfAllClasses);
  ASSERT_NE(set, nullptr);
  uint32_t count = 0;
  for (usb::DevInfoData d; usb::EnumDeviceInfo(set, count, &d);) ++count;
  usb::DestroyDeviceInfoList(set);
  EXPECT_EQ(count, uint32_t(kWorkers * kDevices));
}

}  // namespace

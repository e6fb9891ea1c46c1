// The spooler store shared by real processes: concurrent writers lose and
// tear nothing, a writer killed in the middle of an update leaves a whole
// store, and a write that fails for want of space fails the call and keeps
// the old state (the registry store likewise).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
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

}  // namespace

// The spooler's delivery to a printer on the wire walked step by step: a job
// opened, written and ended for a printer on a standard TCP/IP port (the job
// port emulator on a loopback address) and for one on a USB port (the
// emulator serving the port's device endpoint), through the store, the job's
// claim, the connection and the device's answer. At every step the end
// answers false and the printer never gets the job, or true with the job
// delivered whole or its delivery failure recorded; the printer never holds a
// job twice, nor a cut one that looks whole; the next job leaves no claim and
// no ended job waiting unsent.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/fault_walk.h"
#include "qvtest/loopback.h"
#include "spooler_state.h"

namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace walk = qvtest::walk;
namespace fault = qv::platform::fault;
using namespace std::chrono_literals;

constexpr uint32_t kPayload = 200000;
constexpr size_t kAnswer = 10;  // a device's answer: "@@" and the job's mark

// Each run's job has a mark of its own (the process and the run: a killed
// child's job is not its next run's), which the job's document name carries
// into its capture. Job ids are no mark: a counter that cannot be read gives
// again the ids nothing stands under any more.
uint64_t NewMark() {
  static uint32_t s_runs = 0;
  return uint64_t(uint32_t(::getpid())) << 32 | ++s_runs;
}

std::string DocumentOf(uint64_t mark) { return "walked " + std::to_string(mark); }
uint64_t MarkOf(const std::string& document) {
  return document.rfind("walked ", 0) == 0 ? std::stoull(document.substr(7)) : 0;
}

// A job's payload: its mark, then bytes that depend on it, so that what the
// printer took names its job and shows whether it came whole and unchanged.
std::vector<uint8_t> Payload(uint64_t mark) {
  std::vector<uint8_t> p(kPayload);
  std::memcpy(p.data(), &mark, sizeof mark);
  for (size_t i = sizeof mark; i < p.size(); ++i) p[i] = uint8_t(i * 31 + mark + (i >> 9));
  return p;
}

// The job the printer reads: its header (40 40 00 00, the length big-endian),
// then the payload.
std::vector<uint8_t> Job(uint64_t mark) {
  std::vector<uint8_t> job = {
      0x40, 0x40, 0, 0, uint8_t(kPayload >> 24), uint8_t(kPayload >> 16), uint8_t(kPayload >> 8), uint8_t(kPayload)};
  const std::vector<uint8_t> p = Payload(mark);
  job.insert(job.end(), p.begin(), p.end());
  return job;
}

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  const std::string bytes = walk::Outputs::Read(file).value_or("");
  return {bytes.begin(), bytes.end()};
}

// One job as the printer holds it.
struct Taken {
  uint64_t mark = 0;
  bool whole = false;  // the printer counts it complete
  std::vector<uint8_t> payload;
};

// The walk of a job through one printer's port.
class PortWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::CreateMachineLayout();
    qp::SpoolerBench::SetCallerIsAdministrator(true);
    // A printer the walk keeps waiting (a step that failed its read) costs
    // this run no more than this.
    qp::SpoolerBench::SetDeliveryTimeout(2000);
    qp::DriverInfo driver;
    driver.name = "Velmora QVR800";
    ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
  }

  void TearDown() override { qp::SpoolerBench::SetDeliveryTimeout(5000); }  // the spooler's own

  void AddPrinter(const qp::PortInfo& port) {
    ASSERT_TRUE(qp::Spooler::AddPort(port));
    qp::PrinterInfo printer;
    printer.name = kPrinter;
    printer.driver = "Velmora QVR800";
    printer.port = port.name;
    ASSERT_TRUE(qp::Spooler::AddPrinter(printer));
  }

  int32_t OneJob() {
    lastMark_ = NewMark();
    const std::vector<uint8_t> data = Job(lastMark_);
    return walk::SpoolOneJob(kPrinter, DocumentOf(lastMark_), data.data(), uint32_t(data.size()));
  }

  // The road of a job to the printer; `taken` reads what the printer holds
  // (and forgets it), `idle` waits for the printer to end its connections.
  walk::Road JobRoad(std::string name, std::function<std::vector<Taken>()> taken, std::function<bool()> idle) {
    walk::Road road;
    road.name = std::move(name);
    // A reset peer fails a send or the end of one as EIO does, and a full
    // disk fails the store's writes as EIO does (the file port's walk fails
    // the same store steps with ENOSPC): EIO, a wait that runs out, and a
    // call cut short by a signal.
    road.errors = {EIO, ETIMEDOUT, EINTR};
    // Every step: the delivery's connect, sends and waits lie between the
    // store's changes, where a sample of the road would seldom fall.
    road.budget = 120;
    road.crashBudget = 20;
    road.steady = false;                 // the connection's waits follow the printer's pace
    road.scope = fault::Scope::kThread;  // the printer's own calls are no step of the road
    // A claim a killed sender leaves (before its job is recorded, or before
    // it removed the claim) is swept by the next job's start.
    road.temporaries = {{qp::Machine::StateDirectory("spooler") / "holders", ""},
                        {qp::Machine::StateDirectory("spooler"), ".qvpart-"}};
    road.pending = walk::SpoolerClaimsLeft;
    // Jobs kept in error (a failed delivery's) are listed by every later
    // start: cleared, so that every run meets the same queue.
    road.prepare = [] { walk::DeleteJobsInError(kPrinter); };
    road.run = [this] { return OneJob(); };
    road.check = [this, taken, idle, label = road.name](const walk::Outcome& o) {
      // A job the caller was told failed is not the printer's: sent again,
      // it would print twice.
      if (o.code != 0 && !o.crash) refused_.insert(lastMark_);
      Ingest(label, o, taken, idle);
      const auto captures = qp::SpoolerBench::Captures(kPrinter);
      for (const qp::JobCapture& c : captures) {
        const uint64_t mark = MarkOf(c.job.document);
        if (!c.delivered || delivered_.count(mark)) continue;
        // Delivered: the printer took it whole (it may still be reading).
        for (int i = 0; i < 1000 && !whole_.count(mark); ++i) {
          std::this_thread::sleep_for(10ms);
          Ingest(label, o, taken, idle);
        }
        EXPECT_TRUE(whole_.count(mark)) << label << ": job " << c.job.id << " is delivered at " << o.Where()
                                        << " but the printer never took it whole";
        delivered_.insert(mark);
      }
      if (o.code == 0) {
        // Ended: delivered, failed with a reason, or left with its claim for
        // the next call that tends the jobs (or its capture not written).
        for (const qp::JobCapture& c : captures) {
          if (MarkOf(c.job.document) == lastMark_) {
            EXPECT_TRUE(c.ended) << label << ": job " << c.job.id << " at " << o.Where();
          }
        }
      }
      if (o.n == 0) {
        // After an unarmed run no claim is left, and no job that ended still
        // waits for its delivery: the queue holds only jobs in error.
        EXPECT_FALSE(walk::SpoolerClaimsLeft()) << label << ": a claim is left after the next run " << o.Where();
        qp::ScopedPrinter handle;
        std::vector<qp::JobInfo> jobs;
        ASSERT_TRUE(handle.Open(kPrinter, qp::kPrinterAccessUse));
        ASSERT_TRUE(qp::Spooler::EnumJobs(handle.get(), &jobs));
        for (const qp::JobInfo& job : jobs) {
          EXPECT_NE(job.status & qp::kJobStatusError, 0u)
              << label << ": job " << job.id << " (status " << job.status << ") still waits after the next run";
          if (job.status & qp::kJobStatusError) {
            EXPECT_FALSE(job.statusText.empty()) << label << ": job " << job.id;
          }
        }
      }
    };
    return road;
  }

  // Takes in what the printer holds: every job it counts complete is one
  // job's whole payload, taken once, and none the caller was told failed.
  // A connection the printer has yet to accept is judged by a later look:
  // what it took is kept for the whole walk.
  void Ingest(const std::string& label, const walk::Outcome& o, const std::function<std::vector<Taken>()>& taken,
              const std::function<bool()>& idle) {
    ASSERT_TRUE(idle()) << label << ": the printer still reads at " << o.Where();
    for (const Taken& t : taken()) {
      if (!t.whole) continue;
      EXPECT_TRUE(t.payload == Payload(t.mark)) << label << ": a job the printer counts complete is cut or changed ("
                                                << t.payload.size() << " bytes) at " << o.Where();
      EXPECT_EQ(whole_.count(t.mark), 0u) << label << ": a job printed twice at " << o.Where();
      EXPECT_EQ(refused_.count(t.mark), 0u) << label << ": a job printed whose end answered false, at " << o.Where();
      whole_.insert(t.mark);
    }
  }

  static constexpr const char* kPrinter = "Walked";
  qp::ScopedMachineRoot root_;
  uint64_t lastMark_ = 0;         // the job of the last run in this process
  std::set<uint64_t> whole_;      // the jobs the printer took whole
  std::set<uint64_t> delivered_;  // the jobs found delivered
  std::set<uint64_t> refused_;    // the jobs whose end answered false
};

// A printer on a standard TCP/IP port: the job port emulator reads the job
// by its header, so a cut job is one it counts incomplete.
TEST_F(PortWalk, JobToATcpPort) {
  const int host = 70;  // no other walk of this program uses it
  qvemu::PrinterEmulator printer(qvtest::LoopbackAddress(host), qvemu::kJobPort);
  printer.SetKeepConnectionBytes(false);
  ASSERT_EQ(printer.Start(), 0);
  qp::PortInfo port;
  port.name = "IP_" + printer.address();
  port.kind = qp::PortKind::kTcp;
  port.host = printer.address();
  port.rawPort = qvemu::kJobPort;
  AddPrinter(port);
  const auto taken = [&] {
    std::vector<Taken> out;
    for (const qvemu::ReceivedJob& j : printer.Jobs()) {
      Taken t;
      t.whole = j.framed && j.complete;
      if (j.data.size() >= sizeof t.mark) std::memcpy(&t.mark, j.data.data(), sizeof t.mark);
      t.payload = j.data;
      out.push_back(std::move(t));
    }
    printer.Clear();
    return out;
  };
  const auto idle = [&] { return printer.WaitIdle(10000ms); };
  walk::Road road = JobRoad("spooler job to a TCP port", taken, idle);
  // Jobs first, so that every run, the counting one too, meets a store that
  // has its counter and a full list of captures (each end then drops the
  // oldest).
  for (int n = 0; n < 70; ++n) ASSERT_EQ(OneJob(), 0);
  road.check(walk::Outcome{});
  walk::Walk(road);
}

// A printer on a USB port: the emulator serves the port's device endpoint,
// takes the stream to its end and answers each job with "@@" and the job's
// mark, which the spooler keeps for the reader of the device. The stream has
// no end of its own, so the job is complete when its header's length came.
TEST_F(PortWalk, JobToAUsbPort) {
  qp::PortInfo port;
  port.name = "USB007";
  port.kind = qp::PortKind::kUsb;
  AddPrinter(port);
  qvemu::PrinterEmulator device;
  device.SetKeepConnectionBytes(false);
  ASSERT_EQ(device.StartDevice(qp::Spooler::DeviceEndpoint(port.name)), 0);
  device.SetJobHandler([](const qvemu::ReceivedJob& j) {
    std::vector<uint8_t> answer(kAnswer, 0);
    answer[0] = answer[1] = '@';
    if (j.data.size() >= 16) std::memcpy(answer.data() + 2, j.data.data() + 8, 8);
    return qvemu::Reply{qvemu::Action::Send(answer)};
  });
  // The answers the reader takes are whole, each once.
  std::set<uint64_t> answered;
  const auto Answers = [&](const std::vector<uint8_t>& answers) {
    EXPECT_EQ(answers.size() % kAnswer, 0u) << "a cut answer is kept: " << answers.size() << " bytes";
    for (size_t at = 0; at + kAnswer <= answers.size(); at += kAnswer) {
      uint64_t mark = 0;
      std::memcpy(&mark, answers.data() + at + 2, sizeof mark);
      EXPECT_TRUE(answers[at] == '@' && answers[at + 1] == '@') << "an answer kept changed";
      EXPECT_TRUE(answered.insert(mark).second) << "an answer is taken twice";
    }
  };
  const auto taken = [&] {
    std::vector<Taken> out;
    for (const qvemu::ReceivedJob& j : device.Jobs()) {
      Taken t;
      if (j.data.size() >= 16) {
        const uint32_t declared =
            uint32_t(j.data[4]) << 24 | uint32_t(j.data[5]) << 16 | uint32_t(j.data[6]) << 8 | j.data[7];
        t.whole = j.data[0] == 0x40 && j.data[1] == 0x40 && declared == j.data.size() - 8;
        std::memcpy(&t.mark, j.data.data() + 8, sizeof t.mark);
        t.payload.assign(j.data.begin() + 8, j.data.end());
      }
      out.push_back(std::move(t));
    }
    device.Clear();
    Answers(qp::SpoolerBench::TakeDeviceAnswer(port.name));
    return out;
  };
  const auto idle = [&] { return device.WaitIdle(10000ms); };
  walk::Road road = JobRoad("spooler job and its answer to a USB port", taken, idle);
  // The reader of the device takes the answer after the job: what it takes
  // is the answer kept whole, or nothing with the answer left for its next
  // read (its bytes are read here outside the seam).
  const fs::path inbox = qp::Machine::StateDirectory("spooler") / "devices" / (port.name + ".in");
  std::vector<uint8_t> kept, read, left;
  road.run = [&] {
    const int32_t code = OneJob();
    kept = ReadBytes(inbox);
    read = qp::SpoolerBench::TakeDeviceAnswer(port.name);
    left = ReadBytes(inbox);
    return code;
  };
  road.check = [&, check = road.check](const walk::Outcome& o) {
    EXPECT_TRUE((read == kept && left.empty()) || (read.empty() && left == kept))
        << road.name << ": the reader took " << read.size() << " bytes of an answer of " << kept.size() << ", "
        << left.size() << " left, at " << o.Where();
    Answers(read);
    check(o);
  };
  // Steps 97 to 99 are the reader's open and read of the kept answer: one
  // that failed dropped the answer all the same (the device file's reader
  // never got it).
  road.found = {97, 98, 99};
  for (int n = 0; n < 70; ++n) ASSERT_EQ(OneJob(), 0);
  road.check(walk::Outcome{});
  walk::Walk(road);
}

}  // namespace

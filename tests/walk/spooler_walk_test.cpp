// The spooler's own road walked step by step: a job opened, written, ended
// and delivered to a printer's file port (or a local port of the other kind
// that names an output file: the same delivery, and the same recovery of a
// cut one), through the store, the job's claim and the port's delivery. At every step the end answers false with the
// port's earlier file as it was, or true with the job delivered whole or its
// delivery failed and told in the job's capture (a delivery failure is the
// job's status, not the end's); the next job leaves no claim behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvtest/fault_walk.h"
#include "spooler_state.h"

namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace walk = qvtest::walk;

struct PortCase {
  const char* test;
  const char* port;
  qp::PortKind kind;
};

class SpoolerWalk : public ::testing::TestWithParam<PortCase> {};

TEST_P(SpoolerWalk, JobDeliveredToAFile) {
  qp::ScopedMachineRoot root;
  qp::CreateMachineLayout();
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  qp::DriverInfo driver;
  driver.name = "Velmora QVR800";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
  const fs::path output = root.path() / "port.prn";
  qp::PortInfo port;
  port.name = GetParam().port;
  port.kind = GetParam().kind;
  port.outputPath = output.string();
  ASSERT_TRUE(qp::Spooler::AddPort(port));
  qp::PrinterInfo printer;
  printer.name = "Walked";
  printer.driver = driver.name;
  printer.port = port.name;
  ASSERT_TRUE(qp::Spooler::AddPrinter(printer));
  const std::string data(300000, 'j');

  auto outputs = std::make_shared<walk::Outputs>(std::vector<fs::path>{output});
  walk::Road road = walk::FileRoad(
      std::string("spooler job to ") + GetParam().test, outputs,
      [&] { return walk::SpoolOneJob(printer.name, "walked", data.data(), uint32_t(data.size())); },
      // A claim a killed sender leaves (before its job is recorded, or
      // before it removed the claim) is swept by the next job's start.
      {{qp::Machine::StateDirectory("spooler") / "holders", ""}, {qp::Machine::StateDirectory("spooler"), ".qvpart-"}});
  road.found = {52, 53, 57, 69, 70, 77};
  road.pending = walk::SpoolerClaimsLeft;
  // Jobs first, so that every run, the counting one too, meets a store that
  // has its counter and a full list of captures (each end then drops the
  // oldest).
  for (int n = 0; n < 70; ++n) ASSERT_EQ(road.run(), 0);
  const walk::Road plain = road;
  road.check = [&, check = plain.check](const walk::Outcome& o) {
    const auto captures = qp::SpoolerBench::Captures(printer.name);
    const bool undelivered = o.code == 0 && !captures.empty() && captures.back().ended && !captures.back().delivered;
    if (undelivered) {
      // Spooled whole, its delivery failed: the port's file as after a failure.
      walk::Outcome failed = o;
      failed.code = -1;
      check(failed);
      return;
    }
    check(o);
    // After an unarmed run no job that ended is still waiting for its
    // delivery (lost with its claim): the queue holds only jobs in error.
    if (o.n == 0) {
      qp::ScopedPrinter handle;
      std::vector<qp::JobInfo> jobs;
      ASSERT_TRUE(handle.Open(printer.name, qp::kPrinterAccessUse));
      ASSERT_TRUE(qp::Spooler::EnumJobs(handle.get(), &jobs));
      for (const qp::JobInfo& job : jobs) {
        EXPECT_NE(job.status & qp::kJobStatusError, 0u)
            << "job " << job.id << " (status " << job.status << ") still waits after the next run";
      }
    }
  };
  walk::Walk(road);
}

// The standard local ports ("LPT1:"...) name no output: their jobs fail
// their delivery by design ("port has no output") and are kept in error.
const PortCase kPortCases[] = {{"a file port", "WALK:", qp::PortKind::kFile},
                               {"a local port with an output file", "WALK-LOCAL:", qp::PortKind::kOther}};
INSTANTIATE_TEST_SUITE_P(FileAndLocal, SpoolerWalk, ::testing::ValuesIn(kPortCases),
                         [](const ::testing::TestParamInfo<PortCase>& i) {
                           return i.param.kind == qp::PortKind::kFile ? "File" : "Local";
                         });

}  // namespace

// The spooler's own road walked step by step: a job opened, written, ended
// and delivered to a printer's file port, through the store, the job's claim
// and the port's delivery. At every step the end answers false with the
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

namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace walk = qvtest::walk;

TEST(SpoolerWalk, JobToAFilePort) {
  qp::ScopedMachineRoot root;
  qp::CreateMachineLayout();
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  qp::DriverInfo driver;
  driver.name = "Velmora QVR800";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
  const fs::path output = root.path() / "port.prn";
  qp::PortInfo port;
  port.name = "WALK:";
  port.kind = qp::PortKind::kFile;
  port.outputPath = output.string();
  ASSERT_TRUE(qp::Spooler::AddPort(port));
  qp::PrinterInfo printer;
  printer.name = "Walked";
  printer.driver = driver.name;
  printer.port = port.name;
  ASSERT_TRUE(qp::Spooler::AddPrinter(printer));
  const std::string data(300000, 'j');

  auto outputs = std::make_shared<walk::Outputs>(std::vector<fs::path>{output});
  walk::Road road =
      walk::FileRoad("spooler job to a file port", outputs,
                     [&]() -> int32_t {
                       qp::ScopedPrinter handle;
                       if (!handle.Open(printer.name, qp::kPrinterAccessUse)) return int32_t(qp::SpoolerLastError());
                       qp::DocInfo doc;
                       doc.document = "walked";
                       if (qp::Spooler::StartDocPrinter(handle.get(), doc) == 0) return int32_t(qp::SpoolerLastError());
                       uint32_t written = 0;
                       if (!qp::Spooler::WritePrinter(handle.get(), data.data(), uint32_t(data.size()), &written) ||
                           written != data.size()) {
                         const int32_t error = int32_t(qp::SpoolerLastError());
                         qp::Spooler::AbortPrinter(handle.get());
                         return error != 0 ? error : -1;
                       }
                       if (!qp::Spooler::EndDocPrinter(handle.get())) {
                         const int32_t error = int32_t(qp::SpoolerLastError());
                         qp::Spooler::AbortPrinter(handle.get());
                         return error != 0 ? error : -1;
                       }
                       return 0;
                     },
                     // A claim a killed sender leaves before its job is recorded (step 31),
                     // or whose removal it did not live to make (step 46), names a job the
                     // store never lists: nothing sweeps it yet.
                     {{qp::Machine::StateDirectory("spooler") / "holders", "", false},
                      {qp::Machine::StateDirectory("spooler"), ".qvpart-"}});
  road.found = {31, 46};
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
  };
  walk::Walk(road);
}

}  // namespace

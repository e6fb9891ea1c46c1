// The spooler's state file: the input is the store, then the host calls read
// it (enumerations, every printer opened and queried, its jobs) and one call
// changes it. Option byte 0: bit 0 the change adds a port, bit 1 it sets a
// printer's comment. No job is printed (nothing is delivered anywhere). A
// store the calls refuse (13) must keep its bytes.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace qp = qv::platform;
  using qp::Spooler;
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  qvfuzz::MachineRoot();
  const auto file = qp::Machine::StateDirectory("spooler") / "spooler.json";
  std::filesystem::create_directories(file.parent_path());
  if (!qvfuzz::WriteFile(file, in.Rest())) return 0;

  std::vector<qp::PrinterInfo> printers;
  std::vector<qp::PortInfo> ports;
  std::vector<qp::DriverInfo> drivers;
  std::vector<qp::MonitorInfo> monitors;
  Spooler::EnumPrinters(&printers);
  Spooler::EnumPorts(&ports);
  Spooler::EnumPrinterDrivers(&drivers);
  Spooler::EnumMonitors(&monitors);
  qp::SpoolerBench::Captures();
  for (size_t i = 0; i < printers.size() && i < 4; ++i) {
    qp::PrinterHandle h = nullptr;
    if (!Spooler::OpenPrinter(printers[i].name, 0, &h)) continue;
    qp::PrinterInfo info;
    qp::DriverInfo driver;
    std::vector<qp::JobInfo> jobs;
    Spooler::GetPrinter(h, &info);
    Spooler::GetPrinterDriver(h, &driver);
    Spooler::EnumJobs(h, &jobs);
    for (const auto& job : jobs) {
      qp::JobInfo one;
      Spooler::GetJob(h, job.id, &one);
    }
    uint32_t type = 0, needed = 0;
    uint8_t buffer[16];
    Spooler::GetPrinterData(h, "VlKovCheck", &type, buffer, sizeof buffer, &needed);
    qp::PrinterBehaviour behaviour;
    qp::SpoolerBench::GetBehaviour(printers[i].name, &behaviour);
    if ((options & 2) && i == 0) {
      info.comment = "fuzz";
      Spooler::SetPrinter(h, info);
    }
    Spooler::ClosePrinter(h);
  }
  bool refused = false;
  if (options & 1) {
    qp::PortInfo port;
    port.name = "FUZZ:";
    port.kind = qp::PortKind::kOther;
    refused = !Spooler::AddPort(port) && qp::SpoolerLastError() == qp::kErrorInvalidData;
  }
  if (refused && !qvfuzz::FileHolds(file, in.Rest())) __builtin_trap();
  return 0;
}

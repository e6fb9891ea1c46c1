// qvlib-node-rig: the machine and the printers for qvlib_bindings' node tests
// and benchmarks, which cannot reach the spooler bench or the emulator from
// JavaScript. Works on the machine root of $QVR_MACHINE_ROOT.
//
//   qvlib-node-rig seed            a JSON description on stdin (below)
//   qvlib-node-rig captures [P]    the spooler's job captures (of printer P) as JSON
//   qvlib-node-rig emulate [stall|count]
//       a job port on 48000 at an address of this process's own loopback
//       block; prints {"address": A}, then {"connections": N} whenever N
//       rises, and when stdin ends stops and prints every connection's raw
//       bytes and the jobs. "stall" accepts and reads nothing; "count" keeps
//       only counts and hashes (large jobs).
//
// Seed description (every member optional):
//   {"drivers": ["Velmora QVR800"],
//    "ports": [{"name": "USB001", "kind": "usb"|"file"|"tcp"|"other", "host": "127.0.0.9", "output": "out.prn"}],
//    "printers": [{"name": "P", "driver": "Velmora QVR800", "port": "USB001",
//                  "kov": [0, 0, 0, 0], "refuseFullAccess": false}],
//    "reachable": {"127.0.0.9": 0},
//    "memory": {"totalPhysical": 8589934592, "availablePhysical": 0, "availableVirtual": 0}}
// "kov" seeds the printer data value "VlKovCheck" (a DWORD of those bytes);
// "reachable" is the echo table (address -> delay in ms); "memory" fixes the
// machine's memory figures in bytes (they reach the jobs' PC information
// record, so two processes then send the same bytes). Exit code 0, or 1
// with the failing step and the spooler's error on stderr.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvemu/printer_emulator.h"

namespace {

namespace qp = qv::platform;
using nlohmann::json;

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

int Failed(const std::string& step) {
  std::cerr << "qvlib-node-rig: " << step << " failed (spooler error " << qp::SpoolerLastError() << ")\n";
  return 1;
}

qp::PortKind KindOf(const std::string& kind) {
  if (kind == "usb") return qp::PortKind::kUsb;
  if (kind == "file") return qp::PortKind::kFile;
  if (kind == "tcp") return qp::PortKind::kTcp;
  return qp::PortKind::kOther;
}

int Seed() {
  const json seed = json::parse(std::cin, nullptr, false);
  if (!seed.is_object()) {
    std::cerr << "qvlib-node-rig: the seed is no JSON object\n";
    return 2;
  }
  for (const auto& name : seed.value("drivers", json::array())) {
    qp::DriverInfo driver;
    driver.name = name.get<std::string>();
    if (!qp::Spooler::AddPrinterDriver(driver)) return Failed("driver " + driver.name);
  }
  for (const auto& p : seed.value("ports", json::array())) {
    qp::PortInfo port;
    port.name = p.value("name", "");
    port.kind = KindOf(p.value("kind", "other"));
    port.host = p.value("host", "");
    port.outputPath = p.value("output", "");
    if (!qp::Spooler::AddPort(port)) return Failed("port " + port.name);
  }
  for (const auto& p : seed.value("printers", json::array())) {
    qp::PrinterInfo printer;
    printer.name = p.value("name", "");
    printer.driver = p.value("driver", "Velmora QVR800");
    printer.port = p.value("port", "");
    if (!qp::Spooler::AddPrinter(printer)) return Failed("printer " + printer.name);
    if (p.contains("kov") && !qp::SpoolerBench::SeedPrinterData(printer.name, "VlKovCheck",
                                                                {qp::kRegDword, p["kov"].get<std::vector<uint8_t>>()}))
      return Failed("VlKovCheck of " + printer.name);
    qp::PrinterBehaviour behaviour;
    behaviour.refuseFullAccess = p.value("refuseFullAccess", false);
    if (!qp::SpoolerBench::SetBehaviour(printer.name, behaviour)) return Failed("behaviour of " + printer.name);
  }
  if (seed.contains("reachable")) {
    const auto dir = qp::Machine::StateDirectory("net");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "echo.json") << json{{"reachable", seed["reachable"]}}.dump();
  }
  if (seed.contains("memory")) {
    const json& m = seed["memory"];
    qp::SetMachineMemoryStatus({m.value("totalPhysical", uint64_t{0}), m.value("availablePhysical", uint64_t{0}),
                                m.value("availableVirtual", uint64_t{0})});
  }
  return 0;
}

int Captures(const std::string& printer) {
  json out = json::array();
  for (const auto& c : qp::SpoolerBench::Captures(printer))
    out.push_back({{"printer", c.job.printer},
                   {"document", c.job.document},
                   {"datatype", c.job.datatype},
                   {"size", c.job.size},
                   {"delivered", c.delivered},
                   {"data", Hex(qp::SpoolerBench::ReadCapture(c))}});
  std::cout << out.dump() << "\n";
  return 0;
}

int Emulate(const std::string& mode) {
  qvemu::PrinterEmulator emu;
  if (mode == "stall") emu.SetBehaviour(qvemu::Behaviour::kStall);
  if (mode == "count") {
    emu.SetKeepData(false);
    emu.SetKeepConnectionBytes(false);
  }
  if (int rc = emu.Start(); rc != 0) {
    std::cerr << "qvlib-node-rig: cannot listen on " << emu.address() << ":" << qvemu::kJobPort << " (error " << rc
              << ")\n";
    return 1;
  }
  std::cout << json{{"address", emu.address()}}.dump() << std::endl;
  std::atomic<bool> ended{false};
  std::thread watch([&] {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    ended = true;
  });
  size_t shown = 0;
  while (!ended) {
    emu.WaitForConnections(shown + 1, qvemu::Millis(20));
    if (const size_t n = emu.ConnectionCount(); n > shown) {
      shown = n;
      std::cout << json{{"connections", n}}.dump() << std::endl;
    }
  }
  watch.join();
  emu.WaitIdle(qvemu::Millis(mode == "stall" ? 0 : 2000));
  emu.Stop();
  json connections = json::array(), jobs = json::array();
  for (const auto& bytes : emu.Connections()) connections.push_back(Hex(bytes));
  for (const auto& j : emu.Jobs())
    jobs.push_back({{"connection", j.connection},
                    {"framed", j.framed},
                    {"declared", j.declaredLength},
                    {"received", j.received},
                    {"complete", j.complete},
                    {"hash", std::to_string(j.hash)}});
  std::cout << json{{"raw", connections}, {"jobs", jobs}}.dump() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "seed") return Seed();
  if (command == "captures") return Captures(argc > 2 ? argv[2] : "");
  if (command == "emulate") return Emulate(argc > 2 ? argv[2] : "");
  std::cerr << "usage: qvlib-node-rig seed | captures [printer] | emulate [stall|count]\n";
  return 2;
}

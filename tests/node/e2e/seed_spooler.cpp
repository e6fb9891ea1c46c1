// qv-node-seed-spooler: seeds the spooler of the machine root in
// $QVR_MACHINE_ROOT from a JSON file, for tests that run the communication
// library in another process (a Node host).
//
//   qv-node-seed-spooler SEED.json
//
// Seed: {"drivers": ["<driver name>"],
//        "printers": [{"name": "<printer>", "driver": "<driver>", "host": "127.0.0.x"}],
//        "reachable": ["127.0.0.x"]}
// Each printer gets a standard TCP/IP port "IP_<host>" (made once per host);
// the "reachable" hosts answer echo requests. Only loopback hosts are taken.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/machine.h"
#include "platform/spooler.h"

namespace {

using json = nlohmann::json;
using qv::platform::Spooler;

bool Loopback(const std::string& host) { return host.rfind("127.", 0) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv-node-seed-spooler SEED.json\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  const json seed = json::parse(in, nullptr, false);
  if (!seed.is_object()) {
    std::fprintf(stderr, "%s: not a JSON object\n", argv[1]);
    return 2;
  }
  qv::platform::CreateMachineLayout();
  for (const auto& name : seed.value("drivers", json::array())) {
    qv::platform::DriverInfo driver;
    driver.name = name.get<std::string>();
    if (!Spooler::AddPrinterDriver(driver)) {
      std::fprintf(stderr, "driver %s: error %u\n", driver.name.c_str(), qv::platform::SpoolerLastError());
      return 1;
    }
  }
  std::set<std::string> ports;
  for (const auto& p : seed.value("printers", json::array())) {
    const std::string host = p.value("host", "");
    if (!Loopback(host)) {
      std::fprintf(stderr, "printer host %s is not a loopback address\n", host.c_str());
      return 2;
    }
    const std::string port = "IP_" + host;
    if (ports.insert(port).second) {
      qv::platform::PortInfo info;
      info.name = port;
      info.kind = qv::platform::PortKind::kTcp;
      info.host = host;
      if (!Spooler::AddPort(info)) {
        std::fprintf(stderr, "port %s: error %u\n", port.c_str(), qv::platform::SpoolerLastError());
        return 1;
      }
    }
    qv::platform::PrinterInfo printer;
    printer.name = p.value("name", "");
    printer.driver = p.value("driver", "");
    printer.port = port;
    if (!Spooler::AddPrinter(printer)) {
      std::fprintf(stderr, "printer %s: error %u\n", printer.name.c_str(), qv::platform::SpoolerLastError());
      return 1;
    }
  }
  json reachable = json::object();
  for (const auto& host : seed.value("reachable", json::array())) {
    if (Loopback(host.get<std::string>())) reachable[host.get<std::string>()] = 0;
  }
  const auto dir = qv::platform::Machine::StateDirectory("net");
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "echo.json") << json{{"reachable", reachable}}.dump();
  std::printf("seeded\n");
  return 0;
}

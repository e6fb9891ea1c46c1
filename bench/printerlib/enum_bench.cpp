// The enumeration of the family's printers (QVR800EnumPrinters and its
// sisters run it) over a spooler with 10, 1,000 and 3,000 network printers,
// every one answering: each on a standard TCP/IP port of its own, its host
// in the echo table. The listing, the classification and the echo of every
// printer are timed; the spooler is seeded once per size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/icmp.h"
#include "platform/machine.h"
#include "platform/socket.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "printerlib/discovery.h"

namespace {

namespace qp = qv::platform;
namespace prn = qv::prn;

// A table address of printer i (nothing binds or connects to it).
std::string Host(int i) { return "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250); }

// A machine root with `count` QVR800 printers on TCP ports, all reachable.
// One printer is added through the spooler; the others are copies of its
// records in the store the spooler wrote (adding them one by one rewrites
// the whole store each time, which takes minutes for thousands).
struct Machine {
  explicit Machine(int count) {
    qp::SpoolerBench::SetCallerIsAdministrator(true);
    qp::DriverInfo driver;
    driver.name = "Velmora QVR800";
    qp::PortInfo port;
    port.name = "IP_" + Host(0);
    port.kind = qp::PortKind::kTcp;
    port.host = Host(0);
    qp::PrinterInfo printer;
    printer.name = "QVR800 0";
    printer.driver = driver.name;
    printer.port = port.name;
    if (!qp::Spooler::AddPrinterDriver(driver) || !qp::Spooler::AddPort(port) || !qp::Spooler::AddPrinter(printer))
      return;
    const std::filesystem::path store = qp::Machine::StateDirectory("spooler") / "spooler.json";
    nlohmann::json doc;
    {
      std::ifstream in(store);
      doc = nlohmann::json::parse(in, nullptr, false);
    }
    if (!doc.is_object() || doc["printers"].size() != 1 || doc["ports"].empty()) return;
    const nlohmann::json printerRecord = doc["printers"][0];
    nlohmann::json portRecord;
    for (const auto& p : doc["ports"])
      if (p.value("name", "") == port.name) portRecord = p;
    doc["printers"] = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
      nlohmann::json p = printerRecord;
      p["name"] = "QVR800 " + std::to_string(i);
      p["port"] = "IP_" + Host(i);
      doc["printers"].push_back(p);
      if (i > 0) {
        nlohmann::json q = portRecord;
        q["name"] = "IP_" + Host(i);
        q["host"] = Host(i);
        doc["ports"].push_back(q);
      }
      echo.SetReachable(qp::ParseIpv4(Host(i)));
    }
    std::ofstream out(store, std::ios::trunc);
    out << doc.dump(1);
    out.close();
    std::vector<qp::PrinterInfo> listed;
    ok = out && qp::Spooler::EnumPrinters(&listed) && listed.size() == size_t(count);
  }
  qp::ScopedMachineRoot root;
  qp::TableEchoResponder echo;
  qp::ScopedEchoResponder scope{&echo};
  bool ok = false;
};

void BM_EnumerateNetworkPrinters(benchmark::State& state) {
  const int count = int(state.range(0));
  Machine machine(count);
  if (!machine.ok) {
    state.SkipWithError("cannot seed the spooler");
    return;
  }
  for (auto _ : state) {
    int listed = 0;
    const int32_t rc = prn::EnumPrinters(
        0xFFFFFFFFu,
        [&](prn::PrinterType, const std::string&) {
          ++listed;
          return true;
        },
        prn::kFamilyModels, prn::kFileOutputPorts);
    if (rc != 0 || listed != count) state.SkipWithError("the enumeration missed printers");
  }
  state.counters["printers"] = count;
  state.counters["per_printer_us"] =
      benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EnumerateNetworkPrinters)->Arg(10)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

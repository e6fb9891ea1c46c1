// The spooler's jobs: a whole job (start, a page of 64 KiB, end, delivery to
// a file port) while 10, 1,000 or 10,000 other jobs wait in a held queue. A
// job's cost must not grow with the jobs queued; only listings may cost what
// they list (the listing of the queue is measured beside it).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"

namespace {

namespace qp = qv::platform;
using qp::Spooler;

// A fresh machine with two printers on file ports: "Waiting" holds its jobs,
// "Out" delivers each as it ends.
struct QueuedMachine {
  qp::ScopedMachineRoot root;
  std::string page = std::string(64 * 1024, 'p');

  explicit QueuedMachine(int queued) {
    qp::DriverInfo driver;
    driver.name = "Velmora QVR800";
    Spooler::AddPrinterDriver(driver);
    for (const char* name : {"Waiting", "Out"}) {
      qp::PortInfo port;
      port.name = std::string(name) + ":";
      port.kind = qp::PortKind::kFile;
      port.outputPath = std::string("out/") + name + ".prn";
      Spooler::AddPort(port);
      qp::PrinterInfo printer;
      printer.name = name;
      printer.driver = driver.name;
      printer.port = port.name;
      Spooler::AddPrinter(printer);
    }
    qp::PrinterBehaviour held;
    held.holdJobs = true;
    qp::SpoolerBench::SetBehaviour("Waiting", held);
    for (int i = 0; i < queued; ++i) PrintJob("Waiting", "queued");
  }

  bool PrintJob(const char* printer, const std::string& data) const {
    qp::ScopedPrinter h;
    if (!h.Open(printer, 0)) return false;
    uint32_t written = 0;
    return Spooler::StartDocPrinter(h.get(), qp::DocInfo{}) != 0 && Spooler::StartPagePrinter(h.get()) &&
           Spooler::WritePrinter(h.get(), data.data(), uint32_t(data.size()), &written) &&
           Spooler::EndPagePrinter(h.get()) && Spooler::EndDocPrinter(h.get());
  }
};

void BM_JobWithJobsQueued(benchmark::State& state) {
  QueuedMachine machine(int(state.range(0)));
  for (auto _ : state)
    if (!machine.PrintJob("Out", machine.page)) state.SkipWithError("a job failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JobWithJobsQueued)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(200)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ListQueue(benchmark::State& state) {
  QueuedMachine machine(int(state.range(0)));
  qp::ScopedPrinter h;
  h.Open("Waiting", 0);
  std::vector<qp::JobInfo> jobs;
  for (auto _ : state) {
    if (!Spooler::EnumJobs(h.get(), &jobs) || jobs.size() != size_t(state.range(0))) state.SkipWithError("listing");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListQueue)->Arg(10)->Arg(1000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

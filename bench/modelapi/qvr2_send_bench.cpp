// QVR2 print-data sending of a large file: plain and with its inserted
// records, to a spooler printer on a file port and to the loopback printer
// emulator (the network session holds the whole job until the close).
// Reports throughput and the process's peak resident size.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "platform/code_page.h"
#include "platform/icmp.h"
#include "platform/machine.h"
#include "platform/resolver.h"
#include "platform/spooler.h"
#include "printerlib/send_file.h"
#include "qvemu/printer_emulator.h"
#include "qvr2/qvr2_send.h"
#include "qvtest/loopback.h"

namespace {

namespace qp = qv::platform;
namespace q2 = qv::modelapi::qvr2;

// The kernel reports ru_maxrss in KiB on Linux, hence the division by 1024. It is a high-water
// mark of the whole process that never falls, so a reading includes the peak of any benchmark run
// earlier in the same process.
double PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

// A machine with a QVR2 printer on a file port and a print file of `mib`
// MiB: a job-name record, then patterned bytes.
struct SendRig {
  // Constructed before the constructor body, which needs its path for the print file. The rig has
  // to stay alive while the file is being sent.
  qp::ScopedMachineRoot root;
  std::u16string file;
  explicit SendRig(uint64_t mib) {
    qp::DriverInfo driver;
    driver.name = "Velmora QVR-2";
    qp::PortInfo port;
    port.name = "QVR2FPort:";
    port.kind = qp::PortKind::kFile;
    port.outputPath = "out/job.prn";
    qp::PrinterInfo printer;
    printer.name = "QVR2";
    printer.driver = driver.name;
    printer.port = port.name;
    // The printer refers to its driver and port by name, so both are registered before it.
    qp::Spooler::AddPrinterDriver(driver);
    qp::Spooler::AddPort(port);
    qp::Spooler::AddPrinter(printer);
    const std::string path = (root.path() / "job.prn").string();
    qp::CheckedFile out;
    const uint8_t name[4] = {'j', 'o', 'b', '1'};
    const std::vector<uint8_t> record = qv::prn::MakeRecord(0x22, name, 4);
    bool written = out.Open(path) && out.Write(record.data(), record.size());
    // One 1 MiB buffer is written `mib` times, so building a 300 MiB file adds only about 1 MiB to
    // the peak measured later.
    std::vector<char> piece(1 << 20);
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 13 + 1);
    for (uint64_t i = 0; written && i < mib; ++i) written = out.Write(piece.data(), piece.size());
    // Close stands first so that it runs even after a failed write; either failure ends the
    // process rather than timing a short file.
    if (!out.Close() || !written) {
      std::fprintf(stderr, "%s\n", out.ErrorMessage().c_str());
      std::exit(1);
    }
    file = qp::Utf8ToUtf16(path);
  }
};

// args: MiB, 0 plain / 1 with records.
void BM_QVR2PrintDataSpooler(benchmark::State& state) {
  const uint64_t mib = uint64_t(state.range(0));
  SendRig rig(mib);
  for (auto _ : state) {
    const int32_t rc = state.range(1) ? q2::SendPrintDataFileWithRecords(u"QVR2", rig.file.c_str(), 1)
                                      : q2::SendPrintDataFile(u"QVR2", rig.file.c_str(), nullptr);
    if (rc != 0) state.SkipWithError("send failed");
  }
  // Counts the patterned bytes only: 300 MiB gives 314572800 bytes per iteration, without the
  // job-name record or any inserted records.
  state.SetBytesProcessed(int64_t(mib << 20) * state.iterations());
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_QVR2PrintDataSpooler)
    ->ArgNames({"MiB", "records"})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_QVR2PrintDataNetwork(benchmark::State& state) {
  const uint64_t mib = uint64_t(state.range(0));
  SendRig rig(mib);
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(158), qvemu::kJobPort);
  // The emulator lives in this process, so job bytes it kept would count towards the reported
  // peak.
  emu.SetKeepData(false);
  if (emu.Start() != 0) {
    state.SkipWithError("cannot listen on the job port");
    return;
  }
  qp::TableEchoResponder echo;
  echo.SetReachable(emu.ipv4());
  // Declared after the responder it points to, so it is destroyed first; the resolver pair below
  // follows the same order.
  qp::ScopedEchoResponder echoScope(&echo);
  qp::TableResolver resolver;
  resolver.Set("qvr2-bench", {emu.ipv4()});
  qp::ScopedResolver resolverScope(&resolver);
  size_t jobs = 0;
  for (auto _ : state) {
    const int32_t rc = state.range(1) ? q2::SendPrintDataFileWithRecords(u"qvr2-bench", rig.file.c_str(), 1)
                                      : q2::SendPrintDataFile(u"qvr2-bench", rig.file.c_str(), nullptr);
    if (rc != 0) state.SkipWithError("send failed");
    // The count runs over all iterations: the first waits for job 1, the second for job 2. The
    // wait is inside the timed loop, so reception is part of the measured time.
    emu.WaitForJobs(++jobs, std::chrono::seconds(60));
  }
  state.SetBytesProcessed(int64_t(mib << 20) * state.iterations());
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_QVR2PrintDataNetwork)
    ->ArgNames({"MiB", "records"})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

}  // namespace

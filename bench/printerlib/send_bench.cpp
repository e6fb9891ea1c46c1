// A large job over the network road to the loopback printer emulator: the
// session collects it in memory (written in 40960-byte pieces, as files are
// sent) and delivers it at the close. Reports throughput and peak RSS.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/icmp.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "printerlib/discovery.h"
#include "printerlib/transport.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/loopback.h"
#include "qvtest/paced_peer.h"

namespace {

namespace qp = qv::platform;
namespace prn = qv::prn;

double PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void BM_NetworkJob(benchmark::State& state) {
  const uint64_t total = uint64_t(state.range(0)) << 20;
  qp::ScopedMachineRoot root;
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(90), qvemu::kJobPort);
  emu.SetKeepData(false);
  if (emu.Start() != 0) {
    state.SkipWithError("cannot listen on the job port");
    return;
  }
  qp::TableEchoResponder echo;
  echo.SetReachable(emu.ipv4());
  qp::ScopedEchoResponder scope(&echo);
  std::vector<uint8_t> piece(40960);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = uint8_t(i * 13);
  size_t jobs = 0;
  for (auto _ : state) {
    prn::SendSessionHandle h;
    if (prn::OpenSendSession(&h, qvtest::LoopbackAddress(90).c_str(), nullptr) != 0) state.SkipWithError("open failed");
    for (uint64_t sent = 0; sent < total; sent += piece.size())
      prn::WriteSendSession(h.session, piece.data(), std::min<uint64_t>(piece.size(), total - sent));
    if (prn::CloseSendSession(&h) != 0) state.SkipWithError("send failed");
    ++jobs;
    emu.WaitForJobs(jobs, std::chrono::seconds(60));
  }
  auto last = emu.Jobs().back();
  if (!last.complete || last.received != total) state.SkipWithError("job incomplete at the emulator");
  state.SetBytesProcessed(int64_t(total) * state.iterations());
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_NetworkJob)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The printer "Q" on a file port of the current machine root.
bool SeedFilePortPrinter() {
  qp::DriverInfo driver;
  driver.name = "Velmora QVR800";
  qp::PortInfo port;
  port.name = "QVR800FPort:";
  port.kind = qp::PortKind::kFile;
  port.outputPath = "out/job.prn";
  qp::PrinterInfo printer;
  printer.name = "Q";
  printer.driver = driver.name;
  printer.port = port.name;
  return qp::Spooler::AddPrinterDriver(driver) && qp::Spooler::AddPort(port) && qp::Spooler::AddPrinter(printer);
}

// The spooler road: 2048-byte WritePrinter calls into a job that the spooler
// stand-in delivers to a file port at the end.
void BM_SpoolerJob(benchmark::State& state) {
  const uint64_t total = uint64_t(state.range(0)) << 20;
  qp::ScopedMachineRoot root;
  if (!SeedFilePortPrinter()) {
    state.SkipWithError("cannot seed the spooler");
    return;
  }
  std::vector<uint8_t> piece(40960, 0x5A);
  for (auto _ : state) {
    prn::SendSessionHandle h;
    if (prn::OpenSendSession(&h, "Q", nullptr) != 0) state.SkipWithError("open failed");
    for (uint64_t sent = 0; sent < total; sent += piece.size())
      prn::WriteSendSession(h.session, piece.data(), std::min<uint64_t>(piece.size(), total - sent));
    if (prn::CloseSendSession(&h) != 0) state.SkipWithError("job failed");
  }
  state.SetBytesProcessed(int64_t(total) * state.iterations());
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_SpoolerJob)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Many small spooler jobs: the store's work per job (owner stamp, reaping,
// saves beside the store, capture trimming with its spool files) dominates.
void BM_SmallSpoolerJobs(benchmark::State& state) {
  qp::ScopedMachineRoot root;
  if (!SeedFilePortPrinter()) {
    state.SkipWithError("cannot seed the spooler");
    return;
  }
  std::vector<uint8_t> job(10240, 0x5A);
  for (auto _ : state) {
    prn::SendSessionHandle h;
    if (prn::OpenSendSession(&h, "Q", nullptr) != 0) state.SkipWithError("open failed");
    prn::WriteSendSession(h.session, job.data(), job.size());
    if (prn::CloseSendSession(&h) != 0) state.SkipWithError("job failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallSpoolerJobs)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

}  // namespace

namespace {

// The send limit against the printer's pace: 8 MiB through the transport's
// send to a peer that takes `step` KiB every 250 ms for its first 512 KiB
// (Arg(0): at full speed), with a 2 s limit. A slow but steady printer gets the
// whole job (`complete` 1) in about the time its pace needs for the paced
// half MiB; a fast one at the socket's full speed.
void BM_SendPace(benchmark::State& state) {
  const size_t step = size_t(state.range(0)) << 10;
  prn::TransportTimeouts t;
  t.send = std::chrono::milliseconds(2000);
  prn::SetTransportTimeouts(t);
  qp::TableEchoResponder echo;
  echo.SetReachable(qvtest::LoopbackIpv4(91));
  qp::ScopedEchoResponder scope(&echo);
  std::vector<uint8_t> data(8 << 20, 0x3C);
  int64_t complete = 1;
  for (auto _ : state) {
    qvtest::Pace pace;
    pace.step = step;
    pace.pacedBytes = step == 0 ? 0 : 512 << 10;
    qvtest::PacedPeer peer(qvtest::LoopbackIpv4(91), 0, pace);
    qp::Socket socket;
    if (prn::ConnectPrinterSocket(&socket, qvtest::LoopbackIpv4(91), peer.port()) != prn::kSendOk) {
      state.SkipWithError("no connection");
      break;
    }
    if (prn::SendBytes(socket, data.data(), data.size()) != prn::kSendOk) complete = 0;
    socket.Close();
    while (complete != 0 && peer.receivedSize() < data.size())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  prn::SetTransportTimeouts({});
  state.SetBytesProcessed(int64_t(data.size()) * state.iterations());
  state.counters["complete"] = double(complete);
}
BENCHMARK(BM_SendPace)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendPace)->Arg(64)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

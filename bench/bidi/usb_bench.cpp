// Speed of the USB road: whole status exchanges (spooler job to the emulator on
// the device endpoint, device reads back) and a large log read in packets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bidi/qvbidi.h"
#include "bidi/usb.h"
#include "platform/bidi_spooler.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/usb/store.h"
#include "qvemu/bidi_printer.h"

namespace {

using qvemu::bidi::AnswerItem;

// A QVR800 on USB001 of a private machine root, its device seeded with the
// given packet size, the emulator on the port's device endpoint.
struct UsbBench {
  explicit UsbBench(uint16_t packetSize = 512) {
    qv::platform::DriverInfo d;
    d.name = "Velmora QVR800";
    qv::platform::Spooler::AddPrinterDriver(d);
    qv::platform::PortInfo p;
    p.name = "USB001";
    p.kind = qv::platform::PortKind::kUsb;
    qv::platform::Spooler::AddPort(p);
    qv::platform::PrinterInfo info;
    info.name = "QVR800 USB";
    info.port = "USB001";
    info.driver = d.name;
    qv::platform::Spooler::AddPrinter(info);
    qv::platform::usb::PrinterDeviceSeed seed;
    seed.packetSize = packetSize;
    qv::platform::usb::UsbStore::SeedPrinterDevice(seed);
    qv::platform::BidiDeviceIdSeed id;
    id.deviceId = u"MFG:Velmora;MDL:QVR800;CMD:XYZ;";
    qv::platform::SeedBidiDeviceId(info.name, id);
    printer.StartDevice(qv::platform::Spooler::DeviceEndpoint("USB001"));
    handle = qvbidi_open_printer(info.name.c_str(), nullptr);
  }
  ~UsbBench() {
    qvbidi_close_printer(handle);
    printer.Stop();
  }
  qv::platform::ScopedMachineRoot root;
  qvemu::bidi::BidiPrinter printer;
  qvbidi_printer_tag* handle = nullptr;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Every exchange is timed on its own: the median and p99 of all of them, and
// the medians of the first and the last fifth show whether exchanges slow
// down as the spooler's jobs accumulate.
void BM_StatusExchangeUsb(benchmark::State& state) {
  UsbBench b;
  b.printer.SetAnswer(27, {AnswerItem{0, std::vector<uint8_t>(32, 0)}});
  qvbidi_error_tag error{};
  std::vector<double> ms;
  int64_t n = 0;
  for (auto _ : state) {
    if (++n % 256 == 0) {
      state.PauseTiming();
      b.printer.emulator().Clear();  // the emulator keeps every request it received
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    char* json = qvbidi_fetch_printer_status(b.handle, &error);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!json) state.SkipWithError("status failed");
    qvbidi_free_string(json);
  }
  const size_t fifth = std::max<size_t>(1, ms.size() / 5);
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["first_median_ms"] = Percentile({ms.begin(), ms.begin() + fifth}, 0.5);
  state.counters["last_median_ms"] = Percentile({ms.end() - fifth, ms.end()}, 0.5);
}
BENCHMARK(BM_StatusExchangeUsb)->Unit(benchmark::kMillisecond)->Iterations(1500);

bool Count(void* user, const uint8_t*, uint64_t size) {
  *static_cast<uint64_t*>(user) += size;
  return true;
}

// 4 MiB of log in 64 blocks, read from the device in 512-byte packets.
void BM_LogTransferUsb(benchmark::State& state) {
  UsbBench b(512);
  const size_t blocks = 64, blockSize = 64 << 10;
  std::vector<AnswerItem> items;
  for (size_t i = 0; i < blocks; ++i) {
    std::vector<uint8_t> data(16 + blockSize, 0x11);
    data[4] = data[5] = data[6] = 0;
    data[7] = static_cast<uint8_t>(i);
    // 65536
    data[8] = 0;
    data[9] = 1;
    data[10] = 0;
    data[11] = 0;
    data[12] = i == blocks - 1 ? 1 : 0;
    items.push_back(AnswerItem{6, std::move(data)});
  }
  b.printer.SetAnswer(35, items);
  qvbidi_error_tag error{};
  uint64_t reads = 0;
  for (auto _ : state) {
    qv::platform::usb::UsbStore::ResetStats();
    uint64_t total = 0;
    qvbidi_fetch_log(b.handle, Count, &total, &error);
    if (error.code != 0 || total != blocks * blockSize) state.SkipWithError("log failed");
    reads += qv::platform::usb::UsbStore::Stats().reads;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blocks * blockSize));
  state.counters["reads_per_s"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogTransferUsb)->Unit(benchmark::kMillisecond);

}  // namespace

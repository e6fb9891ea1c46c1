// A firmware update of 64 MiB of images (four components) over loopback TCP.
// "peak_rss_mib" is the benchmark process's peak (the printer runs in a
// child): the images themselves and at most one more copy of them.
#include <benchmark/benchmark.h>

#include "forked_printer.h"
#include "qvemu/printer_state.h"

namespace {

void BM_FirmwareUpdate(benchmark::State& state) {
  const size_t total = static_cast<size_t>(state.range(0)) << 20;
  const double before = qvbench::PeakRssMiB();
  qvbench::ForkedPrinter printer(120 + static_cast<int>(state.range(0) >> 4),
                                 [](qvemu::bidi::BidiPrinter& bidi, qvemu::bidi::ControlPrinter&) {
                                   static qvemu::bidi::PrinterState accepting;  // takes the images
                                   bidi.SetState(&accepting);
                                   bidi.emulator().SetKeepConnectionBytes(false);
                                 });
  std::vector<std::vector<uint8_t>> images(4, std::vector<uint8_t>(total / 4, 0x3C));
  std::vector<qvbidi_firmware_component_tag> components;
  for (uint32_t i = 0; i < images.size(); ++i)
    components.push_back({i + 1, 0, 0x01000000u + i, static_cast<uint32_t>(images[i].size()), images[i].data()});
  qvbidi_error_tag error{};
  for (auto _ : state) {
    qvbidi_update_firmware(printer.handle, components.data(), components.size(), &error);
    if (error.code != 0) {
      state.SkipWithError(("update failed: " + std::to_string(error.code)).c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
  state.counters["peak_rss_mib"] = qvbench::PeakRssMiB();
  state.counters["limit_mib"] = before + 2.0 * static_cast<double>(total >> 20) + 16.0;
}
BENCHMARK(BM_FirmwareUpdate)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

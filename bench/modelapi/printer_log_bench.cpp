// The log conversion of QVR800PickLog, QVRmaxPickLog, QVR5SPPickLog and
// QVR2PickLog over a log of about 10 MB with thousands of jobs (settings, name,
// layer, method, start, cleanings, end) and status and maintenance events
// between them; the QVR5SP log has wide details, counted ends and its own
// purge and head codes. Jobs are found by
// their key pair, so the time grows with the log, not with jobs x prints.
// Arg: jobs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <stdlib.h>
#include <unistd.h>

#include "log_builder.h"
#include "modelapi/services.h"
#include "qvr2/qvr2_services.h"
#include "qvr5sp/qvr5_log.h"
#include "qvr800/qvr800_services.h"
#include "qvrmax/qvrmax_services.h"

namespace {

namespace fs = std::filesystem;
using qvtest::LogBuilder;
using qvtest::LogPayload;

void BuildLog(const fs::path& path, int jobs, bool extraInk) {
  LogBuilder log;
  uint32_t t = 0;
  for (int j = 1; j <= jobs; ++j) {
    LogPayload s = extraInk ? qvtest::WideJobSettings(uint32_t(j), uint32_t(j) * 7 + 1)
                            : qvtest::JobSettings(uint32_t(j), uint32_t(j) * 7 + 1);
    s.Text(52, "16x21").Byte(11, 1).Word(60, 1000000);
    log.Entry(t++, extraInk ? qvtest::kWideJobSettings : 0x1190, 4, s);
    log.Entry(t++, 0x0890, 4, LogPayload(36).Text(4, "a job name"));
    log.Entry(t++, 0x1290, 4, LogPayload(32).Word(4, 1).Byte(16, 4).Byte(17, 0xB0));
    log.Entry(t++, 0x1490, 4, LogPayload(28));
    log.Event(t++, 0x0091, {uint32_t(j), uint32_t(j) * 7 + 1});
    for (int k = 0; k < 8; ++k)
      log.Event(t++, 0x0092, {4, extraInk ? uint32_t(k % 4 == 3 ? 20 : k % 4 + 1) : uint32_t(k % 7 + 1)});
    for (int k = 0; k < 8; ++k) log.Event(t++, 0x0192, {uint32_t(k % 15 + 1), extraInk && k % 2 ? 21u : 2u});
    log.Entry(t++, 0x78563412, 1);
    if (extraInk)
      log.Entry(t + 600, qvtest::kCountedPrintEnd, 4, qvtest::CountedPrintEnd(25, 40, 2));
    else
      log.Event(t + 600, 0x0191, {0, 0, 25, 40});
    t += 601;
  }
  log.Save(path);
}

void BM_PickLog(benchmark::State& state, const qv::modelapi::log::LogModel* model) {
  const bool extraInk = model->form == qv::modelapi::log::LogForm::kExtraInk;
  // A fresh private folder (never one someone made under a guessable name),
  // and a log fixture checked to be there whole.
  std::string pattern = (fs::temp_directory_path() / "qv-picklog-benchXXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  const fs::path dir = pattern;
  BuildLog(dir / "log.bin", int(state.range(0)), extraInk);
  std::error_code ec;
  if (fs::file_size(dir / "log.bin", ec) == 0 || ec) {
    state.SkipWithError(("cannot write " + (dir / "log.bin").string()).c_str());
    fs::remove_all(dir, ec);
    return;
  }
  const std::u16string l = (dir / "log.bin").u16string(), h = (dir / "h.csv").u16string(),
                       s = (dir / "s.csv").u16string(), m = (dir / "m.csv").u16string();
  for (auto _ : state) {
    const int32_t rc = qv::modelapi::service::PickLog(*model, l.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0);
    if (rc != 0) state.SkipWithError("PickLog failed");
  }
  state.counters["log_MB"] = double(fs::file_size(dir / "log.bin")) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(dir / "log.bin")));
  fs::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_PickLog, QVR800, &qv::modelapi::qvr800::kLogModel)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(12500)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PickLog, QVRmax, &qv::modelapi::qvrmax::kLogModel)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(12500)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PickLog, QVR5SP, &qv::modelapi::dtg5::kQvr5SpLog)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(12500)
    ->Unit(benchmark::kMillisecond);
// QVR2 files a job at its name entry.
BENCHMARK_CAPTURE(BM_PickLog, QVR2, &qv::modelapi::qvr2::LogModel())
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(12500)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Per-job costs of the settings path: JSON in and out, the checks with their
// registry read, building both records (system facts and file versions
// included) and the text conversions of the record fields.
#include <benchmark/benchmark.h>

#include <string>

#include "params/job_settings.h"
#include "params/param_records.h"
#include "platform/code_page.h"
#include "platform/machine.h"

namespace {

using namespace qv::img;

void BM_JobSettingsToJson(benchmark::State& state) {
  const JobSettings s = InitJobSettings();
  for (auto _ : state) benchmark::DoNotOptimize(JobSettingsToJson(s));
}
BENCHMARK(BM_JobSettingsToJson);

// The input is the serialiser's own output for the initial settings, so a change to that JSON also
// changes the bytes counted per iteration.
void BM_ParseJobSettingsJson(benchmark::State& state) {
  const std::string json = JobSettingsToJson(InitJobSettings());
  for (auto _ : state) benchmark::DoNotOptimize(ParseJobSettingsJson(json));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_ParseJobSettingsJson);

// root is declared first and lives until the function returns, so it is in place for the settings
// and for every check in the loop.
void BM_CheckJobSettings(benchmark::State& state) {
  qv::platform::ScopedMachineRoot root;
  const JobSettings s = InitJobSettings();
  for (auto _ : state) benchmark::DoNotOptimize(CheckJobSettings(s, 0));
}
BENCHMARK(BM_CheckJobSettings);

// One iteration runs both calculations, so the reported time is their sum.
void BM_Estimates(benchmark::State& state) {
  const JobSettings s = InitJobSettings();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CalcWhiteness(s));
    benchmark::DoNotOptimize(CalcPrintTime(s));
  }
}
BENCHMARK(BM_Estimates);

// Each iteration builds the two records from the same settings; the time covers the pair, not one
// record.
void BM_BuildRecords(benchmark::State& state) {
  qv::platform::ScopedMachineRoot root;
  const JobSettings s = InitJobSettings();
  for (auto _ : state) {
    benchmark::DoNotOptimize(MakePrintAreaParam(s));
    benchmark::DoNotOptimize(MakeImgProcessParam(s, 0));
  }
}
BENCHMARK(BM_BuildRecords);

void BM_Utf8ToUtf16(benchmark::State& state) {
  std::string text;
  // Each round adds 16 bytes that become 12 UTF-16 units, mixing sequences of one, two and three
  // bytes; 64 rounds make 1024 bytes. A hex escape takes in every hex digit after it, so the
  // character following one must not be such a digit.
  for (int i = 0; i < 64; ++i) text += "Druck \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ";
  for (auto _ : state) benchmark::DoNotOptimize(qv::platform::Utf8ToUtf16(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

}  // namespace

// Job settings JSON (UTF-8 or UTF-16) and what the parsed settings feed:
// normalisation, the checks, the estimates and the record builders.
// Option byte: bit 0 UTF-16 text, bit 1 relaxed check, bit 2 to-file flag.
#include "fuzz_support.h"
#include "params/job_settings.h"
#include "params/param_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  using namespace qv::img;
  JobSettings s;
  if (options & 1) {
    const std::u16string text = in.RestUtf16();
    s = ParseJobSettingsJsonW(text);
    ValidateJobSettingsJsonW(text);
  } else {
    const std::string text = in.RestText();
    s = ParseJobSettingsJson(text);
    CountUnknownJobKeys(text);
  }
  char buffer[64];
  JobSettingsToJsonText(s, buffer, sizeof buffer);
  NormalizeJobSettings(s);
  CheckJobSettings(s, (options >> 1) & 1);
  CalcWhiteness(s);
  CalcPassCount(s);
  CalcPrintTime(s);
  MakePrintAreaParam(s);
  MakeWhiteLayerParams(s);
  MakeImgProcessParam(s, (options >> 2) & 1);
  return 0;
}

// AutoSetting file (".tva") through the model-file selection. Options: byte 0
// bit 0 high resolution, bit 1 white, bit 2 white mode 2, bit 3 fixed limit
// mode, bit 4 film method; bytes 1..4 the ink reduction (big-endian).
#include "fuzz_support.h"
#include "params/job_settings.h"
#include "params/param_records.h"
#include "params/system_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::img;
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  const int32_t reduce = static_cast<int32_t>(in.Dword());
  qvfuzz::MachineRoot();
  const JobSettings s = InitJobSettings();
  PrintAreaParam area = MakePrintAreaParam(s);
  ImgProcessParam p = MakeImgProcessParam(s, 0);
  p.bUseModelFiles = 1;
  p.iResolutionX = (options & 1) ? 3 : 1;
  p.white.bWhite = (options >> 1) & 1;
  p.white.iWhiteMode = (options >> 2) & 1 ? 2 : 1;
  p.iLimitMode = (options >> 3) & 1;
  area.iPrintMethod = (options >> 4) & 1;
  p.iInkReduce = reduce;
  if (!qvfuzz::WriteFile(DriverDirectory() + AutoSettingFileName(p), in.Rest())) return 0;
  SelectModelFiles(p, area);
  return 0;
}

// Image-process members of a job's JSON text applied to the records the
// builders make. Option byte: bit 0 UTF-16 text.
#include "fuzz_support.h"
#include "job/image_json.h"
#include "params/job_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  using namespace qv::img;
  const JobSettings s = InitJobSettings();
  PrintAreaParam area = MakePrintAreaParam(s);
  ImgProcessParam param = MakeImgProcessParam(s, 0);
  if (options & 1)
    ApplyImgProcessJsonW(in.RestUtf16(), area, param);
  else
    ApplyImgProcessJson(in.RestText(), area, param);
  return 0;
}

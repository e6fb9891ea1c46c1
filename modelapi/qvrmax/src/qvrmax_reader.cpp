// The QVRmax print-data reader: the values of the shared reader core that
// differ from QVR800's, and the ExtractDataInfo it fills.
#include "qvrmax/qvrmax_reader.h"

#include <cstring>

#include "modelapi/extract_info.h"

namespace qv::modelapi::qvrmax {

namespace {

// 600 dpi across: class 0; otherwise resolution code (driver settings 2, byte 6) 0 gives 4, any other 1.
uint8_t ResolutionClass(uint16_t resolutionX, uint8_t byte6) {
  if (resolutionX == 600) return 0;
  return byte6 == 0 ? 4 : 1;
}

// Pass mode 2 is cleared under resolution code 0 (pass mode 10 is kept).
bool ClearsPassMode(uint8_t g10, uint8_t byte6) { return g10 == 2 && byte6 == 0; }

// The print-time estimate: print method 1 counts 10 a pass over 6; the others
// count by density code over 4 (FastMode under method 0 counts 9).
int32_t PrintTime(const CTvpFile& f) {
  const int32_t m = PrintMethodOf(f);
  const uint8_t code = f.printMode();
  int32_t factor = 10, divisor = 4;
  if (m == 1)
    divisor = 6;
  else if (code == 0x23)
    factor = 12;
  else if (code == 0x3C)
    factor = 14;
  else if (code == 0x3B)
    factor = 15;
  else if (m == 0 && f.fastMode() != 0)
    factor = 9;
  const int32_t p = f.Settings(14);
  int32_t t = f.multiplePass() != 0 ? (p - 8) * factor + 80 : p * factor;
  if (f.Settings(10) != 0) t *= 2;
  return t * 10 / divisor;
}

void Fill(const CTvpFile& file, uint8_t* info) {
  FillExtractDataInfo(file, reinterpret_cast<QVRmaxExtractDataInfo*>(info));
}

}  // namespace

constinit const TvpReaderModel kReaderModel =
    GenerationReaderModel(PrintTime, ResolutionClass, ClearsPassMode, sizeof(QVRmaxExtractDataInfo), Fill);

void FillExtractDataInfo(const CTvpFile& f, QVRmaxExtractDataInfo* info) {
  // Names cut to their field less one: the record keeps a terminating zero.
  std::memcpy(info->szJobName, f.jobName(), sizeof info->szJobName - 1);
  std::memcpy(info->szPlatenName, f.platenName(), sizeof info->szPlatenName - 1);
  FillSharedExtractInfo(f, info);
}

}  // namespace qv::modelapi::qvrmax

// The readers of the QVR-5 printers as entries of the shared reader core.
#include "qvr5sp/qvr5_readers.h"

#include "QVR5SPApi.h"

namespace qv::modelapi::dtg5 {

using H = TvpHandler;

constinit const TvpRecordRule kReaderRecords[2] = {
    {0xB5,
     H::kPlatenHeight,
     {8},
     tvp::kIllegalPlatenHeight,
     "illegal platen height command",
     tvp::kIncompletePlatenHeight,
     "incomplete platen height command"},
    {0xA6,
     H::kExtraDotCount,
     {40},
     tvp::kIllegalDotCount,
     "illegal dot count command",
     tvp::kIncompleteDotCount,
     "incomplete dot count command"},
};

constinit const TvpPlane kExtraInkPlanes[4] = {
    {0xAB, 4, 0, ""},
    {0xAC, 5, 0, ""},
    {0xAD, 6, 0, ""},
    {0xAE, 7, 0, ""},
};

constinit const float kExtraWhiteFactors[14] = {1.0f, 1.0f, 1.25f, 1.375f, 1.5f, 1.125f, 1.0f,
                                                1.5f, 2.0f, 0.25f, 0.75f,  0.5f, 1.25f,  1.75f};

// 600 dpi across: class 0; else 3 at 600 down, 2 at 900 down, else the
// resolution code (driver settings 2, byte 6) gives 1, or 4 when it is 0.
uint8_t ResolutionClass(uint16_t x, uint16_t y, uint8_t byte6) {
  if (x == 600) return 0;
  if (y == 600) return 3;
  if (y == 900) return 2;
  return byte6 != 0 ? 1 : 4;
}
uint8_t UnusedResolutionMode(uint16_t, uint8_t) { return 1; }

// The pass mode is always graphics-start byte 10.
bool KeepsPassMode(uint8_t, uint8_t) { return false; }

// The factor by density code alone (neither print method nor FastMode), and
// 2.5 a factor-weighted pass.
int32_t PrintTime(const CTvpFile& f) {
  const uint8_t code = f.printMode();
  const int32_t factor = code == 0x23 ? 12 : code == 0x3C ? 14 : code == 0x3B ? 15 : 10;
  const int32_t p = f.Settings(14);
  int32_t t = f.multiplePass() != 0 ? (p - 8) * factor + 80 : p * factor;
  if (f.Settings(10) != 0) t *= 2;
  return int32_t(t * 2.5);
}

}  // namespace qv::modelapi::dtg5

namespace qv::modelapi::qvr5sp {

namespace {

void Fill(const CTvpFile& f, uint8_t* bytes) {
  auto* info = reinterpret_cast<QVR5SPExtractDataInfo*>(bytes);
  dtg5::FillReaderInfo(f, info);
  const uint8_t b15 = f.Settings2(15);
  info->byColorMode = (f.inkSet() & 0xE0) == 0x40 ? 1 : 0;
  info->byExtraInkSetting = b15 == 0xFE ? 0 : b15;
  info->bBleedReduce = (f.Settings(30) & 4) ? 1 : 0;
  info->iOrangeBalance = int32_t(int8_t(f.Settings2(7)));
  info->iGreenBalance = int32_t(int8_t(f.Settings2(8)));
  info->iExtraInk = int32_t(f.extraInk());
}

}  // namespace

constinit const TvpReaderModel kReaderModel = dtg5::MakeReaderModel(true, sizeof(QVR5SPExtractDataInfo), Fill);

}  // namespace qv::modelapi::qvr5sp

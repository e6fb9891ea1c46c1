// The QVR-5 option rules over a record layout.
#include "qvr5sp/qvr5_rules.h"

#include <cstring>

#include "params/job_settings.h"
#include "params/system_info.h"

namespace qv::modelapi::dtg5 {

namespace {

// With this bit a white-ink record keeps its own ink volume and double printing, which are then
// range-checked, and gets the wider highlight limits.
constexpr uint32_t kSpecialBit = 0x20000;
// Moves the permitted choke from 0..10 to 4..14.
constexpr uint32_t kWideChokeBit = 0x10000;

// An absent field reads as 0 and a write to it is dropped. That lets one set of rules serve both
// layouts without asking at each field which model it is.
uint8_t U8(const uint8_t* rec, uint16_t off) { return off == kNoField ? 0 : rec[off]; }
// memcpy, because a field may lie at an offset that is not aligned for a 32-bit read.
uint32_t U32(const uint8_t* rec, uint16_t off) {
  uint32_t v = 0;
  if (off != kNoField) std::memcpy(&v, rec + off, 4);
  return v;
}
int32_t I32(const uint8_t* rec, uint16_t off) { return int32_t(U32(rec, off)); }
void Set8(uint8_t* rec, uint16_t off, uint8_t v) {
  if (off != kNoField) rec[off] = v;
}
void Set32(uint8_t* rec, uint16_t off, uint32_t v) {
  if (off != kNoField) std::memcpy(rec + off, &v, 4);
}
// Does no bounds check: off + 4 must lie within the vector, which callers size from the model's
// output layout.
void Put32(std::vector<uint8_t>& out, size_t off, uint32_t v) { std::memcpy(out.data() + off, &v, 4); }
// Both limits are allowed values. The 64-bit parameters take bytes and signed balances alike
// without changing their value.
bool Outside(int64_t v, int64_t lo, int64_t hi) { return v < lo || v > hi; }

// A view of one record through the layout.
struct View {
  // Nothing is cached: each question reads the record anew, so Normalize sees its own earlier
  // writes through the same view.
  const Layout& l;
  const uint8_t* rec;
  const dtg::RecordLayout& b() const { return l.base; }
  uint8_t method() const { return U8(rec, b().printMethod); }
  uint8_t ink() const { return U8(rec, b().ink); }
  uint8_t resolution() const { return U8(rec, b().resolution); }
  uint32_t reserved1() const { return U32(rec, b().reserved1); }
  // Ink 2 counts as both white and colour, and ink 3, black alone, as neither.
  bool white() const { return ink() == 1 || ink() == 2; }
  bool colour() const { return ink() == 0 || ink() == 2; }
  // DTF cut sheet, or a record marked special by the caller.
  bool special() const { return method() == 2 || (reserved1() & kSpecialBit) != 0; }
  bool flag(uint16_t off) const { return U32(rec, off) != 0; }
  // The two resolutions of the full pass set (1200 x 1200 dpi and its HQ form).
  bool fullResolution() const { return resolution() == 1 || resolution() == 4; }
};

// The highest highlight for the record's resolution. At resolution 1 an ordinary record may go to
// 9, or to 13 with divide set; at resolution 2 it stops at 3, where a special one may reach 11.
int HighlightMaximum(const View& v) {
  const uint8_t res = v.resolution();
  if (v.special()) return res == 3 ? 7 : res == 2 ? 11 : 13;
  switch (res) {
    case 1: return v.flag(v.b().divide) ? 13 : 9;
    case 4: return 5;
    case 2: return 3;
    default: return 1;
  }
}

// Indexed by byResolution and written side by side by MakeImgProcess. The tables part at 2 and 3:
// resolution 2 gives 3 and 4, resolution 3 gives 3 and 0.
constexpr uint32_t kResolutionClassA[5] = {0, 3, 3, 3, 3};
constexpr uint32_t kResolutionClassB[5] = {0, 3, 4, 0, 3};

}  // namespace

// Indexed by byPlatenSize, at 600 units an inch: 16 x 600 = 9600. The first offset centres the
// width on the 14-inch platen: for 10x12, (8400 - 6000) / 2 = 1200, and for 24x24, (8400 - 14400)
// / 2 = -3000. The second offset follows no such formula, so it cannot be recomputed.
constinit const dtg::PlatenRow kPlatens[7] = {
    {"16x21", 9600, 12600, -600, -591},   {"16x18", 9600, 10800, -600, -600}, {"14x16", 8400, 9600, 0, 0},
    {"10x12", 6000, 7200, 1200, 1200},    {"7 x 8", 4200, 4800, 2100, 1800},  {"24x24", 14400, 14400, -3000, -1169},
    {"18x22", 10800, 13200, -1200, -694},
};

constinit const RecordOpsModel kRecordOps = {{2048, 2048}, 8, 10, 255, true, true};

// Same order as kPlatens, so one platen size selects the matching row in both.
constinit const PlatenInches kBitmapCanvases[7] = {
    {16.0f, 21.0f}, {16.0f, 18.0f}, {14.0f, 16.0f}, {10.0f, 12.0f}, {7.0f, 8.0f}, {24.0f, 24.0f}, {18.0f, 22.0f},
};

// Returns the code of the first rule broken, or 0. The record is judged as it stands, without
// Normalize, so values that an option makes irrelevant are skipped here rather than refused. The
// order decides which error is reported when several apply.
int32_t Check(const Model& m, const uint8_t* rec, int32_t relaxed) {
  const Layout& l = m.layout;
  const dtg::RecordLayout& b = l.base;
  const View v{l, rec};
  // The lowest resolution and minimum whiteness.
  const uint32_t setupMode = img::ReadToolsDword(m.rules.toolsKey, "SetupMode");
  // Either the caller or the SetupMode setting can lower this floor. Relaxing affects the two
  // floors here and no other limit.
  const int resolutionFloor = (relaxed != 0 || (setupMode & img::kSetupModeLowResolution) != 0) ? 0 : 1;
  const int minWhiteFloor = (relaxed != 0 || (setupMode & img::kSetupModeMinWhiteZero) != 0) ? 0 : 1;
  // 2 to 6.
  if (const int32_t rc = dtg::CheckOutputAndCopies(b, rec); rc != 0) return rc;
  const uint8_t method = v.method();
  if (method != 0 && method != 2) return code::option::kJobPrintMethod;
  const uint8_t platen = U8(rec, b.platenSize);
  // Size 0 is refused although kPlatens has a row for it.
  if (platen < 1 || platen > 6) return code::option::kJobPlaten;
  // Limited to method 0, because Normalize sets the height of the other method to 18, which would
  // fail this test.
  if (method == 0 && v.flag(l.platenHeightFlag) && U8(rec, l.platenHeight) > 7) return code::option::kJobPlatenHeight;
  const uint8_t ink = v.ink();
  // Method 2 requires white ink, so it accepts 1 and 2 but neither colour alone nor black alone.
  if (method == 0 ? ink > 3 : (ink != 1 && ink != 2)) return code::option::kJobInk;
  // The extra inks.
  if (HasExtraInks(m) && v.colour()) {
    const uint8_t extra = U8(rec, l.extraColors);
    if (extra > 1) return code::option::kJobExtraInk;
    // The colour mode matters only with the extra colours on, so a leftover value is ignored
    // otherwise.
    if (extra == 1 && U8(rec, l.colorMode) > 1) return code::option::kJobExtraColorMode;
  }
  // Resolution.
  const uint8_t res = v.resolution();
  if (method == 2) {
    // Resolution 4 needs white ink under method 0: ink 0 stops at 3, while ink 2 may use 4.
    if (res != 1 && res != 4) return code::option::kJobResolution;
  } else if (res < resolutionFloor || res > (v.white() ? 4 : 3)) {
    return code::option::kJobResolution;
  }
  // Colour volume and double printing.
  const bool reservedSpecial = (v.reserved1() & kSpecialBit) != 0;
  // An ordinary white-ink record skips this test because Normalize overwrites its volume with 10.
  if ((!v.white() || reservedSpecial || method == 2) && Outside(U8(rec, b.inkVolume), 1, 10))
    return code::option::kJobInkVolume;
  // Method 2 is not named here: Normalize sets its double printing to 0.
  if ((!v.white() || reservedSpecial) && U8(rec, b.doublePrint) > 3) return code::option::kJobDoublePrint;
  // White.
  if (v.white()) {
    const uint8_t highlight = U8(rec, b.highlight);
    // Zero is tested apart since the helper gives only the upper limit.
    if (highlight == 0 || highlight > HighlightMaximum(v)) return code::option::kJobHighlight;
    if (Outside(U8(rec, b.mask), 1, 5)) return code::option::kJobMask;
    // A span counts only while its switch is on, so an old value behind a cleared switch does not
    // block the job.
    if (ink == 2 && v.flag(b.pause) && U8(rec, b.pauseSpan) > 60) return code::option::kJobPauseSpan;
    if (v.flag(b.divide) && U8(rec, b.divideSpan) > 60) return code::option::kJobDivideSpan;
    if (v.flag(b.transColor) && U8(rec, b.tolerance) > 50) return code::option::kJobTolerance;
    if (ink == 2) {
      const uint8_t minWhite = U8(rec, b.minWhite);
      if (minWhite < minWhiteFloor || minWhite > (method == 2 ? 2 : 6)) return code::option::kJobMinWhite;
      // Choke 12 passes with the bit set and fails without it; choke 2 does the reverse.
      const bool wide = (v.reserved1() & kWideChokeBit) != 0;
      if (Outside(U8(rec, b.choke), wide ? 4 : 0, wide ? 14 : 10)) return code::option::kJobChoke;
    }
  }
  // Picture adjustments.
  if (U8(rec, b.saturation) > 40) return code::option::kJobSaturation;
  if (U8(rec, b.brightness) > 40) return code::option::kJobBrightness;
  if (U8(rec, b.contrast) > 40) return code::option::kJobContrast;
  // Colour balances of the inks printed.
  if (v.colour()) {
    if (Outside(I32(rec, b.cyan), -5, 5)) return code::option::kJobCyanBalance;
    if (Outside(I32(rec, b.magenta), -5, 5)) return code::option::kJobMagentaBalance;
    if (Outside(I32(rec, b.yellow), -5, 5)) return code::option::kJobYellowBalance;
    if (Outside(I32(rec, b.black), -5, 5)) return code::option::kJobBlackBalance;
    if (HasExtraInks(m) && U8(rec, l.extraColors) == 1) {
      if (Outside(I32(rec, l.orange), -5, 5)) return code::option::kJobOrangeBalance;
      if (Outside(I32(rec, l.green), -5, 5)) return code::option::kJobGreenBalance;
    }
  } else if (ink == 3 && Outside(I32(rec, b.black), -5, 5)) {
    return code::option::kJobBlackBalance;
  }
  // The transfer layer, made for this resolution and platen.
  const uint8_t transLayer = U8(rec, b.transLayer);
  if (transLayer > 2) return code::option::kJobTransLayerMode;
  // Comes last because it looks into a file and needs a platen and resolution already found valid.
  if (transLayer == 2)
    return img::CheckTransferFileHead(reinterpret_cast<const char*>(rec + b.transFile), b.transFileSize, platen,
                                      int32_t(res));
  return 0;
}

// Brings a record into the form the builders and estimates expect, by resetting options that its
// ink, method or resolution cannot use. It edits in place, so callers pass a copy. Later steps
// read what earlier ones wrote, so the order matters.
void Normalize(const Model& m, uint8_t* rec) {
  const Layout& l = m.layout;
  const dtg::RecordLayout& b = l.base;
  const View v{l, rec};
  const uint8_t ink = v.ink();
  if (ink != 2) {
    Set8(rec, b.choke, 0);
    Set32(rec, b.ecoMode, 0);
    Set32(rec, l.bleedReduce, 0);
  }
  // On the layout without extra colours this reads 0 and enters the branch, where both writes are
  // dropped.
  if (U8(rec, l.extraColors) == 0) {
    Set8(rec, l.colorMode, 0);
    Set32(rec, l.bleedReduce, 0);
  }
  // Eco mode wins over bleeding reduction. It must follow the ink step, which may just have
  // cleared eco mode.
  if (v.flag(b.ecoMode)) Set32(rec, l.bleedReduce, 0);
  if (ink == 1 || ink == 3) Set8(rec, l.extraColors, 0);
  if (!v.special() && ink == 1) Set32(rec, b.multiple, 0);
  if (v.method() != 0) {
    // Must precede the last step: a method 2 record at resolution 3 becomes 1 here, and so keeps
    // its multiple and one-direction settings there.
    if (!v.fullResolution()) Set8(rec, b.resolution, 1);
    Set32(rec, b.divide, 0);
    Set8(rec, b.doublePrint, 0);
    Set32(rec, b.pause, 0);
    Set32(rec, b.materialBlack, 0);
    Set32(rec, l.bleedReduce, 0);
    Set32(rec, l.platenHeightFlag, 1);
    Set8(rec, l.platenHeight, 18);
  }
  // Without white ink there is no transparent colour, and the colour returns to the dialog's
  // default.
  if (ink == 0 || ink == 3) {
    Set32(rec, b.transColor, 0);
    Set32(rec, b.colorTrans, 0xFFFFFF);
  } else if (!v.special()) {
    Set8(rec, b.inkVolume, 10);
    Set8(rec, b.doublePrint, 0);
  }
  if (!v.fullResolution()) {
    Set32(rec, b.divide, 0);
    Set32(rec, b.pause, 0);
    Set32(rec, b.multiple, 0);
    Set32(rec, b.uniDirection, 0);
    Set8(rec, b.doublePrint, 0);
  }
}

int32_t Whiteness(const Model& m, const uint8_t* rec) { return dtg::Whiteness(m.rules, rec); }

// Method 0 uses the shared rule. Otherwise multiple gives 16 passes, and without it resolution 4
// gives 8 and the rest 4.
int32_t PassCount(const Model& m, uint8_t* rec) {
  const View v{m.layout, rec};
  if (v.method() == 0) return dtg::PassCount(m.rules, rec);
  if (v.flag(m.layout.base.multiple)) return 16;
  return v.resolution() == 4 ? 8 : 4;
}

// Works on 25 units a pass, scaled by d tenths. It copies the record because PassCount takes a
// writable pointer, while this one promises not to change its input.
int32_t PrintTime(const Model& m, const uint8_t* rec) {
  const dtg::RecordLayout& b = m.layout.base;
  std::vector<uint8_t> copy(rec, rec + b.size);
  const int32_t c = 25 * PassCount(m, copy.data());
  const View v{m.layout, rec};
  const bool multiple = v.flag(b.multiple);
  int32_t d = 10;
  if (v.method() == 2) {
    if (v.resolution() == 1 && !multiple) d = 15;
  } else if (v.method() == 0 && v.resolution() == 4) {
    d = (img::ReadToolsDword(m.rules.toolsKey, "SetupMode") & img::kSetupModeFastHq) != 0 ? 15 : 14;
  }
  // With multiple, the first 200 units stay unscaled: c = 400 and d = 14 give 14 x 200 / 10 + 200
  // = 480. Without it, method 2 at resolution 1 has 4 passes, so 15 x 100 / 10 = 150. Multiplying
  // first keeps the tenths from being lost in integer division.
  const int32_t time = multiple ? d * (c - 200) / 10 + 200 : d * c / 10;
  return v.flag(b.uniDirection) ? 2 * time : time;
}

// Expects a normalised record. The buffer starts as zeros, so offsets not written below stay 0,
// and most offsets count from the platen row, whose place depends on the model.
std::vector<uint8_t> MakePrintArea(const Model& m, const uint8_t* rec) {
  const Layout& l = m.layout;
  const dtg::RecordLayout& b = l.base;
  const OutputLayout& o = m.output;
  std::vector<uint8_t> out(o.areaSize, 0);
  Put32(out, 0, U8(rec, b.ink));
  if (o.areaExtraAt != kNoField) Put32(out, o.areaExtraAt, U8(rec, l.extraColors));
  const size_t row = o.areaRowAt;
  const uint8_t platen = U8(rec, b.platenSize);
  // Guards the table index; an unknown size leaves the platen's values at 0.
  if (platen < m.rules.platenCount) dtg::PutPlatenRow(m.rules.platens[platen], out.data() + row);
  Put32(out, row + 52, U32(rec, l.platenHeightFlag));
  Put32(out, row + 56, U8(rec, l.platenHeight));
  Put32(out, row + 60, 1);   // compression mode
  Put32(out, row + 64, 99);  // compression ratio limit
  Put32(out, row + 68, U32(rec, b.copies));
  // Copies no terminator. A name of the full 128 bytes ends at row + 328, and the zeros up to row
  // + 332 close it.
  std::memcpy(out.data() + row + 201, rec + b.jobName,
              strnlen(reinterpret_cast<const char*>(rec + b.jobName), b.jobNameSize < 128 ? b.jobNameSize : 128));
  Put32(out, row + 332, 1);  // a 64-bit 1
  Put32(out, row + 340, U32(rec, b.uniDirection));
  Put32(out, row + 352, 1);
  Put32(out, row + 356, U32(rec, b.materialBlack));
  Put32(out, row + 360, U32(rec, b.multiple));
  Put32(out, row + 364, U8(rec, b.doublePrint));
  Put32(out, row + 372, U8(rec, b.printMethod) != 0 ? 2 : 0);
  return out;
}

std::vector<uint8_t> MakeWhiteLayer(const Model& m, const uint8_t* rec) {
  const Layout& l = m.layout;
  const dtg::RecordLayout& b = l.base;
  const OutputLayout& o = m.output;
  const View v{l, rec};
  std::vector<uint8_t> out(o.whiteSize, 0);
  dtg::FillWhiteCore(m.rules, rec, out.data());
  // Ink 2 without multiple gives 4. With multiple it gives 2, unless pause is on, or divide is on
  // at resolution 1 or 4.
  const bool fourPass =
      v.white() && (!v.flag(b.multiple) || v.flag(b.pause) || (v.flag(b.divide) && v.fullResolution()));
  Put32(out, 60, fourPass ? 4 : 2);
  Put32(out, 72, U32(rec, b.ecoMode));
  if (o.whiteBleedAt != kNoField) Put32(out, o.whiteBleedAt, U32(rec, l.bleedReduce));
  // Counted from the end, because the block's size depends on the model.
  Put32(out, o.whiteSize - 4, v.method() != 0 ? 1 : 0);
  return out;
}

// The block has three parts: fixed offsets at the front, a run of words packed behind the white
// layer, and a tail at shifted offsets with the system block at its very end.
std::vector<uint8_t> MakeImgProcess(const Model& m, const uint8_t* rec, int32_t pass, uint32_t ownVersion) {
  const Layout& l = m.layout;
  const dtg::RecordLayout& b = l.base;
  const OutputLayout& o = m.output;
  std::vector<uint8_t> out(o.paramSize, 0);
  const uint8_t res = U8(rec, b.resolution);
  Put32(out, 0, res < 5 ? kResolutionClassA[res] : 0);
  Put32(out, 4, res < 5 ? kResolutionClassB[res] : 0);
  Put32(out, 8, res == 4 ? 1 : 0);
  const uint8_t transLayer = U8(rec, b.transLayer);
  // Mode 1 of the transfer layer gives 0 whatever the pass; otherwise file output, for which Build
  // passes 1, gives 1 and printing gives 2.
  Put32(out, 16, transLayer == 1 ? 0 : (pass != 0 ? 1 : 2));
  Put32(out, 20, 1);
  const std::vector<uint8_t> white = MakeWhiteLayer(m, rec);
  std::memcpy(out.data() + dtg::kParamWhiteOffset, white.data(), white.size());
  // Starts behind the white layer, so a longer layer moves all the following words along. The
  // order of the put calls is the format: inserting or swapping one shifts the rest.
  size_t at = dtg::kParamWhiteOffset + white.size();
  auto put = [&](uint32_t value) {
    Put32(out, at, value);
    at += 4;
  };
  put(U32(rec, b.transColor));
  put(U32(rec, b.colorTrans));
  // Stored one higher than the option: 30 becomes 31, and 0 becomes 1.
  put(U8(rec, b.tolerance) + 1u);
  put(U8(rec, b.saturation));
  put(U8(rec, b.brightness));
  put(U8(rec, b.contrast));
  put(U32(rec, b.pause));
  put(U8(rec, b.pauseSpan));
  put(U32(rec, b.divide));
  put(U8(rec, b.divideSpan));
  put(U32(rec, b.cyan));
  put(U32(rec, b.magenta));
  put(U32(rec, b.yellow));
  put(U32(rec, b.black));
  // These three words push the ink volume 12 bytes further on, so the model's sizes and tail shift
  // have to allow for them.
  if (HasExtraInks(m)) {
    put(U32(rec, l.orange));
    put(U32(rec, l.green));
    put(U8(rec, l.colorMode));
  }
  // Volume is stored as the distance from full: 10 gives 0, 7 gives 3 and 1 gives 9.
  put(uint32_t(10 - int32_t(U8(rec, b.inkVolume))));
  const size_t tail = o.paramTailShift;
  Put32(out, tail + 944, 180);
  Put32(out, tail + 964, 1);  // a 64-bit 1: the high word stays 0
  Put32(out, tail + 972, transLayer);
  // strnlen stops at the field's size, so a path that fills its field without a terminator is not
  // read beyond it.
  std::memcpy(out.data() + tail + 976, rec + b.transFile,
              strnlen(reinterpret_cast<const char*>(rec + b.transFile), b.transFileSize < 260 ? b.transFileSize : 260));
  dtg::FillSystemBlock(m.rules, rec, ownVersion, out.data() + o.paramSize - sizeof(img::SystemInfoBlock));
  return out;
}

// Normalises a copy, so the estimate matches what Build would send while the caller's record stays
// as entered.
void Estimate(const Model& m, const uint8_t* record, int32_t* printTime, int32_t* whiteness) {
  std::vector<uint8_t> copy(record, record + m.layout.base.size);
  Normalize(m, copy.data());
  *printTime = PrintTime(m, copy.data());
  *whiteness = Whiteness(m, copy.data());
}

JobFacts Facts(const Model& m, const uint8_t* record) {
  JobFacts f = dtg::Facts(m.rules, record);
  f.transWriterResolution = U8(record, m.layout.base.resolution);
  return f;
}

// Both blocks come from one normalised copy, so they agree with each other. The parameter block is
// emptied first, so that reusing out without withParam leaves no old data behind.
void Build(const Model& m, const uint8_t* record, bool fileOutput, bool withParam, uint32_t ownVersion,
           OpenRecords* out) {
  std::vector<uint8_t> copy(record, record + m.layout.base.size);
  Normalize(m, copy.data());
  out->area = MakePrintArea(m, copy.data());
  out->param.clear();
  if (withParam) out->param = MakeImgProcess(m, copy.data(), fileOutput ? 1 : 0, ownVersion);
}

// Reads the size back from the built print area, 36 and 40 bytes into the platen row. An area too
// short to hold both gives 0 by 0.
Canvas CanvasOf(const Model& m, const OpenRecords& records) {
  const size_t row = m.output.areaRowAt;
  int32_t w = 0, h = 0;
  if (records.area.size() >= row + 44) {
    std::memcpy(&w, records.area.data() + row + 36, 4);
    std::memcpy(&h, records.area.data() + row + 40, 4);
  }
  return Canvas{w, h};
}

}  // namespace qv::modelapi::dtg5

namespace qv::modelapi::dtg5 {

constinit const std::array<LanguagePair, 18> kLanguages =
    img::SetupLanguagesOf({2052, 1031, 3082, 1036, 1040, 1041, 1042, 1049, 1055});

}  // namespace qv::modelapi::dtg5

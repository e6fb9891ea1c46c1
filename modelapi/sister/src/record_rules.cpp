// The option rules over a record layout.
#include "sister/record_rules.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "params/job_settings.h"
#include "params/system_info.h"
#include "platform/paths.h"

namespace qv::modelapi::dtg {

namespace {

// Tested in uiReserved1, whose low byte FillSystemBlock reads as the caller kind. Under print
// method 0 it selects the wider highlight range and the second whiteness table.
constexpr uint32_t kSpecialBit = 0x20000;
// Shifts the accepted choke range from 0..10 to 4..14.
constexpr uint32_t kWideChokeBit = 0x10000;

uint8_t U8(const uint8_t* rec, uint16_t off) { return rec[off]; }
// Copied rather than cast, because a table offset need not be aligned for a 32-bit read.
uint32_t U32(const uint8_t* rec, uint16_t off) {
  uint32_t v;
  std::memcpy(&v, rec + off, 4);
  return v;
}
int32_t I32(const uint8_t* rec, uint16_t off) { return int32_t(U32(rec, off)); }
void Set8(uint8_t* rec, uint16_t off, uint8_t v) { rec[off] = v; }
void Set32(uint8_t* rec, uint16_t off, uint32_t v) { std::memcpy(rec + off, &v, 4); }
void Put32(uint8_t* out, size_t off, uint32_t v) { std::memcpy(out + off, &v, 4); }

// A text that fills its field has no terminator, so the length is bounded by the field size.
std::string Text(const uint8_t* rec, uint16_t off, uint16_t size) {
  const char* p = reinterpret_cast<const char*>(rec + off);
  return std::string(p, strnlen(p, size));
}

// A view of one record through the layout.
struct View {
  // Both members refer to the caller's data and nothing is cached, so a view sees every later
  // write to the record and must not outlive it.
  const RecordLayout& l;
  const uint8_t* rec;
  uint8_t method() const { return U8(rec, l.printMethod); }
  uint8_t ink() const { return U8(rec, l.ink); }
  uint32_t reserved1() const { return U32(rec, l.reserved1); }
  bool white() const { return ink() == 1 || ink() == 2; }
  bool reservedSpecial() const { return (reserved1() & kSpecialBit) != 0; }
  bool special() const { return method() == 1 || method() == 2 || reservedSpecial(); }
  bool flag(uint16_t off) const { return U32(rec, off) != 0; }
};

// The 64-bit arguments let unsigned bytes and signed balances share one test without a sign
// conversion.
bool Outside(int64_t v, int64_t lo, int64_t hi) { return v < lo || v > hi; }

constexpr int32_t kWhitenessDtg[14] = {0, 200, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700, 750, 800};
constexpr int32_t kWhitenessOther[14] = {0, 50, 75, 100, 125, 150, 175, 200, 225, 250, 275, 300, 325, 350};
// Indexed by resolution code 0 to 4.
constexpr int32_t kColourPasses[5] = {2, 4, 3, 2, 4};
// Rows are resolution codes, columns highlights 0 to 13. Column 0 equals kColourPasses for each
// row, which PassCount relies on when a divided print has its highlight cleared.
constexpr int32_t kWhitePasses[5][14] = {
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {4, 4, 4, 4, 4, 4, 5, 5, 6, 6, 8, 8, 8, 8},
    {3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}, {2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8},
    {4, 4, 4, 4, 4, 4, 5, 5, 6, 6, 8, 8, 8, 8},
};
// Entry 0 gives the same 20 as mask 3. Check demands 1..5 for white inks only, so a colour record
// may still carry 0.
constexpr int32_t kMaskValues[6] = {20, 0, 10, 20, 30, 40};

}  // namespace

constinit const PlatenRow kFamilyPlatens[5] = {
    {"16x21", 1600, 2100, -100, -100}, {"16x18", 1600, 1800, -100, -100}, {"14x16", 1400, 1600, 0, 0},
    {"10x12", 1000, 1200, 200, 200},   {"7 x 8", 700, 800, 350, 300},
};

// strncpy zero-fills the rest of the 36 name bytes, so out needs no clearing first. A name must
// stay under 36 characters to keep its terminator.
void PutPlatenRow(const PlatenRow& row, uint8_t* out) {
  std::strncpy(reinterpret_cast<char*>(out), row.name, 36);
  Put32(out, 36, uint32_t(row.width));
  Put32(out, 40, uint32_t(row.height));
  Put32(out, 44, uint32_t(row.offsetX));
  Put32(out, 48, uint32_t(row.offsetY));
}

int32_t WhitenessOf(bool special, uint8_t highlight) {
  if (highlight >= 14) return 0;  // an unchecked record never indexes past the table
  return special ? kWhitenessOther[highlight] : kWhitenessDtg[highlight];
}

uint32_t MaskValue(uint8_t mask) { return mask < 6 ? uint32_t(kMaskValues[mask]) : 0u; }

int32_t CheckOutputAndCopies(const RecordLayout& l, const uint8_t* rec) {
  // The output file must not be a folder.
  if (rec[l.fileName] != 0) {
    std::error_code ec;
    // The error_code overload does not throw: a path that is missing or can't be examined counts
    // as no folder and passes.
    if (std::filesystem::is_directory(
            platform::PathFromAnsiField(reinterpret_cast<const char*>(rec + l.fileName), l.fileNameSize), ec))
      return code::option::kJobFileNameIsFolder;
  }
  const uint32_t copies = U32(rec, l.copies);
  // Read unsigned, so a negative count becomes a huge one and fails the upper limit.
  if (copies == 0 || copies > 999) return code::option::kJobCopies;
  return 0;
}

// The order of the tests decides which code a record with several faults returns. Fields that the
// method and ink leave unused are mostly not tested, and the record is not changed.
int32_t Check(const Rules& r, const uint8_t* rec, int32_t relaxed) {
  const RecordLayout& l = r.layout;
  const View v{l, rec};
  // The lowest minimum whiteness.
  const uint32_t setupMode = img::ReadToolsDword(r.toolsKey, "SetupMode");
  // Either the caller's relaxed argument or the setup bit is enough to let byMinWhite be 0.
  const int minWhiteFloor = (relaxed != 0 || (setupMode & img::kSetupModeMinWhiteZero) != 0) ? 0 : 1;
  // Output file and copies.
  if (const int32_t rc = CheckOutputAndCopies(l, rec); rc != 0) return rc;
  const uint8_t method = v.method();
  if (method > 2) return code::option::kJobPrintMethod;
  // Platen, ink, quality and resolution of each method.
  const uint8_t platen = U8(rec, l.platenSize), ink = v.ink();
  if (method == 1) {
    if (platen != 0) return code::option::kJobPlaten;
    if (ink != 1 && ink != 2) return code::option::kJobInk;
    if (U8(rec, l.quality) > 2) return code::option::kJobQuality;
  } else if (method == 2) {
    if (platen > 4) return code::option::kJobPlaten;
    if (ink != 1 && ink != 2) return code::option::kJobInk;
    // Resolution is tested for method 2 alone, since Normalize overwrites it with 1 for the other
    // methods.
    const uint8_t res = U8(rec, l.resolution);
    if (res != 1 && res != 4) return code::option::kJobResolution;
  } else {
    if (platen > 4) return code::option::kJobPlaten;
    if (ink > 3) return code::option::kJobInk;
  }
  // Colour volume and double printing.
  if (!v.white() || v.reservedSpecial()) {
    // MakeImgProcess stores 10 minus this value, so the range 1..10 keeps the stored number within
    // 9..0.
    if (Outside(U8(rec, l.inkVolume), 1, 10)) return code::option::kJobInkVolume;
    if (U8(rec, l.doublePrint) > 3) return code::option::kJobDoublePrint;
  }
  // White.
  if (v.white()) {
    // 13 is the last column of the whiteness and pass tables. A highlight of 12 thus fails on a
    // plain method 0 record but passes once bDivide is set.
    const int maxHighlight = (v.flag(l.divide) || v.special()) ? 13 : 9;
    const uint8_t highlight = U8(rec, l.highlight);
    if (highlight == 0 || highlight > maxHighlight) return code::option::kJobHighlight;
    if (Outside(U8(rec, l.mask), 1, 5)) return code::option::kJobMask;
    if (ink == 2 && v.flag(l.pause) && !v.special() && U8(rec, l.pauseSpan) > 60) return code::option::kJobPauseSpan;
    if (v.flag(l.divide) && !v.special() && U8(rec, l.divideSpan) > 60) return code::option::kJobDivideSpan;
    if (v.flag(l.transColor) && U8(rec, l.tolerance) > 50) return code::option::kJobTolerance;
    if (ink == 2) {
      const uint8_t minWhite = U8(rec, l.minWhite);
      if (minWhite < minWhiteFloor || minWhite > (v.special() ? 2 : 6)) return code::option::kJobMinWhite;
      const bool wide = (v.reserved1() & kWideChokeBit) != 0;
      // A choke of 12 passes only with the wide bit, and a choke of 2 only without it.
      if (Outside(U8(rec, l.choke), wide ? 4 : 0, wide ? 14 : 10)) return code::option::kJobChoke;
    }
  }
  // Picture adjustments.
  if (U8(rec, l.saturation) > 40) return code::option::kJobSaturation;
  if (U8(rec, l.brightness) > 40) return code::option::kJobBrightness;
  if (U8(rec, l.contrast) > 40) return code::option::kJobContrast;
  // Colour balances of the inks printed.
  if (ink == 0 || ink == 2) {
    if (Outside(I32(rec, l.cyan), -5, 5)) return code::option::kJobCyanBalance;
    if (Outside(I32(rec, l.magenta), -5, 5)) return code::option::kJobMagentaBalance;
    if (Outside(I32(rec, l.yellow), -5, 5)) return code::option::kJobYellowBalance;
  }
  // Black is also tested for ink 3, which skips the other three balances.
  if ((ink == 0 || ink == 2 || ink == 3) && Outside(I32(rec, l.black), -5, 5)) return code::option::kJobBlackBalance;
  // The transfer layer.
  const uint8_t transLayer = U8(rec, l.transLayer);
  if (transLayer > 2) return code::option::kJobTransLayerMode;
  if (transLayer == 2) {
    // Placed last, so a record that fails an earlier test never gets as far as its transfer file.
    const int32_t rc =
        img::CheckTransferFileHead(reinterpret_cast<const char*>(rec + l.transFile), l.transFileSize, platen);
    if (rc != 0) return rc;
  }
  return 0;
}

// Rewrites the record in place so that the Make functions can copy fields without repeating the
// dependencies. Ink, method and the special state are read once up front, and no write below
// changes the fields they come from.
void Normalize(const Rules& r, uint8_t* rec) {
  const RecordLayout& l = r.layout;
  const View v{l, rec};
  const uint8_t ink = v.ink();
  const bool special = v.special();
  const uint8_t method = v.method();
  if (ink != 2) {
    Set8(rec, l.choke, 0);
    Set32(rec, l.ecoMode, 0);
    Set32(rec, l.pause, 0);
    // Without bFastMode in the record type, the layout sends this write to uiReserved3.
    Set32(rec, l.fastMode, ink == 1 ? 1 : 0);
  }
  // The inner branches below serve ink 2 and special records. A method 0 record that is special
  // through its reserved bit matches neither of them and keeps its volume, double print, divide
  // and pause.
  if (!special && ink == 1) {
    Set32(rec, l.multiple, 0);
    Set8(rec, l.inkVolume, 10);
    Set8(rec, l.doublePrint, 0);
  } else if (ink == 1 || ink == 2) {
    if (!special) {
      Set8(rec, l.inkVolume, 10);
      Set8(rec, l.doublePrint, 0);
    } else if (method == 1 || method == 2) {
      Set8(rec, l.doublePrint, 0);
      Set32(rec, l.fastMode, 1);
      Set32(rec, l.divide, 0);
      Set32(rec, l.pause, 0);
    }
  } else {
    Set32(rec, l.transColor, 0);
    Set32(rec, l.colorTrans, 0xFFFFFF);
    Set32(rec, l.divide, 0);
  }
  if (method == 2) {
    Set32(rec, l.materialBlack, 0);
  } else {
    // Methods 0 and 1 have a fixed resolution code, so after this step PassCount starts method 0
    // from 4 colour passes.
    Set8(rec, l.resolution, 1);
    if (method == 1) {
      Set32(rec, l.ecoMode, 0);
      // For method 1 bMultiple is derived, not chosen: quality 2 sets it, and qualities 0 and 1
      // clear it.
      Set32(rec, l.multiple, U8(rec, l.quality) == 2 ? 1 : 0);
    }
  }
}

// Highlight 5 gives 400 for a plain method 0 record, and 150 under another method or with the
// reserved bit.
int32_t Whiteness(const Rules& r, const uint8_t* rec) {
  const View v{r.layout, rec};
  if (!v.white()) return 0;
  const uint8_t highlight = U8(rec, r.layout.highlight);
  return WhitenessOf(v.method() != 0 || v.reservedSpecial(), highlight);
}

// Example for method 0, resolution 1, ink 2, highlight 9, without bMultiple: colour is 4 and white
// is 6. The result is 6 with neither option and 10 with pause. Divide resets the highlight, so
// white drops to 4, giving 8 alone and 12 together with pause.
int32_t PassCount(const Rules& r, uint8_t* rec) {
  const RecordLayout& l = r.layout;
  const View v{l, rec};
  const uint8_t method = v.method();
  const uint8_t res = U8(rec, l.resolution);
  const bool multiple = v.flag(l.multiple);
  if (method == 1) {
    constexpr int32_t kRoll[3] = {5, 6, 8};
    const uint8_t quality = U8(rec, l.quality);
    return quality < 3 ? kRoll[quality] : 0;
  }
  if (method == 2) return multiple ? 16 : (res == 4 ? 8 : 4);
  // Guards the table lookups below, as the caller may pass a record that was not checked.
  if (method != 0 || res > 4) return 0;
  const bool divide = v.flag(l.divide);
  // This must come before the highlight is read below. It alters the caller's record, which is why
  // PrintTime and FillWhiteCore pass a copy.
  if (divide) Set8(rec, l.highlight, 0);
  const int32_t colour = kColourPasses[res] * (multiple ? 2 : 1);
  const uint8_t ink = v.ink();
  if (ink == 0 || ink == 3) return colour;
  if (ink > 3) return 0;
  const uint8_t highlight = U8(rec, l.highlight);
  if (highlight >= 14) return 0;
  // Rows 0 to 4 of the white table hold the colour count of the resolution in every column.
  const int32_t white = v.reservedSpecial() ? kColourPasses[res] : kWhitePasses[res][highlight];
  // With the reserved bit white comes from kColourPasses, which knows nothing of bMultiple, so the
  // doubling is applied here: resolution 1 gives 8, or 16 when divided.
  if (multiple && v.reservedSpecial() && ink == 1) return 2 * white * (divide ? 2 : 1);
  if (ink == 1) return white * (divide ? 2 : 1);
  const bool pause = v.flag(l.pause);
  // With neither pause nor divide the larger count covers both layers; otherwise the counts add
  // up.
  if (!pause && !divide) return white > colour ? white : colour;
  if (pause && divide) return 2 * white + colour;
  return white + colour;
}

int32_t PrintTime(const Rules& r, const uint8_t* rec) {
  const RecordLayout& l = r.layout;
  // PassCount may clear the highlight, and this record is const.
  std::vector<uint8_t> copy(rec, rec + l.size);
  const int32_t passes = PassCount(r, copy.data());
  const View v{l, rec};
  const uint8_t method = v.method();
  int32_t factor = 10;
  if (method == 2 && U8(rec, l.resolution) == 1 && !v.flag(l.multiple))
    factor = 15;
  else if (method == 0 && v.flag(l.fastMode))
    factor = 9;
  const int32_t base = v.flag(l.uniDirection) ? 200 : 100;
  // Multiplying first keeps precision, and both divisions truncate. Six passes in fast mode give
  // 100 * 6 * 9 / 10 = 540, then 540 / 4 = 135; bUniDirection doubles the base.
  return base * passes * factor / 10 / (method == 1 ? 6 : 4);
}

void MakePrintArea(const Rules& r, const uint8_t* rec, uint8_t (&out)[kAreaSize]) {
  const RecordLayout& l = r.layout;
  std::memset(out, 0, sizeof out);
  Put32(out, 0, U8(rec, l.ink));
  const uint8_t platen = U8(rec, l.platenSize);
  // A platen code past the table leaves bytes 4 to 55 zero.
  if (platen < r.platenCount) PutPlatenRow(r.platens[platen], out + 4);
  Put32(out, 56, 1);
  Put32(out, 60, 99);
  Put32(out, 64, U32(rec, l.copies));
  // At most 128 bytes land at 197 to 324. The cleared byte after them ends a name of full length.
  std::memcpy(out + 197, rec + l.jobName, strnlen(reinterpret_cast<const char*>(rec + l.jobName), 128));
  Put32(out, 328, 1);
  Put32(out, 336, U32(rec, l.uniDirection));
  Put32(out, 348, 1);
  Put32(out, 352, U32(rec, l.materialBlack));
  Put32(out, 356, U32(rec, l.multiple));
  Put32(out, 360, U8(rec, l.doublePrint));
  const uint8_t method = U8(rec, l.printMethod);
  Put32(out, 368, method);
  Put32(out, 372, method != 0 ? U8(rec, l.quality) + 1u : 0u);
}

// Does not clear out and leaves gaps between its fields, so the caller zeroes the block first.
void FillWhiteCore(const Rules& r, const uint8_t* rec, uint8_t* out) {
  const RecordLayout& l = r.layout;
  const View v{l, rec};
  const bool white = v.white();
  const uint8_t ink = v.ink();
  Put32(out, 0, white ? 1 : 0);
  Put32(out, 4, ink == 2 ? (v.flag(l.materialBlack) ? 1 : 2) : 3);
  Put32(out, 12, U8(rec, l.choke));
  Put32(out, 16, U8(rec, l.choke));
  Put32(out, 20, 1);
  const uint8_t mask = U8(rec, l.mask);
  Put32(out, 24, MaskValue(mask));
  Put32(out, 28, mask);
  // The copy keeps the record's own highlight for offset 36 below, even when the pass count was
  // taken with it cleared.
  std::vector<uint8_t> copy(rec, rec + l.size);
  Put32(out, 32, uint32_t(PassCount(r, copy.data())));
  Put32(out, 36, U8(rec, l.highlight));
  Put32(out, 52, uint32_t(Whiteness(r, rec)));
  Put32(out, 56, U8(rec, l.minWhite));
  Put32(out, 68, 1);
}

void MakeWhiteLayer(const Rules& r, const uint8_t* rec, uint8_t (&out)[kWhiteSize]) {
  const RecordLayout& l = r.layout;
  const View v{l, rec};
  std::memset(out, 0, sizeof out);
  FillWhiteCore(r, rec, out);
  // Highlight 6 with bMultiple alone gives 2; adding divide or pause gives 4.
  const bool fourPass =
      v.white() && U8(rec, l.highlight) > 5 && (!v.flag(l.multiple) || v.flag(l.divide) || v.flag(l.pause));
  Put32(out, 60, fourPass ? 4 : 2);
  Put32(out, 72, U32(rec, l.ecoMode));
  Put32(out, 76, U32(rec, l.fastMode));
}

void MakeImgProcess(const Rules& r, const uint8_t* rec, int32_t pass, uint32_t ownVersion, uint8_t (&out)[kParamSize]) {
  const RecordLayout& l = r.layout;
  std::memset(out, 0, sizeof out);
  Put32(out, 0, 3);
  Put32(out, 4, 3);
  Put32(out, 8, U8(rec, l.resolution) == 4 ? 1 : 0);
  const uint8_t transLayer = U8(rec, l.transLayer);
  // Transfer layer mode 1 gives 0 whatever the printer is; the other modes give 1 for a
  // file-output printer and 2 for the rest.
  Put32(out, 16, transLayer == 1 ? 0 : (pass != 0 ? 1 : 2));
  Put32(out, 20, 1);
  uint8_t white[kWhiteSize];
  MakeWhiteLayer(r, rec, white);
  // The 80 bytes fill offsets 24 to 103, right up to the transparent-colour fields.
  std::memcpy(out + kParamWhiteOffset, white, sizeof white);
  Put32(out, 104, U32(rec, l.transColor));
  Put32(out, 108, U32(rec, l.colorTrans));
  Put32(out, 112, U8(rec, l.tolerance) + 1u);
  Put32(out, 116, U8(rec, l.saturation));
  Put32(out, 120, U8(rec, l.brightness));
  Put32(out, 124, U8(rec, l.contrast));
  Put32(out, 128, U32(rec, l.pause));
  Put32(out, 132, U8(rec, l.pauseSpan));
  Put32(out, 136, U32(rec, l.divide));
  Put32(out, 140, U8(rec, l.divideSpan));
  Put32(out, 144, U32(rec, l.cyan));
  Put32(out, 148, U32(rec, l.magenta));
  Put32(out, 152, U32(rec, l.yellow));
  Put32(out, 156, U32(rec, l.black));
  // The scale is reversed: volume 10 is stored as 0 and volume 1 as 9.
  Put32(out, 160, uint32_t(10 - int32_t(U8(rec, l.inkVolume))));
  Put32(out, 944, 180);
  Put32(out, 964, 1);  // a 64-bit 1: the high word stays 0
  Put32(out, 972, transLayer);
  // Limited to 260 bytes even if the layout's field is larger, and ended by the cleared buffer.
  std::memcpy(out + 976, rec + l.transFile,
              strnlen(reinterpret_cast<const char*>(rec + l.transFile), l.transFileSize < 260 ? l.transFileSize : 260));

  FillSystemBlock(r, rec, ownVersion, out + kParamSystemOffset);
}

void FillSystemBlock(const Rules& r, const uint8_t* rec, uint32_t ownVersion, uint8_t* out) {
  // Caller kind and versions from the reserved words.
  const RecordLayout& l = r.layout;
  img::SystemInfoBlock block{};
  // The cast keeps the low byte alone, since bits 16 and 17 of the same word are option flags.
  const uint8_t kind = uint8_t(U32(rec, l.reserved1));
  const uint32_t version = U32(rec, l.reserved2);
  block.kind = kind == 0 ? 4 : kind;
  // The single version word belongs to the UI for kind 3 and to the caller for any other kind. The
  // version not supplied is marked to be taken from a file.
  if (block.kind == 3) {
    block.uiVersion = version;
    block.callerVersion = img::kVersionFromFile;
  } else {
    block.callerVersion = version;
    block.uiVersionWanted = img::kVersionFromFile;
  }
  img::FillSystemInfo(block, int32_t(r.modelBit));
  // Must follow FillSystemInfo, which has to see the marker first; ownVersion replaces it only
  // where it is still in place.
  if (block.uiVersionWanted == img::kVersionFromFile) block.uiVersionWanted = ownVersion;
  // Only 76 bytes (1860 - 1784) remain for the block in the image-process record, so
  // SystemInfoBlock must not outgrow them.
  std::memcpy(out, &block, sizeof block);
}

// The texts are copied into the result, so it doesn't depend on the record's lifetime. The white
// test must match View::white.
JobFacts Facts(const Rules& r, const uint8_t* rec) {
  const RecordLayout& l = r.layout;
  JobFacts f;
  f.fileName = Text(rec, l.fileName, l.fileNameSize);
  f.jobName = Text(rec, l.jobName, l.jobNameSize);
  f.white = rec[l.ink] == 1 || rec[l.ink] == 2;
  f.transLayer = rec[l.transLayer];
  f.platenSize = rec[l.platenSize];
  return f;
}

}  // namespace qv::modelapi::dtg

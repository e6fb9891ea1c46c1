// Byte images of the escape records and the fixed-size "##" records.
#include "records/record_builders.h"

#include <cstring>

namespace qv::img {
namespace {

inline uint8_t Low(int32_t v) { return static_cast<uint8_t>(v); }
// The low byte of a field's sum or difference with a small number, taken
// modulo 2^32 so that it is defined for every value the field can hold.
inline uint8_t LowPlus(int32_t v, int32_t offset) {
  return static_cast<uint8_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(offset));
}
inline uint8_t LowMinus(int32_t from, int32_t v) {
  return static_cast<uint8_t>(static_cast<uint32_t>(from) - static_cast<uint32_t>(v));
}

// "##" head plus payload of n bytes, zero-filled up to the padded size.
uint8_t* Head(uint8_t* out, CommandId id, uint32_t n) {
  // The caller's buffer must hold the padded size: with n = 2 the head takes 8 bytes and the
  // payload 4, so 12 bytes are cleared while the length field keeps 2. Builders can then set just
  // their nonzero bytes through the returned payload pointer.
  std::memset(out, 0, kSharpHeadSize + RoundUp4(n));
  PutSharpHead(out, static_cast<uint16_t>(id), n);
  return out + kSharpHeadSize;
}

void PutResolution(uint8_t* out, int32_t code) {
  if (code == 3) {
    out[0] = 4;
    out[1] = 0xB0;
  } else {
    out[0] = 2;
    out[1] = 0x58;
  }
}

}  // namespace

// bColorToWhite is tested first, so it gives 0x04 even when bWhite is off; iWhiteMode matters just
// when bWhite is set.
uint8_t InkSetByte(const RecordSettings& s) {
  if (s.bColorToWhite || (s.bWhite && s.iWhiteMode == 3)) return 0x04;
  if (!s.bWhite) return 0x10;
  return 0x14;
}

void BuildStartRecord(uint8_t* out, const RecordSettings& s, int32_t layers, int32_t passes, uint32_t startTime) {
  std::memset(out, 0, kStartRecordSize);
  std::memcpy(out, kStartMagic, 5);
  out[5] = 0x0C;
  out[6] = 0x50;
  // The end record carries the same time in the same little-endian place, so both must be given
  // one value.
  PutLE32(out + 8, startTime);
  out[12] = InkSetByte(s);
  out[13] = Low(layers);
  out[14] = Low(passes);
  out[15] = Low(s.bFileOutput);
}

void BuildEndRecord(uint8_t* out, uint32_t startTime, uint32_t trailerDistance) {
  std::memset(out, 0, kEndRecordSize);
  std::memcpy(out, kEndMagic, 5);
  PutLE32(out + 8, startTime);
  PutBE32(out + 12, trailerDistance);
}

void BuildOutputKind(uint8_t out[12], const RecordSettings& s) {
  uint8_t* p = Head(out, CommandId::OutputKind, 4);
  p[0] = s.bFileOutput == 1 ? 1 : 0;
}

void BuildCallerInfo(uint8_t out[24], const RecordSettings& s) {
  uint8_t* p = Head(out, CommandId::CallerInfo, 16);
  p[0] = static_cast<uint8_t>(s.sysKind);
  PutBE32(p + 4, s.callerVersion);
  PutBE32(p + 8, s.uiVersionWanted);
  PutBE32(p + 12, s.uiVersion);
}

void BuildPcInfo(uint8_t out[72], const RecordSettings& s) {
  uint8_t* p = Head(out, CommandId::PcInfo, 64);
  std::memcpy(p, s.osBytes, 4);
  // The name field is copied whole, 48 bytes, so it needs no terminator; it ends at offset 52,
  // where the memory figures begin.
  std::memcpy(p + 4, s.cpuName, 48);
  PutBE16(p + 52, s.totalMemoryMB);
  PutBE16(p + 54, s.freeMemoryMB);
  PutBE16(p + 56, s.freeVirtualMB);
  p[58] = 1;
}

void BuildJobOptions(uint8_t out[40], const RecordSettings& s, int32_t optionFlag) {
  uint8_t* p = Head(out, CommandId::JobOptions, 32);
  p[0] = s.iUniDirection ? 1 : 0;
  p[1] = optionFlag ? 1 : 0;
  p[2] = 1;
}

void BuildDriverSettings(uint8_t out[40], const RecordSettings& s, uint32_t now) {
  uint8_t* p = Head(out, CommandId::DriverSettings, 32);
  p[0] = 0x00;
  p[1] = 0x07;
  PutLE32(p + 2, now);
  p[6] = Low(s.iSaturation);
  p[7] = Low(s.iContrast);
  // The scale is turned round: iInkReduce 3 is stored as 7, and a value above 10 wraps, 12 giving
  // 0xFE.
  p[8] = LowMinus(10, s.iInkReduce);
  p[9] = Low(s.iLimitMode);
  p[10] = Low(s.iUniDirection);
  p[11] = s.iMaterialBlack == 0 ? 1 : 0;
  p[12] = static_cast<uint8_t>((s.iInk == 3 ? 2 : 0) | (s.bColorOff ? 1 : 0));
  p[13] = Low(s.iMask);
  p[14] = Low(s.iPassCount);
  p[15] = Low(s.iHighlight);
  p[16] = Low(s.bTransColor);
  // Three bytes, lowest first: 0x00332211 is stored as 11 22 33, and the top byte is dropped.
  p[17] = static_cast<uint8_t>(s.colorTrans);
  p[18] = static_cast<uint8_t>(s.colorTrans >> 8);
  p[19] = static_cast<uint8_t>(s.colorTrans >> 16);
  p[20] = LowPlus(s.iTolerance, -1);
  p[21] = Low(s.iChoke);
  p[22] = LowPlus(s.iWhiteFlag, 1);
  PutInt16(p + 23, s.iWhiteness);
  p[25] = Low(s.iCyanBalance);
  p[26] = Low(s.iMagentaBalance);
  p[27] = Low(s.iYellowBalance);
  p[28] = Low(s.iBrightness);
  p[29] = Low(s.iMinWhite);
  p[30] = static_cast<uint8_t>((s.bApplyWhiteFactor ? 1 : 0) | (s.bEco ? 2 : 1));
  p[31] = Low(s.iBlackBalance);
}

void BuildDriverSettings2(uint8_t out[40], const RecordSettings& s) {
  uint8_t* p = Head(out, CommandId::DriverSettings2, 32);
  // Bytes without an assignment below (7, 8, 15, 18 and 24 to 31) keep 0xFE, so this fill must
  // follow the zeroing in Head and come before the fields.
  std::memset(p, 0xFE, 32);
  p[0] = Low(s.bDivide);
  p[1] = Low(s.iDivideSpan);
  p[2] = Low(s.bPause);
  p[3] = Low(s.iPauseSpan);
  p[4] = (s.iMultiple && s.iPrintMethod != 1) ? 1 : 0;
  p[5] = (s.bFast && s.iPrintMethod != 1 && s.iPrintMethod != 2) ? 1 : 0;
  p[6] = Low(s.iPrintQuality);
  p[9] = Low(s.iDoublePrint);
  PutResolution(p + 10, s.iResolutionX);
  PutResolution(p + 12, s.iResolutionY);
  // Bytes 14 and 16 mirror each other: method 1 gives 0xFE and 2, method 2 gives 2 and 0xFE, other
  // methods give 0 and 0.
  p[14] = s.iPrintMethod == 1 ? 0xFE : (s.iPrintMethod == 2 ? 2 : 0);
  p[16] = s.iPrintMethod == 1 ? 2 : (s.iPrintMethod == 2 ? 0xFE : 0);
  // Qualities 1, 2 and 3 map to 1, 0 and 2; other values, 0 included, give 0xFE.
  p[17] = s.iRollQuality == 3 ? 2 : s.iRollQuality == 1 ? 1 : s.iRollQuality == 2 ? 0 : 0xFE;
  p[19] = Low(s.iNonBleed);
  p[20] = Low(s.iWhiteEnhance);
  p[21] = Low(s.whiteOption);
  p[22] = s.iConvICC ? 1 : 0;
  p[23] = (s.iPrintMethod == 1 || s.iPrintMethod == 2) ? (s.bBleedReduce ? 1 : 0) : 0xFE;
}

void BuildPlaten(uint8_t out[40], const RecordSettings& s) {
  uint8_t* p = Head(out, CommandId::Platen, 32);
  p[0] = 1;
  PutInt16(p + 2, s.platenWidth);
  PutInt16(p + 4, s.platenHeight);
  PutInt16(p + 6, s.platenOffsetX);
  PutInt16(p + 8, s.platenOffsetY);
}

void BuildWithRoll(uint8_t out[16]) {
  uint8_t* p = Head(out, CommandId::WithRoll, 8);
  p[0] = 1;
  p[1] = 1;
}

void BuildJobOptionPair(uint8_t out[12], const RecordSettings& s) {
  // The length field says 2, but the record fills 12 bytes because the payload is padded to 4.
  uint8_t* p = Head(out, CommandId::JobOptionPair, 2);
  p[0] = 4;
  p[1] = Low(s.whiteOption);
}

void BuildPrintCount(uint8_t out[16], const RecordSettings& s) {
  uint8_t* p = Head(out, CommandId::PrintCount, 8);
  PutInt16(p, s.iCopies < kMaxCopies ? s.iCopies : kMaxCopies);
}

void BuildFastMode(uint8_t out[16], const RecordSettings& s) {
  uint8_t* p = Head(out, CommandId::FastMode, 8);
  // iInk 1 sets the byte whatever bFast says, iInk 2 follows bFast, and other values leave the
  // zero from Head.
  if (s.iInk == 1)
    p[0] = 1;
  else if (s.iInk == 2)
    p[0] = s.bFast ? 1 : 0;
}

bool BuildHeadMove(uint8_t out[16], const RecordSettings& s) {
  // The test comes before Head, so out is untouched when false is returned and the caller must not
  // send it.
  if (s.iHeadMove != 0 && s.iHeadMove != 1) return false;
  uint8_t* p = Head(out, CommandId::HeadMove, 8);
  p[0] = s.iHeadMove == 1 ? 1 : 0;
  return true;
}

void BuildCompress(uint8_t out[16], int32_t mode) {
  uint8_t* p = Head(out, CommandId::Compress, 8);
  p[0] = Low(mode);
}

void BuildLineFeed(uint8_t out[16], int32_t line) {
  uint8_t* p = Head(out, CommandId::LineFeed, 8);
  PutInt16(p, line);
}

void BuildGraphicsEnd(uint8_t out[24], int32_t firstLine) {
  uint8_t* p = Head(out, CommandId::GraphicsEnd, 16);
  PutInt16(p + 2, firstLine);
}

// Head cannot be used here: this record has a 16-bit length field, so its payload starts at offset
// 6 instead of 8, and bytes 14 and 15 stay zero.
void BuildChecksum(uint8_t out[16], uint32_t sequence, uint32_t sum) {
  std::memset(out, 0, kChecksumRecordSize);
  out[0] = 0x23;
  out[1] = 0x23;
  PutBE16(out + 2, static_cast<uint16_t>(CommandId::RecordChecksum));
  PutBE16(out + 4, 8);
  PutBE32(out + 6, sequence);
  PutBE32(out + 10, sum);
}

// The order of the tests decides: bColorToWhite wins over a missing white plane, and a second
// white plane (3) wins over whitePairCode (2). A negative plane index means there is no such
// plane.
int32_t WhiteArrangement(const LayerDesc& d, const RecordSettings& s) {
  if (s.bColorToWhite) return 1;
  if (!s.bWhite || d.firstWhite < 0) return 0;
  if (d.secondWhite >= 0) return 3;
  if (d.whitePairCode) return 2;
  return 1;
}

void BuildGraphicsStartPayload(uint8_t out[16], const LayerDesc& d, const RecordSettings& s, int32_t layerIndex) {
  static constexpr uint8_t kLevel4Code[5] = {0x00, 0x0B, 0x08, 0x0C, 0x09};
  static constexpr uint8_t kLevel3Code[5] = {0, 5, 2, 3, 4};
  static constexpr uint8_t kDoublePrintSpan[4] = {0, 20, 45, 70};
  // An index outside 0 to 4 falls back to 0, which keeps the table lookups in range.
  const int32_t fi = (d.whiteFactorIndex >= 0 && d.whiteFactorIndex < 5) ? d.whiteFactorIndex : 0;
  const int32_t w = WhiteArrangement(d, s);
  const bool colourOrWhiteOnly = d.colour != 0 || s.iInk == 1;
  std::memset(out, 0, 16);
  out[0] = s.bColorToWhite ? 0 : Low(d.colour);
  out[1] = Low(w);
  if (w && s.iWhiteLayers == 4) out[2] = kLevel4Code[fi];
  // Runs after the level code and overwrites it, so 0x3B wins when both conditions hold.
  if ((s.iPrintMethod == 2 && s.iPrintQuality == 1 && s.iMultiple == 0) || (s.iPrintMethod == 1 && s.iRollQuality == 2))
    out[2] = 0x3B;
  out[3] = Low(d.passCount);
  out[4] = s.iCompression == 1 ? 1 : 0;
  PutResolution(out + 6, s.iResolutionX);
  PutResolution(out + 8, s.iResolutionY);
  if (s.iPrintMethod == 2) {
    if (colourOrWhiteOnly && s.iMultiple)
      out[10] = 3;
    else if (s.iPrintQuality == 2 && s.iMultiple == 0)
      out[10] = 10;
    else if (s.iPrintQuality == 0 && s.iMultiple == 0)
      out[10] = 2;
  } else if (s.iPrintMethod == 1) {
    out[10] = s.iRollQuality == 3 ? 2 : 0;
  } else {
    out[10] = (colourOrWhiteOnly && s.iMultiple) ? 2 : Low(d.whitePairCode);
  }
  // Pause needs a nonzero colour byte in out[0], which bColorToWhite forces to zero. It is tested
  // before divide, so a layer that meets both conditions gets the pause span; divide also leaves
  // out layer 0.
  if (s.bPause && out[0]) {
    out[11] = 1;
    out[12] = Low(s.iPauseSpan);
  } else if (s.bDivide && w && layerIndex > 0) {
    out[11] = 1;
    out[12] = Low(s.iDivideSpan);
  }
  // Replaces a pause or divide span set above: iDoublePrint 2 puts 45 in out[12].
  if ((s.iInk == 0 || s.iInk == 3) && s.iDoublePrint >= 1 && s.iDoublePrint <= 3) {
    out[12] = kDoublePrintSpan[s.iDoublePrint];
    out[11] = 1;
    out[14] = 1;
  }
  out[13] = s.binarizationType == 5 ? 1 : (s.binarizationType == 3 || s.binarizationType == 4) ? 5 : 0;
  // Comes after the double-print block, so this code replaces the 1 stored there in out[14]:
  // factor index 3 gives 2 * 3 = 6.
  if (w && s.iWhiteLayers == 3) out[14] = static_cast<uint8_t>(2 * kLevel3Code[fi]);
}

void BuildRasterHead(uint8_t out[12], uint16_t id, uint32_t d, int32_t leftPixels, int32_t rightPixels) {
  // The two edge fields count as payload, hence d + 4: 100 data bytes are announced as 104. The
  // data itself is handed out separately.
  PutSharpHead(out, id, d + 4);
  PutInt16(out + 8, leftPixels);
  PutInt16(out + 10, rightPixels);
}

void BuildIndexEntry(uint8_t out[32], const uint8_t graphicsStart[16], uint32_t blockBytes, int32_t firstLine,
                     uint32_t lineCount) {
  std::memset(out, 0, kIndexEntrySize);
  // The first 16 bytes repeat the layer's graphics-start payload; bytes 20, 21 and 28 to 31 stay
  // zero.
  std::memcpy(out, graphicsStart, 16);
  PutBE32(out + 16, blockBytes);
  PutInt16(out + 22, firstLine);
  PutBE32(out + 24, lineCount);
}

void BuildDotCount(uint8_t out[kDotCountRecordSize], const int32_t summary[24], const float totals[8],
                   int32_t asWhite) {
  uint8_t* p = Head(out, CommandId::DotCount, kDotCountPayload);
  // Writes group k of 16 bytes: its number, then three big-endian counts at offsets 4, 8 and 12. A
  // plane of -1 adds nothing, so put(k, -1, -1) leaves a numbered group of zeros.
  auto put = [&](int k, int plane, int extraPlane) {
    p[16 * k] = static_cast<uint8_t>(k);
    for (int size = 0; size < 3; ++size) {
      uint32_t v = 0;
      if (plane >= 0) v += static_cast<uint32_t>(summary[3 * plane + size]);
      if (extraPlane >= 0) v += static_cast<uint32_t>(summary[3 * extraPlane + size]);
      PutBE32(p + 16 * k + 4 + 4 * size, v);
    }
  };
  if (!asWhite) {
    // Groups 0 to 3 hold the same sum of planes 4 and 5; the colour planes follow in the order 0,
    // 3, 2, 1.
    for (int k = 0; k < 4; ++k) put(k, 4, 5);
    put(4, 0, -1);
    put(5, 3, -1);
    put(6, 2, -1);
    put(7, 1, -1);
  } else {
    put(0, 0, -1);
    put(1, 3, -1);
    put(2, 2, -1);
    put(3, 1, -1);
    for (int k = 4; k < 8; ++k) put(k, -1, -1);
  }
  const float white = totals[4] + totals[5];
  const float colour = totals[0] + totals[1] + totals[2] + totals[3];
  // Adding 5 before dividing by 10 rounds to nearest: a white total of 12 gives 53 / 10, stored as
  // 5. Colour lacks the factor 4, so 12 gives 17 / 10, stored as 1.
  const uint32_t whiteFigure = white == 0.0f ? 0u : static_cast<uint32_t>((4.0f * white + 5.0f) / 10.0f);
  const uint32_t colourFigure = colour == 0.0f ? 0u : static_cast<uint32_t>((colour + 5.0f) / 10.0f);
  PutBE32(p + 128, whiteFigure);
  PutBE32(p + 132, colourFigure);
}

}  // namespace qv::img

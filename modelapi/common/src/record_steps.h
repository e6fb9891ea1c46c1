// Steps the print-data file operations share: record ids, reading with the
// end-of-file rule, start-record and platen checks, copying a layer.
#pragma once

#include <cstdint>

#include "modelapi/record_file.h"

namespace qv::modelapi::records_internal {

constexpr uint16_t kFastMode = 0x90;
constexpr uint16_t kPlaten = 0x04;
constexpr uint16_t kHeadMove = 0x08;
constexpr uint16_t kCompress = 0x0B;
constexpr uint16_t kDriverSettings2 = 0x2C;
constexpr uint16_t kDriverSettings = 0x2D;
constexpr uint16_t kGraphicsStart = 0x50;
constexpr uint16_t kGraphicsEnd = 0x51;
constexpr uint16_t kDotCount = 0x53;
constexpr uint16_t kIndex = 0x54;
constexpr uint16_t kLineFeed = 0x56;
constexpr uint16_t kPreview = 0x65;
constexpr uint32_t kIndexEntry = 32;

inline bool IsRaster(uint16_t id) { return id >= 0x57 && id <= 0x64; }
// Raster records of the extra-ink planes 4 to 7.
inline bool IsExtraInkRaster(uint16_t id) { return id >= 0xAB && id <= 0xAE; }

// Reads the next unit: 1, or a code (shifted for a second input); the end of
// the file counts as an input that ends before its end record.
inline int32_t Next(CRecordFile& f, int32_t shift) {
  const int64_t r = f.ReadRecord();
  if (r > 0) return 1;
  return (r == 0 ? rf::kEndMissing : int32_t(r)) + shift;
}

#define QV_TRY(expr)            \
  do {                          \
    const int32_t rc_ = (expr); \
    if (rc_ < 0) return rc_;    \
  } while (0)

inline bool StartFormOk(const CByteBuffer& b) {
  const uint8_t form = b.GetByte(0);
  return (form == 10 || form == 11 || form == 12) && b.GetByte(1) == 'P';
}

struct Platen {
  bool seen = false;
  uint32_t width = 0, height = 0;
  bool operator==(const Platen& o) const { return seen && o.seen && width == o.width && height == o.height; }
};
inline Platen PlatenOf(const CRecordFile& f) { return {true, f.body().GetBE16(2), f.body().GetBE16(4)}; }

// Copies one layer (every unit up to and including its graphics end),
// dropping preview records; `onStart` may change its graphics start.
template <typename OnStart>
int32_t CopyLayer(CRecordFile& in, CRecordFile& out, int32_t shift, OnStart onStart) {
  for (;;) {
    QV_TRY(Next(in, shift));
    if (in.IsSharp(kPreview)) continue;
    if (in.IsSharp(kGraphicsStart)) onStart(in);
    QV_TRY(out.WriteRecordOf(in));
    if (in.IsSharp(kGraphicsEnd)) return 0;
    if (in.IsEnd()) return rf::kEndMissing + shift;  // fewer layers than announced
  }
}

}  // namespace qv::modelapi::records_internal

// The layer writer: one halftoned line of a print layer at a time, plane by
// plane through masks, trimming and line coding into raster records, with the
// layer's dot counters and line range.
#include <cstring>
#include <new>

#include "records/internal/writer_records.h"
#include "records/writer.h"

namespace qv::img {
namespace {

// Turns the halftoned lines of one print layer into raster records on a PrintDataWriter.
// WriteLayerLine takes a line through its slots: colour planes pass the masks, then each plane is
// trimmed, and WritePlaneLine codes what remains and hands it out. The LayerWriter carries state
// from line to line: the line number, the range of written lines, the dot counters and whether the
// stream currently stands in coded or raw mode. Lines must therefore arrive in print order.
inline bool TwoBitSlot(int32_t dotMode, int32_t slot) {
  return dotMode == 3 || dotMode == 4 || (dotMode == 5 && slot < 4);
}

// In mode 5 a colour byte holds four 2-bit pixels and a white byte eight 1-bit ones, so a white
// line needs half the bytes: width 100 gives 50 for slots 4 and 5.
inline int32_t SlotWidth(const LayerWriter* lw, int32_t slot) {
  return (slot >= 4 && lw->dotMode == 5) ? lw->width / 2 : lw->width;
}

}  // namespace

LayerWriter* CreateLayerWriter(const LayerDesc& desc, int32_t width, int32_t binarizationType, int32_t compression,
                               int32_t ratio, int32_t colorType, int32_t colorSize, PrintDataWriter* writer) {
  if (width < 0) return InvalidHandle<LayerWriter>();
  auto* lw = new (std::nothrow) LayerWriter;
  if (!lw) return InvalidHandle<LayerWriter>();
  // PackBitsEncode asks for one byte more than the segment, and no segment is longer than width.
  lw->codeBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(width) + 1];
  if (compression != kCompressRaw && compression != kCompressPackBits) {
    lw->zlib = new (std::nothrow) ZlibLineCoder();
    // A coder whose set-up failed is dropped here, so the check below treats it like failed
    // memory.
    if (lw->zlib && !lw->zlib->ok()) {
      delete lw->zlib;
      lw->zlib = nullptr;
    }
  }
  if (!lw->codeBuffer || (compression != kCompressRaw && compression != kCompressPackBits && !lw->zlib)) {
    delete[] lw->codeBuffer;
    delete lw->zlib;
    delete lw;
    return InvalidHandle<LayerWriter>();
  }
  lw->writer = writer;
  lw->dotMode = binarizationType;
  lw->compression = compression;
  lw->ratio = ratio;
  lw->planeMask = colorType;
  lw->levelMask = colorSize;
  lw->desc = desc;
  lw->width = width;
  return lw;
}

// The PrintDataWriter is only borrowed and stays with the caller.
int32_t FreeLayerWriter(LayerWriter* lw) {
  if (!IsValidHandle(lw)) return kErrLayerInvalid;
  delete[] lw->codeBuffer;
  delete lw->zlib;
  delete lw;
  return 0;
}

// Points *bytes at the segment itself or at codeBuffer, which the next coded line overwrites. A
// compression record goes out only when the mode changes: lines kept, not kept, not kept, kept
// give no record, a raw record, none, then the job's mode again. It has to precede the raster
// record it describes.
int32_t CodeLine(LayerWriter* lw, const uint8_t* segment, uint32_t n, const uint8_t** bytes, uint32_t* length) {
  *bytes = segment;
  *length = n;
  if (lw->compression == kCompressRaw) return 0;
  uint32_t coded = 0;
  bool kept;
  // The zlib capacity is n, so a line that would deflate to more than its raw length fails and
  // goes out raw.
  if (lw->compression == kCompressPackBits)
    kept = PackBitsEncode(segment, n, lw->codeBuffer, &coded, lw->ratio);
  else
    kept = lw->zlib && lw->zlib->Encode(segment, n, lw->codeBuffer, n, &coded);
  int32_t rc = 0;
  if (kept) {
    *bytes = lw->codeBuffer;
    *length = coded;
    if (!lw->coded) {
      lw->coded = 1;
      rc = IsValidHandle(lw->writer) ? WriteCompressRecord(lw->writer, lw->compression) : kErrLayerNoStream;
    }
  } else if (lw->coded) {
    lw->coded = 0;
    rc = IsValidHandle(lw->writer) ? WriteCompressRecord(lw->writer, kCompressRaw) : kErrLayerNoStream;
  }
  // Without a mode change nothing above has looked at the writer, so an invalid one is caught
  // here.
  if (rc == 0 && !IsValidHandle(lw->writer)) rc = kErrLayerNoStream;
  return rc;
}

int32_t WritePlaneLine(LayerWriter* lw, int32_t* lineStarted, const uint8_t* data, int32_t width, int32_t slot,
                       int32_t left, int32_t right, int32_t asWhite) {
  if (!IsValidHandle(lw) || !lineStarted || left < 0 || right < 0 || left + right > width) return kErrLayerLineInvalid;
  // The planes of a line share lineStarted, so the line feed goes out once, ahead of the first
  // plane that has dots.
  if (!*lineStarted) {
    const int32_t rc = WriteLineFeed(lw->writer, lw->lineNumber);
    *lineStarted = 1;
    if (lw->lineNumber < lw->firstWritten) lw->firstWritten = lw->lineNumber;
    if (lw->lineNumber > lw->lastWritten) lw->lastWritten = lw->lineNumber;
    if (rc < 0) return rc;
  }
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  const int32_t rc = CodeLine(lw, data + left, static_cast<uint32_t>(width - left - right), &bytes, &length);
  if (rc < 0) return rc;
  return WriteRasterRecord(lw->writer, bytes, length, slot, left, right, lw->dotMode, asWhite);
}

void CountDots(LayerWriter* lw, uint8_t* const* planes, int32_t planeCount, int32_t width) {
  if (!IsValidHandle(lw) || !planes) return;
  auto count = [&](int32_t slot, int32_t plane) {
    if (plane < 0 || plane >= planeCount || !planes[plane]) return;
    const int32_t w = (slot >= 4 && lw->dotMode == 5) ? width / 2 : width;
    if (w <= 0) return;
    if (TwoBitSlot(lw->dotMode, slot))
      CountTwoBitDots(planes[plane], static_cast<size_t>(w), lw->dots[slot]);
    else
      CountOneBitDots(planes[plane], static_cast<size_t>(w), lw->dots[slot]);
  };
  const LayerDesc& d = lw->desc;
  if (d.colour)
    for (int32_t s = 0; s < 4; ++s) count(s, s);
  if (d.firstWhite != -1) count(4, d.firstWhite);
  // A pair code without a second plane counts the first white plane again under slot 5, although
  // WriteLayerLine writes no slot 5 record for it.
  if (d.whitePairCode) count(5, d.secondWhite != -1 ? d.secondWhite : d.firstWhite);
}

int32_t WriteLayerLine(LayerWriter* lw, PlaneLine* line, int32_t asWhite) {
  if (!IsValidHandle(lw) || !line) return kErrLayerLineInvalid;
  // A blank line only advances the number; the next line feed carries the higher one.
  if (line->blank) {
    lw->lineNumber += 1;
    return 0;
  }
  const LayerDesc& d = lw->desc;
  if (line->is16 || !line->bytePlanes || line->width != lw->width) return kErrLayerLineInvalid;
  auto planeOk = [&](int32_t p) { return p >= 0 && p < line->planeCount && line->bytePlanes[p]; };
  // Every needed plane is checked before the first record, so a refused line leaves nothing half
  // written.
  if ((d.colour && !(planeOk(0) && planeOk(1) && planeOk(2) && planeOk(3))) ||
      (d.firstWhite != -1 && !planeOk(d.firstWhite)) || (d.secondWhite != -1 && !planeOk(d.secondWhite)))
    return kErrLayerLineInvalid;

  int32_t rc = 0;
  int32_t lineStarted = 0;
  for (int32_t slot = 0; slot < 6 && rc == 0; ++slot) {
    int32_t plane;
    if (slot < 4) {
      if (!d.colour) continue;
      plane = slot;
    } else {
      plane = slot == 4 ? d.firstWhite : d.secondWhite;
      if (plane == -1) continue;
    }
    uint8_t* data = line->bytePlanes[plane];
    const int32_t width = SlotWidth(lw, slot);
    // Masks change the caller's plane in place; a result of 1 means the plane was cleared and
    // needs no record.
    if (slot < 4 && ApplyPlaneMasks(slot, lw->planeMask, lw->levelMask, data, width)) continue;
    int32_t left = 0, right = 0;
    TrimMargins(plane, data, width, lw->dotMode, &left, &right);
    // TrimMargins reports an empty plane as left == width. If all planes are empty, not even a
    // line feed is written.
    if (left >= width) continue;
    rc = WritePlaneLine(lw, &lineStarted, data, width, slot, left, right, asWhite);
  }
  // Counting comes after the loop because the masks must already have removed their dots.
  CountDots(lw, line->bytePlanes, line->planeCount, lw->width);
  lw->lineNumber += 1;
  return rc;
}

int32_t WriteBlankLayerLine(LayerWriter* lw, PlaneLine* line, int32_t asWhite) {
  if (!IsValidHandle(lw)) return kErrLayerLineInvalid;
  const LayerDesc& d = lw->desc;
  int32_t slot;
  // Only a purely colour or purely white layer gets a blank line; others return 0 with nothing
  // written.
  if (d.colour && d.firstWhite == -1)
    slot = 0;
  else if (!d.colour && d.firstWhite != -1)
    slot = 4;
  else
    return 0;
  if (!line || line->is16 || !line->bytePlanes || line->planeCount < 1 || !line->bytePlanes[0] ||
      line->width < lw->width)
    return kErrLayerLineInvalid;
  const int32_t width = SlotWidth(lw, slot);
  uint8_t* data = line->bytePlanes[0];
  // Plane 0 serves as scratch for either kind of layer, so its former content is lost.
  std::memset(data, 0, static_cast<size_t>(width));
  lw->lineNumber = 0;
  int32_t lineStarted = 0;
  // The left margin spans the whole width, which leaves an empty segment to code.
  return WritePlaneLine(lw, &lineStarted, data, width, slot, width, 0, asWhite);
}

// Value k of slot s lands at 3 * s + k, so slot 4 starts at index 12. An invalid handle gives
// zeros.
void CopyDotCounters(const LayerWriter* lw, LayerDotCounters out) {
  for (int s = 0; s < 8; ++s)
    for (int k = 0; k < 3; ++k) out[3 * s + k] = IsValidHandle(lw) ? lw->dots[s][k] : 0;
}

}  // namespace qv::img

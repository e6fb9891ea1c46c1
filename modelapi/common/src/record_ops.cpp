/*
 * Combines two print jobs into one and estimates how long a job takes to print. MergeCore joins a
 * one-layer colour job with the last layer of a white job, while Stack puts the layers of one job
 * after those of another. Both stream records from the inputs to the output, patch headers on the
 * way, and then rebuild the trailer's index, dot counts and length from offsets noted while
 * writing. The order of steps follows the file layout, since records are not read twice. RunSet3
 * opens the files, runs a core and turns its code into a public result.
 */
#include "modelapi/record_ops.h"

#include "record_steps.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace qv::modelapi {

using namespace records_internal;

// ---- DotCountTable ---------------------------------------------------------

void DotCountTable::Walk(const CRecordFile& record, Rule rule, uint8_t level) {
  // A declared length of 64 means 8-byte entries with one counter; other lengths mean 16-byte
  // entries with three. The channel number inside the entry, not its position, selects the slot
  // that is updated.
  const CByteBuffer& b = record.body();
  const uint32_t declared = record.head().GetBE32(4);
  // Weights of the new value and the stored one: 3 to 1 up to level 5, 4 to 1 for levels 6 and 7,
  // 4 to 2 above. At level 6, a stored 50 and a new 100 give (400 + 50) / 5 = 90.
  const uint32_t a = level > 5 ? 4 : 3, w = level > 7 ? 2 : 1;
  auto put = [&](uint32_t& slot, uint32_t value, bool white) {
    if (rule == Rule::Store)
      slot = value;
    else if (rule == Rule::Weighted && white)
      slot = uint32_t((uint64_t(value) * a + uint64_t(slot) * w) / (a + w));
    else
      slot += value;
  };
  const bool wide = declared != 64;
  const int32_t entry = wide ? 16 : 8;
  for (uint32_t i = 0; i < channels_; ++i) {
    const int32_t at = int32_t(i) * entry;
    // A body shorter than the channel count calls for ends the walk, and the remaining channels
    // keep their values.
    if (uint64_t(at) + entry > b.GetSize()) break;
    const uint32_t ch = b.GetByte(at);
    if (ch >= channels_) continue;  // no such channel: skipped
    const bool white = ch < 4;
    for (int k = 0; k < (wide ? 3 : 1); ++k) put(counters[ch][k], b.GetBE32(at + 4 + 4 * k), white);
  }
  if (wide && declared > 128) {
    put(whiteEstimate, b.GetBE32(128), true);
    put(colourEstimate, b.GetBE32(132), false);
  }
  // Sums keep the longer form, so adding a 16-byte table to an 8-byte one makes Write use the wide
  // layout.
  length = rule == Rule::Store ? declared : (declared > length ? declared : length);
}

// Starts from a new table, so extra-ink counts stored before this call are lost. The dot count
// record has to be handled ahead of the extra-ink record.
void DotCountTable::Load(const CRecordFile& record) {
  *this = DotCountTable(channels_);
  Walk(record, Rule::Store, 0);
}
void DotCountTable::Add(const CRecordFile& record) { Walk(record, Rule::Add, 0); }
void DotCountTable::AddWeighted(const CRecordFile& record, uint8_t level) { Walk(record, Rule::Weighted, level); }

// Builds the record in the buffers of the given file, which may be the very input the counts came
// from; they must be added to the table first. A side that is not selected keeps its channel
// numbers with zero counters.
void DotCountTable::Write(CRecordFile& file, bool white, bool colour) const {
  const bool narrow = length == 64;
  const uint32_t entry = narrow ? 8 : 16;
  // Eight channels give 128 bytes of entries plus two estimates, 136 in all; the estimates take
  // the last eight bytes.
  const uint32_t payload = narrow ? 64 : (channels_ * 16 > 128 ? channels_ * 16 + 8 : 136);
  file.MakeSharp(kDotCount, payload);
  CByteBuffer& b = file.body();
  for (uint32_t i = 0; i < channels_; ++i) {
    const int32_t at = int32_t(i * entry);
    b.SetByte(at, i);
    if (!(i < 4 ? white : colour)) continue;
    for (uint32_t k = 0; k < (narrow ? 1u : 3u); ++k) b.SetBE32(at + 4 + 4 * int32_t(k), counters[i][k]);
  }
  if (!narrow) {
    if (white) b.SetBE32(int32_t(payload) - 8, whiteEstimate);
    if (colour) b.SetBE32(int32_t(payload) - 4, colourEstimate);
  }
}

// Reads two 16-byte entries, each a plane number and three counts, followed by two totals at 32
// and 36. Without add, values replace the stored ones.
void DotCountTable::WalkExtra(const CRecordFile& record, bool add) {
  const CByteBuffer& b = record.body();
  const uint64_t declared = std::min<uint64_t>(record.head().GetBE32(4), b.GetSize());
  // Fields past the declared length or the real body read as zero, so a short record still gives
  // defined counts.
  auto value = [&](uint32_t at) { return at + 4 <= declared ? b.GetBE32(int32_t(at)) : 0u; };
  for (uint32_t e = 0; e < 2; ++e) {
    const uint32_t at = e * 16;
    if (at + 1 > declared) break;
    const uint32_t plane = b.GetByte(int32_t(at));
    if (plane >= kExtraPlanes) continue;
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t v = value(at + 4 + 4 * k);
      extraCounters[plane][k] = add ? extraCounters[plane][k] + v : v;
    }
  }
  for (uint32_t t = 0; t < 2; ++t) extraTotals[t] = add ? extraTotals[t] + value(32 + 4 * t) : value(32 + 4 * t);
}

bool DotCountTable::HasExtra() const {
  for (uint32_t p = 9; p < kExtraPlanes; ++p)
    if (extraCounters[p][0] || extraCounters[p][1] || extraCounters[p][2]) return true;
  return false;
}

void DotCountTable::WriteExtraRecord(CRecordFile& file) const {
  file.MakeSharp(kExtraId, kExtraLength);
  CByteBuffer& b = file.body();
  for (uint32_t i = 0; i < kExtraLength; ++i) b.SetByte(int32_t(i), 0);
  uint32_t e = 0;
  // The record has room for two planes, so the first two from plane 9 upwards with a nonzero count
  // are written.
  for (uint32_t p = 9; p < kExtraPlanes && e < 2; ++p) {
    const uint32_t* c = extraCounters[p];
    if (!(c[0] || c[1] || c[2])) continue;
    const int32_t at = int32_t(e * 16);
    b.SetByte(at, uint8_t(p));
    for (int32_t k = 0; k < 3; ++k) b.SetBE32(at + 4 + 4 * k, c[k]);
    ++e;
  }
  b.SetBE32(32, extraTotals[0]);
  b.SetBE32(36, extraTotals[1]);
}

// ---- Merge -----------------------------------------------------------------

int32_t MergeCore(CRecordFileSet3& files, const RecordOpsModel& model) {
  CRecordFile& white = files.file[0];
  CRecordFile& colour = files.file[1];
  CRecordFile& out = files.file[2];
  const int32_t second = rf::kSecondInputShift;

  // 1. The colour job's header: one colour-only layer.
  bool colourStart = false;
  uint8_t colourInk = 0x10;
  Platen colourPlaten;
  for (;;) {
    QV_TRY(Next(colour, second));
    if (colour.IsStart()) {
      const CByteBuffer& b = colour.body();
      colourInk = b.GetByte(7);
      const bool inkOk = colourInk == 0x10 || (model.extraInks && (colourInk == 0x50 || colourInk == 0x70));
      // Merging takes a colour job of exactly one layer, and ink sets beyond 0x10 need a model
      // with extra inks.
      if (!StartFormOk(b) || !inkOk || b.GetByte(8) != 1) return rop::kSecondStart;
      colourStart = true;
    } else if (colour.IsSharp(kPlaten)) {
      colourPlaten = PlatenOf(colour);
    } else if (colour.IsSharp(kHeadMove)) {
      break;
    } else if (colour.IsEnd()) {
      return rf::kEndMissing + second;
    }
  }
  if (!colourStart) return rop::kSecondStart;

  // 2. The white job's header, written.
  uint32_t layers = 0;
  bool whiteStart = false;
  Platen whitePlaten;
  for (;;) {
    QV_TRY(Next(white, 0));
    if (white.IsStart()) {
      CByteBuffer& b = white.body();
      const uint8_t ink = b.GetByte(7);
      if (!StartFormOk(b) || (ink != 0x02 && ink != 0x04) || b.GetByte(8) == 0) return rop::kFirstStart;
      layers = b.GetByte(8);
      // The merged job uses both ink sets: white 0x02 with colour 0x10 becomes 0x12.
      b.SetByte(7, ink | colourInk);
      whiteStart = true;
    } else if (white.IsSharp(kPlaten)) {
      whitePlaten = PlatenOf(white);
      if (!(whitePlaten == colourPlaten)) return rop::kPlatenMismatch;
    } else if (white.IsEnd()) {
      return rf::kEndMissing;
    }
    QV_TRY(out.WriteRecordOf(white));
    // The head move record is written before leaving, which puts the white input at its first
    // layer, as the colour input already is.
    if (white.IsSharp(kHeadMove)) break;
  }
  if (!whiteStart) return rop::kFirstStart;
  // Covers a white header without a platen record, for which the comparison inside the loop never
  // ran.
  if (!(whitePlaten == colourPlaten)) return rop::kPlatenMismatch;

  // 3. The white job's first n - 1 layers.
  for (uint32_t i = 0; i + 1 < layers; ++i) QV_TRY(CopyLayer(white, out, 0, [](CRecordFile&) {}));

  // 4. The last white layer with the colour layer.
  do QV_TRY(Next(colour, second));
  while (colour.IsSharp(kPreview));
  do QV_TRY(Next(white, 0));
  while (white.IsSharp(kPreview));
  if (!colour.IsSharp(kGraphicsStart)) return rop::kSecondNoGraphics;
  if (!white.IsSharp(kGraphicsStart)) return rop::kFirstNoGraphics;
  if (white.body().GetBE32(6) != colour.body().GetBE32(6)) return rop::kResolutionMismatch;
  const uint8_t a = colour.body().GetByte(10);
  // The low two bits come from the colour job and the next two from the white job: 0x01 and 0x0C
  // give 0x0D. The same byte is stored again in the index entry later.
  const uint8_t b = (colour.body().GetByte(13) & 0x03) | (white.body().GetByte(13) & 0x0C);
  white.body().SetByte(0, 1);
  white.body().SetByte(10, a);
  white.body().SetByte(13, b);
  // The layer's extra-ink mode comes with the colour job.
  const uint8_t extraMode = model.extraInks ? colour.body().GetByte(15) : 0;
  if (model.extraInks) white.body().SetByte(15, extraMode);
  // Taken before the graphics start is written, so the layer length in the index includes that
  // record.
  const int64_t layerStart = out.Tell();
  QV_TRY(out.WriteRecordOf(white));

  // Larger than any real line number, so a finished side never holds back the other one.
  constexpr int64_t kDone = std::numeric_limits<int64_t>::max();
  struct Side {
    CRecordFile* file;
    int32_t shift;
    int32_t endCode;
    int64_t line = -1;
    uint8_t mode = 1;
  };
  // Each side starts at line -1, equal to last, which makes the loop read both sides before the
  // first line feed is written.
  Side w{&white, 0, rf::kEndMissing};
  Side c{&colour, second, rop::kColourJobEnded};
  int64_t last = -1, first = -1;
  uint32_t lineFeeds = 0;
  int32_t written = -1;  // compress mode last written
  // Reads one record of a side. Raster data is passed on, line feeds and the graphics end just
  // move s.line, and other records of this layer are dropped.
  auto step = [&](Side& s) -> int32_t {
    const int64_t r = s.file->ReadRecord();
    if (r == 0) return s.endCode;
    if (r < 0) return int32_t(r) + s.shift;
    const uint16_t id = s.file->SharpId();
    if (s.file->IsEnd()) return s.endCode;
    if (id == kCompress) {
      s.mode = s.file->body().GetByte(0);
    } else if (IsRaster(id) || (model.extraInks && s.shift == second && IsExtraInkRaster(id))) {
      // The two jobs may use different compress modes, so their compress records are not copied.
      // The mode is written when the next raster needs one that differs from the output's current
      // mode; -1 forces it before the first raster.
      if (s.mode != written) {
        QV_TRY(out.WriteCompressRecord(s.mode));
        written = s.mode;
      }
      QV_TRY(out.WriteRecordOf(*s.file));
    } else if (id == kLineFeed) {
      // A line at or below the last one written joins it: lines only go down the page.
      const int64_t line = s.file->body().GetBE16(0);
      s.line = line > last ? line : last;
    } else if (id == kGraphicsEnd) {
      s.line = kDone;
    }
    return 0;
  };
  // Merges both sides by line number. A side is read while it stands on the current line; once
  // both are ahead, the lower one's line feed is written. With white at 120 and colour at 100,
  // colour goes first and continues until it passes 120. Equal lines share one feed, and colour
  // raster is read first.
  while (w.line != kDone || c.line != kDone) {
    if (last < w.line && last < c.line) {
      Side& low = w.line <= c.line ? w : c;
      // The side's buffers still hold the line feed that set its line, because a side ahead of
      // last is not read any further.
      QV_TRY(out.WriteRecordOf(*low.file));
      ++lineFeeds;
      last = low.line;
      if (first < 0) first = last;
    }
    if (last == c.line) QV_TRY(step(c));
    if (last == w.line) QV_TRY(step(w));
  }
  // The white job's graphics end closes the merged layer; a layer without
  // lines keeps its own first line.
  if (first >= 0) white.body().SetBE32(0, uint32_t(first));
  QV_TRY(out.WriteRecordOf(white));
  const int64_t layerEnd = out.Tell();

  // 5. The colour job's trailer: its last dot counts.
  DotCountTable dots(model.dotChannels);
  for (;;) {
    // Load replaces the table each time, so the last dot count record before the end record
    // counts.
    QV_TRY(Next(colour, second));
    if (colour.IsSharp(kDotCount)) dots.Load(colour);
    if (model.extraInks && colour.IsSharp(DotCountTable::kExtraId)) dots.StoreExtra(colour);
    if (colour.IsEnd()) break;
  }

  // 6. The white job's trailer with the merged layer's entry, dot counts and length.
  for (;;) {
    QV_TRY(Next(white, 0));
    // Zero runs are left out because WritePadding adds new padding that fits the merged length.
    if (white.IsSharp(kPreview) || white.ZeroRun()) continue;
    if (white.IsSharp(kIndex)) {
      CByteBuffer& x = white.body();
      // The merged layer is the white job's last one, so with three layers its entry starts at
      // twice the entry size. Bytes 0, 10, 13 and 15 repeat what was put into the graphics start.
      const int32_t e = int32_t(kIndexEntry * (layers - 1));
      x.SetByte(e, 1);
      x.SetByte(e + 10, a);
      x.SetByte(e + 13, b);
      if (model.extraInks) x.SetByte(e + 15, extraMode);
      x.SetBE32(e + 16, uint32_t(layerEnd - layerStart));
      if (first >= 0) x.SetBE32(e + 20, uint32_t(first));
      x.SetBE32(e + 24, lineFeeds);
    } else if (white.IsSharp(kDotCount)) {
      // The table holds the colour counts at this point. WriteAll overwrites the white record just
      // read, hence the addition before it.
      dots.Add(white);
      dots.WriteAll(white);
      if (model.extraInks) {
        // The summed counts are followed at once by the extra-ink record.
        QV_TRY(out.WriteRecordOf(white));
        dots.WriteExtraRecord(white);
      }
    } else if (white.IsEnd()) {
      // The length runs from the end of the merged layer up to this record and excludes the record
      // itself, so it is set before writing.
      white.body().SetBE32(7, uint32_t(out.Tell() - layerEnd));
      QV_TRY(out.WriteRecordOf(white));
      return out.WritePadding(model.padding);
    }
    QV_TRY(out.WriteRecordOf(white));
  }
}

// ---- Stack -----------------------------------------------------------------

namespace {

// Tells plain stacking from the ZRT variant. A pause of -1 means none, and the level matters just
// for ZRT.
struct StackRules {
  bool zrt;
  int32_t pause;
  uint8_t level;
};

// The output takes its header and trailer from the second job, patched with values from the first.
// The first job's header is therefore read to its end before any output is written.
int32_t Stack(CRecordFileSet3& files, const StackRules& r, const RecordOpsModel& model) {
  CRecordFile& in1 = files.file[0];
  CRecordFile& in2 = files.file[1];
  CRecordFile& out = files.file[2];
  const int32_t second = rf::kSecondInputShift;
  const bool withPause = r.pause != -1;
  // Values for byte 14 of the graphics starts and index entries. Level 3 gives 18 and 20, level 6
  // gives 18 and 0, level 8 gives 22 and 0.
  const uint8_t firstZrt = r.level > 7 ? 22 : 18;
  const uint8_t secondZrt = r.level > 5 ? 0 : 20;

  // 1. The first job's header, read only.
  uint32_t ink = 0, n1 = 0;
  bool start1 = false;
  Platen platen1;
  uint32_t s = 0, t = 0;
  for (;;) {
    QV_TRY(Next(in1, 0));
    if (in1.IsStart()) {
      if (in1.body().GetByte(0) != 12) return rop::kFirstStartForm;
      if (in1.body().GetByte(1) != 'P') return rop::kFirstStart;
      ink = in1.body().GetByte(7);
      n1 = in1.body().GetByte(8);
      start1 = true;
    } else if (in1.IsSharp(kPlaten)) {
      platen1 = PlatenOf(in1);
    } else if (in1.IsSharp(kDriverSettings)) {
      s = in1.body().GetByte(14);
      t = in1.body().GetBE16(23);
    } else if (in1.IsSharp(kHeadMove)) {
      break;
    } else if (in1.IsEnd()) {
      return rf::kEndMissing;
    }
  }
  if (!start1) return rop::kFirstStartForm;

  // 2. The second job's header becomes the output's.
  uint32_t n2 = 0;
  bool start2 = false, platenSeen = false;
  for (;;) {
    QV_TRY(Next(in2, second));
    CByteBuffer& b = in2.body();
    if (in2.IsStart()) {
      if (b.GetByte(0) != 12) return rop::kSecondStart;
      if (b.GetByte(1) != 'P') return rop::kSecondStartMark;
      n2 = b.GetByte(8);
      if (r.zrt) {
        // Bit 0x40 is ignored for models with extra inks, so 0x52 passes as 0x12, while 0x72
        // becomes 0x32 and is refused.
        const uint8_t zi = model.extraInks ? b.GetByte(7) & 0xBF : b.GetByte(7);
        if (zi != 0x12 && zi != 0x14) return rop::kZrtInkSet;
        if (n2 != 1) return rop::kZrtLayerCount;
      }
      if (n1 + n2 > (r.zrt ? model.maxZrtLayers : model.maxStackLayers)) return rop::kTooManyLayers;
      // Jobs of different extra inks cannot share one job.
      const uint32_t extra1 = ink & 0xE0, extra2 = b.GetByte(7) & 0xE0u;
      if (model.extraInks && !r.zrt && extra1 != 0 && extra2 != 0 && extra1 != extra2) return rop::kExtraInkMismatch;
      b.SetByte(7, b.GetByte(7) | ink);
      b.SetByte(8, n1 + n2);
      b.SetByte(9, n1 + n2);
      b.SetByte(10, 0);
      start2 = true;
    } else if (in2.IsSharp(kPlaten)) {
      if (!(PlatenOf(in2) == platen1)) return r.zrt ? rop::kZrtPlatenMismatch : rop::kPlatenMismatch;
      platenSeen = true;
    } else if (in2.IsSharp(kDriverSettings) && !r.zrt) {
      // The first job's settings values are added to the second's; both sums keep just the bits
      // that fit their fields.
      b.SetByte(14, b.GetByte(14) + s);
      b.SetBE16(23, b.GetBE16(23) + t);
    } else if (in2.IsEnd()) {
      return rf::kEndMissing + second;
    }
    QV_TRY(out.WriteRecordOf(in2));
    if (in2.IsSharp(kHeadMove)) break;
  }
  if (!start2) return rop::kSecondStart;
  if (!platenSeen) return r.zrt ? rop::kZrtPlatenMismatch : rop::kPlatenMismatch;

  // 3. The layers: the first job's, then the second's.
  for (uint32_t i = 0; i < n1; ++i)
    QV_TRY(CopyLayer(in1, out, 0, [&](CRecordFile& f) {
      if (r.zrt) f.body().SetByte(14, firstZrt);
    }));
  for (uint32_t i = 0; i < n2; ++i)
    QV_TRY(CopyLayer(in2, out, second, [&](CRecordFile& f) {
      // The pause belongs between the jobs, so it goes into the first layer of the second job and
      // later layers stay as they are.
      if (i != 0 || !withPause) return;
      f.body().SetByte(11, 1);
      f.body().SetByte(12, uint8_t(r.pause));
      if (r.zrt) f.body().SetByte(14, secondZrt);
    }));
  const int64_t trailerStart = out.Tell();

  // 4. The first job's trailer, read only.
  CByteBuffer index1;
  // Stays empty if the first job has no index, and writing it then adds nothing to the output.
  index1.SetSize(0);
  uint32_t indexLength1 = 0;
  DotCountTable dots(model.dotChannels);
  bool extra1 = false, extraWritten = false;
  for (;;) {
    QV_TRY(Next(in1, 0));
    if (in1.IsSharp(kIndex)) {
      indexLength1 = in1.head().GetBE32(4);
      // A copy is needed because the next record read from this input replaces its body.
      index1.CopyFrom(in1.body());
      // Of the index only payload byte 14, the first entry's, gets the mark
      // that every graphics start of the first job got.
      if (r.zrt) index1.SetByte(14, firstZrt);
    } else if (in1.IsSharp(kDotCount)) {
      dots.Load(in1);
    } else if (model.extraInks && in1.IsSharp(DotCountTable::kExtraId)) {
      dots.StoreExtra(in1);
      extra1 = true;
    } else if (in1.IsEnd()) {
      break;
    }
  }

  // 5. The second job's trailer with both indexes, the dot sums and the length.
  for (;;) {
    QV_TRY(Next(in2, second));
    if (in2.IsSharp(kPreview) || in2.ZeroRun()) continue;
    if (in2.IsSharp(kIndex)) {
      CByteBuffer& x = in2.body();
      // Marks the same bytes as in the layer's graphics start. If a model asks for the mark
      // without a pause, -1 is stored as 255.
      if (withPause || model.stackIndexMarkedWithoutPause) {
        x.SetByte(11, 1);
        x.SetByte(12, uint8_t(r.pause));
        if (r.zrt) x.SetByte(14, secondZrt);
      }
      // The head announces both indexes, 32 and 64 becoming 96. The first job's entries go ahead
      // of the second's to match the layer order, and the three parts are written directly, which
      // is why the common write is skipped.
      in2.head().SetBE32(4, in2.head().GetBE32(4) + indexLength1);
      QV_TRY(out.WriteBuffer(in2.head()));
      QV_TRY(out.WriteBuffer(index1));
      QV_TRY(out.WriteBuffer(x));
      continue;
    }
    if (in2.IsSharp(kDotCount)) {
      if (r.zrt)
        dots.AddWeighted(in2, r.level);
      else
        dots.Add(in2);
      dots.WriteAll(in2);
    } else if (model.extraInks && in2.IsSharp(DotCountTable::kExtraId)) {
      // Both jobs' extra-ink counts go into one record: before the end
      // record, or (ZRT) where the second job's stood.
      dots.AddExtra(in2);
      if (!r.zrt) continue;
      dots.WriteExtraRecord(in2);
      extraWritten = true;
    } else if (in2.IsEnd()) {
      if (model.extraInks && !extraWritten && (r.zrt ? extra1 : dots.HasExtra())) {
        // Built in the output's own buffers because in2 still holds the end record. It has to be
        // written before the length is taken, or the trailer length would miss it.
        dots.WriteExtraRecord(out);
        QV_TRY(out.WriteRecord());
      }
      in2.body().SetBE32(7, uint32_t(out.Tell() - trailerStart));
      QV_TRY(out.WriteRecordOf(in2));
      return out.WritePadding(model.padding);
    }
    QV_TRY(out.WriteRecordOf(in2));
  }
}

}  // namespace

int32_t StackCore(CRecordFileSet3& files, int32_t pause, const RecordOpsModel& model) {
  return Stack(files, {false, pause, 0}, model);
}
int32_t StackZrtCore(CRecordFileSet3& files, int32_t pause, int32_t level, const RecordOpsModel& model) {
  return Stack(files, {true, pause, uint8_t(level)}, model);
}

// ---- Print time ------------------------------------------------------------

uint32_t CalcPassTime(uint32_t lines, bool colour, bool white, uint32_t resolution, uint32_t repeat, bool extraPass,
                      bool layerFlag, uint32_t printMode) {
  // Turns a line count into passes. At 600, a colour layer of 3000 lines has height 3840, which
  // makes 10 swaths of 420, plus 1 for the long form, so 11 passes.
  const uint64_t L = lines;
  const uint64_t margin = resolution == 1200 ? 1680 : resolution == 900 ? 1260 : 840;
  uint64_t height = L + margin;
  bool longForm = true;
  if (colour && white) {
    struct Form {
      uint64_t shortLarge, shortSmall;
    };
    // Limits for layers with white and colour together. At 600, 2000 lines are below 2586 and give
    // 2 * 2000 + 2 * 840 = 5680, or 17 swaths of 336. Above the second limit the height grows by
    // one per line instead of two.
    const Form f = resolution == 1200 ? Form{5172, 6852} : resolution == 900 ? Form{3879, 5139} : Form{2586, 3426};
    if (L <= f.shortLarge) {
      height = 2 * L + 2 * margin;
      longForm = false;
    } else if (L <= f.shortSmall) {
      height = 2 * L + margin;
      longForm = false;
    } else {
      height = L + f.shortSmall;
    }
  }
  uint64_t swath = 420;
  if (colour && layerFlag)
    swath = 336;
  else if (white)
    swath = (printMode == 8 || printMode == 11) ? 288 : (printMode == 9 || printMode == 12) ? 240 : 336;
  uint64_t passes = (height + swath - 1) / swath;
  if (longForm) passes += 1 + (resolution == 1200 ? 1 : 0) + (extraPass ? 1 : 0);
  // The swath count itself is doubled, after the long-form additions, and repeat multiplies the
  // result.
  if (colour && layerFlag) passes *= 2;
  return uint32_t(passes * repeat);
}

// Sums the layer times in seconds, reading the header for the layer count and platen, then each
// layer's graphics start and line range. The trailer is not read.
int32_t PrintTimeCore(CPrintTimeFile& file, int32_t* seconds) {
  CRecordFile& in = file.input;
  uint32_t layers = 0, inches = 0;
  bool start = false, platen = false, extra = false;
  for (;;) {
    QV_TRY(Next(in, 0));
    if (in.IsStart()) {
      layers = in.body().GetByte(8);
      start = true;
    } else if (in.IsSharp(kPlaten)) {
      // Integer division drops a partial inch, so 8399 counts as 13.
      inches = in.body().GetBE16(2) / 600;
      platen = true;
    } else if (in.IsSharp(kDriverSettings2)) {
      extra = in.body().GetByte(2) != 0;
    } else if (in.IsSharp(kHeadMove)) {
      break;
    } else if (in.IsEnd()) {
      return rf::kEndMissing;
    }
  }
  // Without a start or platen record there is nothing to estimate from.
  if (!start || !platen) return rf::kBadUnit;
  const double perPass = double(inches) / 16.65 + 0.15 + 0.15 + 0.3;
  double total = 0, previous = 0;
  for (uint32_t k = 0; k < layers; ++k) {
    bool c = false, w = false, u = false;
    uint32_t g = 0, p = 0, res = 0, q = 0;
    int64_t low = -1, high = -1;
    for (;;) {
      QV_TRY(Next(in, 0));
      if (in.IsEnd()) return rf::kEndMissing;
      const CByteBuffer& b = in.body();
      if (in.IsSharp(kGraphicsStart)) {
        c = b.GetByte(0);
        w = b.GetByte(1);
        g = w ? b.GetByte(2) : 0;
        p = b.GetByte(3);
        res = b.GetBE16(8);
        u = b.GetByte(10);
        // Bytes 11 and 12 are the pair Stack sets for a pause; the value counts when byte 11 is
        // nonzero.
        q = b.GetByte(11) ? b.GetByte(12) : 0;
      } else if (in.IsSharp(kLineFeed)) {
        const int64_t line = b.GetBE16(0);
        if (low < 0 || line < low) low = line;
        if (line > high) high = line;
      } else if (in.IsSharp(kGraphicsEnd)) {
        break;
      }
    }
    // A layer without lines prints nothing.
    const double t =
        low < 0 ? 0.0 : double(CalcPassTime(uint32_t(high - low + 1), c, w, res, p, extra, u, g)) * perPass;
    // A pause runs alongside the previous layer's time, so the longer of the two is added. Layers
    // of 60 and 40 seconds take 130 with a pause of 90 before the second, but 100 with a pause of
    // 30.
    total += double(q) > previous ? double(q) : previous;
    previous = t;
  }
  // The loop adds a layer's time when it reaches the next one, so the last layer is still due.
  total += previous;
  *seconds = int32_t(total + 0.5);
  return 0;
}

int32_t PrintTimeFile(const char16_t* input, const char16_t* output) {
  CPrintTimeFile file;
  int32_t rc = file.Open(input);
  int32_t seconds = 0;
  if (rc == 0) rc = PrintTimeCore(file, &seconds);
  // The estimate never replaces the print file it was made from.
  const platform::FileIdentity read = file.input.identity();
  file.CloseAll();
  if (rc < 0) return rc;
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%d", seconds);
  if (!output || !*output) {
    // Flushing here brings a delayed output error to light while it can still be returned.
    if (std::fwrite(text, 1, size_t(n), stdout) != size_t(n) || std::fflush(stdout) != 0) return rf::kTimeOutputWrite;
    return 0;
  }
  CRecordFile out;
  if (out.Open(output, true, {read}) < 0) return rf::kTimeOutputOpen;
  // The result can be ignored, since a failed write is remembered and reported by Close.
  out.WriteBytes(text, uint64_t(n));
  return out.Close() < 0 ? rf::kTimeOutputWrite : 0;
}

// ---- Result maps and export bodies -------------------------------------------

int32_t MapResult(const ResultMap& map, int32_t core) {
  if (core >= 0) return 0;
  for (const ResultRow& row : map.rows)
    if (core <= row.high && core >= row.low) return row.result;
  return map.otherwise;
}

namespace {

// The rows every two-input operation shares, then each one's own.
constexpr ResultRow kTwoInputRows[] = {
    {rf::kOpenFirst, rf::kOpenFirst, fileop::kFirstNotOpened},
    {rf::kOpenSecond, rf::kOpenSecond, fileop::kSecondNotOpened},
    {rf::kOpenThird, rf::kOpenThird, fileop::kOutputNotOpened},
    {rf::kWriteFailed, rf::kWriteFailed, fileop::kWriteFailed},
    {rf::kFirstRecordCodes, rf::kFirstRecordCodesLast, fileop::kFirstUnreadable},
    {rf::kSecondRecordCodes, rf::kSecondRecordCodesLast, fileop::kSecondUnreadable},
    {rf::kFirstJobCodes, rf::kFirstJobCodesLast, fileop::kFirstJob},
    {rf::kSecondJobCodes, rf::kSecondJobCodesLast, fileop::kSecondJob},
    {rop::kPlatenMismatch, rop::kPlatenMismatch, fileop::kPlatenMismatch},
};
// Joins the tables at compile time with the shared rows in front, so on overlapping ranges a
// shared row takes precedence over an operation's own.
template <size_t N>
constexpr std::array<ResultRow, std::size(kTwoInputRows) + N> TwoInputRows(const ResultRow (&own)[N]) {
  std::array<ResultRow, std::size(kTwoInputRows) + N> rows{};
  std::copy(std::begin(kTwoInputRows), std::end(kTwoInputRows), rows.begin());
  std::copy(std::begin(own), std::end(own), rows.begin() + std::size(kTwoInputRows));
  return rows;
}
constexpr auto kMergeRows = TwoInputRows({
    {rop::kTooManyLayers, rop::kTooManyLayers, fileop::kFailed},
    {rop::kResolutionMismatch, rop::kResolutionMismatch, fileop::kResolutionMismatch},
});
constexpr auto kStackRows = TwoInputRows({
    {rop::kTooManyLayers, rop::kTooManyLayers, fileop::kTooManyLayers},
});
constexpr auto kStackExtraInkRows = TwoInputRows({
    {rop::kTooManyLayers, rop::kTooManyLayers, fileop::kTooManyLayers},
    {rop::kExtraInkMismatch, rop::kExtraInkMismatch, fileop::kResolutionMismatch},
});

// Runs one operation from open to close. The discard has to come before CloseAll, because closing
// an intact output would put the unfinished file in place of its name.
template <typename Core>
int32_t RunSet3(const char16_t* in1, const char16_t* in2, const char16_t* output, const ResultMap& map, Core core) {
  CRecordFileSet3 files;
  int32_t rc = files.Open(in1, in2, output);
  if (rc == 0) rc = core(files);
  // A failed operation leaves the output's name as it was.
  if (rc < 0) files.DiscardAll();
  // An error while closing turns a success into a write failure but does not hide an earlier error
  // code.
  if (files.CloseAll() < 0 && rc >= 0) rc = rf::kWriteFailed;
  return MapResult(map, rc);
}

}  // namespace

const ResultMap kMergeResults{kMergeRows, fileop::kFailed};
const ResultMap kStackResults{kStackRows, fileop::kFailed};
const ResultMap kStackExtraInkResults{kStackExtraInkRows, fileop::kFailed};

int32_t MergeDataFiles(const char16_t* white, const char16_t* colour, const char16_t* output,
                       const RecordOpsModel& model, const ResultMap& map) {
  return RunSet3(white, colour, output, map, [&](CRecordFileSet3& f) { return MergeCore(f, model); });
}
int32_t StackDataFiles(const char16_t* first, const char16_t* second, int32_t pause, const char16_t* output,
                       const RecordOpsModel& model, const ResultMap& map) {
  return RunSet3(first, second, output, map, [&](CRecordFileSet3& f) { return StackCore(f, pause, model); });
}
int32_t StackDataZrtFiles(const char16_t* first, const char16_t* second, int32_t pause, int32_t level,
                          const char16_t* output, const RecordOpsModel& model, const ResultMap& map) {
  return RunSet3(first, second, output, map, [&](CRecordFileSet3& f) { return StackZrtCore(f, pause, level, model); });
}

}  // namespace qv::modelapi

/*
 * Rewrites print-data files unit by unit: it splits a job into a white and a colour output, puts
 * colour layers ahead of white ones, changes white-ink settings, or sets two bytes in the first
 * two layers. Exported functions open a file set, run one core on it, discard or keep the output,
 * and map the result code. A core handles header, layers and trailer in that order, and each phase
 * relies on the previous one leaving the input at its boundary. Separation and reversal note each
 * layer as they write it, because the trailer's index record and lengths must describe the output,
 * not the input.
 */
#include "modelapi/record_rewrite.h"

#include <array>
#include <cstring>
#include <vector>

#include "record_steps.h"

namespace qv::modelapi {

using namespace records_internal;

namespace {

// What an output keeps of each layer it was given, for its index entries.
struct WrittenLayer {
  // Taken after the output's changes to the graphics start, so that the index entry and the layer
  // carry the same bytes.
  uint8_t graphicsStart[16] = {};
  // Output offset of the graphics start record; the length is measured from here to the end of the
  // graphics end record.
  int64_t start = 0;
  uint32_t length = 0;
  int64_t firstLine = -1;
  uint32_t lineFeeds = 0;
};

void CopyGraphicsStart(WrittenLayer& l, const CByteBuffer& body) {
  for (int i = 0; i < 16; ++i) l.graphicsStart[i] = body.GetByte(i);
}

// The index record of the layers an output holds (replaces its current unit),
// built from the layers written rather than from the input's entries; bytes
// 28-31 of each entry stay zero (reserved).
void WriteIndex(CRecordFile& out, const std::vector<WrittenLayer>& layers) {
  // Entries are 32 bytes apart: for k = 1 the graphics start goes to bytes 32-47, the length to
  // 48, the first line to 52 and the line-feed count to 56.
  out.MakeSharp(kIndex, uint32_t(32 * layers.size()));
  CByteBuffer& b = out.body();
  for (size_t k = 0; k < layers.size(); ++k) {
    const int32_t e = int32_t(32 * k);
    for (int i = 0; i < 16; ++i) b.SetByte(e + i, layers[k].graphicsStart[i]);
    b.SetBE32(e + 16, layers[k].length);
    b.SetBE32(e + 20, layers[k].firstLine < 0 ? 0 : uint32_t(layers[k].firstLine));
    b.SetBE32(e + 24, layers[k].lineFeeds);
  }
}

// The index of an output of a separation without survey: the input's index
// payload cut to the output's layers, then the input's entries of the
// output's kind (white: byte 1 set; colour: byte 0 set) dealt into its slots
// in order, changed as their layers' graphics starts were, with the size,
// first line and line-feed count of the layers written. The entry count is
// the input's full length over 32 (replaces out's current unit).
void DealIndex(const CRecordFile& in, CRecordFile& out, const std::vector<WrittenLayer>& layers, bool white) {
  const CByteBuffer& x = in.body();
  out.MakeSharp(kIndex, uint32_t(32 * layers.size()));
  CByteBuffer& b = out.body();
  // The output's index can be shorter or longer than the payload read from the input, so the copy
  // stops at the end of the shorter one.
  const uint64_t size = b.GetSize() < x.GetSize() ? b.GetSize() : x.GetSize();
  std::memcpy(b.data(), x.data(), size_t(size));
  const uint64_t entries = in.head().GetBE32(4) / 32;
  size_t slot = 0;
  // The slot advances only when an entry matches. With input entries flagged white, white and
  // colour, then colour, the white output takes entries 0 and 1, and the colour output takes
  // entries 1 and 2, each into slots 0 and 1.
  for (uint64_t i = 0; i < entries && slot < layers.size(); ++i) {
    const int32_t from = int32_t(32 * i);
    // The size test comes first because the stated length can exceed the payload held; an entry
    // that does not fit whole is passed over.
    if (uint64_t(from) + 32 > x.GetSize() || x.GetByte(from + (white ? 1 : 0)) == 0) continue;
    const int32_t e = int32_t(32 * slot);
    for (int k = 0; k < 32; ++k) b.SetByte(e + k, x.GetByte(from + k));
    if (white) {
      b.SetByte(e + 0, 0);
      // 0xF8 clears bits 0 to 2 and 0xFE clears bit 0. SeparateCore applies the same masks to the
      // graphics starts, so the two places must change together.
      b.SetByte(e + 13, b.GetByte(e + 13) & 0xF8);
      b.SetByte(e + 14, b.GetByte(e + 14) & 0xFE);
      if (slot == 0) {
        b.SetByte(e + 11, 0);
        b.SetByte(e + 12, 0);
      }
    } else {
      b.SetByte(e + 1, 0);
      b.SetByte(e + 3, 1);
      b.SetByte(e + 13, b.GetByte(e + 13) & 0x03);
      b.SetByte(e + 14, b.GetByte(e + 14) & 0x01);
      // Byte 14 is already masked to its lowest bit here: 0x0E has become 0 and clears bytes 11
      // and 12, while 0x0F has become 1 and keeps them.
      if (slot == 0 && b.GetByte(e + 14) == 0) {
        b.SetByte(e + 11, 0);
        b.SetByte(e + 12, 0);
      }
    }
    // The copied entry measures the input's layer, which may have held both colour and white, so
    // these three fields are replaced with what this output received.
    b.SetBE32(e + 16, layers[slot].length);
    b.SetBE32(e + 20, layers[slot].firstLine < 0 ? 0 : uint32_t(layers[slot].firstLine));
    b.SetBE32(e + 24, layers[slot].lineFeeds);
    ++slot;
  }
}

// Copies one layer, noting what its index entry needs; onStart may change
// its graphics start first.
template <typename OnStart>
int32_t CopyLayerNoting(CRecordFile& in, CRecordFile& out, std::vector<WrittenLayer>* written, OnStart onStart) {
  WrittenLayer l;
  for (;;) {
    QV_TRY(Next(in, 0));
    if (in.IsEnd()) return rf::kEndMissing;
    if (in.IsSharp(kGraphicsStart)) {
      // The change must come before the note is taken, or the index entry would hold the input's
      // bytes instead of the written ones.
      onStart(in);
      CopyGraphicsStart(l, in.body());
      l.start = out.Tell();
    } else if (in.IsSharp(kLineFeed)) {
      if (l.firstLine < 0) l.firstLine = in.body().GetBE16(0);
      ++l.lineFeeds;
    }
    QV_TRY(out.WriteRecordOf(in));
    if (in.IsSharp(kGraphicsEnd)) {
      // Measured once the graphics end is written, so the length includes both the start and the
      // end record.
      l.length = uint32_t(out.Tell() - l.start);
      if (written) written->push_back(l);
      return 0;
    }
  }
}

// Skips one layer.
int32_t SkipLayer(CRecordFile& in) {
  // Leaves the input just after the graphics end, the same place a copy would, so the caller can
  // go on with the next layer either way.
  for (;;) {
    QV_TRY(Next(in, 0));
    if (in.IsEnd()) return rf::kEndMissing;
    if (in.IsSharp(kGraphicsEnd)) return 0;
  }
}

// Writes the unit of `in` to `out` changed by `change` (on out's own copy).
template <typename Change>
int32_t WriteChanged(CRecordFile& in, CRecordFile& out, Change change) {
  // The unit in the input stays as it was read, which lets SeparateCore write it to a second
  // output with different changes.
  out.CopyRecordFrom(in);
  change(out.body());
  return out.WriteRecord();
}

// Patches start bytes 8 and 9 of an output whose layer count changed.
int32_t PatchLayerCount(CRecordFile& out, int64_t startRecord, uint32_t layers) {
  // The body begins 5 bytes into the record, so body byte 8 lies at startRecord + 13. Each byte
  // takes the low 8 bits of the count.
  const uint8_t count[2] = {uint8_t(layers), uint8_t(layers)};
  return out.WriteAt(startRecord + 5 + 8, count, 2);
}

}  // namespace

// ---- Separate ----------------------------------------------------------------

int32_t SeparateCore(CRecordFileSet3& files, const RecordOpsModel& model) {
  CRecordFile& in = files.file[0];
  CRecordFile* outs[2] = {&files.file[1], &files.file[2]};  // white, colour
  enum { W = 0, C = 1 };

  // 1. Survey (when the model counts).
  const bool survey = model.separateSurvey;
  // Both stay 0 without a survey. With one, f comes from the last driver settings 2 record and a
  // from the last layer that has colour.
  uint8_t f = 0, a = 0;
  uint32_t both = 0, colourOnly = 0, whiteLayers = 0, colourLayers = 0;
  // The whole file is read once before anything is written, because the start and settings records
  // need totals that only the layers reveal.
  while (survey) {
    QV_TRY(Next(in, 0));
    if (in.IsEnd()) break;
    const CByteBuffer& b = in.body();
    if (in.IsSharp(kDriverSettings2)) f = b.GetByte(14);
    if (!in.IsSharp(kGraphicsStart)) continue;
    const bool colour = b.GetByte(0), white = b.GetByte(1);
    if (colour) a = b.GetByte(10);
    // A layer with both flags counts on both sides. One white layer, one colour layer and one with
    // both give whiteLayers 2, colourLayers 2, both 1 and colourOnly 1, although the input
    // announces 3.
    both += colour && white;
    colourOnly += colour && !white;
    whiteLayers += white;
    colourLayers += colour;
  }
  in.Rewind();

  // 2. Header to both outputs.
  uint32_t n = 0;
  bool start = false;
  const int32_t k = a ? 8 : 4;
  for (;;) {
    QV_TRY(Next(in, 0));
    if (in.IsEnd()) return rf::kEndMissing;
    if (in.IsStart()) {
      const CByteBuffer& b = in.body();
      // Extra-ink jobs: 0x54 and 0x74 beside 0x12 and 0x14.
      const uint8_t ink = b.GetByte(7);
      const bool inkOk = ink == 0x12 || ink == 0x14 || (model.extraInks && (ink == 0x54 || ink == 0x74));
      if (!StartFormOk(b) || !inkOk) return rf::kBadUnit;
      // This is the input's own count and drives the layer loop below; the outputs can announce
      // different numbers.
      n = b.GetByte(8);
      start = true;
      // Each output announces the layers it gets: counted, or (without the
      // survey) one colour layer and the rest white when there are several.
      // Counted, because a layer with colour and white goes to both outputs.
      const bool counts = survey || n > 1;
      // Without the survey, n = 3 announces 2 white layers and 1 colour layer. With n = 1 these
      // values go unused and both outputs keep the input's count.
      const uint32_t white = survey ? whiteLayers : n - 1, colour = survey ? colourLayers : 1;
      QV_TRY(WriteChanged(in, *outs[W], [&](CByteBuffer& x) {
        // 0x14 becomes 0x04 with either mask, but 0x54 becomes 0x04 only with 0x0F; 0xEF would
        // leave 0x44. The colour output keeps the high half instead, so 0x54 becomes 0x50.
        x.SetByte(7, x.GetByte(7) & (model.extraInks ? 0x0F : 0xEF));
        if (counts) {
          x.SetByte(8, white);
          x.SetByte(9, white);
        }
        x.SetByte(10, 0);
      }));
      QV_TRY(WriteChanged(in, *outs[C], [&](CByteBuffer& x) {
        x.SetByte(7, x.GetByte(7) & 0xF0);
        if (counts) {
          x.SetByte(8, colour);
          x.SetByte(9, colour);
        }
        x.SetByte(10, 0);
      }));
    } else if (in.IsSharp(kDriverSettings) && !survey) {
      QV_TRY(WriteChanged(in, *outs[C], [&](CByteBuffer& x) {
        x.SetByte(14, 4);
        x.SetBE16(23, 0);
      }));
      QV_TRY(outs[W]->WriteRecordOf(in));
    } else if (in.IsSharp(kDriverSettings)) {
      QV_TRY(WriteChanged(in, *outs[C], [&](CByteBuffer& x) {
        // Each layer with colour adds k: two of them give 8 when a is 0 and 16 when it is set.
        x.SetByte(14, uint32_t((both + colourOnly) * uint32_t(k)));
        x.SetBE16(23, 0);
      }));
      QV_TRY(WriteChanged(in, *outs[W], [&](CByteBuffer& x) {
        // The colour-only layers are taken off first. With byte 14 at 24, a set, both = 1 and
        // colourOnly = 1, v is 24 - 8 = 16, then 32 if f is set or 12 if not. With a at 0 the
        // result is 24 - 4 = 20.
        int32_t v = int32_t(x.GetByte(14)) - k * int32_t(colourOnly);
        if (a) v = f ? 2 * v : v - 4 * int32_t(both);
        x.SetByte(14, uint32_t(v));
      }));
    } else if (in.IsSharp(kFastMode) && survey) {
      QV_TRY(WriteChanged(in, *outs[W], [](CByteBuffer& x) { x.SetByte(0, 1); }));
      QV_TRY(outs[C]->WriteRecordOf(in));
    } else {
      QV_TRY(outs[W]->WriteRecordOf(in));
      QV_TRY(outs[C]->WriteRecordOf(in));
    }
    if (in.IsSharp(kHeadMove)) break;
  }
  if (!start) return rf::kBadUnit;

  // 3. Layers.
  std::vector<WrittenLayer> written[2];
  // These hold what each output was last told, while mode and line hold what the input last said.
  // A raster record compares the two and first writes whatever its output lacks.
  int64_t lastLine[2] = {-1, -1};
  int32_t lastMode[2] = {-1, -1};
  // Carries over from layer to layer until a compress record changes it; before the first one, 1
  // applies.
  uint8_t mode = 1;
  int64_t line = -1;
  for (uint32_t layer = 0; layer < n; ++layer) {
    bool to[2] = {false, false};
    WrittenLayer current[2];
    for (;;) {
      QV_TRY(Next(in, 0));
      if (in.IsEnd()) return rf::kEndMissing;
      const uint16_t id = in.SharpId();
      const CByteBuffer& b = in.body();
      if (id == kGraphicsStart) {
        const bool colour = b.GetByte(0), white = b.GetByte(1);
        if (white) {
          to[W] = true;
          // Layers are added to the list at their graphics end, so this is true for the first
          // layer this output gets, even when it is not the input's first.
          const bool first = written[W].empty();
          current[W].start = outs[W]->Tell();
          QV_TRY(WriteChanged(in, *outs[W], [&](CByteBuffer& x) {
            x.SetByte(0, 0);
            x.SetByte(13, x.GetByte(13) & 0xF8);
            x.SetByte(14, x.GetByte(14) & 0xFE);
            if (first) {
              x.SetByte(11, 0);
              x.SetByte(12, 0);
            }
            // After a survey, a layer that also has colour loses byte 10, and a white-only layer
            // takes a when f is set. In the other cases the byte stays as read.
            if (survey && colour)
              x.SetByte(10, 0);
            else if (survey && f)
              x.SetByte(10, a);
            if (model.extraInks) x.SetByte(15, 0);  // no extra inks in the white job
            CopyGraphicsStart(current[W], x);
          }));
        }
        if (colour) {
          to[C] = true;
          const bool first = written[C].empty();
          current[C].start = outs[C]->Tell();
          QV_TRY(WriteChanged(in, *outs[C], [&](CByteBuffer& x) {
            x.SetByte(1, 0);
            x.SetByte(3, 1);
            x.SetByte(13, x.GetByte(13) & 0x03);
            x.SetByte(14, x.GetByte(14) & 0x01);
            if (first && x.GetByte(14) == 0) {
              x.SetByte(11, 0);
              x.SetByte(12, 0);
            }
            CopyGraphicsStart(current[C], x);
          }));
        }
        // Every layer opens with its own LF record and compress record: a
        // layer's line position starts anew at its graphics start.
        lastMode[W] = lastMode[C] = -1;
        lastLine[W] = lastLine[C] = -1;
      } else if (id == kCompress) {
        // Compress and line-feed records are only remembered here. They are written just ahead of
        // a raster that needs them, so a line with colour raster alone puts nothing into the white
        // output.
        mode = b.GetByte(0);
      } else if (id == kLineFeed) {
        line = b.GetBE16(0);
      } else if (IsRaster(id) || (model.extraInks && IsExtraInkRaster(id))) {
        // Ids 0x57 to 0x5A go to colour and 0x5B to 0x64 to white; the extra inks at 0xAB to 0xAE
        // go to colour. A raster whose output did not take this layer is dropped.
        const int o = IsExtraInkRaster(id) ? C : (id >= 0x5B ? W : (id <= 0x5A ? C : -1));
        if (o < 0 || !to[o]) continue;
        CRecordFile& out = *outs[o];
        if (current[o].firstLine < 0) current[o].firstLine = line;
        if (lastMode[o] != mode) {
          QV_TRY(out.WriteCompressRecord(mode));
          lastMode[o] = mode;
        }
        if (lastLine[o] != line) {
          QV_TRY(out.WriteLfRecord(uint32_t(line < 0 ? 0 : line)));
          lastLine[o] = line;
          ++current[o].lineFeeds;
        }
        QV_TRY(out.WriteRecordOf(in));
      } else if (id == kGraphicsEnd) {
        // Each output's graphics end gets that output's own first line, or 0 if no raster reached
        // it. The length is taken only after this record is written.
        for (int o = 0; o < 2; ++o) {
          if (!to[o]) continue;
          const int64_t first = current[o].firstLine;
          QV_TRY(WriteChanged(in, *outs[o], [&](CByteBuffer& x) { x.SetBE32(0, first < 0 ? 0 : uint32_t(first)); }));
          current[o].length = uint32_t(outs[o]->Tell() - current[o].start);
          written[o].push_back(current[o]);
        }
        break;
      }
    }
  }

  // 4. Trailer.
  const int64_t trailer[2] = {outs[W]->Tell(), outs[C]->Tell()};
  DotCountTable dots(model.dotChannels);
  for (;;) {
    QV_TRY(Next(in, 0));
    // Zero runs are not copied, since fresh padding follows the end record of each output.
    if (in.IsSharp(kPreview) || in.ZeroRun()) continue;
    if (in.IsSharp(kIndex)) {
      for (int o = 0; o < 2; ++o) {
        if (survey)
          WriteIndex(*outs[o], written[o]);
        else
          DealIndex(in, *outs[o], written[o], o == W);
        QV_TRY(outs[o]->WriteRecord());
      }
    } else if (in.IsSharp(kDotCount)) {
      // The record is loaded once and written as two different parts, one for each output.
      dots.Load(in);
      dots.WriteWhitePart(*outs[W]);
      QV_TRY(outs[W]->WriteRecord());
      dots.WriteColourPart(*outs[C]);
      QV_TRY(outs[C]->WriteRecord());
    } else if (model.extraInks && in.IsSharp(DotCountTable::kExtraId)) {
      // The extra inks belong to the colour job only.
      dots.StoreExtra(in);
      dots.WriteExtraRecord(*outs[C]);
      QV_TRY(outs[C]->WriteRecord());
    } else if (in.IsEnd()) {
      for (int o = 0; o < 2; ++o) {
        // Taken before the end record is written, so the stated trailer length does not include
        // the end record itself.
        const int64_t length = outs[o]->Tell() - trailer[o];
        QV_TRY(WriteChanged(in, *outs[o], [&](CByteBuffer& x) { x.SetBE32(7, uint32_t(length)); }));
        QV_TRY(outs[o]->WritePadding(model.padding));
      }
      return 0;
    } else {
      QV_TRY(outs[W]->WriteRecordOf(in));
      QV_TRY(outs[C]->WriteRecordOf(in));
    }
  }
}

// ---- Reverse -----------------------------------------------------------------

int32_t ReverseCore(CRecordFileSet2& files, uint8_t mode, const RecordOpsModel& model) {
  // Modes 1, 2 and 3 select 25, 45 and 70. Modes 0 and 4 both give 0, which also clears bytes 11
  // and 14 of the colour layers.
  static constexpr uint8_t kPause[5] = {0, 25, 45, 70, 0};
  if (mode > 4) return rf::kBadLevel;
  const uint8_t v = kPause[mode];
  CRecordFile& in = files.file[0];
  CRecordFile& out = files.file[1];

  // 1. Header (through the preview record when the start record announces one).
  uint32_t n = 0;
  bool start = false, previewFollows = false, headMoved = false;
  int64_t startRecord = 0;
  for (;;) {
    const int64_t at = in.Tell();
    QV_TRY(Next(in, 0));
    if (in.IsEnd()) return rf::kEndMissing;
    if (headMoved && in.IsSharp(kGraphicsStart)) {  // no preview after all
      // Goes back so that the layer loop reads this graphics start itself.
      in.Seek(at, SEEK_SET);
      break;
    }
    if (in.IsStart()) {
      if (in.body().GetByte(0) != 12) return rop::kFirstStartForm;
      if (in.body().GetByte(1) != 'P') return rop::kFirstStart;
      if (model.reverseInkSet != 0 && (in.body().GetSize() < 8 || in.body().GetByte(7) != model.reverseInkSet))
        return rop::kReverseInkSet;
      n = in.body().GetByte(8);
      previewFollows = in.body().GetByte(10) == 1;
      start = true;
      // The final layer count is known only after both passes, so the place of the start record is
      // kept for PatchLayerCount.
      startRecord = out.Tell();
    } else if (in.IsSharp(kDriverSettings2)) {
      in.body().SetByte(14, 1);
    }
    QV_TRY(out.WriteRecordOf(in));
    if (in.IsSharp(kPreview)) break;
    if (in.IsSharp(kHeadMove)) {
      // When start byte 10 is 1, the header goes on past the head move until a preview record or
      // the first graphics start.
      if (!previewFollows) break;
      headMoved = true;
    }
  }
  if (!start) return rop::kFirstStartForm;

  // 2, 3. Colour layers, then white layers.
  const int64_t layersAt = in.Tell();
  std::vector<WrittenLayer> written;
  uint8_t c = 0;
  bool colourSeen = false;
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass reads the same layers again from the first one. It ends behind the last
    // layer, which is where the trailer begins.
    if (pass == 1 && in.Seek(layersAt, SEEK_SET) < 0) return rf::kEndMissing;
    bool firstWhite = true;
    for (uint32_t k = 0; k < n; ++k) {
      // Units ahead of the graphics start are copied by each pass.
      for (;;) {
        const int64_t at = in.Tell();
        QV_TRY(Next(in, 0));
        if (in.IsEnd()) return rf::kEndMissing;
        if (in.IsSharp(kGraphicsStart)) {
          in.Seek(at, SEEK_SET);
          break;
        }
        QV_TRY(out.WriteRecordOf(in));
      }
      const int64_t at = in.Tell();
      QV_TRY(Next(in, 0));
      // Only the flags are looked at; the seek back lets SkipLayer or CopyLayerNoting read the
      // layer from its start. A layer with both flags is taken in both passes, one with neither
      // flag in none.
      const bool take = pass == 0 ? in.body().GetByte(0) != 0 : in.body().GetByte(1) != 0;
      in.Seek(at, SEEK_SET);
      if (!take) {
        QV_TRY(SkipLayer(in));
        continue;
      }
      QV_TRY(CopyLayerNoting(in, out, &written, [&](CRecordFile& g) {
        CByteBuffer& b = g.body();
        if (pass == 0) {
          // Must be read before byte 12 is overwritten below. With reversePauseFromFirst the first
          // colour layer's value is kept, otherwise the last one wins.
          if (!model.reversePauseFromFirst || !colourSeen) c = b.GetByte(12);
          colourSeen = true;
          b.SetByte(11, v ? 1 : 0);
          b.SetByte(14, v ? 1 : 0);
          b.SetByte(12, v);
        } else if (firstWhite) {
          // The first white layer takes over the value that a colour layer had: c = 45 sets byte
          // 11 to 1 and byte 12 to 45, while c = 0 clears both. Later white layers stay unchanged.
          b.SetByte(11, c ? 1 : 0);
          b.SetByte(12, c);
          firstWhite = false;
        }
      }));
    }
  }
  const int64_t trailer = out.Tell();
  // A single layer with both colour and white is written twice, so n = 1 becomes 2 in the start
  // record.
  if (written.size() != n) QV_TRY(PatchLayerCount(out, startRecord, uint32_t(written.size())));

  // 4. Trailer: one index entry per layer written, the trailer length.
  for (;;) {
    QV_TRY(Next(in, 0));
    if (in.ZeroRun()) continue;
    if (in.IsSharp(kIndex)) {
      WriteIndex(out, written);
      QV_TRY(out.WriteRecord());
      continue;
    }
    if (in.IsEnd()) {
      in.body().SetBE32(7, uint32_t(out.Tell() - trailer));
      QV_TRY(out.WriteRecordOf(in));
      return out.WritePadding(model.padding);
    }
    QV_TRY(out.WriteRecordOf(in));
  }
}

// ---- White-ink level rewrite -------------------------------------------------

int32_t PolyECore(CPolyEFileSet& files, uint32_t level, const RecordOpsModel& model) {
  struct Level {
    uint8_t add, byte15;
    uint16_t whiteness;
    uint8_t layerByte14, factor;
  };
  // Columns follow the struct. Level 2 adds 2 to settings byte 14, sets byte 15 to 9 and the value
  // at byte 23 to 600, puts 14 into the white layer's byte 14 and scales the estimate by 6/4.
  static constexpr Level kLevels[5] = {
      {0, 5, 400, 12, 4}, {1, 7, 500, 24, 5}, {2, 9, 600, 14, 6}, {3, 11, 700, 26, 7}, {4, 13, 800, 16, 8}};
  if (level > 4) return rf::kBadLevel;
  const Level& L = kLevels[level];
  CRecordFile& in = files.file[0];
  CRecordFile& out = files.file[1];

  bool start = false, settings = false;
  for (;;) {
    QV_TRY(Next(in, 0));
    if (in.IsEnd()) return rf::kEndMissing;
    // Fast-mode records are left out of the output's header.
    if (in.IsSharp(kFastMode)) continue;
    CByteBuffer& b = in.body();
    if (in.IsStart()) {
      if (b.GetByte(0) != 12) return rop::kFirstStartForm;
      if (b.GetByte(1) != 'P') return rop::kFirstStart;
      const uint8_t ink = b.GetByte(7);
      if (model.extraInks) {
        // Any job with white: one layer for white only, else two.
        if ((ink & 0x0F) == 0) return rop::kPolyEInkSet;
        // An ink byte below 16 has an empty high half, so 0x04 means one layer and 0x54 means two.
        files.layers = ink < 16 ? 1 : 2;
      } else {
        if (ink != 0x14 && ink != 0x04) return rop::kPolyEInkSet;
        files.layers = ink == 0x14 ? 2 : 1;
      }
      if (b.GetByte(8) != files.layers) return rop::kPolyELayerCount;
      start = true;
    } else if (in.IsSharp(kDriverSettings)) {
      if (b.GetByte(10) != 0) return rop::kPolyESettings10;
      // The input must hold 5 here and the output gets the level's value. A file already rewritten
      // at levels 1 to 4 is therefore refused, while level 0 writes 5 back.
      if (b.GetByte(15) != 5) return rop::kPolyESettings15;
      b.SetByte(9, 3);
      b.SetByte(14, b.GetByte(14) + L.add);
      b.SetByte(15, L.byte15);
      b.SetBE16(23, L.whiteness);
      settings = true;
    }
    QV_TRY(out.WriteRecordOf(in));
    if (in.IsSharp(kHeadMove)) break;
  }
  if (!start) return rop::kFirstStartForm;
  if (!settings) return rop::kPolyESettings10;

  for (uint32_t k = 0; k < files.layers; ++k) {
    // The callback cannot stop CopyLayer, so it leaves its verdict here. The layer is copied to
    // its end first, and the failure then makes the caller discard the output.
    int32_t check = 0;
    QV_TRY(CopyLayer(in, out, 0, [&](CRecordFile& g) {
      CByteBuffer& b = g.body();
      const bool colour = b.GetByte(0), white = b.GetByte(1);
      // The first layer must be white only and the second colour only, both with byte 10 at zero.
      if (k == 0) {
        if (!white || colour)
          check = rop::kPolyEFirstLayer;
        else if (b.GetByte(10))
          check = rop::kPolyEFirstFlag;
        b.SetByte(14, L.layerByte14);
      } else {
        if (white || !colour)
          check = rop::kPolyESecondLayer;
        else if (b.GetByte(10))
          check = rop::kPolyESecondFlag;
        b.SetByte(14, 1);
      }
    }));
    if (check) return check;
  }

  for (;;) {
    QV_TRY(Next(in, 0));
    if (in.ZeroRun()) continue;
    CByteBuffer& b = in.body();
    if (in.IsSharp(kIndex)) {
      // The index takes the factor, not the layer's own byte 14: at level 2 that is 6 here against
      // 14 in the layer. The second entry's byte 14 lies at 32 + 14.
      b.SetByte(14, L.factor);
      if (files.layers == 2) b.SetByte(32 + 14, 1);
    } else if (in.IsSharp(kDotCount)) {
      const uint32_t e = b.GetBE32(128);
      // An estimate of 20 or less stays as it is.
      if (e > 20) b.SetBE32(128, uint32_t(uint64_t(e - 20) * L.factor / 4 + 20));
    } else if (in.IsEnd()) {
      QV_TRY(out.WriteRecordOf(in));
      return out.WritePadding(model.padding);
    }
    QV_TRY(out.WriteRecordOf(in));
  }
}

// ---- Modify-divide -------------------------------------------------------------

int32_t ModifyDivide2Core(CRecordFileSet2& files, uint8_t value1, uint8_t value2, const RecordOpsModel& model) {
  CRecordFile& in = files.file[0];
  CRecordFile& out = files.file[1];
  uint32_t layers = 2;
  for (;;) {
    QV_TRY(Next(in, 0));
    if (in.IsEnd()) return rf::kEndMissing;
    // At most two layers are changed: a count of 5 gives 2, while 1 and 0 stay as they are.
    if (in.IsStart()) layers = in.body().GetByte(8) < 2 ? in.body().GetByte(8) : 2;
    QV_TRY(out.WriteRecordOf(in));
    if (in.IsSharp(kHeadMove)) break;
  }
  for (uint32_t k = 0; k < layers; ++k)
    QV_TRY(CopyLayer(in, out, 0, [&](CRecordFile& g) {
      g.body().SetByte(2, 0);
      g.body().SetByte(14, k == 0 ? value1 : value2);
    }));
  // Layers beyond the second are also read by this loop and copied unchanged, since it passes on
  // every unit except zero runs and edits only the index.
  for (;;) {
    QV_TRY(Next(in, 0));
    if (in.ZeroRun()) continue;
    if (in.IsSharp(kIndex)) {
      CByteBuffer& b = in.body();
      b.SetByte(2, 0);
      b.SetByte(14, value1);
      // Bytes 34 and 46 are 32 + 2 and 32 + 14, the second entry's counterparts of bytes 2 and 14.
      b.SetByte(34, 0);
      b.SetByte(46, value2);
    } else if (in.IsEnd()) {
      QV_TRY(out.WriteRecordOf(in));
      return out.WritePadding(model.padding);
    }
    QV_TRY(out.WriteRecordOf(in));
  }
}

// ---- Maps and export bodies ----------------------------------------------------

namespace {

template <int32_t Block>
struct OneInputRows {
  // Each row maps a range of internal codes, both ends included, to one result counted down from
  // the operation's block; a single code is a range with equal ends.
  static constexpr ResultRow rows[] = {
      {rf::kOpenFirst, rf::kOpenFirst, Block - 1},
      {rf::kOpenSecond, rf::kOpenSecond, Block - 2},
      {rf::kOpenThird, rf::kOpenThird, Block - 3},
      {rf::kWriteFailed, rf::kWriteFailed, Block - 6},
      {rf::kFirstRecordCodes, rf::kSecondRecordCodesLast, Block - 4},
      {rf::kFirstJobCodes, rf::kSecondJobCodesLast, Block - 5},
  };
};

}  // namespace

const ResultMap kSeparateResults{OneInputRows<fileop::kSeparateBlock>::rows, fileop::kSeparateBlock};
const ResultMap kModifyDivideResults{OneInputRows<fileop::kModifyDivideBlock>::rows, fileop::kModifyDivideBlock};
const ResultMap kPolyEResults{OneInputRows<fileop::kPolyEBlock>::rows, fileop::kPolyEBlock};
const ResultMap kReverseResults{OneInputRows<fileop::kReverseBlock>::rows, fileop::kReverseBlock};

int32_t SeparateDataFiles(const char16_t* input, const char16_t* white, const char16_t* colour,
                          const RecordOpsModel& model, const ResultMap& map) {
  CRecordFileSet3 files;
  int32_t rc = files.OpenForSeparate(input, white, colour);
  if (rc == 0) rc = SeparateCore(files, model);
  // A failed operation leaves the outputs' names as they were.
  if (rc < 0) files.DiscardAll();
  // Closing runs after a failure too, but its own error replaces only a success, so the first
  // failure is the one mapped.
  if (files.CloseAll() < 0 && rc >= 0) rc = rf::kWriteFailed;
  return MapResult(map, rc);
}

namespace {

template <typename Set, typename Core>
int32_t RunSet2(const char16_t* input, const char16_t* output, bool keepOutput, const ResultMap& map, Core core) {
  Set files;
  int32_t rc = files.Open(input, output);
  if (rc == 0) rc = core(files);
  // A failed operation leaves the output's name as it was, unless the
  // operation keeps what it wrote before a bad input (a failed write or
  // close never puts a cut output in place).
  if (rc < 0 && !keepOutput) files.DiscardAll();
  if (files.CloseAll() < 0 && rc >= 0) rc = rf::kWriteFailed;
  return MapResult(map, rc);
}

}  // namespace

int32_t ReversalDataFiles(const char16_t* input, const char16_t* output, int32_t mode, const RecordOpsModel& model,
                          const ResultMap& map) {
  // Only the low byte of the mode counts: 256 runs as mode 0, while -1 becomes 255 and is refused.
  const uint8_t m = uint8_t(mode);
  if (m > 4) return map.otherwise;
  return RunSet2<CRecordFileSet2>(input, output, false, map,
                                  [&](CRecordFileSet2& f) { return ReverseCore(f, m, model); });
}

int32_t PolyEDataFiles(const char16_t* input, const char16_t* output, int32_t level, const RecordOpsModel& model,
                       const ResultMap& map) {
  // Tests the full value, unlike the reversal above, so 256 is refused here.
  if (level < 0 || level > 4) return map.otherwise;
  return RunSet2<CPolyEFileSet>(input, output, false, map,
                                [&](CPolyEFileSet& f) { return PolyECore(f, uint32_t(level), model); });
}

int32_t ModifyDivide2Files(const char16_t* input, const char16_t* output, int32_t value1, int32_t value2,
                           const RecordOpsModel& model, const ResultMap& map) {
  // The true keeps what was written before a bad input, unlike the other two operations. Both
  // values are cut to their low byte, so 256 writes 0.
  return RunSet2<CRecordFileSet2>(input, output, true, map, [&](CRecordFileSet2& f) {
    return ModifyDivide2Core(f, uint8_t(value1), uint8_t(value2), model);
  });
}

}  // namespace qv::modelapi

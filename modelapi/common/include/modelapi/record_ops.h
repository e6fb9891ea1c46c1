// The print-data file operations of the model interfaces over record files:
// the dot-count accumulator, merging a colour job over a white job, stacking
// two jobs, the print-time estimate, and their export bodies with the result
// maps. Parameterised by the model's RecordOpsModel.
#pragma once

#include <cstdint>
#include <span>

#include "modelapi/record_file.h"

namespace qv::modelapi {

// Core codes of the operations beyond the record-file codes: rows of the model
// interfaces' table (modelapi/codes.h).
namespace rop {
using namespace code::rop;
}  // namespace rop
// The exports' results they map to.
namespace fileop {
using namespace code::fileop;
}  // namespace fileop

// What the file operations differ in between the models.
//
// Contract. Plain data: a constant object of static storage per model (its
// kRecordOps), reached through ModelDescription::recordOps and never changed,
// so any number of operations read it at once. Its readers are the cores of
// this header and of record_rewrite.h (merge, stack, ZRT stack, separate,
// reverse, PolyE, divide), which the model's file-operation exports run
// through the export bodies below on the export's own thread; no hook is
// called and nothing is kept. A model that offers these exports must set
// recordOps (the exports dereference it). The cores answer 0 or a negative
// code (the record-file codes and rop::), which only the export's ResultMap
// turns into the export's result; the entries below change what the cores
// accept and write, never which codes they use.
struct RecordOpsModel {
  PaddingRule padding;      // end padding of every output
  uint32_t dotChannels;     // entries of the dot-count record (channels 0-3 white)
  uint32_t maxStackLayers;  // layers of a stacked job
  uint32_t maxZrtLayers;    // layers of a ZRT-stacked job (start byte 8 is one byte)
  // Reversing: the white layers' pause comes from the first colour layer
  // (else from the last).
  bool reversePauseFromFirst = false;
  // Jobs may carry the extra inks (ink-set bits 0xE0 beside the four colours
  // 0x10): the operations accept and keep those bits.
  bool extraInks = false;
  // Stacking: the second job's first index entry gets byte 11 = 1 and byte
  // 12 = the pause also without a pause (-1, kept as 0xFF); its graphics
  // start stays unmarked either way. Else neither is marked without a pause.
  bool stackIndexMarkedWithoutPause = false;
  // Separating: a survey of the input gives the outputs' layer counts, the
  // colour job's 0x2D byte 14, the 0x90 mark and the white layers' byte 10.
  // Without it the counts are fixed (n > 1: colour 1, white n - 1), the
  // colour job's 0x2D gets byte 14 = 4, nothing else is counted, and each
  // output's index is dealt from the input's entries.
  bool separateSurvey = true;
  // Reversing: the start record's ink set must be this (else -401); 0 takes any.
  uint8_t reverseInkSet = 0;
};

// The sum of dot-count records (64-, 128- or 136-byte payloads).
class DotCountTable {
 public:
  static constexpr uint32_t kMaxChannels = 16;
  explicit DotCountTable(uint32_t channels = 8) : channels_(channels < kMaxChannels ? channels : kMaxChannels) {}

  void Load(const CRecordFile& record);
  void Add(const CRecordFile& record);
  void AddWeighted(const CRecordFile& record, uint8_t level);
  // Replace the file's current unit by a dot-count record of the table.
  void WriteAll(CRecordFile& file) const { Write(file, true, true); }
  void WriteWhitePart(CRecordFile& file) const { Write(file, true, false); }
  void WriteColourPart(CRecordFile& file) const { Write(file, false, true); }

  // The extra-ink dot-count record (0xA6, 40 bytes): two entries of a plane
  // code and three counts, then two extra-ink totals. Plane codes outside
  // 0-14 are ignored; a count beyond the payload is 0.
  static constexpr uint16_t kExtraId = 0xA6;
  static constexpr uint32_t kExtraPlanes = 15;
  static constexpr uint32_t kExtraLength = 40;
  void StoreExtra(const CRecordFile& record) { WalkExtra(record, false); }
  void AddExtra(const CRecordFile& record) { WalkExtra(record, true); }
  // Replace the file's current unit by an extra-ink record: the first two
  // planes of 9-14 with a non-zero count, and the two totals.
  void WriteExtraRecord(CRecordFile& file) const;
  bool HasExtra() const;
  uint32_t extraCounters[kExtraPlanes][3] = {};
  uint32_t extraTotals[2] = {};

  uint32_t length = 0;
  uint32_t counters[kMaxChannels][3] = {};
  uint32_t whiteEstimate = 0;
  uint32_t colourEstimate = 0;

 private:
  enum class Rule { Store, Add, Weighted };
  void Walk(const CRecordFile& record, Rule rule, uint8_t level);
  void WalkExtra(const CRecordFile& record, bool add);
  void Write(CRecordFile& file, bool white, bool colour) const;
  uint32_t channels_;
};

// Cores over opened groups: 0 or a code.
int32_t MergeCore(CRecordFileSet3& files, const RecordOpsModel& model);
int32_t StackCore(CRecordFileSet3& files, int32_t pause, const RecordOpsModel& model);
int32_t StackZrtCore(CRecordFileSet3& files, int32_t pause, int32_t level, const RecordOpsModel& model);
// The estimate in whole seconds, or a code.
int32_t PrintTimeCore(CPrintTimeFile& file, int32_t* seconds);

// Passes of one layer times its repeat count.
uint32_t CalcPassTime(uint32_t lines, bool colour, bool white, uint32_t resolution, uint32_t repeat, bool extraPass,
                      bool layerFlag, uint32_t printMode);

// A result map: the first row whose range holds the core result gives the
// export's result; 0 and positive give 0, a result no row holds `otherwise`.
struct ResultRow {
  int32_t high;  // range high..low, high >= low
  int32_t low;
  int32_t result;
};
struct ResultMap {
  std::span<const ResultRow> rows;
  int32_t otherwise;
};
int32_t MapResult(const ResultMap& map, int32_t core);

// Export blocks of the QVR800 file operations (the sister models use the same
// cores with their own maps).
extern const ResultMap kMergeResults;
extern const ResultMap kStackResults;
// Stack of the extra-ink models: also rop::kExtraInkMismatch (different extra inks) → fileop::kResolutionMismatch.
extern const ResultMap kStackExtraInkResults;

// Export bodies: open, run, close, remove the output after a negative
// result, map. An output that was never opened is never removed.
int32_t MergeDataFiles(const char16_t* white, const char16_t* colour, const char16_t* output,
                       const RecordOpsModel& model, const ResultMap& map);
int32_t StackDataFiles(const char16_t* first, const char16_t* second, int32_t pause, const char16_t* output,
                       const RecordOpsModel& model, const ResultMap& map);
int32_t StackDataZrtFiles(const char16_t* first, const char16_t* second, int32_t pause, int32_t level,
                          const char16_t* output, const RecordOpsModel& model, const ResultMap& map);
// "%d" into the output ("wb"), or to the standard output for an empty or null
// path: 0, kTimeOutputOpen, kTimeOutputWrite, or the core's code.
int32_t PrintTimeFile(const char16_t* input, const char16_t* output);

}  // namespace qv::modelapi

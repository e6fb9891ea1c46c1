// The option rules of the QVR-5 printers (QVR5SP with the extra orange and
// green inks, QVR5 without them): the check, the field dependencies, the
// print time, and the records of the image library's open. One implementation
// over a table of field offsets; the QVR5 table has no extra-ink fields and
// every step on them is left out. Whiteness and the pass count of DTG are the
// QVRmax generation's (record_rules.h) over the same offsets.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>
#include <stdexcept>
#include <cstdint>
#include <vector>

#include "modelapi/model_description.h"
#include "modelapi/option_fields.h"
#include "modelapi/record_ops.h"
#include "sister/description.h"
#include "sister/record_rules.h"

namespace qv::modelapi::dtg5 {

inline constexpr uint16_t kNoField = 0xFFFF;

struct Layout {
  // The fields both records have (dtg::RecordLayoutOf: byQuality and
  // bFastMode, which neither has, point at a field that is never read).
  dtg::RecordLayout base;
  uint16_t platenHeightFlag, platenHeight;
  // kNoField in the record without the extra inks.
  uint16_t extraColors, colorMode, bleedReduce, orange, green;
};

// Where the records of the open put what differs between the two models.
struct OutputLayout {
  size_t areaSize;        // 384 / 380
  uint16_t areaExtraAt;   // byExtraColors in the area record, kNoField for none
  uint16_t areaRowAt;     // the platen row (52 bytes); the fields after it follow at fixed distances
  size_t whiteSize;       // 84 / 80
  uint16_t whiteBleedAt;  // bBleedReduce in the white block, kNoField for none
  size_t paramSize;       // 1876 / 1860
  // Distance of the parameter record's tail (from the constant 180 on) from
  // its place in the record without the extra inks.
  uint16_t paramTailShift;
};

struct Model {
  const Layout& layout;
  const OutputLayout& output;
  dtg::Rules rules;  // the shared rules' view: layout.base, Tools key, platens, model bit
};

// The field offsets of a QVR-5 record (Options is the model's record; the
// extra-ink fields are there only with kExtraInks, kNoField without).
template <typename Options, bool kExtraInks>
constexpr Layout RecordLayoutOf() {
#define QV_OFF(name) uint16_t(offsetof(Options, name))
  Layout l = {
      .base = dtg::RecordLayoutOf<Options>(),
      .platenHeightFlag = QV_OFF(bPlatenHeight),
      .platenHeight = QV_OFF(byPlatenHeight),
      .extraColors = kNoField,
      .colorMode = kNoField,
      .bleedReduce = kNoField,
      .orange = kNoField,
      .green = kNoField,
  };
  if constexpr (kExtraInks) {
    l.extraColors = QV_OFF(byExtraColors);
    l.colorMode = QV_OFF(byColorMode);
    l.bleedReduce = QV_OFF(bBleedReduce);
    l.orange = QV_OFF(iOrangeBalance);
    l.green = QV_OFF(iGreenBalance);
  }
#undef QV_OFF
  return l;
}

// The names and keys of one QVR-5 model.
struct Names {
  const char* caption;
  const char* toolsKey;
  uint32_t modelBit;
  uint32_t enumMask;
  const char* resourceModule;
  const char* imageLibrary;
  int32_t imageLibraryVersion;
};

inline bool HasExtraInks(const Model& m) { return m.layout.extraColors != kNoField; }

// The seven rows of both models, in 1/600 inch.
extern const dtg::PlatenRow kPlatens[7];

// A model over its record layout, its records of the open and its names,
// with the seven platen rows both models share.
constexpr Model MakeModel(const Layout& layout, const OutputLayout& output, const Names& names) {
  return Model{
      .layout = layout,
      .output = output,
      .rules = {.layout = layout.base,
                .toolsKey = names.toolsKey,
                .platens = kPlatens,
                .platenCount = std::size(kPlatens),
                .modelBit = names.modelBit},
  };
}

int32_t Check(const Model& m, const uint8_t* record, int32_t relaxed);
void Normalize(const Model& m, uint8_t* record);
int32_t Whiteness(const Model& m, const uint8_t* record);
int32_t PassCount(const Model& m, uint8_t* record);
int32_t PrintTime(const Model& m, const uint8_t* record);

// The records of a checked and normalised record (see dtg::MakeImgProcess for pass and ownVersion).
std::vector<uint8_t> MakePrintArea(const Model& m, const uint8_t* record);
std::vector<uint8_t> MakeWhiteLayer(const Model& m, const uint8_t* record);
std::vector<uint8_t> MakeImgProcess(const Model& m, const uint8_t* record, int32_t pass, uint32_t ownVersion);

// The description's hooks over one model.
void Estimate(const Model& m, const uint8_t* record, int32_t* printTime, int32_t* whiteness);
JobFacts Facts(const Model& m, const uint8_t* record);
void Build(const Model& m, const uint8_t* record, bool fileOutput, bool withParam, uint32_t ownVersion,
           OpenRecords* out);
// The canvas: the area record's platen row, width and height as they are.
Canvas CanvasOf(const Model& m, const OpenRecords& records);

// The description's entries of one model.
template <const Model& M>
struct Hooks {
  static int32_t Check(const uint8_t* record) { return dtg5::Check(M, record, 0); }
  static void Estimate(const uint8_t* record, int32_t* printTime, int32_t* whiteness) {
    dtg5::Estimate(M, record, printTime, whiteness);
  }
  static JobFacts Facts(const uint8_t* record) { return dtg5::Facts(M, record); }
  static void Build(const uint8_t* record, bool fileOutput, bool withParam, uint32_t ownVersion, OpenRecords* out) {
    dtg5::Build(M, record, fileOutput, withParam, ownVersion, out);
  }
  static Canvas CanvasOf(const uint8_t*, const OpenRecords& records) { return dtg5::CanvasOf(M, records); }
};

// The one-call bitmap printing's canvases (whole inches), rows 0 to 6.
extern const PlatenInches kBitmapCanvases[7];

// The file operations of both models: the QVRmax generation's (outputs
// padded to 2048 bytes, the white pause of a reversed job from the first
// colour layer) over jobs that may carry the extra inks.
extern const RecordOpsModel kRecordOps;

}  // namespace qv::modelapi::dtg5

namespace qv::modelapi::dtg5 {

// The languages of the texts: those of the QVRmax generation without
// Brazilian Portuguese (22 and 1046 select 1033).
extern const std::array<LanguagePair, 18> kLanguages;

// The fields of a fresh QVR-5 record and their defaults (the option dialog's
// Default), in the record's order: the family's, on platen 2 with one double
// print. The extra-ink fields (the extra colours, colour mode, bleed
// reduction, orange and green balance) are there when the record has them.
template <typename Options>
constexpr auto RecordFields() {
  return OptionFieldsOf<Options>({{"byPlatenSize", 2}, {"byDoublePrint", 1}});
}

// The description of a QVR-5 model: the sister models' one with the hooks
// over model M (Area, Param and OpenFn are the ABI header's types of the
// library's open), the texts' languages, the bitmap canvases and the file
// operations, the model's names and its options record (its size and the
// fields of a fresh one).
template <const Model& M, typename Area, typename Param, typename OpenFn>
constexpr ModelDescription Qvr5Description(const Names& names, size_t optionsSize,
                                           std::span<const OptionField> optionFields) {
  using H = Hooks<M>;
  ModelDescription d = dtg::SisterDescription();
  d.caption = names.caption;
  d.toolsKey = names.toolsKey;
  d.modelBit = names.modelBit;
  d.enumMask = names.enumMask;
  d.resourceModule = names.resourceModule;
  d.imageLibrary = names.imageLibrary;
  d.imageLibraryVersion = names.imageLibraryVersion;
  d.optionsSize = optionsSize;
  d.optionFields = optionFields;
  d.languages = kLanguages;
  d.openParam = &OpenWithRecords<Area, Param, OpenFn>;
  d.checkOptions = &H::Check;
  d.estimate = &H::Estimate;
  d.jobFacts = &H::Facts;
  d.buildRecords = &H::Build;
  d.canvas = &H::CanvasOf;
  d.bitmapCanvases = kBitmapCanvases;
  d.recordOps = &kRecordOps;
  return d;
}

}  // namespace qv::modelapi::dtg5

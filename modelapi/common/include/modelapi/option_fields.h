// The option fields of a model's options record, generated from the record
// type: every field of the family's list that the record has, in the record's
// order (by offset), with the family's kind and default. A model names only
// the defaults in which it differs. The record's layout stays the model's own
// (its packed struct with static_asserts); this only reads it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "modelapi/model_description.h"

namespace qv::modelapi {

// Every field an options record of the family may hold: name, kind, default.
#define QV_FAMILY_OPTION_FIELDS(X)        \
  X(szFileName, kPath, 0)                 \
  X(uiCopies, kUnsigned, 1)               \
  X(byMachineMode, kUnsigned, 0)          \
  X(szJobName, kText, 0)                  \
  X(byPrintMethod, kUnsigned, 0)          \
  X(byPlatenSize, kUnsigned, 0)           \
  X(bPlatenHeight, kFlag, 0)              \
  X(byPlatenHeight, kUnsigned, 0)         \
  X(byInk, kUnsigned, 2)                  \
  X(byExtraColors, kUnsigned, 1)          \
  X(byColorMode, kUnsigned, 0)            \
  X(byResolution, kUnsigned, 1)           \
  X(bEcoMode, kFlag, 0)                   \
  X(byQuality, kUnsigned, 1)              \
  X(byHighlight, kUnsigned, 5)            \
  X(byMask, kUnsigned, 3)                 \
  X(byInkVolume, kUnsigned, 10)           \
  X(byDoublePrint, kUnsigned, 0)          \
  X(byWhiteEnhance, kUnsigned, 0)         \
  X(byWhiteEnhanceNonBleed, kUnsigned, 0) \
  X(bFastMode, kFlag, 0)                  \
  X(bDivide, kFlag, 0)                    \
  X(byDivideSpan, kUnsigned, 20)          \
  X(bPause, kFlag, 0)                     \
  X(byPauseSpan, kUnsigned, 20)           \
  X(bMaterialBlack, kFlag, 0)             \
  X(bMultiple, kFlag, 0)                  \
  X(bTransColor, kFlag, 0)                \
  X(colorTrans, kUnsigned, 0x00FFFFFF)    \
  X(byTolerance, kUnsigned, 30)           \
  X(byMinWhite, kUnsigned, 1)             \
  X(byChoke, kUnsigned, 2)                \
  X(bBleedReduce, kFlag, 0)               \
  X(bySaturation, kUnsigned, 5)           \
  X(byBrightness, kUnsigned, 5)           \
  X(byContrast, kUnsigned, 5)             \
  X(iCyanBalance, kSigned, 0)             \
  X(iMagentaBalance, kSigned, 0)          \
  X(iYellowBalance, kSigned, 0)           \
  X(iBlackBalance, kSigned, 0)            \
  X(iOrangeBalance, kSigned, 0)           \
  X(iGreenBalance, kSigned, 0)            \
  X(bUniDirection, kFlag, 0)              \
  X(bConvICC, kIntFlag, 0)                \
  X(byTransLayer, kUnsigned, 0)           \
  X(szTransFile, kPath, 0)                \
  X(uiReserved1, kUnsigned, 0)            \
  X(uiReserved2, kUnsigned, 0)            \
  X(uiReserved3, kUnsigned, 0)            \
  X(uiReserved4, kUnsigned, 0)

// How many fields of the family's list the record type has.
template <typename Options>
constexpr size_t OptionFieldCount() {
  size_t n = 0;
#define QV_COUNT_FIELD(name, kind, def) \
  if constexpr (requires(const Options& o) { o.name; }) ++n;
  QV_FAMILY_OPTION_FIELDS(QV_COUNT_FIELD)
#undef QV_COUNT_FIELD
  return n;
}

// A default in which a model differs from the family's.
struct OptionDefault {
  std::string_view key;
  int64_t value;
};

// The fields of a fresh record of type Options in the record's order, with
// the family's defaults but for `defaults`. A default for a field the record
// lacks, or two fields at one offset, stop the compile.
template <typename Options>
constexpr std::array<OptionField, OptionFieldCount<Options>()> OptionFieldsOf(
    std::initializer_list<OptionDefault> defaults = {}) {
  std::array<OptionField, OptionFieldCount<Options>()> out{};
  size_t n = 0;
#define QV_ADD_FIELD(name, kind, def)                   \
  if constexpr (requires(const Options& o) { o.name; }) \
    out[n++] =                                          \
        OptionField{#name, uint16_t(offsetof(Options, name)), uint16_t(sizeof(Options::name)), OptionKind::kind, def};
  QV_FAMILY_OPTION_FIELDS(QV_ADD_FIELD)
#undef QV_ADD_FIELD
  for (const OptionDefault& d : defaults) {
    auto it = std::find_if(out.begin(), out.end(), [&](const OptionField& f) { return d.key == f.key; });
    if (it == out.end()) throw std::logic_error("a default for a field the record lacks");  // stops the compile
    it->defaultValue = d.value;
  }
  std::sort(out.begin(), out.end(), [](const OptionField& a, const OptionField& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i].offset < out[i - 1].offset + out[i - 1].size) throw std::logic_error("fields overlap");
  return out;
}

}  // namespace qv::modelapi

#undef QV_FAMILY_OPTION_FIELDS

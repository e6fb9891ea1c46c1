// The family's one map from a "SetupLangID" value to the language of the
// texts. The setup names a language by its primary-language number or by its
// full LANGID; Spanish selects the modern sort (3082); any value not in a
// module's table is English (1033). Each module keeps the pairs of the
// languages it has texts in, made from the one table by SetupLanguagesOf.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace qv::img {

inline constexpr int32_t kSetupDefaultLanguage = 1033;

// A "SetupLangID" value and the language it selects.
struct SetupLanguagePair {
  uint32_t value;
  int32_t language;
};

// Every language of the family besides English, by both of its values.
inline constexpr SetupLanguagePair kSetupLanguageIds[20] = {
    {4, 2052},    {2052, 2052}, {7, 1031},    {1031, 1031}, {10, 3082},   {1034, 3082}, {12, 1036},
    {1036, 1036}, {16, 1040},   {1040, 1040}, {17, 1041},   {1041, 1041}, {18, 1042},   {1042, 1042},
    {22, 1046},   {1046, 1046}, {25, 1049},   {1049, 1049}, {31, 1055},   {1055, 1055},
};

// The pairs of kSetupLanguageIds that select one of `languages`, in that
// table's order. A language the table lacks stops the compile.
template <size_t N>
constexpr std::array<SetupLanguagePair, 2 * N> SetupLanguagesOf(const int32_t (&languages)[N]) {
  std::array<SetupLanguagePair, 2 * N> out{};
  size_t n = 0;
  for (const SetupLanguagePair& p : kSetupLanguageIds)
    for (int32_t language : languages)
      if (p.language == language) out[n++] = p;
  if (n != out.size()) throw std::logic_error("a language the setup cannot name");
  return out;
}

// The language `value` selects among `table`; 1033 for any other value.
constexpr int32_t SetupLanguageOf(uint32_t value, std::span<const SetupLanguagePair> table) {
  for (const SetupLanguagePair& p : table)
    if (p.value == value) return p.language;
  return kSetupDefaultLanguage;
}

}  // namespace qv::img

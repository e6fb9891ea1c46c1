// Shared bodies of the C entries of the command families: an update entry
// under the frame, and argument helpers. Internal to the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bidi/bidi.h"
#include "bidi/error.h"
#include "bidi/internal/c_frame.h"

namespace qv::bidi::centries {

inline constexpr const char* kPrinter = "printer";

inline void ThrowIfRefused(uint32_t resultWord) {
  if (resultWord != 0) throw Error(static_cast<int32_t>(resultWord));
}

// A NULL pointer argument is 1000 with its name; nothing is sent.
inline void Require(const void* pointer, const char* name) {
  if (pointer == nullptr) throw Error(kErrorInvalidArgument, name);
}

inline uint8_t Low(int32_t value) { return static_cast<uint8_t>(value); }

inline void PutBe16(std::vector<uint8_t>& p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v >> 8);
  p[at + 1] = static_cast<uint8_t>(v);
}
inline void PutBe32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The first `width` bytes of a NUL-terminated text at `at`, the rest zero.
inline void PutText(std::vector<uint8_t>& p, size_t at, size_t width, const char* text) {
  const size_t n = strnlen(text, width);
  std::memcpy(p.data() + at, text, n);
}

// An update entry: a `size`-byte payload filled by `fill` (which may throw
// argument errors before anything is sent), item 22 first unless `prologue`
// is false, an answer of at least `minimum` bytes, its result word thrown.
template <class Fill>
void UpdateEntry(qvbidi_printer_tag* printer, qvbidi_error_tag* error, uint16_t item, size_t size, uint16_t answer,
                 Fill&& fill, bool prologue = true, size_t minimum = 16) {
  cframe::GuardVoid(printer, kPrinter, error, [&] {
    ThrowIfRefused(Bidi(*printer->printer)
                       .Update(
                           item,
                           [&] {
                             std::vector<uint8_t> payload(size, 0);
                             fill(payload);
                             return payload;
                           },
                           answer, prologue, minimum));
  });
}

}  // namespace qv::bidi::centries

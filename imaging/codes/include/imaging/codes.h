// The result codes of the image-processing library, from its one code table
// (imaging/img_codes.def): every code as a constant of ImgCode, and the table
// itself for tests, tools and messages.
#pragma once

#include <cstdint>
#include <span>

namespace qv::img {

enum ImgCode : int32_t {
#define QV_IMG_CODE(name, value, meaning) name = value,
#include "imaging/img_codes.def"
#undef QV_IMG_CODE
};

struct ImgCodeInfo {
  const char* name;
  int32_t value;
  const char* meaning;
};

inline constexpr ImgCodeInfo kImgCodes[] = {
#define QV_IMG_CODE(name, value, meaning) {#name, value, meaning},
#include "imaging/img_codes.def"
#undef QV_IMG_CODE
};

// The rows of a value, in table order (several names may share one value).
constexpr std::span<const ImgCodeInfo> ImgCodeTable() { return kImgCodes; }
// The first row of a value; null for a value the table does not hold.
constexpr const ImgCodeInfo* FindImgCode(int32_t value) {
  for (const ImgCodeInfo& c : kImgCodes)
    if (c.value == value) return &c;
  return nullptr;
}

}  // namespace qv::img

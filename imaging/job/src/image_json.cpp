// The 15 image-process JSON members. Numbers are taken as integers, unsigned
// integers, floats (truncated toward zero) or booleans and stored as 32-bit
// integers; paths are converted to the ANSI code page into their 260-byte
// fields.
#include "job/image_json.h"
#include "platform/code_page.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace qv::img {
namespace {

using nlohmann::json;

std::optional<int32_t> NumberOf(const json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return static_cast<int32_t>(u);
  }
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(i);
  }
  if (v.is_number_float()) {
    const double t = std::trunc(v.get<double>());
    if (!(t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max()))
      return std::nullopt;  // also NaN
    return static_cast<int32_t>(t);
  }
  return std::nullopt;
}

void SetNumber(const json& obj, const char* key, int32_t& field) {
  const auto it = obj.find(key);
  if (it == obj.end()) return;
  if (const auto n = NumberOf(*it)) field = *n;
}

template <size_t N>
void SetPath(const json& obj, const char* key, char (&field)[N]) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return;
  const std::string& text = it->get_ref<const std::string&>();
  Utf8ToAnsi(field, text, N);
  const size_t used = std::strlen(field);
  std::memset(field + used, 0, N - used);
}

}  // namespace

void ApplyImgProcessJson(std::string_view utf8, PrintAreaParam& area, ImgProcessParam& param) {
  json obj = json::parse(utf8.begin(), utf8.end(), nullptr, false);
  if (obj.is_discarded() || !obj.is_object()) return;
  SetNumber(obj, "BinarizationType", param.BinarizationType);
  SetPath(obj, "cProfileFilePath", param.cProfileFilePath);
  SetPath(obj, "cImproveFilePath", param.cImproveFilePath);
  SetPath(obj, "cCalFilePath", param.cCalFilePath);
  SetNumber(obj, "bPureCMYK", param.bPureCMYK);
  SetNumber(obj, "bColorToWhite", area.bColorToWhite);
  SetNumber(obj, "bInputCMYK", param.bInputCMYK);
  SetNumber(obj, "iWidthCMYK", param.iWidthCMYK);
  SetNumber(obj, "iHeightCMYK", param.iHeightCMYK);
  SetPath(obj, "cCMYKFilePath", param.cCMYKFilePath);
  SetNumber(obj, "bInputBH13TBL", param.bInputBH13TBL);
  SetPath(obj, "cBH13TBLFilePath", param.cBH13TBLFilePath);
  SetNumber(obj, "iColorType", param.iColorType);
  SetNumber(obj, "iColorSize", param.iColorSize);
  // A job that makes a transfer-layer file (0) keeps its output kind.
  if (param.bFileOutput != 0) {
    const auto it = obj.find("bFileOutput");
    if (it != obj.end())
      if (const auto n = NumberOf(*it)) param.bFileOutput = *n != 0 ? 1 : 2;
  }
}

void ApplyImgProcessJsonW(std::u16string_view text, PrintAreaParam& area, ImgProcessParam& param) {
  ApplyImgProcessJson(qv::platform::Utf16ToUtf8(text), area, param);
}

}  // namespace qv::img

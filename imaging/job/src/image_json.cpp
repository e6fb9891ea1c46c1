// The 15 image-process JSON members. Numbers are taken as integers, unsigned
// integers, floats (truncated toward zero) or booleans and stored as their low
// 32 bits, as the job-settings reader stores them; paths take their ANSI path
// form (platform/paths.h) in their 260-byte fields.
#include "job/image_json.h"
#include "imaging/codes.h"
#include "platform/code_page.h"
#include "platform/paths.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace qv::img {
namespace {

using nlohmann::json;

// The job-settings reader's rule, so that one number in the text means the same
// to both readers of it: a boolean is 0 or 1, a float is truncated toward zero,
// and the integer's low 32 bits are stored. Floats that are not finite or lie
// outside the 64-bit range, and every other kind, have no value.
std::optional<int32_t> NumberOf(const json& v) {
  std::optional<int64_t> i;
  if (v.is_boolean()) {
    i = v.get<bool>() ? 1 : 0;
  } else if (v.is_number_unsigned()) {
    i = static_cast<int64_t>(v.get<uint64_t>());
  } else if (v.is_number_integer()) {
    i = v.get<int64_t>();
  } else if (v.is_number_float()) {
    const double t = std::trunc(v.get<double>());
    if (!std::isfinite(t) || t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    i = static_cast<int64_t>(t);
  }
  if (!i) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*i)));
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
  // A path is never cut to another file's name: one the field cannot carry
  // leaves it empty and is named on stderr.
  (void)platform::WindowsPathToAnsiFieldOrReport(it->get_ref<const std::string&>(), field, N, key);
}

}  // namespace

int32_t ApplyImgProcessJson(std::string_view utf8, PrintAreaParam& area, ImgProcessParam& param) {
  // The rule of ReadJobSettingsJson: the parser ends its input at a zero byte,
  // so a text holding one is refused before it.
  if (utf8.find('\0') != std::string_view::npos) return kJobJsonNotObject;
  json obj = json::parse(utf8.begin(), utf8.end(), nullptr, false);
  if (obj.is_discarded() || !obj.is_object()) return kJobJsonNotObject;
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
  return 0;
}

int32_t ApplyImgProcessJsonW(std::u16string_view text, PrintAreaParam& area, ImgProcessParam& param) {
  return ApplyImgProcessJson(qv::platform::Utf16ToUtf8(text), area, param);
}

}  // namespace qv::img

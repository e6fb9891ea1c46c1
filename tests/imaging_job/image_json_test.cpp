// Image-process JSON members: which field each key sets, the kinds accepted,
// the number rule shared with the job-settings reader, the output-kind rule,
// and texts that change nothing.
#include "job/image_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "params/job_settings.h"

namespace qv::img {
namespace {

TEST(ImageJson, KeysSetTheirFields) {
  PrintAreaParam area{};
  ImgProcessParam param{};
  // The output-kind member leaves a field of 0 alone, so the field is preset to a nonzero kind;
  // false then gives 2.
  param.bFileOutput = 2;
  // The doubled backslash is a JSON escape for a single one. The member "other" is an unknown key
  // with an array value, which must be passed over.
  ApplyImgProcessJson(R"({"BinarizationType":3,"cProfileFilePath":"C:\\lut.tvl","cImproveFilePath":"imp",
      "cCalFilePath":"cal.tvc","bPureCMYK":true,"bColorToWhite":1,"bInputCMYK":1,"iWidthCMYK":2.9,
      "iHeightCMYK":-7.8,"cCMYKFilePath":"page.cmyk","bInputBH13TBL":1,"cBH13TBLFilePath":"t.tvbh",
      "iColorType":4,"iColorSize":5,"bFileOutput":false,"byInk":1,"other":[1,2]})",
                      area, param);
  EXPECT_EQ(param.BinarizationType, 3);
  EXPECT_STREQ(param.cProfileFilePath, "C:\\lut.tvl");
  EXPECT_STREQ(param.cImproveFilePath, "imp");
  EXPECT_STREQ(param.cCalFilePath, "cal.tvc");
  EXPECT_EQ(param.bPureCMYK, 1);
  // One call fills two structs: this key lands in area, while the other keys checked here land in
  // param.
  EXPECT_EQ(area.bColorToWhite, 1);
  EXPECT_EQ(param.bInputCMYK, 1);
  // Truncation goes toward zero, so -7.8 becomes -7, where rounding down would give -8.
  EXPECT_EQ(param.iWidthCMYK, 2);
  EXPECT_EQ(param.iHeightCMYK, -7);
  EXPECT_STREQ(param.cCMYKFilePath, "page.cmyk");
  EXPECT_EQ(param.bInputBH13TBL, 1);
  EXPECT_STREQ(param.cBH13TBLFilePath, "t.tvbh");
  EXPECT_EQ(param.iColorType, 4);
  EXPECT_EQ(param.iColorSize, 5);
  EXPECT_EQ(param.bFileOutput, 2);
  EXPECT_EQ(area.iInk, 0);  // settings keys are not image-process keys
}

// One number in a job's JSON text means the same to the image-process reader
// and to the job-settings reader: a boolean 0 or 1, a float truncated toward
// zero, and the low 32 bits of the integer; no value for floats outside the
// 64-bit range.
TEST(ImageJson, NumbersKeepTheirLow32BitsAsTheJobSettingsReaderDoes) {
  // The low 32 bits are read as a signed number. 2147483648 is 0x80000000 and becomes INT32_MIN;
  // 4294967298.7 is first cut to 4294967298, and taking off 2^32 leaves 2; -1e12 plus 233 * 2^32
  // is 727379968. The last two cases are floats beyond the 64-bit range, -9.3e18 lying just below
  // -2^63.
  struct Case {
    const char* number;
    std::optional<int32_t> stored;  // none: the field keeps its value
  } cases[] = {
      {"7", 7},
      {"-7.9", -7},
      {"true", 1},
      {"2147483648", INT32_MIN},
      {"-2147483649", INT32_MAX},
      {"4294967296", 0},
      {"4294967297", 1},
      {"4294967298.7", 2},
      {"18446744073709551615", -1},
      {"-1e12", 727379968},
      {"3e9", -1294967296},
      {"1e30", std::nullopt},
      {"-9.3e18", std::nullopt},
  };
  // The settings reader returns a new struct instead of changing a given one, so a number without
  // a value is recognised by the field matching what "{}" yields.
  const JobSettings defaults = ParseJobSettingsJson("{}");
  for (const Case& c : cases) {
    const std::string n = c.number;
    PrintAreaParam area{};
    ImgProcessParam param{};
    // The presets differ from each other and from every stored value in the cases, so a kept field
    // cannot be mistaken for a written one.
    param.iWidthCMYK = 11;
    param.iColorType = 12;
    // The number is spliced in without quotes, so the parser sees a JSON number or boolean and not
    // a string.
    ApplyImgProcessJson("{\"iWidthCMYK\":" + n + ",\"iColorType\":" + n + "}", area, param);
    const JobSettings settings = ParseJobSettingsJson("{\"iCyanBalance\":" + n + ",\"uiReserved1\":" + n + "}");
    // EXPECT_EQ binds references to its arguments, so the settings fields are copied into locals
    // here, and turned into temporaries by the unary plus below, instead of being bound directly.
    const int32_t cyan = settings.iCyanBalance;
    const uint32_t reserved = settings.uiReserved1;
    if (c.stored) {
      EXPECT_EQ(param.iWidthCMYK, *c.stored) << n;
      EXPECT_EQ(param.iColorType, *c.stored) << n;
      EXPECT_EQ(cyan, *c.stored) << n;
      // The unsigned field holds the same 32 bits: -7 is expected as 4294967289.
      EXPECT_EQ(reserved, static_cast<uint32_t>(*c.stored)) << n;
    } else {
      EXPECT_EQ(param.iWidthCMYK, 11) << n;
      EXPECT_EQ(param.iColorType, 12) << n;
      EXPECT_EQ(cyan, +defaults.iCyanBalance) << n;
      EXPECT_EQ(reserved, +defaults.uiReserved1) << n;
    }
  }
}

// A field of 0 stays 0 whatever the member says. Otherwise true or a nonzero number gives 1, and
// false or 0 gives 2. A string counts as the wrong kind and, like an absent key, leaves the field
// as it was.
TEST(ImageJson, OutputKindRule) {
  struct Case {
    int32_t before;
    const char* json;
    int32_t after;
  } cases[] = {
      {2, R"({"bFileOutput":true})", 1}, {1, R"({"bFileOutput":false})", 2},
      {2, R"({"bFileOutput":7})", 1},    {1, R"({"bFileOutput":0})", 2},
      {0, R"({"bFileOutput":true})", 0}, {0, R"({"bFileOutput":false})", 0},
      {2, R"({"bFileOutput":"1"})", 2},  {1, R"({})", 1},
  };
  for (const Case& c : cases) {
    PrintAreaParam area{};
    ImgProcessParam param{};
    param.bFileOutput = c.before;
    ApplyImgProcessJson(c.json, area, param);
    EXPECT_EQ(param.bFileOutput, c.after) << c.before << " " << c.json;
  }
}

TEST(ImageJson, WrongKindsAndBadTextChangeNothing) {
  // The reference holds nonzero values that differ from those in the texts, so both a stray write
  // and a reset to zero would show.
  ImgProcessParam ref{};
  ref.BinarizationType = 6;
  ref.iWidthCMYK = 11;
  std::strcpy(ref.cCalFilePath, "keep.tvc");
  // Text that is no whole object is refused; members of the wrong kind are skipped.
  for (const char* json : {"not json", "[1,2,3]", "\"text\"", "", R"({"BinarizationType":5)",
                           R"({"BinarizationType":5} x)", R"({"BinarizationType":NaN})"}) {
    PrintAreaParam area{};
    ImgProcessParam param = ref;
    EXPECT_EQ(ApplyImgProcessJson(json, area, param), kJobJsonNotObject) << json;
    // Comparing the whole struct also catches a change to a field that the text never names.
    EXPECT_EQ(std::memcmp(&param, &ref, sizeof ref), 0) << json;
  }
  for (const char* json : {R"({"BinarizationType":"5"})", R"({"cCalFilePath":12})", R"({"iWidthCMYK":1e30})",
                           R"({"iWidthCMYK":-9.3e18})", R"({"BinarizationType":null,"cCalFilePath":{}})"}) {
    PrintAreaParam area{};
    ImgProcessParam param = ref;
    // A skipped member is no error: the call still returns 0, also for a float too large to
    // convert.
    EXPECT_EQ(ApplyImgProcessJson(json, area, param), 0) << json;
    EXPECT_EQ(std::memcmp(&param, &ref, sizeof ref), 0) << json;
  }
}

TEST(ImageJson, PathsTakeTheirAnsiFormOrAreRefused) {
  PrintAreaParam area{};
  ImgProcessParam param{};
  // The field is filled to its last byte, with no terminator, so that leftovers of an older value
  // would be seen after the short path is stored.
  std::memset(param.cCalFilePath, 'x', sizeof param.cCalFilePath);
  ApplyImgProcessJson(R"({"cCalFilePath":"caf\u00e9.tvc"})", area, param);
  EXPECT_STREQ(param.cCalFilePath, "caf\xE9.tvc");  // Windows-1252 holds it
  // The path takes 8 bytes and its terminator the ninth; a zero in the last of the 260 bytes shows
  // that the tail was overwritten too.
  EXPECT_EQ(param.cCalFilePath[259], 0);
  // Greek, Cyrillic and Chinese characters stand together here, and the expected bytes are 2, 2
  // and 3 long before the plain ".tvc".
  ApplyImgProcessJson(R"({"cCalFilePath":"\u0399\u0432\u5c71.tvc"})", area, param);
  EXPECT_STREQ(param.cCalFilePath, "\xCE\x99\xD0\xB2\xE5\xB1\xB1.tvc");  // it does not: UTF-8
  const std::string longPath(400, 'p');
  // Capturing has to start before the call, since the refusal is reported on stderr under the name
  // of the key.
  testing::internal::CaptureStderr();
  ApplyImgProcessJson("{\"cCalFilePath\":\"" + longPath + "\"}", area, param);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cCalFilePath: the path"), std::string::npos);
  // A path of 400 characters does not fit and is not cut to size: the field, which held the
  // previous path, ends up all zero. The explicit length makes the comparison run past the first
  // zero byte.
  EXPECT_EQ(std::string(param.cCalFilePath, sizeof param.cCalFilePath), std::string(260, '\0'));
  // The wide entry point takes UTF-16 text and sets the same fields.
  ApplyImgProcessJsonW(u"{\"iColorType\":9}", area, param);
  EXPECT_EQ(param.iColorType, 9);
}

}  // namespace
}  // namespace qv::img

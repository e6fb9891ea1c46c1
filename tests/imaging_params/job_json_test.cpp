/*
 * Checks how job settings turn into JSON text and back, in UTF-8 and UTF-16. Most tests start from
 * the default record, pass a text through the parser and compare either single fields or the whole
 * record byte for byte. The tolerant parser falls back to defaults, member by member or for the
 * whole text, while the strict reader also returns a code. The last tests cover the count of
 * unknown members and the copies into buffers of limited size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "params/job_settings.h"

using namespace qv::img;

namespace {

// The defaults, compact, members in byte order of their names.
constexpr const char* kDefaultsJson =
    R"({"bBleedReduce":1,"bConvICC":0,"bDivide":false,"bEcoMode":false,"bFastMode":false,)"
    R"("bMaterialBlack":false,"bMultiple":false,"bPause":false,"bTransColor":false,"bUniDirection":false,)"
    R"("byBrightness":5,"byChoke":2,"byContrast":5,"byDivideSpan":20,"byDoublePrint":1,"byHighlight":5,)"
    R"("byInk":2,"byInkVolume":10,"byMask":3,"byMinWhite":1,"byPauseSpan":20,"byPlatenSize":7,)"
    R"("byPrintMethod":0,"byQuality":1,"byResolution":1,"bySaturation":5,"byTolerance":30,)"
    R"("byTransLayer":0,"byWhiteEnhance":0,"byWhiteEnhanceNonBleed":0,"colorTrans":16777215,)"
    R"("iBlackBalance":0,"iCyanBalance":0,"iMagentaBalance":0,"iYellowBalance":0,"szFileName":"",)"
    R"("szJobName":"","szTransFile":"","uiCopies":1,"uiReserved1":0,"uiReserved2":0,"uiReserved3":0,)"
    R"("uiReserved4":0})";

// Compares raw memory, including whatever lies behind the terminator of a text field. Two records
// match only if those tails match too, so the parser has to leave them as the defaults do.
bool SameBytes(const JobSettings& a, const JobSettings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The text must match to the byte, so a new member, a changed default or another member order
// fails here. An empty object shows that parsing starts from the defaults.
TEST(JobSettingsJson, DefaultsWriteTheGoldenText) {
  EXPECT_EQ(JobSettingsToJson(InitJobSettings()), kDefaultsJson);
  EXPECT_TRUE(SameBytes(ParseJobSettingsJson(kDefaultsJson), InitJobSettings()));
  EXPECT_TRUE(SameBytes(ParseJobSettingsJson("{}"), InitJobSettings()));
}

TEST(JobSettingsJson, RoundTripIsStable) {
  JobSettings s = InitJobSettings();
  std::strcpy(s.szJobName, "T-shirt \xE9t\xE9 \x80");  // Windows-1252 text
  std::strcpy(s.szTransFile, "C:\\jobs\\mask.tvtr");
  // Reading method 2 pre-sets choke and minimum whiteness, yet the written text names both members
  // explicitly, so the values 2 and 1 of this record must survive the trip.
  s.byPrintMethod = 2;
  s.bMultiple = 1;
  s.iCyanBalance = -5;
  s.colorTrans = 0x00ABCDEF;
  s.uiReserved1 = 0x20003;
  // All 32 bits set: the value has to be written and read as unsigned.
  s.uiReserved4 = 0xFFFFFFFF;
  s.bEcoMode = 1;  // booleans are written as true and read back as 1
  const std::string json = JobSettingsToJson(s);
  // The field holds one byte per character, while the JSON carries the same name in UTF-8.
  EXPECT_NE(json.find(R"("szJobName":"T-shirt été €")"), std::string::npos) << json;
  const JobSettings back = ParseJobSettingsJson(json);
  EXPECT_TRUE(SameBytes(back, s));
  EXPECT_EQ(JobSettingsToJson(back), json);
  EXPECT_TRUE(SameBytes(ParseJobSettingsJsonW(u"{\"uiCopies\":3}"), [] {
    JobSettings d = InitJobSettings();
    d.uiCopies = 3;
    return d;
  }()));
}

// Pairs a text with a condition on the parsed record, so one case can look at several fields at
// once.
struct MemberCase {
  const char* json;
  std::function<bool(const JobSettings&)> holds;
};

// Numbers lose their fraction toward zero and are then cut to the field's width: 300 becomes 300 -
// 256 = 44 in a byte, -1 becomes 255, and 4294967297 becomes 1 in 32 bits. An explicit choke wins
// even when it stands before the print method, so the pre-set can't simply be applied in reading
// order.
TEST(JobSettingsJson, MembersAreConvertedOrSkipped) {
  const MemberCase cases[] = {
      {R"({"byInkVolume":300})", [](const JobSettings& s) { return s.byInkVolume == 44; }},
      {R"({"byMask":true})", [](const JobSettings& s) { return s.byMask == 1; }},
      {R"({"uiCopies":2.9})", [](const JobSettings& s) { return s.uiCopies == 2; }},
      {R"({"iCyanBalance":-2.9})", [](const JobSettings& s) { return s.iCyanBalance == -2; }},
      {R"({"byInk":-1})", [](const JobSettings& s) { return s.byInk == 255; }},
      {R"({"uiReserved1":4294967297})", [](const JobSettings& s) { return s.uiReserved1 == 1; }},
      {R"({"bDivide":7})", [](const JobSettings& s) { return s.bDivide == 7; }},
      // Wrong kinds and numbers no integer can hold leave the default.
      {R"({"uiCopies":1e30})", [](const JobSettings& s) { return s.uiCopies == 1; }},
      {R"({"byChoke":-1e300})", [](const JobSettings& s) { return s.byChoke == 2; }},
      {R"({"uiCopies":"5"})", [](const JobSettings& s) { return s.uiCopies == 1; }},
      {R"({"uiCopies":null,"byMask":[1],"byInk":{}})",
       [](const JobSettings& s) { return s.uiCopies == 1 && s.byMask == 3 && s.byInk == 2; }},
      {R"({"szJobName":12})", [](const JobSettings& s) { return s.szJobName[0] == 0; }},
      {R"({"szJobName":"caf\u00e9 \u4e2d"})",
       [](const JobSettings& s) { return std::strcmp(s.szJobName, "caf\xE9 ?") == 0; }},
      // The print method pre-sets minimum whiteness and choke; explicit members win.
      {R"({"byPrintMethod":2})", [](const JobSettings& s) { return s.byChoke == 3 && s.byMinWhite == 0; }},
      {R"({"byChoke":5,"byPrintMethod":2})", [](const JobSettings& s) { return s.byChoke == 5 && s.byMinWhite == 0; }},
      {R"({"byPrintMethod":0})", [](const JobSettings& s) { return s.byChoke == 2 && s.byMinWhite == 1; }},
      {R"({"byPrintMethod":256})", [](const JobSettings& s) { return s.byChoke == 2 && s.byPrintMethod == 0; }},
      {R"({"byPrintMethod":"2"})", [](const JobSettings& s) { return s.byChoke == 2 && s.byPrintMethod == 0; }},
      {R"([{"uiCopies":5}])", [](const JobSettings& s) { return s.uiCopies == 1; }},
      {R"({"uiCopies":5)", [](const JobSettings& s) { return s.uiCopies == 1; }},
  };
  for (const MemberCase& c : cases) EXPECT_TRUE(c.holds(ParseJobSettingsJson(c.json))) << c.json;
}

// A long job name is cut; a path is never cut to another file's name: one
// that does not fit leaves its field empty. Paths in any script round-trip.
TEST(JobSettingsJson, LongTextsAreCutLongPathsRefused) {
  // 300 characters exceed both the job name and the path field, so one text shows both treatments.
  const std::string name(300, 'n');
  // Capturing has to begin before parsing, because the message about the refused path is written
  // during the parse.
  testing::internal::CaptureStderr();
  const JobSettings s = ParseJobSettingsJson(R"({"szJobName":")" + name + R"(","szFileName":")" + name + "\"}");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("szFileName: the path \"" + name + "\" does not fit"),
            std::string::npos);
  EXPECT_EQ(std::strlen(s.szJobName), 127u);
  // Looks at all 260 bytes, not just the first, so no part of the refused path may be left behind.
  EXPECT_EQ(std::string(s.szFileName, sizeof s.szFileName), std::string(260, '\0'));
  EXPECT_EQ(+s.uiCopies, 1u);  // the neighbour field is untouched
  // The path keeps its UTF-8 bytes, where é is C3 A9, while the job name in the same record stores
  // it as the single byte E9.
  const std::string path = "/home/\xE5\xB1\xB1\xE7\x94\xB0/caf\xC3\xA9.tvx3";
  const JobSettings t = ParseJobSettingsJson(R"({"szFileName":")" + path + R"(","szJobName":"caf\u00e9"})");
  EXPECT_EQ(std::string(t.szFileName), path);
  EXPECT_EQ(std::string(t.szJobName), "caf\xE9");  // a text keeps Windows-1252
  EXPECT_NE(JobSettingsToJson(t).find(path), std::string::npos);
}

// Only one whole JSON object of valid UTF-8 reads; anything else answers its
// code with the defaults, so no road opens a job from a spoilt text.
TEST(JobSettingsJson, ReadRefusesTextThatIsNoWholeObject) {
  JobSettings s;
  EXPECT_EQ(ReadJobSettingsJson(R"({"byInk":0,"uiCopies":3})", &s), 0);
  EXPECT_EQ(+s.byInk, 0u);
  EXPECT_EQ(+s.uiCopies, 3u);
  // Reuses the record filled above: the values 0 and 3 must give way to defaults, not linger.
  EXPECT_EQ(ReadJobSettingsJson("{}", &s), 0);
  EXPECT_TRUE(SameBytes(s, InitJobSettings()));
  // The last text is built with an explicit length of 12, the 11 characters of a valid object plus
  // a zero byte; without the length the string would end before that byte and the text would be
  // accepted.
  for (const std::string& text : {std::string(R"({"byInk":0,"uiCopies":3)"), std::string(R"({"byInk":0,"uiCo)"),
                                  std::string("{\"szJobName\":\"caf\xE9\"}"), std::string(R"({"byInk":NaN})"),
                                  std::string(R"({"byInk":-Infinity})"), std::string(R"({"byInk":0}])"),
                                  std::string(R"({"byInk":0} {"byInk":1})"), std::string("[]"), std::string(""),
                                  std::string("{\"byInk\":0}\0", 12)}) {
    // 9 differs from the default 2, so the comparison below fails if a refused text leaves the
    // record untouched.
    s.byInk = 9;
    EXPECT_EQ(ReadJobSettingsJson(text, &s), kJobJsonNotObject) << text;
    EXPECT_TRUE(SameBytes(s, InitJobSettings())) << text;
  }
}

// Counting stays at the top level: the known name inside "b" adds nothing, and "b" itself counts
// once. An array counts its elements, a lone number or string counts 1, null counts 0, and text
// that does not parse gives -1.
TEST(JobSettingsJson, UnknownMembersAreCounted) {
  const std::pair<const char*, int32_t> cases[] = {
      {"{}", 0},
      {R"({"uiCopies":2,"copies":2})", 1},
      {R"({"a":1,"b":{"uiCopies":1}})", 2},
      {"not json", -1},
      {"", -1},
      {"[1,2,3]", 3},
      {"5", 1},
      {"null", 0},
      {R"("text")", 1},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(CountUnknownJobKeys(text), want) << text;
  EXPECT_EQ(ValidateJobSettingsJsonW(u"{\"szJobName\":\"x\",\"extra\":true}"), 1);
}

TEST(JobSettingsJson, BoundedCopies) {
  const std::string json = kDefaultsJson;
  // Five bytes more than the text, so four remain behind the terminator. The filler lets the check
  // on the last byte prove that the rest of the buffer was cleared.
  std::vector<char> big(json.size() + 5, '#');
  EXPECT_EQ(JobSettingsToJsonText(InitJobSettings(), big.data(), big.size()), json.size());
  EXPECT_EQ(std::string(big.data()), json);
  EXPECT_EQ(big.back(), '\0');
  // A text that misses by one byte is not cut: the call returns 0 and zeroes the whole buffer, so
  // no partial JSON can be taken for a result.
  std::vector<char> small(json.size(), '#');  // no room for the terminator
  EXPECT_EQ(JobSettingsToJsonText(InitJobSettings(), small.data(), small.size()), 0u);
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](char c) { return c == 0; }));
  // Exactly the text plus its terminator, the smallest buffer that works. The returned length
  // leaves the terminator out.
  std::vector<char16_t> wide(json.size() + 1, u'#');
  EXPECT_EQ(JobSettingsToJsonW(InitJobSettings(), wide.data(), wide.size()), json.size());
  EXPECT_EQ(wide[0], u'{');
  EXPECT_EQ(JobSettingsToJsonW(InitJobSettings(), wide.data(), 10), 0u);
  EXPECT_EQ(JobSettingsToJsonText(InitJobSettings(), nullptr, 100), 0u);
}

}  // namespace

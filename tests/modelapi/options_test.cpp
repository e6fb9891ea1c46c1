// The QVR800 options record: its layout against the library's job settings,
// the JSON reader and writer, and the unknown-key count.
#include <gtest/gtest.h>

#include <cstring>

#include "modelapi/option_fields.h"
#include "modelapi/options.h"
#include "params/job_settings.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

const ModelDescription& D() { return qvr800::kDescription; }

// Parses into a record left uninitialised on purpose of the call, so the values seen come from
// ParseOptionsJson alone: even for refused text the tests below expect the defaults in it. The
// outcome is handed over only when a caller passes a pointer for it.
QVR800Options Parse(std::string_view json, JsonRead* how = nullptr) {
  QVR800Options o;
  const JsonRead r = ParseOptionsJson(D(), json, reinterpret_cast<uint8_t*>(&o));
  if (how) *how = r;
  return o;
}

// Compares whole structs with memcmp, so any padding or reserved byte that differs counts as well
// as the named fields.
TEST(OptionsRecord, DefaultsMatchTheLibraryAndWidenAroundBleedReduce) {
  const QVR800Options o = DefaultRecord();
  const img::JobSettings wide = qvr800::Widen(o);
  const img::JobSettings lib = img::InitJobSettings();
  EXPECT_EQ(std::memcmp(&wide, &lib, sizeof wide), 0) << "defaults differ from the library's";
  // Every byte after 440 moves by 4, bBleedReduce takes the library default.
  QVR800Options marked{};
  auto* raw = reinterpret_cast<uint8_t*>(&marked);
  // The step of 7 makes neighbouring bytes differ, so a copy that forgot the shift is noticed:
  // byte 440 holds 9 (3081 modulo 256) while byte 444 holds 37.
  for (size_t i = 0; i < sizeof marked; ++i) raw[i] = uint8_t(i * 7 + 1);
  const img::JobSettings w = qvr800::Widen(marked);
  const auto* out = reinterpret_cast<const uint8_t*>(&w);
  EXPECT_EQ(std::memcmp(out, raw, 440), 0);
  // Bytes 440 to 443 of the wide struct are left out here because the record has no source for
  // them; 440 + 304 covers the 744 bytes that do come from the record.
  EXPECT_EQ(std::memcmp(out + 444, raw + 440, 304), 0);
  // The unary plus passes a promoted temporary to the macro instead of a reference to the member,
  // and makes a byte field print as a number.
  EXPECT_EQ(+w.bBleedReduce, +lib.bBleedReduce);
  EXPECT_EQ(+w.bySaturation, +marked.bySaturation);
  EXPECT_EQ(+w.uiReserved4, +marked.uiReserved4);
}

// The match is exact, so key order and spacing count too. Keys come in byte order, which puts
// "bUniDirection" before "byBrightness" because 'U' sorts before 'y'. bConvICC is written as the
// number 0, unlike the flags written as false.
TEST(OptionsJson, GoldenTextOfTheDefaults) {
  const QVR800Options o = DefaultRecord();
  EXPECT_EQ(OptionsToJson(D(), Raw(o)),
            "{\"bConvICC\":0,\"bDivide\":false,\"bEcoMode\":false,\"bFastMode\":false,\"bMaterialBlack\":false,"
            "\"bMultiple\":false,\"bPause\":false,\"bTransColor\":false,\"bUniDirection\":false,\"byBrightness\":5,"
            "\"byChoke\":2,\"byContrast\":5,\"byDivideSpan\":20,\"byDoublePrint\":1,\"byHighlight\":5,\"byInk\":2,"
            "\"byInkVolume\":10,\"byMask\":3,\"byMinWhite\":1,\"byPauseSpan\":20,\"byPlatenSize\":7,"
            "\"byPrintMethod\":0,\"byQuality\":1,\"byResolution\":1,\"bySaturation\":5,\"byTolerance\":30,"
            "\"byTransLayer\":0,\"byWhiteEnhance\":0,\"byWhiteEnhanceNonBleed\":0,\"colorTrans\":16777215,"
            "\"iBlackBalance\":0,\"iCyanBalance\":0,\"iMagentaBalance\":0,\"iYellowBalance\":0,\"szFileName\":\"\","
            "\"szJobName\":\"\",\"szTransFile\":\"\",\"uiCopies\":1,\"uiReserved1\":0,\"uiReserved2\":0,"
            "\"uiReserved3\":0,\"uiReserved4\":0}");
}

TEST(OptionsJson, RoundTripKeepsSignsTextsAndFlags) {
  QVR800Options o = DefaultRecord();
  o.iCyanBalance = -5;
  o.bConvICC = 1;
  o.bPause = 7;  // any non-zero flag is true
  o.uiReserved2 = 0xFFFFFFFFu;
  std::strcpy(o.szJobName, "Caf\xE9 \x80");  // ANSI: e acute and the euro sign
  const std::string text = OptionsToJson(D(), Raw(o));
  // The record holds one Windows-1252 byte per character, the JSON holds UTF-8: E9 becomes C3 A9
  // and 80 becomes E2 82 AC.
  EXPECT_NE(text.find("\"szJobName\":\"Caf\xC3\xA9 \xE2\x82\xAC\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"iCyanBalance\":-5"), std::string::npos);
  EXPECT_NE(text.find("\"bPause\":true"), std::string::npos);
  const QVR800Options back = Parse(text);
  // The 7 was written as true and is read back as 1, so the expected record must be brought to 1
  // before the bytewise comparison.
  o.bPause = 1;
  EXPECT_EQ(std::memcmp(&back, &o, sizeof o), 0);
}

TEST(OptionsJson, ReaderEdgeCases) {
  struct Case {
    const char* json;
    JsonRead how;
    size_t offset;  // field checked
    uint32_t value;
    size_t size;
  };
  // A byPrintMethod of 2 changes the defaults of other fields (choke 3, minimum white 0), but a
  // choke given in the text wins. Fractions are cut toward zero, 7.9 to 7 and -2.7 to -2, and
  // large numbers keep their low bits: 4294967298 is 2^32 + 2 and gives 2. Text that breaks off
  // applies nothing, so byInk stays 2.
  const Case cases[] = {
      {"{}", JsonRead::kObject, offsetof(QVR800Options, byInk), 2, 1},
      {"{\"byPrintMethod\":2}", JsonRead::kObject, offsetof(QVR800Options, byMinWhite), 0, 1},
      {"{\"byPrintMethod\":2}", JsonRead::kObject, offsetof(QVR800Options, byChoke), 3, 1},
      {"{\"byPrintMethod\":2,\"byChoke\":5}", JsonRead::kObject, offsetof(QVR800Options, byChoke), 5, 1},
      {"{\"byPrintMethod\":0}", JsonRead::kObject, offsetof(QVR800Options, byChoke), 2, 1},
      {"{\"byInk\":258}", JsonRead::kObject, offsetof(QVR800Options, byInk), 2, 1},
      {"{\"byInkVolume\":7.9}", JsonRead::kObject, offsetof(QVR800Options, byInkVolume), 7, 1},
      {"{\"iCyanBalance\":-2.7}", JsonRead::kObject, offsetof(QVR800Options, iCyanBalance), uint32_t(-2), 4},
      {"{\"bEcoMode\":true}", JsonRead::kObject, offsetof(QVR800Options, bEcoMode), 1, 4},
      {"{\"uiCopies\":4294967298}", JsonRead::kObject, offsetof(QVR800Options, uiCopies), 2, 4},
      {"{\"ByInk\":0}", JsonRead::kObject, offsetof(QVR800Options, byInk), 2, 1},          // keys are exact
      {"{\"byInk\":\"0\"}", JsonRead::kObject, offsetof(QVR800Options, byInk), 2, 1},      // wrong kind skipped
      {"{\"szJobName\":5}", JsonRead::kObject, offsetof(QVR800Options, szJobName), 0, 1},  // wrong kind skipped
      {"{\"byInk\":null,\"uiCopies\":3}", JsonRead::kObject, offsetof(QVR800Options, uiCopies), 3, 4},
      {"{\"byInk\":1", JsonRead::kMalformed, offsetof(QVR800Options, byInk), 2, 1},
      {"[1,2]", JsonRead::kNotObject, offsetof(QVR800Options, uiCopies), 1, 4},
      {"null", JsonRead::kNotObject, offsetof(QVR800Options, byPlatenSize), 7, 1},
  };
  for (const Case& c : cases) {
    JsonRead how{};
    const QVR800Options o = Parse(c.json, &how);
    // Clearing v first lets a one-byte field be compared as a 32-bit value: the copy fills the low
    // byte on a little-endian machine and the rest stays zero.
    uint32_t v = 0;
    std::memcpy(&v, Raw(o) + c.offset, c.size);
    EXPECT_EQ(how, c.how) << c.json;
    EXPECT_EQ(v, c.value) << c.json;
  }
}

// A job name may lose its end, but a shortened path would name another file, so the two kinds of
// text are treated differently when too long.
TEST(OptionsJson, TextsAreCutPathsCarriedOrRefused) {
  const std::string longName(300, 'n');
  JsonRead how = JsonRead::kMalformed;
  const QVR800Options o = Parse("{\"szJobName\":\"" + longName + "\\u4e00\",\"szFileName\":\"\\u00e9\\u4e00\"}", &how);
  EXPECT_EQ(how, JsonRead::kObject);
  // strnlen is bounded by the field, so a missing terminator would show as a wrong length rather
  // than a read past the array.
  EXPECT_EQ(strnlen(o.szJobName, sizeof o.szJobName), 127u);
  EXPECT_EQ(std::string(o.szFileName), "\xC3\xA9\xE4\xB8\x80");  // not all Windows-1252: the path's UTF-8
  EXPECT_NE(OptionsToJson(D(), Raw(o)).find("\"szFileName\":\"\xC3\xA9\xE4\xB8\x80\""), std::string::npos);
  // A path that does not fit is refused, not cut, and named.
  testing::internal::CaptureStderr();
  // The capture has to be running before this call, since the message is written to stderr while
  // parsing. The path is 301 characters long with its slash.
  const QVR800Options cut = Parse("{\"szTransFile\":\"/" + longName + "\"}", &how);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("szTransFile: the path \"/" + longName + "\""),
            std::string::npos);
  EXPECT_EQ(how, JsonRead::kPathNotCarried);
  EXPECT_EQ(cut.szTransFile[0], '\0');
}

// For an object the count is of keys the model lacks, nested values not entered; bBleedReduce
// counts because only the library's struct has it. An array counts its elements, a lone scalar
// counts 1, null counts 0, and text that does not parse gives -1.
TEST(OptionsJson, UnknownKeyCount) {
  struct Case {
    const char* json;
    int32_t count;
  };
  for (const Case& c :
       {Case{"{}", 0}, Case{"{\"bBleedReduce\":1,\"uiCopies\":2}", 1}, Case{"[1,2]", 2}, Case{"null", 0}, Case{"5", 1},
        Case{"\"x\"", 1}, Case{"true", 1}, Case{"{\"a\":1,\"b\":{}}", 2}, Case{"{", -1}, Case{"", -1}})
    EXPECT_EQ(CountUnknownOptionKeys(D(), c.json), c.count) << c.json;
}

TEST(OptionsChecks, CheckAndEstimatesWorkOnTheWidenedRecord) {
  QVR800Options o = DefaultRecord();
  EXPECT_EQ(D().checkOptions(Raw(o)), 0);
  o.uiCopies = 0;
  EXPECT_EQ(D().checkOptions(Raw(o)), img::kJobCopies);
  o = DefaultRecord();
  // Without the four inserted bytes the library would read another field here, and the code
  // returned would not be kJobSaturation.
  o.bySaturation = 41;  // after the inserted field: must reach the library's bySaturation
  EXPECT_EQ(D().checkOptions(Raw(o)), img::kJobSaturation);
  o = DefaultRecord();
  // Both start at -1 so that outputs left unwritten do not pass for results.
  int32_t time = -1, white = -1;
  D().estimate(Raw(o), &time, &white);
  img::JobSettings s = qvr800::Widen(o);
  // The estimate is expected to equal the library's figures for normalised settings, so this step
  // must come before the two calculations.
  img::NormalizeJobSettings(s);
  EXPECT_EQ(time, img::CalcPrintTime(s));
  EXPECT_EQ(white, img::CalcWhiteness(s));
  EXPECT_GT(time, 0);
}

// A record in another order than the family's list, with a member the list
// does not know: the table follows the record's bytes and skips the stranger.
#pragma pack(push, 1)
struct FixtureOptions {
  uint32_t uiCopies;
  uint8_t byInk;
  char szFileName[8];
  // Takes bytes 13 to 16. With packing bConvICC then starts at 17; natural alignment would move
  // this member to 16 and bConvICC to 20, and the offsets expected below would not hold.
  uint32_t notAnOption;
  int32_t bConvICC;
};
#pragma pack(pop)

// The argument overrides the default of byInk only; uiCopies still gets its 1 without being
// listed. As constexpr, the table must be computable at compile time.
TEST(OptionFields, GeneratedInTheRecordsOrderWithTheModelsDefaults) {
  constexpr auto fields = OptionFieldsOf<FixtureOptions>({{"byInk", 1}});
  // Must be an ASSERT: the loop below runs to fields.size(), and a longer table would index past
  // the four entries of want.
  ASSERT_EQ(fields.size(), 4u);
  const struct {
    const char* key;
    uint16_t offset, size;
    OptionKind kind;
    int64_t value;
  } want[] = {{"uiCopies", 0, 4, OptionKind::kUnsigned, 1},
              {"byInk", 4, 1, OptionKind::kUnsigned, 1},
              {"szFileName", 5, 8, OptionKind::kPath, 0},
              {"bConvICC", 17, 4, OptionKind::kIntFlag, 0}};
  for (size_t i = 0; i < fields.size(); ++i) {
    // Compares the characters of the keys, as the two pointers need not be equal for equal text.
    EXPECT_STREQ(fields[i].key, want[i].key) << i;
    EXPECT_EQ(fields[i].offset, want[i].offset) << i;
    EXPECT_EQ(fields[i].size, want[i].size) << i;
    EXPECT_EQ(fields[i].kind, want[i].kind) << i;
    EXPECT_EQ(fields[i].defaultValue, want[i].value) << i;
  }
}

}  // namespace
}  // namespace qv::modelapi::test

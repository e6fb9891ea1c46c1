// The module frame: the image library kept only at the right version,
// language choice from the Tools key, and string lookups.
#include <gtest/gtest.h>

#include <map>

#include "modelapi/codes.h"
#include "platform/registry.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

using Frame = StubMachine;

// Three rounds: no library installed, one of another version, and the accepted one. A refused
// library gives the same status as a missing one, so the caller can't tell the two apart by
// CheckStatus.
TEST_F(Frame, LibraryIsKeptOnlyAtItsVersion) {
  struct Case {
    const fs::path* stub;
    int32_t status;
  };
  // The round without a stub has to come first, before this test installs a library.
  for (const Case& c :
       {Case{nullptr, code::kLibraryMissing}, Case{&kStubV2, code::kLibraryMissing}, Case{&kStubV1, code::kOk}}) {
    if (c.stub) Install(*c.stub);
    // A new module for each round, so no state of the previous load carries over.
    ModelModule m(qvr800::kDescription);
    m.Attach(nullptr);
    EXPECT_EQ(m.CheckStatus(), c.status);
    if (c.stub) {
      // A refused library is unloaded at once.
      StubControl control(installed());
      EXPECT_EQ(control.loaded(), c.status == code::kOk);
    }
    m.Detach();
    if (c.stub) {
      // After Detach the library is out of memory in both installed rounds, the accepted one
      // included.
      EXPECT_FALSE(StubControl(installed()).loaded());
    }
  }
}

// A library that lacks a function is still loaded; the gap shows only when that function is
// invoked. The last argument is the answer for that case: -1501 comes back for the absent page
// end, while -7 is unused because the version function exists and answers 1.
TEST_F(Frame, MissingFunctionsGiveTheCallersCode) {
  Install(kStubNoEndPage);
  ModelModule m(qvr800::kDescription);
  m.Attach(nullptr);
  ASSERT_TRUE(m.LibraryLoaded());
  EXPECT_EQ(m.InvokeTVEndPage(nullptr, -1501), -1501);
  EXPECT_EQ(m.InvokeGetInfoVersion(-7), 1);
  m.Detach();
}

// The stored number is mapped, not passed through: 22 gives 1046 and 1034 gives 3082, yet a stored
// 3082 is not recognised and falls back to 1033. One module object sees each change below, so the
// value is read again at every call.
TEST_F(Frame, UiLanguageFromTheToolsKey) {
  ModelModule m(qvr800::kDescription);
  platform::Registry reg;
  const char* key = qvr800::kDescription.toolsKey;
  EXPECT_EQ(m.GetUiLanguage(), 1033);  // no key
  struct Case {
    uint32_t value;
    int32_t language;
  };
  for (const Case& c : {Case{22, 1046}, Case{1034, 3082}, Case{3082, 1033}, Case{4, 2052}, Case{1031, 1031},
                        Case{31, 1055}, Case{0, 1033}}) {
    reg.SetDword(platform::RegistryView::k32, key, "SetupLangID", c.value);
    EXPECT_EQ(m.GetUiLanguage(), c.language) << c.value;
  }
  reg.SetString(platform::RegistryView::k32, key, "SetupLangID", "22");
  EXPECT_EQ(m.GetUiLanguage(), 1033);  // REG_SZ
  // The two bytes 22, 0 would read as 22, but a DWORD needs four, so the default applies.
  reg.SetValue(platform::RegistryView::k32, key, "SetupLangID", platform::kRegDword, {22, 0});
  EXPECT_EQ(m.GetUiLanguage(), 1033);  // a DWORD of the wrong size
  reg.SetDword(platform::RegistryView::k64, key, "SetupLangID", 22);
  // The 32-bit value has to go, so that the 64-bit one is the only 22 left to find.
  reg.DeleteValue(platform::RegistryView::k32, key, "SetupLangID");
  EXPECT_EQ(m.GetUiLanguage(), 1033);  // only the 32-bit view counts
  // The same key also holds the number that GetCustom returns.
  reg.SetDword(platform::RegistryView::k32, key, "SetupMode", 6);
  EXPECT_EQ(m.GetCustom(), 6u);
}

// A string source backed by a map. An absent entry and an empty string both come back as an empty
// view, which is why the lookup treats them alike. The view points into the map, so it holds only
// while its entry is unchanged.
class TableStrings : public StringSource {
 public:
  std::u16string_view Find(int32_t language, uint32_t id) const override {
    auto it = table.find({language, id});
    return it == table.end() ? std::u16string_view() : std::u16string_view(it->second);
  }
  std::map<std::pair<int32_t, uint32_t>, std::u16string> table;
};

TEST(Strings, LookupsFailWithMinus100AndStayTerminated) {
  ModelModule m(qvr800::kDescription);
  char16_t buffer[8];
  EXPECT_EQ(m.LoadLangString(1247, buffer, 8, 1046), code::kStringMissing);  // no strings at all
  TableStrings strings;
  strings.table[{1033, 1247}] = u"Whiteness";
  strings.table[{1046, 1201}] = u"";
  // Six units in UTF-16: the character between "ab" and "cd" takes two of them.
  strings.table[{1033, 1242}] = u"ab\U0001F600cd";
  m.SetStrings(&strings);
  // Filled with x so that the check below can see that a failed lookup clears all eight units, not
  // just the first.
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  EXPECT_EQ(m.LoadLangString(1247, buffer, 8, 1046), code::kStringMissing);
  EXPECT_EQ(std::u16string_view(buffer, 8), std::u16string_view(u"\0\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(m.LoadLangString(1201, buffer, 8, 1046), code::kStringMissing);  // empty counts as missing
  EXPECT_EQ(m.LoadLangString(1247, buffer, 8, 1033), code::kOk);
  EXPECT_EQ(std::u16string(buffer), u"Whitene");  // cut to 7 units and the terminator
  // Room for three units and the terminator. The third would be the first half of the pair, so the
  // text ends after two.
  EXPECT_EQ(m.LoadLangString(1242, buffer, 4, 1033), code::kOk);
  EXPECT_EQ(std::u16string(buffer), u"ab");  // never half a surrogate pair
}

}  // namespace
}  // namespace qv::modelapi::test

namespace qv::modelapi::test {
namespace {

// Looks up 65 ids (61 in the run and four single ones) in eleven languages, 715 lookups, of which
// two are expected to be missing.
TEST(Strings, TheInterfacesTablesHoldEveryStringInElevenLanguages) {
  qvr800::RegisterStrings();
  ModelModule m(qvr800::kDescription);
  std::vector<uint32_t> ids;
  for (uint32_t id = 1201; id <= 1261; ++id) ids.push_back(id);
  for (uint32_t id : {1272u, 1273u, 1278u, 1283u}) ids.push_back(id);
  char16_t buffer[600];
  for (int32_t language : {1031, 1033, 1036, 1040, 1041, 1042, 1046, 1049, 1055, 2052, 3082})
    for (uint32_t id : ids) {
      // Language 1046 has no text for these two ids, and the lookup reports that instead of taking
      // the text of another language.
      const bool absent = language == 1046 && (id == 1246 || id == 1247);
      EXPECT_EQ(m.LoadLangString(id, buffer, 600, language), absent ? code::kStringMissing : code::kOk)
          << language << " " << id;
    }
  ASSERT_EQ(m.LoadLangString(1242, buffer, 600, 1033), 0);
  EXPECT_EQ(std::u16string(buffer), u"Number of prints :\nInput a number between 1 and 999");
  EXPECT_EQ(m.LoadLangString(1247, buffer, 600, 2057), code::kStringMissing);  // no other language
  // 1200 lies just below the first id of the run.
  EXPECT_EQ(m.LoadLangString(1200, buffer, 600, 1033), code::kStringMissing);
}

}  // namespace
}  // namespace qv::modelapi::test

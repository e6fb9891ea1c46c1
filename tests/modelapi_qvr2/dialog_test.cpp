// QVR2Api's texts: the string table in its seven languages, the language
// table of "SetupLangID" and the two string routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modelapi/text.h"
#include "platform/host_constants.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/ui/window.h"
#include "qvr2_model.h"
#include "qvr2_strings.h"

namespace qv::modelapi::qvr2 {
namespace {

namespace pf = qv::platform;

constexpr int32_t kTableLanguages[] = {1031, 1033, 1036, 1040, 1041, 2052, 3082};

std::u16string Load(uint32_t id, int32_t language, int32_t* rc = nullptr) {
  char16_t s[600];
  const int32_t r = LoadLangString(id, s, 600, language);
  if (rc) *rc = r;
  return s;
}

struct Qvr2Strings : ::testing::Test {
  void SetUp() override { RegisterStrings(); }
  pf::ScopedMachineRoot root;
};

TEST_F(Qvr2Strings, EveryIdInEveryLanguageAndNothingElse) {
  for (int32_t language : kTableLanguages)
    for (uint32_t id = 1201; id <= 1251; ++id) {
      int32_t rc = 1;
      EXPECT_FALSE(Load(id, language, &rc).empty()) << id << " in " << language;
      EXPECT_EQ(rc, 0);
    }
  EXPECT_EQ(Load(1213, 1033), u"1200dpi x 1200dpi");
  EXPECT_EQ(Load(1214, 1033), u"600dpi x 600dpi");
  EXPECT_EQ(Load(1242, 1033), u"Number of prints : Input a number between 1 and 999");
  EXPECT_EQ(Load(1201, 2052), u"打印设置");
  // A language the table does not hold, a string past the table, a block
  // that does not exist: -100 and a cleared buffer.
  for (auto [id, language] : {std::pair{1201u, 1042}, {1201u, 4}, {1252u, 1033}, {1199u, 1033}, {40000u, 1033}}) {
    char16_t s[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(LoadLangString(id, s, 8, language), -100) << id << " " << language;
    for (char16_t c : s) EXPECT_EQ(c, u'\0');
  }
}

TEST_F(Qvr2Strings, SetupLangIdSelectsTheTable) {
  struct Case {
    uint32_t type;
    std::vector<uint8_t> data;
    int32_t language;
  };
  const auto dword = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  const std::vector<Case> cases = {
      {pf::kRegDword, dword(7), 1031},     {pf::kRegDword, dword(1031), 1031}, {pf::kRegDword, dword(10), 3082},
      {pf::kRegDword, dword(1034), 3082},  {pf::kRegDword, dword(12), 1036},   {pf::kRegDword, dword(1036), 1036},
      {pf::kRegDword, dword(16), 1040},    {pf::kRegDword, dword(1040), 1040}, {pf::kRegDword, dword(17), 1041},
      {pf::kRegDword, dword(1041), 1041},  {pf::kRegDword, dword(4), 2052},    {pf::kRegDword, dword(2052), 2052},
      {pf::kRegDword, dword(9999), 1033},  {pf::kRegDword, dword(18), 1033},   {pf::kRegDword, dword(3082), 1033},
      {pf::kRegSz, {'7', 0, 0, 0}, 1033},  {pf::kRegDword, {7, 0}, 1033},
  };
  for (const Case& c : cases) {
    pf::Registry().SetValue(pf::RegistryView::k32, kToolsKey, "SetupLangID", c.type, c.data);
    const int32_t language = text::GetUiLanguage(kToolsKey, kDescription.languages, kDescription.languageAnyType);
    EXPECT_EQ(language, c.language) << "type " << c.type << " bytes " << c.data.size() << " first " << int(c.data[0]);
    EXPECT_EQ(Load(1201, language).empty(), false);  // every language it selects has the texts
  }
  pf::Registry().DeleteValue(pf::RegistryView::k32, kToolsKey, "SetupLangID");
  EXPECT_EQ(text::GetUiLanguage(kToolsKey, kDescription.languages), 1033);
}

TEST_F(Qvr2Strings, SetLangWindowTextLooksUpFirst) {
  SetDialogLanguage(1033);
  EXPECT_EQ(SetLangWindowText(nullptr, 1252), -100);  // missing: -100 even without a window
  EXPECT_EQ(SetLangWindowText(nullptr, 1201), -101);
  pf::WindowCreate c;
  c.text = u"before";
  pf::WindowHandle w = pf::CreateWindow(c);
  EXPECT_EQ(SetLangWindowText(w, 1252), -100);
  EXPECT_EQ(pf::GetWindowText(w), u"before");
  EXPECT_EQ(SetLangWindowText(w, 1201), 0);
  EXPECT_EQ(pf::GetWindowText(w), u"Print Settings");
  SetDialogLanguage(1031);
  EXPECT_EQ(SetLangWindowText(w, 1201), 0);
  EXPECT_EQ(pf::GetWindowText(w), Load(1201, 1031));
  pf::DestroyWindow(w);
  EXPECT_EQ(SetLangWindowText(w, 1201), -101);  // a destroyed window is none
  SetDialogLanguage(1033);
}

}  // namespace
}  // namespace qv::modelapi::qvr2

// Text services: the UI language map, string lookups in the module's own
// table, window texts, and the viewer form's per-module language.
#include <cstring>

#include <gtest/gtest.h>

#include "QvRegisterTextTestResources.h"
#include "driver/messages.h"
#include "modelapi/text.h"
#include "params/system_info.h"
#include "platform/dynlib.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/ui/testing.h"
#include "viewer/text.h"

namespace qv {
namespace {

namespace mt = modelapi::text;
namespace vt = viewer::text;
constexpr const char* kModule = "QvTextTest.dll";

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QvRegisterTextTestResources();
    platform::uitest::Reset();
  }
  platform::WindowHandle Window(std::u16string_view text) {
    platform::WindowCreate c;
    c.text = text;
    return platform::CreateWindow(c);
  }
  platform::ScopedMachineRoot root_;
};

TEST_F(TextTest, UiLanguageFromSetupLangId) {
  platform::Registry reg;
  const std::string key(mt::kQvr800ToolsKey);
  EXPECT_EQ(mt::GetUiLanguage(key), 1033);  // no key
  struct Case {
    uint32_t value;
    int32_t language;
  } cases[] = {
      {17, 1041},   {1041, 1041}, {1034, 3082}, {10, 3082}, {2057, 1033}, {22, 1046},
      {1046, 1046}, {4, 2052},    {31, 1055},   {18, 1042}, {3082, 1033}, {9, 1033},
  };
  for (const Case& c : cases) {
    reg.SetDword(platform::RegistryView::k32, key, "SetupLangID", c.value);
    EXPECT_EQ(mt::GetUiLanguage(key), c.language) << c.value;
  }
  reg.SetString(platform::RegistryView::k32, key, "SetupLangID", "1041");
  EXPECT_EQ(mt::GetUiLanguage(key), 1033);  // REG_SZ
  reg.SetValue(platform::RegistryView::k32, key, "SetupLangID", platform::kRegDword, {0x11, 0x04});
  EXPECT_EQ(mt::GetUiLanguage(key), 1033);  // a 2-byte REG_DWORD
  reg.SetValue(platform::RegistryView::k32, key, "SetupLangID", platform::kRegDword, {22, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(mt::GetUiLanguage(key), 1033);  // an 8-byte one
}

TEST_F(TextTest, EachModuleTakesTheOneMapOverItsOwnLanguages) {
  // One map, each module over the languages it has texts in: the Tools
  // services lack 1046; the driver's messages have six languages (English
  // among them); the texts of the dialogs have eleven.
  platform::Registry reg;
  const std::string key(mt::kQvr800ToolsKey);
  reg.SetDword(platform::RegistryView::k32, key, "SetupLangID", 22);
  EXPECT_EQ(mt::GetUiLanguage(key), 1046);
  EXPECT_EQ(img::MapSetupLanguage(22), 1033);
  reg.SetDword(platform::RegistryView::k32, key, "SetupLangID", 1042);
  EXPECT_EQ(mt::GetUiLanguage(key), 1042);
  EXPECT_EQ(img::MapSetupLanguage(1042), 1042);
  EXPECT_EQ(driver::GetMessageLanguage(), 1033);
}

TEST_F(TextTest, LoadLangStringTakesOneEntryOfOneLanguage) {
  char16_t buffer[32];
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  ASSERT_EQ(mt::LoadLangString(kModule, 16, buffer, 32, 1033), mt::kOk);  // block 2, entry 0
  EXPECT_EQ(std::u16string(buffer), u"Sixteen");
  EXPECT_EQ(buffer[31], 0);  // the whole buffer is zeroed
  ASSERT_EQ(mt::LoadLangString(kModule, 16, buffer, 32, 1041), mt::kOk);
  EXPECT_EQ(std::u16string(buffer), u"\u5341\u516d");
  struct Case {
    uint32_t id;
    int32_t language;
  } missing[] = {
      {17, 1033},     // an empty entry of a present block
      {18, 1046},     // the block of 1046 lacks the entry
      {16, 2057},     // a language the table lacks: no fallback
      {32, 1033},     // a block that does not exist
      {16, 0x10000},  // not a LANGID
  };
  for (const Case& c : missing) {
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    EXPECT_EQ(mt::LoadLangString(kModule, c.id, buffer, 32, c.language), mt::kStringMissing) << c.id;
    EXPECT_EQ(buffer[0], 0);
  }
  EXPECT_EQ(mt::LoadLangString("Other.dll", 16, buffer, 32, 1033), mt::kStringMissing);  // only its own table
  EXPECT_EQ(mt::LoadLangString(kModule, 16, nullptr, 32, 1033), mt::kStringMissing);

  std::fill(std::begin(buffer), std::end(buffer), u'x');
  ASSERT_EQ(mt::LoadLangString(kModule, 16, buffer, 5, 1033), mt::kOk);
  EXPECT_EQ(std::u16string(buffer), u"Sixt");  // capacity 5: four characters and the terminator
  EXPECT_EQ(buffer[5], u'x');                  // nothing beyond the capacity
  ASSERT_EQ(mt::LoadLangString(kModule, 600, buffer, 4, 1033), mt::kOk);
  EXPECT_EQ(std::u16string(buffer), u"A\u00e9");  // never half a surrogate pair
}

TEST_F(TextTest, SetLangWindowTextLoadsBeforeItLooksAtTheWindow) {
  platform::WindowHandle w = Window(u"template");
  EXPECT_EQ(mt::SetLangWindowText(kModule, nullptr, 17, 1033), mt::kStringMissing);  // missing even with no window
  EXPECT_EQ(mt::SetLangWindowText(kModule, nullptr, 16, 1033), mt::kNoWindow);
  EXPECT_EQ(mt::SetLangWindowText(kModule, w, 18, 1046), mt::kStringMissing);
  EXPECT_EQ(platform::GetWindowText(w), u"template");  // kept on failure
  EXPECT_EQ(mt::SetLangWindowText(kModule, w, 18, 1041), mt::kOk);
  EXPECT_EQ(platform::GetWindowText(w), u"\u5370\u5237\u65b9\u6cd5");
  platform::DestroyWindow(w);
  EXPECT_EQ(mt::SetLangWindowText(kModule, w, 16, 1033), mt::kNoWindow);  // a destroyed window
}

TEST_F(TextTest, ViewerFormUsesTheModuleLanguage) {
  vt::BindModule(kModule);
  vt::ModuleApplication().SetLanguage(1033);
  char16_t buffer[vt::kBufferUnits] = {};
  ASSERT_EQ(vt::LoadLangString(16, 1041, buffer), vt::kOk);
  EXPECT_EQ(std::u16string(buffer), u"\u5341\u516d");
  std::fill(std::begin(buffer), std::end(buffer), u'k');
  EXPECT_EQ(vt::LoadLangString(17, 1033, buffer), vt::kStringMissing);
  EXPECT_EQ(buffer[0], u'k');  // the caller's buffer is left alone

  std::u16string s = u"before";
  EXPECT_EQ(vt::LoadLangText(18, &s), vt::kOk);
  EXPECT_EQ(s, u"Print method");
  vt::ModuleApplication().SetLanguage(1046);
  s = u"before";
  EXPECT_EQ(vt::LoadLangText(18, &s), vt::kStringMissing);
  EXPECT_EQ(s, u"before");

  platform::WindowHandle w = Window(u"template");
  EXPECT_EQ(vt::SetLangWindowText(w, 18), vt::kStringMissing);
  EXPECT_EQ(platform::GetWindowText(w), u"template");
  EXPECT_EQ(vt::SetLangWindowText(nullptr, 18), vt::kStringMissing);
  EXPECT_EQ(vt::SetLangWindowText(nullptr, 16), vt::kNoWindow);
  EXPECT_EQ(vt::SetLangWindowText(w, 16), vt::kOk);
  EXPECT_EQ(platform::GetWindowText(w), u"Dezesseis");
  vt::ModuleApplication().SetLanguage(1033);
}

TEST_F(TextTest, TwoModulesKeepTheirLanguagesApart) {
  using StartFn = int32_t (*)();
  using SetFn = void (*)(int32_t);
  using GetFn = int32_t (*)();
  using TextFn = int32_t (*)(uint32_t, char16_t*, int32_t);
  platform::ModuleHandle a = platform::LoadModule(std::string_view(QV_TEXT_MODULE_A));
  platform::ModuleHandle b = platform::LoadModule(std::string_view(QV_TEXT_MODULE_B));
  ASSERT_TRUE(a && b);
  auto fn = [](platform::ModuleHandle m, const char* name) { return platform::FindExport(m, name); };
  ASSERT_EQ(reinterpret_cast<StartFn>(fn(a, "text_module_start"))(), 0);
  ASSERT_EQ(reinterpret_cast<StartFn>(fn(b, "text_module_start"))(), 0);
  auto language = [&](platform::ModuleHandle m) { return reinterpret_cast<GetFn>(fn(m, "text_module_language"))(); };
  auto text = [&](platform::ModuleHandle m) {
    char16_t out[64];
    EXPECT_EQ(reinterpret_cast<TextFn>(fn(m, "text_module_text"))(500, out, 64), 0);
    return std::u16string(out);
  };
  EXPECT_EQ(language(a), 1033);  // 1033 at start
  reinterpret_cast<SetFn>(fn(a, "text_module_set_language"))(1031);
  EXPECT_EQ(language(a), 1031);
  EXPECT_EQ(language(b), 1033);
  EXPECT_EQ(text(a), u"A auf Deutsch");
  EXPECT_EQ(text(b), u"B in English");                  // and only its own table
  EXPECT_EQ(vt::ModuleApplication().language(), 1033);  // the test program's own is untouched
  // The modules stay loaded: each holds its own copy of the platform's
  // process-lifetime registries until the platform is one shared library.
}

}  // namespace
}  // namespace qv

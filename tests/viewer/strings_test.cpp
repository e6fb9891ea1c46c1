// The viewer's string table: every id in each of the eleven languages, the
// English texts exactly as the dialogs quote them, no other language a copy
// of English, and the language chosen by "SetupLangID".
#include <gtest/gtest.h>

#include <map>

#include "QvRegisterQVR800QDlgResources.h"
#include "modelapi/text.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "viewer/job_details.h"
#include "viewer/text.h"

namespace qv::viewer::test {
namespace {

// The expected texts for language 1033, and also the list of ids that the test of every language
// walks. An id missing here is not checked in any language, so a new string needs its entry. A
// repeated id would not be reported: the map keeps one entry for each key.
const std::map<uint32_t, std::u16string> kEnglish = {
    {501, u"About Velmora QVR800 File Viewer"},
    {505, u"Details"},
    {513, u"Close"},
    {519, u"Job Name :"},
    {520, u"Date :"},
    {522, u"Platen Size :"},
    {523, u"Resolution :"},
    {524, u"Select Ink :"},
    {525, u"    Highlight :"},
    {526, u"    Mask :"},
    {527, u"    Print Time :"},
    {528, u"    Whiteness :"},
    {529, u"    Color Ink Volume :"},
    {530, u"    Double Printing :"},
    {531, u"Use background black color :"},
    {533, u"Color Multiple Pass Printing :"},
    {534, u"Color Ink :"},
    {535, u"White Ink :"},
    {536, u"Print :"},
    {537, u"Transparent Color :"},
    {538, u"Tolerance :"},
    {539, u"Minimum Whiteness :"},
    {540, u"Choke Width :"},
    {541, u"White/Color Pause :"},
    {542, u"Saturation :"},
    {543, u"Brightness :"},
    {544, u"Contrast :"},
    {545, u"Cyan balance :"},
    {546, u"Magenta balance :"},
    {547, u"Yellow balance :"},
    {548, u"Black balance :"},
    {549, u"Uni-Directional Printing :"},
    {550, u"Item"},
    {551, u"Value"},
    {555, u"Color Ink Only"},
    {556, u"White Ink Only"},
    {557, u"Color+White Ink"},
    {558, u"On"},
    {559, u"Off"},
    {560, u"600dpi x 600dpi"},
    {561, u"1200dpi x 1200dpi"},
    {562, u"1200dpi x 1200dpi HQ"},
    {563, u"x "},
    {564, u"piece"},
    {565, u"pieces"},
    {574, u"Tvx3 Data Error"},
    {575, u"Tvx3 File is blank."},
    {578, u"Mode :"},
    {579, u"Normal"},
    {580, u"Eco-Mode"},
    {581, u"Black Ink Only"},
    {582, u"    Interval (sec.) :"},
    {583, u"2 Layer White :"},
    {584, u"Fast White Print Mode :"},
    {585, u"%d %%"},
    {586, u"Printing Method :"},
    {587, u"DTG"},
    {588, u"DTF-Roll"},
    {589, u"Print Quality :"},
    {590, u"Standard"},
    {591, u"High Speed"},
    {594, u"DTF Cut Sheet*"},
    {595, u"White Multiple Pass Printing :"},
    {596, u"DTF-Roll*"},
    {597, u"DTF Cut Sheet"},
    {598, u"1200dpi x 1200dpi PQ"},
    {604, u"    White Enhance :"},
    {617, u"W/C Border NonBleed :"},
    {619, u"    White Ink Ver. :"},
    {621, u"Bleeding Reduction :"},
    {502, u"© Velmora. All rights reserved."},
    {503, u"Velmora QVR800 File Viewer Version 1.1.0"},
    {512, u"Close"},
    {567, u"Too many printers"},
    {568,
     u"Printer not found.\nCheck the USB/LAN connection, with power to the printer ON and confirm if the PC has "
     u"the Print Driver installed."},
    {569,
     u"Communication Error.\nCheck the Connection to the Printer and try again.\nIf another Communication Error "
     u"occurs, reboot the Printer. Turn OFF the Printer and ON, and then try again."},
    {570, u"Open File Error.\nRestart PC and try again.\nIf failed, Please make contact to your dealer or Velmora."},
    {571, u"Internal Error.\nPlease make contact to your dealer or Velmora."},
    {572, u"Memory Error.\nReboot your PC and try again.\nIf failed, Please make contact to your dealer or Velmora."},
    {576, u"Select Printer."},
    {577, u"Printer not selected."},
    // The main dialog's own.
    {500, u"About Velmora QVR800 File Viewer..."},
    {504, u"Velmora QVR800 File Output Preview window"},
    {506, u"Details..."},
    {507, u"Send to Printer"},
    {508, u"Loading"},
    {509, u"Sending..."},
    {510, u"Save"},
    {511, u"Browse..."},
    {514, u"Present Layer"},
    {515, u"Background Color"},
    {516, u"Change..."},
    {517, u"White Data"},
    {566, u"Total"},
};
// English (1033) is left out on purpose: these ten are compared against it and must differ.
// Together they make the eleven languages.
constexpr int32_t kLanguages[] = {1031, 1036, 1040, 1041, 1042, 1046, 1049, 1055, 2052, 3082};

// Registers the resources and binds the module before each test, since the lookups in Load and
// StringText depend on both.
class Strings : public ::testing::Test {
 protected:
  void SetUp() override {
    QvRegisterQVR800QDlgResources();
    text::BindModule("QVR800QDlg.dll");
  }
  // Asks for one language by its id, without touching the language set on the module's application
  // object. A result other than 0 becomes "(missing)", so a failed lookup turns up as an ordinary
  // text mismatch.
  static std::u16string Load(uint32_t id, int32_t language) {
    char16_t buf[text::kBufferUnits] = {};
    return text::LoadLangString(id, language, buf) == 0 ? std::u16string(buf) : u"(missing)";
  }
};

TEST_F(Strings, EveryIdInEveryLanguage) {
  for (const auto& [id, english] : kEnglish) {
    // The English text must match to the character, including line breaks and the leading spaces
    // of the indented labels.
    EXPECT_EQ(Load(id, 1033), english) << id;
    for (int32_t language : kLanguages) {
      const std::u16string t = Load(id, language);
      // Needed beside the comparison with English: "(missing)" also differs from the English text,
      // so a string that is absent would pass that check alone.
      EXPECT_NE(t, u"(missing)") << id << " " << language;
      // The zoom labels' percent format is the same short form in most
      // languages; every other text is translated.
      if (id != 585) {
        EXPECT_NE(t, english) << id << " " << language;
      }
    }
  }
}

TEST_F(Strings, SetupLangIdChoosesTheLanguage) {
  // Declared before the registry so that the machine root is in place when the registry is used,
  // and is torn down after it.
  platform::ScopedMachineRoot root;
  platform::Registry reg;
  const std::string key(modelapi::text::kQvr800ToolsKey);
  struct Case {
    uint32_t value;
    const char16_t* text;
  };
  // The setting uses other numbers than the string table. 10 gives Spanish and 7 gives German,
  // while 3082, which selects the Spanish texts when passed to Load, is not accepted as a setting
  // and falls back to English. 9 gives English as well.
  for (const Case& c : {Case{10, u"Error de datos Tvx3"}, Case{3082, u"Tvx3 Data Error"}, Case{7, u"Tvx3-Datenfehler"},
                        Case{9, u"Tvx3 Data Error"}}) {
    reg.SetDword(platform::RegistryView::k32, key, "SetupLangID", c.value);
    // Repeats the steps by hand: read the setting, then hand the result to the application object
    // that StringText follows. Without this call in each round the text would stay in the language
    // of the round before.
    text::ModuleApplication().SetLanguage(modelapi::text::GetUiLanguage(key));
    EXPECT_EQ(StringText(574), c.text) << c.value;
  }
  // The application object outlives this test, so the language is put back to English for whatever
  // runs next.
  text::ModuleApplication().SetLanguage(1033);
}

}  // namespace
}  // namespace qv::viewer::test

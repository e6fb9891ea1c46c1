// Failure codes to messages, the language choice, the message text and the
// box shown before Windows 6.
#include <string>

#include <gtest/gtest.h>

#include "QvRegisterQVR800UniResources.h"
#include "driver/messages.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/os_version.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/ui.h"

namespace qv::driver {
namespace {

// Takes a driver failure code through the steps that turn it into a message: code to string id,
// registry value to language, id and language to text, and text plus code into a fixed buffer. The
// first tests check these steps one at a time, and the OldWindows fixture then runs them together
// through TVLog and ShowErrorMessage on a version below 6, where the result is a message box. The
// recorded boxes outlive a test, so the fixture clears them before and after.
TEST(DriverMessages, EveryFailureCodeHasItsMessage) {
  std::map<int32_t, uint32_t> expected;
  for (int32_t c : {-712, -522, -521, -503, -502, -501, -104, -103, -102, -86, -85, -84, -71, -65, -64, -63, -5})
    expected[c] = 200;
  for (int32_t c : {-492, -4}) expected[c] = 201;
  expected[-422] = 202;
  for (int32_t c = -480; c <= -470; ++c) expected[c] = 203;
  // These ids lie around the range above with gaps between them: -482 and -484 give 203, while
  // -481 and -483 are in no list and must give 205.
  for (int32_t c : {-493, -488, -484, -482, -462, -457, -452, -451, -444, -440, -437,
                    -429, -428, -427, -423, -421, -419, -416, -415, -412, -410})
    expected[c] = 203;
  expected[-401] = 204;
  expected[-496] = 206;
  for (int32_t code = -2000; code <= 10; ++code) {
    // The count test comes first because operator[] would add a missing code with the value 0. So
    // -3 falls to 205, and 3 wants 0, which means no message.
    uint32_t want = code >= 0 ? 0 : expected.count(code) ? expected[code] : 205;
    ASSERT_EQ(MessageIdOfCode(code), want) << code;
  }
  // INT32_MIN has no positive counterpart, so a lookup that negated the code first would overflow
  // here.
  EXPECT_EQ(MessageIdOfCode(INT32_MIN), 205u);
  EXPECT_EQ(MessageIdOfCode(INT32_MAX), 0u);
}

TEST(DriverMessages, TheLanguageComesFromAFourByteDword) {
  platform::ScopedMachineRoot root;
  platform::Registry reg;
  const char* key = "SOFTWARE\\Velmora\\QVR800 Tools";
  EXPECT_EQ(GetMessageLanguage(), 1033) << "no key";
  reg.CreateKey(platform::RegistryView::k32, key);
  EXPECT_EQ(GetMessageLanguage(), 1033) << "no value";
  // A primary language id and its default full id give the same language: 10 and 1034 both give
  // 3082. The match is on the exact value and not on the low ten bits: 3082 is 3 * 1024 + 10, so
  // its primary language is 10 too, yet as a stored value it gives 1033.
  struct Case {
    uint32_t value;
    uint16_t lang;
  } cases[] = {{4, 2052},    {2052, 2052}, {7, 1031},    {1031, 1031}, {10, 3082},   {1034, 3082}, {12, 1036},
               {1036, 1036}, {16, 1040},   {1040, 1040}, {17, 1041},   {1041, 1041}, {9, 1033},    {1033, 1033},
               {3082, 1033}, {1042, 1033}, {1049, 1033}, {1055, 1033}, {1046, 1033}, {22, 1033},   {0, 1033}};
  for (const Case& c : cases) {
    // The value is overwritten between calls, so the language has to be read again at each call; a
    // cached one would fail at the second case.
    reg.SetDword(platform::RegistryView::k32, key, "SetupLangID", c.value);
    EXPECT_EQ(GetMessageLanguage(), c.lang) << c.value;
  }
  // Only the 32-bit view counts.
  reg.DeleteValue(platform::RegistryView::k32, key, "SetupLangID");
  // The 32-bit value is gone by now, so a lookup that fell back to the 64-bit view would find 10
  // and return 3082.
  reg.SetDword(platform::RegistryView::k64, key, "SetupLangID", 10);
  EXPECT_EQ(GetMessageLanguage(), 1033);
  // Another type, or a DWORD of another size, is English.
  struct Bad {
    // The data all spell 10 in some form, which as a proper DWORD would give 3082. Getting 1033
    // therefore shows that type and size are both checked.
    uint32_t type;
    std::vector<uint8_t> data;
  } bad[] = {{platform::kRegBinary, {10, 0, 0, 0}},
             {platform::kRegSz, {'1', '0', 0}},
             {platform::kRegDword, {10, 0}},
             {platform::kRegDword, {10}},
             {platform::kRegDword, {10, 0, 0, 0, 0, 0, 0, 0}}};
  for (const Bad& b : bad) {
    reg.SetValue(platform::RegistryView::k32, key, "SetupLangID", b.type, b.data);
    EXPECT_EQ(GetMessageLanguage(), 1033) << b.type << "/" << b.data.size();
  }
}

TEST(DriverMessages, TheModuleHoldsItsSevenMessagesInFiveLanguages) {
  QvRegisterQVR800UniResources();
  // A text's place in its list is its id less 200, so the order matters: index 4 is string 204,
  // the spooler error.
  const std::map<uint16_t, std::vector<std::string>> texts = {
      {1033,
       {"Some of Printer Driver files are missing.\\nPlease reinstall.", "File open failed.", "Platen Size Error",
        "Printer Disconnected", "Spooler Error", "Internal Error", "TVTR file is not found."}},
      {1031,
       {"Einige der Drucker Treiber Dateien fehlen. Bitte Neu Installieren.", "Datei öffnen fehlgeschlagen.",
        "Auflagen Grösse Fehler.", "Printer getrennt.", "Spooler Fehler.", "Interner Fehler.",
        "TVTR Datei nicht gefunden wird."}},
      {1036,
       {"Certains fichiers du driver d'impression sont manquants. SVP réinstaller.", "Echec ouverture fichier.",
        "Erreur Dimension Plateau", "Imprimante déconnectée", "Erreur Spooler", "Erreur interne ",
        "TVTR fichier n'est pas trouvé."}},
      {1040,
       {"Persi alcuni files Driver stampa.", "Apertura file fallita", "Errore misura tavoletta", "Stampante scollegata",
        "Errore scarto inchiostro", "Errore interno", "File di TVTR non viene trovato."}},
      {3082,
       {"Algunos archivos del instalador de la impresora faltan. Por favor reinstale.", "Falla de archivo abierto.",
        "Error de tamaño de platina", "Impresora desconectada", "Error de Spooler", "Error interno",
        "TVTR archivo no se encuentra."}},
  };
  for (const auto& [lang, list] : texts)
    for (uint32_t i = 0; i < 7; ++i)
      EXPECT_EQ(platform::FindString(kRenderModuleName, 200 + i, lang), platform::Utf8ToUtf16(list[i]))
          << lang << "/" << 200 + i;
  // The first sentence has 41 characters, the backslash and the n are 2, and the rest has 17,
  // which makes 60. A real line break would make it 59.
  EXPECT_EQ(platform::FindString(kRenderModuleName, 200, 1033).size(), 60u) << "backslash and n, not a line break";
  // The lookup itself has no fallback to English; that choice belongs to ShowErrorMessage, tested
  // below with 2052 and 1041.
  for (uint16_t lang : {2052, 1041, 1042})
    EXPECT_EQ(platform::FindString(kRenderModuleName, 200, lang), u"") << "no strings in " << lang;
  EXPECT_EQ(platform::FindString(kRenderModuleName, 207, 1033), u"");
  EXPECT_EQ(platform::FindString(kRenderModuleName, 199, 1033), u"");
}

TEST(DriverMessages, TheCodeFollowsTheTextWithinTheBuffer) {
  char16_t buf[kMessageCapacity];
  // At most 199 characters are kept, plus the terminator. "(-1149)" has 7, so after 192 it ends
  // exactly at 199, and after 193 it loses its closing bracket. From 194 on the code is left out
  // altogether, and code 0 never adds anything.
  struct Case {
    size_t textLength;
    int32_t code;
    std::u16string tail;  // what follows the text
    size_t length;
  } cases[] = {
      {13, -401, u"(-401)", 19},     {13, 0, u"", 13},
      {192, -1149, u"(-1149)", 199},  // exactly fits
      {193, -1149, u"(-1149", 199},   // cut, still terminated
      {193, -11490, u"(-1149", 199}, {193, INT32_MIN, u"(-2147", 199},
      {194, -401, u"", 194},  // long texts get no code
      {250, -401, u"", 199},  // and are cut
  };
  for (const Case& c : cases) {
    std::u16string text(c.textLength, u'x');
    size_t n = FormatErrorText(text, c.code, buf);
    EXPECT_EQ(n, c.length) << c.textLength << "/" << c.code;
    EXPECT_EQ(buf[n], 0);
    std::u16string got(buf, n);
    // For the 250-character text this is 199, so the tail compared below is empty.
    size_t kept = std::min<size_t>(c.textLength, 199);
    EXPECT_EQ(got.substr(0, kept), text.substr(0, kept));
    EXPECT_EQ(got.substr(kept), c.tail) << c.textLength << "/" << c.code;
  }
}

class OldWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::OsVersionInfo xp;
    xp.major = 5;
    xp.minor = 1;
    platform::SetMachineOsVersion(xp);
    platform::ClearMessageBoxes();
  }
  void TearDown() override { platform::ClearMessageBoxes(); }
  platform::ScopedMachineRoot root_;
};

TEST_F(OldWindows, FailuresShowASystemModalBox) {
  platform::Registry().SetDword(platform::RegistryView::k32, "SOFTWARE\\Velmora\\QVR800 Tools", "SetupLangID", 10);
  // The stored 10 selects Spanish for both calls: -401 becomes string 204 and -422 string 202. The
  // codes 0 and 7 map to id 0 and must add no box.
  TVLog(-401);
  TVLog(-422);
  TVLog(0);
  TVLog(7);
  // A made-up handle that is only compared, so that passing the owner on can be told from passing
  // null.
  auto owner = reinterpret_cast<platform::WindowHandle>(0x44);
  EXPECT_EQ(ShowErrorMessage(owner, 204, 1033, -401), 0);
  EXPECT_EQ(ShowErrorMessage(owner, 205, 2052, -2), 0) << "Chinese shows English";
  EXPECT_EQ(ShowErrorMessage(owner, 205, 1041, 0), 0) << "Japanese shows English";
  // Neither an unknown id nor a language without strings opens a box, so the count below is two
  // from TVLog and three from the calls above. Unlike 2052 and 1041, 1049 is not turned into
  // English.
  EXPECT_EQ(ShowErrorMessage(owner, 207, 1033, -1), kMessageStringMissing);
  EXPECT_EQ(ShowErrorMessage(owner, 200, 1049, -1), kMessageStringMissing);

  auto boxes = platform::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 5u);
  const std::u16string want[] = {u"Error de Spooler(-401)", u"Error de tama\u00f1o de platina(-422)",
                                 u"Spooler Error(-401)", u"Internal Error(-2)", u"Internal Error"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(boxes[i].text, want[i]) << i;
    EXPECT_EQ(boxes[i].caption, u"QVR800");
    // 0x1000 is the system-modal flag and 0x10 the error icon; the OK button alone is the zero
    // default.
    EXPECT_EQ(boxes[i].style, 0x1010u);
    EXPECT_EQ(boxes[i].owner, i < 2 ? nullptr : owner) << i;
  }
}

}  // namespace
}  // namespace qv::driver

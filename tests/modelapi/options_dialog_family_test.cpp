// The five models' options dialogs through their deliverables, as an
// application calls them: a saved record opened and confirmed at once comes
// back as it went in, and the minimum-whiteness range the dialog offers is
// the one the model's option check accepts, for every "SetupMode".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QVR2Api.h"
#include "QVR5Api.h"
#include "QVR5SPApi.h"
#include "QVR800Api.h"
#include "QVRmaxApi.h"
#include "model_test_support.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace qv::modelapi::test {
namespace {

namespace pf = qv::platform;
namespace ui = qv::platform::uitest;

// The settings every model's record has under the same names: a saved DTG
// colour-and-white record as the model's own dialog writes it.
template <typename O>
O CommonSaved() {
  O o;
  // Zeroing with memset also clears any padding, which matters because the tests compare whole
  // records with memcmp.
  std::memset(&o, 0, sizeof o);
  o.uiCopies = 2;
  o.byInk = 2;
  o.byResolution = 1;
  o.byHighlight = 5;
  o.byMask = 3;
  o.byInkVolume = 10;
  o.byDivideSpan = 20;
  o.byPauseSpan = 20;
  o.colorTrans = 0xFFFFFF;
  o.byTolerance = 30;
  // 1 is the lowest value the check takes while "SetupMode" lacks the bit of value 2, so this
  // record passes with an untouched registry.
  o.byMinWhite = 1;
  o.byChoke = 5;  // not the value the method rules give
  o.bySaturation = 5;
  o.byBrightness = 5;
  o.byContrast = 5;
  return o;
}

// One variation on a model's saved record. The tests apply change to a fresh Saved() copy each
// time, so rows don't build on one another; name tells failures apart.
template <typename O>
struct Row {
  const char* name;
  std::function<void(O&)> change;
};

// Records whose caller bits change the check's ranges, as every model has
// them: the wide choke (4..14) and a special DTG record.
// `remembered12` is what the model's dialog keeps of a highlight of 12 in
// uiReserved1 (QVR2's memory byte), so the saved record is the dialog's own.
template <typename O>
std::vector<Row<O>> CallerBitRows(uint32_t remembered12 = 0) {
  // These rows assign uiReserved1 as a whole instead of setting bits in it: 0x10000 widens the
  // choke, 0x20000 marks special DTG and 0x30000 is both. The third lambda captures remembered12
  // by value because it runs after this function has returned.
  return {{"wide choke 12", [](O& o) { o.uiReserved1 = 0x10000, o.byChoke = 12; }},
          {"wide choke 4", [](O& o) { o.uiReserved1 = 0x10000, o.byChoke = 4; }},
          {"special DTG, highlight 12",
           [remembered12](O& o) { o.uiReserved1 = 0x20000 | remembered12, o.byHighlight = 12; }},
          {"special DTG, wide choke 14, minimum whiteness 2",
           [](O& o) { o.uiReserved1 = 0x30000, o.byChoke = 14, o.byMinWhite = 2; }}};
}
// Takes rows by value and appends to that copy, so a model's own rows come first and the shared
// ones last.
template <typename O>
std::vector<Row<O>> With(std::vector<Row<O>> rows, const std::vector<Row<O>>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// A model: its deliverable, exports, Tools key and saved records.
struct Qvr800 {
  using Options = QVR800Options;
  static constexpr const char* kLibrary = QV_QVR800_LIBRARY;
  // Export names are built from this prefix ("QVR800" + "ConfigOption"), and it also names the
  // model's test instance.
  static constexpr const char* kPrefix = "QVR800";
  // The registry key under which the fixture writes "SetupMode".
  static constexpr const char* kTools = "SOFTWARE\\Velmora\\QVR800 Tools";
  static Options Saved() {
    Options o = CommonSaved<Options>();
    o.byPlatenSize = 2;
    // The common highlight is 5, so the limit here is 2 x (9 - 5) = 8 and 6 fits. A row that
    // raises the highlight or changes the mode has to reconsider this field.
    o.byWhiteEnhance = 6;  // inside 2 x (9 - highlight)
    o.byWhiteEnhanceNonBleed = 2;
    return o;
  }
  static std::vector<Row<Options>> Rows() {
    return With<Options>({{"DTG at 1200 x 1200 HQ",
                           [](Options& o) { o.byResolution = 4, o.byWhiteEnhance = 0, o.byWhiteEnhanceNonBleed = 0; }},
                          {"DTG at HQ, white enhance at the HQ limit",
                           [](Options& o) {
                             o.byResolution = 4, o.byHighlight = 3, o.byWhiteEnhance = 4, o.byWhiteEnhanceNonBleed = 1;
                           }},
                          {"DTG, special minimum whiteness", [](Options& o) { o.byMinWhite = 4; }},
                          {"DTG colour only", [](Options& o) { o.byInk = 0, o.byResolution = 5, o.byDoublePrint = 2; }},
                          {"DTF Cut Sheet",
                           [](Options& o) {
                             o.byPrintMethod = 2;
                             o.byResolution = 5;
                             o.byPlatenSize = 7;
                             // Saved() carries white enhance 6 and 2, which would stay in the DTF
                             // record if they were not cleared here.
                             o.byWhiteEnhance = 0;
                             o.byWhiteEnhanceNonBleed = 0;
                           }},
                          {"DTF Cut Sheet, highlight 12",
                           [](Options& o) {
                             o.byPrintMethod = 2;
                             o.byResolution = 1;
                             o.byPlatenSize = 7;
                             o.byWhiteEnhance = 0;
                             o.byWhiteEnhanceNonBleed = 0;
                             o.byHighlight = 12;
                             o.byChoke = 3;
                             o.byMinWhite = 2;
                           }}},
                         CallerBitRows<Options>());
  }
};
struct QvrMax {
  using Options = QVRmaxOptions;
  static constexpr const char* kLibrary = QV_QVRMAX_LIBRARY;
  static constexpr const char* kPrefix = "QVRmax";
  static constexpr const char* kTools = "SOFTWARE\\Velmora\\QVRmax Tools";
  static Options Saved() {
    Options o = CommonSaved<Options>();
    o.byPlatenSize = 2;
    return o;
  }
  static std::vector<Row<Options>> Rows() {
    // The first row changes nothing, so the saved record itself goes through the dialog as well.
    return With<Options>({{"DTG", [](Options&) {}},
                          {"DTG, special minimum whiteness", [](Options& o) { o.byMinWhite = 4; }},
                          {"DTG colour only", [](Options& o) { o.byInk = 0, o.byDoublePrint = 2; }},
                          {"DTF Cut Sheet at HQ, highlight 12",
                           [](Options& o) { o.byPrintMethod = 2, o.byResolution = 4, o.byHighlight = 12; }}},
                         CallerBitRows<Options>());
  }
};
// QVR5SP and QVR5: four resolutions; a DTF record keeps the height the
// option rules give it (not in the list).
template <typename O>
std::vector<Row<O>> Qvr5Rows() {
  return With<O>({{"DTG at HQ", [](O& o) { o.byResolution = 4; }},
                  {"DTG, special minimum whiteness, height C",
                   [](O& o) { o.byMinWhite = 4, o.bPlatenHeight = 1, o.byPlatenHeight = 2; }},
                  {"DTG colour only at 1200 x 600", [](O& o) { o.byInk = 0, o.byResolution = 3, o.byHighlight = 1; }},
                  {"DTF Cut Sheet at HQ, highlight 12",
                   [](O& o) {
                     // The height is already part of the fixture: the byte comparison after OK
                     // would report a height that the dialog had to fill in itself.
                     o.byPrintMethod = 2, o.byResolution = 4, o.byHighlight = 12, o.bPlatenHeight = 1,
                     o.byPlatenHeight = 18;
                   }},
                  {"special DTG at 1200 x 900, highlight 11",
                   [](O& o) { o.uiReserved1 = 0x20000, o.byResolution = 2, o.byHighlight = 11; }}},
                 CallerBitRows<O>());
}
struct Qvr5Sp {
  using Options = QVR5SPOptions;
  static constexpr const char* kLibrary = QV_QVR5SP_LIBRARY;
  static constexpr const char* kPrefix = "QVR5SP";
  // Spelled with a hyphen, unlike kPrefix, so the key cannot be derived from the prefix.
  static constexpr const char* kTools = "SOFTWARE\\Velmora\\QVR-5 SP Tools";
  static Options Saved() {
    Options o = CommonSaved<Options>();
    o.byPlatenSize = 2;
    // This model's fixture sets two more fields than the common record and the platen size; the
    // other models' fixtures leave them out.
    o.byExtraColors = 1;
    o.byColorMode = 1;
    return o;
  }
  static std::vector<Row<Options>> Rows() { return Qvr5Rows<Options>(); }
};
struct Qvr5 {
  using Options = QVR5Options;
  static constexpr const char* kLibrary = QV_QVR5_LIBRARY;
  static constexpr const char* kPrefix = "QVR5";
  static constexpr const char* kTools = "SOFTWARE\\Velmora\\QVR-5 Tools";
  static Options Saved() {
    Options o = CommonSaved<Options>();
    o.byPlatenSize = 2;
    return o;
  }
  static std::vector<Row<Options>> Rows() { return Qvr5Rows<Options>(); }
};
struct Qvr2 {
  using Options = QVR2Options;
  static constexpr const char* kLibrary = QV_QVR2_LIBRARY;
  static constexpr const char* kPrefix = "QVR2";
  static constexpr const char* kTools = "SOFTWARE\\Velmora\\QVR-2 Tools";
  static Options Saved() {
    Options o = CommonSaved<Options>();
    o.byPlatenSize = 2;
    return o;
  }
  static std::vector<Row<Options>> Rows() {
    // 3u << 26 is 0x0C000000, so the special DTG row with highlight 12 stores 0x0C020000. The two
    // parts share no bits, so the OR keeps both. Without the remembered part the record would not
    // be the one this dialog writes, and the byte comparison could not hold.
    return With<Options>({{"colour and white", [](Options&) {}},
                          {"special minimum whiteness", [](Options& o) { o.byMinWhite = 4; }},
                          {"colour only", [](Options& o) { o.byInk = 0, o.byDoublePrint = 2; }}},
                         CallerBitRows<Options>(3u << 26));  // the memory byte's highlight 9 + 3
  }
};

// Runs one model's exported dialog and option check. The library is opened once per model, while
// the owner window, the function pointers and the registry root are new for each test. A test
// calls SetupMode first if it needs it, then OkAtOnce, then judges the record with check_.
template <typename M>
class FamilyDialog : public ::testing::Test {
 protected:
  using Options = typename M::Options;
  using Config = int32_t (*)(HWND, Options*);
  using Check = int32_t (*)(Options);

  // library_ is a static of a class template, so each model has its own pointer, and the library
  // stays open across that model's tests.
  static void SetUpTestSuite() { library_ = new qvtest::LoadedLibrary(M::kLibrary); }
  static void TearDownTestSuite() {
    delete library_;
    library_ = nullptr;
  }
  void SetUp() override {
    // The library was opened in SetUpTestSuite, where a failure goes unreported; it surfaces here,
    // with the loader's message, and the test body is skipped.
    ASSERT_NE(library_->handle(), nullptr) << dlerror();
    config_ = library_->Get<Config>(std::string(M::kPrefix) + "ConfigOption");
    check_ = library_->Get<Check>(std::string(M::kPrefix) + "CheckOption");
    // Get gives null for a missing symbol, so a misspelt or absent export stops the test here and
    // not in a call through a null pointer.
    ASSERT_TRUE(config_ && check_);
    pf::WindowCreate c;
    c.rect = {0, 0, 800, 600};
    owner_ = pf::CreateWindow(c);
  }
  void TearDown() override {
    // The driver captures locals of OkAtOnce by reference, so it must not stay installed for a
    // dialog opened later.
    ui::SetModalDriver(nullptr);
    pf::DestroyWindow(owner_);
  }
  void SetupMode(uint32_t v) { pf::Registry().SetDword(pf::RegistryView::k32, M::kTools, "SetupMode", v); }

  // Opens the dialog on o; `look` reads it on the first idle turn, then OK.
  int32_t OkAtOnce(Options* o, const std::function<void(pf::WindowHandle)>& look = {}) {
    bool pressed = false;
    // The driver can be called on many idle turns; pressed makes it act on the first and return
    // false afterwards, so look runs once and OK is clicked once. look comes before the click
    // because it needs the dialog still open.
    ui::SetModalDriver([&](pf::WindowHandle d) {
      if (pressed) return false;
      pressed = true;
      if (look) look(d);
      ui::Click(pf::GetDlgItem(d, 1002));
      return true;
    });
    // The call returns after the dialog has closed, and the driver runs inside it, so the driver
    // has to be installed beforehand. The tests expect 1 for a dialog left with OK.
    return config_(reinterpret_cast<HWND>(owner_), o);
  }

  // Constructed with the fixture object, so it is in place before SetUp runs and lasts until after
  // TearDown.
  pf::ScopedMachineRoot root_;  // this test's registry
  pf::WindowHandle owner_ = nullptr;
  Config config_ = nullptr;
  Check check_ = nullptr;
  static inline qvtest::LoadedLibrary* library_ = nullptr;
};

using Models = ::testing::Types<Qvr800, QvrMax, Qvr5Sp, Qvr5, Qvr2>;
// GoogleTest asks this for the suffix of each typed suite, giving FamilyDialog/QVR800 where the
// default would be FamilyDialog/0.
struct ModelName {
  template <typename M>
  static std::string GetName(int) {
    return M::kPrefix;
  }
};
TYPED_TEST_SUITE(FamilyDialog, Models, ModelName);

// The bytes of two records that differ, as offsets.
std::string Differences(const void* a, const void* b, size_t n) {
  // A byte at offset 12 that went from 5 to 7 reads " @12: 5 -> 7"; equal records give an empty
  // string. Pass the earlier record first so the arrow points the right way.
  std::string out;
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) out += " @" + std::to_string(i) + ": " + std::to_string(x[i]) + " -> " + std::to_string(y[i]);
  return out;
}

TYPED_TEST(FamilyDialog, OkAtOnceKeepsTheSavedRecord) {
  using Options = typename TypeParam::Options;
  for (const Row<Options>& row : TypeParam::Rows()) {
    SCOPED_TRACE(row.name);
    Options o = TypeParam::Saved();
    row.change(o);
    // Checked before the dialog opens, so a bad fixture is not mistaken for a dialog that alters
    // records.
    ASSERT_EQ(this->check_(o), 0) << "the fixture is a record the model accepts";
    const Options before = o;
    EXPECT_EQ(this->OkAtOnce(&o), 1);
    EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0) << Differences(&before, &o, sizeof o);
    // Repeats two fields of the comparison above for a readable message; the unary plus promotes
    // the byte to int, so it prints as a number and not as a character.
    EXPECT_EQ(+o.byChoke, +before.byChoke);
    EXPECT_EQ(+o.byResolution, +before.byResolution);
  }
}

// Each bar the dialog offers, slid to either end of its range (after nothing,
// after "Special", after "2 Layer White"), gives a record the model's check
// accepts: every range follows the record's own bits and settings.
TYPED_TEST(FamilyDialog, EveryBarAtEitherEndGivesARecordTheCheckAccepts) {
  using Options = typename TypeParam::Options;
  for (const Row<Options>& row : TypeParam::Rows()) {
    Options base = TypeParam::Saved();
    row.change(base);
    ASSERT_EQ(this->check_(base), 0) << row.name;
    std::vector<int> bars;
    // A first opening just collects the ids of the visible, enabled bars. It works on a copy, so
    // whatever OK writes back cannot reach base.
    Options probe = base;
    ASSERT_EQ(this->OkAtOnce(&probe,
                             [&](pf::WindowHandle d) {
                               for (const ui::ControlState& s : ui::ReadAllStates(d))
                                 if (s.kind == pf::WindowKind::kTrackbar && s.visible && s.enabled)
                                   bars.push_back(s.id);
                             }),
              1);
    // 0 clicks nothing; the other two are the control ids of "Special" and "2 Layer White". With
    // both ends, each bar is tried in 3 x 2 = 6 openings per row.
    for (int first : {0, 1094, 1139}) {
      for (int bar : bars) {
        for (bool top : {false, true}) {
          Options o = base;
          int value = -1;
          ASSERT_EQ(this->OkAtOnce(&o,
                                   [&](pf::WindowHandle d) {
                                     // A model or mode that does not show the control skips the
                                     // click, and the bar is then tried as in the first case.
                                     if (first && ui::ReadState(pf::GetDlgItem(d, first)).visible)
                                       ui::Click(pf::GetDlgItem(d, first));
                                     // Read after the click, since that may have changed the bar's
                                     // range; limits gathered earlier could be out of date.
                                     const ui::ControlState s = ui::ReadState(pf::GetDlgItem(d, bar));
                                     ui::Slide(pf::GetDlgItem(d, bar), top ? s.rangeMax : s.rangeMin);
                                     // Reads back where the bar really stands, for the failure
                                     // message; -1 there would mean the dialog was never driven.
                                     value = ui::ReadState(pf::GetDlgItem(d, bar)).position;
                                   }),
                    1);
          EXPECT_EQ(this->check_(o), 0) << row.name << (first ? ", after " + std::to_string(first) : std::string())
                                        << ": bar " << bar << " at " << value << Differences(&base, &o, sizeof o);
        }
      }
    }
  }
}

// The lowest minimum whiteness the dialog offers (on DTG, colour and white,
// both ranges) is the lowest the option check accepts, and both follow the
// bit of value 2 only.
TYPED_TEST(FamilyDialog, MinimumWhitenessFloorFollowsTheOptionCheck) {
  using Options = typename TypeParam::Options;
  // Covers the bit of value 2 both with and without the bit of value 4: modes 0 and 4 must give a
  // floor of 1, modes 2 and 6 a floor of 0.
  for (uint32_t mode : {0u, 2u, 4u, 6u}) {
    SCOPED_TRACE("SetupMode " + std::to_string(mode));
    this->SetupMode(mode);
    const int floor = (mode & 2) ? 0 : 1;
    for (bool special : {false, true}) {
      Options o = TypeParam::Saved();
      // The starting value selects the range the dialog opens with: 4 lies above the normal top of
      // 2 and so needs the special range, which reaches 6.
      o.byMinWhite = special ? 4 : 1;
      int lo = -1, hi = -1;
      EXPECT_EQ(this->OkAtOnce(&o,
                               [&](pf::WindowHandle d) {
                                 const auto bar = ui::ReadState(pf::GetDlgItem(d, 1122));
                                 lo = bar.rangeMin;
                                 hi = bar.rangeMax;
                               }),
                1);
      EXPECT_EQ(lo, floor) << (special ? "special" : "normal");
      EXPECT_EQ(hi, special ? 6 : 2);
      // A fresh record, so the check judges the whiteness value alone and not anything the dialog
      // wrote into o.
      Options at = TypeParam::Saved();
      at.byMinWhite = uint8_t(lo);
      EXPECT_EQ(this->check_(at), 0) << "the dialog's lowest value passes the check";
      // With a floor of 0 there is nothing below to try: 0 - 1 would wrap to 255 in the byte. With
      // a floor of 1 the value tried is 0, which must give -1117.
      if (lo > 0) {
        at.byMinWhite = uint8_t(lo - 1);
        EXPECT_EQ(this->check_(at), -1117) << "below the dialog's range";
      }
    }
  }
}

// The JSON road of the QVR800 dialog: the form written back after OK at once
// holds the record's values.
TEST(Qvr800ConfigJson, OkAtOnceKeepsTheSettings) {
  // Declared before the library, so the test registry exists when the library loads and is torn
  // down after it closes.
  pf::ScopedMachineRoot root;
  qvtest::LoadedLibrary library(QV_QVR800_LIBRARY);
  ASSERT_NE(library.handle(), nullptr) << dlerror();
  // Taking the type from the header's declaration keeps this pointer in step with the export's
  // signature; decltype does not evaluate the name, so the call still goes through the opened
  // library.
  const auto configJson = library.Get<decltype(&QVR800ConfigJson)>("QVR800ConfigJson");
  ASSERT_NE(configJson, nullptr);
  pf::WindowCreate c;
  c.rect = {0, 0, 800, 600};
  pf::WindowHandle owner = pf::CreateWindow(c);
  bool pressed = false;
  ui::SetModalDriver([&](pf::WindowHandle d) {
    if (pressed) return false;
    pressed = true;
    ui::Click(pf::GetDlgItem(d, 1002));
    return true;
  });
  // One buffer serves as input and output. Its zero fill ends the copied text, and its size is
  // passed in UTF-16 units, not bytes.
  std::vector<char16_t> json(4096, 0);
  const std::u16string in = u"{\"byPrintMethod\":0,\"byInk\":2,\"byChoke\":5,\"byResolution\":4,\"byMinWhite\":3}";
  std::copy(in.begin(), in.end(), json.begin());
  EXPECT_EQ(configJson(reinterpret_cast<HWND>(owner), json.data(), json.size()), 1);
  // Removed while pressed, which the driver refers to, is still in scope.
  ui::SetModalDriver(nullptr);
  pf::DestroyWindow(owner);
  // Built from the pointer, so it stops at the first zero and leaves out the rest of the buffer.
  const std::u16string form(json.data());
  for (const char16_t* kept : {u"\"byChoke\":5", u"\"byResolution\":4", u"\"byMinWhite\":3"})
    EXPECT_NE(form.find(kept), std::u16string::npos) << pf::Utf16ToUtf8(kept);
}

}  // namespace
}  // namespace qv::modelapi::test

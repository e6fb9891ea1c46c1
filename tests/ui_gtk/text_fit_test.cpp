// Every text of every dialog fits its control at 96 dpi in every language
// its module ships, measured with the font the GTK backend draws with
// ("Sans" 8 pt through Pango, as its style sheet sets) and the room its
// widgets leave a label. Each dialog runs headless in each language; the texts
// are read once it is up and again with the mouse over each of its controls
// (the hover help boxes), so the runtime texts are measured, not the
// template's placeholders. The viewer's dialogs are measured empty and again
// with the sample page's print file loaded (the job's own values). A character
// no installed font has is a failure of its own (it would show as a box). No
// display is needed.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "QvRegisterQVR800QDlgResources.h"
#include "RegisterDrvSetupResources.h"
#include "RegisterQvr800msgResources.h"
#include "advanced/internal/advanced_dlg.h"
#include "driver/settings_page.h"
#include "installer/install_job.h"
#include "messenger/messenger.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "modelapi/options_dialog.h"
#include "modelfiles/model_files.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "qvr2/qvr2_dialog.h"
#include "qvr2/qvr2_model.h"
#include "qvr2/qvr2_strings.h"
#include "qvr5sp/qvr5_dialog.h"
#include "qvr5/qvr5_model.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvr800/qvr800_model.h"
#include "qvrmax/qvrmax_dialog.h"
#include "qvrmax/qvrmax_model.h"
#include "ui_host/ui_host.h"
#include "viewer/dialogs.h"
#include "viewer/quick_dialog.h"
#include "viewer/text.h"
#include "viewer/viewer_file.h"

namespace qp = qv::platform;
namespace ut = qv::platform::uitest;
namespace ma = qv::modelapi;

namespace {

constexpr int kLineHeight = 13;     // a line of the backend's 8-point font; two make a wrapping static
constexpr int kButtonPadding = 14;  // a push button's border and padding around its label
constexpr int kIndicator = 18;      // a check box's or radio button's indicator and its gap
constexpr int kSunkenInset = 4;     // a sunken static's frame and its label's margins, both sides
constexpr int kTextLine = 12;       // a drawn line: the backend sets every label's lines to it

// The texts the backend's font lays out: Pango with "Sans 8" at 96 dpi, every
// line as tall as the backend makes its labels' lines.
class TextMeasure {
 public:
  TextMeasure() {
    map_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(map_);
    pango_cairo_context_set_resolution(context_, 96);
    layout_ = pango_layout_new(context_);
    PangoFontDescription* font = pango_font_description_from_string("Sans 8");
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(kTextLine * PANGO_SCALE));
    pango_layout_set_attributes(layout_, attrs);
    pango_attr_list_unref(attrs);
  }
  ~TextMeasure() {
    g_object_unref(layout_);
    g_object_unref(context_);
    g_object_unref(map_);
  }
  struct Measured {
    int width = 0, height = 0;
    int missing = 0;  // characters no installed font has
  };
  // The logical size of `text` on one line (wrap < 0) or wrapped at `wrap` px.
  Measured Size(const std::u16string& text, int wrap) {
    const std::string utf8 = qp::Utf16ToUtf8(text);
    pango_layout_set_single_paragraph_mode(layout_, wrap < 0);
    pango_layout_set_width(layout_, wrap < 0 ? -1 : wrap * PANGO_SCALE);
    pango_layout_set_text(layout_, utf8.c_str(), -1);
    Measured m;
    pango_layout_get_pixel_size(layout_, &m.width, &m.height);
    m.missing = pango_layout_get_unknown_glyphs_count(layout_);
    return m;
  }

 private:
  PangoFontMap* map_;
  PangoContext* context_;
  PangoLayout* layout_;
};

struct Shown {
  int id;
  qp::WindowKind kind;
  uint32_t style;
  qp::Rect rect;
  std::u16string text;
  bool operator<(const Shown& o) const {
    return std::tie(id, text, rect.left, rect.top, rect.right, rect.bottom) <
           std::tie(o.id, o.text, o.rect.left, o.rect.top, o.rect.right, o.rect.bottom);
  }
};

bool Blank(const std::u16string& s) { return s.find_first_not_of(u" \t\r\n") == std::u16string::npos; }

// The texts of a shown dialog: as it is up, then with the mouse resting on
// each visible control in turn (hover help changes texts).
void Collect(qp::WindowHandle d, std::set<Shown>* out) {
  auto take = [&] {
    for (const ut::ControlState& s : ut::ReadAllStates(d)) out->insert({s.id, s.kind, s.style, s.rect, s.text});
  };
  take();
  for (const ut::ControlState& s : ut::ReadAllStates(d)) {
    if (!s.visible) continue;
    ut::MoveMouse(d, {(s.rect.left + s.rect.right) / 2, (s.rect.top + s.rect.bottom) / 2});
    take();
  }
}

// What does not fit: one line a text, empty when all fit.
std::string Misfits(const std::set<Shown>& shown, TextMeasure& m) {
  std::string out;
  for (const Shown& s : shown) {
    if (Blank(s.text)) continue;
    const int w = s.rect.Width(), h = s.rect.Height();
    int room = w, roomHeight = h;
    bool wraps = false;
    switch (s.kind) {
      case qp::WindowKind::kStatic: {
        const uint32_t type = s.style & 0x1F;
        if (type == qp::kSsBitmap || type == qp::kSsGrayFrame || type == qp::kSsEtchedHorz) continue;
        if (s.style & qp::kSsSunken) {
          room -= kSunkenInset;
          roomHeight -= 2;
        }
        wraps = !(s.style & qp::kSsEndEllipsis) && h >= 2 * kLineHeight;
        break;
      }
      case qp::WindowKind::kButton: room -= kButtonPadding; break;
      case qp::WindowKind::kCheckBox:
      case qp::WindowKind::kRadio: room -= (s.style & qp::kBsPushLike) ? kButtonPadding : kIndicator; break;
      default: continue;
    }
    const TextMeasure::Measured t = m.Size(s.text, wraps ? std::max(room, 1) : -1);
    const bool heightCounts = s.kind == qp::WindowKind::kStatic;
    if (t.width > room || (heightCounts && t.height > roomHeight) || t.missing > 0)
      out += "  control " + std::to_string(s.id) + " \"" + qp::Utf16ToUtf8(s.text) + "\": " + std::to_string(t.width) +
             "x" + std::to_string(t.height) + " px in " + std::to_string(room) + "x" + std::to_string(roomHeight) +
             (t.missing > 0 ? ", " + std::to_string(t.missing) + " characters no font has" : std::string()) + "\n";
  }
  return out;
}

constexpr int32_t kEleven[] = {1033, 1031, 1036, 1040, 1041, 1042, 1046, 1049, 1055, 2052, 3082};

class TextFit : public ::testing::Test {
 protected:
  void SetUp() override { ut::Reset(); }
  void TearDown() override { ut::Reset(); }

  // Runs `show` (which opens the dialog and collects its texts) in every
  // language and expects every text to fit.
  void ExpectFits(const char* dialog, std::span<const int32_t> languages,
                  const std::function<void(int32_t, std::set<Shown>*)>& show) {
    for (int32_t language : languages) {
      std::set<Shown> shown;
      show(language, &shown);
      EXPECT_FALSE(shown.empty()) << dialog << " " << language << ": no dialog";
      const std::string misfits = Misfits(shown, measure_);
      EXPECT_TRUE(misfits.empty()) << dialog << " in " << language << ", texts that do not fit:\n" << misfits;
    }
  }
  // A modal dialog's texts: collected at its first idle moment, then ended.
  static void DriveOnce(std::set<Shown>* out, qp::WindowHandle* page = nullptr) {
    ut::SetModalDriver([out, page](qp::WindowHandle d) {
      Collect(page && *page ? *page : d, out);
      qp::EndDialog(d, 2);
      return true;
    });
  }
  // The languages an options dialog's module can select: 1033 and its table's.
  static std::vector<int32_t> Languages(const ma::ModelDescription& d) {
    std::vector<int32_t> out{1033};
    for (const auto& p : d.languages)
      if (std::find(out.begin(), out.end(), p.language) == out.end()) out.push_back(p.language);
    return out;
  }
  template <class Record>
  void ExpectOptionsDialogFits(const char* name, const ma::ModelDescription& d,
                               const ma::dialog::OptionsDialogTables& tables, void (*registerStrings)()) {
    registerStrings();
    ma::ModelModule module(d);
    module.Attach(nullptr);
    qp::WindowCreate c;
    c.rect = {0, 0, 40, 40};
    c.style = 0;
    qp::WindowHandle owner = qp::CreateWindow(c);
    ExpectFits(name, Languages(d), [&](int32_t language, std::set<Shown>* out) {
      qp::ScopedMachineRoot root;
      for (const auto& p : d.languages)
        if (p.language == language) {
          qp::Registry().SetDword(qp::RegistryView::k32, d.toolsKey, "SetupLangID", p.value);
          break;
        }
      // Colour and white ink on DTG with two-layer white: most controls shown.
      Record r;
      std::memset(&r, 0, sizeof r);
      ma::DefaultOptions(d, reinterpret_cast<uint8_t*>(&r));
      r.byInk = 2;
      r.bDivide = 1;
      DriveOnce(out);
      ma::dialog::RunOptionsDialog(module, d, tables, 1001, owner, reinterpret_cast<uint8_t*>(&r));
    });
    qp::DestroyWindow(owner);
  }

  TextMeasure measure_;
};

TEST_F(TextFit, SettingsPage) {
  ExpectFits("settings page", kEleven, [](int32_t language, std::set<Shown>* out) {
    qp::ScopedMachineRoot root;
    qv::modelfiles::WriteModelFilesToDriverDirectory();
    qv::uihost::DocumentSheet sheet("QVR800", qv::driver::kUiModuleName);
    ASSERT_EQ(qv::uihost::AddSettingsPageGlue(sheet, language), 1);
    ASSERT_FALSE(sheet.Pages().empty());
    Collect(sheet.Pages()[0].window, out);
  });
}

TEST_F(TextFit, AdvancedDialog) {
  ExpectFits("advanced dialog", kEleven, [](int32_t language, std::set<Shown>* out) {
    qp::ScopedMachineRoot root;
    const std::filesystem::path list = root.path() / "QVR800.tvt";
    std::ofstream(list, std::ios::binary) << "3\n255,0,0,Red\n0,255,0,Green\n0,0,255,Blue\n";
    qv::driver::advanced::StartModule();
    qv::driver::advanced::App().SetLanguage(language);
    AdvancedSettings s{};
    s.bWhiteInk = 1;
    s.bColorInk = 1;
    s.bNoBlackBackground = 1;
    s.iTolerancePlusOne = 31;
    s.iChoke = 2;
    s.iMinWhite = 1;
    s.iSaturation = 5;
    s.iBrightness = 5;
    s.iContrast = 5;
    qv::driver::advanced::CAdvancedDlg dialog;
    dialog.SetColorListPath(list);
    dialog.SetSettings(s);
    DriveOnce(out);
    dialog.DoModal();
  });
}

TEST_F(TextFit, OptionsDialogs) {
  ExpectOptionsDialogFits<QVR800Options>("QVR800 options", ma::qvr800::kDescription, ma::qvr800::kDialogTables,
                                         &ma::qvr800::RegisterStrings);
  ExpectOptionsDialogFits<QVRmaxOptions>("QVRmax options", ma::qvrmax::kDescription, ma::qvrmax::kDialogTables,
                                         &ma::qvrmax::RegisterStrings);
  ExpectOptionsDialogFits<QVR5SPOptions>("QVR5SP options", ma::qvr5sp::kDescription, ma::dtg5::kQvr5SpDialog,
                                         &ma::qvr5sp::RegisterStrings);
  ExpectOptionsDialogFits<QVR5Options>("QVR5 options", ma::qvr5::kDescription, ma::dtg5::kQvr5Dialog,
                                       &ma::qvr5::RegisterStrings);
  ExpectOptionsDialogFits<QVR2Options>("QVR2 options", ma::qvr2::kDescription, ma::qvr2::kDialogTables,
                                       &ma::qvr2::RegisterStrings);
}

// The sister models' track bars show their positions in sunken, centred
// value boxes.
TEST_F(TextFit, SisterModelValueBoxesAreSunkenAndCentred) {
  struct Model {
    const char* name;
    const ma::ModelDescription& d;
    const ma::dialog::OptionsDialogTables& tables;
    void (*registerStrings)();
  };
  const Model models[] = {{"QVRmax", ma::qvrmax::kDescription, ma::qvrmax::kDialogTables, &ma::qvrmax::RegisterStrings},
                          {"QVR5SP", ma::qvr5sp::kDescription, ma::dtg5::kQvr5SpDialog, &ma::qvr5sp::RegisterStrings},
                          {"QVR5", ma::qvr5::kDescription, ma::dtg5::kQvr5Dialog, &ma::qvr5::RegisterStrings},
                          {"QVR2", ma::qvr2::kDescription, ma::qvr2::kDialogTables, &ma::qvr2::RegisterStrings}};
  for (const Model& m : models) {
    m.registerStrings();
    ma::ModelModule module(m.d);
    module.Attach(nullptr);
    std::vector<uint8_t> record(4096, 0);
    ma::DefaultOptions(m.d, record.data());
    std::vector<std::pair<int, uint32_t>> boxes;
    ut::SetModalDriver([&](qp::WindowHandle d) {
      for (const ma::dialog::TrackBinding& t : m.tables.tracks)
        if (t.value != 0) boxes.emplace_back(t.value, ut::ReadState(qp::GetDlgItem(d, t.value)).style);
      qp::EndDialog(d, 0);
      return true;
    });
    qp::ScopedMachineRoot root;
    qp::WindowCreate c;
    c.rect = {0, 0, 40, 40};
    c.style = 0;
    qp::WindowHandle owner = qp::CreateWindow(c);
    ma::dialog::RunOptionsDialog(module, m.d, m.tables, 1001, owner, record.data());
    qp::DestroyWindow(owner);
    EXPECT_FALSE(boxes.empty()) << m.name;
    for (auto [id, style] : boxes)
      EXPECT_EQ(style & (qp::kSsSunken | 0x1F), qp::kSsSunken | qp::kSsCenter) << m.name << " value box " << id;
  }
}

// The sample page's print file (colour artwork with white underbase), made
// once by the sample-page program into a folder of the test's own, which
// goes when the test program ends.
const std::u16string& SamplePage() {
  struct Folder {
    std::string path;
    ~Folder() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  static const std::u16string path = [] {
    char name[] = "/tmp/qv-text-fit-XXXXXX";
    if (!mkdtemp(name)) return std::u16string();
    folder.path = name;
    const std::string command = std::string("'") + QV_SAMPLE_PAGE + "' --out '" + name + "' >/dev/null";
    if (std::system(command.c_str()) != 0) return std::u16string();
    return qp::Utf8ToUtf16(folder.path + "/sample-page.tvx3");
  }();
  return path;
}

TEST_F(TextFit, ViewerDialogs) {
  QvRegisterQVR800QDlgResources();
  qv::viewer::text::BindModule(qv::viewer::kViewerModule);
  ExpectFits("viewer dialogs", kEleven, [](int32_t language, std::set<Shown>* out) {
    qv::viewer::text::ModuleApplication().SetLanguage(language);
    qv::viewer::CPrinterDlg model(false);
    model.AddCandidate(u"Shop QVR800", 0x40000400);
    model.AddCandidate(u"Front desk QVR800", 0x40000400);
    qv::viewer::CPrinterListWindow list(model);
    DriveOnce(out);
    list.DoModal();
    qv::viewer::CAboutDlg about;
    DriveOnce(out);
    about.DoModal();
    qv::viewer::CDetailDlg details(nullptr, nullptr);
    DriveOnce(out);
    details.DoModal();
    qv::viewer::CKOVQuickDlg quick;
    quick.SetMode(0);
    DriveOnce(out);
    quick.DoModal();
  });
}

// The viewer with the sample page loaded: the job's values (printing method,
// ink set, resolution, sizes...) in the main dialog, opened on the file as
// the viewer program is and as the messenger's quick view is, and in the
// details dialog of the loaded file.
TEST_F(TextFit, ViewerDialogsWithTheSamplePage) {
  QvRegisterQVR800QDlgResources();
  qv::viewer::text::BindModule(qv::viewer::kViewerModule);
  const std::u16string& page = SamplePage();
  ASSERT_FALSE(page.empty()) << "sample-page did not write its print file";
  const std::string line = "qvr800view \"" + qp::Utf16ToUtf8(page) + "\"";
  ExpectFits("viewer with the sample page", kEleven, [&](int32_t language, std::set<Shown>* out) {
    qp::ScopedMachineRoot root;
    qv::viewer::text::ModuleApplication().SetLanguage(language);
    for (int32_t mode : {0, 1}) {
      ::setenv("QVR_COMMAND_LINE", line.c_str(), 1);
      qv::viewer::CKOVQuickDlg quick;
      quick.SetMode(mode);
      quick.SetCallerPath(page);
      const qv::viewer::ViewerFile* loaded = nullptr;
      ut::SetModalDriver([&](qp::WindowHandle d) {
        loaded = quick.reader();
        if (loaded) Collect(d, out);
        // The details of the loaded file, over the main dialog.
        if (loaded) {
          qv::viewer::CDetailDlg details(d, &loaded->reader());
          DriveOnce(out);
          details.DoModal();
        }
        qp::EndDialog(d, 2);
        return true;
      });
      quick.DoModal();
      ::unsetenv("QVR_COMMAND_LINE");
      EXPECT_NE(loaded, nullptr) << "mode " << mode << ": the sample page did not load";
    }
  });
}

// A template dialog made with a bare procedure, its texts as `fill` sets them.
void ShowTemplate(const char* module, uint16_t id, const std::function<void(qp::WindowHandle)>& fill,
                  std::set<Shown>* out) {
  qp::WindowHandle d =
      qp::CreateDialog(module, id, nullptr, [](qp::WindowHandle, uint32_t message, qp::WParam, qp::LParam) -> intptr_t {
        return message == qp::kWmInitDialog;
      });
  ASSERT_NE(d, nullptr);
  if (fill) fill(d);
  Collect(d, out);
  qp::DestroyWindow(d);
}

TEST_F(TextFit, InstallerProgressAndMessengerDialogs) {
  RegisterDrvSetupResources();
  RegisterQvr800msgResources();
  constexpr int32_t kInstaller[] = {1033, 1031, 1034, 1036, 1040, 1041, 1042, 1046, 1049, 1055, 2052};
  ExpectFits("installer progress", kInstaller, [](int32_t language, std::set<Shown>* out) {
    ShowTemplate(
        qv::installer::kModule, qv::installer::kIddCopying,
        [language](qp::WindowHandle d) {
          char16_t text[256] = {};
          ASSERT_GT(qp::LoadString(qv::installer::kModule, qv::installer::kIdsCopying, uint16_t(language), text, 256),
                    0);
          qp::SetWindowText(qp::GetDlgItem(d, qv::installer::kIdcCopyingText), text);
        },
        out);
  });
  // The messenger's dialog is language neutral: its template texts.
  constexpr int32_t kNeutral[] = {1033};
  ExpectFits("messenger", kNeutral,
             [](int32_t, std::set<Shown>* out) { ShowTemplate(qv::messenger::kModule, 129, nullptr, out); });
}

}  // namespace

// The viewer's dialog windows on the headless backend: the printer list
// (template 103) as ChooseTarget runs it.
#include <gtest/gtest.h>

#include "QvRegisterQVR800QDlgResources.h"
#include "fixture.h"
#include "platform/ui/testing.h"
#include "platform/ui/window_services.h"
#include "viewer/dialogs.h"
#include "viewer/text.h"

namespace qv::viewer::test {
namespace {

namespace ui = qv::platform;

class PrinterWindow : public prntest::PrinterLibTest {
 protected:
  void SetUp() override {
    PrinterLibTest::SetUp();
    QvRegisterQVR800QDlgResources();
    text::BindModule(kViewerModule);
    text::ModuleApplication().SetLanguage(1033);
    ui::uitest::Reset();
    Port("USB001", prntest::qp::PortKind::kUsb);
    for (const char* name : {"Shop B", "Shop A", "Shop C"}) {
      Printer(name, "Velmora QVR800", "USB001");
      KovCheck(name, {0, 0, 0, 0});
    }
  }
  void TearDown() override {
    ui::uitest::Reset();
    text::ModuleApplication().SetLanguage(1033);
    PrinterLibTest::TearDown();
  }
  struct Run {
    int32_t rc;
    std::u16string name, caption;
    std::vector<std::u16string> lines;
    bool hasOk = false, hasCancel = false;
  };
  // Chooses with the list window: once it is up, the rows given are selected
  // in turn, then OK is pressed (ok) or the dialog cancelled (Escape, close box).
  Run Choose(std::vector<int> select, bool ok) {
    Run r{};
    ui::uitest::SetModalDriver([&](ui::WindowHandle dialog) {
      if (!r.caption.empty()) return false;
      r.caption = ui::GetWindowText(dialog);
      r.lines = ui::uitest::ReadState(ui::GetDlgItem(dialog, kPrinterList)).items;
      r.hasOk = ui::GetDlgItem(dialog, ui::kIdcOk) != nullptr;
      r.hasCancel = ui::GetDlgItem(dialog, ui::kIdcCancel) != nullptr;
      for (int row : select) EXPECT_TRUE(ui::uitest::Select(ui::GetDlgItem(dialog, kPrinterList), row));
      if (ok)
        ui::uitest::Click(ui::GetDlgItem(dialog, ui::kIdcOk));
      else
        ui::SendMessage(dialog, ui::kWmCommand, ui::kIdcCancel);
      return true;
    });
    CPrinter p;
    r.rc = p.ChooseTarget(false, false, RunPrinterList);
    r.name = p.name();
    ui::uitest::SetModalDriver(nullptr);
    return r;
  }
};

TEST_F(PrinterWindow, ListChoosesTheSelectedLine) {
  const Run r = Choose({2}, true);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.caption, u"Select Printer.");
  ASSERT_EQ(r.lines.size(), 3u);  // in the enumeration's order, unsorted
  EXPECT_EQ(r.name, r.lines[2]);
  EXPECT_TRUE(r.hasOk);
  EXPECT_FALSE(r.hasCancel);  // the close box and Escape cancel
  // A later selection replaces an earlier one.
  const Run again = Choose({0, 1}, true);
  EXPECT_EQ(again.rc, 0);
  EXPECT_EQ(again.name, again.lines[1]);
}

TEST_F(PrinterWindow, OutcomesWithoutAChoice) {
  EXPECT_EQ(Choose({}, true).rc, 577);  // OK without a line
  const Run closed = Choose({1}, false);
  EXPECT_EQ(closed.rc, 512);  // a selection and then cancel: nothing chosen
  EXPECT_EQ(closed.name, u"Velmora QVR800");
  text::ModuleApplication().SetLanguage(1031);
  EXPECT_EQ(Choose({}, false).caption, u"Drucker auswählen.");
}

// The about box: its texts and the logo scaled from its template size by the
// screen's dpi (96 keeps it, 144 makes it half as large again).
TEST(AboutBox, TextsAndTheLogoByScreenDpi) {
  QvRegisterQVR800QDlgResources();
  text::BindModule(kViewerModule);
  text::ModuleApplication().SetLanguage(1033);
  for (int dpi : {96, 144}) {
    ui::uitest::Reset();
    ui::uitest::SetScreenDpi(dpi);
    std::u16string caption, upper, lower;
    ui::Rect logo;
    ui::uitest::SetModalDriver([&](ui::WindowHandle d) {
      if (!caption.empty()) return false;
      caption = ui::GetWindowText(d);
      upper = ui::GetWindowText(ui::GetDlgItem(d, kAboutUpper));
      lower = ui::GetWindowText(ui::GetDlgItem(d, kAboutLower));
      logo = ui::uitest::ReadState(ui::GetDlgItem(d, kAboutLogo)).rect;
      ui::uitest::Click(ui::GetDlgItem(d, ui::kIdcOk));
      return true;
    });
    CAboutDlg about;
    EXPECT_EQ(about.DoModal(), ui::kIdcOk) << dpi;
    EXPECT_EQ(caption, u"About Velmora QVR800 File Viewer");
    EXPECT_EQ(upper, u"Velmora QVR800 File Viewer Version 1.1.0");
    EXPECT_FALSE(lower.empty());
    // 160 x 32 dialog units at font 8 are 240 x 52 pixels.
    EXPECT_EQ(logo, (ui::Rect{0, 0, 240 * dpi / 96, 52 * dpi / 96})) << dpi;
  }
  ui::uitest::SetModalDriver(nullptr);
  ui::uitest::SetScreenDpi(96);
  ui::uitest::Reset();
}

}  // namespace
}  // namespace qv::viewer::test

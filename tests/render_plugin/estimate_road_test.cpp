// The estimate the settings page shows against the job the rendering plug-in
// prints from the devmode the page applied: every control at its extreme
// values, on each print method and ink row, and the debug block's modes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/render_job.h"
#include "driver/settings_page.h"
#include "modelfiles/model_files.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/testing.h"
#include "ui_host/ui_host.h"

namespace qv::driver {
namespace {

namespace qp = qv::platform;
namespace ut = qv::platform::uitest;

struct Control {
  std::string what;
  std::function<void(SettingsPageState&, qp::WindowHandle page)> set;
};

qp::WindowHandle Item(qp::WindowHandle page, int id) { return qp::GetDlgItem(page, id); }
Control Slide(const char* what, int id, int position) {
  return {what, [id, position](SettingsPageState&, qp::WindowHandle p) { ut::Slide(Item(p, id), position); }};
}
Control Click(const char* what, int id) {
  return {what, [id](SettingsPageState&, qp::WindowHandle p) { ut::Click(Item(p, id)); }};
}
// A value the advanced dialog or the debug dialog leaves in the page's records.
Control Record(std::string what, std::function<void(SettingsPageState&)> set) {
  return {what, [set](SettingsPageState& s, qp::WindowHandle) {
            set(s);
            UpdateEstimates(s);
          }};
}

std::vector<Control> Controls() {
  std::vector<Control> c = {
      {"untouched", [](SettingsPageState&, qp::WindowHandle) {}},
      Click("resolution HQ", kIdResHq),
      Click("resolution PQ", kIdResPq),
      Click("eco", kIdModeEco),
      Click("fast mode", kIdFastMode),
      Click("two-layer white", kIdTwoLayer),
      Click("pause", kIdPause),
      Click("black background", kIdBlackBackground),
      Click("multiple pass", kIdMultiple),
      Record("uni-direction", [](SettingsPageState& s) { s.advanced.bUniDirection = 1; }),
      Record("tolerance 51", [](SettingsPageState& s) { s.advanced.iTolerancePlusOne = 51; }),
  };
  const struct {
    const char* what;
    int id, low, high;
  } sliders[] = {{"highlight", kIdHighlight, 1, 13},      {"ink volume", kIdInkVolume, 1, 10},
                 {"double printing", kIdDouble, 0, 3},    {"white enhance", kIdEnhance, 0, 24},
                 {"non-bleed", kIdNonBleed, 0, 3},        {"two-layer interval", kIdDivideSpan, 0, 60},
                 {"pause interval", kIdPauseSpan, 0, 60}, {"mask", kIdMask, 1, 5}};
  for (const auto& s : sliders) {
    c.push_back(Slide(s.what, s.id, s.low));
    c.push_back(Slide(s.what, s.id, s.high));
  }
  // Two-layer white lets the highlight reach 13; a low highlight leaves the
  // white enhance room up to its cap, and non-bleed follows it.
  c.push_back({"two-layer white, highlight 13", [](SettingsPageState&, qp::WindowHandle p) {
                 ut::Click(Item(p, kIdTwoLayer));
                 ut::Slide(Item(p, kIdHighlight), 13);
               }});
  c.push_back({"highlight 1, white enhance 24, non-bleed 3", [](SettingsPageState&, qp::WindowHandle p) {
                 ut::Slide(Item(p, kIdHighlight), 1);
                 ut::Slide(Item(p, kIdEnhance), 24);
                 ut::Slide(Item(p, kIdNonBleed), 3);
               }});
  for (int mode = 0; mode <= 4; ++mode)
    c.push_back(Record("debug mode " + std::to_string(mode), [mode](SettingsPageState& s) {
      s.devmode->debug.dwEnable = s.devmode->debug.dwEnable2 = 1;
      s.devmode->debug.iModeIndex = mode;
    }));
  // One enable word alone leaves the debug block inactive for the job.
  c.push_back(Record("debug mode 4, one enable word", [](SettingsPageState& s) {
    s.devmode->debug.dwEnable = 1;
    s.devmode->debug.iModeIndex = 4;
  }));
  return c;
}

TEST(EstimateRoad, TheEstimateShownIsTheEstimateOfTheJobPrinted) {
  qp::ScopedMachineRoot root;
  modelfiles::WriteModelFilesToDriverDirectory();
  int printed = 0;
  for (const bool dtf : {false, true})
    for (int row = 0; row < 4; ++row)
      for (const Control& control : Controls()) {
        if (dtf && row > 1) continue;  // DTF lists two ink rows
        ut::Reset();
        const std::string what = std::string(dtf ? "DTF" : "DTG") + " row " + std::to_string(row) + ": " + control.what;
        uihost::DocumentSheet sheet("QVR800", kUiModuleName);
        ASSERT_EQ(uihost::AddSettingsPageGlue(sheet, 0), 1);
        const qp::WindowHandle page = sheet.Pages()[0].window;
        SettingsPageState* state = PageState(page);
        ASSERT_NE(state, nullptr);
        if (dtf) ut::Click(Item(page, kIdDtf));
        ut::Select(Item(page, kIdInkList), row);
        control.set(*state, page);
        const std::string time = qp::Utf16ToUtf8(qp::GetWindowText(Item(page, kIdTimeBox)));
        const std::string whiteness = qp::Utf16ToUtf8(qp::GetWindowText(Item(page, kIdWhitenessBox)));
        ASSERT_TRUE(qp::ApplySheet(sheet.Sheet())) << what;

        const PrivateDevmode& dm = sheet.Devmode();
        OemPdev pdev;
        pdev.platenId = kFirstPlatenId + dm.iPlatenIndex;
        if (MakeJobRecords(pdev, dm) < 0) continue;  // a job that does not print (the roll modes)
        ++printed;
        const img::JobSettings& job = pdev.settings;
        EXPECT_EQ(time, qp::Utf16ToUtf8(FormatPrintTime(u"x ", img::CalcPrintTime(job)))) << what;
        EXPECT_EQ(whiteness, std::to_string(img::CalcWhiteness(job)) + " %") << what;
        EXPECT_EQ(dm.iPassCountEstimate, pdev.imgProcessParam.white.iPassCount) << what;
        // An active debug block's own whiteness word replaces the job's.
        if (!DebugBlockActive(dm.debug)) {
          EXPECT_EQ(dm.iWhitenessEstimate, pdev.imgProcessParam.white.iWhiteness) << what;
        }
      }
  EXPECT_GT(printed, 150);
  ut::Reset();
}

}  // namespace
}  // namespace qv::driver

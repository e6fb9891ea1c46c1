// The UI plug-in QVR800Ui.so loaded by path into the UI host: its server and
// object, the document and printer items, the document sheet's first opening
// on the test clock (settings page, item page with the About panel, back to
// the settings page), apply and cancel, and the printer data it writes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "driver/oem_ui.h"
#include "driver/settings_page.h"
#include "modelfiles/model_files.h"
#include "platform/process.h"
#include "platform/code_page.h"
#include "platform/spooler_bench.h"
#include "render_host/render_host.h"
#include "streamreader/stream_reader.h"
#include "platform/devmode.h"
#include "platform/dynlib.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/os_version.h"
#include "platform/resources.h"
#include "platform/spooler.h"
#include "platform/ui/gdi.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/testing.h"
#include "platform/unidrv/oem_uni.h"
#include "ui_host/plugin_host.h"

namespace qv::uihost {
namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace com = qv::platform::com;
namespace rh = qv::renderhost;
using driver::PrivateDevmode;

constexpr char kPrinter[] = "QVR800 UI";

std::string U8(const std::u16string& s) { return qp::Utf16ToUtf8(s); }

class UiPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modelfiles::WriteModelFilesToDriverDirectory();
    qp::DriverInfo driver;
    driver.name = "Velmora QVR800";
    ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
    qp::PortInfo port;
    port.name = "QVR800FPort";
    port.kind = qp::PortKind::kFile;
    port.outputPath = "out/job.prn";
    ASSERT_TRUE(qp::Spooler::AddPort(port));
    qp::PrinterInfo info;
    info.name = kPrinter;
    info.driver = driver.name;
    info.port = port.name;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
    qp::UseTestClock(true);
    std::string error;
    ui_ = UiPlugin::Load(QV_UI_PLUGIN, &error);
    ASSERT_TRUE(ui_) << error;
    ASSERT_EQ(ui_->Publish(), qp::kSOk);
    ASSERT_TRUE(qp::Spooler::OpenPrinter(kPrinter, qp::kPrinterAccessAdminister, &printer_));
  }
  void TearDown() override {
    qp::uitest::SetModalDriver(nullptr);
    if (printer_) qp::Spooler::ClosePrinter(printer_);
    ui_.reset();
    qp::ResetMachineOsVersion();
  }
  // The document sheet through the plug-in, ready to run.
  std::unique_ptr<DocumentSheet> Open(uint32_t modeFlags = 0) {
    auto sheet = std::make_unique<DocumentSheet>(kPrinter, driver::kUiModuleName);
    EXPECT_TRUE(ui_->MakeDevmode(*sheet, printer_, {}));
    EXPECT_TRUE(ui_->OpenDocumentSheet(*sheet, printer_, modeFlags));
    return sheet;
  }
  qp::ScopedMachineRoot root_;
  std::unique_ptr<UiPlugin> ui_;
  qp::PrinterHandle printer_ = nullptr;
};

using PfnGetClass = qp::HResult (*)(const qp::Guid*, const qp::Guid*, void**);
using PfnCanUnload = qp::HResult (*)();

TEST_F(UiPluginTest, ServerObjectAndInformation) {
  auto getClass = reinterpret_cast<PfnGetClass>(qp::FindExport(ui_->Module(), "DllGetClassObject"));
  auto canUnload = reinterpret_cast<PfnCanUnload>(qp::FindExport(ui_->Module(), "DllCanUnloadNow"));
  ASSERT_TRUE(getClass && canUnload);
  void* out = &out;
  EXPECT_EQ(getClass(&qp::unidrv::kClsidOemRender, &com::kIidIClassFactory, &out), qp::kClassEClassNotAvailable);
  EXPECT_EQ(out, nullptr);
  com::IClassFactory* factory = nullptr;
  ASSERT_EQ(getClass(&unidrv::kClsidOemUi, &com::kIidIClassFactory, reinterpret_cast<void**>(&factory)), qp::kSOk);
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<com::IUnknown*>(factory), unidrv::kIidPrintOemUi, &object),
            qp::kClassENoAggregation);
  EXPECT_EQ(factory->CreateInstance(nullptr, qp::unidrv::kIidPrintOemUni2, &object), qp::kENoInterface);
  EXPECT_EQ(factory->LockServer(1), qp::kSOk);
  EXPECT_EQ(canUnload(), qp::kSFalse);  // a lock, and the host's object
  factory->LockServer(0);
  factory->Release();

  // GetInfo: mode, buffer size -> result, needed, last error.
  struct Case {
    uint32_t mode, size;
    qp::HResult hr;
    uint32_t needed, error, value;
  } cases[] = {
      {1, 2, qp::kEFail, 4, 122, 0}, {1, 4, qp::kSOk, 4, 0, 0x4D534654}, {3, 4, qp::kSOk, 4, 0, 1},
      {4, 4, qp::kEFail, 0, 50, 0},  {2, 4, qp::kEFail, 99, 87, 0},      {7, 4, qp::kEFail, 99, 87, 0},
  };
  for (const Case& c : cases) {
    uint32_t buffer = 0, needed = 99;
    qp::SetLastError(0);
    EXPECT_EQ(ui_->Object()->GetInfo(c.mode, &buffer, c.size, &needed), c.hr) << c.mode << "/" << c.size;
    EXPECT_EQ(needed, c.needed) << c.mode;
    EXPECT_EQ(qp::GetLastError(), c.error) << c.mode;
    EXPECT_EQ(buffer, c.value) << c.mode;
  }
  qp::SetLastError(0);
  EXPECT_EQ(ui_->Object()->GetInfo(1, nullptr, 4, nullptr), qp::kEFail);
  EXPECT_EQ(qp::GetLastError(), 87u);

  // A driver object without the helper interface is refused; the published one stays.
  struct NoHelper final : com::IUnknown {
    qp::HResult QueryInterface(const qp::Guid&, void** out) override { return *out = nullptr, qp::kENoInterface; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
  } none;
  std::string error;
  std::unique_ptr<UiPlugin> fresh = UiPlugin::Load(QV_UI_PLUGIN, &error);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->Object()->PublishDriverInterface(&none), qp::kEFail);
  EXPECT_EQ(fresh->Object()->PublishDriverInterface(&fresh->Helper()), qp::kSOk);
  EXPECT_EQ(ui_->Object()->PublishDriverInterface(&none), qp::kSOk);  // already holds one
  EXPECT_EQ(ui_->Object()->DevQueryPrintEx(nullptr, nullptr, nullptr, nullptr), qp::kENotImpl);
  EXPECT_EQ(ui_->Object()->UpgradePrinter(1, nullptr), qp::kENotImpl);

  // Requests the plug-in does not know.
  unidrv::OemCuipParam cuip;
  qp::SetLastError(0);
  EXPECT_EQ(ui_->Object()->CommonUIProp(3, &cuip), qp::kEFail);
  EXPECT_EQ(qp::GetLastError(), 87u);
  unidrv::PropSheetUiInfo info;
  info.Version = 0x200;
  qp::SetLastError(0);
  EXPECT_EQ(ui_->Object()->DocumentPropertySheets(&info, 0), qp::kEFail);
  EXPECT_EQ(qp::GetLastError(), 87u);
  EXPECT_EQ(ui_->Object()->DevicePropertySheets(&info, 0), qp::kEFail);
}

TEST_F(UiPluginTest, DocumentItemsAreHiddenByPublicIdAndCopyCountIsAdded) {
  auto sheet = Open();
  EXPECT_EQ(ui_->AskedItems(), 1u);
  // Expected flags per item of the host (orientation, copies, form, print
  // quality, colour, media type, quality, ICM method, none).
  const uint32_t hide = unidrv::kOptifHide, dis = unidrv::kOptifDisabled;
  const uint32_t want[] = {hide, hide, hide, hide, hide | dis, 0, 0, hide, hide};
  ASSERT_EQ(sheet->DriverItems().size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(sheet->DriverItems()[i].Flags, want[i]) << i;
  // Items without a public id get running user-item ids.
  unidrv::OemCuipParam cuip;
  std::vector<unidrv::OptItem> items(4);
  for (auto& item : items) item.DMPubID = unidrv::kDmPubNone;
  items[1].DMPubID = unidrv::kDmPubColor;
  cuip.pDrvOptItems = items.data();
  cuip.cDrvOptItems = 4;
  ASSERT_EQ(ui_->Object()->CommonUIProp(unidrv::kOemCuipDocProp, &cuip), qp::kSOk);
  EXPECT_EQ(+items[0].UserItemID, 0);
  EXPECT_EQ(+items[2].UserItemID, 1);
  EXPECT_EQ(+items[3].UserItemID, 2);
  EXPECT_EQ(cuip.cOEMOptItems, 1u);

  const unidrv::OptItem& copy = ui_->OemItems()[0];
  ASSERT_TRUE(copy.pName);
  EXPECT_EQ(U8(copy.pName), "CopyCount");
  EXPECT_EQ(copy.cbSize, 88);
  EXPECT_EQ(+copy.Level, 1);
  EXPECT_TRUE(copy.Flags & unidrv::kOptifCollapse);
  EXPECT_EQ(copy.Sel, 1);
  ASSERT_TRUE(copy.pOptType);
  EXPECT_EQ(+copy.pOptType->Type, unidrv::kTvotUdArrow);
  EXPECT_EQ(copy.pOptType->Count, 2);
  EXPECT_EQ(copy.pOptType->pOptParam[1].IconID, 0u);
  EXPECT_EQ(copy.pOptType->pOptParam[1].lParam, 10000);
  EXPECT_NE(sheet->CommonUiParam().OEMCUIPCallback, nullptr);
}

// The About panel as drawn when the item page is painted: the banner's own
// pixels at the page's origin, the four texts in the default GUI font over
// their statics, nothing of the hidden controls.
void ExpectAboutPanelDrawn(qp::WindowHandle item, const std::vector<qp::WindowHandle>& added) {
  ASSERT_EQ(added.size(), 5u);
  qp::ClearRecordedDrawing();
  qp::uitest::PaintVisible(item);
  for (int id : driver::kItemPageControls) EXPECT_TRUE(qp::RecordedDrawing(qp::GetDlgItem(item, id)).empty()) << id;

  std::vector<qp::GdiCall> blits;
  for (const qp::DcRecord& r : qp::RecordedDrawing(added[0]))
    for (const qp::GdiCall& c : r.calls)
      if (c.op == qp::GdiCall::kStretchBlt) blits.push_back(c);
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].rect, (qp::Rect{0, 0, 559, 121}));
  qp::Bitmap banner;
  ASSERT_TRUE(qp::LoadBitmapResource(driver::kUiModuleName, driver::kAboutBitmap, &banner));
  ASSERT_EQ(blits[0].pixels.size(), banner.pixels.size() * 4);
  size_t differ = 0, distinct = 0;
  for (size_t i = 0; i < banner.pixels.size(); ++i) {
    const uint32_t p = banner.pixels[i];
    const uint8_t* got = &blits[0].pixels[i * 4];
    if (got[0] != (p & 0xFF) || got[1] != ((p >> 8) & 0xFF) || got[2] != ((p >> 16) & 0xFF)) ++differ;
    if (p != banner.pixels[0]) ++distinct;
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(distinct, banner.pixels.size() / 10);  // a picture, not a plain fill

  const char* const want[4] = {"Velmora QVR800 Printer Driver", "Version 1.0.0", "Direct-to-garment printer driver",
                               "All rights reserved."};
  for (int i = 1; i < 5; ++i) {
    std::vector<qp::DcRecord> records = qp::RecordedDrawing(added[i]);
    ASSERT_EQ(records.size(), 1u) << i;
    const std::vector<qp::GdiCall>& calls = records[0].calls;
    int texts = 0;
    bool fontSelected = false;
    for (const qp::GdiCall& c : calls) {
      if (c.op == qp::GdiCall::kSelectObject && c.object == qp::GetStockObject(qp::kDefaultGuiFont))
        fontSelected = true;
      if (c.op != qp::GdiCall::kDrawText) continue;
      ++texts;
      EXPECT_TRUE(fontSelected) << i;
      EXPECT_EQ(c.rect, qp::GetClientRect(added[i])) << i;
      EXPECT_EQ(c.text, qp::GetWindowText(added[i])) << i;
      EXPECT_EQ(c.bkMode, qp::kTransparent) << i;
      EXPECT_EQ(U8(c.text), want[i - 1]);
    }
    EXPECT_EQ(texts, 1) << i;
  }
}

// The sheet flags each time the sheet is asked to change pages.
struct PageRequests {
  static inline const PrivateDevmode* devmode = nullptr;
  static inline qp::WindowProc next = nullptr;
  static inline std::vector<uint32_t> flags;
  static qp::LResult Proc(qp::WindowHandle w, uint32_t message, qp::WParam wp, qp::LParam lp) {
    if (message == qp::kPsmSetCurSel) flags.push_back(devmode->dwSheetFlags);
    return qp::CallWindowProc(next, w, message, wp, lp);
  }
};

// The first opening on the test clock, step by step.
TEST_F(UiPluginTest, FirstOpeningVisitsTheItemPageAndReturnsAfter100Ms) {
  auto sheet = Open();
  PrivateDevmode& dm = sheet->Devmode();
  // The header request selected the settings page: its first activation set
  // the re-select bit and asked for the item page.
  EXPECT_EQ(dm.dwSheetFlags, driver::kSheetReselectPending);
  PageRequests::devmode = &dm;
  PageRequests::flags.clear();
  PageRequests::next = qp::SetWindowProc(sheet->Sheet(), PageRequests::Proc);
  ASSERT_EQ(sheet->Pages().size(), 1u);
  EXPECT_EQ(qp::SheetPageTitle(sheet->Sheet(), 1), u"Main Setting");
  EXPECT_EQ(sheet->StartIndex(), 1);
  EXPECT_EQ(sheet->StartPage(), unidrv::kSspStdPage2);
  // The data block holds the request record's address; bytes 720..735 stay 0.
  uint64_t zero[2] = {};
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&dm) + 720, zero, 16), 0);
  qp::WindowHandle item = sheet->DriverItemPage();
  int step = 0;
  int redraws = 0;
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (step == 0) {
      // Settings page first, then back to the item page with the About panel.
      EXPECT_EQ(qp::SheetCurrentIndex(d), 0);
      EXPECT_EQ(dm.dwSheetFlags, driver::kSheetItemPageShown | driver::kSheetRepaintPending);
      EXPECT_EQ(dm.iSheetPageIndex, 0);
      for (int id : driver::kItemPageControls) EXPECT_FALSE(qp::IsWindowVisible(qp::GetDlgItem(item, id))) << id;
      std::vector<qp::WindowHandle> added;
      for (qp::WindowHandle c : qp::GetChildren(item))
        if (qp::GetDlgCtrlID(c) == 0) added.push_back(c);
      EXPECT_EQ(added.size(), 5u);
      if (added.size() == 5) {
        EXPECT_EQ(qp::GetWindowImage(added[0]), driver::kAboutBitmap);
        const qp::Rect b = qp::GetWindowRect(added[0]), p = qp::GetWindowRect(item);
        EXPECT_EQ(b.left - p.left, 0);
        EXPECT_EQ(b.Width(), 559);
        EXPECT_EQ(b.Height(), 121);
        EXPECT_EQ(U8(qp::GetWindowText(added[1])), "Velmora QVR800 Printer Driver");
        EXPECT_EQ(U8(qp::GetWindowText(added[2])), "Version 1.0.0");
        // Rectangles: A's left - 6 .. B's right - 6, 60 below A, stepping by the heights + 4.
        const auto at = [&](qp::WindowHandle w) {
          const qp::Rect r = qp::GetWindowRect(w);
          const qp::Point c = qp::ScreenToClient(item, {r.left, r.top});
          return qp::Rect{c.x, c.y, c.x + r.Width(), c.y + r.Height()};
        };
        const qp::Rect a = at(qp::GetDlgItem(item, 1221)), bb = at(qp::GetDlgItem(item, 1222));
        const qp::Rect t1 = at(added[1]), t2 = at(added[2]), t3 = at(added[3]), t4 = at(added[4]);
        EXPECT_EQ(t1.left, a.left - 6);
        EXPECT_EQ(t1.right, bb.right - 6);
        EXPECT_EQ(t1.top, a.top + 60);
        EXPECT_EQ(t2.top, t1.top + a.Height() + 4);
        EXPECT_EQ(t3.top, t2.top + bb.Height() + 4);
        EXPECT_EQ(t4.top, t3.top + a.Height() + 4);
      }
      ExpectAboutPanelDrawn(item, added);
      EXPECT_TRUE(ui_->OemItems()[0].Flags & unidrv::kOptifChanged);
      redraws = qp::RedrawCount(d);
      qp::AdvanceTestClock(99);
      step = 1;
      return true;
    }
    if (step == 1) {
      EXPECT_EQ(qp::SheetCurrentIndex(d), 0);  // not yet
      qp::AdvanceTestClock(1);
      step = 2;
      return true;
    }
    if (step == 2) {
      EXPECT_EQ(qp::SheetCurrentIndex(d), 1);
      EXPECT_EQ(dm.dwSheetFlags, driver::kSheetItemPageShown);
      EXPECT_GE(qp::RedrawCount(d), redraws + 2);  // the step's and the page's repaint
      step = 3;
      qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcCancel));
      return true;
    }
    return false;
  });
  EXPECT_EQ(ui_->RunDocumentSheet(*sheet), qp::kIdcCancel);
  EXPECT_EQ(step, 3);
  // The item page is asked for once, with the re-select bit set; the timer
  // asks for the settings page with the item page shown and a repaint pending
  // (whose activation then cleared the repaint bit, step 2).
  EXPECT_EQ(PageRequests::flags, (std::vector<uint32_t>{driver::kSheetReselectPending,
                                                        driver::kSheetItemPageShown | driver::kSheetRepaintPending}));
}

TEST_F(UiPluginTest, ASheetOpeningOnTheItemPageMovesToTheSettingsPage) {
  auto sheet = Open();
  sheet->SetStartIndex(0);
  bool checked = false;
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (checked) return false;
    if (qp::SheetCurrentIndex(d) == 0) {
      EXPECT_EQ(sheet->Devmode().dwSheetFlags, driver::kSheetItemPageShown | driver::kSheetRepaintPending);
      qp::AdvanceTestClock(100);
      return true;
    }
    EXPECT_EQ(sheet->Devmode().dwSheetFlags, driver::kSheetItemPageShown);
    checked = true;
    qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcCancel));
    return true;
  });
  ui_->RunDocumentSheet(*sheet);
  EXPECT_TRUE(checked);
}

// Two sheets of one process: a second sheet opened and closed while the
// first one's re-select step is pending leaves that step alone, so the first
// sheet still comes back to its settings page; each cancelled sheet gets its
// own devmode back.
TEST_F(UiPluginTest, ClosingOneSheetLeavesTheOtherSheetsReselect) {
  auto first = std::make_unique<DocumentSheet>(kPrinter, driver::kUiModuleName);
  ASSERT_TRUE(ui_->MakeDevmode(*first, printer_, {}));
  first->Devmode().iPlatenIndex = 3;
  const PrivateDevmode firstOpened = first->Devmode();
  ASSERT_TRUE(ui_->OpenDocumentSheet(*first, printer_));
  std::unique_ptr<DocumentSheet> second;
  int step = 0;
  bool secondShown = false, firstBack = false;
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (second && d == second->Sheet()) {
      // On its item page with its own step pending: closed at once.
      secondShown = qp::SheetCurrentIndex(d) == 0;
      qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcCancel));
      return true;
    }
    if (step == 0) {
      EXPECT_EQ(qp::SheetCurrentIndex(d), 0);  // the first sheet's step is pending
      qp::AdvanceTestClock(50);
      second = Open();
      EXPECT_EQ(ui_->RunDocumentSheet(*second), qp::kIdcCancel);
      qp::AdvanceTestClock(50);
      step = 1;
      return true;
    }
    if (step == 1) {
      firstBack = qp::SheetCurrentIndex(d) == 1;
      step = 2;
      qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcCancel));
      return true;
    }
    return false;
  });
  EXPECT_EQ(ui_->RunDocumentSheet(*first), qp::kIdcCancel);
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(secondShown);
  EXPECT_TRUE(firstBack) << "the first sheet stayed on the item page";
  EXPECT_EQ(first->Devmode().iPlatenIndex, 3);
  EXPECT_EQ(std::memcmp(&first->Devmode(), &firstOpened, sizeof firstOpened), 0);
}

// Apply with resolution code 1 (the standard radio): the public devmode, the
// paper form and ICM items, their reports; cancel leaves both devmodes.
TEST_F(UiPluginTest, ApplyMapsTheResolutionAndReportsTheItems) {
  auto sheet = Open();
  const PrivateDevmode before = sheet->Devmode();
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (qp::SheetCurrentIndex(d) != 1) return qp::AdvanceTestClock(100), true;
    qp::WindowHandle page = qp::SheetPageAt(d, 1);
    qp::uitest::Click(qp::GetDlgItem(page, driver::kIdResStandard));
    qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcOk));
    return false;
  });
  EXPECT_EQ(ui_->RunDocumentSheet(*sheet), qp::kIdcOk);
  const PrivateDevmode& dm = sheet->Devmode();
  EXPECT_EQ(dm.iResolution, 1);
  const auto* pub = reinterpret_cast<const qp::DevModeW*>(sheet->PublicDevmode().data());
  EXPECT_EQ(pub->dmPrintQuality, 1200);
  EXPECT_EQ(pub->dmYResolution, 600);
  std::vector<std::pair<int, intptr_t>> reported;
  for (const UiSettingUpdate& u : ui_->Helper().updates) {
    reported.emplace_back(u.dmPubId, u.selection);
    EXPECT_EQ(u.mode, unidrv::kOemCuipDocProp);
    EXPECT_EQ(u.previousSelection, 0u);
  }
  const std::vector<std::pair<int, intptr_t>> want = {
      {unidrv::kDmPubFormName, dm.iPlatenIndex}, {unidrv::kDmPubPrintQuality, 1}, {unidrv::kDmPubIcmMethod, 2}};
  EXPECT_EQ(reported, want);
  for (const unidrv::OptItem& item : sheet->DriverItems()) {
    if (item.DMPubID == unidrv::kDmPubFormName) {
      EXPECT_EQ(item.Sel, before.iPlatenIndex);
    }
  }

  // Cancelled after changes: nothing of the session stays.
  auto again = std::make_unique<DocumentSheet>(kPrinter, driver::kUiModuleName);
  ASSERT_TRUE(ui_->MakeDevmode(*again, printer_, {}));
  const PrivateDevmode opened = again->Devmode();
  const std::vector<uint8_t> openedPublic = again->PublicDevmode();
  ASSERT_TRUE(ui_->OpenDocumentSheet(*again, printer_));
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (qp::SheetCurrentIndex(d) != 1) return qp::AdvanceTestClock(100), true;
    qp::WindowHandle page = qp::SheetPageAt(d, 1);
    qp::uitest::Click(qp::GetDlgItem(page, driver::kIdDtf));
    qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcCancel));
    return false;
  });
  EXPECT_EQ(ui_->RunDocumentSheet(*again), qp::kIdcCancel);
  EXPECT_EQ(std::memcmp(&again->Devmode(), &opened, sizeof opened), 0);
  EXPECT_EQ(again->PublicDevmode(), openedPublic);
}

// Editing the printer's defaults sets caller bit 0, except on system 5.0;
// apply then clears the sheet and caller flags.
TEST_F(UiPluginTest, UserDefaultModeSetsTheCallerBit) {
  for (uint32_t minor : {1u, 0u}) {
    qp::SetMachineOsVersion(qp::OsVersionInfo{qp::kProductWorkstation, 5, minor, 2600});
    auto sheet = Open(unidrv::kDmUserDefault);
    EXPECT_EQ(sheet->Devmode().dwCallerFlags & 1u, minor == 1 ? 1u : 0u) << minor;
  }
  qp::ResetMachineOsVersion();
  auto plain = Open(0);
  EXPECT_EQ(plain->Devmode().dwCallerFlags & 1u, 0u);
}

TEST_F(UiPluginTest, PrinterSheetShowsVersionLinesAndWritesTheValue) {
  // The plug-in in a driver folder with two of its sister files.
  const fs::path folder = root_.path() / "drv";
  fs::create_directories(folder);
  fs::copy_file(QV_UI_PLUGIN, folder / "QVR800Ui.so");
  fs::copy_file(QV_UNI_PLUGIN, folder / "QVR800Uni.so");
  fs::copy_file(QV_ADUI, folder / "QVR800AdUi.so");
  std::string error;
  std::unique_ptr<UiPlugin> ui = UiPlugin::Load((folder / "QVR800Ui.so").string(), &error);
  ASSERT_TRUE(ui) << error;
  const UiPlugin::PrinterSheet r = ui->RunPrinterSheet(printer_, true, 7);
  EXPECT_EQ(r.hr, qp::kSOk);
  EXPECT_EQ(r.asked, 6u);
  ASSERT_EQ(r.names.size(), 6u);
  EXPECT_EQ(U8(r.names[0]), "Version of Driver DLLs");
  EXPECT_EQ(U8(r.names[1]), "QVR800Ui.so: Version 1.0.0.3");
  EXPECT_EQ(U8(r.names[2]), "QVR800Uni.so: Version 1.0.0.3");
  EXPECT_EQ(U8(r.names[3]), "");  // no image-processing library in the folder
  EXPECT_EQ(U8(r.names[4]), "QVR800AdUi.so: Version 1.0.0.2");
  EXPECT_EQ(U8(r.names[5]), "");  // the language monitor is not part of this system
  EXPECT_EQ(r.levels, (std::vector<uint8_t>{1, 2, 2, 2, 2, 2}));
  EXPECT_EQ(U8(r.title), "OEM UI Page");
  EXPECT_EQ(r.initResult, 1);
  uint32_t type = 0, value = 0, needed = 0;
  ASSERT_EQ(qp::Spooler::GetPrinterData(printer_, "OEMUI_VALUE", &type, &value, sizeof value, &needed), 0u);
  EXPECT_EQ(type, qp::kRegDword);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(value, 7u);

  // A handle without the right to administer: refused quietly, the value stays.
  qp::PrinterHandle user = nullptr;
  ASSERT_TRUE(qp::Spooler::OpenPrinter(kPrinter, qp::kPrinterAccessUse, &user));
  EXPECT_EQ(ui->RunPrinterSheet(user, true, 9).hr, qp::kSOk);
  qp::Spooler::ClosePrinter(user);
  ASSERT_EQ(qp::Spooler::GetPrinterData(printer_, "OEMUI_VALUE", &type, &value, sizeof value, &needed), 0u);
  EXPECT_EQ(value, 7u);
}

// The whole road: a script session of qv_ui_host through QVR800Ui.so in the
// driver directory (white ink only, the first platen, a transparent colour
// through Advanced with QVR800AdUi.so from the driver directory, OK); that
// devmode printed through QVR800Uni.so (the paper form's command that the
// devmode's platen selects) carries the chosen ink set and platen.
TEST_F(UiPluginTest, ScriptedSessionPrintsWithTheChosenSettings) {
  const fs::path drivers = qp::Machine::SpoolDriverDirectory();
  fs::copy_file(QV_UI_PLUGIN, drivers / "QVR800Ui.so", fs::copy_options::overwrite_existing);
  fs::copy_file(QV_ADUI, drivers / "QVR800AdUi.so", fs::copy_options::overwrite_existing);
  const fs::path script = root_.path() / "session.txt", out = root_.path() / "devmode.bin";
  std::ofstream(script) << "advance 100\nselect 1069 1\nselect 1006 0\nclick 1067\n"
                           "check 1002 1\nselect 1003 1\nclick 1091\nclick 1\n";
  qp::ChildOptions options;
  options.environment = {"QVR_UI_SCRIPT=" + script.string()};
  const qp::ChildResult session = qp::RunProcess({QV_UI_HOST, "--printer", kPrinter, "--out", out.string()}, options);
  ASSERT_TRUE(session.started) << session.error;
  ASSERT_EQ(session.exitCode, 0u);
  PrivateDevmode dm{};
  std::ifstream in(out, std::ios::binary);
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(&dm), sizeof dm));
  EXPECT_EQ(dm.bWhiteInkOnly, 1);
  EXPECT_EQ(dm.bTransColor, 1);
  EXPECT_EQ(dm.iTransColorIndex, 1);
  EXPECT_EQ(dm.iPlatenIndex, 0);
  EXPECT_EQ(dm.pDriverUIHelp, 0u);
  EXPECT_EQ(dm.pCommonUIParam, 0u);

  auto print = [&](const std::vector<uint8_t>& devmode, uint32_t platen, test::Stream* stream) {
    rh::RenderOptions o;
    o.plugin = QV_UNI_PLUGIN;
    o.printer = kPrinter;
    o.platenCommand = platen;
    o.devmode = devmode;
    rh::RgbImage page{64, 64, std::vector<uint8_t>(64 * 64 * 3, 90)};
    const rh::RenderResult r = rh::RunRenderJob(o, page);
    ASSERT_TRUE(r.failedStep.empty()) << r.failedStep;
    ASSERT_EQ(r.devmode.size(), sizeof(PrivateDevmode));
    const auto* ran = reinterpret_cast<const PrivateDevmode*>(r.devmode.data());
    EXPECT_EQ(ran->bWhiteInkOnly, reinterpret_cast<const PrivateDevmode*>(devmode.data())->bWhiteInkOnly);
    EXPECT_EQ(ran->bTransColor, reinterpret_cast<const PrivateDevmode*>(devmode.data())->bTransColor);
    const std::vector<uint8_t> data = qp::SpoolerBench::ReadCapture(qp::SpoolerBench::Captures(kPrinter).back());
    std::string error;
    ASSERT_TRUE(test::ParseStream(data.data(), data.size(), stream, &error)) << error;
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(&dm);
  test::Stream chosen, defaults;
  print(std::vector<uint8_t>(bytes, bytes + sizeof dm), uint32_t(200 + dm.iPlatenIndex), &chosen);
  PrivateDevmode plain{};
  driver::InitPrivateDevmode(&plain);
  const auto* plainBytes = reinterpret_cast<const uint8_t*>(&plain);
  print(std::vector<uint8_t>(plainBytes, plainBytes + sizeof plain), uint32_t(200 + plain.iPlatenIndex), &defaults);
  ASSERT_TRUE(chosen.hasStart && defaults.hasStart);
  EXPECT_NE(dm.iPlatenIndex, plain.iPlatenIndex);
  EXPECT_EQ(+chosen.inkSet, 4);     // white ink only
  EXPECT_EQ(+defaults.inkSet, 20);  // white and colour
  // The platen as the print data carries it: the platen record's size in
  // 1/600 inch and the platen name record.
  using Platen = std::tuple<std::string, int, int>;  // name, width, height
  auto platenOf = [](const test::Stream& s) {
    Platen p{"", 0, 0};
    const test::Record* size = s.Find(0x04);
    const test::Record* name = s.Find(0x34);
    EXPECT_TRUE(size && name && size->payload.size() >= 6);
    if (!size || !name || size->payload.size() < 6) return p;
    EXPECT_EQ(size->payload[0], 1);
    std::string text(name->payload.begin(), name->payload.end());
    text.erase(text.find_last_not_of('\0') + 1);
    return Platen{text, size->payload[2] << 8 | size->payload[3], size->payload[4] << 8 | size->payload[5]};
  };
  EXPECT_EQ(platenOf(chosen), (Platen{"16x21", 9600, 12600}));     // the first platen of the list
  EXPECT_EQ(platenOf(defaults), (Platen{"14x16.5", 8400, 9924}));  // the devmode's default platen
}

}  // namespace
}  // namespace qv::uihost

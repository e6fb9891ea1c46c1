// Send from the main dialog on the spooler stand-in: the messages of the
// printer choice, and the Send button disabled after a send until timer 2
// fires 50 ms later.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "QvRegisterQVR800QDlgResources.h"
#include "fixture.h"
#include "platform/ui.h"
#include "platform/ui/testing.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"
#include "tvp_stream.h"
#include "viewer/dialogs.h"
#include "viewer/quick_dialog.h"
#include "viewer/text.h"

namespace qv::viewer::test {
namespace {

using namespace platform;

class QuickSend : public prntest::PrinterLibTest {
 protected:
  void SetUp() override {
    PrinterLibTest::SetUp();
    uitest::Reset();
    ClearMessageBoxes();
    QvRegisterQVR800QDlgResources();
    text::BindModule(kQuickModule);
    text::ModuleApplication().SetLanguage(1033);
    Port("USB001", prntest::qp::PortKind::kUsb);
    auto job = qvtest::ColourJob(qvtest::ColourLayer({0, 1}));
    job.platenWidth = 1200;
    job.platenHeight = 1200;
    path_ = dir_.Write("job.tvx3", qvtest::BuildFixtureJob(job));
    setenv("QVR_COMMAND_LINE", ("qvr800view " + qvtest::Narrow((path_ + u'\0').c_str())).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QVR_COMMAND_LINE");
    PrinterLibTest::TearDown();
  }
  void Local(const std::string& name) {
    Printer(name, "Velmora QVR800", "USB001");
    KovCheck(name, {0, 0, 0, 0});
  }
  // Clicks Send once the file is shown; then `after` on the dialog.
  // `line` >= 0: the printer list answers with that line chosen.
  void SendOnce(const std::function<void(WindowHandle)>& after, int line = -1) {
    CKOVQuickDlg dialog;
    if (line >= 0)
      dialog.SetPrinterListRunner([line](CPrinterDlg& list) {
        list.OnSelectionChange(line);
        return true;
      });
    int step = 0;
    uitest::SetModalDriver([&](WindowHandle w) {
      if (step++ == 0) {
        uitest::Click(GetDlgItem(w, kIdSend));
        after(w);
      }
      EndDialog(w, 2);
      return true;
    });
    dialog.DoModal();
    uitest::SetModalDriver(nullptr);
  }
  std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> out;
    for (const auto& b : RecordedMessageBoxes()) out.push_back(b.text);
    return out;
  }
  std::u16string path_;
  qvtest::RecordFolder dir_;
};

TEST_F(QuickSend, ChoiceMessages) {
  SendOnce([](WindowHandle) {});
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind(u"Printer not found.\n", 0), 0u);
  ClearMessageBoxes();
  for (int i = 0; i < 11; ++i) Local("QVR800 " + std::to_string(i));
  SendOnce([](WindowHandle) {});
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Too many printers"}));
}

// Printers that cannot be listed (the spooler's store cannot be read): the
// failure shows 569 with the listing's code, never nothing as a sent job.
TEST_F(QuickSend, AListingThatFailsShowsItsMessage) {
  Local("QVR800 a");
  std::ofstream(prntest::qp::Machine::StateDirectory("spooler") / "spooler.json", std::ios::trunc)
      << "{\"printers\": 7";
  SendOnce([](WindowHandle) {});
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind(u"Communication Error.\n", 0), 0u) << qvtest::Narrow(Boxes()[0].c_str());
  EXPECT_NE(Boxes()[0].find(u"(-1)"), std::u16string::npos) << qvtest::Narrow(Boxes()[0].c_str());
}

TEST_F(QuickSend, SeveralPrintersAndAClosedList) {
  Local("QVR800 a");
  Local("QVR800 b");
  SendOnce([](WindowHandle) {});
  EXPECT_TRUE(Boxes().empty());  // the list was closed: nothing shown
}

TEST_F(QuickSend, ListWithoutALineAndAFailedWrite) {
  Local("QVR800 a");
  Local("QVR800 b");
  // The list window (the dialog's own runner) answered OK with no line chosen.
  {
    CKOVQuickDlg dialog;
    int step = 0;
    uitest::SetModalDriver([&](WindowHandle w) {
      if (step++ == 0)
        uitest::Click(GetDlgItem(w, kIdSend));
      else if (GetDlgItem(w, kPrinterList))
        uitest::Click(GetDlgItem(w, kIdcOk));
      else
        EndDialog(w, 2);
      return true;
    });
    dialog.DoModal();
    uitest::SetModalDriver(nullptr);
  }
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Printer not selected."}));
  ClearMessageBoxes();

  // The port's write fails: 569 with the detail code, the button back to its
  // text and disabled until timer 2.
  prntest::qp::PrinterFaults faults;
  faults.failWriteAt = 0;
  Faults("QVR800 a", faults);
  Faults("QVR800 b", faults);
  SendOnce(
      [](WindowHandle w) {
        EXPECT_EQ(GetWindowText(GetDlgItem(w, kIdSend)), u"Send to Printer");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, kIdSend)));
      },
      0);
  ASSERT_EQ(Boxes().size(), 1u);
  const std::u16string box = Boxes()[0];
  EXPECT_EQ(box.rfind(u"Communication Error.\n", 0), 0u) << qvtest::Narrow(box.c_str());
  EXPECT_NE(box.find(u" (-6)"), std::u16string::npos) << qvtest::Narrow(box.c_str());
}

TEST_F(QuickSend, SendThenTheButtonsTimer) {
  Local("QVR800 a");
  SendOnce([](WindowHandle w) {
    WindowHandle send = GetDlgItem(w, kIdSend);
    EXPECT_EQ(GetWindowText(send), u"Send to Printer");
    EXPECT_FALSE(IsWindowEnabled(send));
    AdvanceTestClock(49);
    PumpMessages();
    EXPECT_FALSE(IsWindowEnabled(send));
    AdvanceTestClock(1);
    PumpMessages();
    EXPECT_TRUE(IsWindowEnabled(send));
  });
  EXPECT_TRUE(Boxes().empty());  // delivered to the printer's port
}

}  // namespace
}  // namespace qv::viewer::test

// The target printer choice on the spooler stand-in: counts of matching
// printers, the roll rule, file-output printers, the ".tvxp" mask, the list's
// outcomes, and sending with the result map.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/code_page.h"
#include "record_test_support.h"
#include "viewer/printer_choice.h"

namespace qv::viewer::test {
namespace {

class Choice : public prntest::PrinterLibTest {
 protected:
  void SetUp() override {
    PrinterLibTest::SetUp();
    Port("USB001", prntest::qp::PortKind::kUsb);
    Port("QVR800FPort:", prntest::qp::PortKind::kFile);
  }
  // A local printer the library lists (its check value 0).
  void Local(const std::string& name, const std::string& driver = "Velmora QVR800", const std::string& port = "USB001") {
    Printer(name, driver, port);
    KovCheck(name, {0, 0, 0, 0});
  }
  void Printers(int n, const std::string& prefix = "QVR800 ") {
    for (int i = 0; i < n; ++i) Local(prefix + std::to_string(i));
  }
  struct Run {
    int32_t rc;
    std::u16string name;
    size_t listed = 0;
    bool shown = false;
  };
  Run Choose(bool roll, bool tvxp, int select = -1, bool ok = true) {
    CPrinter p;
    Run r{};
    r.rc = p.ChooseTarget(roll, tvxp, [&](CPrinterDlg& dlg) {
      r.shown = true;
      r.listed = dlg.candidates().size();
      dlg.OnSelectionChange(select);
      return ok;
    });
    r.name = p.name();
    return r;
  }
};

TEST_F(Choice, CountsOfMatchingPrinters) {
  Run none = Choose(false, false);
  EXPECT_EQ(none.rc, 568);
  EXPECT_EQ(none.name, u"Velmora QVR800");
  Printers(1);
  Run one = Choose(false, false);
  EXPECT_EQ(one.rc, 0);
  EXPECT_FALSE(one.shown);
  EXPECT_EQ(one.name, u"QVR800 0");
  Printers(2, "Second ");
  Run picked = Choose(false, false, 1);
  EXPECT_EQ(picked.rc, 0);
  EXPECT_TRUE(picked.shown);
  EXPECT_EQ(picked.listed, 3u);
  EXPECT_EQ(Choose(false, false, -1, true).rc, 577);   // OK without a line
  EXPECT_EQ(Choose(false, false, 99, true).rc, 577);   // an invalid line chooses nothing
  EXPECT_EQ(Choose(false, false, 0, false).rc, 512);   // closed
  Printers(7, "Third ");
  Run ten = Choose(false, false, 9);
  EXPECT_EQ(ten.rc, 0);
  EXPECT_EQ(ten.listed, 10u);
  Printers(1, "Eleventh ");
  Run eleven = Choose(false, false);
  EXPECT_EQ(eleven.rc, 567);
  EXPECT_FALSE(eleven.shown);
}

TEST_F(Choice, RollFileOutputAndQvrmax) {
  Local("Shop");
  Local("Shop roll");                                  // lower case counts
  Local("Shop File", "Velmora QVR800", "QVR800FPort:");  // file output: never
  Run roll = Choose(true, false);
  EXPECT_EQ(roll.rc, 0);
  EXPECT_EQ(roll.name, u"Shop roll");
  Run sheet = Choose(false, false);
  EXPECT_EQ(sheet.rc, 0);
  EXPECT_EQ(sheet.name, u"Shop");
  Local("Max", "Velmora QVR max");
  EXPECT_EQ(Choose(false, false).name, u"Shop");  // ".tvx3": QVR800 only
  Run max = Choose(false, IsTvxpPath(u"job.TvXp"), 1);
  EXPECT_EQ(max.listed, 2u);
  EXPECT_TRUE(IsTvxpPath(u"a.TVXP"));
  EXPECT_FALSE(IsTvxpPath(u"a.tvx3"));
  EXPECT_FALSE(IsTvxpPath(u"tvxp"));
}

TEST_F(Choice, SendResultsAndTheirDetailCodes) {
  struct Row {
    int32_t result, message, detail;
  };
  for (const Row& r : {Row{-7, 569, -6}, Row{-6, 569, -6}, Row{-4, 569, -5}, Row{-3, 569, -4}, Row{-2, 569, -3},
                       Row{-1, 570, -1}, Row{0, 0, 0}, Row{5, 0, 0}, Row{-5, 569, -5}, Row{-8, 569, -8},
                       Row{-9, 569, -9}}) {
    int32_t detail = 99;
    EXPECT_EQ(MapSendResult(r.result, &detail), r.message) << r.result;
    EXPECT_EQ(detail, r.detail) << r.result;
  }
  Printers(1);
  CPrinter p;
  ASSERT_EQ(p.ChooseTarget(false, false, nullptr), 0);
  qvtest::RecordFolder dir;
  int32_t detail = 99;
  EXPECT_EQ(p.SendToTarget(dir.Wide("missing.tvx3"), &detail), 570);
  EXPECT_EQ(detail, -1);
  const std::u16string job = dir.Write("job.tvx3", std::vector<uint8_t>(64, 0));
  EXPECT_EQ(p.SendToTarget(job, &detail), 0);
  EXPECT_EQ(detail, 0);
}

}  // namespace
}  // namespace qv::viewer::test

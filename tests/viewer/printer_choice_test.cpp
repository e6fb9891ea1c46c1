// The target printer choice on the spooler stand-in: counts of matching
// printers, the roll rule, file-output printers, the ".tvxp" mask, the list's
// outcomes, and sending with the result map.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "platform/code_page.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/loopback.h"
#include "qvtest/record_fixture.h"
#include "streamreader/stream_reader.h"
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
    Port("QVR800FPort", prntest::qp::PortKind::kFile);
  }
  // A local printer the library lists (its check value 0).
  void Local(const std::string& name, const std::string& driver = "Velmora QVR800",
             const std::string& port = "USB001") {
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
  EXPECT_EQ(Choose(false, false, -1, true).rc, 577);  // OK without a line
  EXPECT_EQ(Choose(false, false, 99, true).rc, 577);  // an invalid line chooses nothing
  EXPECT_EQ(Choose(false, false, 0, false).rc, 512);  // closed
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
  Local("Shop roll");                                    // lower case counts
  Local("Shop File", "Velmora QVR800", "QVR800FPort:");  // file output: never
  Local("Shop Disk", "Velmora QVR800", "QVR800FPort");   // the installer's spelling: never either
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
  for (const Row& r :
       {Row{-7, 569, -6}, Row{-6, 569, -6}, Row{-4, 569, -5}, Row{-3, 569, -4}, Row{-2, 569, -3}, Row{-1, 570, -1},
        Row{0, 0, 0}, Row{5, 0, 0}, Row{-5, 569, -5}, Row{-8, 569, -8}, Row{-9, 569, -9}}) {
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

// A printer on a TCP/IP port: the file reaches the printer (the emulator on a
// loopback address) with the records the send inserts after the job name,
// and failures of the spooler road give their messages and detail codes.
TEST_F(Choice, SendThroughTcpPortAndInjectedFailures) {
  using namespace std::chrono_literals;
  const std::string address = qvtest::LoopbackAddress(7);
  qvemu::PrinterEmulator emu(address, 9100, qvemu::Framing::kStream);  // a raw TCP/IP port
  ASSERT_EQ(emu.Start(), 0);
  echo_.SetReachable(emu.ipv4());
  prntest::qp::PortInfo port;
  port.name = "IP_" + address;
  port.kind = prntest::qp::PortKind::kTcp;
  port.host = address;
  port.rawPort = 9100;
  ASSERT_TRUE(prntest::qp::Spooler::AddPort(port));
  Local("Net QVR800", "Velmora QVR800", "IP_" + address);
  CPrinter p;
  ASSERT_EQ(p.ChooseTarget(false, false, nullptr), 0);
  ASSERT_EQ(p.name(), u"Net QVR800");
  qvtest::RecordFolder dir;
  const auto job = qvtest::BuildFixtureJob(qvtest::ColourJob(qvtest::ColourLayer({0})));
  const std::u16string path = dir.Write("net.tvx3", job);
  int32_t detail = 99;
  ASSERT_EQ(p.SendToTarget(path, &detail), 0);
  EXPECT_EQ(detail, 0);
  ASSERT_TRUE(emu.WaitForJobs(1, 3000ms));
  const std::vector<uint8_t> got = emu.Jobs().back().data;
  qv::test::Stream sent, original;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(got.data(), got.size(), &sent, &error)) << error;
  ASSERT_TRUE(qv::test::ParseStream(job.data(), job.size(), &original, &error)) << error;
  // Records 0x21 (file name) and 0x75 (computer) follow the job-name record
  // (parameter 0 adds no 0x8D record); everything else arrives as it was.
  std::vector<uint16_t> expected = original.Ids();
  auto name = std::find(expected.begin(), expected.end(), uint16_t(0x22));
  ASSERT_NE(name, expected.end());
  expected.insert(name + 1, {0x21, 0x75});
  EXPECT_EQ(sent.Ids(), expected);
  ASSERT_NE(sent.Find(0x21), nullptr);
  for (uint16_t id : original.Ids())
    if (id != 0x2D) {
      EXPECT_EQ(sent.Find(id)->payload, original.Find(id)->payload) << id;
    }
  const std::string fileName(sent.Find(0x21)->payload.begin(), sent.Find(0x21)->payload.end());
  EXPECT_NE(fileName.find("net.tvx3"), std::string::npos);
  EXPECT_EQ(got.size() % 10240, 0u);

  // The spooler road with injected faults (a printer on a USB port).
  struct Row {
    const char* what;
    prntest::qp::PrinterFaults faults;
    int32_t message, detail;
  };
  auto faults = [](auto set) {
    prntest::qp::PrinterFaults f;
    set(f);
    return f;
  };
  Local("Usb QVR800");
  const Row rows[] = {
      {"document start", faults([](auto& f) { f.startDoc = true; }), 569, -4},
      {"write", faults([](auto& f) { f.failWriteAt = 0; }), 569, -6},
      {"page end", faults([](auto& f) { f.endPage = true; }), 569, -8},
  };
  CPrinter usb;
  ASSERT_EQ(usb.ChooseTarget(false, false,
                             [](CPrinterDlg& dlg) {
                               for (size_t i = 0; i < dlg.candidates().size(); ++i)
                                 if (dlg.candidates()[i].name == u"Usb QVR800") dlg.OnSelectionChange(int32_t(i));
                               return true;
                             }),
            0);
  ASSERT_EQ(usb.name(), u"Usb QVR800");
  for (const Row& r : rows) {
    Faults("Usb QVR800", r.faults);
    EXPECT_EQ(usb.SendToTarget(path, &detail), r.message) << r.what;
    EXPECT_EQ(detail, r.detail) << r.what;
  }
  Faults("Usb QVR800", {});
  EXPECT_EQ(usb.SendToTarget(dir.Wide("gone.tvx3"), &detail), 570);
  EXPECT_EQ(detail, -1);
}

}  // namespace
}  // namespace qv::viewer::test

// QVR2's printer services against the printer emulator's QVR2 profile: the
// status port (48001) and the job port (48000) of a network printer on this
// process's loopback block, a USB printer and a file-port printer behind the
// spooler stand-in, seeded by the sister-model rig. TZ=UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "QVR2Api.h"
#include "control_fixture.h"
#include "modelapi/codes.h"
#include "modelapi/services.h"
#include "platform/icmp.h"
#include "platform/socket.h"
#include "platform/spooler.h"
#include "printerlib/discovery.h"
#include "qvemu/model_profiles.h"
#include "qvr2/qvr2_services.h"
#include "qvrig/seed.h"
#include "services_fixture.h"
#include "sister_services_support.h"
#include "usb_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace prn = qv::prn;
namespace code = qv::modelapi::code;
namespace svc = qv::modelapi::service;
namespace qp = qv::platform;
namespace emu = qvemu::bidi;
using emu::AnswerItem;
using emu::ControlAnswer;
using Bytes = std::vector<uint8_t>;
using qvtest::PutBe;
using qvtest::Repeat;
using qvtest::Wide;

const emu::ModelProfile& Qvr2Profile() { return emu::Profile(emu::SisterModel::kQvr2); }
const svc::ServiceModel& Model() { return qv::modelapi::qvr2::ServiceModel(); }

// A 696-byte status block with a distinct value in each row (spot checks of
// the 33 maintenance rows). Bytes 0 and 3 stay zero: the USB answer code and
// byte 11 of the network answer.
Bytes StatusBlock() {
  Bytes b(696, 0);
  PutBe(b, 4, 0x11223344, 4);  // Printer Status
  PutBe(b, 8, 0x0101, 2);
  PutBe(b, 246, 0x0606, 2);  // last warning
  const std::string file = "job \"1\"";
  std::copy(file.begin(), file.end(), b.begin() + 432);
  PutBe(b, 428, 0xABCD, 4);
  PutBe(b, 560, 0x2A, 4);
  for (int i = 0; i < 16; ++i) b[248 + i] = uint8_t(i + 1);
  std::fill(b.begin() + 264, b.begin() + 270, 'h');
  PutBe(b, 296, 0xC0A8000A, 4);
  PutBe(b, 300, 0xFFFFFF00, 4);
  PutBe(b, 304, 0xC0A80001, 4);
  PutBe(b, 308, 1234, 4);        // Total Print
  PutBe(b, 312, 0x0102000A, 4);  // 1.02.000A
  PutBe(b, 340, 0xFFFF, 2);      // "-"
  PutBe(b, 356, 86400 + 3661, 4);
  PutBe(b, 424, 7200, 4);  // the last row
  return b;
}

const std::string kStateCsv =
    "\"Printer Status\",11223344\n"
    "\"Platen Status\",0000ABCD\n"
    "\"Fatal Error\",0101" +
    Repeat(",0000", 19) +
    "\n"
    "\"Fatal Error2\"" +
    Repeat(",0000", 20) +
    "\n"
    "\"Usal Error\"" +
    Repeat(",0000", 20) +
    "\n"
    "\"Wait OK\"" +
    Repeat(",0000", 20) +
    "\n"
    "\"Wait OK2\"" +
    Repeat(",0000", 20) +
    "\n"
    "\"Warning\"" +
    Repeat(",0000", 19) +
    ",0606\n"
    "\"Current File\",\"job \"\"1\"\"\"\n"
    "\"Current JobID\",0000002A\n";

const std::string kSettingsCsv =
    "\"Print Direction\",1\n\"Back Light\",2\n\"Auto Screen Erase Time\",3\n\"Menu TimeOut Setting\",4\n"
    "\"Speaker Volume\",5\n\"Temperature\",6\n\"Low Temperature Mode\",7\n\"Auto Cleaning Setting\",8\n"
    "\"Auto Cleaning Start Timing\",9\n\"Flushing Interval Setting\",10\n\"Flushing Volume Setting\",11\n"
    "\"Auto Job Delete\",12\n\"Rcvng Prnt Setting\",13\n\"Print Button Disable\",14\n\"Menu Lock\",15\n"
    "\"DHCP\",16\n\"Host Name\",\"hhhhhh\"\n"
    "\"IP Address\",192.168.0.10\n\"Subnet Mask\",255.255.255.0\n\"Default Gateway\",192.168.0.1\n";

// The receive time-out is 150 ms here.
class Qvr2Services : public qvtest::ServicesTest<> {
 protected:
  Qvr2Services() : ServicesTest("qv-qvr2svc-", std::chrono::milliseconds(150)) {}
};

// A QVR2 network printer: the profile's status port and job port.
struct NetQvr2 : qvtest::ControlNetPrinter {
  explicit NetQvr2(int n, uint32_t serviceWord = 0, emu::ControlFault fault = emu::ControlFault::kNone)
      : ControlNetPrinter(n) {
    emu::ServeControl(control, Qvr2Profile(), serviceWord, fault);
    if (fault == emu::ControlFault::kNone) control.SetAnswer(0x000A, ControlAnswer{0x010A, StatusBlock(), 696});
    emu::ServeBidi(printer, Qvr2Profile());
  }
  std::u16string name() const { return Wide(address); }
};

// A QVR2 USB printer with the profile's job-port answers.
struct UsbQvr2 : qvtest::UsbMachine {
  UsbQvr2() : UsbMachine({}, Qvr2Profile().driverName) {
    SetDeviceId("MFG:Velmora;MDL:QVR-2xx;CMD:XYZ;");
    emu::ServeBidi(printer, Qvr2Profile());
  }
  std::u16string wname() const { return Wide(name); }
};

TEST_F(Qvr2Services, TablesAreQvrMaxsWithoutTheirLastRows) {
  const auto rows = [](const svc::StatusCsvField* t) {
    size_t n = 0;
    while (t[n].label) ++n;
    return n;
  };
  EXPECT_EQ(rows(Model().statusTable), 10u);
  EXPECT_EQ(rows(Model().settingsTable), 20u);
  EXPECT_EQ(rows(Model().informationTable), 33u);
  EXPECT_STREQ(Model().statusTable[9].label, "Current JobID");
  EXPECT_STREQ(Model().settingsTable[19].label, "Default Gateway");
  EXPECT_EQ(Model().statusBlock, 696u);
}

TEST_F(Qvr2Services, NetworkStatusGoldenCsvs) {
  NetQvr2 p(11);
  const auto s = P("state.csv"), t = P("settings.csv"), m = P("maintenance.csv");
  ASSERT_EQ(QVR2GetStatus(p.name().c_str(), s.c_str(), t.c_str(), m.c_str()), 0);
  EXPECT_EQ(F("state.csv"), kStateCsv);
  EXPECT_EQ(F("settings.csv"), kSettingsCsv);
  const std::string maintenance = F("maintenance.csv");
  EXPECT_EQ(std::count(maintenance.begin(), maintenance.end(), '\n'), 33);
  EXPECT_EQ(maintenance.find("\"Total Print\",1234\n\"Firm Version (Main PCB)\",1.02.000A\n"), 0u);
  EXPECT_NE(maintenance.find("\"Remaining Ink (K)\",-\n"), std::string::npos);
  EXPECT_NE(maintenance.find("\"Auto Cleaning (Last Date)\",02/01/2000 01:01:01\n"), std::string::npos);
  EXPECT_NE(maintenance.find("\"White/Color Alignment (Last Date)\",01/01/2000 02:00:00\n"), std::string::npos);
  const auto requests = p.control.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, 0x000A);
  EXPECT_EQ(requests[0].payload, Bytes(4, 0));
  EXPECT_TRUE(p.printer.Requests().empty());
}

TEST_F(Qvr2Services, NetworkStatusAnswersThatAreRejected) {
  struct Case {
    const char* name;
    emu::ControlFault fault;
    std::function<void(NetQvr2&)> setup;
  };
  const std::vector<Case> cases = {
      {"QVRmax's header", emu::ControlFault::kNone,
       [](NetQvr2& p) {
         Bytes block = StatusBlock();
         block.resize(700);
         p.control.SetAnswer(0x000A, ControlAnswer{0x010A, block, 708});
       }},
      {"byte 11 set", emu::ControlFault::kByte11Set, nullptr},
      {"short answer", emu::ControlFault::kNone,
       [](NetQvr2& p) {
         p.control.SetAnswer(0x000A, ControlAnswer{0x010A, Bytes(600, 0), 696});
       }},
  };
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetQvr2 p(n++, 0, c.fault);
    if (c.setup) c.setup(p);
    const auto s = P("state.csv");
    EXPECT_EQ(QVR2GetStatus(p.name().c_str(), s.c_str(), nullptr, nullptr), code::kStatusInk);
    EXPECT_FALSE(fs::exists(dir_ / "state.csv"));
  }
  // Switched off: the address answers no echo; -2701 after that one echo.
  qp::TableEchoResponder echo;
  qp::ScopedEchoResponder scoped(&echo);
  const std::string off = qvtest::LoopbackAddress(29);
  EXPECT_EQ(QVR2GetStatus(Wide(off).c_str(), nullptr, nullptr, nullptr), code::kStatusConnect);
  EXPECT_EQ(echo.Asked(), std::vector<uint32_t>{qp::ParseIpv4(off)});
}

// An answer in two segments with a pause longer than one receive: six
// rounds gather it, one round alone does not (in process, with the test's
// 150 ms receive time-out).
TEST_F(Qvr2Services, StatusAnswerGatheredOverRounds) {
  NetQvr2 p(27);
  p.control.SetShape(qvemu::bidi::ControlShape{.pieces = {100}, .pauseMs = 400});
  const auto s = P("state.csv");
  ASSERT_EQ(svc::GetStatus(Model(), p.name().c_str(), s.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(F("state.csv"), kStateCsv);
  svc::ServiceModel oneRound = Model();
  oneRound.port.receiveRounds = 1;
  EXPECT_EQ(svc::GetStatus(oneRound, p.name().c_str(), nullptr, nullptr, nullptr), code::kStatusInk);
}

TEST_F(Qvr2Services, UsbStatusAndPortsWithoutAnAddress) {
  UsbQvr2 usb;
  Bytes block = StatusBlock();
  usb.printer.SetAnswer(143, {AnswerItem{94, block}});
  const auto s = P("state.csv"), t = P("settings.csv");
  ASSERT_EQ(QVR2GetStatus(usb.wname().c_str(), s.c_str(), t.c_str(), nullptr), 0);
  EXPECT_EQ(F("state.csv"), kStateCsv);
  EXPECT_EQ(F("settings.csv"), kSettingsCsv);
  ASSERT_EQ(usb.printer.Requests().size(), 1u);
  EXPECT_EQ(usb.printer.Requests()[0].items.size(), 1u);
  EXPECT_EQ(usb.printer.Requests()[0].items[0].id, 143);
  // A longer item: its first 696 bytes. A shorter one: rows past it fail.
  block.resize(720, 0xEE);
  usb.printer.SetAnswer(143, {AnswerItem{94, block}});
  ASSERT_EQ(QVR2GetStatus(usb.wname().c_str(), s.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(F("state.csv"), kStateCsv);
  block.resize(500);
  usb.printer.SetAnswer(143, {AnswerItem{94, block}});
  EXPECT_EQ(QVR2GetStatus(usb.wname().c_str(), s.c_str(), nullptr, nullptr), code::kStatusFile);
  // The answer code: a failed fetch.
  block = StatusBlock();
  block[0] = 3;
  usb.printer.SetAnswer(143, {AnswerItem{94, block}});
  EXPECT_EQ(QVR2GetStatus(usb.wname().c_str(), nullptr, nullptr, nullptr), code::kStatusFetch);

  // A file port has no address either: the spooler road, whose port is neither.
  qvrig::SisterSeed seed;
  seed.model = emu::SisterModel::kQvr2;
  seed.printer = "QVR2 to a file";
  seed.port = qvrig::SeedPort::kFile;
  qvrig::SeedSisterPrinter(seed);
  EXPECT_EQ(QVR2GetStatus(u"QVR2 to a file", nullptr, nullptr, nullptr), code::kStatusFetch);
  EXPECT_EQ(QVR2GetStatus(u"no such printer", nullptr, nullptr, nullptr), code::kStatusConnect);
}

TEST_F(Qvr2Services, ControlCodes) {
  NetQvr2 p(40);
  const std::u16string name = p.name();
  EXPECT_EQ(QVR2ControlPrinter(name.c_str(), 8), code::kControlBadCode);
  EXPECT_EQ(QVR2ControlPrinter(name.c_str(), -1), code::kControlBadCode);
  EXPECT_TRUE(p.control.Requests().empty());
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(QVR2ControlPrinter(name.c_str(), c), 0) << c;
  ASSERT_EQ(p.control.Requests().size(), 8u);
  for (size_t c = 0; c < 8; ++c) EXPECT_EQ(p.control.Requests()[c].command, c + 1);
  // Byte 11 of a control answer has its own code here.
  Bytes payload(4, 0);
  payload[3] = 1;
  p.control.SetAnswer(0x0003, ControlAnswer{0x0103, payload, {}});
  EXPECT_EQ(QVR2ControlPrinter(name.c_str(), 2), code::kControlStatusByte);

  NetQvr2 shortSix(41, 0, emu::ControlFault::kShortCode6);
  EXPECT_EQ(QVR2ControlPrinter(shortSix.name().c_str(), 6), code::kControlAnswer);
  EXPECT_EQ(QVR2ControlPrinter(shortSix.name().c_str(), 5), 0);

  UsbQvr2 usb;
  EXPECT_EQ(QVR2ControlPrinter(usb.wname().c_str(), 0), code::kControlConnect);
}

TEST_F(Qvr2Services, ServiceCommandOnTheStatusPort) {
  NetQvr2 p(42, 0x00C0FFEE);
  const std::u16string name = p.name();
  const int32_t guard = Model().serviceSelector;
  testing::internal::CaptureStdout();
  EXPECT_EQ(QVR2ControlPrinter(name.c_str(), guard), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "00C0FFEE");
  const auto requests = p.control.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, 0x00FF);
  EXPECT_EQ(requests[0].payload, Bytes(svc::kQvr2ServiceStartPayload.begin(), svc::kQvr2ServiceStartPayload.end()));
  EXPECT_TRUE(p.printer.Requests().empty());

  // The answer's byte 11, another header, no answer.
  ControlAnswer a = emu::ShapedAnswer(emu::kQvr2Service);
  a.payload[3] = 1;
  p.control.SetAnswer(0x00FF, a);
  EXPECT_EQ(QVR2ControlPrinter(name.c_str(), guard), code::kServiceRefused);
  p.control.SetAnswer(0x00FF, ControlAnswer{0x01FE, Bytes(8, 0), 8});
  EXPECT_EQ(QVR2ControlPrinter(name.c_str(), guard), code::kServiceAnswer);
  // A printer that is switched off.
  qp::TableEchoResponder echo;
  qp::ScopedEchoResponder scoped(&echo);
  EXPECT_EQ(QVR2ControlPrinter(name.c_str(), guard), code::kServiceOpen);
}

TEST_F(Qvr2Services, ServiceWordAsAStartPrintOverUsb) {
  UsbQvr2 usb;
  AnswerItem ok = emu::ResultItem(89, 0);
  PutBe(ok.data, 4, 0xBEEF01, 4);
  usb.printer.SetAnswer(137, {ok});
  const int32_t guard = Model().serviceSelector;
  testing::internal::CaptureStdout();
  EXPECT_EQ(QVR2ControlPrinter(usb.wname().c_str(), guard), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "00BEEF01");
  const auto requests = usb.printer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].items.size(), 2u);
  EXPECT_EQ(requests[0].items[1].id, 137);
  Bytes word(svc::kQvr2ServiceStartPayload.begin(), svc::kQvr2ServiceStartPayload.end());
  word.resize(8, 0);
  EXPECT_EQ(requests[0].items[1].payload, word);
  usb.printer.SetAnswer(137, {emu::ResultItem(89, 1)});
  EXPECT_EQ(QVR2ControlPrinter(usb.wname().c_str(), guard), code::kServiceRefused);
  usb.printer.SetAnswer(137, {emu::ResultItem(89, 7)});
  EXPECT_EQ(QVR2ControlPrinter(usb.wname().c_str(), guard), code::kServiceFailed);
  EXPECT_EQ(QVR2ControlPrinter(u"no such printer", guard), code::kServiceOpen);
}

TEST_F(Qvr2Services, NumbersAndLogOverTheNetworkRoad) {
  NetQvr2 p(43);
  const std::u16string name = p.name();
  const auto c = P("code.txt"), s = P("serial.txt"), m = P("mac.txt");
  ASSERT_EQ(QVR2GetNumber(name.c_str(), c.c_str(), s.c_str(), m.c_str()), 0);
  EXPECT_EQ(F("code.txt"), "000000000000000001");
  EXPECT_EQ(F("serial.txt"), "qvr2");
  EXPECT_EQ(F("mac.txt"), "00:00:00:00:00:00");
  const std::u16string missing = (dir_ / "no" / "x").u16string();
  EXPECT_EQ(QVR2GetNumber(name.c_str(), c.c_str(), missing.c_str(), nullptr), code::kNumberSerialFile);

  // Blocks 1, 0, 2 (last) all in one packet: the file in block order.
  emu::ServeLog(p.printer, Qvr2Profile(), qvtest::OutOfOrderLogBlocks());
  const auto log = P("log.bin");
  ASSERT_EQ(QVR2GetLog(name.c_str(), log.c_str()), 0);
  EXPECT_EQ(F("log.bin"), qvtest::LogInBlockOrder());
  // The dotted quad took the job port for both; the status port saw nothing.
  EXPECT_EQ(p.printer.Requests().size(), 3u);
  EXPECT_TRUE(p.control.Requests().empty());
  // Many blocks, each held until block 0 comes last of all: the file in block order.
  std::vector<emu::AnswerItem> descending;
  std::string inOrder;
  constexpr uint32_t kBlocks = 20000;
  for (uint32_t n = 0; n < kBlocks; ++n) inOrder += {char(n), char(n >> 8)};
  for (uint32_t n = kBlocks; n-- > 0;)
    descending.push_back(emu::LogBlockItem(0, n, {uint8_t(n), uint8_t(n >> 8)}, n == kBlocks - 1));
  emu::ServeLog(p.printer, Qvr2Profile(), descending);
  ASSERT_EQ(QVR2GetLog(name.c_str(), log.c_str()), 0);
  EXPECT_EQ(F("log.bin"), inOrder);
  // An incomplete log fails the transfer.
  emu::ServeLog(p.printer, Qvr2Profile(), {emu::LogBlockItem(0, 1, {4}, true)});
  EXPECT_EQ(QVR2GetLog(name.c_str(), log.c_str()), code::kLogTransfer);
}

TEST_F(Qvr2Services, NamesThatDoNotOpen) {
  // Neither a spooler printer nor a host: nothing opens and no file is made.
  const auto log = P("log.bin");
  EXPECT_EQ(QVR2GetLog(u"no such printer", log.c_str()), code::kLogOpen);
  EXPECT_FALSE(fs::exists(dir_ / "log.bin"));
  const auto c = P("code.txt");
  EXPECT_EQ(QVR2GetNumber(u"no such printer", c.c_str(), nullptr, nullptr), code::kNumberOpen);
  EXPECT_FALSE(fs::exists(dir_ / "code.txt"));

  // A spooler name of 259 UTF-8 bytes opens; of 260 it fails the open and is
  // never cut to the 259 bytes of the other printer.
  UsbQvr2 usb;
  const auto addPrinter = [&](size_t qs) {
    qp::PrinterInfo info;
    info.name = std::string(qs, 'q') + "\xC3\xA9";
    info.port = usb.port;
    info.driver = Qvr2Profile().driverName;
    EXPECT_TRUE(qp::Spooler::AddPrinter(info));
    return std::u16string(qs, u'q') + u"\u00E9";
  };
  const std::u16string fits = addPrinter(257), tooLong = addPrinter(258);
  EXPECT_EQ(QVR2GetNumber(fits.c_str(), c.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(F("code.txt"), "000000000000000001");
  const size_t before = usb.printer.Requests().size();
  EXPECT_EQ(QVR2GetNumber(tooLong.c_str(), c.c_str(), nullptr, nullptr), code::kNumberOpen);
  EXPECT_EQ(QVR2GetLog(tooLong.c_str(), log.c_str()), code::kLogOpen);
  EXPECT_EQ(QVR2GetStatus(tooLong.c_str(), nullptr, nullptr, nullptr), code::kStatusConnect);
  EXPECT_EQ(QVR2ControlPrinter(tooLong.c_str(), Model().serviceSelector), code::kServiceOpen);
  EXPECT_EQ(usb.printer.Requests().size(), before);
}

}  // namespace

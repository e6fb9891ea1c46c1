// The service and adjustment exports' bodies against the printer emulator:
// the status port (48001) and the bidirectional port (48000) of a network
// printer on this process's loopback block, and a USB printer behind the
// spooler stand-in. TZ=UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qvtest/small_disk.h"
#include "control_fixture.h"
#include "modelapi/codes.h"
#include "modelapi/services.h"
#include "platform/socket.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "printerlib/discovery.h"
#include "services_fixture.h"
#include "qvr800/qvr800_services.h"
#include "usb_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace fs = std::filesystem;
namespace code = qv::modelapi::code;
namespace svc = qv::modelapi::service;
namespace qp = qv::platform;
using qvemu::bidi::AnswerItem;
using qvemu::bidi::ControlAnswer;
using qvemu::bidi::ControlShape;
using qvemu::bidi::ResultItem;
using Bytes = std::vector<uint8_t>;

using qvtest::PutBe;
using qvtest::Repeat;
using qvtest::Slurp;
using qvtest::Wide;

// A 704-byte extended realtime status block with one value of every kind.
Bytes StatusBlock() {
  // Every byte not set below stays zero, and the expected CSVs rely on that: an untouched word
  // prints as 0000, an untouched counter as 0 and an untouched date as 01/01/2000 00:00:00.
  Bytes b(704, 0);
  b[2] = 1;                      // payload bytes 00 00 01 00 are accepted
  PutBe(b, 4, 0x00000001, 4);    // Printer Status
  PutBe(b, 436, 0x12345678, 4);  // Platen Status
  // Each error list is twenty 16-bit words, so the lists start at 8, 48, 88, 128, 168 and 208.
  // This value tests the first element of the first list and the next one the last element of the
  // last list: 208 + 19 * 2 = 246.
  PutBe(b, 8, 0xABCD, 2);        // first fatal error
  PutBe(b, 246, 0x0102, 2);      // last warning
  const std::string file = "job \"1\".prn";
  // The quotes in the name make the CSV writer double them. The name field runs from 440 to 567,
  // and the zeros left after the text end it.
  std::copy(file.begin(), file.end(), b.begin() + 440);
  PutBe(b, 568, 0x2A, 4);  // Current JobID
  // Bytes 248 to 263 are sixteen one-byte settings in CSV order, so 248 is Print Direction and
  // 253, the sixth, is Temperature. The value 200 would print as -56 if the byte were read as
  // signed.
  b[248] = 1;
  b[253] = 200;
  std::fill(b.begin() + 264, b.begin() + 296, 'h');  // 32 bytes, no zero
  PutBe(b, 296, 0xC0A8000A, 4);
  PutBe(b, 300, 0xFFFFFF00, 4);
  PutBe(b, 304, 0xC0A80001, 4);
  PutBe(b, 308, 0xFFFFFFFF, 4);  // Total Print -1
  PutBe(b, 312, 0x01020003, 4);  // 1.02.0003
  PutBe(b, 316, 0x00010002, 4);  // 0001.0002
  // The nine version words run from 312 to 347 in CSV order, so offset 340 is the Carriage row.
  // Its hex letters pin the letter case: the expected text is a.0B.0C0D.
  PutBe(b, 340, 0x0A0B0C0D, 4);
  PutBe(b, 348, 100, 2);
  PutBe(b, 356, 0xFFFF, 2);  // Remaining Ink (W) "-"
  // The top bit alone shows that a start timing is printed as a signed number: -2147483648.
  PutBe(b, 360, 0x80000000, 4);
  // Dates count seconds from 1 January 2000. Adding 946684800, the seconds from 1970 to 2000, in
  // 32 bits turns 0xFFFFFFFF into 946684799, one second before 2000.
  PutBe(b, 364, 0xFFFFFFFF, 4);    // 31/12/1999 23:59:59
  // 1200798848 + 946684800 = 2147483648, the first sum that no longer fits a signed 32-bit time,
  // so the row shows a dash instead of a date.
  PutBe(b, 368, 1200798848, 4);    // "-"
  // 3348282495 + 946684800 = 4294967295, the last sum with the top bit set. This value and the one
  // at 368 are thus the two ends of the range that prints as a dash.
  PutBe(b, 376, 3348282495u, 4);   // "-"
  // This is one more than the value before, but in a start-timing row, which is printed as a plain
  // signed number and not as a date: 3348282496 - 4294967296 = -946684800.
  PutBe(b, 380, 3348282496u, 4);   // a Decimal: -946684800
  PutBe(b, 384, 86400 + 3661, 4);  // 02/01/2000 01:01:01
  return b;
}

// The ink-version payload: four status bytes, then (index, version) pairs.
Bytes InkPayload() { return {9, 9, 9, 0, 0, 0, 0, 5, 1, 7, 12, 9, 4, 3}; }

// The expected text follows StatusBlock() row by row, so a change to one needs the same change in
// the other. Each error row has twenty words: where the first one is set, nineteen zeros follow
// it, and in the Warning row they come before it.
const std::string kStatusCsv =
    "\"Printer Status\",00000001\n"
    "\"Platen Status\",12345678\n"
    "\"Fatal Error\",ABCD" +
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
    ",0102\n"
    "\"Current File\",\"job \"\"1\"\".prn\"\n"
    "\"Current JobID\",0000002A\n";

// The host name fills its 32 bytes with no closing zero, so exactly 32 letters here prove that the
// reader stops at the field's end and does not run on into the IP address at 296.
const std::string kSettingsCsv =
    "\"Print Direction\",1\n\"Back Light\",0\n\"Auto Screen Erase Time\",0\n\"Menu TimeOut Setting\",0\n"
    "\"Speaker Volume\",0\n\"Temperature\",200\n\"Low Temperature Mode\",0\n\"Auto Cleaning Setting\",0\n"
    "\"Auto Cleaning Start Timing\",0\n\"Flushing Interval Setting\",0\n\"Flushing Volume Setting\",0\n"
    "\"Auto Job Delete\",0\n\"Rcvng Prnt Setting\",0\n\"Print Button Disable\",0\n\"Menu Lock\",0\n\"DHCP\",0\n"
    "\"Host Name\",\"" +
    std::string(32, 'h') +
    "\"\n"
    "\"IP Address\",192.168.0.10\n\"Subnet Mask\",255.255.255.0\n\"Default Gateway\",192.168.0.1\n";

// A stored zero is a valid date, the start of the count, and not a missing one. The text holds
// only in UTC, which the fixture sets before each test.
const std::string kZeroTime = "01/01/2000 00:00:00";
// A version word prints its first byte in hex without padding, the second with two digits and the
// low half with four, so 0x01020003 gives 1.02.0003. The FPGA row is the exception, with two
// four-digit halves. The last five rows come from the ink answer: indices 0, 1 and 4 are K, Y and
// W, and colours without a pair print 0.
const std::string kInformationCsv =
    "\"Total Print\",-1\n"
    "\"Firm Version (Main PCB)\",1.02.0003\n"
    "\"Firm Version (Common FPGA (Maintenance, Ink))\",0001.0002\n"
    "\"Firm Version (LCD)\",0.00.0000\n\"Firm Version (Head)\",0.00.0000\n"
    "\"Firm Version (Message data)\",0.00.0000\n\"Firm Version (Font data)\",0.00.0000\n"
    "\"Firm Version (Test print data)\",0.00.0000\n\"Firm Version (Carriage)\",a.0B.0C0D\n"
    "\"Firm Version (Platen)\",0.00.0000\n"
    "\"Remaining Ink (K)\",100\n\"Remaining Ink (Y)\",0\n\"Remaining Ink (C)\",0\n\"Remaining Ink (M)\",0\n"
    "\"Remaining Ink (W)\",-\n\"Cleaning Solution\",0\n"
    "\"Auto Cleaning (Start Timing)\",-2147483648\n"
    "\"Auto Cleaning (Last Date)\",31/12/1999 23:59:59\n"
    "\"White Ink Circulation\",-\n"
    "\"White Ink Refilling\"," +
    kZeroTime +
    "\n"
    "\"Cap/Wiper Cleaning (Last Date)\",-\n"
    "\"Cap/Wiper Cleaning (Start Timing)\",-946684800\n"
    "\"Nozzle Guards Cleaning (Last Date)\",02/01/2000 01:01:01\n"
    "\"Nozzle Guards Cleaning (Start Timing)\",0\n"
    "\"Replace Maintenance Unit (Last Date)\"," +
    kZeroTime +
    "\n"
    "\"Replace Maintenance Unit (Start Timing)\",0\n"
    "\"Replace Mist Fun Filter (Total prints)\",0\n"
    "\"V-rating's settings (Last Date)\"," +
    kZeroTime +
    "\n"
    "\"Firing Adjustment (Last Date)\"," +
    kZeroTime +
    "\n"
    "\"Platen-rolling adjustment (Last Date)\"," +
    kZeroTime +
    "\n"
    "\"White/Color Alignment (Last Date)\"," +
    kZeroTime +
    "\n"
    "\"ICStickVerK\",5\n\"ICStickVerY\",7\n\"ICStickVerC\",0\n\"ICStickVerM\",0\n\"ICStickVerW\",3\n";

class Services : public qvtest::ServicesTest<> {
 protected:
  // The prefix keeps this program's folders apart from those of other test programs. The receive
  // time-out stays at the fixture's 400 ms, which bounds how long the tests with a silent or cut
  // answer wait.
  Services() : ServicesTest("qv-svc-") {}
};

// A network printer whose status port answers the status pair.
struct StatusPrinter : qvtest::ControlNetPrinter {
  // The number picks the printer's loopback address, and the tests here use different ones. The
  // ink answer's command is the request's plus 0x100, but the status answer's is not: 0x0021 is
  // answered by 0x013A. A test can replace either answer afterwards.
  explicit StatusPrinter(int n) : ControlNetPrinter(n) {
    control.SetAnswer(0x0021, ControlAnswer{0x013A, StatusBlock(), {}});
    control.SetAnswer(0x0019, ControlAnswer{0x0119, InkPayload(), {}});
  }
  // Widening character by character is enough because a dotted IPv4 address is plain ASCII.
  std::u16string name() const { return std::u16string(address.begin(), address.end()); }
};

TEST_F(Services, NetworkStatusWritesGoldenCsvs) {
  StatusPrinter p(11);
  const auto s = P("status.csv"), t = P("settings.csv"), i = P("information.csv");
  ASSERT_EQ(svc::GetStatus(qvr800::kServiceModel, p.name().c_str(), s.c_str(), t.c_str(), i.c_str()), 0);
  EXPECT_EQ(F("status.csv"), kStatusCsv);
  EXPECT_EQ(F("settings.csv"), kSettingsCsv);
  EXPECT_EQ(F("information.csv"), kInformationCsv);
  const auto requests = p.control.Requests();
  // One fetch of the block serves all three CSVs, so the whole call costs two requests: the status
  // first, then the ink versions.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, 0x0021);
  EXPECT_EQ(requests[0].payload, Bytes(4, 0));
  EXPECT_EQ(requests[1].command, 0x0019);
  // The call must undo any socket start of its own before it returns, so the count is back at
  // zero.
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

TEST_F(Services, StatusPathsNullAndStandardOutput) {
  StatusPrinter p(12);
  // A null path skips that CSV but not the fetch, so a caller can pass three nulls just to learn
  // whether the printer answers properly.
  ASSERT_EQ(svc::GetStatus(qvr800::kServiceModel, p.name().c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(p.control.Requests().size(), 2u);  // fetched, nothing written
  EXPECT_TRUE(fs::is_empty(dir_));
  testing::internal::CaptureStdout();
  // The result is kept and checked only after the capture has ended, because a failure message
  // printed during the capture would be swallowed with the output.
  const int32_t rc = svc::GetStatus(qvr800::kServiceModel, p.name().c_str(), nullptr, u"", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kSettingsCsv);
  EXPECT_EQ(rc, 0);
  // The folder "no" does not exist, so the file cannot be created. Each of the next three calls
  // gives this path for one CSV and null for the others, which ties each error code to its own
  // file.
  const std::u16string missing = (dir_ / "no" / "x.csv").u16string();
  EXPECT_EQ(svc::GetStatus(qvr800::kServiceModel, p.name().c_str(), missing.c_str(), nullptr, nullptr),
            code::kStatusFile);
  EXPECT_EQ(svc::GetStatus(qvr800::kServiceModel, p.name().c_str(), nullptr, missing.c_str(), nullptr),
            code::kSettingsFile);
  EXPECT_EQ(svc::GetStatus(qvr800::kServiceModel, p.name().c_str(), nullptr, nullptr, missing.c_str()),
            code::kInformationFile);
  EXPECT_EQ(svc::GetStatus(qvr800::kServiceModel, u"no such printer", nullptr, nullptr, nullptr), code::kStatusConnect);
}

TEST_F(Services, StatusAnswersThatAreRejected) {
  struct Case {
    const char* name;
    // Runs after the constructor has installed two good answers, so a case changes only the one
    // thing it is about.
    std::function<void(StatusPrinter&)> setup;
    int32_t expected;
  };
  // Once the printer has answered the echo, a fault in either the status or the ink exchange gives
  // the same code, kStatusInk. Only the missing echo answer gives kStatusConnect.
  const std::vector<Case> cases = {
      {"split answer passes",
       [](StatusPrinter& p) {
         // The first piece of 3 bytes ends inside the 8-byte header, so the receiver has to gather
         // pieces for the header as well as for the payload.
         p.control.SetShape(ControlShape{.pieces = {3, 100, 200}});
       },
       0},
      {"wrong answer command", [](StatusPrinter& p) { p.control.SetShape(ControlShape{.command = 0x0137}); },
       code::kStatusInk},
      {"byte 11 set",
       [](StatusPrinter& p) {
         // The payload starts after an 8-byte header, so payload byte 3 is byte 11 of the answer.
         // Byte 2 is already 1 in the good block and passes, which leaves byte 3 as the only cause
         // of the refusal.
         Bytes b = StatusBlock();
         b[3] = 1;
         p.control.SetAnswer(0x0021, ControlAnswer{0x013A, b, {}});
       },
       code::kStatusInk},
      {"short status block",
       [](StatusPrinter& p) {
         // The bytes are all zero, so the status byte is good and only the length, 700 instead of
         // 704, can be the reason for the refusal.
         p.control.SetAnswer(0x0021, ControlAnswer{0x013A, Bytes(700, 0), {}});
       },
       code::kStatusInk},
      {"ink answer with byte 11 set",
       [](StatusPrinter& p) {
         // The status answer stays good here, so this case fails in the second exchange.
         Bytes b = InkPayload();
         b[3] = 1;
         p.control.SetAnswer(0x0019, ControlAnswer{0x0119, b, {}});
       },
       code::kStatusInk},
      {"silence", [](StatusPrinter& p) { p.control.SetShape(ControlShape{.silent = true}); }, code::kStatusInk},
      {"no echo answer", [](StatusPrinter& p) { p.echo.SetUnreachable(qp::ParseIpv4(p.address)); },
       code::kStatusConnect},
  };
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own printer on its own address, 20 to 26, so a shape or answer set by
    // one case cannot leak into the next.
    StatusPrinter p(n++);
    c.setup(p);
    EXPECT_EQ(svc::GetStatus(qvr800::kServiceModel, p.name().c_str(), nullptr, nullptr, nullptr), c.expected);
  }
}

// A spooler printer whose name also resolves as a host is a spooler printer:
// its USB road is used and the host of that name never hears from it.
TEST_F(Services, ASpoolerNameIsNeverTakenAsAHost) {
  // This host would answer a status request properly, so a call that reached it by mistake would
  // return 0 and the checks below would notice.
  StatusPrinter net(13);
  qvtest::UsbMachine usb;
  qp::PrinterInfo info;
  info.name = net.address;
  // The spooler entry has the host's address as its name but the USB machine's port, so the name
  // alone could lead either way.
  info.port = usb.port;
  info.driver = "Velmora QVR800";
  ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  EXPECT_FALSE(svc::IsNetworkPrinter(net.address));
  // Zero means that there is no address: a spooler name is turned down before it is resolved, even
  // when it is a valid dotted address.
  EXPECT_EQ(prn::GetPrinterIPv4(net.address), 0u);
  // The USB printer has no status answer set, so the USB road fails in the fetch. The network road
  // would have reported a different code or success.
  EXPECT_EQ(svc::GetStatus(qvr800::kServiceModel, net.name().c_str(), nullptr, nullptr, nullptr), code::kStatusFetch);
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, net.name().c_str(), 0, 0), code::kControlConnect);
  EXPECT_TRUE(net.control.Requests().empty());
  // An unknown name still resolves.
  EXPECT_NE(prn::GetPrinterIPv4(qvtest::TestAddress(14)), 0u);
}

TEST_F(Services, InkVersionPairs) {
  // The later pair wins; index 12 is skipped; indices without a pair read 0.
  const auto ink = svc::DecodeInkVersions(Bytes{0, 0, 0, 0, 0, 5, 1, 7, 12, 9, 4});
  // The eleven bytes read as (0,0), (0,0), (0,5), (1,7), (12,9) and a lone 4. Index 0 ends as 5
  // because the later pair replaces the zeros, and the 4 is dropped because its version is
  // missing.
  EXPECT_EQ(ink, (std::array<uint8_t, 10>{5, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The network ink answer's payload opens with the answer's four status bytes
// (the last the status byte the answer check wants 0); only what follows is
// (index, version) pairs. Status bytes that read like pairs (index 2 version
// 6, index 3) set no ink version.
TEST_F(Services, NetworkInkVersionsSkipTheAnswersStatusBytes) {
  StatusPrinter p(15);
  p.control.SetAnswer(0x0019, ControlAnswer{0x0119, Bytes{2, 6, 3, 0, 0, 5, 1, 7, 4, 3, 12, 9, 12, 9}, {}});
  const auto i = P("information.csv");
  ASSERT_EQ(svc::GetStatus(qvr800::kServiceModel, p.name().c_str(), nullptr, nullptr, i.c_str()), 0);
  // Decoding from the first byte would take (2,6) as a pair and print 6 for ICStickVerC, where the
  // expected text has 0.
  EXPECT_EQ(F("information.csv"), kInformationCsv);
}

TEST_F(Services, UsbStatusWritesUntilTheBlockEnds) {
  qvtest::UsbMachine usb;
  Bytes block = StatusBlock();
  // The job ID takes bytes 568 to 571, so a block of 570 bytes ends in the middle of it, while
  // every row before it is still complete.
  block.resize(570);
  usb.printer.SetAnswer(172, {AnswerItem{115, block}});
  Bytes ink{0, 0, 0, 0};
  for (uint8_t b : Bytes{0, 5, 1, 7, 4, 3}) ink.push_back(b);
  usb.printer.SetAnswer(168, {AnswerItem{168, ink}});
  const std::u16string name(usb.name.begin(), usb.name.end());
  const auto s = P("status.csv"), i = P("information.csv");
  // A short block is not refused as a whole on the USB road: the rows it covers are written, and
  // the code reports that the file is incomplete.
  EXPECT_EQ(svc::GetStatus(qvr800::kServiceModel, name.c_str(), s.c_str(), nullptr, nullptr), code::kStatusFile);
  std::string want = kStatusCsv;
  // Cutting the full text at the job ID row leaves what must be in the file, with no partial row
  // at the end.
  want.resize(want.find("\"Current JobID\""));
  EXPECT_EQ(F("status.csv"), want);
  block = StatusBlock();
  usb.printer.SetAnswer(172, {AnswerItem{115, block}});
  ASSERT_EQ(svc::GetStatus(qvr800::kServiceModel, name.c_str(), nullptr, nullptr, i.c_str()), 0);
  // With the whole block, the USB road gives the same text as the network road, so one expected
  // CSV serves both.
  EXPECT_EQ(F("information.csv"), kInformationCsv);
}

TEST_F(Services, ControlCodes) {
  qvtest::ControlNetPrinter p(40);
  const std::u16string name(p.address.begin(), p.address.end());
  // Code c goes out as command c + 1 and is answered by command c + 0x101. Code 6 is the long one:
  // 8 header bytes and 436 payload bytes make its 444-byte answer.
  for (uint16_t c = 0; c < 8; ++c)
    p.control.SetAnswer(c + 1, ControlAnswer{uint16_t(c + 0x101), Bytes(c == 6 ? 436 : 4, 0), {}});
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 8, 0), code::kControlBadCode);
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), -1, 0), code::kControlBadCode);
  // Codes outside 0 to 7 are refused before the printer is contacted. Checking this first also
  // lets the loop below count exactly eight requests.
  EXPECT_TRUE(p.control.Requests().empty());
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), c, 0), 0) << c;
  const auto requests = p.control.Requests();
  ASSERT_EQ(requests.size(), 8u);
  for (size_t c = 0; c < 8; ++c) {
    EXPECT_EQ(requests[c].command, c + 1);
    EXPECT_EQ(requests[c].payload, Bytes(4, 0));
  }
  // Code 6 needs the whole 444-byte answer; the same header with another length is refused.
  p.control.SetAnswer(7, ControlAnswer{0x0107, Bytes(436, 0), 440});
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 6, 0), code::kControlAnswer);
  p.control.SetAnswer(7, ControlAnswer{0x0107, Bytes(4, 0), {}});
  // Four payload bytes are a full answer for the other codes but not for code 6, so the expected
  // length depends on the code.
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 6, 0), code::kControlAnswer);
  // Payload byte 3 decides: 00 00 01 00 passes, 00 00 00 01 does not.
  p.control.SetAnswer(1, ControlAnswer{0x0101, Bytes{0, 0, 1, 0}, {}});
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 0, 0), 0);
  p.control.SetAnswer(1, ControlAnswer{0x0101, Bytes{0, 0, 0, 1}, {}});
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 0, 0), code::kControlAnswer);
  // The first piece of 5 bytes splits the 8-byte header. The shape stays set on the printer, so it
  // applies to any later answer too.
  p.control.SetShape(ControlShape{.pieces = {5}});
  p.control.SetAnswer(1, ControlAnswer{0x0101, Bytes(4, 0), {}});
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 0, 0), 0);
  // A name that is neither a network printer nor a resolvable host.
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, u"no such printer", 0, 0), code::kControlConnect);
}

TEST_F(Services, ServiceStart) {
  qvtest::NetPrinter p(41);
  const std::u16string name(p.address.begin(), p.address.end());
  AnswerItem ok = ResultItem(89, 0);
  // The answer carries a number in bytes 4 to 7, which the call prints as eight hex digits with
  // leading zeros and no line end: 0xBEEF01 gives 00BEEF01.
  PutBe(ok.data, 4, 0xBEEF01, 4);
  p.printer.SetAnswer(137, {ok});
  // Code 3 is valid for a plain control call, but not with the service selector. It is refused
  // with a code of its own and nothing is sent.
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 3, svc::kServiceModeSelector),
            code::kServiceBadCode);
  EXPECT_TRUE(p.printer.Requests().empty());
  testing::internal::CaptureStdout();
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 10, svc::kServiceModeSelector), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "00BEEF01");
  const auto requests = p.printer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].items.size(), 2u);
  EXPECT_EQ(requests[0].items[1].id, 137);
  Bytes payload(svc::kServiceStartPayload.begin(), svc::kServiceStartPayload.end());
  // The item arrives zero-padded to 8 bytes, so the expected bytes are padded the same way before
  // they are compared.
  payload.resize(8, 0);
  EXPECT_EQ(requests[0].items[1].payload, payload);
  // Result 1 is the printer's refusal and has its own code. Another nonzero result, such as the 7
  // below, counts as a failure.
  p.printer.SetAnswer(137, {ResultItem(89, 1)});
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 10, svc::kServiceModeSelector),
            code::kServiceRefused);
  p.printer.SetAnswer(137, {ResultItem(89, 7)});
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 10, svc::kServiceModeSelector),
            code::kServiceFailed);
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, u"no such printer", 10, svc::kServiceModeSelector),
            code::kServiceOpen);
}

// A log block item: head (word, number, length, last flag, 3 unused) + data.
AnswerItem LogBlock(uint32_t number, Bytes data, bool last) {
  // The head is 16 bytes, with big-endian numbers. For block 2 holding the single byte 6, bytes 4
  // to 7 give 2, bytes 8 to 11 give 1, byte 12 is 1 if it is the last, and the 6 is at byte 16.
  Bytes b(16, 0);
  PutBe(b, 4, number, 4);
  PutBe(b, 8, uint32_t(data.size()), 4);
  b[12] = last ? 1 : 0;
  b.insert(b.end(), data.begin(), data.end());
  return AnswerItem{6, b};
}

TEST_F(Services, LogAndNumbers) {
  qvtest::NetPrinter p(42);
  const std::u16string name(p.address.begin(), p.address.end());
  // The blocks arrive as 1, 0, 2, and the file must hold them by number: 1 2 3 from block 0, 4 5
  // from block 1 and 6 from block 2.
  p.printer.SetAnswer(35, {LogBlock(1, {4, 5}, false), LogBlock(0, {1, 2, 3}, false), LogBlock(2, {6}, true)});
  const auto log = P("log.bin");
  ASSERT_EQ(svc::FetchLogToFile(name.c_str(), log.c_str()), 0);
  EXPECT_EQ(F("log.bin"), std::string("\x01\x02\x03\x04\x05\x06", 6));
  // A log the printer cuts, or closes before its first block, never takes
  // the name: the log there before keeps its bytes.
  const std::string whole = F("log.bin");
  // No block carries the last flag, so the transfer never completes, although the one block that
  // did arrive is valid.
  p.printer.SetAnswer(35, {LogBlock(0, {1}, false)});
  EXPECT_EQ(svc::FetchLogToFile(name.c_str(), log.c_str()), code::kLogTransfer);
  EXPECT_EQ(F("log.bin"), whole);
  p.printer.SetAnswer(35, {});
  EXPECT_EQ(svc::FetchLogToFile(name.c_str(), log.c_str()), code::kLogTransfer);
  EXPECT_EQ(F("log.bin"), whole);
  const std::u16string missing = (dir_ / "no" / "x").u16string();
  EXPECT_EQ(svc::FetchLogToFile(name.c_str(), missing.c_str()), code::kLogFile);
  EXPECT_EQ(svc::FetchLogToFile(u"no such printer", log.c_str()), code::kLogOpen);
  // A log that cannot be stored whole is a failed transfer, not a success,
  // and the log there before stays; a device is no log file.
  p.printer.SetAnswer(35, {LogBlock(0, Bytes(70000, 7), true)});
  const std::string before = F("log.bin");
  {
    // The log's 70000 bytes go far past the 4096 allowed, so the write fails partway. The inner
    // scope lifts the limit again before the old file is compared.
    qvtest::ScopedFileSizeLimit disk(4096);
    EXPECT_EQ(svc::FetchLogToFile(name.c_str(), log.c_str()), code::kLogTransfer);
  }
  EXPECT_EQ(F("log.bin"), before);
  if (fs::exists("/dev/full")) {
    EXPECT_EQ(svc::FetchLogToFile(name.c_str(), u"/dev/full"), code::kLogFile);
    // The name must still be a device afterwards: a fetch that moved a finished file onto the name
    // would have replaced it.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }

  Bytes ids(46, 0);
  // The 18 digits fill bytes 4 to 21 and the serial number starts right behind them at 22, with no
  // zero between. The code therefore has to be read by its length, not up to a terminator.
  const std::string digits = "123456789012345678";
  std::copy(digits.begin(), digits.end(), ids.begin() + 4);
  ids[22] = 'S';
  ids[23] = 'N';
  // The first bytes check that small values keep two digits and that letters are lower case: 0x00
  // and 0x0A print as 00:0a. The address ends at byte 45, the last of the item.
  const Bytes mac{0x00, 0x0A, 0xFF, 0x10, 0x20, 0x30};
  std::copy(mac.begin(), mac.end(), ids.begin() + 40);
  p.printer.SetAnswer(108, {AnswerItem{60, ids}});
  const auto c = P("code.txt"), m = P("mac.txt");
  testing::internal::CaptureStdout();
  const int32_t rc = svc::GetPrinterNumbers(name.c_str(), c.c_str(), u"", m.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SN");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(F("code.txt"), digits);
  EXPECT_EQ(F("mac.txt"), "00:0a:ff:10:20:30");
  EXPECT_EQ(svc::GetPrinterNumbers(name.c_str(), c.c_str(), missing.c_str(), m.c_str()), code::kNumberSerialFile);
  // Twenty bytes end inside the code field, so the answer is refused as a failed fetch, even
  // though the code is the only number asked for.
  ids.resize(20);
  p.printer.SetAnswer(108, {AnswerItem{60, ids}});
  EXPECT_EQ(svc::GetPrinterNumbers(name.c_str(), c.c_str(), nullptr, nullptr), code::kNumberFetch);
  EXPECT_EQ(svc::GetPrinterNumbers(u"no such printer", c.c_str(), nullptr, nullptr), code::kNumberOpen);
}

TEST_F(Services, OptionalEquipment) {
  qvtest::UsbMachine usb;
  Bytes status(32, 0);
  // The result is byte 5 of the status item, returned as it stands. The other bytes are zero, so
  // reading a neighbour would show.
  status[5] = 0x2B;
  usb.printer.SetAnswer(27, {AnswerItem{0, status}});
  const std::u16string name(usb.name.begin(), usb.name.end());
  EXPECT_EQ(svc::GetOptionalEquipment(qvr800::kServiceModel, name.c_str()), 0x2B);
  // Another model, and a file-output printer: no contact.
  qp::DriverInfo other;
  other.name = "Velmora QVR max";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(other));
  // Each of the two printers differs from a good one in one point. The first has another driver on
  // the live USB port, and the second has the right driver but prints to FILE:.
  for (auto [printer, driver, port] : {std::tuple{"Other model", "Velmora QVR max", usb.port},
                                       std::tuple{"To a file", "Velmora QVR800", std::string("FILE:")}}) {
    qp::PortInfo pi;
    pi.name = port;
    qp::Spooler::AddPort(pi);
    qp::PrinterInfo info;
    info.name = printer;
    info.port = port;
    info.driver = driver;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  }
  // The successful call above has already made requests, so the check compares with the count so
  // far instead of with zero.
  const size_t before = usb.printer.Requests().size();
  EXPECT_EQ(svc::GetOptionalEquipment(qvr800::kServiceModel, u"Other model"), code::kEquipmentOtherModel);
  EXPECT_EQ(svc::GetOptionalEquipment(qvr800::kServiceModel, u"To a file"), code::kEquipmentFileOutput);
  EXPECT_EQ(usb.printer.Requests().size(), before);
  // Four bytes end before byte 5, so there is nothing to return and the call fails instead of
  // reading past the item.
  usb.printer.SetAnswer(27, {AnswerItem{0, Bytes{0, 0, 0, 5}}});
  EXPECT_EQ(svc::GetOptionalEquipment(qvr800::kServiceModel, name.c_str()), code::kEquipmentFetch);
}

// The adjustment payloads as the printer receives them.
TEST_F(Services, AdjustmentPayloads) {
  qvtest::UsbMachine usb;
  // Each adjustment request is answered by an item with another id and result 0, which means
  // success. Without these answers, every call below would end in its operation code.
  for (auto [request, answer] : {std::pair{72, 52}, {46, 34}, {63, 35}, {109, 61}, {114, 62}})
    usb.printer.SetAnswer(uint16_t(request), {ResultItem(uint16_t(answer), 0)});
  const std::u16string name(usb.name.begin(), usb.name.end());
  const char16_t* n = name.c_str();
  // The payloads of the adjustment items of every request since the last call.
  qvtest::PayloadsSince payloads(usb.printer, 22);
  const auto B = &qvtest::ByteList;
  ASSERT_EQ(svc::FiringAdjust(qvr800::kServiceModel, n, 0, 3), 0);
  // Each call of payloads() moves its mark to the newest request, so it has to follow every
  // adjustment. If one were left out, its payload would turn up in the next comparison.
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 0, 0, 6, 0, 0, 0, 0})});
  ASSERT_EQ(svc::FiringAdjust(qvr800::kServiceModel, n, 1, 3), 0);
  // Byte 1 carries the selector, here 1, and byte 3 the value doubled: 3 goes out as 6.
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 1, 0, 6, 0, 0, 0, 0})});
  ASSERT_EQ(svc::FiringAdjust(qvr800::kServiceModel, n, 0, 100), 0);  // 200 wraps: -56
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 0, 0, 0xC8, 0, 0, 0, 0})});
  ASSERT_EQ(svc::ResetFiringAdjust(qvr800::kServiceModel, n, 1), 0);
  // A reset uses the same request with byte 2 set to 1 and the value left at 0.
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 1, 1, 0, 0, 0, 0, 0})});
  ASSERT_EQ(svc::PlatenAdjust(qvr800::kServiceModel, n, 5, -2), 0);  // rvs first
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({0, 0xFE, 5, 0, 0, 0, 0, 0})});
  ASSERT_EQ(svc::ResetPlatenAdjust(qvr800::kServiceModel, n), 0);
  // For the platen, byte 0 marks the reset, and it is 0 when values are sent.
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 0, 0, 0, 0, 0, 0, 0})});
  ASSERT_EQ(svc::PlatenAdjust2(qvr800::kServiceModel, n, 1, -1, 0x102, 4), 0);
  // Each argument is cut to its low byte: -1 becomes 0xFF and 0x102 becomes 2. Values outside a
  // byte are not refused here.
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 0xFF, 2, 4, 0, 0, 0, 0})});
  ASSERT_EQ(svc::WhiteColorAdjust(qvr800::kServiceModel, n, 3, 4), 0);
  // One call sends two payloads, and their order is part of the check: first with byte 0 at 1 and
  // both values doubled, 3 and 4 as 6 and 8, then with byte 0 at 0 and the values as given.
  EXPECT_EQ(payloads(), (std::vector<Bytes>{B({1, 0, 6, 8, 0, 0, 0, 0}), B({0, 0, 3, 4, 0, 0, 0, 0})}));
  ASSERT_EQ(svc::ResetWhiteColorAdjust(qvr800::kServiceModel, n), 0);
  // The reset sends the same pair in the same order, with byte 1 set to 1 and no values.
  EXPECT_EQ(payloads(), (std::vector<Bytes>{B({1, 1, 0, 0, 0, 0, 0, 0}), B({0, 1, 0, 0, 0, 0, 0, 0})}));
  ASSERT_EQ(svc::VRating(qvr800::kServiceModel, n, 1, 17), 0);
  // The two arguments go to the last byte of each four-byte half. Both are the highest accepted
  // here, as the calls with 2 and 18 below are refused.
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({0, 0, 0, 1, 0, 0, 0, 17})});
  // The library's range check and the printer's own refusal are operation failures.
  EXPECT_EQ(svc::VRating(qvr800::kServiceModel, n, 2, 1), code::kVRatingFailed);
  EXPECT_EQ(svc::VRating(qvr800::kServiceModel, n, 0, 18), code::kVRatingFailed);
  usb.printer.SetAnswer(46, {ResultItem(34, 5)});
  EXPECT_EQ(svc::FiringAdjust(qvr800::kServiceModel, n, 0, 1), code::kFiringFailed);
}

TEST_F(Services, AdjustmentCodesOpenVersusOperation) {
  struct Case {
    const char* name;
    // Takes the name as an argument, so the same call can run once with an unknown printer and
    // once with a silent one.
    std::function<int32_t(const char16_t*)> call;
    int32_t open, operation;
  };
  // The codes are written as numbers so that the values callers see are pinned. In each pair the
  // operation code is one below the open code: -5501 and -5502, up to -5515 and -5516.
  const std::vector<Case> cases = {
      {"v-rating", [](const char16_t* n) { return svc::VRating(qvr800::kServiceModel, n, 0, 1); }, -5501, -5502},
      {"reset firing", [](const char16_t* n) { return svc::ResetFiringAdjust(qvr800::kServiceModel, n, 0); }, -5503,
       -5504},
      {"firing", [](const char16_t* n) { return svc::FiringAdjust(qvr800::kServiceModel, n, 0, 1); }, -5505, -5506},
      {"reset platen", [](const char16_t* n) { return svc::ResetPlatenAdjust(qvr800::kServiceModel, n); }, -5507,
       -5508},
      {"platen", [](const char16_t* n) { return svc::PlatenAdjust(qvr800::kServiceModel, n, 1, 1); }, -5509, -5510},
      {"platen 2", [](const char16_t* n) { return svc::PlatenAdjust2(qvr800::kServiceModel, n, 1, 1, 1, 1); }, -5511,
       -5512},
      {"reset alignment", [](const char16_t* n) { return svc::ResetWhiteColorAdjust(qvr800::kServiceModel, n); }, -5513,
       -5514},
      {"alignment", [](const char16_t* n) { return svc::WhiteColorAdjust(qvr800::kServiceModel, n, 1, 1); }, -5515,
       -5516},
  };
  // A printer that opens but never answers gives the operation code.
  qvtest::UsbMachine usb;
  usb.printer.SetShape(qvemu::bidi::Shape{.silent = true});
  const std::u16string name(usb.name.begin(), usb.name.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This name is in no spooler list, so the call fails before anything is sent and gives the
    // open code.
    EXPECT_EQ(c.call(u"not a spooler printer"), c.open);
    EXPECT_EQ(c.call(name.c_str()), c.operation);
  }
}

}  // namespace
}  // namespace qv::modelapi::test

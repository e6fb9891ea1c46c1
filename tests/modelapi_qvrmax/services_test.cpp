// QVRmax's printer services against the printer emulator with the QVRmax
// profile: the status port (48001) and the job port (48000) of a network
// printer on this process's loopback block, and a USB printer behind the
// spooler stand-in. TZ=UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "control_fixture.h"
#include "modelapi/codes.h"
#include "modelapi/services.h"
#include "platform/socket.h"
#include "platform/spooler.h"
#include "printerlib/discovery.h"
#include "services_fixture.h"
#include "sister_services_support.h"
#include "qvemu/model_profiles.h"
#include "qvr800/qvr800_services.h"
#include "qvrmax/qvrmax_services.h"
#include "usb_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace fs = std::filesystem;
namespace code = qv::modelapi::code;
namespace svc = qv::modelapi::service;
namespace qp = qv::platform;
namespace emu = qvemu::bidi;
using emu::AnswerItem;
using emu::ControlAnswer;
using emu::ResultItem;
using Bytes = std::vector<uint8_t>;

const svc::ServiceModel& kMax = qvrmax::kServiceModel;
const emu::ModelProfile& MaxProfile() { return emu::Profile(emu::SisterModel::kQvrMax); }

using qvtest::PutBe;
using qvtest::Repeat;
using qvtest::Slurp;
using qvtest::Wide;

// A 700-byte status block with a distinct value in every row of the three
// tables. Byte 0 (the USB answer code) and byte 3 (byte 11 of the network
// answer) stay zero, so the same bytes serve both roads.
Bytes StatusBlock() {
  // The tables' own fields run from offset 348 to 427 without a gap: two of 2 bytes, then nineteen
  // of 4. A field moved or resized here shifts the ones after it, so its row in the expected CSV
  // has to follow.
  Bytes b(700, 0);
  qvtest::PutSisterStatusHead(b, 428);
  // Written to the CSV in hexadecimal, as 7F, while byte 697 comes out as the plain number 3.
  b[698] = 0x7F;             // End Status
  b[697] = 3;                // Roll Attaching
  PutBe(b, 348, 0xFFFF, 2);  // "-"
  PutBe(b, 350, 500, 2);
  PutBe(b, 352, 7, 4);
  PutBe(b, 356, 0, 4);  // 01/01/2000 00:00:00
  PutBe(b, 360, 86400 + 3661, 4);
  // Dates are seconds from 01/01/2000, which is 946684800 in Unix time. Adding 0xFFFFFFFF in 32
  // bits gives 946684799, one second before the base.
  PutBe(b, 364, 0xFFFFFFFF, 4);  // wraps to 31/12/1999 23:59:59
  // 946684800 + 1200798848 is 2147483648, exactly 2^31 and so the first second that a signed
  // 32-bit time cannot hold. A smaller value here would give an ordinary date and miss the limit.
  PutBe(b, 368, 1200798848, 4);  // past 2038: no local time, "-"
  PutBe(b, 372, 8, 4);
  PutBe(b, 376, 3600, 4);
  PutBe(b, 380, 9, 4);
  PutBe(b, 384, 60, 4);
  PutBe(b, 388, 10, 4);
  PutBe(b, 392, 1, 4);
  PutBe(b, 396, 11, 4);
  PutBe(b, 400, 12, 4);
  PutBe(b, 404, 13, 4);
  PutBe(b, 408, 2 * 86400, 4);
  PutBe(b, 412, 3 * 86400, 4);
  // 31 days reach 1 February, printed 01/02/2000, which fixes the day-before-month order. The 366
  // days below land on 01/01/2001 because 2000 is a leap year.
  PutBe(b, 416, 31 * 86400, 4);
  PutBe(b, 420, 366 * 86400, 4);
  PutBe(b, 424, 7200, 4);
  return b;
}

// "End Status" has to stay the last row: the USB test cuts this text at that row to get what a
// short block yields.
const std::string kStateCsv = qvtest::SisterStateCsvHead() + "\"End Status\",7F\n";

const std::string kSettingsCsv = qvtest::SisterSettingsCsv() + "\"Roll Attaching\",3\n";

// From "Remaining Ink (W12)" down, the rows follow the fields of StatusBlock in offset order, 348
// to 424, so the two are edited together. For example, 86400 + 3661 at offset 360 is one day, one
// hour, one minute and one second past the base: 02/01/2000 01:01:01.
const std::string kMaintenanceCsv =
    "\"Total Print\",-1\n"
    "\"Firm Version (Main PCB)\",1.02.000A\n"
    "\"Firm Version (Maintenance PCB)\",2.03.0004\n"
    "\"Firm Version (LCD)\",a.0B.0C0D\n"
    "\"Firm Version (Head)\",3.00.0001\n"
    "\"Firm Version (Message data)\",4.00.0002\n"
    "\"Firm Version (Font data)\",5.00.0003\n"
    "\"Firm Version (Test print data)\",6.00.0004\n"
    "\"Remaining Ink (K)\",100\n\"Remaining Ink (Y)\",200\n\"Remaining Ink (C)\",300\n"
    "\"Remaining Ink (M)\",400\n\"Remaining Ink (W12)\",-\n\"Remaining Ink (W34)\",500\n"
    "\"Auto Cleaning (Start Timing)\",7\n"
    "\"Auto Cleaning (Last Date)\",01/01/2000 00:00:00\n"
    "\"White Ink Circulation\",02/01/2000 01:01:01\n"
    "\"White Ink Refilling\",31/12/1999 23:59:59\n"
    "\"Cap/Wiper Cleaning (Last Date)\",-\n"
    "\"Cap/Wiper Cleaning (Start Timing)\",8\n"
    "\"Nozzle Guards Cleaning (Last Date)\",01/01/2000 01:00:00\n"
    "\"Nozzle Guards Cleaning (Start Timing)\",9\n"
    "\"Replace Wiper Cleaner for Color (Last Date)\",01/01/2000 00:01:00\n"
    "\"Replace Wiper Cleaner for Color (Start Timing)\",10\n"
    "\"Replace Wiper Cleaner for White (Last Date)\",01/01/2000 00:00:01\n"
    "\"Replace Wiper Cleaner for White (Start Timing)\",11\n"
    "\"Replace Flushing Foam for Color\",12\n"
    "\"Replace Flushing Foam for White\",13\n"
    "\"CR Speed Adjustment (Last Date)\",03/01/2000 00:00:00\n"
    "\"V-rating's settings (Last Date)\",04/01/2000 00:00:00\n"
    "\"Firing Adjustment (Last Date)\",01/02/2000 00:00:00\n"
    "\"Platen-rolling adjustment (Last Date)\",01/01/2001 00:00:00\n"
    "\"White/Color Alignment (Last Date)\",01/01/2000 02:00:00\n";

// The tests take three things from the base: P makes the path handed to a service, F reads the
// file of that name back, and dir_ is the directory both work in.
class QvrMaxServices : public qvtest::ServicesTest<> {
 protected:
  QvrMaxServices() : ServicesTest("qv-maxsvc-") {}
};

// A QVRmax network printer: the profile's control port with the status block.
struct MaxNetPrinter : qvtest::ControlNetPrinter {
  // Each network printer in these tests gets its own n, also within one test, so that no two share
  // an address.
  explicit MaxNetPrinter(int n, emu::ControlFault fault = emu::ControlFault::kNone) : ControlNetPrinter(n) {
    emu::ServeControl(control, MaxProfile(), 0, fault);
    // The answer's length field counts an 8-byte header as well: 700 + 8 = 708. The answer is
    // replaced just in the faultless case, because setting it after ServeControl would overwrite
    // the faulty one that a test asked for.
    if (fault == emu::ControlFault::kNone) control.SetAnswer(0x000A, ControlAnswer{0x010A, StatusBlock(), 708});
    emu::ServeBidi(printer, MaxProfile());
  }
  std::u16string name() const { return Wide(address); }
};

// A QVRmax USB printer: driver, device id and the profile's job-port answers.
struct MaxUsbPrinter : qvtest::UsbMachine {
  MaxUsbPrinter() : UsbMachine({}, MaxProfile().driverName) {
    SetDeviceId("MFG:Velmora;MDL:QVR max;CMD:XYZ;");
    emu::ServeBidi(printer, MaxProfile());
  }
  // The base already has a narrow string called name, hence the different name for the wide form
  // that the services take.
  std::u16string wname() const { return Wide(name); }
};

TEST_F(QvrMaxServices, NetworkStatusWritesGoldenCsvs) {
  MaxNetPrinter p(11);
  const auto s = P("state.csv"), t = P("settings.csv"), m = P("maintenance.csv");
  ASSERT_EQ(svc::GetStatus(kMax, p.name().c_str(), s.c_str(), t.c_str(), m.c_str()), 0);
  EXPECT_EQ(F("state.csv"), kStateCsv);
  EXPECT_EQ(F("settings.csv"), kSettingsCsv);
  EXPECT_EQ(F("maintenance.csv"), kMaintenanceCsv);
  // One exchange: the status request with four zero bytes; no ink versions.
  const auto requests = p.control.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, 0x000A);
  EXPECT_EQ(requests[0].payload, Bytes(4, 0));
  // The printer object is still alive here, so a count above zero would mean a socket start that
  // was not paired with its cleanup.
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

TEST_F(QvrMaxServices, StatusPathsNullAndStandardOutput) {
  MaxNetPrinter p(12);
  // A null path skips that file but not the exchange with the printer, so a caller can use three
  // nulls to test whether the status can be fetched.
  ASSERT_EQ(svc::GetStatus(kMax, p.name().c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(p.control.Requests().size(), 1u);  // fetched, nothing written
  EXPECT_TRUE(fs::is_empty(dir_));
  testing::internal::CaptureStdout();
  // An empty path, unlike a null one, sends the CSV to standard output. The result is kept and
  // checked after the capture has ended, since gtest prints its failures to standard output too.
  const int32_t rc = svc::GetStatus(kMax, p.name().c_str(), u"", nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kStateCsv);
  EXPECT_EQ(rc, 0);
  // The first file that cannot be created ends the export; earlier ones stay.
  const std::u16string missing = (dir_ / "no" / "x.csv").u16string();
  const auto s = P("state.csv"), t = P("settings.csv");
  // The files are written in the order state, settings, maintenance, and the code names the one
  // that failed. Neither of the first two existed before this call, so finding them afterwards
  // shows that this export wrote them.
  EXPECT_EQ(svc::GetStatus(kMax, p.name().c_str(), s.c_str(), t.c_str(), missing.c_str()), code::kInformationFile);
  EXPECT_EQ(F("state.csv"), kStateCsv);
  EXPECT_EQ(F("settings.csv"), kSettingsCsv);
  EXPECT_EQ(svc::GetStatus(kMax, p.name().c_str(), s.c_str(), missing.c_str(), nullptr), code::kSettingsFile);
  EXPECT_EQ(svc::GetStatus(kMax, p.name().c_str(), missing.c_str(), nullptr, nullptr), code::kStatusFile);
}

// Every malformed answer must give the same code and leave no file behind, while a printer that
// cannot be reached has a code of its own.
TEST_F(QvrMaxServices, StatusAnswersThatAreRejected) {
  struct Case {
    const char* name;
    emu::ControlFault fault;
    std::function<void(MaxNetPrinter&)> setup;
  };
  const std::vector<Case> cases = {
      {"length field 700", emu::ControlFault::kNone,
       [](MaxNetPrinter& p) {
         // 700 is the size of the block without its 8-byte header. The data is complete, so the
         // length field alone causes the refusal.
         p.control.SetAnswer(0x000A, ControlAnswer{0x010A, StatusBlock(), 700});
       }},
      {"byte 11 set", emu::ControlFault::kByte11Set, nullptr},
      {"QVR5SP's header", emu::ControlFault::kOtherModelHeader, nullptr},
      {"QVR800's status answer", emu::ControlFault::kNone,
       [](MaxNetPrinter& p) {
         // Block and length are the valid ones and just the answer's command word differs, 0x013A
         // for 0x010A, so a match on size is not enough.
         p.control.SetAnswer(0x000A, ControlAnswer{0x013A, StatusBlock(), 708});
       }},
      {"short answer", emu::ControlFault::kNone,
       [](MaxNetPrinter& p) {
         // The length field still claims 708 while 600 bytes of data follow, so the bytes received
         // must be checked as well as the field.
         p.control.SetAnswer(0x000A, ControlAnswer{0x010A, Bytes(600, 0), 708});
       }},
  };
  int n = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaxNetPrinter p(n++, c.fault);
    // Runs after the constructor so that its answer replaces the valid one installed there. The
    // cases that work through a fault have no setup, and calling an empty std::function would
    // throw.
    if (c.setup) c.setup(p);
    const auto s = P("state.csv");
    EXPECT_EQ(svc::GetStatus(kMax, p.name().c_str(), s.c_str(), nullptr, nullptr), code::kStatusInk);
    // The answer is checked before the file is created. All cases share this path, so a file left
    // by one would also fail those after it.
    EXPECT_FALSE(fs::exists(dir_ / "state.csv"));
  }
  EXPECT_EQ(svc::GetStatus(kMax, u"no such printer", nullptr, nullptr, nullptr), code::kStatusConnect);
}

TEST_F(QvrMaxServices, UsbStatusFromTheRealtimeItem) {
  MaxUsbPrinter usb;
  const std::u16string name = usb.wname();
  Bytes block = StatusBlock();
  // The request item is 143 and the item that answers it is 94; the block travels in it as it
  // stands, without the network header.
  usb.printer.SetAnswer(143, {AnswerItem{94, block}});
  const auto s = P("state.csv"), t = P("settings.csv"), m = P("maintenance.csv");
  ASSERT_EQ(svc::GetStatus(kMax, name.c_str(), s.c_str(), t.c_str(), m.c_str()), 0);
  EXPECT_EQ(F("state.csv"), kStateCsv);
  EXPECT_EQ(F("settings.csv"), kSettingsCsv);
  EXPECT_EQ(F("maintenance.csv"), kMaintenanceCsv);
  // Item 143 with eight zero bytes; nothing else asked.
  const auto requests = usb.printer.Requests();
  ASSERT_FALSE(requests.empty());
  bool asked = false;
  for (const auto& item : requests.back().items) {
    if (item.id == 143) {
      asked = true;
      EXPECT_EQ(item.payload, Bytes(8, 0));
    }
    // Item 22 may accompany the status request. Any other item would mean that the service asks
    // the printer for more than it needs.
    EXPECT_TRUE(item.id == 143 || item.id == 22) << item.id;
  }
  EXPECT_TRUE(asked);
  // A 600-byte item: the state rows up to "Current JobID", then -2704.
  block.resize(600);
  usb.printer.SetAnswer(143, {AnswerItem{94, block}});
  EXPECT_EQ(svc::GetStatus(kMax, name.c_str(), s.c_str(), t.c_str(), m.c_str()), code::kStatusFile);
  std::string want = kStateCsv;
  want.resize(want.find("\"End Status\""));
  EXPECT_EQ(F("state.csv"), want);
  // A failing answer code is a failed fetch.
  block = StatusBlock();
  block[0] = 3;
  usb.printer.SetAnswer(143, {AnswerItem{94, block}});
  // With all paths null no file can fail, so the code can come from nothing but the fetch.
  EXPECT_EQ(svc::GetStatus(kMax, name.c_str(), nullptr, nullptr, nullptr), code::kStatusFetch);
}

TEST_F(QvrMaxServices, ControlCodes) {
  MaxNetPrinter p(40);
  const std::u16string name = p.name();
  // Valid codes are 0 to 7. Both neighbours of that range are refused before anything is sent,
  // which the empty request list confirms.
  EXPECT_EQ(svc::ControlPrinter(kMax, name.c_str(), 8, 0), code::kControlBadCode);
  EXPECT_EQ(svc::ControlPrinter(kMax, name.c_str(), -1, 0), code::kControlBadCode);
  EXPECT_TRUE(p.control.Requests().empty());
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(svc::ControlPrinter(kMax, name.c_str(), c, 0), 0) << c;
  const auto requests = p.control.Requests();
  ASSERT_EQ(requests.size(), 8u);
  for (size_t c = 0; c < 8; ++c) {
    // The command on the wire is the code plus one: code 0 sends command 1 and code 7 sends
    // command 8.
    EXPECT_EQ(requests[c].command, c + 1);
    EXPECT_EQ(requests[c].payload, Bytes(4, 0));
  }
  // QVR800's 444-byte code 6 answer is not QVRmax's.
  p.control.SetAnswer(7, ControlAnswer{0x0107, Bytes(436, 0), {}});
  EXPECT_EQ(svc::ControlPrinter(kMax, name.c_str(), 6, 0), code::kControlAnswer);
  // The same printer and the same answer succeed under the other description, so the accepted
  // answer size belongs to the model and not to the shared code.
  EXPECT_EQ(svc::ControlPrinter(qvr800::kServiceModel, name.c_str(), 6, 0), 0);

  MaxNetPrinter shortSix(41, emu::ControlFault::kShortCode6);
  EXPECT_EQ(svc::ControlPrinter(kMax, shortSix.name().c_str(), 6, 0), code::kControlAnswer);
  // The fault touches code 6 alone; code 5 succeeding shows that the printer is otherwise
  // reachable and answering.
  EXPECT_EQ(svc::ControlPrinter(kMax, shortSix.name().c_str(), 5, 0), 0);

  MaxUsbPrinter usb;
  // Control codes travel over the network control port, so a USB printer fails at the connection
  // even with a valid code.
  EXPECT_EQ(svc::ControlPrinter(kMax, usb.wname().c_str(), 0, 0), code::kControlConnect);
}

TEST_F(QvrMaxServices, ServiceStart) {
  MaxNetPrinter p(42);
  const std::u16string name = p.name();
  AnswerItem ok = ResultItem(89, 0);
  // Four big-endian bytes at offset 4 of the result. The service prints them as eight hexadecimal
  // digits with leading zeros, so 0xBEEF01 becomes 00BEEF01.
  PutBe(ok.data, 4, 0xBEEF01, 4);
  p.printer.SetAnswer(137, {ok});
  const int32_t guard = kMax.serviceSelector;
  // When the last argument equals the model's selector, the first number is read as a service
  // code. Code 5 is valid as a control code but not here, and it must reach neither port.
  EXPECT_EQ(svc::ControlPrinter(kMax, name.c_str(), 5, guard), code::kServiceBadCode);
  EXPECT_TRUE(p.printer.Requests().empty());
  EXPECT_TRUE(p.control.Requests().empty());
  // QVR800's selector is no mode of QVRmax's: code 10 is then a control code.
  EXPECT_EQ(svc::ControlPrinter(kMax, name.c_str(), 10, svc::kServiceModeSelector), code::kControlBadCode);
  // Were the two selectors equal, the call above would start the service instead of being refused
  // as a control code.
  EXPECT_NE(kMax.serviceSelector, svc::kServiceModeSelector);

  testing::internal::CaptureStdout();
  EXPECT_EQ(svc::ControlPrinter(kMax, name.c_str(), 10, guard), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "00BEEF01");
  const auto requests = p.printer.Requests();
  // The start goes through the job port as item 137, the second of two items in a single request.
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].items.size(), 2u);
  EXPECT_EQ(requests[0].items[1].id, 137);
  Bytes payload(svc::kQvrMaxServiceStartPayload.begin(), svc::kQvrMaxServiceStartPayload.end());
  // The printer receives the constant padded with zeros to eight bytes.
  payload.resize(8, 0);
  EXPECT_EQ(requests[0].items[1].payload, payload);
  // Result 1 is reported as a refusal, while another nonzero result, 7 below, is a general
  // failure. Callers can tell the two apart.
  p.printer.SetAnswer(137, {ResultItem(89, 1)});
  EXPECT_EQ(svc::ControlPrinter(kMax, name.c_str(), 10, guard), code::kServiceRefused);
  p.printer.SetAnswer(137, {ResultItem(89, 7)});
  EXPECT_EQ(svc::ControlPrinter(kMax, name.c_str(), 10, guard), code::kServiceFailed);
  EXPECT_EQ(svc::ControlPrinter(kMax, u"no such printer", 10, guard), code::kServiceOpen);
}

TEST_F(QvrMaxServices, LogAndNumbers) {
  MaxNetPrinter p(43);
  const std::u16string name = p.name();
  // Blocks 1, 0, 2 (last) in one answer: written in block order.
  p.printer.SetAnswer(35, qvtest::OutOfOrderLogBlocks());
  const auto log = P("log.bin");
  // Takes no model description, unlike the status, control and adjustment calls.
  ASSERT_EQ(svc::FetchLogToFile(name.c_str(), log.c_str()), 0);
  EXPECT_EQ(F("log.bin"), qvtest::LogInBlockOrder());
  EXPECT_EQ(svc::FetchLogToFile(u"no such printer", log.c_str()), code::kLogOpen);

  // The profile's identifiers: code "000000000000000001", serial "qvrmax".
  const auto c = P("code.txt"), s = P("serial.txt"), m = P("mac.txt");
  ASSERT_EQ(svc::GetPrinterNumbers(name.c_str(), c.c_str(), s.c_str(), m.c_str()), 0);
  EXPECT_EQ(F("code.txt"), "000000000000000001");
  EXPECT_EQ(F("serial.txt"), "qvrmax");
  EXPECT_EQ(F("mac.txt"), "00:00:00:00:00:00");
  const std::u16string missing = (dir_ / "no" / "x").u16string();
  // The first two paths are writable, so this code points at the third file alone.
  EXPECT_EQ(svc::GetPrinterNumbers(name.c_str(), c.c_str(), s.c_str(), missing.c_str()), code::kNumberMacFile);
}

TEST_F(QvrMaxServices, OptionalEquipmentNumbers) {
  // A number or boolean is reduced to its low byte: 7.9 is cut to 7, 300 gives 300 - 256 = 44, and
  // -1 gives 255. Results therefore lie in 0 to 255 and cannot be confused with the negative
  // error, which covers a wrong type, null, a missing key and text that is not JSON.
  const struct {
    const char* json;
    int32_t expected;
  } cases[] = {
      {R"({"optional_equipment":43})", 43},
      {R"({"optional_equipment":7.9})", 7},
      {R"({"optional_equipment":300})", 44},
      {R"({"optional_equipment":true})", 1},
      {R"({"optional_equipment":false})", 0},
      {R"({"optional_equipment":-1})", 255},
      {R"({"optional_equipment":"7"})", -3802},
      {R"({"optional_equipment":null})", -3802},
      {R"({"other":1})", -3802},
      {"not json", -3802},
  };
  for (const auto& c : cases) EXPECT_EQ(svc::OptionalEquipmentNumber(c.json), c.expected) << c.json;
}

TEST_F(QvrMaxServices, OptionalEquipmentByModel) {
  MaxUsbPrinter usb;
  Bytes status(32, 0);
  // The equipment number is read from byte 5 of the answer to item 27.
  status[5] = 0x2B;
  usb.printer.SetAnswer(27, {AnswerItem{0, status}});
  EXPECT_EQ(svc::GetOptionalEquipment(kMax, usb.wname().c_str()), 0x2B);
  // QVR800's description does not take a QVRmax printer, nor QVRmax's a QVR800.
  EXPECT_EQ(svc::GetOptionalEquipment(qvr800::kServiceModel, usb.wname().c_str()), code::kEquipmentOtherModel);
  qp::DriverInfo other;
  other.name = "Velmora QVR800";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(other));
  // Each printer is wrong in one respect. The first has the other model's driver on the working
  // QVRmax port, so it is the driver that decides the model; the second has the right driver but
  // prints to a file.
  for (auto [printer, driver, port] : {std::tuple{"Other model", "Velmora QVR800", usb.port},
                                       std::tuple{"To a file", MaxProfile().driverName, std::string("FILE:")}}) {
    qp::PortInfo pi;
    pi.name = port;
    qp::Spooler::AddPort(pi);
    qp::PrinterInfo info;
    info.name = printer;
    info.port = port;
    info.driver = driver;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  }
  const size_t before = usb.printer.Requests().size();
  EXPECT_EQ(svc::GetOptionalEquipment(kMax, u"Other model"), code::kEquipmentOtherModel);
  EXPECT_EQ(svc::GetOptionalEquipment(kMax, u"To a file"), code::kEquipmentFileOutput);
  // Both refusals come from the spooler's data alone, before the printer is asked anything.
  EXPECT_EQ(usb.printer.Requests().size(), before);
  // Four bytes end before byte 5, so the answer is a failed fetch and not equipment number 0.
  usb.printer.SetAnswer(27, {AnswerItem{0, Bytes{0, 0, 0, 5}}});
  EXPECT_EQ(svc::GetOptionalEquipment(kMax, usb.wname().c_str()), code::kEquipmentFetch);
}

// The adjustment payloads as the printer receives them.
TEST_F(QvrMaxServices, AdjustmentPayloads) {
  MaxUsbPrinter usb;
  // Request item and the item that answers it. Without an accepted result, 0, for each one the
  // adjustments below would fail. The pairs hold int, hence the casts.
  for (auto [request, answer] : {std::pair{72, 52}, {46, 34}, {63, 35}, {109, 61}, {114, 62}})
    usb.printer.SetAnswer(uint16_t(request), {ResultItem(uint16_t(answer), 0)});
  const std::u16string name = usb.wname();
  const char16_t* n = name.c_str();
  // The payloads of the adjustment items of every request since the last call.
  qvtest::PayloadsSince payloads(usb.printer, 22);
  const auto B = &qvtest::ByteList;
  // The value is doubled on its way to the printer, 3 becoming 6, and the byte before it stays 0.
  // The selector 0 or 1 goes into byte 1.
  ASSERT_EQ(svc::FiringAdjust(kMax, n, 0, 3), 0);  // colour, 6 in the first value
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 0, 0, 6, 0, 0, 0, 0})});
  ASSERT_EQ(svc::FiringAdjust(kMax, n, 1, 3), 0);  // white
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 1, 0, 6, 0, 0, 0, 0})});
  // 2 * 100 = 200 does not fit a signed byte and is sent as 0xC8. There is no range check, so the
  // caller gets success.
  ASSERT_EQ(svc::FiringAdjust(kMax, n, 0, 100), 0);  // 200 wraps: -56
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 0, 0, 0xC8, 0, 0, 0, 0})});
  // The arguments reach the printer in reverse order, the second in byte 1 and the first in byte
  // 2, and are not doubled.
  ASSERT_EQ(svc::PlatenAdjust(kMax, n, 5, -2), 0);  // -2 first, then 5
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({0, 0xFE, 5, 0, 0, 0, 0, 0})});
  // Two requests, told apart by byte 0. The one starting with 1 goes first and carries the doubled
  // values 6 and 8; the one starting with 0 carries 3 and 4 unchanged.
  ASSERT_EQ(svc::WhiteColorAdjust(kMax, n, 3, 4), 0);
  EXPECT_EQ(payloads(), (std::vector<Bytes>{B({1, 0, 6, 8, 0, 0, 0, 0}), B({0, 0, 3, 4, 0, 0, 0, 0})}));
  // A reset makes the same two calls with byte 1 set to 1 and no values.
  ASSERT_EQ(svc::ResetWhiteColorAdjust(kMax, n), 0);
  EXPECT_EQ(payloads(), (std::vector<Bytes>{B({1, 1, 0, 0, 0, 0, 0, 0}), B({0, 1, 0, 0, 0, 0, 0, 0})}));
  // Four values in argument order, each cut to its low byte: -1 becomes 0xFF and 0x102 becomes 2.
  ASSERT_EQ(svc::PlatenAdjust2(kMax, n, 1, -1, 0x102, 4), 0);
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({1, 0xFF, 2, 4, 0, 0, 0, 0})});
  // The two arguments land in bytes 3 and 7, not in the leading bytes that the other adjustments
  // use.
  ASSERT_EQ(svc::VRating(kMax, n, 1, 17), 0);
  EXPECT_EQ(payloads(), std::vector<Bytes>{B({0, 0, 0, 1, 0, 0, 0, 17})});
}

// Either call of a two-call adjustment failing is the operation's failure,
// for QVRmax and QVR800 alike; both calls are still made.
TEST_F(QvrMaxServices, TwoCallAdjustmentsReportAFailedFirstCall) {
  MaxUsbPrinter usb;
  qp::DriverInfo d;
  d.name = "Velmora QVR800";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(d));
  qp::PrinterInfo info;
  info.name = "QVR800 on the same port";
  // Both queues lead to the same emulated printer, so one answer rule serves both models.
  info.port = usb.port;
  info.driver = "Velmora QVR800";
  ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  // The printer refuses the white head's alignment (first byte 1) only.
  usb.printer.SetPayloadBuilder([](const emu::ParsedRequest& r) {
    std::vector<AnswerItem> items;
    for (const auto& item : r.items) {
      if (item.id == 22) items.push_back(ResultItem(48, 0));
      // The alignment that starts with 1 is sent first, so the first call fails with 5 and the
      // second succeeds. A service that returned the last result alone would report 0 here.
      if (item.id == 63) items.push_back(ResultItem(35, !item.payload.empty() && item.payload[0] == 1 ? 5 : 0));
    }
    return emu::BuildAnswer(r.stamp, items);
  });
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t failure;
  };
  const std::vector<Case> cases = {
      {"QVRmax alignment", [&] { return svc::WhiteColorAdjust(kMax, usb.wname().c_str(), 3, 4); }, -5516},
      {"QVRmax reset", [&] { return svc::ResetWhiteColorAdjust(kMax, usb.wname().c_str()); }, -5514},
      {"QVR800 alignment",
       [&] { return svc::WhiteColorAdjust(qvr800::kServiceModel, u"QVR800 on the same port", 3, 4); }, -5516},
      {"QVR800 reset", [&] { return svc::ResetWhiteColorAdjust(qvr800::kServiceModel, u"QVR800 on the same port"); },
       -5514},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request list keeps growing over the cases, so each case counts from where the previous
    // one ended.
    const size_t before = usb.printer.Requests().size();
    EXPECT_EQ(c.call(), c.failure);
    size_t alignments = 0;
    const auto all = usb.printer.Requests();
    for (size_t i = before; i < all.size(); ++i)
      for (const auto& item : all[i].items) alignments += item.id == 63;
    // Two alignment items show that the second call is made even though the first has failed.
    EXPECT_EQ(alignments, 2u);
  }
}

TEST_F(QvrMaxServices, AdjustmentCodesOpenVersusOperation) {
  struct Case {
    const char* name;
    std::function<int32_t(const char16_t*)> call;
    int32_t open, operation;
  };
  // Each operation has two neighbouring codes: the odd one means that the printer could not be
  // opened, the even one below it that it was opened but the adjustment failed.
  const std::vector<Case> cases = {
      {"v-rating", [](const char16_t* n) { return svc::VRating(kMax, n, 0, 1); }, -5501, -5502},
      {"reset firing", [](const char16_t* n) { return svc::ResetFiringAdjust(kMax, n, 0); }, -5503, -5504},
      {"firing", [](const char16_t* n) { return svc::FiringAdjust(kMax, n, 0, 1); }, -5505, -5506},
      {"reset platen", [](const char16_t* n) { return svc::ResetPlatenAdjust(kMax, n); }, -5507, -5508},
      {"platen", [](const char16_t* n) { return svc::PlatenAdjust(kMax, n, 1, 1); }, -5509, -5510},
      {"platen 2", [](const char16_t* n) { return svc::PlatenAdjust2(kMax, n, 1, 1, 1, 1); }, -5511, -5512},
      {"reset alignment", [](const char16_t* n) { return svc::ResetWhiteColorAdjust(kMax, n); }, -5513, -5514},
      {"alignment", [](const char16_t* n) { return svc::WhiteColorAdjust(kMax, n, 1, 1); }, -5515, -5516},
  };
  MaxUsbPrinter usb;
  // The printer takes requests but does not answer, so an opened printer fails in the operation
  // and not in the open.
  usb.printer.SetShape(qvemu::bidi::Shape{.silent = true});
  // Spooler printers on the same port whose UTF-8 names take 259 bytes (they
  // fit the 260-byte buffer with the terminator) and 260 bytes (one too many:
  // it fails the open; nothing is cut or sent).
  const auto addPrinter = [&](size_t qs) {
    qp::PrinterInfo info;
    // The last letter takes two bytes in UTF-8 but one unit in UTF-16. With 258 q's the name has
    // 259 wide units yet 260 bytes, so a check that counted wide units would let it through.
    info.name = std::string(qs, 'q') + "\xC3\xA9";  // "é" last
    info.port = usb.port;
    info.driver = MaxProfile().driverName;
    EXPECT_TRUE(qp::Spooler::AddPrinter(info));
    // Shows that the spooler knows the long name too, so its failed open comes from the length and
    // not from a missing printer.
    EXPECT_TRUE(svc::IsSpoolerPrinter(info.name));
    return std::u16string(qs, u'q') + u"\u00E9";
  };
  const std::u16string fits = addPrinter(257), tooLong = addPrinter(258);
  const std::u16string name = usb.wname();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = usb.printer.Requests().size();
    EXPECT_EQ(c.call(u"no such printer"), c.open);
    EXPECT_EQ(c.call(tooLong.c_str()), c.open);
    // Covers both failed opens above: neither may have sent anything to the printer behind the
    // shared port.
    EXPECT_EQ(usb.printer.Requests().size(), before);
    EXPECT_EQ(c.call(name.c_str()), c.operation);
    // The longest name that fits gets the operation's code, as the ordinary one does, which proves
    // that it passed the open.
    EXPECT_EQ(c.call(fits.c_str()), c.operation);
  }
}

}  // namespace
}  // namespace qv::modelapi::test

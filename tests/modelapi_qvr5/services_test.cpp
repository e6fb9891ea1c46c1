// The QVR-5 models' printer services against the printer emulator with their
// profiles: the status port (48001) and the job port (48000) of a network
// printer on this process's loopback block, and a USB printer behind the
// spooler stand-in. Every case runs over both descriptions. TZ=UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control_fixture.h"
#include "log_builder.h"
#include "modelapi/codes.h"
#include "modelapi/services.h"
#include "platform/socket.h"
#include "printerlib/discovery.h"
#include "qvemu/model_profiles.h"
#include "qvr5sp/qvr5_services.h"
#include "services_fixture.h"
#include "sister_services_support.h"
#include "usb_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace fs = std::filesystem;
namespace code = qv::modelapi::code;
namespace svc = qv::modelapi::service;
namespace emu = qvemu::bidi;
using emu::AnswerItem;
using emu::ControlAnswer;
using emu::ResultItem;
using Bytes = std::vector<uint8_t>;

using qvtest::PutBe;
using qvtest::Repeat;
using qvtest::Slurp;
using qvtest::Wide;

// QVR5SP's 720-byte block with a distinct value in every row of its three
// tables. Byte 0 (the USB answer code) and byte 3 (byte 11 of the network
// answer) stay zero, so the same bytes serve both roads.
Bytes Qvr5SpBlock() {
  Bytes b(720, 0);
  qvtest::PutSisterStatusHead(b, 432);
  PutBe(b, 700, 1000, 4);        // Circulation Start Time
  PutBe(b, 704, 0xFFFFFFFF, 4);  // Cleaning End Time
  PutBe(b, 708, 7, 4);           // Print End Time
  PutBe(b, 712, 0x5A5A5A5A, 4);  // beyond every table
  PutBe(b, 348, 450, 2);
  PutBe(b, 350, 500, 2);
  PutBe(b, 352, 600, 2);     // GR
  PutBe(b, 354, 0xFFFF, 2);  // OR: "-"
  PutBe(b, 356, 7, 4);
  PutBe(b, 360, 0, 4);  // 01/01/2000 00:00:00
  PutBe(b, 364, 86400 + 3661, 4);
  PutBe(b, 368, 0xFFFFFFFF, 4);  // wraps to 31/12/1999 23:59:59
  PutBe(b, 372, 1200798848, 4);  // past 2038: "-"
  PutBe(b, 376, 8, 4);
  PutBe(b, 380, 3600, 4);
  PutBe(b, 384, 9, 4);
  PutBe(b, 388, 60, 4);
  PutBe(b, 392, 10, 4);
  PutBe(b, 396, 0x77777777, 4);  // no row
  PutBe(b, 404, 12, 4);
  PutBe(b, 416, 3 * 86400, 4);
  PutBe(b, 420, 31 * 86400, 4);
  PutBe(b, 424, 366 * 86400, 4);
  PutBe(b, 428, 7200, 4);
  return b;
}

// QVR5's block holds the same values without the two 2-byte ink levels at
// 352: every later value sits four bytes lower.
Bytes Qvr5Block() {
  Bytes b = Qvr5SpBlock();
  b.erase(b.begin() + 352, b.begin() + 356);
  b.resize(720, 0);
  return b;
}

const std::string kStateCsv = qvtest::SisterStateCsvHead() +
                              "\"Circulation Start Time\",1000\n"
                              "\"Cleaning End Time\",-1\n"
                              "\"Print End Time\",7\n";

const std::string kSettingsCsv = qvtest::SisterSettingsCsv();

std::string MaintenanceCsv(bool extraInks) {
  return "\"Total Print\",-1\n"
         "\"Firm Version (Main PCB)\",1.02.000A\n"
         "\"Firm Version (Actuator)\",2.03.0004\n"
         "\"Firm Version (LCD)\",a.0B.0C0D\n"
         "\"Firm Version (Head)\",3.00.0001\n"
         "\"Firm Version (Message data)\",4.00.0002\n"
         "\"Firm Version (Font data)\",5.00.0003\n"
         "\"Firm Version (Test print data)\",6.00.0004\n"
         "\"Remaining Ink (K)\",100\n\"Remaining Ink (Y)\",200\n\"Remaining Ink (C)\",300\n"
         "\"Remaining Ink (M)\",400\n\"Remaining Ink (W)\",450\n\"Remaining Ink (CS)\",500\n" +
         std::string(extraInks ? "\"Remaining Ink (GR)\",600\n\"Remaining Ink (OR)\",-\n" : "") +
         "\"Auto Cleaning (Start Timing)\",7\n"
         "\"Auto Cleaning (Last Date)\",01/01/2000 00:00:00\n"
         "\"White Ink Circulation\",02/01/2000 01:01:01\n"
         "\"White Ink Refilling\",31/12/1999 23:59:59\n"
         "\"Cap/Wiper Cleaning (Last Date)\",-\n"
         "\"Cap/Wiper Cleaning (Start Timing)\",8\n"
         "\"Nozzle Guards Cleaning (Last Date)\",01/01/2000 01:00:00\n"
         "\"Nozzle Guards Cleaning (Start Timing)\",9\n"
         "\"Replace Wiper Cleaner (Last Date)\",01/01/2000 00:01:00\n"
         "\"Replace Wiper Cleaner (Start Timing)\",10\n"
         "\"Replace Flushing Foam\",12\n"
         "\"V-rating's settings (Last Date)\",04/01/2000 00:00:00\n"
         "\"Firing Adjustment (Last Date)\",01/02/2000 00:00:00\n"
         "\"Platen-rolling adjustment (Last Date)\",01/01/2001 00:00:00\n"
         "\"White/Color Alignment (Last Date)\",01/01/2000 02:00:00\n";
}

// One model: its service data, emulator profile, block and network answer.
struct Model {
  const char* name;
  const svc::ServiceModel* services;
  emu::SisterModel sister;
  bool extraInks;
  int firstAddress;  // each model's printers on their own addresses
  const emu::ModelProfile& profile() const { return emu::Profile(sister); }
  Bytes block() const { return extraInks ? Qvr5SpBlock() : Qvr5Block(); }
  // QVR5SP's answer: length field 724, the block and four more bytes; QVR5's
  // field 720 with the block.
  ControlAnswer answer() const {
    Bytes payload = block();
    if (extraInks) payload.insert(payload.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    return ControlAnswer{profile().status.answer, payload, uint32_t(payload.size())};
  }
};

const Model kModels[] = {
    {"QVR5SP", &dtg5::kQvr5SpServices, emu::SisterModel::kQvr5Sp, true, 20},
    {"QVR5", &dtg5::kQvr5Services, emu::SisterModel::kQvr5, false, 60},
};

class Qvr5Services : public qvtest::ServicesTest<::testing::TestWithParam<Model>> {
 protected:
  Qvr5Services() : ServicesTest("qv-q5svc-") {}
  const Model& M() const { return GetParam(); }
  const svc::ServiceModel& S() const { return *GetParam().services; }
};

// A network printer of the model: the profile's control port with the
// model's status answer, and its job port.
struct NetPrinter : qvtest::ControlNetPrinter {
  NetPrinter(const Model& m, int n, emu::ControlFault fault = emu::ControlFault::kNone)
      : ControlNetPrinter(m.firstAddress + n) {
    emu::ServeControl(control, m.profile(), 0, fault);
    if (fault == emu::ControlFault::kNone) control.SetAnswer(m.profile().status.request, m.answer());
    emu::ServeBidi(printer, m.profile());
  }
  std::u16string name() const { return Wide(address); }
};

// A USB printer of the model: driver, device id and the profile's answers.
struct UsbPrinter : qvtest::UsbMachine {
  explicit UsbPrinter(const Model& m) : UsbMachine({}, m.profile().driverName) {
    SetDeviceId(m.extraInks ? "MFG:Velmora;MDL:QVR-5 Extra Colors ORGR;CMD:XYZ;" : "MFG:Velmora;MDL:QVR-5;CMD:XYZ;");
    emu::ServeBidi(printer, m.profile());
  }
  std::u16string wname() const { return Wide(name); }
};

TEST_P(Qvr5Services, NetworkStatusWritesGoldenCsvs) {
  NetPrinter p(M(), 0);
  const auto s = P("state.csv"), t = P("settings.csv"), m = P("maintenance.csv");
  ASSERT_EQ(svc::GetStatus(S(), p.name().c_str(), s.c_str(), t.c_str(), m.c_str()), 0);
  EXPECT_EQ(F("state.csv"), kStateCsv);
  EXPECT_EQ(F("settings.csv"), kSettingsCsv);
  EXPECT_EQ(F("maintenance.csv"), MaintenanceCsv(M().extraInks));
  // The port first: one status request with four zero bytes, no job-port contact.
  const auto requests = p.control.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, M().profile().status.request);
  EXPECT_EQ(requests[0].payload, Bytes(4, 0));
  EXPECT_TRUE(p.printer.Requests().empty());
  // The profile's own answer shape (728 bytes on the wire) is taken as well.
  NetPrinter plain(M(), 1);
  emu::ServeControl(plain.control, M().profile());
  EXPECT_EQ(svc::GetStatus(S(), plain.name().c_str(), nullptr, nullptr, nullptr), 0);
}

TEST_P(Qvr5Services, StatusAnswersThatAreRejected) {
  // The other model's header: QVRmax's for QVR5SP, QVR5SP's for QVR5.
  for (emu::ControlFault fault : {emu::ControlFault::kOtherModelHeader, emu::ControlFault::kByte11Set}) {
    SCOPED_TRACE(int(fault));
    NetPrinter p(M(), 2 + int(fault), fault);
    const auto s = P("state.csv");
    EXPECT_EQ(svc::GetStatus(S(), p.name().c_str(), s.c_str(), nullptr, nullptr), code::kStatusInk);
    EXPECT_FALSE(fs::exists(dir_ / "state.csv"));
  }
  // The sister's answer on this model's request is not this model's.
  NetPrinter other(M(), 6);
  const Model& sister = M().extraInks ? kModels[1] : kModels[0];
  other.control.SetAnswer(M().profile().status.request, sister.answer());
  EXPECT_EQ(svc::GetStatus(S(), other.name().c_str(), nullptr, nullptr, nullptr), code::kStatusInk);
}

// The answer sent in pieces is read whole; a silent port is no answer.
TEST_P(Qvr5Services, StatusAnswerInPiecesAndSilence) {
  NetPrinter whole(M(), 0);
  const auto a = P("whole.csv"), b = P("pieces.csv");
  ASSERT_EQ(svc::GetStatus(S(), whole.name().c_str(), a.c_str(), nullptr, nullptr), 0);
  NetPrinter split(M(), 13);
  split.control.SetShape(emu::ControlShape{.pieces = {3, 100, 200}});
  ASSERT_EQ(svc::GetStatus(S(), split.name().c_str(), b.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(F("pieces.csv"), F("whole.csv"));
  NetPrinter silent(M(), 14);
  silent.control.SetShape(emu::ControlShape{.silent = true});
  EXPECT_EQ(svc::GetStatus(S(), silent.name().c_str(), b.c_str(), nullptr, nullptr), code::kStatusInk);
}

TEST_P(Qvr5Services, UsbStatusFromTheModelsItem) {
  UsbPrinter usb(M());
  const std::u16string name = usb.wname();
  const uint16_t request = M().profile().statusItem.request, answer = M().profile().statusItem.answer;
  Bytes block = M().block();
  usb.printer.SetAnswer(request, {AnswerItem{answer, block}});
  const auto s = P("state.csv"), t = P("settings.csv"), m = P("maintenance.csv");
  ASSERT_EQ(svc::GetStatus(S(), name.c_str(), s.c_str(), t.c_str(), m.c_str()), 0);
  EXPECT_EQ(F("state.csv"), kStateCsv);
  EXPECT_EQ(F("settings.csv"), kSettingsCsv);
  EXPECT_EQ(F("maintenance.csv"), MaintenanceCsv(M().extraInks));
  bool asked = false;
  for (const auto& r : usb.printer.Requests())
    for (const auto& item : r.items)
      if (item.id == request) {
        asked = true;
        EXPECT_EQ(item.payload, Bytes(8, 0));
      }
  EXPECT_TRUE(asked);
  // A short item (QVR5SP 700 bytes): the state rows through "Current JobID", then -2704.
  block.resize(M().extraInks ? 700 : 696);
  usb.printer.SetAnswer(request, {AnswerItem{answer, block}});
  EXPECT_EQ(svc::GetStatus(S(), name.c_str(), s.c_str(), t.c_str(), m.c_str()), code::kStatusFile);
  std::string want = kStateCsv;
  want.resize(want.find("\"Circulation Start Time\""));
  EXPECT_EQ(F("state.csv"), want);
}

TEST_P(Qvr5Services, ControlCodesWithoutTheGuard) {
  NetPrinter p(M(), 7);
  const std::u16string name = p.name();
  EXPECT_EQ(svc::ControlPrinter(S(), name.c_str(), 8, 0, 1), code::kControlBadCode);
  EXPECT_TRUE(p.control.Requests().empty());
  // The value is not used by a control code.
  EXPECT_EQ(svc::ControlPrinter(S(), name.c_str(), 6, 0, 0x1FF), 0);
  ASSERT_EQ(p.control.Requests().size(), 1u);
  EXPECT_EQ(p.control.Requests()[0].payload, Bytes(4, 0));
  NetPrinter shortSix(M(), 8, emu::ControlFault::kShortCode6);
  EXPECT_EQ(svc::ControlPrinter(S(), shortSix.name().c_str(), 6, 0), code::kControlAnswer);
  UsbPrinter usb(M());
  EXPECT_EQ(svc::ControlPrinter(S(), usb.wname().c_str(), 0, 0), code::kControlConnect);
}

TEST_P(Qvr5Services, GuardedServiceOperations) {
  NetPrinter p(M(), 9);
  const std::u16string name = p.name();
  const int32_t guard = S().serviceSelector;
  for (int32_t c : {100, 104, 0, 5, 11})
    EXPECT_EQ(svc::ControlPrinter(S(), name.c_str(), c, guard, 1), code::kServiceBadCode) << c;
  EXPECT_TRUE(p.printer.Requests().empty());
  EXPECT_TRUE(p.control.Requests().empty());

  struct Case {
    int32_t code, value;
    uint16_t item;
    Bytes payload;
  };
  Bytes height(16, 0), unit(16, 0), button(8, 0);
  height[0] = 0xFF;
  height[1] = 1;
  unit[0] = 0x02;
  button[0] = 0x03;
  const Case cases[] = {{101, 0x1FF, 160, height}, {102, 0x102, 161, unit}, {103, 3, 162, button}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const size_t before = p.printer.Requests().size();
    testing::internal::CaptureStdout();
    EXPECT_EQ(svc::ControlPrinter(S(), name.c_str(), c.code, guard, c.value), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // only code 10 prints
    const auto requests = p.printer.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& items = requests.back().items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 22);
    EXPECT_EQ(items[0].payload, Bytes(8, 0));
    EXPECT_EQ(items[1].id, c.item);
    EXPECT_EQ(items[1].payload, c.payload);
    // The printer's result word: 1 refused, others failed; a short answer failed.
    const uint16_t answer = uint16_t(c.item - 54);
    p.printer.SetAnswer(c.item, {ResultItem(answer, 1, 16)});
    EXPECT_EQ(svc::ControlPrinter(S(), name.c_str(), c.code, guard, c.value), code::kServiceRefused);
    p.printer.SetAnswer(c.item, {ResultItem(answer, 5, 16)});
    EXPECT_EQ(svc::ControlPrinter(S(), name.c_str(), c.code, guard, c.value), code::kServiceFailed);
    p.printer.SetAnswer(c.item, {ResultItem(answer, 0, 12)});
    EXPECT_EQ(svc::ControlPrinter(S(), name.c_str(), c.code, guard, c.value), code::kServiceFailed);
  }
  EXPECT_TRUE(p.control.Requests().empty());
  EXPECT_EQ(svc::ControlPrinter(S(), u"no such printer", 101, guard, 1), code::kServiceOpen);
}

TEST_P(Qvr5Services, ServiceStartPrintsTheWord) {
  NetPrinter p(M(), 10);
  const std::u16string name = p.name();
  AnswerItem ok = ResultItem(89, 0);
  PutBe(ok.data, 4, 0xBEEF01, 4);
  p.printer.SetAnswer(137, {ok});
  const int32_t guard = S().serviceSelector;
  // QVRmax's selector is no mode of these models: code 10 is then a control code.
  EXPECT_EQ(svc::ControlPrinter(S(), name.c_str(), 10, svc::kQvrMaxServiceModeSelector), code::kControlBadCode);
  testing::internal::CaptureStdout();
  EXPECT_EQ(svc::ControlPrinter(S(), name.c_str(), 10, guard, 77), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "00BEEF01");
  const auto requests = p.printer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].items.size(), 2u);
  EXPECT_EQ(requests[0].items[1].id, 137);
  Bytes payload(S().serviceWord.begin(), S().serviceWord.end());
  payload.resize(8, 0);
  EXPECT_EQ(requests[0].items[1].payload, payload);
}

TEST(Qvr5ServiceModes, EachModelHasItsOwnSelectorAndWord) {
  const svc::ServiceModel* all[] = {&dtg5::kQvr5SpServices, &dtg5::kQvr5Services};
  for (const svc::ServiceModel* m : all) {
    EXPECT_NE(m->serviceSelector, svc::kServiceModeSelector);
    EXPECT_NE(m->serviceSelector, svc::kQvrMaxServiceModeSelector);
    EXPECT_NE(m->serviceWord, svc::kServiceStartPayload);
    EXPECT_NE(m->serviceWord, svc::kQvrMaxServiceStartPayload);
  }
  EXPECT_NE(all[0]->serviceSelector, all[1]->serviceSelector);
  EXPECT_NE(all[0]->serviceWord, all[1]->serviceWord);
}

TEST_P(Qvr5Services, LogAndNumbersOverTheJobPort) {
  NetPrinter p(M(), 11);
  const std::u16string name = p.name();
  // Blocks 1, 0, 2 (last) in one answer: written in block order.
  p.printer.SetAnswer(35, qvtest::OutOfOrderLogBlocks());
  const auto log = P("log.bin");
  ASSERT_EQ(svc::FetchLogToFile(name.c_str(), log.c_str()), 0);
  EXPECT_EQ(F("log.bin"), qvtest::LogInBlockOrder());
  EXPECT_EQ(svc::FetchLogToFile(u"no such printer", log.c_str()), code::kLogOpen);
  // Identifiers through the job port only; the status port is not asked.
  const auto c = P("code.txt"), s = P("serial.txt"), m = P("mac.txt");
  ASSERT_EQ(svc::GetPrinterNumbers(name.c_str(), c.c_str(), s.c_str(), m.c_str()), 0);
  EXPECT_EQ(F("code.txt"), "000000000000000001");
  EXPECT_EQ(F("serial.txt"), M().profile().key);
  EXPECT_EQ(F("mac.txt"), "00:00:00:00:00:00");
  EXPECT_TRUE(p.control.Requests().empty());
}

// A log fetched from the printer in two blocks converts with the model's log
// model: a wide detail ended by 913, a print stopped by 1169, a V-rating.
TEST_P(Qvr5Services, FetchedLogConvertsToCsv) {
  qvtest::LogBuilder log;
  log.Entry(10, qvtest::kWideJobSettings, 4, qvtest::WideJobSettings(7, 8).Text(52, "16x21"));
  log.Entry(11, 2192, 4, qvtest::LogPayload(36).Text(4, "Tee"));
  log.Event(12, 145, {7, 8}).Event(13, 146, {4, 20});
  log.Entry(72, qvtest::kCountedPrintEnd, 4, qvtest::CountedPrintEnd(21, 30, 2));
  log.Event(80, 145, {9, 9}).Event(90, qvtest::kCountedPrintStop);
  log.Event(100, 26160, {0, 1, 12});
  const Bytes& bytes = log.bytes();
  const Bytes first(bytes.begin(), bytes.begin() + 100), second(bytes.begin() + 100, bytes.end());
  NetPrinter p(M(), 12);
  const std::u16string name = p.name();
  p.printer.SetAnswer(35, {emu::LogBlockItem(0, 0, first, false), emu::LogBlockItem(0, 1, second, true)});
  const auto saved = P("log.bin"), h = P("h.csv"), s = P("s.csv"), m = P("m.csv");
  ASSERT_EQ(svc::FetchLogToFile(name.c_str(), saved.c_str()), 0);
  ASSERT_EQ(F("log.bin"), std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(svc::PickLog(*S().log, saved.c_str(), h.c_str(), s.c_str(), m.c_str(), 0, 0), 0);
  EXPECT_EQ(F("s.csv"),
            "#clock,status,parameter\r\n01/01/2000 00:00:12,Print,\"Tee\"\r\n01/01/2000 00:01:12,Idle,End\r\n"
            "01/01/2000 00:01:20,Test Print,-\r\n01/01/2000 00:01:30,Idle,Stop\r\n");
  EXPECT_EQ(F("m.csv"), "#clock,status,parameter1,parameter2\r\n01/01/2000 00:01:40,V-rating assigned,White,12\r\n");
  const std::string row = F("h.csv").substr(F("h.csv").find("\r\n") + 2);
  EXPECT_EQ(row.rfind(M().extraInks ? "01/01/2000 00:01:12,\"Tee\",00:01:00,0,0,1,"
                                    : "01/01/2000 00:01:12,\"Tee\",00:01:00,0,0,0.000000,",
                      0),
            0u)
      << row;
}

INSTANTIATE_TEST_SUITE_P(Models, Qvr5Services, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::modelapi::test

// The USB road end to end: spooler RAW jobs to the emulator on the port's
// device endpoint, answers read from the device file, the device lookups,
// the queue checks and the read faults.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <thread>

#include "bidi/error.h"
#include "bidi/system_connector.h"
#include "bidi/transaction.h"
#include "bidi/usb.h"
#include "net_fixture.h"
#include "platform/last_error.h"
#include "usb_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using qv::platform::Spooler;
using qv::platform::SpoolerBench;
using qv::platform::usb::UsbStore;
using qvemu::bidi::AnswerItem;
using qvtest::TakeText;
using qvtest::UsbMachine;

// Uses the steady clock, so a change of the wall clock cannot disturb the limits checked below.
// The cast drops the fraction of a millisecond, so a lower bound that passes means at least that
// much time went by.
long long MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One script for both roads: status, identifiers and a log of two blocks.
void Script(qvemu::bidi::BidiPrinter& printer) {
  // Bytes 0 to 3 stay zero. The rest differ from each other, from 28 at byte 4 to 217 at byte 31,
  // so a field read from the wrong offset gives a different value.
  std::vector<uint8_t> status(32);
  for (size_t i = 4; i < status.size(); ++i) status[i] = static_cast<uint8_t>(i * 7);  // result word 0
  printer.SetAnswer(27, {AnswerItem{0, status}});
  // Layout of the 46 bytes: four zero bytes, 18 digits at 4 to 21, the serial number at 22 with
  // zeros after it, and the six address bytes at 40 to 45, which end exactly at the end of the
  // block.
  std::vector<uint8_t> ids(46, 0);
  std::memcpy(&ids[4], "123456789012345678", 18);
  std::memcpy(&ids[22], "SN-0042", 7);
  const uint8_t mac[6] = {0x00, 0x0a, 0xff, 0x10, 0x20, 0x30};
  std::memcpy(&ids[40], mac, 6);
  printer.SetAnswer(108, {AnswerItem{60, ids}});
  std::vector<AnswerItem> log;
  for (uint8_t n = 0; n < 2; ++n) {
    // A block is a 16-byte header and 700 bytes of payload. The whole block is first filled with
    // 0x40 or 0x41, then the header is cleared and set, so the payload shows which block it came
    // from.
    std::vector<uint8_t> block(16 + 700, static_cast<uint8_t>(0x40 + n));
    std::memset(block.data(), 0, 16);
    block[7] = n;
    // The payload length goes high byte first: 700 is 0x02BC, so byte 10 is 0x02 and byte 11 is
    // 0xBC. Byte 12 is 1 in the last block alone.
    block[10] = 700 >> 8;
    block[11] = 700 & 0xFF;
    block[12] = n == 1;
    log.push_back(AnswerItem{6, block});
  }
  printer.SetAnswer(35, log);
}

// Sink for qvbidi_fetch_log: `user` must point to a byte vector that outlives the call. Data is
// added at the end, so the result does not depend on how the log is cut into pieces.
bool Append(void* user, const uint8_t* data, uint64_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), data, data + size);
  return true;
}

// What one printer answered to the three fetches. logCode starts at -99 so that a code that was
// never stored cannot pass for success, which is 0.
struct Results {
  std::string status, identifiers;
  std::vector<uint8_t> log;
  int32_t logCode = -99;
};

// Makes exactly three requests in a fixed order: status, identifiers, log. The callers' job counts
// rest on that. The first two codes are checked here, while the log's code is left to the caller.
Results FetchAll(qvbidi_printer_tag* h) {
  Results r;
  qvbidi_error_tag error{};
  r.status = TakeText(qvbidi_fetch_printer_status(h, &error));
  EXPECT_EQ(error.code, 0);
  r.identifiers = TakeText(qvbidi_fetch_identifiers(h, &error));
  EXPECT_EQ(error.code, 0);
  qvbidi_fetch_log(h, Append, &r.log, &error);
  r.logCode = error.code;
  return r;
}

// Runs the same script over USB and then over the network and compares the outcomes. Each printer
// lives in its own block and is gone before the next one is set up; only the results outlive it.
TEST(BidiUsb, GivesTheSameResultsAsTheNetworkRoad) {
  Results usb, net;
  {
    UsbMachine m;
    Script(m.printer);
    usb = FetchAll(m.handle);
    // Each request is one RAW job of one page and one write.
    auto jobs = m.Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    for (const auto& job : jobs) {
      EXPECT_EQ(job.job.document, "QVR2 Realtime Status");
      EXPECT_EQ(job.job.datatype, "RAW");
      EXPECT_EQ(job.job.pages, 1u);
      EXPECT_EQ(job.writes, std::vector<uint32_t>{10240});
      EXPECT_TRUE(job.delivered) << job.deliveryError;
    }
    auto requests = m.printer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].valid);
    EXPECT_EQ(requests[0].length, 10240u);
    // Every read asked for one packet of the IN endpoint.
    for (uint32_t size : UsbStore::Stats().readSizes) EXPECT_EQ(size, 512u);
    // Checked while the printer handle is still open: the device file is closed after each
    // exchange and not kept for the life of the handle.
    EXPECT_EQ(UsbStore::Stats().openHandles, 0);
  }
  {
    qvtest::NetPrinter n(80);
    Script(n.printer);
    net = FetchAll(n.handle);
  }
  EXPECT_EQ(usb.status, net.status);
  // Two failed fetches would also compare equal, so one side must be shown to hold a real answer.
  EXPECT_NE(usb.status, "(null)");
  EXPECT_EQ(usb.identifiers, net.identifiers);
  EXPECT_NE(usb.identifiers.find("00:0a:ff:10:20:30"), std::string::npos);
  EXPECT_EQ(usb.logCode, 0);
  EXPECT_EQ(net.logCode, 0);
  // Two blocks of 700 payload bytes; the 16-byte headers do not reach the sink.
  EXPECT_EQ(usb.log.size(), 1400u);
  EXPECT_EQ(usb.log, net.log);
}

// In the first two rows the device id and the driver name different models, and the size follows
// the device id: 6144 for QVR500 although the driver says QVR800, and 10240 the other way round.
// Only when the query fails does the driver count.
TEST(BidiUsb, RequestSizeFollowsTheDeviceModelOrTheDriver) {
  struct Case {
    const char* deviceId;
    uint32_t status;  // of the device-id query
    const char* driver;
    size_t length;
  } cases[] = {
      {"MFG:Velmora;MDL:QVR500;", 0, "Velmora QVR800", 6144},
      {"MFG:Velmora;MDL:QVR800;", 0, "Velmora QVR-5", 10240},
      {"", 13004, "Velmora QVR-5", 6144},  // the query fails: the driver decides
  };
  for (const Case& c : cases) {
    UsbMachine m({}, c.driver);
    // Must come after the constructor, which seeds the QVR800 id and opens the handle. The first
    // row still expects 6144, so the model is not settled when the printer is opened.
    m.SetDeviceId(c.deviceId, c.status);
    Script(m.printer);
    EXPECT_NE(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)") << c.deviceId;
    EXPECT_EQ(m.error.code, 0);
    auto jobs = m.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].writes, std::vector<uint32_t>{static_cast<uint32_t>(c.length)}) << c.deviceId;
  }
}

// Covers both kinds of foreign job, one still spooling and one printed but kept, and between them
// the request's own job when the queue will not let go of it.
TEST(BidiUsb, ActiveOrRetainedJobsMakeThePortBusy) {
  {
    UsbMachine m;
    Script(m.printer);
    qv::platform::PrinterHandle other = nullptr;
    ASSERT_TRUE(Spooler::OpenPrinter(m.name, 0, &other));
    ASSERT_NE(Spooler::StartDocPrinter(other, {}), 0u);  // a job still spooling
    EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
    EXPECT_EQ(m.error.code, 1009);
    EXPECT_TRUE(m.printer.Requests().empty());  // nothing was written
    // Takes the unfinished job out of the queue, after which the same handle works again without
    // being reopened.
    Spooler::AbortPrinter(other);
    Spooler::ClosePrinter(other);
    EXPECT_NE(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  }
  {
    // A queue that keeps printed jobs: the request's own job is waited for up
    // to the limit, deleted, and the exchange times out; the next request
    // finds nothing retained.
    UsbMachine m;
    Script(m.printer);
    qv::platform::PrinterBehaviour keep;
    keep.retainJobs = true;
    ASSERT_TRUE(SpoolerBench::SetBehaviour(m.name, keep));
    auto start = Clock::now();
    EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
    EXPECT_EQ(m.error.code, 1005);
    // 300 ms is the fixture's jobLimit. The request itself did reach the printer, as the next
    // check shows; the call fails because its job never left the queue by itself.
    EXPECT_GE(MillisSince(start), 300);
    EXPECT_EQ(m.printer.Requests().size(), 1u);
    qv::platform::PrinterHandle h = nullptr;
    ASSERT_TRUE(Spooler::OpenPrinter(m.name, 0, &h));
    std::vector<qv::platform::JobInfo> queue;
    ASSERT_TRUE(Spooler::EnumJobs(h, &queue));
    EXPECT_TRUE(queue.empty());

    // Printed by someone else and retained: busy, nothing written.
    ASSERT_NE(Spooler::StartDocPrinter(h, {}), 0u);
    // The queue still retains jobs, so this empty job stays behind after it is printed and is the
    // one entry counted below.
    Spooler::EndDocPrinter(h);
    ASSERT_TRUE(Spooler::EnumJobs(h, &queue));
    ASSERT_EQ(queue.size(), 1u);
    Spooler::ClosePrinter(h);
    EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
    EXPECT_EQ(m.error.code, 1009);
    EXPECT_EQ(m.printer.Requests().size(), 2u);  // the other job only reached it
  }
}

// Holds a foreign job in the printing state by delivering it on a second thread to an emulator
// that waits 1500 ms, and makes the request inside that window.
TEST(BidiUsb, AJobBeingPrintedMakesThePortBusy) {
  UsbMachine m;
  Script(m.printer);
  m.printer.SetShape(qvtest::With<qvemu::bidi::Shape>([](auto& s) { s.delayMs = 1500; }));
  qv::platform::PrinterBehaviour hold;
  hold.holdJobs = true;
  ASSERT_TRUE(SpoolerBench::SetBehaviour(m.name, hold));
  // Someone else's job, held until it is handed to the (slow) device.
  qv::platform::PrinterHandle h = nullptr;
  ASSERT_TRUE(Spooler::OpenPrinter(m.name, 0, &h));
  const uint32_t id = Spooler::StartDocPrinter(h, {});
  ASSERT_NE(id, 0u);
  // The foreign job carries a well-formed request, so the emulator takes it as one and applies its
  // delay.
  const auto request =
      qv::bidi::EncodeUsbRequest(qv::bidi::Request::Make(1, {qv::bidi::RequestItem(22, {})}), qv::bidi::kModelQvr800);
  uint32_t written = 0;
  ASSERT_TRUE(Spooler::WritePrinter(h, request.data(), static_cast<uint32_t>(request.size()), &written));
  ASSERT_TRUE(Spooler::EndDocPrinter(h));
  std::thread delivery([id] { SpoolerBench::DeliverJob(id); });
  bool printing = false;
  // Polls for at most about a second, 200 times 5 ms, which is less than the 1500 ms delay. A
  // failed EnumJobs leaves the queue empty and simply leads to another try.
  for (int i = 0; i < 200 && !printing; ++i) {
    std::vector<qv::platform::JobInfo> queue;
    Spooler::EnumJobs(h, &queue);
    printing = !queue.empty() && (queue[0].status & qv::platform::kJobStatusPrinting);
    if (!printing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(printing);
  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 1009);
  // Joined only after the fetch, since waiting for the delivery to end would also end the busy
  // state. The request count below needs the delivery finished.
  delivery.join();
  Spooler::ClosePrinter(h);
  EXPECT_EQ(m.printer.Requests().size(), 1u);  // only the other job reached the printer
}

TEST(BidiUsb, ShortWritesGoOnAndAWriteOfNothingFails) {
  UsbMachine m;
  Script(m.printer);
  qv::platform::PrinterBehaviour b;
  // The first write takes 1000 of the 10240 bytes, and the remaining 9240 must follow in the same
  // job, so one job shows two writes.
  b.faults.shortWriteAt = 0;
  b.faults.shortWriteBytes = 1000;
  ASSERT_TRUE(SpoolerBench::SetBehaviour(m.name, b));
  EXPECT_NE(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 0);
  ASSERT_EQ(m.Jobs().size(), 1u);
  EXPECT_EQ(m.Jobs()[0].writes, (std::vector<uint32_t>{1000, 9240}));

  // Switches the short write off, so that the failing first write is the only fault left.
  b.faults.shortWriteAt = -1;
  b.faults.failWriteAt = 0;
  ASSERT_TRUE(SpoolerBench::SetBehaviour(m.name, b));
  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 1011);
  ASSERT_EQ(m.Jobs().size(), 2u);
  EXPECT_FALSE(m.Jobs()[1].ended);  // dropped, not sent cut short
  EXPECT_EQ(m.printer.Requests().size(), 1u);
}

// Each row sets one fault on a fresh machine and names the code and detail it must give. The
// faults are set after construction because the constructor clears them and because they need the
// seeded interface path. The destructor clears them again, so no row affects the next.
TEST(BidiUsb, ReadFaults) {
  struct Case {
    const char* name;
    void (*arrange)(UsbMachine&);
    int32_t code;
    const char* detail;
  } cases[] = {
      {"silent",
       [](UsbMachine& m) { m.printer.SetShape(qvtest::With<qvemu::bidi::Shape>([](auto& s) { s.silent = true; })); },
       1005, "UsbPort::Read: timed out while reading from USB port"},
      {"read error", [](UsbMachine& m) { UsbStore::InjectReadError(m.device.interfacePath, 31); }, 1010,
       "UsbPort::Read"},
      {"odd wait result", [](UsbMachine&) { UsbStore::InjectWaitResult(1); }, -1,
       "File::GetOverlappedResultWithTimeout: WaitForSingleObject returns unexpected value."},
      {"zero-byte read", [](UsbMachine& m) { UsbStore::InjectZeroRead(m.device.interfacePath); }, 1006, nullptr},
      {"cut short",
       [](UsbMachine& m) {
         // The answer begins but never becomes complete, so the reader waits for more until the
         // 400 ms limit and ends like the silent printer.
         m.printer.SetShape(qvtest::With<qvemu::bidi::Shape>([](auto& s) { s.truncateAfter = 40; }));
       },
       1005, "UsbPort::Read: timed out while reading from USB port"},
  };
  for (const Case& c : cases) {
    UsbMachine m;
    Script(m.printer);
    c.arrange(m);
    EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)") << c.name;
    EXPECT_EQ(m.error.code, c.code) << c.name;
    // EXPECT_STREQ cannot express that no detail was set next to rows that expect a text, so a
    // null entry is compared as a pointer.
    if (c.detail)
      EXPECT_STREQ(m.error.detail, c.detail) << c.name;
    else
      EXPECT_EQ(m.error.detail, nullptr) << c.name;
    // The device must be closed on the failing paths too.
    EXPECT_EQ(UsbStore::Stats().openHandles, 0) << c.name;
  }
}

// Unusual answers that must still succeed. The 150 ms delay stays below the fixture's 400 ms read
// time-out.
TEST(BidiUsb, AnswerShapesOfTheDevice) {
  struct Case {
    const char* name;
    qvemu::bidi::Shape shape;
  } cases[] = {
      {"wrong stamp first", qvtest::With<qvemu::bidi::Shape>([](auto& s) { s.wrongStampFirst = true; })},
      {"one answer per item", qvtest::With<qvemu::bidi::Shape>([](auto& s) { s.oneAnswerPerItem = true; })},
      {"delay", qvtest::With<qvemu::bidi::Shape>([](auto& s) { s.delayMs = 150; })},
  };
  for (const Case& c : cases) {
    UsbMachine m;
    Script(m.printer);
    m.printer.SetShape(c.shape);
    std::string json = TakeText(qvbidi_fetch_printer_status(m.handle, &m.error));
    EXPECT_EQ(m.error.code, 0) << c.name;
    EXPECT_NE(json, "(null)") << c.name;
  }
}

TEST(BidiUsb, LateDataAfterATimeOutNeverReachesTheFreedBuffer) {
  UsbMachine m;
  Script(m.printer);
  m.printer.SetShape(qvtest::With<qvemu::bidi::Shape>([](auto& s) { s.silent = true; }));
  // Bytes that come while the read is pending and long after it was given up.
  UsbStore::InjectLateData(m.device.interfacePath, std::vector<uint8_t>(300, 0xEE), std::chrono::milliseconds(600));
  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 1005);
  // The read gives up at about 400 ms and the bytes are due at 600 ms. Sleeping another 400 ms
  // puts the check at about 800 ms, after their arrival.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto stats = UsbStore::Stats();
  EXPECT_GE(stats.cancels, 1u);
  EXPECT_EQ(stats.completionsAfterCancel, 0u);
}

TEST(BidiUsb, SilentPrinterTimesOutAfterFiveSeconds) {
  UsbMachine m;
  // Declared after the machine so that it replaces the fixture's short time-outs with the
  // defaults, and destroyed before it, so the scoped settings are undone in reverse order.
  qv::bidi::communications::win::ScopedUsbSettings real{qv::bidi::communications::win::UsbSettings{}};
  Script(m.printer);
  m.printer.SetShape(qvtest::With<qvemu::bidi::Shape>([](auto& s) { s.silent = true; }));
  auto start = Clock::now();
  EXPECT_EQ(TakeText(qvbidi_fetch_identifiers(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 1005);
  EXPECT_STREQ(m.error.detail, "UsbPort::Read: timed out while reading from USB port");
  const long long waited = MillisSince(start);
  // The lower bound leaves 10 ms for timer rounding; the upper one leaves room for a loaded
  // machine but would catch a second full wait.
  EXPECT_GE(waited, 4990);
  EXPECT_LT(waited, 7000);
}

// Each row breaks one step on the way from the printer's port to an open device file. The code
// tells the steps apart: 1003 for a device that is not present, 1004 for a refused open, -1 for a
// device tree that does not lead to a device.
TEST(BidiUsb, DeviceLookupFailures) {
  struct Case {
    const char* name;
    void (*arrange)(UsbMachine&);
    int32_t code;
  } cases[] = {
      {"unplugged", [](UsbMachine& m) { UsbStore::SetPresent(m.device.instanceId, false); }, 1003},
      {"presence of another type",
       [](UsbMachine& m) {
         UsbStore::SetPresenceType(m.device.interfacePath, qv::platform::usb::PresenceType::kString);
       },
       1003},
      {"no node with the port name",
       [](UsbMachine& m) {
         qv::platform::PortInfo p;
         p.name = "USB009";
         p.kind = qv::platform::PortKind::kUsb;
         // A failed ASSERT here leaves only the lambda; the fetch in the loop below still runs.
         ASSERT_TRUE(Spooler::AddPort(p));
         qv::platform::PrinterInfo info;
         info.name = m.name;
         info.port = "USB009";
         info.driver = "Velmora QVR800";
         // The handle was opened while the printer was on USB001, so the row also relies on the
         // port being read again after opening. The new port has no node in the device tree.
         ASSERT_TRUE(SpoolerBench::UpdatePrinter(info));
       },
       -1},
      {"no parent",
       [](UsbMachine& m) {
         UsbStore::Clear();
         // The node carries the right port name but no parent, and it is the parent that gives the
         // USB device's instance id.
         UsbStore::AddDeviceNode({"USBPRINT\\QVR\\1", true, std::nullopt, m.port});
       },
       -1},
      {"open refused", [](UsbMachine& m) { UsbStore::InjectOpenError(m.device.interfacePath, 5); }, 1004},
  };
  for (const Case& c : cases) {
    UsbMachine m;
    Script(m.printer);
    c.arrange(m);
    EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)") << c.name;
    EXPECT_EQ(m.error.code, c.code) << c.name;
    // Holds for the refused open as well: the device is opened before the request is spooled, so a
    // failure up to there sends nothing.
    EXPECT_TRUE(m.printer.Requests().empty()) << c.name;
  }
}

// Each backslash becomes one underscore, with runs not merged, and other characters stay.
// Processes meet on the lock by this name, so a change to the mapping would stop them from
// excluding each other.
TEST(BidiUsb, LockNameAndInterfaceLookups) {
  EXPECT_EQ(qv::bidi::communications::win::UsbLockName(u"USB\\VID_1234&PID_5678\\A1B2C3"),
            u"qvbidi_USB_VID_1234&PID_5678_A1B2C3");
  EXPECT_EQ(qv::bidi::communications::win::UsbLockName(u"A\\\\B"), u"qvbidi_A__B");
  UsbMachine m;
  EXPECT_EQ(qv::bidi::communications::win::GetUSBPrintDeviceInstanceID(u"USB001"), u"USB\\VID_1234&PID_5678\\A1B2C3");
  EXPECT_EQ(qv::bidi::communications::win::GetUSBPrintInterfacePath(u"USB\\VID_1234&PID_5678\\A1B2C3"),
            qv::platform::Utf8ToUtf16(m.device.interfacePath));
  // An unknown instance id is reported by an exception, not by an empty path.
  EXPECT_THROW(qv::bidi::communications::win::GetUSBPrintInterfacePath(u"USB\\VID_0000&PID_0000\\X"),
               std::runtime_error);
  EXPECT_EQ(qvbidi_get_connection_interface(m.handle, &m.error), 1);
  EXPECT_EQ(m.error.code, 0);
  auto connector = qv::bidi::CreateSystemConnector(qv::platform::Utf8ToUtf16(m.name));
  EXPECT_THROW(connector->OpenNetworkStream(48000), std::logic_error);
  EXPECT_EQ(connector->GetMaxPacketSize(), 512u);
  EXPECT_EQ(connector->GetModelName(), "QVR800");
  char* id = qvbidi_get_ieee1284_device_id(m.handle, &m.error);
  EXPECT_EQ(TakeText(id), qvtest::kQvr800DeviceId);
}

// The packet size walk over a topology with the usual obstacles.
TEST(BidiUsb, HubWalkFindsThePacketSize) {
  namespace usb = qv::platform::usb;
  // 64 differs from the 512 used when no size is found, so the fallback cannot pass for a
  // successful walk.
  UsbMachine m(qvtest::With<qv::platform::usb::PrinterDeviceSeed>([](auto& s) { s.packetSize = 64; }));
  UsbStore::Clear();
  // The device tree of the printer again, without the seeding topology.
  UsbStore::AddDeviceNode({"USB\\VID_1234&PID_5678\\A1B2C3", true, std::nullopt, std::nullopt});
  UsbStore::AddDeviceNode({"USBPRINT\\QVR\\7", true, std::string("USB\\VID_1234&PID_5678\\A1B2C3"), m.port});
  usb::PrintInterface iface;
  iface.path = m.device.interfacePath;
  iface.instanceId = "USB\\VID_1234&PID_5678\\A1B2C3";
  iface.port = m.port;
  iface.packetSize = 64;
  // The interface returns with its old path, id and port, so the device can still be opened after
  // the store was emptied.
  UsbStore::AddInterface(iface);
  UsbStore::AddController({"ctl-locked", true, false, "R0"});  // does not open
  UsbStore::AddController({"ctl-1", true, true, "R1"});
  usb::HubPort nothing;
  nothing.status = 0;
  usb::HubPort other;  // another printer, same ids, other serial
  other.vid = 0x1234;
  other.pid = 0x5678;
  other.serialIndex = 2;
  other.serial = "ZZZ";
  // A walk that compared only the vendor and product ids would stop here and give 512 instead of
  // 64.
  other.pipes = {{0x81, 512}};
  usb::HubPort hub;
  hub.isHub = true;
  hub.downstreamHub = "H2";
  usb::HubPort printer;
  printer.vid = 0x1234;
  printer.pid = 0x5678;
  printer.serialIndex = 3;
  printer.serial = "A1B2C3";
  // The top bit of an endpoint address marks the IN direction, so 0x81 is the pipe to read from.
  // Taking the first pipe would give 512.
  printer.pipes = {{0x02, 512}, {0x81, 64}};  // the OUT pipe first
  // The expected walk passes the empty port and the wrong printer on R1, goes down into H2, passes
  // another empty port and finds the printer with 64.
  UsbStore::AddHub({"R1", {nothing, other, hub}});
  UsbStore::AddHub({"H2", {nothing, printer}});

  EXPECT_EQ(qv::bidi::communications::win::FindMaxPacketSize(u"USB\\VID_1234&PID_5678\\A1B2C3"), 64u);
  Script(m.printer);
  // Drops the earlier counts, so that the sizes checked below come from this fetch alone.
  UsbStore::ResetStats();
  EXPECT_NE(TakeText(qvbidi_fetch_identifiers(m.handle, &m.error)), "(null)");
  auto sizes = UsbStore::Stats().readSizes;
  ASSERT_FALSE(sizes.empty());
  for (uint32_t s : sizes) EXPECT_EQ(s, 64u);
}

// Without a serial number the walk gives 0, and reads fall back to 512 bytes even though the
// device was seeded with 64.
TEST(BidiUsb, SerialLessDeviceReadsIn512BytePackets) {
  UsbMachine m(qvtest::With<qv::platform::usb::PrinterDeviceSeed>([](auto& s) {
    s.serial = std::nullopt;
    s.packetSize = 64;
  }));
  EXPECT_EQ(qv::bidi::communications::win::FindMaxPacketSize(qv::platform::Utf8ToUtf16(m.device.instanceId)), 0u);
  Script(m.printer);
  EXPECT_NE(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  auto sizes = qv::platform::usb::UsbStore::Stats().readSizes;
  ASSERT_FALSE(sizes.empty());
  for (uint32_t s : sizes) EXPECT_EQ(s, 512u);
}

}  // namespace

namespace {

// The emulator program in its USB mode, as a process of its own on the same
// machine root.
TEST(BidiUsb, EmulatorProgramServesTheDevice) {
  // The fixture's own emulator stays off, because the child process is to serve the port.
  UsbMachine m({}, "Velmora QVR800", /*start=*/false);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(QVEMU_PRINTER, QVEMU_PRINTER, "usb", "USB001", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit keeps the child from running the test program's own
    // exit handlers.
    _exit(127);
  }
  // With the parent's copy of the write end closed, fgets sees the end of the stream if the child
  // dies, instead of waiting forever.
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[512] = {};
  // Also the start signal: the first fetch must wait until the child says it is serving.
  ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
  EXPECT_EQ(std::string(line).rfind("serving USB001 at ", 0), 0u) << line;
  EXPECT_NE(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 0);
  std::string ids = TakeText(qvbidi_fetch_identifiers(m.handle, &m.error));
  // This serial number is not the one in Script, so the answer came from the emulator program.
  EXPECT_NE(ids.find("\"serial_number\":\"EMULATED\""), std::string::npos) << ids;
  // The next line in the pipe belongs to the first request, the status fetch, although the
  // identifiers were fetched in the meantime.
  ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
  EXPECT_NE(std::string(line).find("items 22,27 length 10240"), std::string::npos) << line;
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  // The program must end by itself with status 0 on SIGTERM; being killed by the signal would make
  // WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fclose(lines);
}

}  // namespace

// The spooler stand-in: installation rules, access rights, size probes, port
// monitor answers, jobs and their delivery to real peers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/driver_store.h"
#include "platform/machine.h"
#include "platform/resolver.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/bounded_call.h"
#include "qvtest/loopback.h"
#include "qvtest/other_user.h"
#include "qvtest/paced_peer.h"
#include "qvtest/small_disk.h"

namespace qp = qv::platform;
using qp::Spooler;
using qp::SpoolerBench;
using namespace std::chrono_literals;

namespace {

qp::PortInfo Port(std::string name, qp::PortKind kind, std::string host = "", std::string output = "") {
  qp::PortInfo p;
  p.name = std::move(name);
  p.kind = kind;
  p.host = std::move(host);
  p.outputPath = std::move(output);
  return p;
}

qp::DriverInfo Driver(std::string name) {
  qp::DriverInfo d;
  d.name = std::move(name);
  return d;
}

qp::PrinterInfo Printer(std::string name, std::string driver, std::string port) {
  qp::PrinterInfo p;
  p.name = std::move(name);
  p.driver = std::move(driver);
  p.port = std::move(port);
  return p;
}

qp::MonitorInfo Monitor(std::string name, std::string dll) {
  qp::MonitorInfo m;
  m.name = std::move(name);
  m.dll = std::move(dll);
  return m;
}

qp::DocInfo Doc(std::string name, std::string datatype = "RAW") {
  qp::DocInfo d;
  d.document = std::move(name);
  d.datatype = std::move(datatype);
  return d;
}

class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SpoolerBench::SetCallerIsAdministrator(true);
    SpoolerBench::SetDeliveryTimeout(2000);
    ASSERT_TRUE(Spooler::AddPrinterDriver(Driver("Velmora QVR800")));
    ASSERT_TRUE(Spooler::AddPort(Port("QVR800FPort:", qp::PortKind::kFile, "", "out/job.prn")));
    ASSERT_TRUE(Spooler::AddPort(Port("USB001", qp::PortKind::kUsb)));
    ASSERT_TRUE(Spooler::AddPort(Port("IP_127.0.0.41", qp::PortKind::kTcp, "127.0.0.41")));
  }
  void AddPrinter(const std::string& name, const std::string& port, bool refuseFullAccess = false) {
    qp::PrinterInfo p;
    p.name = name;
    p.driver = "Velmora QVR800";
    p.port = port;
    ASSERT_TRUE(Spooler::AddPrinter(p));
    qp::PrinterBehaviour b;
    b.refuseFullAccess = refuseFullAccess;
    ASSERT_TRUE(SpoolerBench::SetBehaviour(name, b));
  }
  // One RAW job of `data` on `printer`; returns the job id.
  uint32_t PrintRaw(const std::string& printer, const std::string& data, const std::string& doc = "job") {
    qp::PrinterHandle h = nullptr;
    EXPECT_TRUE(Spooler::OpenPrinter(printer, 0, &h));
    uint32_t id = Spooler::StartDocPrinter(h, Doc(doc));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(Spooler::StartPagePrinter(h));
    uint32_t written = 0;
    EXPECT_TRUE(Spooler::WritePrinter(h, data.data(), uint32_t(data.size()), &written));
    EXPECT_TRUE(Spooler::EndPagePrinter(h));
    EXPECT_TRUE(Spooler::EndDocPrinter(h));
    Spooler::ClosePrinter(h);
    return id;
  }
  qp::ScopedMachineRoot root_;
};

TEST_F(SpoolerTest, InstallationRulesKeepTheirErrorNumbers) {
  qp::PrinterInfo p = Printer("A", "Velmora QVR800", "USB001");
  EXPECT_TRUE(Spooler::AddPrinter(p));
  struct Case {
    qp::PrinterInfo info;
    uint32_t error;
  } cases[] = {{p, qp::kErrorPrinterAlreadyExists},
               {Printer("B", "Other", "USB001"), qp::kErrorUnknownPrinterDriver},
               {Printer("B", "Velmora QVR800", "LPT9:"), qp::kErrorUnknownPort},
               {Printer("", "Velmora QVR800", "USB001"), qp::kErrorInvalidPrinterName}};
  for (const auto& c : cases) {
    EXPECT_FALSE(Spooler::AddPrinter(c.info)) << c.info.name;
    EXPECT_EQ(qp::SpoolerLastError(), c.error) << c.info.name;
  }
  EXPECT_FALSE(Spooler::DeletePrinterDriver("Velmora QVR800"));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorPrinterDriverInUse);

  EXPECT_FALSE(Spooler::AddMonitor(Monitor("QV Monitor", "qvmon.dll")));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorModNotFound);
  std::ofstream(qp::Machine::SystemDirectory() / "qvmon.dll") << "x";
  EXPECT_TRUE(Spooler::AddMonitor(Monitor("QV Monitor", "qvmon.dll")));
  EXPECT_FALSE(Spooler::AddMonitor(Monitor("QV Monitor", "qvmon.dll")));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorPrintMonitorAlreadyInstalled);
  EXPECT_TRUE(Spooler::DeleteMonitor("QV Monitor"));
  EXPECT_FALSE(Spooler::DeleteMonitor("QV Monitor"));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorUnknownPrintMonitor);
}

// A store that does not parse, or whose members are of kinds the calls do not
// read, holds no printer, refuses every change and the printer and port
// listings with 13 and keeps its bytes; no call throws.
TEST_F(SpoolerTest, UnreadableOrMisshapenStoreIsNeverOverwritten) {
  const auto store = qp::Machine::StateDirectory("spooler") / "spooler.json";
  const char* texts[] = {
      "{\"printers\": [",  // cut short
      "[]",
      "{\"printers\": 5}",
      "{\"printers\": [5]}",
      "{\"ports\": \"USB001\"}",
      "{\"printers\": [{\"name\": \"A\", \"attributes\": \"x\"}]}",
      "{\"printers\": [{\"name\": \"A\", \"data\": {\"v\": {\"type\": 4, \"bytes\": \"zz\"}}}]}",
      "{\"printers\": [{\"name\": \"A\", \"faults\": [true]}]}",
      "{\"jobs\": [{\"id\": -1, \"printer\": \"A\"}]}",
      "{\"nextJobId\": \"7\"}",
      "{\"captures\": [{\"writes\": [1]}]}",
      "{\"ports\": [{\"name\": \"USB001\", \"rawPort\": 70000}]}",
      "{\"unreadable\": false}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::ofstream(store, std::ios::trunc) << text;
    EXPECT_FALSE(Spooler::AddPort(Port("USB002", qp::PortKind::kUsb)));
    EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidData);
    EXPECT_FALSE(Spooler::AddPrinter(Printer("B", "Velmora QVR800", "USB001")));  // no driver is known
    std::vector<qp::PrinterInfo> printers;
    std::vector<qp::PortInfo> ports;
    EXPECT_FALSE(Spooler::EnumPrinters(&printers));
    EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidData);
    EXPECT_FALSE(Spooler::EnumPorts(&ports));
    EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidData);
    EXPECT_TRUE(printers.empty());
    EXPECT_TRUE(ports.empty());
    qp::PrinterHandle h = nullptr;
    EXPECT_FALSE(Spooler::OpenPrinter("A", 0, &h));
    EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidData);  // not "unknown printer"
    EXPECT_TRUE(SpoolerBench::Captures().empty());
    std::ifstream in(store);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
}

// A store that is a named pipe nobody writes, or a link to /dev/zero, is
// unreadable at once (13): no call waits on it or reads it without end, and
// it stays what it was.
TEST_F(SpoolerTest, AStoreThatIsAPipeOrADeviceIsUnreadableAtOnce) {
  const auto store = qp::Machine::StateDirectory("spooler") / "spooler.json";
  for (bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a named pipe" : "a link to /dev/zero");
    std::filesystem::remove(store);
    if (pipe)
      ASSERT_TRUE(qvtest::MakeFifo(store));
    else
      std::filesystem::create_symlink("/dev/zero", store);
    const std::optional<uint32_t> error = qvtest::CallWithin(std::chrono::seconds(5), store, [] {
      std::vector<qp::PrinterInfo> printers;
      if (Spooler::EnumPrinters(&printers)) return 0u;
      const uint32_t listing = qp::SpoolerLastError();
      return Spooler::AddPort(Port("USB002", qp::PortKind::kUsb)) ? 0u : listing | qp::SpoolerLastError() << 16;
    });
    ASSERT_TRUE(error.has_value()) << "a call waited on the store";
    EXPECT_EQ(*error, qp::kErrorInvalidData | qp::kErrorInvalidData << 16);
    EXPECT_EQ(pipe ? std::filesystem::is_fifo(store) : std::filesystem::is_symlink(store), true);
  }
  std::filesystem::remove(store);
}

// Reads share one parse while the store's bytes stay the same; any other
// bytes, even of the same size written straight into the file, are read anew.
TEST_F(SpoolerTest, ReadsFollowEveryChangeOfTheStoreBytes) {
  AddPrinter("A1", "USB001");
  std::vector<qp::PrinterInfo> printers;
  ASSERT_TRUE(Spooler::EnumPrinters(&printers));
  ASSERT_EQ(printers.size(), 1u);
  const auto store = qp::Machine::StateDirectory("spooler") / "spooler.json";
  std::string text;
  {
    std::ifstream in(store);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = text.find("\"A1\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 4, "\"B2\"");
  std::ofstream(store, std::ios::trunc) << text;
  ASSERT_TRUE(Spooler::EnumPrinters(&printers));
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].name, "B2");
  qp::PrinterHandle h = nullptr;
  EXPECT_FALSE(Spooler::OpenPrinter("A1", 0, &h));
  ASSERT_TRUE(Spooler::OpenPrinter("B2", 0, &h));
  Spooler::ClosePrinter(h);
  AddPrinter("C3", "USB001");  // a change through the calls is seen at once too
  ASSERT_TRUE(Spooler::EnumPrinters(&printers));
  EXPECT_EQ(printers.size(), 2u);
}

TEST_F(SpoolerTest, StorePersistsAcrossProcesses) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qp::PrinterInfo p = Printer("FromChild", "Velmora QVR800", "USB001");
    bool ok = Spooler::AddPrinter(p) &&
              SpoolerBench::SeedPrinterData("FromChild", "VlKovCheck", {qp::kRegDword, {0, 0, 0, 0}});
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<qp::PrinterInfo> printers;
  ASSERT_TRUE(Spooler::EnumPrinters(&printers));
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].name, "FromChild");
  EXPECT_EQ(printers[0].data.at("VlKovCheck").bytes.size(), 4u);
}

// The store's text of a record: every key written, and a reader that meets a
// store without some keys takes each record's own defaults for them.
TEST_F(SpoolerTest, StoredRecordsKeepTheirKeysAndMissingKeysReadAsTheDefaults) {
  qp::PortInfo port = Port("IP_127.0.0.42", qp::PortKind::kTcp, "127.0.0.42");
  port.description = "front";
  port.rawPort = 9101;
  port.snmpCommunity = "lab";
  port.snmpEnabled = true;
  ASSERT_TRUE(Spooler::AddPort(port));
  AddPrinter("Keys", "IP_127.0.0.42");
  qp::PrinterBehaviour b;
  b.holdJobs = true;
  b.faults.endPage = true;
  b.faults.failWriteAt = 3;
  b.faults.shortWriteBytes = 7;
  ASSERT_TRUE(SpoolerBench::SetBehaviour("Keys", b));

  const auto path = qp::Machine::StateDirectory("spooler") / "spooler.json";
  nlohmann::json store = nlohmann::json::parse(std::ifstream(path));
  nlohmann::json* stored = nullptr;
  for (auto& p : store["ports"])
    if (p["name"] == "IP_127.0.0.42") stored = &p;
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, nlohmann::json::parse(R"({"name":"IP_127.0.0.42","monitor":"TCPMON.DLL","description":"front",
      "kind":"tcp","host":"127.0.0.42","rawPort":9101,"snmpCommunity":"lab","snmpEnabled":true,"outputPath":"",
      "endpoint":""})"));
  nlohmann::json* printer = nullptr;
  for (auto& p : store["printers"])
    if (p["name"] == "Keys") printer = &p;
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ((*printer)["faults"], nlohmann::json::parse(R"({"startDoc":false,"startPage":false,"endPage":true,
      "endDoc":false,"failWriteAt":3,"shortWriteAt":-1,"shortWriteBytes":7})"));
  EXPECT_EQ((*printer)["holdJobs"], true);

  // Without the keys, each reads as its record's default.
  for (const char* key : {"rawPort", "snmpCommunity", "snmpEnabled", "description"}) stored->erase(key);
  for (const char* key : {"failWriteAt", "endPage"}) (*printer)["faults"].erase(key);
  printer->erase("holdJobs");
  std::ofstream(path, std::ios::trunc) << store.dump();
  std::vector<qp::PortInfo> ports;
  ASSERT_TRUE(Spooler::EnumPorts(&ports));
  const auto it =
      std::find_if(ports.begin(), ports.end(), [](const qp::PortInfo& p) { return p.name == "IP_127.0.0.42"; });
  ASSERT_NE(it, ports.end());
  EXPECT_EQ(it->rawPort, 9100);
  EXPECT_EQ(it->snmpCommunity, "public");
  EXPECT_FALSE(it->snmpEnabled);
  EXPECT_EQ(it->description, "");
  EXPECT_EQ(it->host, "127.0.0.42");
  qp::PrinterBehaviour read;
  ASSERT_TRUE(SpoolerBench::GetBehaviour("Keys", &read));
  EXPECT_FALSE(read.holdJobs);
  EXPECT_FALSE(read.faults.endPage);
  EXPECT_EQ(read.faults.failWriteAt, -1);
  EXPECT_EQ(read.faults.shortWriteBytes, 7u);
}

TEST_F(SpoolerTest, AccessRightsAreEnforced) {
  AddPrinter("Shared", "USB001", /*refuseFullAccess=*/true);
  AddPrinter("Own", "USB001");
  qp::PrinterHandle h = nullptr;
  EXPECT_FALSE(Spooler::OpenPrinter("Shared", qp::kPrinterAllAccess, &h));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorAccessDenied);
  EXPECT_FALSE(Spooler::OpenPrinter("Nobody", 0, &h));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidPrinterName);
  ASSERT_TRUE(Spooler::OpenPrinter("Shared", 0, &h));
  EXPECT_EQ(Spooler::SetPrinterData(h, "OEMUI_VALUE", qp::kRegDword, "\1\0\0\0", 4), qp::kErrorAccessDenied);
  EXPECT_FALSE(Spooler::DeletePrinter(h));
  Spooler::ClosePrinter(h);

  ASSERT_TRUE(Spooler::OpenPrinter("Own", qp::kPrinterAllAccess, &h));
  EXPECT_EQ(Spooler::SetPrinterData(h, "OEMUI_VALUE", qp::kRegDword, "\1\0\0\0", 4), 0u);
  qp::PrinterInfo info;
  ASSERT_TRUE(Spooler::GetPrinter(h, &info));
  info.port = "QVR800FPort:";
  info.devmode = {1, 2, 3};
  ASSERT_TRUE(Spooler::SetPrinter(h, info));
  info.devmode.clear();  // none given: the stored one stays
  info.comment = "moved";
  ASSERT_TRUE(Spooler::SetPrinter(h, info));
  ASSERT_TRUE(Spooler::GetPrinter(h, &info));
  EXPECT_EQ(info.port, "QVR800FPort:");
  EXPECT_EQ(info.devmode, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(info.data.at("OEMUI_VALUE").bytes, (std::vector<uint8_t>{1, 0, 0, 0}));
  Spooler::ClosePrinter(h);
  SpoolerBench::SetCallerIsAdministrator(false);
  EXPECT_FALSE(Spooler::OpenPrinter("Own", qp::kPrinterAllAccess, &h));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorAccessDenied);
  SpoolerBench::SetCallerIsAdministrator(true);
}

TEST_F(SpoolerTest, SizeProbesAndPrinterData) {
  AddPrinter("P", "USB001");
  uint32_t needed = 0;
  EXPECT_FALSE(Spooler::EnumPrinters(nullptr, 0, &needed));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInsufficientBuffer);
  std::vector<qp::PrinterInfo> list;
  EXPECT_FALSE(Spooler::EnumPrinters(&list, needed - 1, &needed));
  EXPECT_TRUE(Spooler::EnumPrinters(&list, needed, &needed));
  EXPECT_EQ(list.size(), 1u);

  qp::PrinterHandle h = nullptr;
  ASSERT_TRUE(Spooler::OpenPrinter("P", 0, &h));
  EXPECT_FALSE(Spooler::GetPrinter(h, nullptr, 0, &needed));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInsufficientBuffer);
  uint8_t buf[4];
  uint32_t type = 0;
  EXPECT_EQ(Spooler::GetPrinterData(h, "VlKovCheck", &type, buf, 4, &needed), qp::kErrorFileNotFound);
  SpoolerBench::SeedPrinterData("P", "VlKovCheck", {qp::kRegBinary, {0, 1, 2, 3, 4, 5}});
  EXPECT_EQ(Spooler::GetPrinterData(h, "VlKovCheck", &type, buf, 4, &needed), qp::kErrorMoreData);
  EXPECT_EQ(needed, 6u);
  SpoolerBench::SeedPrinterData("P", "VlKovCheck", {qp::kRegDword, {}});
  EXPECT_EQ(Spooler::GetPrinterData(h, "VlKovCheck", &type, buf, 4, &needed), 0u);
  EXPECT_EQ(needed, 0u);
  Spooler::ClosePrinter(h);
}

TEST_F(SpoolerTest, PortMonitorAnswersOnlyForStandardTcpPorts) {
  qp::PrinterHandle x = nullptr;
  ASSERT_TRUE(Spooler::OpenPrinter(",XcvPort IP_127.0.0.41", 0, &x));
  qp::CONFIG_INFO_DATA_1 in{};
  in.dwVersion = 1;
  qp::PORT_DATA_1 out{};
  uint32_t needed = 0, status = 99;
  ASSERT_TRUE(Spooler::XcvData(x, "GetConfigInfo", &in, sizeof in, &out, sizeof out, &needed, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(std::u16string(out.sztHostAddress), u"127.0.0.41");
  EXPECT_EQ(out.dwPortNumber, 9100u);
  EXPECT_FALSE(Spooler::XcvData(x, "HostAddress", nullptr, 0, nullptr, 0, &needed, &status));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInsufficientBuffer);
  EXPECT_EQ(needed, 22u);
  std::vector<char16_t> host(needed / 2);
  ASSERT_TRUE(Spooler::XcvData(x, "HostAddress", nullptr, 0, host.data(), needed, &needed, &status));
  EXPECT_EQ(std::u16string(host.data()), u"127.0.0.41");
  Spooler::ClosePrinter(x);

  ASSERT_TRUE(Spooler::OpenPrinter(",XcvPort USB001", 0, &x));
  EXPECT_FALSE(Spooler::XcvData(x, "GetConfigInfo", &in, sizeof in, &out, sizeof out, &needed, &status));
  Spooler::ClosePrinter(x);
  EXPECT_FALSE(Spooler::OpenPrinter(",XcvPort COM7:", 0, &x));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorUnknownPort);
}

TEST_F(SpoolerTest, FileUsbAndTcpPortsDeliverTheJob) {
  AddPrinter("File", "QVR800FPort:");
  AddPrinter("Usb", "USB001");
  const std::string host = qvtest::LoopbackAddress(41);
  ASSERT_TRUE(Spooler::AddPort(Port("IP_" + host, qp::PortKind::kTcp, host)));
  AddPrinter("Net", "IP_" + host);
  qvemu::PrinterEmulator device;
  ASSERT_EQ(device.StartDevice(Spooler::DeviceEndpoint("USB001")), 0);
  device.SetJobHandler([](const qvemu::ReceivedJob&) { return qvemu::Reply{qvemu::Action::Send({'@', '@', 1})}; });
  qvemu::PrinterEmulator raw(host, qvemu::kRawPort, qvemu::Framing::kStream);
  ASSERT_EQ(raw.Start(), 0);

  PrintRaw("File", "file bytes");
  PrintRaw("Usb", "usb bytes");
  PrintRaw("Net", "net bytes");
  std::ifstream f(root_.path() / "out" / "job.prn");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "file bytes");
  ASSERT_TRUE(device.WaitForJobs(1, 2000ms));
  auto usbJobs = device.Jobs();
  EXPECT_EQ(std::string(usbJobs[0].data.begin(), usbJobs[0].data.end()), "usb bytes");
  EXPECT_EQ(SpoolerBench::TakeDeviceAnswer("USB001"), (std::vector<uint8_t>{'@', '@', 1}));
  EXPECT_TRUE(SpoolerBench::TakeDeviceAnswer("USB001").empty());
  ASSERT_TRUE(raw.WaitForJobs(1, 2000ms));
  auto netJobs = raw.Jobs();
  EXPECT_EQ(std::string(netJobs[0].data.begin(), netJobs[0].data.end()), "net bytes");
  for (const auto& c : SpoolerBench::Captures()) EXPECT_TRUE(c.delivered) << c.job.printer << ": " << c.deliveryError;

  // A device that is not there leaves the job in the queue with an error.
  device.Stop();
  uint32_t id = PrintRaw("Usb", "lost");
  qp::PrinterHandle h = nullptr;
  ASSERT_TRUE(Spooler::OpenPrinter("Usb", 0, &h));
  qp::JobInfo job;
  ASSERT_TRUE(Spooler::GetJob(h, id, &job));
  EXPECT_EQ(job.status, qp::kJobStatusError);
  Spooler::ClosePrinter(h);
}

// A printer on a TCP port that writes a byte on accepting and reads slowly
// gets the whole job (a plain close after the last byte made the system reset
// the connection and drop what was still queued, while the job was recorded
// as delivered); one that breaks off before taking it all fails the delivery:
// the job stays in the queue with the error and its reason.
TEST_F(SpoolerTest, ATcpPortDeliversOnlyOnceThePrinterTookTheWholeJob) {
  const std::string host = qvtest::LoopbackAddress(43);
  ASSERT_TRUE(Spooler::AddPort(Port("IP_" + host, qp::PortKind::kTcp, host)));
  AddPrinter("Net", "IP_" + host);
  std::string data(2 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13 + (i >> 10));
  for (bool breaksOff : {false, true}) {
    SCOPED_TRACE(breaksOff ? "printer breaks off" : "slow printer");
    qvtest::PacedPeer printer(
        qvtest::LoopbackIpv4(43), 9100,
        qvtest::GreetingPrinter(breaksOff ? qvtest::GreetingEnd::kBreaksOff : qvtest::GreetingEnd::kReadsAll));
    ASSERT_TRUE(printer.ok());
    qp::PrinterHandle h = nullptr;
    ASSERT_TRUE(Spooler::OpenPrinter("Net", 0, &h));
    const uint32_t id = Spooler::StartDocPrinter(h, Doc("job"));
    ASSERT_NE(id, 0u);
    uint32_t written = 0;
    ASSERT_TRUE(Spooler::WritePrinter(h, data.data(), uint32_t(data.size()), &written));
    EXPECT_TRUE(Spooler::EndDocPrinter(h));  // a delivery's failure shows in the job, not here
    const auto captures = SpoolerBench::Captures("Net");
    ASSERT_FALSE(captures.empty());
    EXPECT_EQ(captures.back().delivered, !breaksOff) << captures.back().deliveryError;
    qp::JobInfo job;
    EXPECT_EQ(Spooler::GetJob(h, id, &job), breaksOff);  // a delivered job leaves the queue
    Spooler::ClosePrinter(h);
    if (breaksOff) {
      EXPECT_EQ(job.status, qp::kJobStatusError);
      EXPECT_NE(job.statusText.find("did not take the whole job"), std::string::npos) << job.statusText;
      EXPECT_LT(printer.receivedSize(), data.size());
      continue;
    }
    while (!printer.ended()) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(printer.reset());
    EXPECT_TRUE(printer.Received() == std::vector<uint8_t>(data.begin(), data.end()))
        << printer.receivedSize() << " of " << data.size() << " bytes arrived";
  }
}

// The peak resident memory of this process since the last reset (kiB).
long PeakResidentKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A USB device that answers a job at once and then keeps writing: a byte every
// half second, or as fast as it can. The spooler collects the answer for at
// most one delivery time-out from the job's end (2 s here) and at most the
// answer budget, so EndDocPrinter returns with the answer that came, the
// sender's memory stays flat and the port serves the next request. Before,
// the call ran for as long as the device wrote and held all of it.
TEST_F(SpoolerTest, ADeviceThatKeepsWritingIsAnsweredWithinItsBounds) {
  AddPrinter("Usb", "USB001");
  const std::vector<uint8_t> answer = {'@', '@', 0, 1, 2, 3};
  for (bool streams : {false, true}) {
    SCOPED_TRACE(streams ? "device streams" : "device writes a byte every 0.5 s");
    qp::Listener device;
    ASSERT_EQ(device.ListenLocal(Spooler::DeviceEndpoint("USB001")), 0);
    std::atomic<uint64_t> written{0};
    std::thread serve([&] {
      qp::Socket s = device.Accept(5000ms);
      if (!s.valid()) return;
      uint8_t sink[4096];
      while (s.WaitReadable(2000ms) == 1 && s.ReceiveOnce(sink, sizeof sink, nullptr) > 0) {
      }  // the job, to its end
      size_t sent = 0;
      s.SendAll(answer.data(), answer.size(), &sent, 1000ms);
      written += sent;
      const std::vector<uint8_t> chunk(streams ? 1 << 20 : 1, 'x');
      // Bounded only so that a collector without bounds still ends the test.
      const auto stop = std::chrono::steady_clock::now() + 12s;
      while (std::chrono::steady_clock::now() < stop && written < (512ull << 20)) {
        if (s.SendAll(chunk.data(), chunk.size(), &sent, 1000ms) != 0) break;
        written += sent;
        if (!streams) std::this_thread::sleep_for(500ms);
      }
    });
    ResetPeakResident();
    const long before = PeakResidentKib();
    const auto start = std::chrono::steady_clock::now();
    PrintRaw("Usb", "status request");
    const auto took = std::chrono::steady_clock::now() - start;
    const long grew = PeakResidentKib() - before;
    serve.join();
    EXPECT_LT(took, 4s);
    const std::vector<uint8_t> got = SpoolerBench::TakeDeviceAnswer("USB001");
    ASSERT_GE(got.size(), answer.size());
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), got.begin()));
    if (streams) {
      EXPECT_EQ(got.size(), 16u << 20);                                       // the budget
      EXPECT_LT(grew, 160 << 10) << "the sender grew by " << grew << " kiB";  // the budget, with room for sanitizers
    } else {
      EXPECT_LE(got.size(), answer.size() + 6);
    }
  }
}

// A port a printer uses cannot be deleted (busy, 170). A printer whose port
// is gone all the same (its record removed from the store by hand) still
// takes jobs, and each one fails its delivery with the reason in its status
// instead of waiting in the queue as an ended job; a held one fails when it
// is delivered.
TEST_F(SpoolerTest, APortInUseStaysAndAJobWhosePortIsGoneFailsItsDelivery) {
  AddPrinter("File", "QVR800FPort:");
  AddPrinter("Held", "QVR800FPort:");
  qp::PrinterBehaviour held;
  held.holdJobs = true;
  ASSERT_TRUE(SpoolerBench::SetBehaviour("Held", held));
  EXPECT_FALSE(Spooler::DeletePort("QVR800FPort:"));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorBusy);
  std::vector<qp::PortInfo> ports;
  ASSERT_TRUE(Spooler::EnumPorts(&ports));
  EXPECT_TRUE(std::any_of(ports.begin(), ports.end(), [](const auto& p) { return p.name == "QVR800FPort:"; }));
  EXPECT_TRUE(Spooler::DeletePort("USB001"));  // nobody uses it
  EXPECT_FALSE(Spooler::DeletePort("USB001"));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorUnknownPort);

  const uint32_t waiting = PrintRaw("Held", "held job");
  const auto store = qp::Machine::StateDirectory("spooler") / "spooler.json";
  nlohmann::json doc;
  {
    std::ifstream in(store);
    doc = nlohmann::json::parse(in);
  }
  auto& list = doc["ports"];
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& p) { return p["name"] == "QVR800FPort:"; }),
             list.end());
  std::ofstream(store, std::ios::trunc) << doc.dump();

  const uint32_t id = PrintRaw("File", "nowhere to go");
  EXPECT_FALSE(SpoolerBench::DeliverJob(waiting));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorUnknownPort);
  for (const auto& [printer, job] : {std::pair{"File", id}, std::pair{"Held", waiting}}) {
    SCOPED_TRACE(printer);
    qp::ScopedPrinter h;
    ASSERT_TRUE(h.Open(printer, 0));
    qp::JobInfo info;
    ASSERT_TRUE(Spooler::GetJob(h.get(), job, &info));
    EXPECT_EQ(info.status, qp::kJobStatusError);
    EXPECT_EQ(info.statusText, "port QVR800FPort: is gone");
    const auto caps = SpoolerBench::Captures(printer);
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_FALSE(caps[0].delivered);
    EXPECT_EQ(caps[0].deliveryError, "port QVR800FPort: is gone");
  }
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "out" / "job.prn"));
}

// Writes are gathered before they reach the spool file: pieces of every size,
// across the gathering buffer's end and larger than it, arrive whole and in
// order, for a delivered job and for one aborted (or left open) midway.
TEST_F(SpoolerTest, WritesOfAnySizeReachTheSpoolFileInOrder) {
  AddPrinter("File", "QVR800FPort:");
  std::vector<uint8_t> bytes(900 * 1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + i / 7);
  const size_t sizes[] = {1, 2047, 2048, 100000, 300 * 1024, 5, 2048, 262143, 262144};
  auto write = [&](qp::PrinterHandle h, size_t count) {
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t n = std::min(sizes[i], bytes.size() - at);
      uint32_t written = 0;
      EXPECT_TRUE(Spooler::WritePrinter(h, bytes.data() + at, uint32_t(n), &written));
      EXPECT_EQ(written, n);
      at += n;
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(at));
  };
  for (int end : {0, 1, 2}) {  // end the document, abort, close with the job open
    qp::PrinterHandle h = nullptr;
    ASSERT_TRUE(Spooler::OpenPrinter("File", 0, &h));
    ASSERT_NE(Spooler::StartDocPrinter(h, Doc("pieces")), 0u);
    const std::vector<uint8_t> expected = write(h, end == 0 ? std::size(sizes) : 6);
    if (end == 0) {
      EXPECT_TRUE(Spooler::EndDocPrinter(h));
    }
    if (end == 1) {
      EXPECT_TRUE(Spooler::AbortPrinter(h));
    }
    Spooler::ClosePrinter(h);
    auto caps = SpoolerBench::Captures("File");
    ASSERT_FALSE(caps.empty());
    EXPECT_EQ(SpoolerBench::ReadCapture(caps.back()), expected) << end;
    EXPECT_EQ(caps.back().job.size, expected.size()) << end;
    if (end == 0) {
      std::ifstream f(root_.path() / "out" / "job.prn", std::ios::binary);
      EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}), expected);
    }
  }
}

// A file port gets the finished spool file itself (no second write): a later
// job on the same port replaces the port file but never an earlier job's
// captured bytes; a port file that is a symbolic link is written through the
// link. A document's output file is replaced whole through the file door,
// and a device (/dev/null) stays a device, written in place.
TEST_F(SpoolerTest, FileDeliveryKeepsEarlierCapturesAndWritesThroughLinksAndDevices) {
  namespace fs = std::filesystem;
  auto readFile = [](const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  AddPrinter("File", "QVR800FPort:");
  PrintRaw("File", "first job");
  PrintRaw("File", "second");
  EXPECT_EQ(readFile(root_.path() / "out" / "job.prn"), "second");
  auto caps = SpoolerBench::Captures("File");
  ASSERT_EQ(caps.size(), 2u);
  const auto asText = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  EXPECT_EQ(asText(SpoolerBench::ReadCapture(caps[0])), "first job");
  EXPECT_EQ(asText(SpoolerBench::ReadCapture(caps[1])), "second");
  for (const auto& e : fs::directory_iterator(root_.path() / "out")) {
    EXPECT_EQ(e.path().filename(), "job.prn") << "left behind: " << e.path();
  }

  fs::create_directories(root_.path() / "links");
  fs::create_symlink(root_.path() / "links" / "real.prn", root_.path() / "links" / "port.prn");
  ASSERT_TRUE(Spooler::AddPort(Port("LinkPort:", qp::PortKind::kFile, "", "links/port.prn")));
  AddPrinter("Linked", "LinkPort:");
  PrintRaw("Linked", "through the link");
  EXPECT_TRUE(fs::is_symlink(root_.path() / "links" / "port.prn"));
  EXPECT_EQ(readFile(root_.path() / "links" / "real.prn"), "through the link");

  const fs::path made = root_.path() / "made.prn";
  { std::ofstream(made) << "old"; }
  for (const std::string& output : {made.string(), std::string("/dev/null")}) {
    qp::PrinterHandle h = nullptr;
    ASSERT_TRUE(Spooler::OpenPrinter("File", 0, &h));
    qp::DocInfo doc = Doc("to an output file");
    doc.outputFile = output;
    ASSERT_NE(Spooler::StartDocPrinter(h, doc), 0u);
    uint32_t written = 0;
    EXPECT_TRUE(Spooler::WritePrinter(h, "in place", 8, &written));
    EXPECT_TRUE(Spooler::EndDocPrinter(h));
    Spooler::ClosePrinter(h);
    caps = SpoolerBench::Captures("File");
    ASSERT_FALSE(caps.empty());
    EXPECT_TRUE(caps.back().delivered) << output << ": " << caps.back().deliveryError;
  }
  // The output file is replaced whole (beside it, then renamed): a new file
  // under the name, the old one never cut.
  struct stat after {};
  ASSERT_EQ(::stat(made.c_str(), &after), 0);
  EXPECT_TRUE(S_ISREG(after.st_mode));
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(readFile(made), "in place");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A port file or output file that cannot take the job is a failed delivery
// naming the file, and what stood there stays: /dev/full a device, a folder a
// folder with its contents.
TEST_F(SpoolerTest, FileDeliveryThatCannotBeWrittenFailsAndReplacesNothing) {
  namespace fs = std::filesystem;
  fs::create_directories(root_.path() / "folder" / "inside");
  ASSERT_TRUE(Spooler::AddPort(Port("FullPort:", qp::PortKind::kFile, "", "/dev/full")));
  ASSERT_TRUE(Spooler::AddPort(Port("FolderPort:", qp::PortKind::kFile, "", "folder")));
  AddPrinter("Full", "FullPort:");
  AddPrinter("Folder", "FolderPort:");
  AddPrinter("File", "QVR800FPort:");
  PrintRaw("Full", "to a full device");
  PrintRaw("Folder", "to a folder");
  const auto lastDelivery = [](const std::string& printer) {
    const auto caps = SpoolerBench::Captures(printer);
    return caps.empty() ? std::optional<qp::JobCapture>() : std::optional(caps.back());
  };
  for (const std::string printer : {"Full", "Folder"}) {
    const auto cap = lastDelivery(printer);
    ASSERT_TRUE(cap) << printer;
    EXPECT_FALSE(cap->delivered) << printer;
    EXPECT_NE(cap->deliveryError.find(printer == "Full" ? "/dev/full" : "folder"), std::string::npos)
        << cap->deliveryError;
  }
  qp::PrinterHandle h = nullptr;
  ASSERT_TRUE(Spooler::OpenPrinter("File", 0, &h));
  qp::DocInfo doc = Doc("to a full output file");
  doc.outputFile = "/dev/full";
  ASSERT_NE(Spooler::StartDocPrinter(h, doc), 0u);
  uint32_t written = 0;
  EXPECT_TRUE(Spooler::WritePrinter(h, "lost", 4, &written));
  EXPECT_TRUE(Spooler::EndDocPrinter(h));
  Spooler::ClosePrinter(h);
  const auto cap = lastDelivery("File");
  ASSERT_TRUE(cap);
  EXPECT_FALSE(cap->delivered);
  EXPECT_NE(cap->deliveryError.find("/dev/full"), std::string::npos) << cap->deliveryError;
  struct stat st {};
  ASSERT_EQ(::lstat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(fs::is_directory(root_.path() / "folder" / "inside"));
}

TEST_F(SpoolerTest, JobsAreListedHeldRetainedAndDeleted) {
  AddPrinter("Hold", "QVR800FPort:");
  qp::PrinterBehaviour behaviour;
  behaviour.holdJobs = true;
  behaviour.retainJobs = true;
  ASSERT_TRUE(SpoolerBench::SetBehaviour("Hold", behaviour));
  qp::PrinterHandle h = nullptr;
  ASSERT_TRUE(Spooler::OpenPrinter("Hold", 0, &h));
  uint32_t a = PrintRaw("Hold", "a", "first");
  uint32_t b = PrintRaw("Hold", "bb", "second");
  std::vector<qp::JobInfo> jobs;
  ASSERT_TRUE(Spooler::EnumJobs(h, &jobs));
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].document, "first");
  EXPECT_EQ(jobs[1].size, 2u);
  EXPECT_EQ(jobs[0].status & qp::kJobStatusPrinted, 0u);
  ASSERT_TRUE(SpoolerBench::DeliverJob(a));
  qp::JobInfo job;
  ASSERT_TRUE(Spooler::GetJob(h, a, &job));
  EXPECT_EQ(job.status, qp::kJobStatusPrinted | qp::kJobStatusComplete);
  // Size probes (no buffer): 122 while the spooler knows the job, 87 once it is gone.
  EXPECT_FALSE(Spooler::GetJob(h, b, nullptr));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInsufficientBuffer);
  EXPECT_FALSE(Spooler::EnumJobs(h, nullptr));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInsufficientBuffer);
  ASSERT_TRUE(Spooler::SetJob(h, b, qp::kJobControlDelete));
  for (qp::JobInfo* out : {&job, static_cast<qp::JobInfo*>(nullptr)}) {
    EXPECT_FALSE(Spooler::GetJob(h, b, out));
    EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidParameter);
  }
  ASSERT_TRUE(Spooler::SetJob(h, a, qp::kJobControlDelete));
  EXPECT_TRUE(Spooler::EnumJobs(h, nullptr));  // an empty queue needs no buffer
  Spooler::ClosePrinter(h);
}

TEST_F(SpoolerTest, InjectedFaultsAndWriteAccounting) {
  AddPrinter("F", "QVR800FPort:");
  qp::PrinterHandle h = nullptr;
  ASSERT_TRUE(Spooler::OpenPrinter("F", 0, &h));
  qp::PrinterBehaviour behaviour;
  behaviour.faults.shortWriteAt = 1;
  behaviour.faults.shortWriteBytes = 3;
  behaviour.faults.failWriteAt = 2;
  ASSERT_TRUE(SpoolerBench::SetBehaviour("F", behaviour));
  ASSERT_NE(Spooler::StartDocPrinter(h, Doc("d")), 0u);
  uint32_t written = 0;
  EXPECT_TRUE(Spooler::WritePrinter(h, "0123456789", 10, &written));
  EXPECT_EQ(written, 10u);
  EXPECT_TRUE(Spooler::WritePrinter(h, "0123456789", 10, &written));
  EXPECT_EQ(written, 3u);
  EXPECT_FALSE(Spooler::WritePrinter(h, "0123456789", 10, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(Spooler::EndDocPrinter(h));
  auto caps = SpoolerBench::Captures("F");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].writes, (std::vector<uint32_t>{10, 3}));
  EXPECT_EQ(SpoolerBench::ReadCapture(caps[0]).size(), 13u);
  EXPECT_EQ(Spooler::StartDocPrinter(h, Doc("d", "TEXT")), 0u);
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidDatatype);
  Spooler::ClosePrinter(h);
}

}  // namespace

// A scoped handle closes once, wherever it ends up: a job still open when the
// last owner goes is aborted (kept as not ended, gone from the queue).
TEST_F(SpoolerTest, ScopedPrinterClosesOnceAndAbortsAnOpenJob) {
  AddPrinter("S", "QVR800FPort:");
  qp::ScopedPrinter outer;
  {
    qp::ScopedPrinter printer;
    ASSERT_FALSE(printer.Open("missing", 0));
    EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorInvalidPrinterName);
    EXPECT_FALSE(printer);
    ASSERT_TRUE(printer.Open("S", 0));
    ASSERT_NE(Spooler::StartDocPrinter(printer.get(), Doc("left open")), 0u);
    outer = std::move(printer);
    EXPECT_FALSE(printer);
  }
  ASSERT_TRUE(outer);
  std::vector<qp::JobInfo> jobs;
  ASSERT_TRUE(Spooler::EnumJobs(outer.get(), &jobs));
  EXPECT_EQ(jobs.size(), 1u);  // the moved-from owner did not close it
  outer.Reset();
  auto caps = SpoolerBench::Captures("S");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_FALSE(caps[0].ended);
  qp::ScopedPrinter check;
  ASSERT_TRUE(check.Open("S", 0));
  ASSERT_TRUE(Spooler::EnumJobs(check.get(), &jobs));
  EXPECT_TRUE(jobs.empty());
}

namespace {

// The spool files in the store's job folder.
std::set<std::string> SpoolFiles() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(qp::Machine::StateDirectory("spooler") / "jobs", ec))
    names.insert(e.path().filename().string());
  return names;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A job that fills the disk of the store is aborted, and the abort takes its
// spool data with it: the next job starts, prints and leaves no stray record.
TEST_F(SpoolerTest, AJobThatFillsTheStoreDiskLeavesTheSpoolerWorking) {
  // The store moves onto the small disk (the fixture's store stays hidden below).
  qvtest::ScopedSmallDisk disk(qp::Machine::StateDirectory("spooler"), 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "a small tmpfs needs root";
  ASSERT_TRUE(Spooler::AddPrinterDriver(Driver("Velmora QVR800")));
  ASSERT_TRUE(Spooler::AddPort(Port("QVR800FPort:", qp::PortKind::kFile, "", "out/job.prn")));
  AddPrinter("Full", "QVR800FPort:");
  qp::PrinterHandle h = nullptr;
  ASSERT_TRUE(Spooler::OpenPrinter("Full", 0, &h));
  ASSERT_NE(Spooler::StartDocPrinter(h, Doc("big")), 0u);
  const std::string piece(64 * 1024, 'x');
  bool failed = false;
  for (int i = 0; i < 64 && !failed; ++i) {
    uint32_t written = 0;
    failed = !Spooler::WritePrinter(h, piece.data(), uint32_t(piece.size()), &written);
  }
  if (!failed) failed = !Spooler::EndDocPrinter(h);
  ASSERT_TRUE(failed) << "4 MiB fitted on a 1 MiB disk";
  EXPECT_TRUE(Spooler::AbortPrinter(h));
  Spooler::ClosePrinter(h);
  EXPECT_TRUE(SpoolFiles().empty());
  PrintRaw("Full", "after the full disk");
  EXPECT_EQ(ReadAll(root_.path() / "out" / "job.prn"), "after the full disk");
  qp::ScopedPrinter check;
  ASSERT_TRUE(check.Open("Full", 0));
  std::vector<qp::JobInfo> jobs;
  ASSERT_TRUE(Spooler::EnumJobs(check.get(), &jobs));
  EXPECT_TRUE(jobs.empty());
}

// A port file on another filesystem gets a copy; one that cannot be copied
// whole (here the file-size limit) leaves the last print file as it was.
TEST_F(SpoolerTest, ACopyThatCannotBeWrittenWholeKeepsTheLastPortFile) {
  char folder[] = "/dev/shm/qv-port-XXXXXX";
  struct stat shm {
  }, rootDisk{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root_.path().c_str(), &rootDisk) != 0 || shm.st_dev == rootDisk.st_dev ||
      !::mkdtemp(folder))
    GTEST_SKIP() << "no second filesystem in /dev/shm";
  const std::filesystem::path target = std::filesystem::path(folder) / "last.prn";
  ASSERT_TRUE(Spooler::AddPort(Port("OtherDisk:", qp::PortKind::kFile, "", target.string())));
  AddPrinter("Other", "OtherDisk:");
  const std::string first(300000, 'a');
  PrintRaw("Other", first);
  ASSERT_EQ(ReadAll(target), first);
  qp::PrinterHandle h = nullptr;
  ASSERT_TRUE(Spooler::OpenPrinter("Other", 0, &h));
  ASSERT_NE(Spooler::StartDocPrinter(h, Doc("second")), 0u);
  const std::string second(1 << 20, 'b');
  uint32_t written = 0;
  ASSERT_TRUE(Spooler::WritePrinter(h, second.data(), uint32_t(second.size()), &written));
  {
    qvtest::ScopedFileSizeLimit limit(400000);
    EXPECT_TRUE(Spooler::EndDocPrinter(h));  // the delivery's failure shows in the job
  }
  Spooler::ClosePrinter(h);
  const auto caps = SpoolerBench::Captures("Other");
  ASSERT_FALSE(caps.empty());
  EXPECT_FALSE(caps.back().delivered);
  EXPECT_NE(caps.back().deliveryError.find(target.string()), std::string::npos) << caps.back().deliveryError;
  EXPECT_EQ(ReadAll(target), first);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary stays beside it
  std::filesystem::remove_all(folder);
}

// A document's output file, and a port file that is a link, on a disk that
// cannot take the job (here a file-size limit): the name keeps a whole print
// file, never a cut one. The output file keeps the last one and the delivery
// fails naming it; the link's file gets the spool file itself (no bytes are
// written) and stays behind its link.
TEST_F(SpoolerTest, AFullDiskNeverLeavesACutPrintFile) {
  namespace fs = std::filesystem;
  const fs::path output = root_.path() / "doc.prn", real = root_.path() / "links" / "real.prn";
  fs::create_directories(real.parent_path());
  fs::create_symlink("real.prn", root_.path() / "links" / "port.prn");
  ASSERT_TRUE(Spooler::AddPort(Port("LinkPort:", qp::PortKind::kFile, "", "links/port.prn")));
  AddPrinter("Linked", "LinkPort:");
  AddPrinter("File", "QVR800FPort:");
  const std::string first(300000, 'a'), second(1 << 20, 'b');
  for (const fs::path& p : {output, real}) std::ofstream(p, std::ios::binary) << first;
  for (const char* printer : {"File", "Linked"}) {
    SCOPED_TRACE(printer);
    const bool toOutput = std::string(printer) == "File";
    qp::PrinterHandle h = nullptr;
    ASSERT_TRUE(Spooler::OpenPrinter(printer, 0, &h));
    qp::DocInfo doc = Doc("second");
    if (toOutput) doc.outputFile = output.string();
    ASSERT_NE(Spooler::StartDocPrinter(h, doc), 0u);
    uint32_t written = 0;
    ASSERT_TRUE(
        Spooler::WritePrinter(h, second.data(), uint32_t(second.size()), &written));  // straight to the spool file
    {
      qvtest::ScopedFileSizeLimit limit(400000);
      (void)Spooler::EndDocPrinter(h);  // the delivery's failure shows in the job
    }
    Spooler::ClosePrinter(h);
    const auto caps = SpoolerBench::Captures(printer);
    ASSERT_FALSE(caps.empty());
    if (toOutput) {
      EXPECT_FALSE(caps.back().delivered);
      EXPECT_NE(caps.back().deliveryError.find(output.string()), std::string::npos) << caps.back().deliveryError;
      EXPECT_EQ(ReadAll(output), first);
    } else {
      EXPECT_TRUE(caps.back().delivered) << caps.back().deliveryError;
      EXPECT_TRUE(fs::is_symlink(root_.path() / "links" / "port.prn"));
      EXPECT_EQ(ReadAll(real), second);
    }
  }
  for (const fs::path& dir : {root_.path(), real.parent_path()})
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_NE(e.path().filename().string().rfind(".qvpart-", 0), 0u) << "left beside: " << e.path();
}

// What a delivery replaces keeps its group, mode and (root delivers) owner,
// on a file port and on a document's output file alike; and neither follows
// a link another user planted in a folder anyone may write: the delivery
// fails and the file the link names, one of the spooler's own, is left.
TEST_F(SpoolerTest, FileDeliveryKeepsTheFilesOwnersAndFollowsNoPlantedLink) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) GTEST_SKIP() << qvtest::kNeedsRoot;
  char name[] = "/tmp/qv-ports-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path dir = name, shared = dir / "shared", sticky = dir / "sticky";
  ASSERT_EQ(::chmod(name, 0755), 0);
  fs::create_directories(shared);
  fs::create_directories(sticky);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  const uid_t anna = 4101;
  const gid_t group = 4100;
  const fs::path port = shared / "port.prn", output = shared / "doc.prn", secret = root_.path() / "secret";
  for (const fs::path& p : {port, output}) {
    std::ofstream(p) << "Anna's";
    ASSERT_EQ(::chown(p.c_str(), anna, group), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0664), 0);
  }
  std::ofstream(secret) << "the spooler's own";
  for (const char* link : {"port.prn", "doc.prn"})
    ASSERT_EQ(qvtest::AsUser({}, [&] { return ::symlink(secret.c_str(), (sticky / link).c_str()) == 0 ? 0 : 1; }), 0);
  ASSERT_TRUE(Spooler::AddPort(Port("SharedPort:", qp::PortKind::kFile, "", port.string())));
  ASSERT_TRUE(Spooler::AddPort(Port("PlantedPort:", qp::PortKind::kFile, "", (sticky / "port.prn").string())));
  AddPrinter("Shared", "SharedPort:");
  AddPrinter("Planted", "PlantedPort:");
  const auto toOutput = [&](const fs::path& file) {
    qp::PrinterHandle h = nullptr;
    EXPECT_TRUE(Spooler::OpenPrinter("Shared", 0, &h));
    qp::DocInfo doc = Doc("to an output file");
    doc.outputFile = file.string();
    EXPECT_NE(Spooler::StartDocPrinter(h, doc), 0u);
    uint32_t written = 0;
    EXPECT_TRUE(Spooler::WritePrinter(h, "the job", 7, &written));
    (void)Spooler::EndDocPrinter(h);
    Spooler::ClosePrinter(h);
  };
  const auto owner = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0
               ? std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777)
               : std::string("missing");
  };
  const std::string annas = std::to_string(anna) + ":" + std::to_string(group) + " " + std::to_string(0664);
  PrintRaw("Shared", "the job");
  EXPECT_EQ(owner(port), annas) << "the port file";
  toOutput(output);
  EXPECT_EQ(owner(output), annas) << "the output file";
  for (const fs::path& p : {port, output}) EXPECT_EQ(ReadAll(p), "the job");
  PrintRaw("Planted", "planted");
  auto caps = SpoolerBench::Captures("Planted");
  ASSERT_FALSE(caps.empty());
  EXPECT_FALSE(caps.back().delivered);
  toOutput(sticky / "doc.prn");
  caps = SpoolerBench::Captures("Shared");
  ASSERT_FALSE(caps.empty());
  EXPECT_FALSE(caps.back().delivered);
  EXPECT_EQ(ReadAll(secret), "the spooler's own");
  fs::remove_all(dir);
}

// No spool file outlives both its job and its capture: a job still in the
// queue while later jobs push its capture out keeps its file until it is
// delivered, then the file goes; a sender killed mid-job leaves a record that
// is not counted and is reaped with its file by the next job.
TEST_F(SpoolerTest, SpoolFilesGoWithTheirLastJobOrCaptureAndDeadSendersAreReaped) {
  AddPrinter("Held", "QVR800FPort:");
  qp::PrinterBehaviour held;
  held.holdJobs = true;
  ASSERT_TRUE(SpoolerBench::SetBehaviour("Held", held));
  AddPrinter("Busy", "QVR800FPort:");
  const uint32_t waiting = PrintRaw("Held", "waits in the queue");
  for (int i = 0; i < 70; ++i) PrintRaw("Busy", "job " + std::to_string(i));
  EXPECT_TRUE(SpoolFiles().count(std::to_string(waiting) + ".spl"));
  ASSERT_TRUE(SpoolerBench::DeliverJob(waiting));
  EXPECT_EQ(ReadAll(root_.path() / "out" / "job.prn"), "waits in the queue");
  EXPECT_FALSE(SpoolFiles().count(std::to_string(waiting) + ".spl")) << "the delivered job's file leaked";
  EXPECT_EQ(SpoolFiles().size(), SpoolerBench::Captures().size());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qp::PrinterHandle h = nullptr;
    if (Spooler::OpenPrinter("Busy", 0, &h) && Spooler::StartDocPrinter(h, Doc("killed")) != 0) {
      uint32_t written = 0;
      Spooler::WritePrinter(h, std::string(300000, 'k').data(), 300000, &written);
    }
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const size_t files = SpoolFiles().size();
  ASSERT_EQ(files, SpoolerBench::Captures().size() + 1) << "the killed job's spool file";
  qp::ScopedPrinter busy;
  ASSERT_TRUE(busy.Open("Busy", 0));
  std::vector<qp::JobInfo> jobs;
  ASSERT_TRUE(Spooler::EnumJobs(busy.get(), &jobs));
  EXPECT_TRUE(jobs.empty());
  qp::PrinterInfo info;
  ASSERT_TRUE(Spooler::GetPrinter(busy.get(), &info));
  EXPECT_EQ(info.jobCount, 0u);
  PrintRaw("Busy", "next");
  EXPECT_EQ(SpoolFiles().size(), SpoolerBench::Captures().size());
}

// Driver packages go in whole under a free name: a full disk leaves no cut
// package, and concurrent installs all succeed under distinct names.
TEST_F(SpoolerTest, DriverPackagesAreLinkedInWholeUnderFreeNames) {
  const auto inf = root_.path() / "pkg.inf";
  std::string text;
  for (int i = 0; text.size() < 27019; ++i) text += "[Line" + std::to_string(i) + "]\r\n";
  text.resize(27019);
  std::ofstream(inf, std::ios::binary) << text;
  const auto oemFiles = [] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(qp::DriverStore::InfDirectory()))
      names.insert(e.path().filename().string());
    return names;
  };
  {
    qvtest::ScopedFileSizeLimit limit(8192);
    EXPECT_FALSE(qp::DriverStore::AddPackage(inf, nullptr));
  }
  EXPECT_TRUE(oemFiles().empty());

  constexpr int kInstalls = 16;
  std::vector<std::thread> threads;
  std::vector<std::filesystem::path> installed(kInstalls);
  std::vector<char> ok(kInstalls, 0);
  for (int i = 0; i < kInstalls; ++i)
    threads.emplace_back([&, i] { ok[i] = qp::DriverStore::AddPackage(inf, &installed[i]); });
  for (auto& t : threads) t.join();
  std::set<std::string> names;
  for (int i = 0; i < kInstalls; ++i) {
    EXPECT_TRUE(ok[i]) << "install " << i;
    names.insert(installed[i].filename().string());
    EXPECT_EQ(ReadAll(installed[i]), text) << installed[i];
  }
  EXPECT_EQ(names.size(), size_t(kInstalls));
  EXPECT_EQ(oemFiles(), names);  // nothing else beside them
}

// qvlib.so as its hosts use it: loaded with dlopen by file, bound by name
// through qvlib.h's prototypes, against a private machine (spooler store,
// tools key, echo table) and the job emulator on loopback.
#include "qvlib/qvlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvemu/printer_emulator.h"
#include "qvlib/program_resources.h"
#include "qvtest/loopback.h"
#include "qvtest/paced_peer.h"

// The host's "TVP" resources (qvlib_tests.qvrc), reachable from qvlib.
QVLIB_PROGRAM_RESOURCES()

namespace {

namespace qp = qv::platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The eleven exports, looked up by name in one loaded copy of the library.
struct Qvlib {
  void* handle = nullptr;
#define QVLIB_ENTRY(name) decltype(&::name) name = nullptr;
// clang-format off
#define QVLIB_ALL(X)                                                                              \
  X(QVR_EnumPrinter) X(QVR_GetPrinterType) X(QVR_GetPrinterAddress) X(QVR_IsOnlineAddress)        \
  X(QVR_GetDriverPathA) X(QVR_GetDriverPathW) X(QVR_GetCustomMode) X(QVR_GetLanguageMode)         \
  X(QVR_SendFileWithName) X(QVR_SendFileModified) X(QVR_SendResource)
  // clang-format on
  QVLIB_ALL(QVLIB_ENTRY)
#undef QVLIB_ENTRY

  bool Load() {
    handle = dlopen(QVLIB_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    bool all = true;
#define QVLIB_BIND(name) all = all && (name = reinterpret_cast<decltype(name)>(dlsym(handle, #name))) != nullptr;
    QVLIB_ALL(QVLIB_BIND)
#undef QVLIB_BIND
    return all;
  }
  void Unload() {
    if (handle) dlclose(handle);
    handle = nullptr;
  }
};

std::u16string U(const std::string& s) { return qp::Utf8ToUtf16(s); }

// A print stream with a job-name record: zeros, a start record, 0x22, filler.
std::vector<uint8_t> Record(uint16_t id, const std::string& payload) {
  // Sized once and filled in place (a growing insert draws a false -Warray-bounds from gcc 12).
  std::vector<uint8_t> r((8 + payload.size() + 3) / 4 * 4, 0);
  const uint8_t head[] = {
      '#', '#', uint8_t(id >> 8), uint8_t(id), 0, 0, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  std::copy(std::begin(head), std::end(head), r.begin());
  std::copy(payload.begin(), payload.end(), r.begin() + 8);
  return r;
}
std::vector<uint8_t> PrintStream() {
  std::vector<uint8_t> s(16, 0);
  for (const auto& r : {Record(0x22, "job"), Record(0x2C, std::string(64, '\x07'))})
    s.insert(s.end(), r.begin(), r.end());
  return s;
}

// Offset of the first "##" record with that id in a sent stream, or npos.
size_t FindRecord(const std::vector<uint8_t>& data, uint16_t id) {
  const uint8_t head[] = {'#', '#', uint8_t(id >> 8), uint8_t(id)};
  auto it = std::search(data.begin(), data.end(), std::begin(head), std::end(head));
  return it == data.end() ? std::string::npos : size_t(it - data.begin());
}

class QvlibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.Load()) << dlerror();
    qp::DriverInfo driver;
    driver.name = "Velmora QVR800";
    ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
  }
  // The library stays loaded to the end of the process, as qvlib_bindings
  // keeps it; only LoadCallUnloadRounds unloads it (ctest runs each test in a
  // process of its own).

  void Port(const std::string& name, qp::PortKind kind, const std::string& host = "") {
    qp::PortInfo p;
    p.name = name;
    p.kind = kind;
    p.host = host;
    ASSERT_TRUE(qp::Spooler::AddPort(p));
  }
  void Printer(const std::string& name, const std::string& port, bool refuseFullAccess = false,
               const qp::PrinterFaults& faults = {}) {
    qp::PrinterInfo p;
    p.name = name;
    p.driver = "Velmora QVR800";
    p.port = port;
    ASSERT_TRUE(qp::Spooler::AddPrinter(p));
    qp::PrinterBehaviour b;
    b.refuseFullAccess = refuseFullAccess;
    b.faults = faults;
    ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(name, b));
  }
  // The echo table file, which qvlib's own copy of the platform reads.
  void Reachable(const std::vector<std::string>& addresses) {
    std::string json = R"({"reachable": {)";
    for (size_t i = 0; i < addresses.size(); ++i) json += (i ? ", \"" : "\"") + addresses[i] + "\": 0";
    fs::create_directories(qp::Machine::StateDirectory("net"));
    std::ofstream(qp::Machine::StateDirectory("net") / "echo.json") << json << "}}";
  }
  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    auto path = root_.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return U(path.string());
  }
  qp::JobCapture LastJob(const std::string& printer) {
    auto caps = qp::SpoolerBench::Captures(printer);
    EXPECT_FALSE(caps.empty());
    return caps.empty() ? qp::JobCapture{} : caps.back();
  }

  qp::ScopedMachineRoot root_;
  Qvlib lib_;
};

TEST_F(QvlibTest, DriverPathAndToolsKeyModes) {
  char a[260];
  char16_t w[260];
  lib_.QVR_GetDriverPathA(a);
  lib_.QVR_GetDriverPathW(w);
  const std::string path = a;
  EXPECT_TRUE(path.ends_with("/spool/drivers/x64/3/")) << path;
  EXPECT_EQ(U(path), std::u16string(w));
  lib_.QVR_GetDriverPathA(nullptr);  // nothing to write into

  const char* key = "SOFTWARE\\Velmora\\QVR800 Tools";
  qp::Registry reg;
  EXPECT_EQ(lib_.QVR_GetLanguageMode(1024), 1033);
  EXPECT_EQ(lib_.QVR_GetCustomMode(1024), 0u);
  struct Case {
    std::vector<uint8_t> bytes;
    int language;
    uint32_t mode;
  } cases[] = {
      {{0x11, 0x04, 0, 0}, 1041, 1041},  // 4-byte 1041
      {{0x0A, 0x04, 0, 0}, 3082, 1034},  // 1034 maps to 3082
      {{0x11, 0x04}, 1033, 0},           // a 2-byte value is no value
  };
  for (const auto& c : cases) {
    reg.SetValue(qp::RegistryView::k32, key, "SetupLangID", qp::kRegDword, c.bytes);
    reg.SetValue(qp::RegistryView::k32, key, "SetupMode", qp::kRegDword, c.bytes);
    EXPECT_EQ(lib_.QVR_GetLanguageMode(1024), c.language) << c.bytes.size();
    EXPECT_EQ(lib_.QVR_GetCustomMode(1024), c.mode) << c.bytes.size();
  }
  EXPECT_EQ(lib_.QVR_GetLanguageMode(3), 1033);  // no model's bit
}

TEST_F(QvlibTest, MachineRootTooLongForTheDriverPathGivesAnEmptyText) {
  const fs::path longRoot = root_.path() / std::string(200, 'r') / std::string(100, 's');
  fs::create_directories(longRoot);
  const std::string previous = getenv(qp::kMachineRootEnv);
  setenv(qp::kMachineRootEnv, longRoot.c_str(), 1);
  char a[260];
  char16_t w[260];
  std::fill(std::begin(a), std::end(a), 'x');
  std::fill(std::begin(w), std::end(w), u'x');
  lib_.QVR_GetDriverPathA(a);
  lib_.QVR_GetDriverPathW(w);
  setenv(qp::kMachineRootEnv, previous.c_str(), 1);
  EXPECT_EQ(a[0], '\0');
  EXPECT_EQ(w[0], u'\0');
}

TEST_F(QvlibTest, AddressOnlinenessTypeAndEnumeration) {
  Port("IP_a", qp::PortKind::kTcp, "127.0.0.61");
  Port("USB001", qp::PortKind::kUsb);
  Printer("Net", "IP_a");
  Printer("Local", "USB001");
  ASSERT_TRUE(qp::SpoolerBench::SeedPrinterData("Local", "VlKovCheck", {qp::kRegDword, {0, 0, 0, 0}}));
  Reachable({"127.0.0.61"});

  EXPECT_EQ(lib_.QVR_GetPrinterAddress(nullptr, u"Net"), 1);  // nothing copied
  char16_t address[49];
  std::fill(std::begin(address), std::end(address), u'x');
  EXPECT_EQ(lib_.QVR_GetPrinterAddress(address, u"Net"), 1);
  EXPECT_EQ(std::u16string(address), u"127.0.0.61");
  EXPECT_EQ(lib_.QVR_GetPrinterAddress(address, u"Local"), 0);
  EXPECT_EQ(lib_.QVR_IsOnlineAddress(u"Net"), 1);
  EXPECT_EQ(lib_.QVR_IsOnlineAddress(u"127.0.0.61"), 1);
  EXPECT_EQ(lib_.QVR_IsOnlineAddress(u"127.0.0.64"), 0);  // not in the table: the whole wait
  EXPECT_EQ(lib_.QVR_GetPrinterType(u"Net"), 0x20000000u | 1024);
  EXPECT_EQ(lib_.QVR_GetPrinterType(u"Local"), 0x40000000u | 1024);

  struct Seen {
    std::vector<std::pair<uint32_t, std::u16string>> printers;
    int answer = 1;
  } seen;
  auto collect = [](uint32_t type, const char16_t* name, void* context) -> int {
    auto* s = static_cast<Seen*>(context);
    s->printers.emplace_back(type, name);
    return s->answer;
  };
  EXPECT_EQ(lib_.QVR_EnumPrinter(0x600007FF, collect, &seen), 0);
  EXPECT_EQ(seen.printers.size(), 2u);
  seen = {};
  seen.answer = 0;
  EXPECT_EQ(lib_.QVR_EnumPrinter(0x600007FF, collect, &seen), -4);
  EXPECT_EQ(seen.printers.size(), 1u);  // no printer after the refusal
}

TEST_F(QvlibTest, NullTextsGiveCodes) {
  EXPECT_EQ(lib_.QVR_GetPrinterType(nullptr), 0u);
  EXPECT_EQ(lib_.QVR_GetPrinterAddress(nullptr, nullptr), 0);
  EXPECT_EQ(lib_.QVR_IsOnlineAddress(nullptr), 0);
  EXPECT_EQ(lib_.QVR_EnumPrinter(0x600007FF, nullptr, nullptr), 0);
  EXPECT_EQ(lib_.QVR_SendFileWithName(nullptr, nullptr, nullptr), -2);
  EXPECT_EQ(lib_.QVR_SendFileModified(nullptr, nullptr, 0, 0), -2);
  EXPECT_EQ(lib_.QVR_SendResource(nullptr, nullptr), -2);
  Port("USB001", qp::PortKind::kUsb);
  Printer("Q", "USB001");
  EXPECT_EQ(lib_.QVR_SendFileWithName(u"Q", nullptr, nullptr), -1);
  EXPECT_EQ(lib_.QVR_SendResource(u"Q", nullptr), -1);
}

TEST_F(QvlibTest, DocumentNamesParameterRecordAndResources) {
  Port("USB001", qp::PortKind::kUsb);
  Printer("Q", "USB001");
  struct Case {
    std::u16string path;
    std::string document;
  } names[] = {
      {u"C:/jobs/shirt.tvx3", "shirt"},
      {u"C:\\jobs\\shirt.tvx3", "C:\\jobs\\shirt"},
      {u"C:/jobs/plain", "plain"},
  };
  for (const auto& c : names) {
    EXPECT_EQ(lib_.QVR_SendFileModified(u"Q", c.path.c_str(), 0, 1), -1);  // no such file
    EXPECT_EQ(LastJob("Q").job.document, c.document);
  }
  EXPECT_EQ(lib_.QVR_SendFileWithName(u"Q", u"/no/file", nullptr), -1);
  EXPECT_EQ(LastJob("Q").job.document, "QV DATA");

  const auto file = Write("shirt.tvx3", PrintStream());
  ASSERT_EQ(lib_.QVR_SendFileModified(u"Q", file.c_str(), 0, 0), 0);
  auto sent = qp::SpoolerBench::ReadCapture(LastJob("Q"));
  EXPECT_NE(FindRecord(sent, 0x21), std::string::npos);
  EXPECT_NE(FindRecord(sent, 0x75), std::string::npos);
  EXPECT_EQ(FindRecord(sent, 0x8D), std::string::npos);
  ASSERT_EQ(lib_.QVR_SendFileModified(u"Q", file.c_str(), 5, 0), 0);
  sent = qp::SpoolerBench::ReadCapture(LastJob("Q"));
  const size_t at = FindRecord(sent, 0x8D);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(sent[at + 8], 5);

  ASSERT_EQ(lib_.QVR_SendResource(u"Q", u"demo"), 0);  // the host's own table
  EXPECT_EQ(LastJob("Q").job.document, "resource");
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(LastJob("Q")), (std::vector<uint8_t>{9, 8, 7, 6}));
  const size_t jobs = qp::SpoolerBench::Captures("Q").size();
  EXPECT_EQ(lib_.QVR_SendResource(u"Q", u"missing"), -1);
  const auto caps = qp::SpoolerBench::Captures("Q");
  ASSERT_EQ(caps.size(), jobs + 1);
  EXPECT_EQ(caps.back().job.size, 0u);  // nothing sent
}

TEST_F(QvlibTest, SpoolerAndNetworkFaultsGiveTheirCodes) {
  Port("USB001", qp::PortKind::kUsb);
  Reachable({"127.0.0.63"});  // the table answers for nothing else
  const auto file = Write("f.tvx3", PrintStream());
  struct Case {
    const char* printer;
    qp::PrinterFaults faults;
    int want;
  } cases[] = {
      {"StartDoc", {.startDoc = true}, -3}, {"StartPage", {.startPage = true}, -4}, {"Write", {.failWriteAt = 0}, -6},
      {"EndPage", {.endPage = true}, -8},   {"EndDoc", {.endDoc = true}, -9},
  };
  for (const auto& c : cases) {
    Printer(c.printer, "USB001", false, c.faults);
    EXPECT_EQ(lib_.QVR_SendFileWithName(U(c.printer).c_str(), file.c_str(), nullptr), c.want) << c.printer;
  }
  // A name no spooler printer has is a network host: no echo answer, -2, and
  // no connection is tried (-4 would follow a refused one).
  EXPECT_EQ(lib_.QVR_IsOnlineAddress(u"127.0.0.62"), 0);
  EXPECT_EQ(lib_.QVR_SendFileWithName(u"127.0.0.62", file.c_str(), nullptr), -2);
}

TEST_F(QvlibTest, NetworkRoadSendsTheJobHeaderAndTheFile) {
  const std::string address = qvtest::LoopbackAddress(1);
  qvemu::PrinterEmulator emu(address, qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  Reachable({address});
  const std::vector<uint8_t> bytes = PrintStream();
  const auto file = Write("net.tvx3", bytes);
  ASSERT_EQ(lib_.QVR_SendFileWithName(U(address).c_str(), file.c_str(), nullptr), 0);
  ASSERT_TRUE(emu.WaitForJobs(1, 2000ms));
  const auto job = emu.Jobs().back();
  EXPECT_TRUE(job.framed && job.complete);
  EXPECT_EQ(job.declaredLength, job.data.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), job.data.begin()));  // then the padding
}

// QVR_SendFileModified to a printer that writes a byte on accepting the job
// connection and reads slowly: the whole job arrives and the call answers 0
// (a plain close after the last byte made the system reset the connection and
// drop the queued rest); a printer that breaks off first fails the call (-6).
TEST_F(QvlibTest, NetworkSendEndsOnlyOnceTheGreetingPrinterTookTheWholeJob) {
  std::vector<uint8_t> bytes = PrintStream();
  const size_t head = bytes.size();
  bytes.resize(2 << 20);
  for (size_t i = head; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 5 + (i >> 9));
  const auto file = Write("greeted.tvx3", bytes);
  for (bool breaksOff : {false, true}) {
    SCOPED_TRACE(breaksOff ? "printer breaks off" : "slow printer");
    const std::string address = qvtest::LoopbackAddress(breaksOff ? 3 : 2);
    Reachable({address});
    qvtest::PacedPeer printer(
        qvtest::LoopbackIpv4(breaksOff ? 3 : 2), qvemu::kJobPort,
        qvtest::GreetingPrinter(breaksOff ? qvtest::GreetingEnd::kBreaksOff : qvtest::GreetingEnd::kReadsAll));
    ASSERT_TRUE(printer.ok());
    EXPECT_EQ(lib_.QVR_SendFileModified(U(address).c_str(), file.c_str(), 0, 0), breaksOff ? -6 : 0);
    if (breaksOff) continue;
    while (!printer.ended()) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(printer.reset());
    const std::vector<uint8_t> got = printer.Received();
    ASSERT_GE(got.size(), 8u + bytes.size()) << got.size() << " bytes arrived";
    const uint32_t declared = uint32_t(got[4]) << 24 | uint32_t(got[5]) << 16 | uint32_t(got[6]) << 8 | got[7];
    EXPECT_EQ(got.size(), 8u + declared);
    // The file's last bytes are there (the job records may follow them).
    EXPECT_NE(std::search(got.begin(), got.end(), bytes.end() - (64 << 10), bytes.end()), got.end());
  }
}

TEST_F(QvlibTest, LoadCallUnloadRounds) {
  lib_.Unload();
  for (int round = 0; round < 50; ++round) {
    Qvlib lib;
    ASSERT_TRUE(lib.Load()) << round;
    EXPECT_EQ(lib.QVR_GetLanguageMode(1024), 1033);
    EXPECT_EQ(lib.QVR_EnumPrinter(0x600007FF, nullptr, nullptr), 0);
    lib.Unload();
  }
}

TEST_F(QvlibTest, ThreadsSendAndEnumerateAtOnce) {
  Port("USB001", qp::PortKind::kUsb);
  Printer("Q", "USB001");
  ASSERT_TRUE(qp::SpoolerBench::SeedPrinterData("Q", "VlKovCheck", {qp::kRegDword, {0, 0, 0, 0}}));
  const auto file = Write("t.tvx3", PrintStream());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        if (t % 2) {
          int count = 0;
          auto one = [](uint32_t, const char16_t*, void* c) -> int { return ++*static_cast<int*>(c), 1; };
          if (lib_.QVR_EnumPrinter(0x600007FF, one, &count) != 0 || count != 1) ++failures;
        } else if (lib_.QVR_SendFileModified(u"Q", file.c_str(), 1, 0) != 0) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

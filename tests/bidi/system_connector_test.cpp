// Connector choice by the printer's port monitor, over the spooler stand-in,
// and the device info of spooler printers.
#include <gtest/gtest.h>

#include "bidi/internal/c_frame.h"
#include "bidi/system_connector.h"
#include "bidi/text.h"
#include "bidi/usb.h"
#include "fakes.h"
#include "net_fixture.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"

namespace {

using qv::platform::PortInfo;
using qv::platform::PortKind;
using qv::platform::PrinterInfo;
using qv::platform::Spooler;
using qv::platform::SpoolerBench;
using qvtest::TakeText;

void AddPort(const std::string& name, PortKind kind, const std::string& host = "", const std::string& monitor = "") {
  PortInfo port;
  port.name = name;
  port.kind = kind;
  port.host = host;
  port.monitor = monitor;
  // ASSERT_TRUE returns from this helper only: a failed call marks the test as failed, but the
  // caller runs on with the port absent.
  ASSERT_TRUE(Spooler::AddPort(port)) << name << " " << qv::platform::SpoolerLastError();
}

void AddPrinter(const std::string& name, const std::string& port, const std::string& driver = "Velmora QVR-5") {
  PrinterInfo p;
  p.name = name;
  p.port = port;
  p.driver = driver;
  ASSERT_TRUE(Spooler::AddPrinter(p)) << name << " " << qv::platform::SpoolerLastError();
}

// The number passed to NetPrinter selects the loopback address, which then serves as both the host
// and the name suffix of the IP_ port.
struct SpoolerMachine : qvtest::NetPrinter {
  explicit SpoolerMachine(int n) : NetPrinter(n) {
    for (const char* driver : {"Velmora QVR-5", "Velmora QVR800", "Other Driver"}) {
      qv::platform::DriverInfo d;
      d.name = driver;
      // EXPECT and not ASSERT, because a fatal assertion returns a value and cannot be used in a
      // constructor.
      EXPECT_TRUE(Spooler::AddPrinterDriver(d));
    }
    AddPort("IP_" + address, PortKind::kTcp, address);
    AddPort("USB001", PortKind::kUsb);
    AddPort("USB002", PortKind::kUsb);
    // "LPT1:" is the machine's own (a standard local port).
    AddPort("FILE:", PortKind::kFile);
    // Same kind and host as the IP_ port, but with the monitor name spelled out in lower case;
    // opening a printer on it must fail with 1002.
    AddPort("lower", PortKind::kTcp, address, "tcpmon.dll");
  }
};

int CodeOfOpen(const std::string& name, const char** detail = nullptr) {
  try {
    qv::bidi::CreateSystemConnector(qv::bidi::Utf8ToUtf16(name));
  } catch (const qv::bidi::Error& e) {
    if (detail) *detail = e.detail;
    return e.code;
  }
  return 0;
}

TEST(BidiConnectorChoice, ByPortMonitor) {
  SpoolerMachine m(60);
  AddPrinter("net", "IP_" + m.address);
  AddPrinter("usb", "USB001");
  AddPrinter("lpt", "LPT1:");
  AddPrinter("file", "FILE:");
  AddPrinter("lower case monitor", "lower");
  AddPrinter("two ports", "USB001");
  PrinterInfo two;
  // Replaces the record added above under the same name, so the port field becomes a list. Both
  // entries are USB ports, yet the list as a whole must be refused with 1002 and not resolved to
  // its first port.
  ASSERT_TRUE(SpoolerBench::UpdatePrinter([&] {
    PrinterInfo p;
    p.name = "two ports";
    p.driver = "Velmora QVR-5";
    p.port = "USB001,USB002";
    return p;
  }()));

  auto net = qv::bidi::CreateSystemConnector(u"net");
  ASSERT_EQ(net->GetConnectionInterface(), 1);
  EXPECT_EQ(net->GetName(), "net");
  auto* network = dynamic_cast<qv::bidi::communications::win::NetworkConnector*>(net.get());
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->address(), qv::bidi::Utf8ToUtf16(m.address));

  auto usb = qv::bidi::CreateSystemConnector(u"usb");
  EXPECT_EQ(usb->GetConnectionInterface(), 0);
  EXPECT_EQ(usb->GetName(), "usb");
  EXPECT_NE(dynamic_cast<qv::bidi::communications::win::UsbConnector*>(usb.get()), nullptr);
  for (const char* name : {"lpt", "file", "lower case monitor", "two ports"}) EXPECT_EQ(CodeOfOpen(name), 1002) << name;
  // A name the spooler does not know gives 1001, distinct from the 1002 of a known printer whose
  // port has no connector.
  EXPECT_EQ(CodeOfOpen("nobody"), 1001);
}

TEST(BidiConnectorChoice, SpoolerPrinterEndToEnd) {
  SpoolerMachine m(61);
  const std::string japanese = "\xE3\x83\x97\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xBF";
  AddPrinter(japanese, "IP_" + m.address);
  m.printer.SetAnswer(27, {qvemu::bidi::AnswerItem{0, std::vector<uint8_t>(32, 0)}});
  qvbidi_printer_tag* h = qvbidi_open_printer(japanese.c_str(), &m.error);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(TakeText(qvbidi_fetch_printer_status(h, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 0);
  // No SNMP answer: the model comes from the driver name (QVR-5 sizes).
  ASSERT_EQ(m.printer.Requests().size(), 1u);
  EXPECT_EQ(m.printer.Requests()[0].length, 6144u);
  // The C call reports 2 for a network printer, while the connector's own GetConnectionInterface
  // gives 1 in the test above.
  EXPECT_EQ(qvbidi_get_connection_interface(h, &m.error), 2);
  // Device info: the device id cannot be read (offline), so the call fails.
  EXPECT_EQ(TakeText(qvbidi_get_device_info(h, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 1003);
  qvbidi_close_printer(h);
}

// Set name before use, since CreateConnector dereferences it. An empty modelError leaves the
// device id readable.
struct NamedFakePrinter : qv::bidi::Printer {
  std::optional<std::string> name;
  std::function<void()> modelError;
  const std::optional<std::string>& GetName() const override { return name; }
  std::unique_ptr<qv::bidi::communications::Connector> CreateConnector() override {
    auto c = std::make_unique<qvtest::FakeConnector>(std::make_shared<qvtest::StreamScript>(), 1, *name);
    c->model = "QVR800";
    c->deviceIdError = modelError;
    return c;
  }
};

TEST(BidiDeviceInfo, ModelFailuresThatPassAndThatDoNot) {
  SpoolerMachine m(62);
  AddPrinter("p800", "IP_" + m.address, "Velmora QVR800");
  AddPrinter("other", "IP_" + m.address, "Other Driver");
  struct Case {
    std::string printer;
    int thrown;  // 0: the model reads fine
    int code;
    const char* json;
  };
  // Only 1006 and 1008 are absorbed, turning the device field into "unknown"; the other thrown
  // codes fail the whole call and reach the caller unchanged. A driver that matches no model is no
  // error either and also reads "unknown".
  const Case cases[] = {
      {"p800", 0, 0, "{\"device\":\"QVR800\",\"driver\":\"QVR800\"}"},
      {"other", 0, 0, "{\"device\":\"QVR800\",\"driver\":\"unknown\"}"},
      {"p800", 1008, 0, "{\"device\":\"unknown\",\"driver\":\"QVR800\"}"},
      {"p800", 1006, 0, "{\"device\":\"unknown\",\"driver\":\"QVR800\"}"},
      {"p800", 1001, 1001, nullptr},
      {"p800", 1003, 1003, nullptr},
      {"p800", 1005, 1005, nullptr},
      {"p800", 1009, 1009, nullptr},
      {"p800", 1011, 1011, nullptr},
      {"missing", 0, 1001, nullptr},  // the driver lookup fails first
  };
  for (const Case& c : cases) {
    auto printer = std::make_unique<NamedFakePrinter>();
    printer->name = c.printer;
    if (c.thrown) printer->modelError = [code = c.thrown] { throw qv::bidi::Error(code); };
    // The handle lives on the stack and owns the printer, so it is released at the end of each
    // pass without qvbidi_close_printer.
    qvbidi_printer_tag handle{std::move(printer)};
    qvbidi_error_tag error{};
    std::string json = TakeText(qvbidi_get_device_info(&handle, &error));
    EXPECT_EQ(error.code, c.code) << c.printer << " " << c.thrown;
    EXPECT_EQ(json, c.json ? c.json : "(null)") << c.printer << " " << c.thrown;
  }
}

}  // namespace

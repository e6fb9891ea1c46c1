// Classification, masks, enumeration and the address functions.
#include <stdexcept>

#include "fixture.h"
#include "platform/code_page.h"
#include "printerlib/qvr.h"
#include "printerlib/transport.h"

namespace {

using namespace prntest;
using qv::prn::PrinterType;

// A type is one connection bit joined with one model bit, so a QVR800 on a file port is 0x80000000
// | 1024 = 0x80000400. Rows G and H show that the driver name must match exactly: a trailing space
// or lower case leaves the connection bit alone. Row D shows that a printer name holding
// "FileOutput" counts as file output even on a USB port.
TEST_F(PrinterLibTest, ClassificationTable) {
  Port("QVR800FPort:", qp::PortKind::kFile);
  Port("QVR800FPort", qp::PortKind::kFile);
  Port("QVRmaxFPort", qp::PortKind::kFile);
  Port("FILE:", qp::PortKind::kFile);
  Port("FILE", qp::PortKind::kFile);
  Port("USB001", qp::PortKind::kUsb);
  Port("IP_127.0.0.51", qp::PortKind::kTcp, "127.0.0.51");
  // A TCP port with an empty host does not count as a network connection: row J expects
  // 0x40000000, the same bit as USB, and not 0x20000000.
  Port("IP_empty", qp::PortKind::kTcp, "");
  struct Case {
    const char* name;
    const char* driver;
    const char* port;
    // Rows E and F differ in the colon: "FILE:" gives the file bit, while "FILE" falls back to
    // 0x40000000 although its port kind is kFile. The kind alone therefore does not decide.
    PrinterType want;
  } cases[] = {
      {"A", "Velmora QVR800", "QVR800FPort:", 0x80000000u | 1024},
      {"B", "Velmora QVR800", "USB001", 0x40000000u | 1024},
      {"C", "Velmora QVR800", "IP_127.0.0.51", 0x20000000u | 1024},
      {"My FileOutput", "Velmora QVR800", "USB001", 0x80000000u | 1024},
      {"E", "Velmora QVR max", "FILE:", 0x80000000u | 4},
      {"F", "Velmora QVR800", "FILE", 0x40000000u | 1024},
      {"G", "Velmora QVR800 ", "USB001", 0x40000000u},
      {"H", "velmora qvr800", "USB001", 0x40000000u},
      {"I", "Other Printer", "IP_127.0.0.51", 0x20000000u},
      {"J", "Velmora QVR800", "IP_empty", 0x40000000u | 1024},
      // The family's file ports also without their colon, as the installer makes them.
      {"K", "Velmora QVR800", "QVR800FPort", 0x80000000u | 1024},
      {"L", "Velmora QVR max", "QVRmaxFPort", 0x80000000u | 4},
  };
  for (const auto& c : cases) {
    Printer(c.name, c.driver, c.port);
    std::u16string wide = qv::platform::Utf8ToUtf16(c.name);
    EXPECT_EQ(QVR_GetPrinterType(wide.c_str()), c.want) << c.name;
  }
  // Zero stands for no printer, for an unknown name as well as for a null one; each printer in the
  // table has at least a connection bit.
  EXPECT_EQ(QVR_GetPrinterType(u"Missing"), 0u);
  EXPECT_EQ(QVR_GetPrinterType(nullptr), 0u);
}

TEST_F(PrinterLibTest, ModelInterfacesClassifyWithTheirOwnModelsAndFilePorts) {
  // A generation that knows fewer models and fewer print-to-file ports.
  const qv::prn::ModelEntry models[] = {{.driverName = "Velmora QVR max", .deviceModel = {}, .printerTypeBit = 4},
                                        {.driverName = "Velmora QVR-5", .deviceModel = {}, .printerTypeBit = 8}};
  // "QVR800FPort:" is left out on purpose: row A sits on that port and gets 0x40000004 with this
  // list, but 0x80000004 with the default tables.
  const char* const filePorts[] = {"QV1FPort:",    "QVR2FPort:",     "QVRmaxFPort:", "QVR5FPort:",
                                   "QVR5SPFPort:", "QVR900PBFPort:", "QVR650FPort:", "FILE:"};
  Port("QVR800FPort:", qp::PortKind::kFile);
  Port("QVRmaxFPort:", qp::PortKind::kFile);
  Port("QVRmaxFPort", qp::PortKind::kFile);
  Port("FILE:", qp::PortKind::kFile);
  Port("USB001", qp::PortKind::kUsb);
  struct Case {
    const char* name;
    const char* driver;
    const char* port;
    // The first value is expected with the two tables above, the second with the defaults. In row
    // D the driver is not in the short model table, so 0x40000400 shrinks to 0x40000000.
    PrinterType own, family;
  } cases[] = {
      {"A", "Velmora QVR max", "QVR800FPort:", 0x40000004u, 0x80000004u},
      {"B", "Velmora QVR max", "QVRmaxFPort:", 0x80000004u, 0x80000004u},
      {"C", "Velmora QVR max", "FILE:", 0x80000004u, 0x80000004u},
      {"D", "Velmora QVR800", "USB001", 0x40000000u, 0x40000400u},
      {"E FileOutput", "Velmora QVR800", "USB001", 0x80000000u, 0x80000400u},
      {"F", "Velmora QVR max", "QVRmaxFPort", 0x80000004u, 0x80000004u},
  };
  std::vector<std::string> listed;
  for (const auto& c : cases) {
    Printer(c.name, c.driver, c.port);
    auto info = qv::prn::GetPrinterInfo2(c.name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(qv::prn::ClassifyPrinter(*info, models, filePorts), c.own) << c.name;
    EXPECT_EQ(qv::prn::ClassifyPrinter(*info), c.family) << c.name;
  }
  // The enumeration classifies with the same tables: only the file-output QVRmax printers match.
  EXPECT_EQ(qv::prn::EnumPrinters(
                0x80000004u,
                [&](PrinterType, const std::string& n) {
                  listed.push_back(n);
                  return true;
                },
                models, filePorts),
            0);
  // A is missing because its port is no file port in this list, D and E because their driver has
  // no model bit here. F matches although the list holds its port only with the colon.
  EXPECT_EQ(listed, (std::vector<std::string>{"B", "C", "F"}));
}

// The type and the mask must share a bit in both groups. 0x40000400 against 0x00000400 shares only
// the model and fails; 0x20000008 against 0xE0000400 shares only the connection and fails too.
TEST(PrinterTypeMask, NeedsBothAModelAndAConnectionBit) {
  struct Case {
    PrinterType type;
    uint32_t mask;
    bool want;
  } cases[] = {{0x80000400u, 0xE0000400u, true},  {0x40000400u, 0x60000400u, true},  {0x80000400u, 0x60000400u, false},
               {0x40000004u, 0x60000404u, true},  {0x40000400u, 0x00000400u, false}, {0x40000400u, 0xE0000000u, false},
               {0x40000000u, 0xE0000400u, false}, {0x20000008u, 0xE0000400u, false}};
  for (const auto& c : cases)
    EXPECT_EQ(qv::prn::MatchesMask(c.type, c.mask), c.want) << std::hex << c.type << " " << c.mask;
}

// Seeds one printer for each reason to be listed or passed over, so that a wrong rule shows up as
// a wrong name in the list.
class EnumerationTest : public PrinterLibTest {
 protected:
  void SetUp() override {
    // The base step must run first, as it registers the drivers that the printers below name.
    PrinterLibTest::SetUp();
    Port("QVR800FPort:", qp::PortKind::kFile);
    Port("USB001", qp::PortKind::kUsb);
    Port("IP_up", qp::PortKind::kTcp, "127.0.0.52");
    Port("IP_down", qp::PortKind::kTcp, "127.0.0.53");
    // Only the host of IP_up is entered in the echo table, which is the one difference between
    // NetUp and NetDown.
    echo_.SetReachable(qp::MakeIpv4(127, 0, 0, 52));
    Printer("File", "Velmora QVR800", "QVR800FPort:");
    Printer("UsbZero", "Velmora QVR800", "USB001");
    KovCheck("UsbZero", {0, 0, 0, 0});
    Printer("UsbOne", "Velmora QVR800", "USB001");
    KovCheck("UsbOne", {1, 0, 0, 0});
    Printer("UsbEmpty", "Velmora QVR800", "USB001");
    // The value exists here but holds no bytes, whereas UsbMissing gets no value at all. Neither
    // printer may be listed.
    KovCheck("UsbEmpty", {});
    Printer("UsbMissing", "Velmora QVR800", "USB001");
    Printer("UsbShared", "Velmora QVR800", "USB001", /*refuseFullAccess=*/true);
    // A single zero byte is enough to pass, just like the four zero bytes of UsbZero.
    KovCheck("UsbShared", {0});
    Printer("NetUp", "Velmora QVR800", "IP_up");
    Printer("NetDown", "Velmora QVR800", "IP_down");
    Printer("Max", "Velmora QVR max", "USB001");
    KovCheck("Max", {0});
  }
  // The callback always asks to go on, so the enumeration has to end with 0; names are kept in the
  // order they are reported.
  std::vector<std::string> List(uint32_t mask) {
    std::vector<std::string> seen;
    EXPECT_EQ(qv::prn::EnumPrinters(mask,
                                    [&](PrinterType, const std::string& n) {
                                      seen.push_back(n);
                                      return true;
                                    }),
              0);
    return seen;
  }
};

TEST_F(EnumerationTest, ListsOnlyCheckedLocalAndAnsweringNetworkPrinters) {
  // A printer shared for printing only is listed too: the check value is read with use rights.
  EXPECT_EQ(List(0xE0000400u), (std::vector<std::string>{"File", "UsbZero", "UsbShared", "NetUp"}));
  // Without the 0x80000000 bit "File" drops out, and the added model bit 4 brings in "Max". The
  // names come in the order SetUp added them.
  EXPECT_EQ(List(0x60000404u), (std::vector<std::string>{"UsbZero", "UsbShared", "NetUp", "Max"}));
  // A mask with only a model bit, or only connection bits, selects nothing, though the call itself
  // still succeeds.
  EXPECT_TRUE(List(0x00000400u).empty());
  EXPECT_TRUE(List(0xE0000000u).empty());
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

// The context must point to a vector of exactly this type, since the cast is unchecked. A nonzero
// answer continues: the first call leaves size 1 and returns 1, the second leaves size 2 and
// returns 0.
int CountAndStopAtSecond(uint32_t type, const char16_t* name, void* context) {
  auto* seen = static_cast<std::vector<std::pair<uint32_t, std::u16string>>*>(context);
  seen->emplace_back(type, name);
  return seen->size() < 2 ? 1 : 0;
}

// The exception must not leave the enumeration; the caller expects it as the return code -3.
int Throws(uint32_t, const char16_t*, void*) { throw std::runtime_error("callback failed"); }

TEST_F(EnumerationTest, CallbackStopsWithMinusFourAndThrowsWithMinusThree) {
  std::vector<std::pair<uint32_t, std::u16string>> seen;
  EXPECT_EQ(QVR_EnumPrinter(0xE0000400u, CountAndStopAtSecond, &seen), -4);
  // An ASSERT, because the lines below index both entries. It also proves that no third call
  // followed the stop.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<uint32_t, std::u16string>{0x80000400u, u"File"}));
  EXPECT_EQ(seen[1], (std::pair<uint32_t, std::u16string>{0x40000400u, u"UsbZero"}));
  EXPECT_EQ(QVR_EnumPrinter(0xE0000400u, Throws, nullptr), -3);
  // The count has to be zero after the stopped and the throwing run as well, not just after a full
  // one.
  EXPECT_EQ(qp::SocketsStartCount(), 0);
}

TEST_F(PrinterLibTest, AddressesOnlinenessAndNameFallback) {
  Port("IP_127.0.0.54", qp::PortKind::kTcp, "127.0.0.54");
  Port("USB001", qp::PortKind::kUsb);
  Printer("Net", "Velmora QVR800", "IP_127.0.0.54");
  Printer("Usb", "Velmora QVR800", "USB001");
  echo_.SetReachable(qp::MakeIpv4(127, 0, 0, 54));
  char16_t out[49] = {};
  EXPECT_EQ(QVR_GetPrinterAddress(out, u"Net"), 1);
  EXPECT_EQ(std::u16string(out), u"127.0.0.54");
  // The buffer may be null when only the answer matters; the result is still 1.
  EXPECT_EQ(QVR_GetPrinterAddress(nullptr, u"Net"), 1);
  // A USB printer and an unknown name give the same 0, so the result does not tell them apart.
  EXPECT_EQ(QVR_GetPrinterAddress(out, u"Usb"), 0);
  EXPECT_EQ(QVR_GetPrinterAddress(out, u"Missing"), 0);

  EXPECT_EQ(QVR_IsOnlineAddress(u"Net"), 1);
  EXPECT_EQ(QVR_IsOnlineAddress(u"Usb"), 0);         // no address at all
  EXPECT_EQ(QVR_IsOnlineAddress(u"127.0.0.54"), 1);  // an address text names no printer
  resolver_.Set("office-printer", {qp::MakeIpv4(127, 0, 0, 54)});
  EXPECT_EQ(qv::prn::GetPrinterIPv4("office-printer"), qp::MakeIpv4(127, 0, 0, 54));
  EXPECT_EQ(qv::prn::GetPrinterIPv4("127.0.0.99"), qp::MakeIpv4(127, 0, 0, 99));
  EXPECT_FALSE(qv::prn::IsResolvableHost("nowhere"));
}

}  // namespace

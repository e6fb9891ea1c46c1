// Private devmode: the default image, the host's four requests, the file port.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "driver/private_devmode.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/spooler.h"

namespace qv::driver {
namespace {

using platform::OemDmParam;
using Bytes = std::vector<uint8_t>;

// Stores v lowest byte first: 2552 is 0x9F8 and becomes F8 09 00 00. There is no bounds check, so
// at + 3 has to lie inside b. Comparing the result with a record's memory relies on a
// little-endian machine.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The default record, written from the layout table (offset, value), not from the code.
Bytes GoldenDefault() {
  // Bytes the table leaves out are expected to be zero, padding included, so a new nonzero default
  // needs a row here.
  Bytes b(kPrivateDevmodeSize, 0);
  const std::pair<size_t, uint32_t> fields[] = {
      {0, 2552}, {4, 0x4D534654}, {8, 1},     {272, 5}, {288, 5}, {292, 5}, {324, 31}, {328, 2},   {332, 3},
      {336, 5},  {340, 4},        {344, 400}, {348, 1}, {364, 1}, {376, 1}, {660, 1},  {664, 1},   {668, 1},
      {688, 20}, {692, 20},       {696, 5},   {716, 1}, {736, 1}, {740, 1}, {744, 5},  {768, 1780}};
  for (auto [at, v] : fields) Put32(b, at, v);
  return b;
}

// Takes the raw bytes of the object, padding too. Callers therefore memset a record before it is
// filled; otherwise bytes that were never written would make the comparison unpredictable.
Bytes Image(const PrivateDevmode& dm) {
  const auto* p = reinterpret_cast<const uint8_t*>(&dm);
  return Bytes(p, p + sizeof dm);
}

class DevmodeTest : public ::testing::Test {
 protected:
  // The driver and ports are registered first because Printer() refers to both by name. The
  // near-miss spellings are registered as ports in their own right, so a printer can be put on
  // each of them.
  void SetUp() override {
    platform::DriverInfo driver;
    driver.name = "Velmora QVR800";
    ASSERT_TRUE(platform::Spooler::AddPrinterDriver(driver));
    for (const char* port : {"QVR800FPort", "QVR800FPort:", "qvr800fport", "QVR800FPort::", "USB001"}) {
      platform::PortInfo p;
      p.name = port;
      p.kind = std::string(port) == "USB001" ? platform::PortKind::kUsb : platform::PortKind::kFile;
      ASSERT_TRUE(platform::Spooler::AddPort(p));
    }
  }
  // Tests call this repeatedly for one port, and the result of AddPrinter is ignored; what has to
  // succeed is the open. ASSERT_TRUE needs a void function, hence EXPECT_TRUE here. Each handle is
  // kept so that TearDown can close it.
  platform::PrinterHandle Printer(const std::string& port) {
    platform::PrinterInfo info;
    info.name = "QVR800 on " + port;
    info.driver = "Velmora QVR800";
    info.port = port;
    platform::Spooler::AddPrinter(info);
    platform::PrinterHandle h = nullptr;
    EXPECT_TRUE(platform::Spooler::OpenPrinter(info.name, 0, &h));
    handles_.push_back(h);
    return h;
  }
  void TearDown() override {
    for (auto h : handles_) platform::Spooler::ClosePrinter(h);
  }
  // Constructed before SetUp and destroyed after TearDown, so the handles are closed while the
  // machine root still exists.
  platform::ScopedMachineRoot root_;
  std::vector<platform::PrinterHandle> handles_;
};

TEST_F(DevmodeTest, DefaultRecordIsTheGoldenImage) {
  PrivateDevmode dm;
  // Init does not write the final padding, so the zeros the golden image expects there come from
  // this memset.
  std::memset(&dm, 0, sizeof dm);
  OemDmParam p;
  p.hPrinter = Printer("USB001");
  p.pOEMDMOut = &dm;
  ASSERT_EQ(hrOEMDevMode(platform::kOemDmDefault, &p), platform::kSOk);
  EXPECT_EQ(Image(dm), GoldenDefault());

  // Init alone leaves the file-port flag and the final padding as they were.
  std::memset(&dm, 0xAB, sizeof dm);
  InitPrivateDevmode(&dm);
  Bytes expected = GoldenDefault();
  // The flag takes bytes 760 to 763, and the padding is the last four of the 2552 bytes.
  for (size_t i : {760, 761, 762, 763, 2548, 2549, 2550, 2551}) expected[i] = 0xAB;
  EXPECT_EQ(Image(dm), expected);
}

TEST_F(DevmodeTest, SizeAnswers2552AndTouchesNoRecord) {
  // Filled with 0xCD, neither buffer begins with a valid size or signature, so the answer cannot
  // depend on a header. Comparing whole buffers afterwards catches a stray write anywhere.
  Bytes in(kPrivateDevmodeSize, 0xCD), out(kPrivateDevmodeSize, 0xCD);
  OemDmParam p;
  p.pOEMDMIn = in.data();
  p.pOEMDMOut = out.data();
  p.privateInSize = kPrivateDevmodeSize;
  ASSERT_EQ(hrOEMDevMode(platform::kOemDmSize, &p), platform::kSOk);
  EXPECT_EQ(p.cbBufSize, 2552u);
  EXPECT_EQ(in, Bytes(kPrivateDevmodeSize, 0xCD));
  EXPECT_EQ(out, Bytes(kPrivateDevmodeSize, 0xCD));
}

TEST_F(DevmodeTest, ConvertKeepsTheInputsBytesAndDefaultsTheRest) {
  // A 1000-byte record of an older version, in a buffer of exactly its size.
  auto in = std::make_unique<uint8_t[]>(1000);
  // The pattern repeats only after 256 bytes, because 7 is odd, so a copy shifted by a few bytes
  // would not match.
  for (size_t i = 0; i < 1000; ++i) in[i] = uint8_t(i * 7 + 1);
  Bytes header(12);
  Put32(header, 0, 1000);
  Put32(header, 4, kPrivateDevmodeSignature);
  Put32(header, 8, 0);
  std::memcpy(in.get(), header.data(), 12);

  // Both cases must give the same record, because the smaller size limits the copy: min(2552,
  // 1000) is 1000. Going by the claim alone would read 1552 bytes past the buffer.
  struct Case {
    const char* what;
    uint32_t claimedSize;   // the input's own dwSize
    uint32_t reportedSize;  // what the host says the buffer holds
  } cases[] = {{"honest 1000", 1000, 1000}, {"claims 2552, holds 1000", 2552, 1000}};
  for (uint32_t mode : {platform::kOemDmConvert, platform::kOemDmMerge}) {
    for (const Case& c : cases) {
      Put32(header, 0, c.claimedSize);
      std::memcpy(in.get(), header.data(), 4);
      PrivateDevmode out;
      std::memset(&out, 0, sizeof out);
      InitPrivateDevmode(&out);
      OemDmParam p;
      p.hPrinter = Printer("QVR800FPort");
      p.pOEMDMIn = in.get();
      p.privateInSize = c.reportedSize;
      p.pOEMDMOut = &out;
      ASSERT_EQ(hrOEMDevMode(mode, &p), platform::kSOk) << c.what;
      Bytes got = Image(out), want = GoldenDefault();
      // The order matters: the input's 1000 bytes go over the defaults first, then the fields that
      // must not come from the input are put back. Byte 760, for example, is 201 in the input (760
      // * 7 + 1 = 5321, modulo 256) but has to end up as the flag.
      std::memcpy(want.data(), in.get(), 1000);
      Put32(want, 0, 2552);
      Put32(want, 8, 1);
      for (size_t i = 720; i < 736; ++i) want[i] = 0;  // pointers of another process never come along
      Put32(want, 760, 1);                             // the printer is on the file port
      EXPECT_EQ(got, want) << c.what << " mode " << mode;
    }
  }
}

TEST_F(DevmodeTest, ConvertAndMergeAcrossSignaturesGiveDefaults) {
  Bytes foreign(kPrivateDevmodeSize, 0x5A);
  // The size is right and the signature is not, so the signature alone has to cause the rejection.
  Put32(foreign, 0, kPrivateDevmodeSize);
  Put32(foreign, 4, 0x12345678);
  for (uint32_t mode : {platform::kOemDmConvert, platform::kOemDmMerge}) {
    PrivateDevmode out;
    std::memset(&out, 0, sizeof out);
    InitPrivateDevmode(&out);
    // A value other than the default, so a request that merely left the output alone would fail
    // the comparison.
    out.iContrast = 33;
    OemDmParam p;
    p.hPrinter = Printer("USB001");
    p.pOEMDMIn = foreign.data();
    p.privateInSize = kPrivateDevmodeSize;
    p.pOEMDMOut = &out;
    ASSERT_EQ(hrOEMDevMode(mode, &p), platform::kSOk);
    EXPECT_EQ(Image(out), GoldenDefault()) << mode;
    // So does an input of ours of which the host reports less than its header.
    Bytes ours = GoldenDefault();
    Put32(ours, 272, 39);
    p.pOEMDMIn = ours.data();
    // Eight bytes cover the size and signature but not the version at offset 8. If the record were
    // used anyway, the 39 at offset 272 would replace the default 5.
    p.privateInSize = 8;
    out.iContrast = 33;
    ASSERT_EQ(hrOEMDevMode(mode, &p), platform::kSOk);
    EXPECT_EQ(Image(out), GoldenDefault()) << mode;
  }
  // Merge of a same-signature record copies it whole, pointers excepted.
  PrivateDevmode src, out;
  std::memset(&src, 0, sizeof src);
  InitPrivateDevmode(&src);
  src.iContrast = 40;
  // Nonzero pointers, so the zeros expected below can only come from the merge clearing them.
  src.pDriverUIHelp = 0x1122334455667788ull;
  src.pCommonUIParam = 0x99;
  std::memset(&out, 0, sizeof out);
  InitPrivateDevmode(&out);
  OemDmParam p;
  p.hPrinter = nullptr;  // unreadable printer: not the file port
  p.pOEMDMIn = &src;
  p.privateInSize = sizeof src;
  p.pOEMDMOut = &out;
  ASSERT_EQ(hrOEMDevMode(platform::kOemDmMerge, &p), platform::kSOk);
  // The unary plus hands EXPECT_EQ a value instead of a reference into the record.
  EXPECT_EQ(+out.iContrast, 40);
  EXPECT_EQ(+out.pDriverUIHelp, 0u);
  EXPECT_EQ(+out.pCommonUIParam, 0u);
  EXPECT_EQ(+out.bFilePort, 0);
}

TEST_F(DevmodeTest, BadRequestsFailWithInvalidParameterAndChangeNothing) {
  Bytes out(kPrivateDevmodeSize, 0xEE);
  OemDmParam p;
  p.pOEMDMOut = out.data();
  for (uint32_t mode : {0u, 5u, 0xFFFFFFFFu}) {
    // Cleared in each round so that the error left by the previous mode cannot satisfy the check.
    platform::SetLastError(0);
    EXPECT_EQ(hrOEMDevMode(mode, &p), platform::kEFail) << mode;
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
  }
  EXPECT_EQ(hrOEMDevMode(platform::kOemDmDefault, nullptr), platform::kEFail);
  EXPECT_EQ(out, Bytes(kPrivateDevmodeSize, 0xEE));
  // A missing output writes nothing and succeeds.
  OemDmParam none;
  EXPECT_EQ(hrOEMDevMode(platform::kOemDmMerge, &none), platform::kSOk);
}

// The file port in both spellings (the installer's and the printer
// library's); nothing else.
TEST_F(DevmodeTest, OnlyTheFilePortNameSetsTheFlag) {
  struct Case {
    const char* port;
    int32_t flag;
  } cases[] = {{"QVR800FPort", 1}, {"QVR800FPort:", 1}, {"qvr800fport", 0}, {"QVR800FPort::", 0}, {"USB001", 0}};
  for (const Case& c : cases) {
    PrivateDevmode dm;
    std::memset(&dm, 0, sizeof dm);
    // Starts at 7, which is neither result, so the check shows that the flag is written for a
    // match and for a mismatch alike. The return value is 1 in both cases and says nothing about
    // the port.
    dm.bFilePort = 7;
    EXPECT_EQ(CheckFilePort(&dm, Printer(c.port)), 1);
    EXPECT_EQ(+dm.bFilePort, c.flag) << c.port;
  }
  // Only the flag is set here; the rest of the record stays uninitialized, so this call must not
  // depend on it.
  PrivateDevmode dm;
  dm.bFilePort = 7;
  EXPECT_EQ(CheckFilePort(&dm, nullptr), 1);
  EXPECT_EQ(+dm.bFilePort, 0);
}

}  // namespace
}  // namespace qv::driver

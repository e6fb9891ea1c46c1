// A seeded sister printer as the printer library and the host calls see it.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/host_constants.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "printerlib/printer_type.h"
#include "qvrig/seed.h"

namespace qvrig {
namespace {
namespace qp = qv::platform;
using qvemu::bidi::SisterModel;

// The resolver and echo tables belong to the fixture, and the TCP seeds get pointers to them, so a
// test can ask the same tables what the seeding wrote. root_ is declared first and so outlives
// both.
class rig_Seed : public ::testing::Test {
 protected:
  void SetUp() override { qp::SpoolerBench::SetCallerIsAdministrator(true); }
  // Reads the printer back through the spooler and checks its VlKovCheck value on the way. kov
  // starts as all ones, so a call that left it untouched would fail the check for zero.
  qp::PrinterInfo Info(const std::string& name) {
    qp::PrinterHandle h = nullptr;
    EXPECT_TRUE(qp::Spooler::OpenPrinter(name, 0, &h));
    qp::PrinterInfo info;
    EXPECT_TRUE(qp::Spooler::GetPrinter(h, &info));
    uint32_t type = 0, needed = 0, kov = 0xFFFFFFFF;
    EXPECT_EQ(qp::Spooler::GetPrinterData(h, "VlKovCheck", &type, &kov, sizeof kov, &needed), 0u);
    EXPECT_EQ(type, qp::kRegDword);
    EXPECT_EQ(kov, 0u);
    qp::Spooler::ClosePrinter(h);
    return info;
  }
  qp::ScopedMachineRoot root_;
  qp::TableResolver resolver_;
  qp::TableEchoResponder echo_;
};

TEST_F(rig_Seed, EachModelOnEachPortKindIsClassifiedAsThatModel) {
  struct Model {
    SisterModel model;
    qv::prn::PrinterType bit;
    const char* filePort;
  } models[] = {{SisterModel::kQvrMax, qv::prn::kModelQVRmax, "QVRmaxFPort:"},
                {SisterModel::kQvr5Sp, qv::prn::kModelQVR5SP, "QVR5SPFPort:"},
                {SisterModel::kQvr5, qv::prn::kModelQVR5, "QVR5FPort:"},
                {SisterModel::kQvr2, qv::prn::kModelQVR2, "QVR2FPort:"}};
  int n = 0;
  for (const Model& m : models) {
    SCOPED_TRACE(qvemu::bidi::Profile(m.model).key);
    struct Port {
      SeedPort kind;
      qv::prn::PrinterType connection;
    } ports[] = {{SeedPort::kModelFile, 0x80000000u},
                 {SeedPort::kFile, 0x80000000u},
                 {SeedPort::kUsb, 0x40000000u},
                 {SeedPort::kTcp, 0x20000000u}};
    for (const Port& p : ports) {
      SisterSeed seed;
      seed.model = m.model;
      seed.printer = "rig printer " + std::to_string(++n);
      seed.port = p.kind;
      seed.host = "127.0.0." + std::to_string(100 + n);
      seed.resolver = &resolver_;
      seed.echo = &echo_;
      const SeededSister s = SeedSisterPrinter(seed);
      const qp::PrinterInfo info = Info(s.printer);
      EXPECT_EQ(info.driver, qvemu::bidi::Profile(m.model).driverName);
      // The class is the model's bit joined with one connection bit. Both file kinds share
      // 0x80000000, so a model's own port and FILE: must classify alike.
      EXPECT_EQ(qv::prn::ClassifyPrinter(info), m.bit | p.connection) << s.port;
      if (p.kind == SeedPort::kModelFile) {
        EXPECT_EQ(s.port, m.filePort);
      }
      if (p.kind == SeedPort::kUsb) {
        EXPECT_FALSE(s.deviceModel.empty());
      }
      if (p.kind == SeedPort::kTcp) {
        // s_addr stays in network byte order, the form in which the seeding stores it in both
        // tables.
        in_addr a{};
        inet_pton(AF_INET, seed.host.c_str(), &a);
        EXPECT_EQ(resolver_.Resolve(s.printer), std::vector<uint32_t>{a.s_addr});
        EXPECT_EQ(echo_.Echo(a.s_addr, std::chrono::milliseconds(10)), qp::EchoResult::kSuccess);
      }
    }
  }
}

TEST_F(rig_Seed, ToolsValuesKeepTheirTypeAndSizeAndOutsideHostsAreRefused) {
  SisterSeed seed;
  seed.model = SisterModel::kQvr2;
  seed.port = SeedPort::kModelFile;
  // SetupLangID is given as two binary bytes, not a DWORD, so a write that forced one type or
  // padded the data to four bytes would show below.
  seed.tools = {{"SetupLangID", qp::kRegBinary, {4, 0}}, {"SetupMode", qp::kRegDword, {1, 0, 0, 0}}};
  const SeededSister s = SeedSisterPrinter(seed);
  // The seed names no printer, so the driver name is used.
  EXPECT_EQ(s.printer, "Velmora QVR-2");
  EXPECT_EQ(s.toolsKey, "SOFTWARE\\Velmora\\QVR2 Tools");
  qp::RegistryValue v;
  ASSERT_EQ(qp::Registry().Query(qp::RegistryView::k32, s.toolsKey, "SetupLangID", &v), qp::RegistryStatus::kOk);
  EXPECT_EQ(v.type, qp::kRegBinary);
  EXPECT_EQ(v.data, (std::vector<uint8_t>{4, 0}));

  SisterSeed outside;
  outside.printer = "outside";
  outside.port = SeedPort::kTcp;
  // This is a well-formed address whose first octet is 10, not 127, so the range check refuses it,
  // not the parser.
  outside.host = "10.0.0.1";
  EXPECT_THROW(SeedSisterPrinter(outside), std::runtime_error);
}

TEST_F(rig_Seed, InstalledImageLibraryAnswersFromTheSpoolDriverDirectory) {
  // QVR5SP's build under QVR5's name stands in a QVR5 driver directory and answers 4.
  const auto installed = InstallImageLibrary(QV_STUB_QVR5SP_AS_QVR5, SisterModel::kQvr5);
  // The file name follows the model argument and not the name of the build that was copied.
  EXPECT_EQ(installed, qp::Machine::SpoolDriverDirectory() / "QVR5ImgPrcs.so");
  void* dl = dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(dl, nullptr) << dlerror();
  auto version = reinterpret_cast<int32_t (*)()>(dlsym(dl, "GetInfoVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 4);
  // QVR5SP's extra entry point is still there under the QVR5 file name, which shows that the
  // file's contents were kept.
  EXPECT_NE(dlsym(dl, "TVImgProcess_RGBA_SP"), nullptr);
  dlclose(dl);
}

}  // namespace
}  // namespace qvrig

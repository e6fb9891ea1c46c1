// QVRmax printers of the spooler stand-in: which are listed and how they are
// connected, and a job on the spooler road through the QVRmax stand-in
// library.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/print_job.h"
#include "modelapi/send.h"
#include "platform/code_page.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvemu/printer_emulator.h"
#include "qvrmax/qvrmax_model.h"
#include "qvrig/seed.h"
#include "qvtest/loopback.h"
#include "platform/icmp.h"
#include "platform/resolver.h"
#include "png_fixture.h"
#include "streamreader/stream_reader.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace qp = qv::platform;
namespace mx = qv::modelapi::qvrmax;

class QVRmaxRoads : public StubMachine {
 protected:
  QVRmaxRoads() : echoScope_(&echo_), resolverScope_(&resolver_) {}
  void SetUp() override {
    qp::SpoolerBench::SetCallerIsAdministrator(true);
    // Two drivers, so that a test can hold a printer of this model next to one that the model's
    // own enumeration must leave out.
    for (const char* d : {"Velmora QVR800", "Velmora QVR max"}) {
      qp::DriverInfo info;
      info.name = d;
      ASSERT_TRUE(qp::Spooler::AddPrinterDriver(info));
    }
    // The library has to be in place before Attach looks for it. If the load fails, the ASSERT in
    // SetUp makes gtest skip the test body, but TearDown still runs.
    Install(QV_QVRMAX_STUB, "QVRmaxImgPrcs.so");
    module_.Attach(nullptr);
    ASSERT_TRUE(module_.LibraryLoaded());
  }
  void TearDown() override { module_.Detach(); }
  void Printer(const std::string& name, const std::string& driver, const qp::PortInfo& port) {
    // The port goes in first because the printer refers to it by name.
    qp::Spooler::AddPort(port);
    qp::PrinterInfo info;
    info.name = name;
    info.driver = driver;
    info.port = port.name;
    // An ASSERT in a helper returns from the helper alone. The calling test goes on and fails
    // later, where it uses the printer.
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
    // Four zero bytes make the DWORD 0, the same value the sister rig gives its printers.
    ASSERT_TRUE(qp::SpoolerBench::SeedPrinterData(name, "VlKovCheck", {qp::kRegDword, {0, 0, 0, 0}}));
  }
  // A QVRmax printer seeded by the sister rig (exact driver, port, "VlKovCheck" 0).
  static void Seed(const std::string& name, qvrig::SeedPort port, const std::string& host = "") {
    qvrig::SisterSeed seed;
    seed.printer = name;
    seed.port = port;
    seed.host = host;
    const qvrig::SeededSister s = qvrig::SeedSisterPrinter(seed);
    // The tests look the printer up by the name they asked for, so a rig that chose another name
    // must show here.
    EXPECT_EQ(s.printer, name);
  }
  static qp::PortInfo Port(const char* name, qp::PortKind kind = qp::PortKind::kOther, const char* host = "") {
    qp::PortInfo p;
    p.name = name;
    p.kind = kind;
    p.host = host;
    return p;
  }
  ModelModule module_{mx::kDescription};
  qp::TableEchoResponder echo_;
  qp::TableResolver resolver_;
  // The two scopes hold pointers to the tables above. Members are built in this order and
  // destroyed in reverse, so the tables outlive the scopes; keep the tables declared first.
  qp::ScopedEchoResponder echoScope_;
  qp::ScopedResolver resolverScope_;
};

// The callback is a plain function without a context argument, so its results go through these
// globals. A test must clear the list and set the answer before each enumeration it wants to
// judge.
std::vector<std::u16string> g_seen;
int32_t g_answer = 1;
int32_t Collect(const char16_t* name) {
  // The name is stored before the answer is given, so a printer at which the enumeration stops is
  // counted too.
  g_seen.emplace_back(name);
  return g_answer;
}

// A printer type is a connection bit plus a model bit: 0x40000004 is 0x40000000 for a local port
// and 4 for this model, 0x80000000 marks file output and 0x20000000 a network printer.
TEST_F(QVRmaxRoads, ClassificationAndEnumerationOfThisGeneration) {
  Printer("QVR800 A", "Velmora QVR800", Port("USB001"));
  Printer("QVRmax B", "Velmora QVR max", Port("USB002"));
  Seed("QVRmax F", qvrig::SeedPort::kModelFile);
  Seed("QVRmax G", qvrig::SeedPort::kFile);
  // This printer sits on a USB port, yet it is expected as file output below, because its name
  // contains FileOutput and that outweighs the port.
  Printer("QVRmax FileOutput", "Velmora QVR max", Port("USB003"));
  // Only the model bits are compared here, so the connection bits of a foreign driver may be
  // anything.
  EXPECT_EQ(mx::QVR_GetPrinterType("QVR800 A") & prn::kModelBits, 0u);
  EXPECT_EQ(mx::QVR_GetPrinterType("QVRmax B"), 0x40000004u);
  EXPECT_EQ(mx::QVR_GetPrinterType("QVRmax F"), 0x80000004u);
  EXPECT_EQ(mx::QVR_GetPrinterType("QVRmax G"), 0x80000004u);
  EXPECT_EQ(mx::QVR_GetPrinterType("QVRmax FileOutput"), 0x80000004u);
  EXPECT_EQ(mx::QVR_GetPrinterType("nobody"), 0u);

  g_seen.clear();
  g_answer = 1;
  EXPECT_EQ(EnumModelPrinters(mx::kDescription, &Collect), 0);
  // Looked up one by one, so neither the order of the listing nor further printers matter.
  for (const char16_t* name : {u"QVRmax B", u"QVRmax F", u"QVRmax G", u"QVRmax FileOutput"})
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), name), g_seen.end());
  EXPECT_EQ(std::find(g_seen.begin(), g_seen.end(), u"QVR800 A"), g_seen.end());
  g_seen.clear();
  // Answer 0 asks for a stop: the call returns its own code, and exactly one name has been
  // collected although four printers qualify.
  g_answer = 0;
  EXPECT_EQ(EnumModelPrinters(mx::kDescription, &Collect), code::kEnumStopped);
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(EnumModelPrinters(mx::kDescription, nullptr), code::kEnumCallbackFailed);
  // A standard TCP/IP port whose monitor reports a host: a network printer.
  Seed("QVRmax N", qvrig::SeedPort::kTcp, "127.0.0.1");
  EXPECT_EQ(mx::QVR_GetPrinterType("QVRmax N"), 0x20000004u);
}

// Three opens on one printer give three captures in order: index 0 is the single band, 1 the job
// sent line by line and 2 the open that fails.
TEST_F(QVRmaxRoads, AJobOnTheSpoolerAndAFailedOpenThatLeavesNothing) {
  Printer("QVRmax B", "Velmora QVR max", Port("USB002"));
  QVRmaxOptions o;
  DefaultOptions(mx::kDescription, mx::Raw(o));
  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVRmax B", mx::Raw(o), nullptr), 0);
  // 600 lines of 9600 pixels at 3 bytes each, 17,280,000 bytes, handed over in one call.
  std::vector<uint8_t> band(size_t(9600) * 3 * 600, 40);
  EXPECT_EQ(ProcessImageJob(module_, job, 9600, 600, band.data(), 0), 0);
  EXPECT_EQ(ClosePrinterJob(module_, job), 0);
  const auto captures = qp::SpoolerBench::Captures("QVRmax B");
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_TRUE(captures[0].ended);
  EXPECT_FALSE(qp::SpoolerBench::ReadCapture(captures[0]).empty());
  // The test sets no job name, and this is the document name the spooler then gets.
  EXPECT_EQ(captures[0].job.document, "No Name");
  EXPECT_EQ(captures[0].job.datatype, "RAW");
  // A job longer than one block (a record a line): full 2048-byte blocks, the rest at close.
  std::vector<uint8_t> line(size_t(9600) * 3, 1);
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVRmax B", mx::Raw(o), nullptr), 0);
  for (int top = 0; top < 2000; ++top) ASSERT_EQ(ProcessImageJob(module_, job, 9600, 1, line.data(), top), 0);
  ASSERT_EQ(ClosePrinterJob(module_, job), 0);
  const auto blocks = qp::SpoolerBench::Captures("QVRmax B").at(1);
  // With fewer than two writes the loop below would compare nothing. The last write is left out of
  // the loop because it may be shorter than a block.
  ASSERT_GE(blocks.writes.size(), 2u);
  for (size_t i = 0; i + 1 < blocks.writes.size(); ++i) EXPECT_EQ(blocks.writes[i], 2048u);
  EXPECT_LE(blocks.writes.back(), 2048u);

  StubControl control(installed());
  control.Fail("OpenTVImgProcessParam", -7);
  // job still holds the pointer of the job closed above. Without the reset, the check for null
  // after the failed open could fail on that old value.
  job = nullptr;
  EXPECT_EQ(OpenPrinterJob(module_, &job, u"QVRmax B", mx::Raw(o), nullptr), -7);
  EXPECT_EQ(job, nullptr);
  const auto after = qp::SpoolerBench::Captures("QVRmax B");
  // The third capture shows that the spooler job had already been started when the library's open
  // failed, so the failure path has to abort it.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_FALSE(after[2].ended) << "the failed open's spooler job is aborted";
  EXPECT_FALSE(after[2].delivered);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(QVRmaxRoads, AnAlphaPngRunsTwoPassesAtTheQVRmaxOffsets) {
  QVRmaxOptions o;
  DefaultOptions(mx::kDescription, mx::Raw(o));
  std::strcpy(o.szFileName, OutputPath().c_str());
  StubControl control(installed());
  // Half transparent and fully opaque pixels both have to take the two-pass road: it is the alpha
  // channel that decides, not the values in it.
  for (uint8_t alpha : {uint8_t(128), uint8_t(255)}) {
    SCOPED_TRACE(int(alpha));
    control.Reset();
    std::vector<uint8_t> rows(4 * 4 * 4, 90);
    // Pixels are four bytes with alpha last, so the alpha bytes are at 3, 7, 11 and so on; the
    // colour bytes stay 90.
    for (size_t i = 3; i < rows.size(); i += 4) rows[i] = alpha;
    PngSpec spec{4, 4, PNG_COLOR_TYPE_RGBA, 8, {}, {}, rows};
    const fs::path p = root_.path() / "alpha.png";
    ASSERT_TRUE(WritePng(p, spec));
    const int32_t rc =
        PrintPngJob(module_, u"", mx::Raw(o), Placement{0, 0, 9600, 600}, platform::Utf8ToUtf16(p.string()), 0);
    const std::string j = control.Journal();
    EXPECT_EQ(rc, 0) << j;
    EXPECT_NE(j.find("OpenTVMakeTransFileParam width=9600 byte=1 platen=0"), std::string::npos) << j;
    size_t opens = 0;
    // The search goes on one character after the last hit, so each open in the journal is counted
    // once.
    for (size_t at = j.find("OpenTVImgProcessParam"); at != std::string::npos;
         at = j.find("OpenTVImgProcessParam", at + 1))
      ++opens;
    EXPECT_EQ(opens, 2u);
    EXPECT_EQ(TempFilesLeft(), 0u);
  }
}

TEST_F(QVRmaxRoads, AnUnknownNameThatResolvesGetsTheJobOnThePrintersPort) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(50), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  // The name is not an installed printer, so the open depends on both tables: the resolver gives
  // the address and the echo table says that it answers. Both must be filled before
  // OpenPrinterJob.
  echo_.SetReachable(emu.ipv4());
  resolver_.Set("qvrmax-net", {emu.ipv4()});
  QVRmaxOptions o;
  DefaultOptions(mx::kDescription, mx::Raw(o));
  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"qvrmax-net", mx::Raw(o), nullptr), 0);
  std::vector<uint8_t> band(size_t(9600) * 3 * 600, 40);
  EXPECT_EQ(ProcessImageJob(module_, job, 9600, 600, band.data(), 0), 0);
  EXPECT_EQ(ClosePrinterJob(module_, job), 0);
  // The emulator takes the job in on its own side of the connection, so it may finish after
  // ClosePrinterJob has returned; hence the wait of up to three seconds.
  ASSERT_TRUE(emu.WaitForJobs(1, std::chrono::milliseconds(3000)));
  const auto jobs = emu.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].framed);
  EXPECT_EQ(jobs[0].declaredLength, jobs[0].data.size());
  EXPECT_FALSE(jobs[0].data.empty());
}

// The stand-in library in stream mode: a PNG printed into a file is a sound
// print job whose K plane holds the picture's dark pixels.
TEST_F(QVRmaxRoads, APngInStreamModeGivesASoundPrintFileOfItsDarkPixels) {
  setenv("QV_STUB_MODE", "stream", 1);
  QVRmaxOptions o;
  DefaultOptions(mx::kDescription, mx::Raw(o));
  std::strcpy(o.szFileName, OutputPath().c_str());
  std::strcpy(o.szJobName, "stream job");
  // 8 x 6 pixels: the left half black, the right half white.
  std::vector<uint8_t> rows(8 * 6 * 3, 255);
  for (size_t y = 0; y < 6; ++y)
    for (size_t x = 0; x < 4; ++x) std::memset(&rows[(y * 8 + x) * 3], 0, 3);
  PngSpec spec{8, 6, PNG_COLOR_TYPE_RGB, 8, {}, {}, rows};
  const fs::path png = root_.path() / "half.png";
  ASSERT_TRUE(WritePng(png, spec));
  // The placement includes its right and bottom edges: 16 to 23 is 8 columns and 10 to 15 is 6
  // rows, so the 8 x 6 picture is placed without scaling.
  const int32_t rc =
      PrintPngJob(module_, u"", mx::Raw(o), Placement{16, 10, 23, 15}, platform::Utf8ToUtf16(png.string()), 0);
  unsetenv("QV_STUB_MODE");
  ASSERT_EQ(rc, 0);
  std::ifstream in(OutputPath(), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  qv::test::Stream stream;
  std::vector<qv::test::Layer> layers;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(bytes.data(), bytes.size(), &stream, &error)) << error;
  ASSERT_TRUE(qv::test::ReadLayers(stream, &layers, &error)) << error;
  EXPECT_TRUE(qv::test::ValidateJob(stream, layers).empty());
  EXPECT_EQ(stream.inkSet, 0x14) << "the default record prints colour and white";
  // Asserted before the payload is read, as Find gives null for a record that is not in the
  // stream.
  ASSERT_NE(stream.Find(0x22), nullptr);
  EXPECT_EQ(std::string(stream.Find(0x22)->payload.begin(), stream.Find(0x22)->payload.end()), "stream job");
  ASSERT_EQ(layers.size(), 1u);
  // Rows 10 to 15 of the canvas (the placement's last line included), each
  // as two 1200-dpi lines: dots at canvas columns 16 to 19 (dots 32 to 39,
  // byte 4), none from column 20 on.
  ASSERT_EQ(layers[0].lines.size(), 12u);
  for (const auto& [line, planes] : layers[0].lines) {
    EXPECT_GE(line, 20);
    EXPECT_LT(line, 32);
    const std::vector<uint8_t> k = qv::test::ExpandPlane(planes.at(0x57), 8);
    ASSERT_GE(k.size(), 5u);
    EXPECT_EQ(k[4], 0xFF) << line;
    EXPECT_TRUE(std::all_of(k.begin() + 5, k.end(), [](uint8_t b) { return b == 0; })) << line;
  }
}

// One-call printing answers a job whose close failed: a print file the disk
// cannot take is no printed page.
TEST_F(QVRmaxRoads, OneCallPrintingAnswersAFailedClose) {
  setenv("QV_STUB_MODE", "stream", 1);
  QVRmaxOptions o;
  DefaultOptions(mx::kDescription, mx::Raw(o));
  const fs::path full = root_.path() / "full";
  // On Linux /dev/full can be opened, but writing to it fails with a full-disk error. The job
  // therefore starts normally and the error appears once its bytes are written out.
  fs::create_symlink("/dev/full", full);
  std::strcpy(o.szFileName, full.c_str());
  PngSpec spec{8, 6, PNG_COLOR_TYPE_RGB, 8, {}, {}, std::vector<uint8_t>(8 * 6 * 3, 0)};
  const fs::path png = root_.path() / "black.png";
  ASSERT_TRUE(WritePng(png, spec));
  const int32_t rc =
      PrintPngJob(module_, u"", mx::Raw(o), Placement{0, 0, 7, 5}, platform::Utf8ToUtf16(png.string()), 0);
  unsetenv("QV_STUB_MODE");
  // Only the sign is checked: any negative code counts as the failure being passed on.
  EXPECT_LT(rc, 0) << "the close failed";
}

}  // namespace
}  // namespace qv::modelapi::test

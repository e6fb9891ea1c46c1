// QVR2 one-call bitmap and PNG printing, print-data sending with its
// inserted records, and the enumeration of QVR2 printers, over the spooler
// stand-in, the printer emulator and the QVR2 stand-in library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/options.h"
#include "platform/code_page.h"
#include "platform/gdi.h"
#include "platform/icmp.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "png_fixture.h"
#include "printerlib/send_file.h"
#include "qvemu/printer_emulator.h"
#include "qvr2/qvr2_model.h"
#include "qvr2/qvr2_send.h"
#include "qvtest/loopback.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace qp = qv::platform;
namespace q2 = qv::modelapi::qvr2;
namespace gdi = qv::platform::gdi;

// Runs whole QVR2 jobs from the public calls down to what reaches the printer. The fixture adds
// drivers and a USB printer, installs the stub library and attaches the module; after that a test
// prints or sends and looks at the result from the other side. Image jobs are judged by the stub's
// journal of library calls, print data by the spooler's captured writes or the emulator's received
// jobs, and the enumeration by the names its callback collects. Echo replies and host names come
// from tables that a test fills before it uses a network printer.
class Qvr2Send : public StubMachine {
 protected:
  // Only the addresses of the two tables are handed over. The tables are declared before the
  // scopes, so they are built first and destroyed last, and the scopes never outlive them; keep
  // that order of members.
  Qvr2Send() : echoScope_(&echo_), resolverScope_(&resolver_) {}
  // The order counts: drivers exist before the printer that names one, and the stub is in place
  // before Attach, because the library must already be loaded when the last assertion asks for it.
  void SetUp() override {
    qp::SpoolerBench::SetCallerIsAdministrator(true);
    for (const char* d : {"Velmora QVR-2", "Velmora QVR max"}) {
      qp::DriverInfo driver;
      driver.name = d;
      ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
    }
    Printer("QVR2 U", "USB001", qp::PortKind::kUsb);
    Install(QV_QVR2_STUB, "QVR2ImgPrcs.so");
    module_.Attach(nullptr);
    ASSERT_TRUE(module_.LibraryLoaded());
  }
  // Detach ends what Attach began in SetUp. Call faults are cleared here too, so one that a test
  // left armed, as the enumeration test does with EnumPorts, goes no further.
  void TearDown() override {
    module_.Detach();
    qp::SpoolerBench::ClearCallFaults();
  }
  // kov: "VlKovCheck" bytes, none when empty.
  static void Printer(const std::string& name, const std::string& port, qp::PortKind kind, const std::string& host = "",
                      const char* driver = "Velmora QVR-2", std::vector<uint8_t> kov = {0, 0, 0, 0}) {
    // The port is added first because the printer refers to it by name.
    qp::PortInfo p;
    p.name = port;
    p.kind = kind;
    p.host = host;
    qp::Spooler::AddPort(p);
    qp::PrinterInfo info;
    info.name = name;
    info.driver = driver;
    info.port = port;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
    // Four bytes, low byte first: the default reads as 0 and {1, 0, 0, 0} as 1. An empty vector
    // leaves the value out altogether, which the enumeration treats differently from 0 for a USB
    // printer.
    if (!kov.empty()) {
      ASSERT_TRUE(qp::SpoolerBench::SeedPrinterData(name, "VlKovCheck", {qp::kRegDword, kov}));
    }
  }
  fs::path WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path p = root_.path() / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  static std::u16string U16(const fs::path& p) { return qp::Utf8ToUtf16(p.string()); }
  static QVR2Options Defaults() {
    QVR2Options o;
    DefaultOptions(q2::kDescription, q2::Raw(o));
    return o;
  }
  ModelModule module_{q2::kDescription};
  qp::TableEchoResponder echo_;
  qp::TableResolver resolver_;
  qp::ScopedEchoResponder echoScope_;
  qp::ScopedResolver resolverScope_;
};

// The transfer pass hook is a lambda without captures, so it reaches the test's local StubControl
// through this pointer. It must point to a living control for as long as the hook is set.
StubControl* g_control = nullptr;

// Counts places where the text begins, overlapping ones included, as the search goes on one
// character after each hit. An entry given without its closing values matches all lines that start
// that way, which is how the bands are counted.
int32_t Count(const std::string& text, const std::string& what) {
  int32_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Qvr2Send, PrintBitmapTakesTheQvr2CanvasAndDropsRowsPastTheJob) {
  StubControl control(installed());
  uint8_t* bits = nullptr;
  gdi::Bitmap source = gdi::CreateDIBSection(16, 22, 24, nullptr, &bits);
  ASSERT_NE(source, nullptr);
  // A row of 16 pixels at 24 bits takes 48 bytes, already a multiple of four, so 48 * 22 = 1056
  // bytes are filled.
  std::memset(bits, 60, size_t(gdi::RowStride(16, 24)) * 22);
  QVR2Options o = Defaults();
  o.byInk = 3;
  o.byResolution = 1;
  // 1200 dpi: rows of 19200 pixels.
  EXPECT_EQ(PrintBitmapJob(module_, u"QVR2 U", q2::Raw(o), Placement{0, 0, 19199, 600}, source), 0);
  std::string j = control.Journal();
  // 600 lines fit into one band, so the journal must show exactly one process call, at top 0.
  EXPECT_EQ(Count(j, "TVImgProcess top=0 lines=600 width=19200"), 1) << j;
  // 600 dpi (SetupMode bit 1 allows it for black): a 9600 x 13200 canvas into a job of 12600 lines.
  qp::Registry().SetDword(qp::RegistryView::k32, q2::kToolsKey, "SetupMode", 1);
  o.byResolution = 0;
  // Empties the journal, so the counts that follow belong to the next job alone.
  control.Reset();
  EXPECT_EQ(PrintBitmapJob(module_, u"QVR2 U", q2::Raw(o), Placement{0, 0, 9599, 13200}, source), 0);
  j = control.Journal();
  // The canvas of 13200 lines would make 22 bands of 600, but the job holds 12600 lines, so 21 are
  // processed. The last of them starts at 12000, and the rows from 12600 on are dropped.
  EXPECT_EQ(Count(j, "TVImgProcess top="), 21) << j;
  EXPECT_EQ(Count(j, "TVImgProcess top=12000 lines=600 width=9600"), 1) << j;
  // Outside the tables: the option codes, before anything is opened.
  control.Reset();
  o.byPlatenSize = 5;
  EXPECT_EQ(PrintBitmapJob(module_, u"QVR2 U", q2::Raw(o), Placement{0, 0, 10, 10}, source), -1105);
  o.byPlatenSize = 0;
  // Resolution 2 stays refused although SetupMode still has the bit that allows 600 dpi.
  o.byResolution = 2;
  EXPECT_EQ(PrintBitmapJob(module_, u"QVR2 U", q2::Raw(o), Placement{0, 0, 10, 10}, source), -1107);
  EXPECT_EQ(Count(control.Journal(), "OpenTVImgProcessParam"), 0);
  // The bitmap bands of a job: not a bitmap, and a width other than the canvas's.
  o.byResolution = 1;
  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVR2 U", q2::Raw(o), nullptr), 0);
  // The made-up handle tests the bitmap check (-1703); the real source passes that check but is 16
  // pixels wide, not 19200, and gives -1704. Neither refusal ends the job, so it still has to be
  // closed and must close with 0.
  EXPECT_EQ(ProcessBitmapJob(module_, job, reinterpret_cast<gdi::Bitmap>(uintptr_t(0x1234)), 0), -1703);
  EXPECT_EQ(ProcessBitmapJob(module_, job, source, 0), -1704);
  EXPECT_EQ(ClosePrinterJob(module_, job), 0);
  gdi::DeleteObject(source);
}

TEST_F(Qvr2Send, PngFilesByNameSignatureAndDepth) {
  StubControl control(installed());
  const QVR2Options o = Defaults();
  const Placement place{0, 0, 19199, 3};
  std::vector<uint8_t> rgb(4 * 4 * 3, 90);
  // The capital extension is deliberate: the name test has to ignore case, while "x" and "x.pngx"
  // further down are refused.
  const fs::path upper = root_.path() / "x.PNG";
  ASSERT_TRUE(WritePng(upper, PngSpec{4, 4, PNG_COLOR_TYPE_RGB, 8, {}, {}, rgb}));
  EXPECT_EQ(PrintPngJob(module_, u"QVR2 U", q2::Raw(o), place, U16(upper), 0), 0);
  EXPECT_EQ(Count(control.Journal(), "OpenTVImgProcessParam"), 1);
  // Two passes for alpha, the transfer file gone afterwards.
  std::vector<uint8_t> rgba(4 * 4 * 4, 90);
  const fs::path alpha = root_.path() / "a.png";
  ASSERT_TRUE(WritePng(alpha, PngSpec{4, 4, PNG_COLOR_TYPE_RGBA, 8, {}, {}, rgba}));
  control.Reset();
  EXPECT_EQ(PrintPngJob(module_, u"QVR2 U", q2::Raw(o), place, U16(alpha), 0), 0);
  // The journal shows one open per pass, and the transfer file between them is as wide as the
  // 19200-pixel canvas, not as the 4-pixel picture.
  EXPECT_EQ(Count(control.Journal(), "OpenTVImgProcessParam"), 2);
  EXPECT_EQ(Count(control.Journal(), "OpenTVMakeTransFileParam width=19200 byte=1"), 1) << control.Journal();
  EXPECT_EQ(TempFilesLeft(), 0u);
  // A failed pass 2 leaves no transfer file either.
  g_control = &control;
  // The hook arms the fault between the passes. Set before the call, it would already stop pass 1,
  // and no transfer file would exist whose removal could be tested. The stub's -9 must come back
  // unchanged.
  SetTransferPassHookForTesting([](const std::string&) { g_control->Fail("OpenTVImgProcessParam", -9); });
  EXPECT_EQ(PrintPngJob(module_, u"QVR2 U", q2::Raw(o), place, U16(alpha), 0), -9);
  // The hook and the fault are both removed, or the later prints in this test would fail with -9
  // as well.
  SetTransferPassHookForTesting(nullptr);
  control.Fail("OpenTVImgProcessParam", 0);
  EXPECT_EQ(TempFilesLeft(), 0u);
  // Names, signatures and cut files.
  std::ifstream in(upper, std::ios::binary);
  // The bytes of a correct PNG file, used as the base for the damaged copies and as proof that the
  // picture was not written over.
  const std::vector<uint8_t> good{std::istreambuf_iterator<char>(in), {}};
  // A print file (the spooler's output file) named as the picture is refused
  // before the spooler is asked, and the picture keeps its bytes.
  QVR2Options intoPicture = o;
  ASSERT_TRUE(qv::platform::PathToAnsiField(upper.string(), intoPicture.szFileName, sizeof intoPicture.szFileName));
  EXPECT_EQ(PrintPngJob(module_, u"QVR2 U", q2::Raw(intoPicture), place, U16(upper), 0),
            -1404);  // the session's open code
  {
    std::ifstream again(upper, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(again), {}), good);
  }
  std::vector<uint8_t> badSignature = good;
  // Changes the P in the signature. The extension is right, so the -2001 has to come from the
  // content.
  badSignature[1] = 'Q';
  // The signature takes 8 bytes and the IHDR chunk 25, so 40 bytes hold a whole header and end
  // inside the next chunk. The file passes as a PNG and fails only when it is read on, hence -2002
  // and not -2001.
  const std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
  struct Case {
    fs::path path;
    int32_t code;
  } cases[] = {
      {WriteBytes("x", good), -2001},
      {WriteBytes("x.pngx", good), -2001},
      {WriteBytes("bad.png", badSignature), -2001},
      {WriteBytes("cut.png", cut), -2002},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintPngJob(module_, u"QVR2 U", q2::Raw(o), place, U16(c.path), 0), c.code);
  // Grey: the white replacement takes 24 bits only.
  std::vector<uint8_t> grey(4 * 4, 128);
  const fs::path g = root_.path() / "g.png";
  ASSERT_TRUE(WritePng(g, PngSpec{4, 4, PNG_COLOR_TYPE_GRAY, 8, {}, {}, grey}));
  // The last argument asks for the white replacement. With 0 the same grey file prints in a single
  // pass, so the refusal concerns the option and not the picture.
  EXPECT_EQ(PrintPngJob(module_, u"QVR2 U", q2::Raw(o), place, U16(g), 1), -2004);
  control.Reset();
  EXPECT_EQ(PrintPngJob(module_, u"QVR2 U", q2::Raw(o), place, U16(g), 0), 0);
  EXPECT_EQ(Count(control.Journal(), "OpenTVImgProcessParam"), 1);
}

// Bytes run 1, 8, 15 and so on, wrapping at 256. As 7 is odd, each run of 256 bytes holds every
// value once, zero included (first at index 73), so data that stops at a zero or is changed on the
// way is noticed.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
  return v;
}

TEST_F(Qvr2Send, PrintDataInBlocksOf2048ToTheSpoolerAndTheNetwork) {
  const std::vector<uint8_t> data = Pattern(5000);
  const fs::path file = WriteBytes("job.prn", data);
  ASSERT_EQ(q2::SendPrintDataFile(u"QVR2 U", U16(file).c_str(), nullptr), 0);
  auto caps = qp::SpoolerBench::Captures("QVR2 U");
  ASSERT_EQ(caps.size(), 1u);
  // 5000 bytes are two full blocks and a rest of 904; the short last block is written as it is,
  // without padding.
  EXPECT_EQ(caps[0].writes, (std::vector<uint32_t>{2048, 2048, 904}));
  // With no document name given, the path of the file serves as the name of the job.
  EXPECT_EQ(caps[0].job.document, file.string());
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(caps[0]), data);

  // The name is no installed printer, so it is looked up as a host. Address, echo reply and a
  // listening job port must all be there before the send.
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(154), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  echo_.SetReachable(emu.ipv4());
  resolver_.Set("qvr2-net", {emu.ipv4()});
  ASSERT_EQ(q2::SendPrintDataFile(u"qvr2-net", U16(file).c_str(), u"doc"), 0);
  // The emulator takes the job on its own side of the connection, so the test waits up to three
  // seconds before it looks at the job list.
  ASSERT_TRUE(emu.WaitForJobs(1, std::chrono::milliseconds(3000)));
  EXPECT_TRUE(emu.Jobs()[0].framed);
  EXPECT_EQ(emu.Jobs()[0].data, data);

  // Failures: nothing is delivered.
  const fs::path folder = root_.path() / "folder.prn";
  fs::create_directories(folder);
  echo_.SetReachable(qvtest::LoopbackIpv4(155));
  resolver_.Set("qvr2-closed", {qvtest::LoopbackIpv4(155)});  // answers the echo, no job port
  EXPECT_EQ(q2::SendPrintDataFile(u"QVR2 U", u"/no/such/file.prn", nullptr), -1801);
  // Neither a printer nor a name the resolver knows, so this ends earlier than the closed host,
  // which is found but can't be connected to and gives -1811.
  EXPECT_EQ(q2::SendPrintDataFile(u"no-such-qvr2", U16(file).c_str(), nullptr), -1803);
  // A folder is no print file: refused at the open, before any job starts.
  EXPECT_EQ(q2::SendPrintDataFile(u"QVR2 U", U16(folder).c_str(), nullptr), -1801);
  EXPECT_EQ(q2::SendPrintDataFile(u"qvr2-closed", U16(file).c_str(), nullptr), -1811);
  caps = qp::SpoolerBench::Captures("QVR2 U");
  ASSERT_EQ(caps.size(), 1u) << "the missing file and the folder opened nothing";
  // Still the one job from the successful send, so none of the failed calls reached the emulator.
  EXPECT_EQ(emu.Jobs().size(), 1u);
}

// A print stream: zero bytes, then the job-name record at `at` with a
// payload of `payload` bytes, then bytes of `tail` (0: zeros) up to `size`.
std::vector<uint8_t> Stream(size_t at, size_t payload, size_t size, bool zeroTail) {
  std::vector<uint8_t> name(payload, 'j');
  std::vector<uint8_t> record = prn::MakeRecord(0x22, name.data(), uint32_t(name.size()));
  std::vector<uint8_t> v(at, 0);
  v.insert(v.end(), record.begin(), record.end());
  // The size must be at least at + 8 + payload, the 8 being the record's own head; anything
  // smaller would wrap the unsigned subtraction. For at 0, payload 4 and size 5000 the tail has
  // 4988 bytes.
  const std::vector<uint8_t> tail = Pattern(size - v.size());
  if (zeroTail)
    v.resize(size, 0);
  else
    v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

TEST_F(Qvr2Send, PrintDataWithRecordsGoldenBytes) {
  fs::create_directories(root_.path() / "in");
  const std::string fileName = "job.prn";
  // Backslashes separate folders too: the name is the part after the last one.
  const fs::path path = root_.path() / ("in\\" + fileName);
  // The records: the file name after the last backslash, then mode 1 or 2.
  auto records = [&](uint8_t mode) {
    std::vector<uint8_t> r =
        prn::MakeRecord(0x21, reinterpret_cast<const uint8_t*>(fileName.data()), uint32_t(fileName.size()));
    // Modes other than 1 and 2 add no second record, so mode 3 must give the same bytes as mode 0.
    // The payload is 8 bytes with the mode first and zeros behind it.
    if (mode == 1 || mode == 2) {
      const uint8_t p[8] = {mode};
      const auto m = prn::MakeRecord(0x8D, p, 8);
      r.insert(r.end(), m.begin(), m.end());
    }
    return r;
  };
  // Works out the stream independently of the sender. The records go in right after the job-name
  // record, or at the end when insertAt is negative, which pushes as many bytes as they are long
  // past the file's own length. Those held bytes follow in a padded tail that fills the last
  // started block and one more.
  auto expected = [&](const std::vector<uint8_t>& file, int64_t insertAt, const std::vector<uint8_t>& recs) {
    std::vector<uint8_t> out;
    if (insertAt >= 0) {
      out.assign(file.begin(), file.begin() + insertAt);
      out.insert(out.end(), recs.begin(), recs.end());
      out.insert(out.end(), file.begin() + insertAt, file.end());
    } else {
      out = file;
      out.insert(out.end(), recs.begin(), recs.end());
    }
    std::vector<uint8_t> held(out.begin() + int64_t(file.size()), out.end());
    out.resize(file.size());
    const size_t b = file.size() % 2048;
    // A tail is sent when the held bytes contain data or when the file ends inside a block. Only a
    // file of whole blocks with nothing but zeros held would go out at its own length.
    const bool data = std::any_of(held.begin(), held.end(), [](uint8_t x) { return x != 0; });
    if (data || b != 0) {
      // For 5000 bytes b is 904, so the tail is 3192 bytes and the total 8192. For 6144 bytes b is
      // 0 and the tail is a full 4096, giving 10240. The held bytes must fit into 4096 - b, or
      // resize would cut them.
      held.resize(4096 - b, 0);
      out.insert(out.end(), held.begin(), held.end());
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int64_t insertAt;
    uint8_t mode;
  };
  // insertAt is the end of the job-name record: 2100 + 8 + 4 = 2112. The record at 2044 runs to
  // 2056 and so straddles the block border at 2048, where a search within single blocks would miss
  // it. A payload of 300 needs a length of more than one byte.
  const std::vector<Case> cases = {
      {"5000 bytes, zero tail", Stream(0, 4, 5000, true), 12, 0},
      {"mode 1", Stream(0, 4, 5000, true), 12, 1},
      {"mode 2", Stream(0, 4, 5000, true), 12, 2},
      {"mode 3", Stream(0, 4, 5000, true), 12, 3},
      {"data tail", Stream(0, 4, 5000, false), 12, 1},
      {"in the second block", Stream(2100, 4, 6000, false), 2112, 0},
      {"across a block boundary", Stream(2044, 4, 6144, false), 2056, 2},
      {"payload of 300", Stream(0, 300, 5000, false), 308, 0},
      {"no job-name record", std::vector<uint8_t>(5000, 0), -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written through the real folder "in", while the call below gets the name with a backslash,
    // so the sender has to turn the separator itself to find the file. The document name keeps the
    // path as given.
    std::ofstream(root_.path() / "in" / fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
    // Captures pile up over the cases, so each one is measured against the count before its own
    // send.
    const size_t before = qp::SpoolerBench::Captures("QVR2 U").size();
    ASSERT_EQ(q2::SendPrintDataFileWithRecords(u"QVR2 U", U16(path).c_str(), c.mode), 0);
    const auto caps = qp::SpoolerBench::Captures("QVR2 U");
    ASSERT_EQ(caps.size(), before + 1);
    const std::vector<uint8_t> got = qp::SpoolerBench::ReadCapture(caps.back());
    EXPECT_EQ(got, expected(c.file, c.insertAt, records(c.mode)));
    EXPECT_EQ(got.size() % 2048, 0u);
    EXPECT_EQ(caps.back().job.document, path.string());
  }
  // The 5000-byte file with a zero tail: 8192 bytes, the last 3192 zeros.
  const auto last = qp::SpoolerBench::Captures("QVR2 U");
  // Each case adds exactly one capture, so counting back by the number of cases finds the one of
  // the first row.
  const std::vector<uint8_t> first = qp::SpoolerBench::ReadCapture(last[last.size() - cases.size()]);
  ASSERT_EQ(first.size(), 8192u);
  EXPECT_TRUE(std::all_of(first.begin() + 5000, first.end(), [](uint8_t x) { return x == 0; }));
}

std::vector<std::u16string> g_seen;
int32_t g_refuse = 0;
// A plain function, because the enumeration takes a function pointer, hence the globals. It turns
// down only the first name when g_refuse is set and accepts the rest, which shows whether the
// listing goes on after a refusal.
int32_t Collect(const char16_t* name) {
  g_seen.emplace_back(name);
  return g_seen.size() == 1 && g_refuse ? 0 : 1;
}

TEST_F(Qvr2Send, EnumerationOffersFileOutputAndReachableQvr2Printers) {
  echo_.SetReachable(qvtest::LoopbackIpv4(156));
  resolver_.Set("qvr2-up", {qvtest::LoopbackIpv4(156)});
  // This host resolves but is given no echo reply, so its printer has to be left out although its
  // VlKovCheck value is 0.
  resolver_.Set("qvr2-down", {qvtest::LoopbackIpv4(157)});
  Printer("QVR2 B", "USB002", qp::PortKind::kUsb);
  Printer("QVRmax M", "USB003", qp::PortKind::kUsb, "", "Velmora QVR max");
  Printer("QVR2 File", "FILE:", qp::PortKind::kFile, "", "Velmora QVR-2", {});
  // Differs from "QVR2 Kov1" only in name and port, yet this one is offered and the other isn't:
  // the name marks it as a file output, for which the value 1 doesn't count.
  Printer("QVR2 FileOutput 1", "USB004", qp::PortKind::kUsb, "", "Velmora QVR-2", {1, 0, 0, 0});
  Printer("QVR2 Up", "IP_up", qp::PortKind::kTcp, "qvr2-up", "Velmora QVR-2", {});
  Printer("QVR2 Down", "IP_down", qp::PortKind::kTcp, "qvr2-down");
  Printer("QVR2 Nohost", "IP_none", qp::PortKind::kTcp, "");
  Printer("QVR2 Kov1", "USB005", qp::PortKind::kUsb, "", "Velmora QVR-2", {1, 0, 0, 0});
  Printer("QVR2 NoKov", "USB006", qp::PortKind::kUsb, "", "Velmora QVR-2", {});
  g_seen.clear();
  // All five names are expected in spite of the refusal; the refusal only changes the result to
  // -1304. The names come in the order the printers were added.
  g_refuse = 1;
  EXPECT_EQ(q2::EnumModelPrinters(&Collect), -1304);
  EXPECT_EQ(g_seen,
            (std::vector<std::u16string>{u"QVR2 U", u"QVR2 B", u"QVR2 File", u"QVR2 FileOutput 1", u"QVR2 Up"}));
  g_seen.clear();
  g_refuse = 0;
  EXPECT_EQ(q2::EnumModelPrinters(&Collect), 0);
  EXPECT_EQ(g_seen.size(), 5u);
  ASSERT_TRUE(qp::SpoolerBench::FailCall("EnumPrinters", 1, 5));
  EXPECT_EQ(q2::EnumModelPrinters(&Collect), -1301);
  // Cleared first, so that -1302 below can only come from listing the ports.
  qp::SpoolerBench::ClearCallFaults();
  ASSERT_TRUE(qp::SpoolerBench::FailCall("EnumPorts", 1, 5));
  EXPECT_EQ(q2::EnumModelPrinters(&Collect), -1302);
}

}  // namespace
}  // namespace qv::modelapi::test

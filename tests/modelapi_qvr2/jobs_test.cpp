// QVR2 jobs through the QVR2 stand-in library: canvas, records, the send
// session's roads (spooler with its output file, network at close), the
// close's precedence, and the deliverable's attach in fresh processes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "QVR2Api.h"
#include "child_process.h"
#include "modelapi/codes.h"
#include "modelapi/options.h"
#include "modelapi/print_job.h"
#include "platform/code_page.h"
#include "platform/icmp.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvemu/printer_emulator.h"
#include "qvr2/qvr2_model.h"
#include "qvtest/loopback.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace qp = qv::platform;
namespace q2 = qv::modelapi::qvr2;

// The file name under which each stub variant is installed, so installing another variant later
// takes the place of the one before it.
constexpr const char* kLibraryName = "QVR2ImgPrcs.so";

class Qvr2Jobs : public StubMachine {
 protected:
  // The two scopes are given the addresses of echo_ and resolver_, which therefore have to be
  // declared before them: members are built in declaration order and destroyed in reverse, so the
  // objects outlive the scopes that point to them.
  Qvr2Jobs() : echoScope_(&echo_), resolverScope_(&resolver_) {}
  void SetUp() override {
    qp::SpoolerBench::SetCallerIsAdministrator(true);
    qp::DriverInfo driver;
    driver.name = "Velmora QVR-2";
    ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
    Printer("QVR2 U", "USB001");
    Printer("QVR2 F", "QVR2FPort");
    Install(QV_QVR2_STUB, kLibraryName);
    module_.Attach(nullptr);
    ASSERT_TRUE(module_.LibraryLoaded());
  }
  void TearDown() override { module_.Detach(); }
  // Adds the port first and then a printer on it. An ASSERT in a helper leaves only the helper, so
  // a printer that cannot be added marks the test as failed but does not stop SetUp here.
  static void Printer(const std::string& name, const char* port) {
    qp::PortInfo p;
    p.name = port;
    qp::Spooler::AddPort(p);
    qp::PrinterInfo info;
    info.name = name;
    info.driver = "Velmora QVR-2";
    info.port = port;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  }
  // Fills the options from the model's description, so that a test sets only the fields it is
  // about.
  static QVR2Options Defaults() {
    QVR2Options o;
    DefaultOptions(q2::kDescription, q2::Raw(o));
    return o;
  }
  // Reads four bytes in the host's byte order, through memcpy because the offset need not be
  // aligned. A record too short for the offset gives 0, so the callers compare with non-zero
  // values: a missing record cannot pass for a right one.
  static uint32_t Word(const std::vector<uint8_t>& r, size_t off) {
    uint32_t v = 0;
    if (r.size() >= off + 4) std::memcpy(&v, r.data() + off, 4);
    return v;
  }
  // One job of one band of grey lines.
  int32_t RunJob(const char16_t* printer, const QVR2Options& o, int32_t lines = 600) {
    PrinterJob* job = nullptr;
    // The first step that fails ends the helper with its code, so a 0 from RunJob means that open,
    // band and close all succeeded.
    if (const int32_t rc = OpenPrinterJob(module_, &job, printer, q2::Raw(o), nullptr); rc != 0) return rc;
    // Three bytes a pixel, all equal, make the grey. At the 19200 wide canvas the default 600
    // lines take 19200 * 3 * 600 = 34,560,000 bytes, which is why tests that only look at the
    // records pass one line instead.
    std::vector<uint8_t> band(size_t(job->width) * 3 * size_t(lines), 40);
    if (const int32_t rc = ProcessImageJob(module_, job, job->width, lines, band.data(), 0); rc != 0) return rc;
    return ClosePrinterJob(module_, job);
  }
  ModelModule module_{q2::kDescription};
  qp::TableEchoResponder echo_;
  qp::TableResolver resolver_;
  qp::ScopedEchoResponder echoScope_;
  qp::ScopedResolver resolverScope_;
};

TEST_F(Qvr2Jobs, CanvasByResolutionAndTheRecordsInMachineMode1) {
  StubControl control(installed());
  // Written before Defaults() and OpenPrinterJob run, so that both see the machine in mode 1.
  qp::Registry().SetDword(qp::RegistryView::k32, q2::kToolsKey, "SetupMode", 1);
  struct Case {
    uint8_t ink, resolution;
    int32_t width, height;
  };
  // Resolution 1 gives the full canvas and resolution 0 half of it in each direction. The pairs
  // also vary the ink: 2 must set the job's white flag, 0 must leave it clear.
  for (const Case c : {Case{2, 1, 19200, 25200}, Case{0, 0, 9600, 12600}}) {
    QVR2Options o = Defaults();
    o.byInk = c.ink;
    o.byResolution = c.resolution;
    PrinterJob* job = nullptr;
    ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVR2 U", q2::Raw(o), nullptr), 0);
    EXPECT_EQ(job->width, c.width);
    EXPECT_EQ(job->height, c.height);
    EXPECT_EQ(job->white, c.ink != 0 ? 1 : 0);
    // The records are read between the open and the first band, so their contents must be complete
    // by the time the open returns.
    const std::vector<uint8_t> area = control.Record("area"), param = control.Record("param");
    ASSERT_EQ(area.size(), q2::kAreaSize);
    ASSERT_EQ(param.size(), q2::kParamSize);
    EXPECT_EQ(Word(area, 348), 1u);
    EXPECT_EQ(Word(param, 956), 1u);
    EXPECT_EQ(Word(param, 12), 2u) << "a USB port is no file output";
    std::vector<uint8_t> line(size_t(c.width) * 3, 9);
    // The width must match the canvas exactly; one pixel less is refused. The next two calls probe
    // the lower edge: with a height of 25200 a one-line band at 25199 is the last one on the
    // canvas, and one at 25200 lies wholly below it.
    EXPECT_EQ(ProcessImageJob(module_, job, c.width - 1, 1, line.data(), 0), code::kBandBadSize);
    EXPECT_EQ(ProcessImageJob(module_, job, c.width, 1, line.data(), c.height - 1), 0);
    EXPECT_EQ(ProcessImageJob(module_, job, c.width, 1, line.data(), c.height), 0) << "below the canvas: ignored";
    EXPECT_EQ(ClosePrinterJob(module_, job), 0);
  }
  // The model's file port gives output kind 1, also with an output file.
  QVR2Options o = Defaults();
  ASSERT_EQ(RunJob(u"QVR2 F", o, 1), 0);
  EXPECT_EQ(Word(control.Record("param"), 12), 1u);
  // The same printer runs again with only the file name changed, so a different output kind could
  // come from nothing else.
  std::strcpy(o.szFileName, OutputPath("f.prn").c_str());
  ASSERT_EQ(RunJob(u"QVR2 F", o, 1), 0);
  EXPECT_EQ(Word(control.Record("param"), 12), 1u);
}

TEST_F(Qvr2Jobs, SpoolerJobsNameTheDocumentWriteBlocksAndTakeTheOutputFile) {
  QVR2Options o = Defaults();
  std::vector<uint8_t> line(size_t(19200) * 3, 1);
  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVR2 U", q2::Raw(o), nullptr), 0);
  // Feeds 1500 bands of a single line, with top rising from 0 to 1499 without gaps, so the job is
  // built from many small calls rather than one large band.
  for (int top = 0; top < 1500; ++top) ASSERT_EQ(ProcessImageJob(module_, job, 19200, 1, line.data(), top), 0);
  ASSERT_EQ(ClosePrinterJob(module_, job), 0);
  auto captures = qp::SpoolerBench::Captures("QVR2 U");
  ASSERT_EQ(captures.size(), 1u);
  // The options' job name was left at its default here; the second job below sets one and must
  // show it instead.
  EXPECT_EQ(captures[0].job.document, "No Name");
  EXPECT_EQ(captures[0].job.datatype, "RAW");
  // At least two writes are required, or the loop below would have no full block to check.
  ASSERT_GE(captures[0].writes.size(), 2u);
  // Every write but the last must be a full 2048 bytes; 5000 bytes, for example, would go out as
  // 2048, 2048 and 904. Writing the bound as i + 1 keeps it from wrapping round when the list is
  // empty.
  for (size_t i = 0; i + 1 < captures[0].writes.size(); ++i) EXPECT_EQ(captures[0].writes[i], 2048u);
  EXPECT_LE(captures[0].writes.back(), 2048u);

  std::strcpy(o.szJobName, "named");
  std::strcpy(o.szFileName, OutputPath("out.prn").c_str());
  ASSERT_EQ(RunJob(u"QVR2 U", o), 0);
  // Captures has to be asked again, since the earlier result is a copy. It lists the printer's
  // jobs in order, so the new one is at index 1.
  captures = qp::SpoolerBench::Captures("QVR2 U");
  ASSERT_EQ(captures.size(), 2u);
  EXPECT_EQ(captures[1].job.document, "named");
  EXPECT_EQ(captures[1].job.outputFile, OutputPath("out.prn").string());
  EXPECT_TRUE(captures[1].ended);
  EXPECT_FALSE(ReadFile(OutputPath("out.prn")).empty()) << "the spooler wrote the document's output file";

  // A name that is neither a printer nor a host: the open fails at once.
  job = nullptr;
  EXPECT_EQ(OpenPrinterJob(module_, &job, u"no-such-qvr2", q2::Raw(o), nullptr), -1404);
  EXPECT_EQ(job, nullptr);
  // Counts after two finished jobs and one refused open, so neither outcome may leave a temporary
  // file behind.
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Qvr2Jobs, ANetworkJobSendsNothingBeforeTheClose) {
  // The emulator has to listen, answer the echo and have its address under the host name before
  // the open, which takes "qvr2-net" as a host because no printer of that name was added.
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(152), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  echo_.SetReachable(emu.ipv4());
  resolver_.Set("qvr2-net", {emu.ipv4()});
  QVR2Options o = Defaults();
  std::strcpy(o.szFileName, OutputPath("ignored.prn").c_str());  // a host stays a network job
  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"qvr2-net", q2::Raw(o), nullptr), 0);
  std::vector<uint8_t> band(size_t(19200) * 3 * 600, 40);
  ASSERT_EQ(ProcessImageJob(module_, job, 19200, 600, band.data(), 0), 0);
  // Waits 200 ms for a job that must not come, although the whole band is already processed. After
  // the close the wait may take up to 3000 ms but ends as soon as the job arrives.
  EXPECT_FALSE(emu.WaitForJobs(1, std::chrono::milliseconds(200)));
  ASSERT_EQ(ClosePrinterJob(module_, job), 0);
  ASSERT_TRUE(emu.WaitForJobs(1, std::chrono::milliseconds(3000)));
  const auto jobs = emu.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].framed);
  // The length announced in the frame must equal the bytes received, so a job cut short or run
  // over would show here.
  EXPECT_EQ(jobs[0].declaredLength, jobs[0].data.size());
  EXPECT_FALSE(jobs[0].data.empty());
  EXPECT_FALSE(fs::exists(OutputPath("ignored.prn")));
}

TEST_F(Qvr2Jobs, TheCloseAnswersTheFirstFailureFromTheSessionBackwards) {
  StubControl control(installed());
  struct Case {
    std::vector<std::pair<const char*, int32_t>> failures;
    bool unreachable;
    int32_t result;
  };
  // Each pair sets two neighbouring steps to fail, and the later entry must win: -32 beats -31,
  // and -33 beats -32. Together they fix the whole order, with CloseTVImgProcessParam first, then
  // TVEndPage, then CloseTVMakeTransFileParam.
  const std::vector<Case> cases = {
      {{{"CloseTVMakeTransFileParam", -31}}, false, -31},
      {{{"CloseTVMakeTransFileParam", -31}, {"TVEndPage", -32}}, false, -32},
      {{{"TVEndPage", -32}, {"CloseTVImgProcessParam", -33}}, false, -33},
      // A cut job is never sent, so the printer that does not answer is not
      // tried; a whole one to it fails its delivery (step 5, shifted).
      {{{"CloseTVImgProcessParam", -33}}, true, -33},
      {{}, true, -1504},
  };
  resolver_.Set("qvr2-off", {qvtest::LoopbackIpv4(153)});  // resolves, answers no echo
  for (const Case& c : cases) {
    control.Reset();
    // The failures are in place before the open, yet the open must still return 0: these calls
    // belong to the close, and only its result may carry their codes.
    for (const auto& [call, code] : c.failures) control.Fail(call, code);
    QVR2Options o = Defaults();
    // The transfer writer must take part in each of these jobs, both for the failures of its close
    // call and for the journal line checked after the loop.
    o.byTransLayer = 1;
    PrinterJob* job = nullptr;
    // The open also succeeds for the printer that answers no echo; its absence shows only when the
    // close tries to deliver.
    ASSERT_EQ(OpenPrinterJob(module_, &job, c.unreachable ? u"qvr2-off" : u"QVR2 U", q2::Raw(o), nullptr), 0);
    EXPECT_EQ(ClosePrinterJob(module_, job), c.result) << (c.failures.empty() ? "none" : c.failures.front().first);
    for (const auto& [call, code] : c.failures) control.Fail(call, 0);
  }
  // The transfer writer is opened with the job's resolution.
  const std::string journal = control.Journal();
  EXPECT_NE(journal.find("OpenTVMakeTransFileParam width=19200 byte=1 platen=0"), std::string::npos) << journal;
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Qvr2Jobs, BlackOnlyRgbaBandsKeepTheirPixels) {
  for (uint8_t ink : {uint8_t(3), uint8_t(0)}) {
    QVR2Options o = Defaults();
    o.byInk = ink;
    PrinterJob* job = nullptr;
    ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVR2 U", q2::Raw(o), nullptr), 0);
    std::vector<uint8_t> band(size_t(19200) * 4 * 2, 0);
    // Every pixel gets a first channel of 100 and an alpha of 0, fully transparent, so compositing
    // over white would change it visibly.
    for (size_t i = 0; i < band.size(); i += 4) band[i] = 100, band[i + 3] = 0;
    // The call may rewrite the caller's buffer in place, so a copy is needed to tell whether it
    // did.
    const std::vector<uint8_t> before = band;
    EXPECT_EQ(ProcessImageRgbaJob(module_, job, 19200, 2, band.data(), 0, 0), 0);
    if (ink == 3)
      EXPECT_EQ(band, before) << "black only counts as inked: no compositing";
    else
      EXPECT_EQ(band[3], 255) << "colour only: laid over white and made opaque";
    EXPECT_EQ(ClosePrinterJob(module_, job), 0);
  }
}

// --- The deliverable in fresh processes ---

struct Api {
  // Declared first because the function pointers below are initialised from this handle, in
  // declaration order.
  void* dl = dlopen(QV_QVR2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(dl, name));
  }
// QV_API(CheckStatus) declares a member CheckStatus with the type of QVR2CheckStatus and looks up
// "QVR2CheckStatus". The operand of decltype is not evaluated, so the types come from the header
// while the test itself needs no link to the library.
#define QV_API(name) decltype(&QVR2##name) name = Get<decltype(&QVR2##name)>("QVR2" #name)
  QV_API(CheckStatus);
  QV_API(GetCustom);
  QV_API(CheckOption);
  QV_API(OpenPrinter);
  QV_API(ProcessImage);
  QV_API(ProcessImage_RGBA);
  QV_API(ClosePrinter);
  QV_API(PrintBitmap);
  QV_API(PrintData);
  QV_API(PrintData_HKS);
  QV_API(EnumPrinters);
#undef QV_API
};

// Attaches no module and adds no printers in this process; each test prepares the machine itself
// and leaves the loading to the child.
class Qvr2Deliverable : public StubMachine {};

TEST_F(Qvr2Deliverable, AttachKeepsVersion17AndTheExportsWork) {
  qp::Registry().SetDword(qp::RegistryView::k32, q2::kToolsKey, "SetupMode", 6);
  QVR2Options o;
  DefaultOptions(q2::kDescription, q2::Raw(o));
  // Each call starts a new child, so the library is looked for afresh after every Install. The
  // braced list is evaluated from left to right, which lets its last entry see what OpenPrinter
  // did to job.
  auto status = [&] {
    return RunInChild<Api>([&](Api& api) {
      QVR2Job* job = nullptr;
      QVR2Options mode1 = o;
      mode1.byMachineMode = 1;
      return std::vector<int32_t>{api.CheckStatus(),
                                  api.GetCustom(),
                                  api.CheckOption(o),
                                  api.CheckOption(mode1),
                                  api.OpenPrinter(&job, u"QVR2", o),
                                  job == nullptr};
    });
  };
  // Nothing is installed yet, so the status is -1001 and the open gives -1401. The calls that need
  // no library still work: GetCustom returns the 6 from the registry, and the options pass or fail
  // on their own, with -1103 for machine mode 1.
  EXPECT_EQ(status(), (std::vector<int32_t>{-1001, 6, 0, -1103, -1401, 1}));
  Install(QV_QVR2_STUB_WRONG, kLibraryName);
  EXPECT_EQ(status()[0], -1001) << "version 4 is freed";
  Install(QV_QVR2_STUB, kLibraryName);
  const fs::path out = OutputPath("direct.prn");
  const auto r = RunInChild<Api>([&](Api& api) {
    QVR2Job* job = nullptr;
    const int32_t open = api.OpenPrinter(&job, u"QVR2 missing", o);
    std::vector<uint8_t> band(size_t(19200) * 3, 7);
    const int32_t noJob = api.ProcessImage(nullptr, QVR2_BAND_SIZE(19200, 1), band.data(), 0);
    return std::vector<int32_t>{api.CheckStatus(), open, noJob, api.ClosePrinter(nullptr)};
  });
  // With the right version loaded the status turns to 0 and the open gets as far as the printer's
  // name, hence -1404 instead of -1401. A null job is answered with a code of its own by each
  // call, -1602 for the band and -1502 for the close.
  EXPECT_EQ(r, (std::vector<int32_t>{0, -1404, -1602, -1502}));
}

TEST_F(Qvr2Deliverable, BandSizeIsWidthLowAndLinesHigh) {
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  qp::DriverInfo driver;
  driver.name = "Velmora QVR-2";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
  qp::PortInfo p;
  p.name = "USB001";
  qp::Spooler::AddPort(p);
  qp::PrinterInfo info;
  info.name = "QVR2 U";
  info.driver = "Velmora QVR-2";
  info.port = "USB001";
  ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  Install(QV_QVR2_STUB, kLibraryName);
  QVR2Options o;
  DefaultOptions(q2::kDescription, q2::Raw(o));
  // Taken in the parent and captured, so that the child's StubControl works on the library
  // installed here.
  const fs::path stub = installed();
  const auto r = RunInChild<Api>([&](Api& api) {
    StubControl control(stub);
    QVR2Job* job = nullptr;
    const int32_t open = api.OpenPrinter(&job, u"QVR2 U", o);
    // Sized for four bytes a pixel, so the one buffer serves both the RGB band, which needs three,
    // and the RGBA band.
    std::vector<uint8_t> band(size_t(19200) * 4 * 3, 200);
    const int32_t rgb = api.ProcessImage(job, QVR2_BAND_SIZE(19200, 3), band.data(), 0);
    const int32_t rgba = api.ProcessImage_RGBA(job, QVR2_BAND_SIZE(19200, 3), band.data(), 3, 1);
    // Half the canvas width must be refused with -1603, and the refusal must not spoil the job:
    // the close after it still returns 0.
    const int32_t wrong = api.ProcessImage(job, QVR2_BAND_SIZE(9600, 3), band.data(), 6);
    const int32_t closed = api.ClosePrinter(job);
    const std::string j = control.Journal();
    // The journal shows the sizes as the stub received them. Were the halves of the band size
    // swapped, these lines would not read lines=3 width=19200.
    const bool three = j.find("TVImgProcess top=0 lines=3 width=19200") != std::string::npos &&
                       j.find("TVImgProcess_RGBA top=3 lines=3 width=19200") != std::string::npos;
    return std::vector<int32_t>{open, rgb, rgba, wrong, closed, three};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, 0, 0, -1603, 0, 1}));
}

// The sending and enumeration exports of the loaded library (not only the
// functions behind them): a print file to a spooler printer on a file port,
// plain and with its records, a missing file, the platen check of the bitmap
// export before any bitmap work, and the enumeration's callback.
std::vector<std::u16string> g_offered;
int32_t Offer(const QVR2Char* name) {
  g_offered.emplace_back(name);
  return 1;
}

TEST_F(Qvr2Deliverable, SendingAndEnumerationExportsWork) {
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  qp::DriverInfo driver;
  driver.name = "Velmora QVR-2";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
  qp::PortInfo port;
  port.name = "QVR2FPort:";
  port.kind = qp::PortKind::kFile;
  port.outputPath = "out/qvr2.prn";
  ASSERT_TRUE(qp::Spooler::AddPort(port));
  // Both printers share driver and port and differ only in name, yet the enumeration is expected
  // to offer just "QVR2 FileOutput".
  for (const char* name : {"QVR2 F", "QVR2 FileOutput"}) {
    qp::PrinterInfo info;
    info.name = name;
    info.driver = driver.name;
    info.port = port.name;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  }
  Install(QV_QVR2_STUB, kLibraryName);
  // 5000 is no multiple of 2048 (2 * 2048 + 904), so any filling up to whole blocks changes the
  // size and can be noticed.
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
  const fs::path file = OutputPath("data.prn");
  {
    // The inner block closes the stream, so the data is on disk before the child opens the file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::u16string path = qp::Utf8ToUtf16(file.string());
  const std::u16string missing = qp::Utf8ToUtf16(OutputPath("none.prn").string());
  const fs::path delivered = OutputPath("out/qvr2.prn");
  // Reads the whole output file; if there is none, the result is empty and the comparison with the
  // source fails.
  auto deliveredBytes = [&] {
    std::ifstream in(delivered, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  QVR2Options o;
  DefaultOptions(q2::kDescription, q2::Raw(o));
  const auto r = RunInChild<Api>([&](Api& api) {
    const int32_t plain = api.PrintData(u"QVR2 F", path.c_str(), nullptr);
    // Read before the next job, which goes to the same output path.
    const std::vector<uint8_t> first = deliveredBytes();
    const int32_t hks = api.PrintData_HKS(u"QVR2 F", path.c_str(), 1);
    const std::vector<uint8_t> second = deliveredBytes();
    const int32_t none = api.PrintData(u"QVR2 F", missing.c_str(), nullptr);
    QVR2Options platen = o;
    platen.byPlatenSize = 5;
    // The null bitmap is never reached: platen size 5 is refused first, with -1105.
    const int32_t bitmap = api.PrintBitmap(u"QVR2 F", platen, RECT{0, 0, 10, 10}, nullptr);
    const int32_t enumerated = api.EnumPrinters(&Offer);
    // The plain job must arrive unchanged. The other holds the 5000 bytes, then a 16-byte record,
    // and is filled to whole blocks, so at least 6144 bytes. The record's eighth byte, 8, equals
    // the length of "data.prn". Its literal is split there because \x08 would otherwise swallow
    // the hex digits d and a, and the length 16 is given because the text contains zero bytes.
    return std::vector<int32_t>{plain, first == bytes, hks, int32_t(second.size() % 2048),
                                std::equal(bytes.begin(), bytes.end(), second.begin()),
                                // the file-name record after the data holds the name, not the folder
                                second.size() >= 5016 && std::string(second.begin() + 5000, second.begin() + 5016) ==
                                                             std::string("##\0\x21\0\0\0\x08"
                                                                         "data.prn",
                                                                         16),
                                none, bitmap, enumerated, g_offered == std::vector<std::u16string>{u"QVR2 FileOutput"}};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, 1, 0, 0, 1, 1, -1801, -1105, 0, 1}));
}

}  // namespace
}  // namespace qv::modelapi::test

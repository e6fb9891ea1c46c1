// Where a job's data go: a RAW spooler job, the network job port of an
// unknown name that resolves, nowhere for a name that neither opens nor
// resolves, and two jobs at once; the enumeration and the file sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "modelapi/codes.h"
#include "modelapi/print_job.h"
#include "modelapi/send.h"
#include "platform/icmp.h"
#include "platform/resolver.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "printerlib/discovery.h"
#include "printerlib/send_file.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/loopback.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace qp = qv::platform;
using namespace std::string_literals;

// The stub's bytes of a job of one 600-line band at line 0.
const std::vector<uint8_t> kOneBandJob = Bytes(
    "START\0\0\0"s
    "B0+600"
    "END\0"s
    "TRAILER"
    "L1"
    "w"
    "xyz"
    "Z");

// Fixture for jobs that end at the spooler, at the network job port, in a file or nowhere. Name
// lookups and echo answers come from the two tables below, so a test decides which names resolve
// and which hosts answer before it runs a job.
class Roads : public StubMachine {
 protected:
  Roads() : echoScope_(&echo_), resolverScope_(&resolver_) {}
  void SetUp() override {
    qp::SpoolerBench::SetCallerIsAdministrator(true);
    // Short waits keep the test of a silent host quick: 200 ms for an echo, one second for a
    // connection. TearDown passes an empty record to put the defaults back for tests that follow.
    prn::TransportTimeouts t;
    t.echo = std::chrono::milliseconds(200);
    t.connect = std::chrono::milliseconds(1000);
    prn::SetTransportTimeouts(t);
    // Two models' drivers are registered so that the enumeration test can add a printer that must
    // be left out.
    for (const char* d : {"Velmora QVR800", "Velmora QVR max"}) {
      qp::DriverInfo info;
      info.name = d;
      ASSERT_TRUE(qp::Spooler::AddPrinterDriver(info));
    }
    // The stub library has to be in place before Attach, and the assertion stops the test if it
    // was not loaded.
    Install(kStubV1);
    module_.Attach(nullptr);
    ASSERT_TRUE(module_.LibraryLoaded());
  }
  void TearDown() override {
    module_.Detach();
    prn::SetTransportTimeouts({});
  }
  // Adds a port, a printer on it and a four-byte zero registry value for that printer. The result
  // of AddPort is not checked, but the printer and its value must succeed. A failed assertion here
  // leaves only this helper, not the calling test.
  void Printer(const std::string& name, const std::string& driver, const std::string& port) {
    qp::PortInfo p;
    p.name = port;
    p.kind = qp::PortKind::kOther;
    qp::Spooler::AddPort(p);
    qp::PrinterInfo info;
    info.name = name;
    info.driver = driver;
    info.port = port;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
    ASSERT_TRUE(qp::SpoolerBench::SeedPrinterData(name, "VlKovCheck", {qp::kRegDword, {0, 0, 0, 0}}));
  }
  // One job of one band; the open, band and close codes.
  std::vector<int32_t> RunJob(const std::u16string& printer, QVR800Options o = DefaultRecord(), int32_t lines = 600) {
    PrinterJob* job = nullptr;
    const int32_t open = OpenPrinterJob(module_, &job, printer, Raw(o), nullptr);
    // A failed open gives a list of one code, so a test expecting {-1405} also checks that no band
    // was sent.
    if (open != 0) return {open};
    // A line is 8400 * 3 = 25,200 bytes, so 600 lines take 15,120,000. The size_t casts keep the
    // product out of 32-bit arithmetic.
    std::vector<uint8_t> band(size_t(8400) * 3 * size_t(lines), 77);
    const int32_t b = ProcessImageJob(module_, job, 8400, lines, band.data(), 0);
    // The job is closed even when the band failed, so its temporary files are released and both
    // codes reach the caller.
    return {open, b, ClosePrinterJob(module_, job)};
  }

  // Declaration order matters here: the tables come before the scopes that point to them, so they
  // are built first and destroyed last.
  ModelModule module_{qvr800::kDescription};
  qp::TableEchoResponder echo_;
  qp::TableResolver resolver_;
  qp::ScopedEchoResponder echoScope_;
  qp::ScopedResolver resolverScope_;
};

TEST_F(Roads, SpoolerPrinterGetsARawJobInBlocksOf2048) {
  Printer("QVR800 Front", "Velmora QVR800", "IP_10.0.0.9");
  ASSERT_EQ(RunJob(u"QVR800 Front"), (std::vector<int32_t>{0, 0, 0}));
  QVR800Options named = DefaultRecord();
  // The record holds the name in a single-byte code page. Byte E9 is an accented e, which the
  // spooler's document name must show as the UTF-8 pair C3 A9.
  std::strcpy(named.szJobName, "Shirt \xE9");
  std::vector<uint8_t> big(size_t(8400) * 3 * 600, 1);
  ASSERT_EQ(RunJob(u"QVR800 Front", named), (std::vector<int32_t>{0, 0, 0}));
  const auto captures = qp::SpoolerBench::Captures("QVR800 Front");
  ASSERT_EQ(captures.size(), 2u);
  EXPECT_EQ(captures[0].job.document, "No Name");
  EXPECT_EQ(captures[1].job.document, "Shirt \xC3\xA9");
  EXPECT_EQ(captures[0].job.datatype, "RAW");
  EXPECT_TRUE(captures[0].ended);
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(captures[0]), kOneBandJob);
  // A job longer than one block (a record a line): full blocks, then the rest at close.
  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVR800 Front", Raw(DefaultRecord()), nullptr), 0);
  // Each call passes one line and the same first 25,200 bytes of the buffer; only the line
  // position moves, from 0 to 1999.
  for (int top = 0; top < 2000; ++top) ASSERT_EQ(ProcessImageJob(module_, job, 8400, 1, big.data(), top), 0);
  ASSERT_EQ(ClosePrinterJob(module_, job), 0);
  const auto third = qp::SpoolerBench::Captures("QVR800 Front").at(2);
  ASSERT_GE(third.writes.size(), 2u);
  // Writing the bound as i + 1 < size leaves out the last write, which may be short, and cannot
  // wrap below zero on an empty list.
  for (size_t i = 0; i + 1 < third.writes.size(); ++i) EXPECT_EQ(third.writes[i], 2048u);
  EXPECT_LE(third.writes.back(), 2048u);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Roads, AFailedTemporaryWriteCancelsTheSpoolerJob) {
  Printer("QVR800 Front", "Velmora QVR800", "IP_10.0.0.9");
  PrinterJob* job = nullptr;
  // The open must succeed first: the spooler document then exists, and the later failure has
  // something to cancel.
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVR800 Front", Raw(DefaultRecord()), nullptr), 0);
  ::close(job->temp->streams.DescriptorForTesting(3));  // stream 3's file is gone
  std::vector<uint8_t> band(size_t(8400) * 3 * 600, 5);
  EXPECT_EQ(ProcessImageJob(module_, job, 8400, 600, band.data(), 0), code::kTempWrite);
  // The close repeats the band's error instead of answering 0, so a caller that checks only the
  // close still learns that the job was lost.
  EXPECT_EQ(ClosePrinterJob(module_, job), code::kTempWrite);
  const auto captures = qp::SpoolerBench::Captures("QVR800 Front");
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_FALSE(captures[0].ended);  // aborted, never printed
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Roads, AStreamThatCannotBeReadBackCancelsTheSpoolerJob) {
  Printer("QVR800 Front", "Velmora QVR800", "IP_10.0.0.9");
  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVR800 Front", Raw(DefaultRecord()), nullptr), 0);
  // Stream 3's file open for writing only: it takes the data, the read back fails.
  const int writeOnly = ::open(job->temp->streams.path(3).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  // The job now uses the write-only descriptor for stream 3, and the test does not close it itself
  // afterwards.
  job->temp->streams.ReplaceDescriptorForTesting(3, writeOnly);
  std::vector<uint8_t> band(size_t(8400) * 3 * 600, 5);
  // Writing still works, so the band answers 0. The fault shows only when the close reads the
  // streams back to put the job together.
  EXPECT_EQ(ProcessImageJob(module_, job, 8400, 600, band.data(), 0), 0);
  EXPECT_EQ(ClosePrinterJob(module_, job), code::kTempReopen);
  const auto captures = qp::SpoolerBench::Captures("QVR800 Front");
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_FALSE(captures[0].ended);  // aborted, the cut job never printed
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Roads, SpoolerFailuresGiveTheOpenAndOutputCodes) {
  Printer("QVR800 Front", "Velmora QVR800", "IP_10.0.0.9");
  // Reads the printer's present behaviour and replaces only its faults, so its other settings stay
  // as they were.
  auto faults = [](const qp::PrinterFaults& f) {
    qp::PrinterBehaviour b;
    ASSERT_TRUE(qp::SpoolerBench::GetBehaviour("QVR800 Front", &b));
    b.faults = f;
    ASSERT_TRUE(qp::SpoolerBench::SetBehaviour("QVR800 Front", b));
  };
  qp::PrinterFaults f;
  f.startDoc = true;
  faults(f);
  EXPECT_EQ(RunJob(u"QVR800 Front"), (std::vector<int32_t>{-1405}));  // -3 - 1402
  // Clearing the record drops the startDoc fault; otherwise the next open would fail before any
  // write was tried. Write positions count from 0, so failWriteAt = 0 hits the first block.
  f = {};
  f.failWriteAt = 0;
  faults(f);
  // The first full 2048-byte block fails: the library gets -401 from the output.
  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"QVR800 Front", Raw(DefaultRecord()), nullptr), 0);
  std::vector<uint8_t> line(size_t(8400) * 3, 3);
  int32_t rc = 0;
  // One-line bands fill the 2048-byte block slowly, so the failing write comes some bands into the
  // job. The loop ends at the first code other than 0, and 2000 lines are enough to reach it.
  for (int top = 0; top < 2000 && rc == 0; ++top) rc = ProcessImageJob(module_, job, 8400, 1, line.data(), top);
  EXPECT_EQ(rc, code::kSessionWrite);
  // Later blocks would go through: a job with a hole is cancelled, never printed.
  EXPECT_EQ(ClosePrinterJob(module_, job), code::kSessionWrite);
  const auto captures = qp::SpoolerBench::Captures("QVR800 Front");
  // Only the last capture is examined, so the test does not depend on whether the refused start
  // left one behind.
  ASSERT_FALSE(captures.empty());
  EXPECT_FALSE(captures.back().ended);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Roads, UnknownNameThatResolvesGetsTheJobOnThePrintersPort) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(40), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  // Both tables need an entry: the resolver turns the name into the emulator's address, and the
  // echo answer lets the close go on to send.
  echo_.SetReachable(emu.ipv4());
  resolver_.Set("qvr800-net", {emu.ipv4()});
  ASSERT_EQ(RunJob(u"qvr800-net"), (std::vector<int32_t>{0, 0, 0}));
  // The emulator receives on its own time, so the test waits up to three seconds for the job
  // before reading the list.
  ASSERT_TRUE(emu.WaitForJobs(1, std::chrono::milliseconds(3000)));
  const auto jobs = emu.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].framed);
  EXPECT_EQ(jobs[0].declaredLength, kOneBandJob.size());
  EXPECT_EQ(jobs[0].data, kOneBandJob);
  // The same host without an echo answer: the close reports it, nothing is sent.
  echo_.SetUnreachable(emu.ipv4());
  // Open and band still answer 0 because the host is first tried at the close. The job count
  // staying at 1 shows that nothing more arrived.
  EXPECT_EQ(RunJob(u"qvr800-net"), (std::vector<int32_t>{0, 0, -1504}));
  EXPECT_EQ(emu.Jobs().size(), 1u);
}

TEST_F(Roads, NameThatNeitherOpensNorResolvesSendsNothingAndTheCloseSaysSo) {
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(41), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  // A listening, reachable emulator makes the zero connection count meaningful: a job sent there
  // by mistake would be seen.
  echo_.SetReachable(emu.ipv4());
  EXPECT_EQ(RunJob(u"nowhere-printer"), (std::vector<int32_t>{0, 0, code::kCloseUndeliverable}));
  EXPECT_EQ(emu.ConnectionCount(), 0u);
  EXPECT_TRUE(qp::SpoolerBench::Captures().empty());
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Roads, TwoJobsOnTwoThreads) {
  Printer("QVR800 Front", "Velmora QVR800", "IP_10.0.0.9");
  // Each thread writes its own list, and both are read only after the joins, so they need no lock.
  // The jobs share one module, with one going to the spooler and the other, with an empty printer
  // name, to the file named in its record.
  std::vector<int32_t> a, b;
  QVR800Options file = DefaultRecord();
  std::strcpy(file.szFileName, OutputPath("thread.prn").c_str());
  std::thread t1([&] { a = RunJob(u"QVR800 Front"); });
  std::thread t2([&] { b = RunJob(u"", file); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(b, (std::vector<int32_t>{0, 0, 0}));
  const auto captures = qp::SpoolerBench::Captures("QVR800 Front");
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(captures[0]), kOneBandJob);
  EXPECT_EQ(ReadFile(OutputPath("thread.prn")), kOneBandJob);
}

// The callback is a plain function pointer with no context argument, so the names it sees and the
// answer it gives have to be globals.
std::vector<std::u16string> g_seen;
int32_t g_answer = 1;
int32_t Collect(const char16_t* name) {
  g_seen.emplace_back(name);
  return g_answer;
}

TEST_F(Roads, EnumerationListsTheModelsPrintersAndStopsWhenTheCallbackSaysSo) {
  EXPECT_EQ(EnumModelPrinters(qvr800::kDescription, &Collect), 0);
  EXPECT_TRUE(g_seen.empty());  // none yet
  Printer("QVR800 A", "Velmora QVR800", "USB001");
  Printer("QVRmax B", "Velmora QVR max", "USB002");
  Printer("QVR800 C", "Velmora QVR800", "USB003");
  g_answer = 1;
  EXPECT_EQ(EnumModelPrinters(qvr800::kDescription, &Collect), 0);
  // The second printer uses the other model's driver and is skipped; the other two come in the
  // order they were added.
  EXPECT_EQ(g_seen, (std::vector<std::u16string>{u"QVR800 A", u"QVR800 C"}));
  g_seen.clear();
  g_answer = 0;
  EXPECT_EQ(EnumModelPrinters(qvr800::kDescription, &Collect), code::kEnumStopped);
  // An answer of 0 ends the listing at once, so of two matching printers only one was reported.
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(EnumModelPrinters(qvr800::kDescription, nullptr), code::kEnumCallbackFailed);
}

TEST_F(Roads, PrintFilesAreSentWithTheirDocumentNameOrTheRecordsInserted) {
  Printer("QVR800 Front", "Velmora QVR800", "IP_10.0.0.9");
  // A small print stream: a job-name record, then data.
  std::vector<uint8_t> stream = prn::MakeRecord(prn::kRecordJobName, reinterpret_cast<const uint8_t*>("job1"), 4);
  // The stream is a 12-byte record, 8 of header and 4 of name, followed by 100 filler bytes. The
  // filler is not '#', so it cannot pass for a record head in the search below.
  stream.insert(stream.end(), 100, 0x42);
  const fs::path file = root_.path() / "job.tvx3";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  const std::u16string path = platform::Utf8ToUtf16(file.string());
  EXPECT_EQ(SendPrintData(u"QVR800 Front", path.c_str(), nullptr), 0);
  EXPECT_EQ(SendPrintData(u"QVR800 Front", path.c_str(), u"Named"), 0);
  EXPECT_EQ(SendPrintData(u"QVR800 Front", u"/no/such/file", nullptr), code::kSendFileNotOpened);
  EXPECT_EQ(SendPrintDataWithRecords(u"QVR800 Front", path.c_str(), 256), 0);
  EXPECT_EQ(SendPrintDataWithRecords(u"QVR800 Front", path.c_str(), 1), 0);
  const auto captures = qp::SpoolerBench::Captures("QVR800 Front");
  ASSERT_GE(captures.size(), 4u);
  EXPECT_EQ(captures[0].job.document, "QV DATA");
  EXPECT_EQ(captures[1].job.document, "Named");
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(captures[0]), stream);
  // Looks anywhere in the data for two '#' and the id, high byte first: id 0x0021 is sought as 23
  // 23 00 21.
  auto hasRecord = [](const std::vector<uint8_t>& data, uint16_t id) {
    const uint8_t head[4] = {'#', '#', uint8_t(id >> 8), uint8_t(id)};
    return std::search(data.begin(), data.end(), head, head + 4) != data.end();
  };
  // The last two captures belong to the calls with 256 and 1. Counting from the end keeps this
  // right even if the send of the missing file left a capture.
  const auto hks256 = qp::SpoolerBench::ReadCapture(captures[captures.size() - 2]);
  const auto hks1 = qp::SpoolerBench::ReadCapture(captures.back());
  EXPECT_TRUE(hasRecord(hks256, prn::kRecordPcInfo));
  EXPECT_FALSE(hasRecord(hks256, prn::kRecordParameter));  // the low byte of 256 is 0
  EXPECT_TRUE(hasRecord(hks1, prn::kRecordParameter));
  // The 112-byte file and its inserted records are filled up to a whole multiple of 10,240 bytes.
  EXPECT_EQ(hks256.size() % 10240, 0u);
  // The file-name record right after the job-name record holds the name, not the folder.
  EXPECT_EQ(std::string(hks1.begin() + 12, hks1.begin() + 20), std::string("##\0\x21\0\0\0\x08", 8));
  EXPECT_EQ(std::string(hks1.begin() + 20, hks1.begin() + 28), "job.tvx3");
}

}  // namespace
}  // namespace qv::modelapi::test

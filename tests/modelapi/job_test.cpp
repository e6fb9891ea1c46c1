// Print jobs over the stand-in library: the exact bytes of a file job, the
// band rules, the RGBA rewrite, the failing calls and the made-up second model.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "modelapi/codes.h"
#include "modelapi/print_job.h"
#include "platform/paths.h"
#include "platform/file_version.h"
#include "platform/registry.h"
#include "qvtest/small_disk.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

// Only the address of this function is used: it lies inside the test program and so identifies it
// as a module.
void InThisProgram() {}

class Job : public StubMachine {
 protected:
  // The file name must fit the image library named by the description, as the made-up model below
  // shows: its QVRtestImgPrcs.dll is installed as QVRtestImgPrcs.so.
  void Attach(const ModelDescription& d = qvr800::kDescription, const fs::path& stub = kStubV1,
              const char* name = "QVR800ImgPrcs.so") {
    // The library has to be in place before the module attaches, because attaching loads it.
    Install(stub, name);
    module_ = std::make_unique<ModelModule>(d);
    // The test program stands for the interface's own module.
    module_->Attach(platform::ModuleOfAddress(reinterpret_cast<const void*>(&InThisProgram)));
    ASSERT_TRUE(module_->LibraryLoaded());
    control_ = std::make_unique<StubControl>(installed());
  }
  // The control object goes before Detach unloads the library it looks at. The null check covers
  // tests that never call Attach.
  void TearDown() override {
    control_.reset();
    if (module_) module_->Detach();
  }
  // The default options with the output path as file name, which sends the job to a file. The path
  // and its terminator must fit in szFileName.
  QVR800Options FileRecord() {
    QVR800Options o = DefaultRecord();
    std::strcpy(o.szFileName, OutputPath().c_str());
    return o;
  }
  // Opens with an empty printer name, so the destination comes from the record's file name.
  // Returns the code and hands the job out through the pointer.
  int32_t Open(const QVR800Options& o, PrinterJob** job) { return OpenPrinterJob(*module_, job, u"", Raw(o), nullptr); }
  // A band of full canvas width, 8400 pixels of three bytes; 600 lines make 15,120,000 bytes. The
  // bytes step by 31 modulo 256, so seed 1 starts 1, 32, 63 and neighbouring bytes differ.
  std::vector<uint8_t> Rgb(int32_t lines, uint8_t seed = 1) const {
    std::vector<uint8_t> v(size_t(8400) * 3 * size_t(lines));
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 31 + seed);
    return v;
  }
  std::unique_ptr<ModelModule> module_;
  std::unique_ptr<StubControl> control_;
};

// Two bands with a gap between them, followed down to the bytes of the print file. The library is
// called for three bands, the middle one blank, and each leaves one "w" and one "xyz" in the
// collected streams; these follow the trailer, stream by stream.
TEST_F(Job, FileJobHoldsStreamZeroPaddedAndTheCollectedStreamsAtTheEnd) {
  Attach();
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(FileRecord(), &job), 0);
  EXPECT_EQ(job->width, 8400);  // the 14x16.5 platen
  EXPECT_EQ(job->height, 9924);
  const std::vector<uint8_t> band = Rgb(600);
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 0), 0);
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 1200), 0);  // a gap of 600 lines
  // One temporary file for each of the streams 1 to 3, present while the job is open.
  EXPECT_EQ(TempFilesLeft(), 3u);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  using namespace std::string_literals;
  // One running count modulo 4 for all streams decides the padding of stream 0.
  EXPECT_EQ(ReadFile(OutputPath()), Bytes("START\0\0\0"s
                                          "B0+600"
                                          "B600+600"
                                          "B1200+600\0\0\0"s
                                          "END\0"s
                                          "TRAILER"
                                          "L1"
                                          "www"
                                          "xyzxyzxyz"
                                          "Z"));
  EXPECT_EQ(TempFilesLeft(), 0u);
  const std::string journal = control_->Journal();
  EXPECT_NE(journal.find("TVImgProcess top=600 lines=600 width=8400 bpp=24 planes=1 args=0,0 data=none"),
            std::string::npos)
      << journal;
  // Searched as one text, so the two calls have to follow each other directly in this order.
  EXPECT_NE(journal.find("TVEndPage flag=0\nCloseTVImgProcessParam\n"), std::string::npos);
}

TEST_F(Job, ParameterRecordCarriesTheOwnVersionWhereTheBuilderAsksForIt) {
  Attach();
  // The fixture attached with the module of this program, so the version registered here is the
  // one the job finds as its own.
  platform::RegisterModuleVersion(platform::RunningProgramPath(), {1, 2, 3, 4});
  QVR800Options o = FileRecord();
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(o, &job), 0);
  ASSERT_EQ(ClosePrinterJob(*module_, job), 0);
  const std::vector<uint8_t> param = control_->Record("param");
  // The size is checked before the copy, which reads four bytes at offset 1824 of the record.
  ASSERT_EQ(param.size(), 1892u);
  uint32_t wanted = 0;
  std::memcpy(&wanted, param.data() + 1816 + 8, 4);
  EXPECT_EQ(wanted, 0x01020304u);
  platform::UnregisterModuleVersion(platform::RunningProgramPath());
  o.uiReserved1 = 3;  // the builder's own 0 is kept
  ASSERT_EQ(Open(o, &job), 0);
  ASSERT_EQ(ClosePrinterJob(*module_, job), 0);
  std::memcpy(&wanted, control_->Record("param").data() + 1816 + 8, 4);
  EXPECT_EQ(wanted, 0u);
}

// Walks the band checks in order: wrong sizes and null data are refused, bands off the canvas are
// accepted without a library call, and partly visible ones are cut.
TEST_F(Job, BandsAreCheckedClippedAndGapsFilled) {
  Attach();
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(FileRecord(), &job), 0);
  const std::vector<uint8_t> band = Rgb(600);
  struct Case {
    int32_t cx, cy, top;
    bool data;
    int32_t rc;
    const char* call;  // the band the library sees, or nothing
  };
  // The cases share one job, so their order matters. The band at -100 loses its first 100 lines
  // and leaves the next line at 500. The band at 9624 is then preceded by 9624 - 500 = 9124 blank
  // lines, and only 300 of its 600 lines fit above 9924. Its repetition finds no gap.
  const Case cases[] = {
      {8399, 600, 0, true, code::kBandBadSize, nullptr},
      {8400, 0, 0, true, code::kBandBadSize, nullptr},
      {8400, 9925, 0, true, code::kBandBadSize, nullptr},
      {8400, 600, 0, false, code::kBandBadSize, nullptr},
      {8400, 600, -600, true, 0, nullptr},  // wholly above
      {8400, 600, 9924, true, 0, nullptr},  // wholly below
      {8400, 600, -100, true, 0, "top=0 lines=500"},
      {8400, 600, 9624, true, 0, "top=500 lines=9124 width=8400 bpp=24 planes=1 args=0,0 data=none"},  // the gap first
      {8400, 600, 9624, true, 0, "top=9624 lines=300"},
  };
  for (const Case& c : cases) {
    // Clears the journal, so that an empty one proves that this case made no library call.
    control_->Reset();
    EXPECT_EQ(ProcessImageJob(*module_, job, c.cx, c.cy, c.data ? band.data() : nullptr, c.top), c.rc) << c.top;
    const std::string journal = control_->Journal();
    if (c.call)
      EXPECT_NE(journal.find(c.call), std::string::npos) << journal;
    else
      EXPECT_EQ(journal, "");
  }
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  // A closed job is refused by both calls, each with a code of its own.
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 0), code::kBandBadHandle);  // closed
  EXPECT_EQ(ClosePrinterJob(*module_, job), code::kCloseBadHandle);
  PrinterJob fake;  // the magic alone does not make a job
  EXPECT_EQ(ClosePrinterJob(*module_, &fake), code::kCloseBadHandle);
  // An address that can't be read: the handle has to be refused without looking at what it points
  // to.
  EXPECT_EQ(ClosePrinterJob(*module_, reinterpret_cast<PrinterJob*>(~uintptr_t(0))), code::kCloseBadHandle);
}

// The upper bound of the height check: 9924 lines pass in one band, while 9925 are refused in the
// test above. The page takes 250,084,800 bytes.
TEST_F(Job, ABandAsHighAsTheCanvasIsAccepted) {
  Attach();
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(FileRecord(), &job), 0);
  std::vector<uint8_t> page(size_t(8400) * 3 * 9924, 200);
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 9924, page.data(), 0), 0);
  EXPECT_NE(control_->Journal().find("top=0 lines=9924"), std::string::npos);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
}

// One pixel per case, in two modes. Without the white flag the pixel is laid over white, its alpha
// becomes 255 and the replace flag changes nothing. With it, alpha stays as it is, and replace
// turns exact white into 254, 254, 254.
TEST(RgbaLines, LaidOverWhiteOrWhiteReplaced) {
  struct Case {
    uint8_t in[4];
    bool white, replace;
    uint8_t out[4];
  };
  // At alpha 128 the value 200 becomes 228: 55 short of white, times 128 / 255, is 27 without the
  // fraction, and 255 - 27 = 228. In the same way 0 becomes 127. A pixel of 255, 255, 254 is not
  // exact white and is kept.
  const Case cases[] = {
      {{200, 0, 255, 0}, false, false, {255, 255, 255, 255}}, {{200, 0, 255, 128}, false, true, {228, 127, 255, 255}},
      {{200, 0, 255, 255}, false, false, {200, 0, 255, 255}}, {{1, 254, 100, 1}, false, false, {255, 255, 255, 255}},
      {{255, 255, 255, 7}, true, true, {254, 254, 254, 7}},   {{255, 255, 254, 7}, true, true, {255, 255, 254, 7}},
      {{255, 255, 255, 7}, true, false, {255, 255, 255, 7}},  {{10, 20, 30, 0}, true, true, {10, 20, 30, 0}},
  };
  for (const Case& c : cases) {
    uint8_t px[4];
    // The rewrite works in place, so it gets a copy and the case table stays unchanged.
    std::memcpy(px, c.in, 4);
    PrepareRgbaLines(px, 1, c.white, c.replace);
    EXPECT_EQ(std::memcmp(px, c.out, 4), 0) << int(c.in[0]) << "," << int(c.in[3]) << " white " << c.white;
  }
}

// The rewrite happens in the caller's own buffer, so the test can see which lines were touched: of
// 200 lines starting at -100, the first 100 keep their zeros and the other 100 turn white.
TEST_F(Job, RgbaBandsRewriteOnlyTheLinesInsideTheCanvas) {
  Attach();
  QVR800Options o = FileRecord();
  o.byInk = 0;  // colour only: laid over white
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(o, &job), 0);
  // Zero in all four bytes, so a line laid over white can be told from an untouched one by any of
  // its bytes.
  std::vector<uint8_t> rgba(size_t(8400) * 4 * 200, 0);  // transparent black
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, 8400, 200, rgba.data(), -100, 0), 0);
  EXPECT_EQ(rgba[0], 0);                         // clipped lines are left alone
  EXPECT_EQ(rgba[size_t(8400) * 4 * 100], 255);  // the first line on the canvas
  EXPECT_EQ(rgba[size_t(8400) * 4 * 100 + 3], 255);
  EXPECT_NE(control_->Journal().find("TVImgProcess_RGBA top=0 lines=100 width=8400 bpp=32"), std::string::npos);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
}

// Lets one library call fail at a time and follows the code to the step that reports it: the open,
// the band or the close.
TEST_F(Job, EachFailingLibraryCallGivesItsCodeAndLeavesNothing) {
  Attach();
  struct Case {
    const char* call;
    int32_t code;
    uint8_t transLayer;
    int stage;  // 0 open, 1 band, 2 close
  };
  // The calls with "TransFile" in their names are made only by transfer-layer jobs, so those cases
  // set the option to 1.
  const Case cases[] = {
      {"OpenTVImgProcessParam", -31, 0, 0},
      {"OpenTVMakeTransFileParam", -877, 1, 0},
      {"TVImgProcess", -40, 0, 1},
      {"TVMakeTransFile", -876, 1, 1},
      {"TVEndPage", -23, 0, 2},
      {"CloseTVImgProcessParam", -20, 0, 2},
      {"CloseTVMakeTransFileParam", -874, 1, 2},
  };
  const std::vector<uint8_t> band = Rgb(600);
  for (const Case& c : cases) {
    control_->Reset();
    // Set after Reset, since each case expects its own call to fail and the others to succeed.
    control_->Fail(c.call, c.code);
    QVR800Options o = FileRecord();
    o.byTransLayer = c.transLayer;
    PrinterJob* job = nullptr;
    const int32_t open = Open(o, &job);
    if (c.stage == 0) {
      EXPECT_EQ(open, c.code) << c.call;
      // A failed open hands out no job, so there is nothing to close.
      EXPECT_EQ(job, nullptr);
      EXPECT_FALSE(fs::exists(OutputPath())) << c.call;  // a failed open delivers nothing
    } else {
      ASSERT_EQ(open, 0) << c.call;
      const int32_t b = ProcessImageJob(*module_, job, 8400, 600, band.data(), 0);
      EXPECT_EQ(b, c.stage == 1 ? c.code : 0) << c.call;
      // After a refused band the close itself still answers 0: the band call has already given the
      // code. That the file is missing is the only sign of it at this point.
      EXPECT_EQ(ClosePrinterJob(*module_, job), c.stage == 2 ? c.code : 0) << c.call;
      // A band the library refused, or a failed page end or close, leaves a
      // cut job: nothing of it is delivered.
      EXPECT_FALSE(fs::exists(OutputPath())) << c.call;
    }
    EXPECT_EQ(TempFilesLeft(), 0u) << c.call;
    fs::remove(OutputPath());
  }
}

TEST_F(Job, AFailedTemporaryWriteFailsTheBandAndTheCloseDeliversNothing) {
  Attach();
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(FileRecord(), &job), 0);
  // Stream 2's file can no longer be written.
  const int readOnly = ::open("/dev/null", O_RDONLY);
  // dup2 puts the read-only descriptor under the stream's own number. The job keeps using that
  // number, and its next write to it fails.
  ASSERT_GE(readOnly, 0);
  ::dup2(readOnly, job->temp->streams.DescriptorForTesting(2));
  ::close(readOnly);
  const std::vector<uint8_t> band = Rgb(600);
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 0), code::kTempWrite);
  // Unlike a band refused by the library, a failed temporary write is reported a second time by
  // the close.
  EXPECT_EQ(ClosePrinterJob(*module_, job), code::kTempWrite);
  EXPECT_FALSE(fs::exists(OutputPath()));
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// A print file that cannot be written fails the job: a full disk at the
// Print files in folders named in any script: written through the path's ANSI
// form, or handed as UTF-8 bytes as they stand, the job names the same file.
TEST_F(Job, PrintFilesInFoldersOfAnyScript) {
  // Five folder names, each printed to in two ways, ten jobs in all.
  Attach();
  const std::vector<uint8_t> band = Rgb(600);
  for (const char* name : {"j\xC3\xBCrgen", "\xC5\x81ukasz", "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7",
                           "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xE5\xB1\xB1\xE7\x94\xB0"}) {
    const fs::path out = root_.path() / name / "job.prn";
    fs::create_directories(out.parent_path());
    for (bool asItStands : {false, true}) {
      QVR800Options o = DefaultRecord();
      if (asItStands)
        std::strcpy(o.szFileName, out.c_str());
      else
        ASSERT_TRUE(platform::PathToAnsiField(out.string(), o.szFileName, sizeof o.szFileName)) << name;
      PrinterJob* job = nullptr;
      ASSERT_EQ(Open(o, &job), 0) << name;
      EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 0), 0);
      EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
      EXPECT_GT(ReadFile(out).size(), 0u) << name;
      // Removed after each job, so the next one can't pass on the file of the one before.
      fs::remove(out);
    }
  }
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// close (the file session's last bytes) and a folder that is a regular file
// at the open; no partial print file is left.
TEST_F(Job, APrintFileThatCannotBeWrittenFailsTheJob) {
  Attach();
  std::ofstream(root_.path() / "plain") << "x";
  QVR800Options o = DefaultRecord();
  // This device can be opened, but writes to it fail as on a full disk. The open and the band
  // therefore still answer 0, and the failure comes out at the close.
  std::strcpy(o.szFileName, "/dev/full");
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(o, &job), 0);
  const std::vector<uint8_t> band = Rgb(600);
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 0), 0);
  // A code of the print session is moved by a fixed shift, one for the close and another for the
  // open, so the caller can tell which step failed.
  EXPECT_EQ(ClosePrinterJob(*module_, job), prn::kSendFailed - code::kCloseSessionShift);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));  // a device stays a device
  std::strcpy(o.szFileName, (root_.path() / "plain" / "job.prn").c_str());
  EXPECT_EQ(Open(o, &job), prn::kSendNoPrinter - code::kOpenSessionShift);
  // A named pipe nobody reads: the open fails at once, the pipe stays.
  const fs::path pipe = root_.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::strcpy(o.szFileName, pipe.c_str());
  EXPECT_EQ(Open(o, &job), prn::kSendNoPrinter - code::kOpenSessionShift);
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// A print file is written beside its name and takes it only whole: a re-print
// that fails (a file-size limit, a disk that fills: a small tmpfs where the
// tests run as root) keeps the earlier complete print file, and a read-only
// print file is refused at the open (the owner's write bit, which root is
// held to too) and keeps its bytes.
TEST_F(Job, AFailedReprintKeepsTheEarlierPrintFileAndAReadOnlyOneIsRefused) {
  Attach();
  const std::vector<uint8_t> band = Rgb(600);
  const auto print = [&](const fs::path& out, int bands) {
    QVR800Options o = DefaultRecord();
    std::strcpy(o.szFileName, out.c_str());
    PrinterJob* job = nullptr;
    if (const int32_t rc = Open(o, &job); rc != 0) return rc;
    for (int i = 0; i < bands; ++i) EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 600 * i), 0);
    return ClosePrinterJob(*module_, job);
  };
  const auto onlyFiles = [](const fs::path& dir) { return size_t(std::distance(fs::directory_iterator(dir), {})); };
  // Looks for the names a print file carries while it is being written, before it takes its own.
  const auto nothingBeside = [](const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind(".qvpart-", 0) == 0) return false;
    return true;
  };
  ASSERT_EQ(print(OutputPath(), 1), 0);
  const std::vector<uint8_t> earlier = ReadFile(OutputPath());
  {
    // Four bytes more than the one-band file: eight bands need more, so the write fails. The limit
    // ends with this block, before the files are compared.
    qvtest::ScopedFileSizeLimit disk(earlier.size() + 4);
    EXPECT_EQ(print(OutputPath(), 8), prn::kSendFailed - code::kCloseSessionShift);
  }
  EXPECT_EQ(ReadFile(OutputPath()), earlier);
  EXPECT_TRUE(nothingBeside(root_.path()));
  const fs::path small = root_.path() / "small";
  qvtest::ScopedSmallDisk disk(small, 64 * 1024);
  // The small disk can't be mounted everywhere; without it this part is left out.
  if (disk.mounted()) {
    ASSERT_EQ(print(small / "job.prn", 1), 0);
    const std::vector<uint8_t> first = ReadFile(small / "job.prn");
    // The earlier file and the filler add up to 61,440 of 65,536 bytes. With pages of 4096 bytes,
    // a first file of less than a page takes one page and the filler the other fifteen, so nothing
    // is free for a second print.
    std::ofstream(small / "filler", std::ios::binary) << std::string(64 * 1024 - 4096 - first.size(), 'f');
    // Any failure code will do here, since the disk may be found full at the open or later.
    EXPECT_LT(print(small / "job.prn", 8), 0);
    EXPECT_EQ(ReadFile(small / "job.prn"), first);
    // The two entries are the print file and the filler.
    EXPECT_EQ(onlyFiles(small), 2u) << "nothing left beside";
  }
  // Taking the name by replacement would not be stopped by the mode of the old file, so the open
  // has to check the write bit itself.
  fs::permissions(OutputPath(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(print(OutputPath(), 2), prn::kSendNoPrinter - code::kOpenSessionShift);
  EXPECT_EQ(ReadFile(OutputPath()), earlier);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// Two processes print into one file name, the second opening first and
// finishing last: the name ends with the second job whole, never the start of
// one and the end of the other.
TEST_F(Job, TwoProcessesIntoOnePrintFileLeaveOneWholeJob) {
  Attach();
  const std::vector<uint8_t> band = Rgb(600);
  const auto open = [&](PrinterJob** job) {
    QVR800Options o = DefaultRecord();
    std::strcpy(o.szFileName, OutputPath().c_str());
    return Open(o, job);
  };
  // Two pipes set the order: the child reports through the first that its job is open, and waits
  // on the second until the parent has finished.
  int opened[2], go[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(go), 0);
  // Forked after Attach, so the child already has the module and the library loaded.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports by its exit code, and _exit keeps it from running the test program's own
  // clean-up a second time.
  if (child == 0) {
    PrinterJob* job = nullptr;
    int rc = open(&job);
    char c = 'o';
    (void)!::write(opened[1], &c, 1);
    (void)!::read(go[0], &c, 1);
    if (rc == 0) rc = ProcessImageJob(*module_, job, 8400, 600, band.data(), 0);
    if (rc == 0) rc = ClosePrinterJob(*module_, job);
    ::_exit(rc == 0 ? 0 : 1);
  }
  char c = 0;
  // Blocks until the child has opened its job.
  ASSERT_EQ(::read(opened[0], &c, 1), 1);
  PrinterJob* job = nullptr;
  ASSERT_EQ(open(&job), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 600 * i), 0);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  const std::vector<uint8_t> longer = ReadFile(OutputPath());
  // Only now may the child print and close, so its job takes the name last.
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {opened[0], opened[1], go[0], go[1]}) ::close(fd);
  const std::vector<uint8_t> mixed = ReadFile(OutputPath());
  ASSERT_EQ(open(&job), 0);
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 0), 0);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  const std::vector<uint8_t> shorter = ReadFile(OutputPath());
  // The one-band file has to be the shorter one; otherwise a tail left over from the longer job
  // would not show in the comparison below.
  EXPECT_LT(shorter.size(), longer.size());
  EXPECT_EQ(mixed, shorter);
}

// Changes the folder for temporary files step by step and checks at each step whether a job may
// open: writable by others, made by hand, a link, and absent.
TEST_F(Job, TempFilesLiveOnlyInAPrivateFolder) {
  Attach();
  const fs::path folder = platform::Machine::LocalAppData() / "Velmora";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);  // others can write: not private
  PrinterJob* job = nullptr;
  EXPECT_EQ(Open(FileRecord(), &job), code::kOpenTempFiles);
  // Write permission for others is enough for a refusal, just as it was for the group.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::others_write);
  EXPECT_EQ(Open(FileRecord(), &job), code::kOpenTempFiles);
  // A folder made by hand with the usual 0755 is the user's own: it is used,
  // and its files are still 0600.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(Open(FileRecord(), &job), 0);
  for (int32_t stream = 1; stream <= 3; ++stream)
    EXPECT_EQ(fs::status(job->temp->streams.path(stream)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  // This removes the folder only if it is empty, so the closed job must have taken its files away.
  fs::remove(folder);
  fs::create_directory_symlink(root_.path(), folder);  // a link is never followed
  EXPECT_EQ(Open(FileRecord(), &job), code::kOpenTempFiles);
  // Removes the link and not the folder it points to. The next open finds nothing there and makes
  // the folder itself, open to its owner alone.
  fs::remove(folder);
  ASSERT_EQ(Open(FileRecord(), &job), 0);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  for (int32_t stream = 1; stream <= 3; ++stream) {
    const fs::path file = job->temp->streams.path(stream);
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_EQ(file.filename().string().substr(0, 3), "VLT");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
}

// With this option the bands go to TVMakeTransFile instead of TVImgProcess, and the job keeps no
// count of lines: nextLine stays 0 and a gap is not filled.
TEST_F(Job, TransferLayerJobsSendEveryBandToTheWriter) {
  Attach();
  QVR800Options o = FileRecord();
  o.byTransLayer = 1;
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(o, &job), 0);
  const std::vector<uint8_t> band = Rgb(600);
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 0), 0);
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 1200), 0);  // no blank band for the gap
  EXPECT_EQ(job->nextLine, 0);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  const std::string journal = control_->Journal();
  EXPECT_NE(journal.find("OpenTVMakeTransFileParam width=8400 byte=1 platen=7\nTVMakeTransFile top=0 lines=600"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("TVMakeTransFile top=1200 lines=600"), std::string::npos);
  // The space matters: without it the search would also hit OpenTVImgProcessParam and
  // CloseTVImgProcessParam, which these jobs do call.
  EXPECT_EQ(journal.find("TVImgProcess "), std::string::npos);
  // The transfer file is closed before the page ends, and the image parameters are closed last.
  EXPECT_NE(journal.find("CloseTVMakeTransFileParam\nTVEndPage flag=0\nCloseTVImgProcessParam\n"), std::string::npos);
}

TEST_F(Job, APrintFileWithoutAFolderGoesToTheCurrentFolderAndItsTemporariesDoNot) {
  Attach();
  const fs::path here = root_.path() / "here";
  fs::create_directories(here);
  // The current folder belongs to the whole process, so it is kept here and set back once the job
  // is closed.
  const fs::path cwd = fs::current_path();
  fs::current_path(here);
  QVR800Options o = DefaultRecord();
  std::strcpy(o.szFileName, "plain.prn");
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(o, &job), 0);
  EXPECT_EQ(job->temp->streams.path(1).parent_path(), platform::Machine::LocalAppData() / "Velmora");
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_regular_file(here / "plain.prn"));
  // One entry: the print file, with no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(here), fs::directory_iterator()), 1);
}

// Calls the temporary-file routines with closed streams, unknown stream numbers and bad records.
// Each must answer with a code of its own kind and not touch the record.
TEST_F(Job, TemporaryFileRoutinesRefuseWhatIsNotOpen) {
  JobTempFiles files;  // no files open
  const uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    int32_t got, want;
  };
  // Streams run from 1 to 3. Writing gives one code for an unknown number, a closed stream and a
  // null record, while appending keeps them apart: stream 1 has its own code for closed, stream 3
  // the general one, and 0 and 4 count as unknown.
  for (const Case& c : {Case{WriteJobTempFile(&files, data, 4, 0, 4), code::kTempStreamUnknown},
                        Case{WriteJobTempFile(&files, data, 4, 0, 2), code::kTempStreamUnknown},
                        Case{WriteJobTempFile(nullptr, data, 4, 0, 1), code::kTempStreamUnknown},
                        Case{AppendJobTempFile(&files, 1), code::kTempStream1Closed},
                        Case{AppendJobTempFile(&files, 3), code::kTempStreamClosed},
                        Case{AppendJobTempFile(&files, 0), code::kTempFinishUnknown},
                        Case{AppendJobTempFile(&files, 4), code::kTempFinishUnknown},
                        Case{WriteJobData(data, 4, nullptr, 0, 0, 0), code::kSessionWrite},
                        Case{WriteJobData(nullptr, 0, &files, 0, 5, 1), code::kTempFinishUnknown},
                        Case{FreeJobTempFiles(nullptr), code::kTempRecordNull},
                        Case{FreeJobTempFiles(reinterpret_cast<JobTempFiles*>(~uintptr_t(0))), code::kTempRecordNull}})
    EXPECT_EQ(c.got, c.want);
  // Without the local application-data folder no name can be made.
  fs::remove_all(platform::Machine::LocalAppData());
  platform::HeldTemporary file;
  EXPECT_EQ(MakeTempFile(&file), code::kAppDataMissing);
}

// A second model over the same code: other library, key and canvas rule.
Canvas FixedCanvas(const uint8_t*, const OpenRecords&) { return Canvas{1200, 1800}; }

// Shows that library, registry key, canvas and close rule come from the description, by running
// jobs with a changed copy of it.
TEST_F(Job, MadeUpSecondModelRunsAWholeJobOnItsOwnLibrary) {
  ModelDescription other = qvr800::kDescription;
  other.caption = "QVRtest";
  other.toolsKey = "SOFTWARE\\Velmora\\QVRtest Tools";
  other.imageLibrary = "QVRtestImgPrcs.dll";
  other.imageLibraryVersion = 3;
  other.canvas = &FixedCanvas;
  other.closeRule = CloseResultRule::kFirstShifted;
  Attach(other, kStubTestV3, "QVRtestImgPrcs.so");
  EXPECT_EQ(module_->CheckStatus(), 0);
  platform::Registry().SetDword(platform::RegistryView::k32, other.toolsKey, "SetupMode", 4);
  EXPECT_EQ(module_->GetCustom(), 4u);
  // The value 4 was written under the other model's key, so this model finds nothing and answers
  // 0.
  EXPECT_EQ(ModelModule(qvr800::kDescription).GetCustom(), 0u);
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(FileRecord(), &job), 0);
  std::vector<uint8_t> band(size_t(1200) * 3 * 600, 9);
  // 8400 is the width of the first model; here the canvas is 1200 wide, so the band is refused
  // before its data matters.
  EXPECT_EQ(ProcessImageJob(*module_, job, 8400, 600, band.data(), 0), code::kBandBadSize);
  EXPECT_EQ(ProcessImageJob(*module_, job, 1200, 600, band.data(), 1500), 0);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  using namespace std::string_literals;
  const std::vector<uint8_t> whole = ReadFile(OutputPath());
  EXPECT_EQ(whole, Bytes("START\0\0\0"s
                         "B0+1500\0\0\0"s
                         "B1500+300\0\0\0"s
                         "END\0"s
                         "TRAILER"
                         "L1"
                         "ww"
                         "xyzxyz"
                         "Z"));
  // A job whose page end and close fail answers the rule's code (the first
  // failing step) and delivers nothing: the print file keeps the whole job.
  ASSERT_EQ(Open(FileRecord(), &job), 0);
  EXPECT_EQ(ProcessImageJob(*module_, job, 1200, 600, band.data(), 1500), 0);
  control_->Fail("TVEndPage", -23);
  control_->Fail("CloseTVImgProcessParam", -20);
  // Both steps fail, and the page end comes first, so its -23 is the answer and not the -20 of the
  // later close.
  EXPECT_EQ(ClosePrinterJob(*module_, job), -23);
  EXPECT_EQ(ReadFile(OutputPath()), whole);
  EXPECT_NE(control_->Journal().find("OpenTVImgProcessParam width=1200"), std::string::npos);
  // The QVR800 description does not take this library.
  ModelModule qvr800(qvr800::kDescription);
  // Installed under the fixture's default name, so the version, 3, is what makes this description
  // refuse it.
  Install(kStubTestV3);
  qvr800.Attach(nullptr);
  EXPECT_EQ(qvr800.CheckStatus(), code::kLibraryMissing);
}

}  // namespace
}  // namespace qv::modelapi::test

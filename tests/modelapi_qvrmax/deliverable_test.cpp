// QVRmaxApi.so as applications load it, over the QVRmax stand-in image
// library. Attach runs once per process, so every case loads it in a fresh
// child process on a machine root prepared beforehand and reports its
// results through a pipe.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "QVRmaxApi.h"
#include "modelapi/codes.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "platform/code_page.h"
#include "platform/gdi.h"
#include "platform/spooler_bench.h"
#include "printerlib/send_file.h"
#include "qvemu/printer_emulator.h"
#include "qvrig/seed.h"
#include "qvtest/loopback.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "qvrmax/qvrmax_model.h"
#include "child_process.h"
#include "stub_fixture.h"

// Defined in the C translation unit, so it needs C linkage here for the linker to find the
// unmangled name. It returns the record size as the C compiler sees it, for comparison with sizeof
// in this C++ file.
extern "C" int QvRmaxCHeaderRecordSize(void);

namespace qv::modelapi::test {
namespace {

namespace mx = qv::modelapi::qvrmax;
namespace gdi = qv::platform::gdi;

// The paths come from build definitions. Installed under the one name kLibraryName, the four
// images stand for a matching library, one of version 1, one without TVEndPage and one without
// GetInfoVersion.
const fs::path kApi = QV_QVRMAX_LIBRARY;
const fs::path kRight = QV_QVRMAX_STUB;
const fs::path kWrong = QV_QVRMAX_STUB_WRONG;
const fs::path kNoEndPage = QV_QVRMAX_STUB_NO_END_PAGE;
const fs::path kNoVersion = QV_QVRMAX_STUB_NO_VERSION;
constexpr const char* kLibraryName = "QVRmaxImgPrcs.so";

// Member initialisers run in declaration order, so dl has to stay the first member: the function
// pointers below it are looked up through that handle. RTLD_LOCAL keeps the library's symbols out
// of the global scope.
struct Api {
  void* dl = dlopen(kApi.c_str(), RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(dl, name));
  }
// Makes a member and its lookup from one word: QV_API(CheckStatus) declares CheckStatus with the
// type of QVRmaxCheckStatus and loads the symbol "QVRmaxCheckStatus". decltype does not evaluate
// its operand, so the header supplies the signature without this test having to link against the
// library.
#define QV_API(name) decltype(&QVRmax##name) name = Get<decltype(&QVRmax##name)>("QVRmax" #name)
  QV_API(CheckStatus);
  QV_API(CheckOption);
  QV_API(CalcOption);
  QV_API(OpenPrinter);
  QV_API(ProcessImage);
  QV_API(ProcessImage_RGBA);
  QV_API(ClosePrinter);
  QV_API(PrintBitmap);
  QV_API(PrintData);
  QV_API(PrintData_HKS);
#undef QV_API
};

// The body hands back plain numbers, so checks inside it are reduced to 0 or 1 and the
// expectations are made on the returned vector in the parent.
std::vector<int32_t> InChild(const std::function<std::vector<int32_t>(Api&)>& body) { return RunInChild<Api>(body); }

QVRmaxOptions Defaults() {
  QVRmaxOptions o;
  DefaultOptions(mx::kDescription, mx::Raw(o));
  return o;
}

// The search resumes one character after a hit, so overlapping hits count too: "aa" occurs twice
// in "aaa". The journal texts searched for here cannot overlap themselves.
int32_t Count(const std::string& text, const std::string& what) {
  int32_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using QVRmaxDeliverable = StubMachine;

TEST_F(QVRmaxDeliverable, TheHeaderCompilesAsCAndMatches) {
  EXPECT_EQ(QvRmaxCHeaderRecordSize(), 738);
  EXPECT_EQ(sizeof(QVRmaxOptions), 738u);
}

TEST_F(QVRmaxDeliverable, AttachKeepsOnlyVersionThree) {
  // No library: only the option exports work.
  auto r = InChild([](Api& api) {
    QVRmaxJob* job = nullptr;
    int32_t time = 0, white = 0;
    const QVRmaxOptions o = Defaults();
    // A braced list is evaluated from left to right, which this relies on: time is read after the
    // first CalcOption has stored 100 in it, and job is compared after OpenPrinter has returned
    // -1401.
    return std::vector<int32_t>{api.CheckStatus(),
                                api.CheckOption(o),
                                api.CalcOption(o, &time, &white),
                                time,
                                api.CalcOption(o, nullptr, &white),  // a null out-pointer is left out
                                api.CalcOption(o, nullptr, nullptr),
                                api.OpenPrinter(&job, u"QVRmax", o),
                                job == nullptr};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{-1001, 0, 0, 100, 0, 0, -1401, 1}));
  // Version 1 is freed again; version 3 stays.
  Install(kWrong, kLibraryName);
  // Taken once and used for the later installs as well, since they put their image under the same
  // library name.
  const fs::path stub = installed();
  r = InChild([&](Api& api) {
    // RTLD_NOLOAD loads nothing; it yields a handle just when the image is already in the process.
    // That tells a library that was loaded and freed (0) from one that was kept (1), which the
    // status code alone could not show.
    return std::vector<int32_t>{api.CheckStatus(), dlopen(stub.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{-1001, 0}));
  // A library without GetInfoVersion counts as another version.
  Install(kNoVersion, kLibraryName);
  r = InChild([&](Api& api) {
    return std::vector<int32_t>{api.CheckStatus(), dlopen(stub.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{-1001, 0}));
  Install(kRight, kLibraryName);
  r = InChild([&](Api& api) {
    return std::vector<int32_t>{api.CheckStatus(), dlopen(stub.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, 1}));
}

// The missing function surfaces at the close, as -1501, while the open and the band still succeed.
// The journal count of 1 shows that the library's own close is called despite the error, and no
// temporary file stays behind.
TEST_F(QVRmaxDeliverable, WithoutTVEndPageTheCloseReportsTheMissingFunction) {
  Install(kNoEndPage, kLibraryName);
  QVRmaxOptions o = Defaults();
  std::strcpy(o.szFileName, OutputPath().c_str());
  const fs::path stub = installed();
  const auto r = InChild([&](Api& api) {
    StubControl control(stub);
    QVRmaxJob* job = nullptr;
    const int32_t open = api.OpenPrinter(&job, u"", o);
    // One band of the full canvas width: 9600 pixels of 3 bytes by 600 lines, 17,280,000 bytes.
    std::vector<uint8_t> band(size_t(9600) * 3 * 600, 128);
    const int32_t b = api.ProcessImage(job, QVRmaxSize{9600, 600}, band.data(), 0);
    const int32_t closed = api.ClosePrinter(job);
    const std::string journal = control.Journal();
    return std::vector<int32_t>{open, b, closed, Count(journal, "CloseTVImgProcessParam")};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, 0, -1501, 1}));
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(QVRmaxDeliverable, AJobHasThePlatenCanvasAndItsRecordsReachTheLibraryUnchanged) {
  Install(kRight, kLibraryName);
  QVRmaxOptions o = Defaults();
  o.byHighlight = 6;
  std::strcpy(o.szJobName, "tee");
  std::strcpy(o.szFileName, OutputPath().c_str());
  OpenRecords expected;
  // Built in the parent from the same options the child passes to OpenPrinter. The highlight is
  // changed from its default beforehand, so the comparison does not rest on default values alone.
  mx::kDescription.buildRecords(mx::Raw(o), false, true, 0, &expected);
  const fs::path stub = installed();
  const auto r = InChild([&](Api& api) {
    StubControl control(stub);
    QVRmaxJob* job = nullptr;
    const int32_t open = api.OpenPrinter(&job, u"", o);
    std::vector<uint8_t> band(size_t(9600) * 4 * 600, 200);
    // A band narrower than the 9600-pixel canvas is refused with -1603 and does not reach the
    // library, but the job stays usable: the full-width band after it succeeds, and the journal
    // holds a single 600-line band.
    const int32_t narrow = api.ProcessImage(job, QVRmaxSize{8400, 600}, band.data(), 0);
    const int32_t wide = api.ProcessImage_RGBA(job, QVRmaxSize{9600, 600}, band.data(), 12000, 0);
    const int32_t closed = api.ClosePrinter(job);
    const std::string journal = control.Journal();
    // Of the 1860 parameter bytes the first 1784 are compared, which leaves out the last 76. The
    // area record has to match in full.
    const std::vector<uint8_t> area = control.Record("area"), param = control.Record("param");
    // The system block carries the machine's live memory figures: compare the rest.
    const bool same = area == expected.area && param.size() == 1860 &&
                      std::equal(param.begin(), param.begin() + 1784, expected.param.begin());
    return std::vector<int32_t>{open,
                                narrow,
                                wide,
                                closed,
                                Count(journal, "OpenTVImgProcessParam width=9600"),
                                Count(journal, "lines=600 width=9600"),
                                same};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, -1603, 0, 0, 1, 1, 1}));
  EXPECT_FALSE(ReadFile(OutputPath()).empty());
}

gdi::Bitmap Grey(int32_t w, int32_t h) {
  uint8_t* bits = nullptr;
  gdi::Bitmap b = gdi::CreateDIBSection(w, h, 24, nullptr, &bits);
  // Filled by stride times height rather than width times 3, so that any padding at the row ends
  // is covered. Equal bytes in the three channels give grey.
  if (b && bits) std::memset(bits, 90, size_t(gdi::RowStride(w, 24)) * size_t(h));
  return b;
}

// Changes the type alone; the bitmap still belongs to the caller, who deletes it after the last
// print.
HBITMAP H(gdi::Bitmap b) { return reinterpret_cast<HBITMAP>(b); }

TEST_F(QVRmaxDeliverable, PrintBitmapUsesTheFiveRowCanvasTable) {
  Install(kRight, kLibraryName);
  const fs::path stub = installed();
  const fs::path out = OutputPath();
  const auto r = InChild([&](Api& api) {
    StubControl control(stub);
    gdi::Bitmap bitmap = Grey(64, 64);
    QVRmaxOptions o = Defaults();
    std::strcpy(o.szFileName, out.c_str());
    o.byPlatenSize = 4;
    // The rectangle's right and bottom edges count as part of it: 0 to 4199 is 4200 pixels and 0
    // to 4799 is 4800 lines, sent as 8 bands of 600.
    const int32_t whole = api.PrintBitmap(u"", o, RECT{0, 0, 4199, 4799}, H(bitmap));
    const std::string first = control.Journal();
    control.Reset();
    const int32_t part = api.PrintBitmap(u"", o, RECT{0, 0, 4199, 999}, H(bitmap));
    const std::string second = control.Journal();
    control.Reset();
    // Platen 4 is accepted above and 5 is not. The call ends with -1105 before the library is
    // opened, hence the count of 0 in the third journal.
    o.byPlatenSize = 5;
    const int32_t unknown = api.PrintBitmap(u"", o, RECT{0, 0, 100, 100}, H(bitmap));
    const std::string third = control.Journal();
    gdi::DeleteObject(bitmap);
    return std::vector<int32_t>{whole,
                                Count(first, "OpenTVImgProcessParam width=4200"),
                                Count(first, "lines=600 width=4200"),
                                part,
                                Count(second, "lines=600 width=4200"),
                                Count(second, "lines=400 width=4200"),
                                unknown,
                                Count(third, "OpenTVImgProcessParam")};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, 1, 8, 0, 1, 1, -1105, 0}));
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(QVRmaxDeliverable, TheLanguageCountsAnyFourByteValue) {
  ModelModule m{mx::kDescription};
  const char* key = mx::kDescription.toolsKey;
  platform::Registry reg;
  struct Case {
    uint32_t type;
    std::vector<uint8_t> data;
    int32_t language;
  };
  // Data is little-endian. 22 is a bare primary language and gives 1046 (0x0416); 0x040A gives
  // 3082 (0x0C0A), which has the same primary language 0x0A. The unknown 9999 (0x270F) and the
  // two-byte value fall back to 1033. The binary row shows that the length matters and not the
  // registry type.
  const Case cases[] = {
      {platform::kRegDword, {22, 0, 0, 0}, 1046},      {platform::kRegDword, {0x0A, 0x04, 0, 0}, 3082},
      {platform::kRegDword, {0x0F, 0x27, 0, 0}, 1033}, {platform::kRegDword, {22, 0}, 1033},
      {3 /* binary */, {22, 0, 0, 0}, 1046},
  };
  for (const Case& c : cases) {
    reg.SetValue(platform::RegistryView::k32, key, "SetupLangID", c.type, c.data);
    // The same module object answers for each case, so the language has to be read from the
    // registry again on each call.
    EXPECT_EQ(m.GetUiLanguage(), c.language);
  }
  // The string table of this interface, and a missing entry.
  mx::RegisterStrings();
  char16_t buffer[64];
  EXPECT_EQ(m.LoadLangString(1257, buffer, 64, 1033), 0);
  EXPECT_EQ(std::u16string(buffer), u"DTF Cut Sheet");
  // String 1246 is missing for 1046 but present for 1031: a gap in one language is reported as
  // -100 and not filled from another.
  EXPECT_EQ(m.LoadLangString(1246, buffer, 64, 1046), -100);
  EXPECT_EQ(m.LoadLangString(1246, buffer, 64, 1031), 0);
  // This model's meanings, not QVR800Api's ("Mode :" / "Eco-Mode").
  EXPECT_EQ(m.LoadLangString(1243, buffer, 64, 1031), 0);
  EXPECT_EQ(std::u16string(buffer), u"Modus");
  EXPECT_EQ(m.LoadLangString(1245, buffer, 64, 3082), 0);
  EXPECT_EQ(std::u16string(buffer), u"Modo ecológico");
  // Message boxes carry the model's caption; a missing string shows none.
  platform::ClearMessageBoxes();
  EXPECT_EQ(m.ShowLangMessage(1242, 1033, platform::kMbOk), 0);
  EXPECT_EQ(m.ShowLangMessage(1246, 1046, platform::kMbOk), -100);
  const auto boxes = platform::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"QVR max");
  // The text holds a backslash and the letter n as two characters, not a line break, and the box
  // receives them unchanged.
  EXPECT_EQ(boxes[0].text, u"Number of prints :\\nInput a number between 1 and 999");
}

// Print files through QVRmaxPrintData and QVRmaxPrintData_HKS: to a seeded
// QVRmax spooler printer (a spooler name is never resolved as a host), and to
// a name that resolves to the printer emulator's job port.
TEST_F(QVRmaxDeliverable, PrintDataReachesTheSpoolerAndThePrintersPort) {
  namespace qp = qv::platform;
  Install(kRight, kLibraryName);
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(51), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  qvrig::SisterSeed seed;
  seed.printer = "QVRmax net";
  seed.port = qvrig::SeedPort::kTcp;
  seed.host = emu.address();
  qvrig::SeedSisterPrinter(seed);
  // The library loaded in the child resolves through the machine root's tables.
  const fs::path net = root_.path() / ".state" / "net";
  fs::create_directories(net);
  // The stream is a temporary, so the file is closed and complete at the end of the statement,
  // before the child reads it. The folder must exist first because ofstream does not create it.
  std::ofstream(net / "hosts.json") << "{\"hosts\": {\"qvrmax-direct\": [\"" << emu.address() << "\"]}}";
  std::ofstream(net / "echo.json") << "{\"reachable\": {\"" << emu.address() << "\": 0}}";

  // The record takes 12 bytes: "##", a two-byte id, a four-byte length and "job1". With 100 filler
  // bytes the file has 112, and the filler contains no '#' that could pass for a record head.
  std::vector<uint8_t> stream = prn::MakeRecord(prn::kRecordJobName, reinterpret_cast<const uint8_t*>("job1"), 4);
  stream.insert(stream.end(), 100, 0x42);
  const fs::path file = root_.path() / "job.tvx3";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  const std::u16string path = platform::Utf8ToUtf16(file.string());

  // Six calls go to the spooler printer and two to the emulator. The HKS numbers differ in their
  // low byte: 256 gives 0, 0x1234501 gives 1 and 7 stays 7.
  const auto r = InChild([&](Api& api) {
    return std::vector<int32_t>{api.PrintData(u"QVRmax net", path.c_str(), nullptr),
                                api.PrintData(u"QVRmax net", path.c_str(), u"Named"),
                                api.PrintData(u"QVRmax net", u"/no/such/file", nullptr),
                                api.PrintData(u"QVRmax net", nullptr, nullptr),
                                api.PrintData_HKS(u"QVRmax net", path.c_str(), 256),
                                api.PrintData_HKS(u"QVRmax net", path.c_str(), 0x1234501),
                                api.PrintData(u"qvrmax-direct", path.c_str(), nullptr),
                                api.PrintData_HKS(u"qvrmax-direct", path.c_str(), 7)};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, 0, code::kSendFileNotOpened, code::kSendFileNotOpened, 0, 0, 0, 0}));

  auto has = [](const std::vector<uint8_t>& data, uint16_t id) {
    const uint8_t head[4] = {'#', '#', uint8_t(id >> 8), uint8_t(id)};
    return std::search(data.begin(), data.end(), head, head + 4) != data.end();
  };
  // The parameter record's payload: its low byte.
  auto parameter = [](const std::vector<uint8_t>& data) {
    const uint8_t head[4] = {'#', '#', 0x00, 0x8D};
    auto at = std::search(data.begin(), data.end(), head, head + 4);
    // The payload starts at offset 8, after mark, id and length, so 9 bytes are needed to read its
    // first one. -1 means no such record and cannot be mistaken for a byte value.
    return at == data.end() || data.end() - at < 9 ? -1 : int(at[8]);
  };
  // A failed ASSERT returns from this lambda alone, and the test goes on.
  auto hksShape = [&](const std::vector<uint8_t>& data) {
    ASSERT_GT(data.size(), 12u);
    EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + 12, data.begin())) << "the file's job-name record first";
    // The second record starts at byte 12, so its id is in bytes 14 and 15, its big-endian length
    // 8 in 16 to 19 and the name in 20 to 27.
    EXPECT_EQ(data[15], 0x21) << "the records follow it";
    EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 28), std::string("\0\0\0\x08job.tvx3", 12))
        << "the file's name without its folder";
    EXPECT_TRUE(has(data, prn::kRecordFileName));
    EXPECT_TRUE(has(data, prn::kRecordPcInfo));
    // Unlike the plain path, which delivers the 112 bytes as they are, this one sends a whole
    // number of 10240-byte blocks.
    EXPECT_EQ(data.size() % 10240, 0u);
  };
  const auto captures = qp::SpoolerBench::Captures("QVRmax net");
  // Five jobs for six calls: the two calls without a readable file leave one empty job between
  // them, so the HKS jobs are at 3 and 4.
  ASSERT_EQ(captures.size(), 5u);
  EXPECT_EQ(captures[0].job.document, "QV DATA");
  EXPECT_EQ(captures[1].job.document, "Named");
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(captures[0]), stream);
  EXPECT_EQ(captures[2].writeCount, 0u) << "nothing sent for a missing file";
  const auto hks256 = qp::SpoolerBench::ReadCapture(captures[3]);
  const auto hks1 = qp::SpoolerBench::ReadCapture(captures[4]);
  hksShape(hks256);
  hksShape(hks1);
  EXPECT_FALSE(has(hks256, prn::kRecordParameter)) << "the low byte of 256 is 0";
  EXPECT_EQ(parameter(hks1), 1);

  // The emulator runs in this process and may still be receiving after the child has reported, so
  // the jobs are awaited before they are read.
  ASSERT_TRUE(emu.WaitForJobs(2, std::chrono::milliseconds(10000))) << emu.Jobs().size() << " jobs";
  // The connections may finish in either order.
  auto jobs = emu.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  if (jobs[0].data != stream) std::swap(jobs[0], jobs[1]);
  EXPECT_TRUE(jobs[0].framed);
  EXPECT_EQ(jobs[0].data, stream);
  hksShape(jobs[1].data);
  EXPECT_EQ(parameter(jobs[1].data), 7);
}

}  // namespace
}  // namespace qv::modelapi::test

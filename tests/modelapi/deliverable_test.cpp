// QVR800Api.so as applications load it. Its attach runs once per process, so
// every case loads it in a fresh child process on a machine root prepared
// beforehand, and reports the results through a pipe.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>

#include "platform/registry.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"
#include "child_process.h"
#include "model_test_support.h"
#include "stub_fixture.h"

// Calls the exports of the built interface library and compares their return codes, output files
// and leftovers with fixed expectations. Except for the C header check, each test hands InChild a
// lambda; the forked child builds an Api, which loads the library and looks up the exports, and
// the lambda returns its findings as a list of int32_t that the parent compares. Stub
// installation, registry values and fixture files must be in place before InChild, because the
// library looks at the machine when the child loads it. Files the child leaves on disk are
// examined afterwards in the parent.
extern "C" int QvCHeaderRecordSize(void);

namespace qv::modelapi::test {
namespace {

const fs::path kApi = QV_API_LIBRARY;

// The loaded interface in the child.
struct Api {
  // Must stay the first data member: members are initialised in declaration order, and every
  // pointer below is looked up through this handle. RTLD_NOW makes an unresolved symbol fail the
  // load here instead of at a later call. There is no dlclose, since the child ends with _exit.
  void* dl = dlopen(kApi.c_str(), RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F Get(const char* name) const {
    // A missing export gives a null pointer here without any report, so a misspelt name shows up
    // only as a crash of the child when it is called.
    return reinterpret_cast<F>(dlsym(dl, name));
  }
  // decltype does not evaluate its operand, so the header supplies the exact signature while the
  // test program needs no link to the export itself. A signature changed in the header carries
  // over to the call sites at compile time.
  decltype(&QVR800CheckStatus) checkStatus = Get<decltype(&QVR800CheckStatus)>("QVR800CheckStatus");
  decltype(&QVR800GetCustom) getCustom = Get<decltype(&QVR800GetCustom)>("QVR800GetCustom");
  decltype(&QVR800CheckOption) checkOption = Get<decltype(&QVR800CheckOption)>("QVR800CheckOption");
  decltype(&QVR800CheckOptionJson) checkJson = Get<decltype(&QVR800CheckOptionJson)>("QVR800CheckOptionJson");
  decltype(&QVR800CalcOptionJson) calcJson = Get<decltype(&QVR800CalcOptionJson)>("QVR800CalcOptionJson");
  decltype(&QVR800ConfigJson) configJson = Get<decltype(&QVR800ConfigJson)>("QVR800ConfigJson");
  decltype(&QVR800ConfigOption) configOption = Get<decltype(&QVR800ConfigOption)>("QVR800ConfigOption");
  decltype(&QVR800ValidateOptionJson) validate = Get<decltype(&QVR800ValidateOptionJson)>("QVR800ValidateOptionJson");
  decltype(&QVR800OpenPrinter) open = Get<decltype(&QVR800OpenPrinter)>("QVR800OpenPrinter");
  decltype(&QVR800OpenPrinterJson) openJson = Get<decltype(&QVR800OpenPrinterJson)>("QVR800OpenPrinterJson");
  decltype(&QVR800ProcessImage) band = Get<decltype(&QVR800ProcessImage)>("QVR800ProcessImage");
  decltype(&QVR800ClosePrinter) close = Get<decltype(&QVR800ClosePrinter)>("QVR800ClosePrinter");
  decltype(&QVR800EnumPrinters) enumPrinters = Get<decltype(&QVR800EnumPrinters)>("QVR800EnumPrinters");
  decltype(&QVR800PrintData) printData = Get<decltype(&QVR800PrintData)>("QVR800PrintData");
  decltype(&QVR800MergeData) merge = Get<decltype(&QVR800MergeData)>("QVR800MergeData");
  decltype(&QVR800StackData) stack = Get<decltype(&QVR800StackData)>("QVR800StackData");
  decltype(&QVR800StackData_ZRT) stackZrt = Get<decltype(&QVR800StackData_ZRT)>("QVR800StackData_ZRT");
  decltype(&QVR800PrintTime) printTime = Get<decltype(&QVR800PrintTime)>("QVR800PrintTime");
  decltype(&QVR800SeparateData) separate = Get<decltype(&QVR800SeparateData)>("QVR800SeparateData");
  decltype(&QVR800ReversalData) reverse = Get<decltype(&QVR800ReversalData)>("QVR800ReversalData");
  decltype(&QVR800PolyEData) polyE = Get<decltype(&QVR800PolyEData)>("QVR800PolyEData");
  decltype(&QVR800ModifyDivide2) modifyDivide = Get<decltype(&QVR800ModifyDivide2)>("QVR800ModifyDivide2");
  decltype(&QVR800ControlPrinter) control = Get<decltype(&QVR800ControlPrinter)>("QVR800ControlPrinter");
  decltype(&QVR800PickLog) pickLog = Get<decltype(&QVR800PickLog)>("QVR800PickLog");
  decltype(&QVR800GetOptionalEquipment) equipment =
      Get<decltype(&QVR800GetOptionalEquipment)>("QVR800GetOptionalEquipment");
  decltype(&QVR800FiringAdjust) firing = Get<decltype(&QVR800FiringAdjust)>("QVR800FiringAdjust");
};

// The body runs in the forked child, so changes it makes to captured variables are lost and a
// failed EXPECT inside it would not fail the test. Whatever matters has to be in the returned
// list. A failed load returns the single value INT32_MIN, which matches none of the expected
// lists.
std::vector<int32_t> InChild(const std::function<std::vector<int32_t>(Api&)>& body) { return RunInChild<Api>(body); }

using Deliverable = StubMachine;

// No Install call comes first, so both opens stop at -1401 while the option checks still judge
// their input: the default record gives 0 and zero copies gives -1102. Elements of a braced list
// are evaluated left to right, so the last one sees the job pointer after both opens and shows
// they left it null.
TEST_F(Deliverable, WithoutTheLibraryOnlyTheOptionExportsWork) {
  const auto r = InChild([](Api& api) {
    const QVR800Options o = DefaultRecord();
    QVR800Job* job = nullptr;
    const QVR800Size size{8400, 600};
    uint8_t line[3] = {};
    return std::vector<int32_t>{api.checkStatus(),
                                api.open(&job, u"QVR800", o),
                                api.openJson(&job, u"QVR800", u"{}"),
                                api.checkOption(o),
                                api.checkJson(u"{\"uiCopies\":0}"),
                                api.band(nullptr, size, line, 0),
                                api.close(nullptr),
                                job == nullptr};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{-1001, -1401, -1401, 0, -1102, -1601, -1501, 1}));
}

// Also runs without Install. A log path that does not exist and a null path share one answer,
// -2601, and both control calls answer -2400.
TEST_F(Deliverable, ServiceExportsAnswerWithoutAPrinter) {
  const auto r = InChild([](Api& api) {
    return std::vector<int32_t>{api.control(u"QVR800", 8, 0, 0),
                                api.control(u"QVR800", -1, 0, 0),
                                api.pickLog(u"/nonexistent/log.bin", u"", u"", u"", 0, 0),
                                api.pickLog(nullptr, nullptr, nullptr, nullptr, 0, 0),
                                api.equipment(u"QVR800"),
                                api.firing(u"QVR800", 0, 1)};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{-2400, -2400, -2601, -2601, -2, -5505}));
}

TEST_F(Deliverable, AnotherLibraryVersionIsUnloadedAtAttach) {
  Install(kStubV2);
  const fs::path stub = installed();
  const auto r = InChild([&](Api& api) {
    // RTLD_NOLOAD returns a handle only when the file is already loaded and never loads it, so a
    // null result shows the attach kept no hold on the rejected version.
    void* still = dlopen(stub.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return std::vector<int32_t>{api.checkStatus(), still != nullptr};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{-1001, 0}));
}

TEST_F(Deliverable, WithoutTVEndPageTheCloseGivesMinus1501AndRunsTheOtherSteps) {
  Install(kStubNoEndPage);
  QVR800Options o = DefaultRecord();
  std::strcpy(o.szFileName, OutputPath().c_str());
  const fs::path log = OutputPath().parent_path() / "stub-calls.jsonl";
  ::setenv("QV_STUB_LOG", log.c_str(), 1);
  // The log variable is set before this call because the child inherits the environment at the
  // fork, and removed afterwards so that later tests do not log.
  const auto r = InChild([&](Api& api) {
    QVR800Job* job = nullptr;
    const int32_t open = api.open(&job, u"", o);
    // One band of 600 lines: 8400 pixels at 3 bytes each is 25,200 bytes a line, 15,120,000 in
    // all. The buffer has to agree with the QVR800Size passed along with it.
    std::vector<uint8_t> band(size_t(8400) * 3 * 600, 128);
    const int32_t b = api.band(job, QVR800Size{8400, 600}, band.data(), 0);
    return std::vector<int32_t>{api.checkStatus(), open, b, api.close(job), api.close(job)};
  });
  ::unsetenv("QV_STUB_LOG");
  // The status is 0 although an entry point is absent, so the gap surfaces only at the close. The
  // second close answers -1502, not -1501, which shows the first one used up the job despite its
  // error.
  EXPECT_EQ(r, (std::vector<int32_t>{0, 0, 0, -1501, -1502}));
  // The library's close still ran; the page that was never ended is no job,
  // so nothing is delivered.
  const std::string calls = qvtest::Slurp(log);
  EXPECT_NE(calls.find("CloseTVImgProcessParam"), std::string::npos) << calls;
  EXPECT_FALSE(fs::exists(OutputPath()));
  // A close that reports an error must still clear the job's temporaries.
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Deliverable, AnExceptionInsideABandGivesMinus1604AndTheJobStillCloses) {
  Install(kStubV1);
  QVR800Options o = DefaultRecord();
  std::strcpy(o.szFileName, OutputPath().c_str());
  const fs::path stub = installed();
  const auto r = InChild([&](Api& api) {
    StubControl control(stub);
    // The value 1 makes the stub raise inside the call, whereas a negative value would be handed
    // back as an ordinary result code. It is set before the open so that the first band meets it.
    control.Fail("TVImgProcess", 1);
    QVR800Job* job = nullptr;
    const int32_t open = api.open(&job, u"", o);
    std::vector<uint8_t> band(size_t(8400) * 3 * 600, 1);
    const int32_t b = api.band(job, QVR800Size{8400, 600}, band.data(), 0);
    return std::vector<int32_t>{open, b, api.close(job)};
  });
  // The failure belongs to the band alone: the close that follows still answers 0.
  EXPECT_EQ(r, (std::vector<int32_t>{0, -1604, 0}));
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(Deliverable, OptionExportsAndTheCustomMode) {
  Install(kStubV1);
  // Written in the 32-bit view before the child starts; getCustom is expected to give the same 9
  // back.
  platform::Registry().SetDword(platform::RegistryView::k32, "SOFTWARE\\Velmora\\QVR800 Tools", "SetupMode", 9);
  const auto r = InChild([](Api& api) {
    // Both start at -1, so a positive time proves that the export wrote it.
    int32_t time = -1, white = -1;
    const int32_t calc = api.calcJson(u"not json", &time, &white);
    int32_t onlyWhite = -1;
    // Either output may be null. The white amount for an empty object must equal the one for
    // unreadable text, since both fall back to the defaults.
    const bool nullOuts = api.calcJson(u"{}", nullptr, &onlyWhite) == 0 && onlyWhite == white &&
                          api.calcJson(u"{}", nullptr, nullptr) == 0;
    QVR800Job* job = nullptr;
    return std::vector<int32_t>{api.checkStatus(),
                                api.getCustom(),
                                api.checkJson(u"[1"),  // malformed: the defaults
                                calc,
                                time > 0,
                                nullOuts,
                                api.validate(u"{\"bBleedReduce\":1,\"uiCopies\":2}"),
                                api.validate(nullptr),
                                api.openJson(&job, u"QVR800", u"[1,2]"),
                                api.openJson(&job, u"QVR800", u"{\"byInk\":"),
                                api.openJson(nullptr, u"QVR800", u"{}"),
                                api.open(nullptr, u"QVR800", DefaultRecord()),
                                api.enumPrinters(nullptr),
                                api.printData(u"QVR800", nullptr, nullptr),
                                job == nullptr};
  });
  // Malformed text is treated differently by purpose: the check and the calculation answer 0 on
  // defaults, but opening a printer refuses an array or a cut-off object with -1407. A null job
  // pointer gives -1402 from both opens.
  EXPECT_EQ(r, (std::vector<int32_t>{0, 9, 0, 0, 1, 1, 1, -1, -1407, -1407, -1402, -1402, -1303, -1801, 1}));
}

// The dialog exports write the complete form back whatever the dialog gave,
// and a form that does not fit leaves an empty, terminated text.
TEST_F(Deliverable, ConfigJsonAlwaysWritesTheCompleteFormBack) {
  Install(kStubV1);
  const auto r = InChild([](Api& api) {
    // The filler makes untouched units visible: after the 14 characters of input and their
    // terminator the buffer is still full of '#', so zeros up to its end can only come from the
    // export.
    std::vector<char16_t> big(4096, u'#');
    const std::u16string in = u"{\"uiCopies\":3}";
    std::copy(in.begin(), in.end(), big.begin());
    big[in.size()] = 0;
    const int32_t rc = api.configJson(nullptr, big.data(), big.size());
    const std::u16string form(big.data());
    const bool zeroFilled = std::all_of(big.begin() + long(form.size()), big.end(), [](char16_t c) { return c == 0; });
    size_t keys = 0;
    // Counts the quotes that directly follow '{' or ',', which are those opening a key:
    // {"a":1,"b":2} gives 2. At index 0 the character is '{', so the first test fails and form[i -
    // 1] is not read.
    for (size_t i = 0; i + 1 < form.size(); ++i)
      keys += form[i] == u'"' && (form[i - 1] == u'{' || form[i - 1] == u',');
    // A form of 42 keys cannot fit into 16 units, which forces the -1203 path.
    std::vector<char16_t> small(16, u'#');
    const int32_t tooLong = api.configJson(nullptr, small.data(), small.size());
    QVR800Options o = DefaultRecord();
    return std::vector<int32_t>{rc,
                                form.find(u"\"uiCopies\":3") != std::u16string::npos,
                                zeroFilled,
                                int32_t(keys),
                                tooLong,
                                small[0] == 0,
                                api.configOption(nullptr, &o)};
  });
  // With no parent window both dialog exports answer -1201, yet the form was still written back
  // with the 3 copies it was given.
  EXPECT_EQ(r, (std::vector<int32_t>{-1201, 1, 1, 42, -1203, 1, -1201}));
}

// The number comes from sizeof as the C compiler sees it, so this also proves that the C object
// links with the C++ tests.
TEST(CHeader, CompilesAsCWithTheRecordLayout) { EXPECT_EQ(QvCHeaderRecordSize(), 744); }

TEST(FileOperations, EveryOperationThroughTheExports) {
  qvtest::RecordFolder dir;
  const auto white = dir.Write("white", qvtest::BuildFixtureJob(qvtest::WhiteJob({qvtest::WhiteLayer({1, 2})})));
  qvtest::FixtureJob colour = qvtest::ColourJob(qvtest::ColourLayer({0, 999}));
  const auto c = dir.Write("colour", qvtest::BuildFixtureJob(colour));
  // Changed only after "colour" was written, so "wide" differs from it in the platen width alone.
  // That difference makes the second merge fail with -2809, while printTime accepts the same file.
  colour.platenWidth = 9600;
  const auto wide = dir.Write("wide", qvtest::BuildFixtureJob(colour));
  const auto out = dir.Wide("out"), time = dir.Wide("time"), kept = dir.Wide("kept"), second = dir.Wide("second");
  // The order of calls matters: "out" is written by the first merge and then replaced by the
  // stack, and "kept" by modifyDivide and then by the last reverse.
  const auto r = InChild([&](Api& api) {
    return std::vector<int32_t>{api.merge(white.c_str(), c.c_str(), out.c_str()),
                                api.merge(white.c_str(), wide.c_str(), out.c_str()),
                                api.stack(white.c_str(), c.c_str(), 10, out.c_str()),
                                api.stackZrt(white.c_str(), c.c_str(), 10, 6, out.c_str()),
                                api.merge(nullptr, c.c_str(), out.c_str()),
                                api.printTime(wide.c_str(), time.c_str()),
                                api.reverse(white.c_str(), second.c_str(), 5),
                                api.polyE(white.c_str(), second.c_str(), 9),
                                api.separate(white.c_str(), out.c_str(), second.c_str()),
                                api.modifyDivide(white.c_str(), kept.c_str(), 1, 2),
                                api.reverse(white.c_str(), kept.c_str(), 1)};
  });
  EXPECT_EQ(r, (std::vector<int32_t>{0, -2809, 0, -2800, -2801, 0, -3400, -3100, -2905, 0, 0}));
  // Only calls expected to fail name this file, so its absence shows that they leave no partial
  // output.
  EXPECT_FALSE(dir.Exists("second"));
  // The time file holds just the two digits, with no line end or terminator.
  EXPECT_EQ(dir.Read("time"), (std::vector<uint8_t>{'1', '4'}));
  // The calls that failed on it left the last good one (the stack) in place.
  EXPECT_TRUE(qvtest::JobFaults(dir.Read("out"), nullptr, nullptr, 10240).empty());
}

}  // namespace
}  // namespace qv::modelapi::test

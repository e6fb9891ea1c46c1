// QVR5SPApi.so and QVR5Api.so as applications load them, over their stand-in
// image libraries. Attach runs once per process, so every case loads the
// library in a fresh child process on a machine root prepared beforehand.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "QVR5Api.h"
#include "QVR5SPApi.h"
#include "child_process.h"
#include "modelapi/codes.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "platform/code_page.h"
#include "platform/registry.h"
#include "platform/spooler_bench.h"
#include "printerlib/send_file.h"
#include "qvrig/seed.h"
#include "platform/ui.h"
#include "qvr5/qvr5_model.h"
#include "qvr5sp/qvr5sp_model.h"
#include "stub_fixture.h"

// Loads both shared libraries through dlopen and checks their exports: the status after attach
// with various image libraries, the option calls, the tools keys, enumeration and printing. The
// parent process sets up the registry, the seeded printers and the installed image library; a
// lambda then runs in the child on an Api struct and hands its return codes back as a vector.
// Spooler captures are read in the parent after the child has ended. The language case differs: it
// works on a ModelModule in this process, without loading a library.
extern "C" int QvR5CHeaderRecordSizes(void);

namespace qv::modelapi::test {
namespace {

// The members are initialised in declaration order, so dl has to stay first: each later
// initialiser calls dlsym on it. The header functions appear inside decltype alone, which gives
// the pointer type without linking against the library. #prefix is joined to the entry's name, so
// QVR5SP and "CheckStatus" look up "QVR5SPCheckStatus".
#define QV_DECLARE_API(Api, path, prefix)                                                                   \
  struct Api {                                                                                              \
    void* dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);                                                         \
    template <typename F>                                                                                   \
    F Get(const char* name) const {                                                                         \
      return reinterpret_cast<F>(dlsym(dl, name));                                                          \
    }                                                                                                       \
    decltype(&prefix##CheckStatus) CheckStatus = Get<decltype(CheckStatus)>(#prefix "CheckStatus");         \
    decltype(&prefix##CheckOption) CheckOption = Get<decltype(CheckOption)>(#prefix "CheckOption");         \
    decltype(&prefix##CalcOption) CalcOption = Get<decltype(CalcOption)>(#prefix "CalcOption");             \
    decltype(&prefix##OpenPrinter) OpenPrinter = Get<decltype(OpenPrinter)>(#prefix "OpenPrinter");         \
    decltype(&prefix##GetCustom) GetCustom = Get<decltype(GetCustom)>(#prefix "GetCustom");                 \
    decltype(&prefix##ClosePrinter) ClosePrinter = Get<decltype(ClosePrinter)>(#prefix "ClosePrinter");     \
    decltype(&prefix##EnumPrinters) EnumPrinters = Get<decltype(EnumPrinters)>(#prefix "EnumPrinters");     \
    decltype(&prefix##PrintData) PrintData = Get<decltype(PrintData)>(#prefix "PrintData");                 \
    decltype(&prefix##PrintData_HKS) PrintData_HKS = Get<decltype(PrintData_HKS)>(#prefix "PrintData_HKS"); \
  };
QV_DECLARE_API(SpApi, QV_QVR5SP_LIBRARY, QVR5SP)
QV_DECLARE_API(Q5Api, QV_QVR5_LIBRARY, QVR5)
#undef QV_DECLARE_API

using Qvr5Deliverables = StubMachine;

// Both sizes travel in one int, 752738. The second stays below 1000, so neither can hide a change
// in the other.
TEST_F(Qvr5Deliverables, TheHeadersCompileAsCAndMatch) { EXPECT_EQ(QvR5CHeaderRecordSizes(), 752 * 1000 + 738); }

// The statements build on each other: a library installed for one check is still there for the
// next, so their order matters.
TEST_F(Qvr5Deliverables, AttachKeepsOnlyVersionFourUnderTheModelsOwnName) {
  auto sp = [](SpApi& api) {
    QVR5SPOptions o;
    DefaultOptions(qvr5sp::kDescription, reinterpret_cast<uint8_t*>(&o));
    int32_t time = 0, white = 0;
    QVR5SPJob* job = nullptr;
    // Elements of a braced list are evaluated from left to right, so CalcOption has filled time
    // and white before they are copied into the vector.
    return std::vector<int32_t>{api.CheckStatus(),
                                api.CheckOption(o),
                                api.CalcOption(o, &time, &white),
                                time,
                                white,
                                api.OpenPrinter(&job, u"x", o)};
  };
  auto q5 = [](Q5Api& api) { return std::vector<int32_t>{api.CheckStatus()}; };
  // No library: the option exports work, the open does not.
  EXPECT_EQ(RunInChild<SpApi>(sp), (std::vector<int32_t>{-1001, 0, 0, 100, 400, -1401}));
  // Version 3 is freed again.
  Install(QV_QVR5SP_STUB_WRONG, "QVR5SPImgPrcs.so");
  // Element 0, the status, is compared alone here; the option results do not depend on the
  // library, as the run before showed.
  EXPECT_EQ(RunInChild<SpApi>(sp)[0], -1001);
  // The QVR5SP library alone serves QVR5SPApi, not QVR5Api.
  Install(QV_QVR5SP_STUB, "QVR5SPImgPrcs.so");
  EXPECT_EQ(RunInChild<SpApi>(sp)[0], 0);
  EXPECT_EQ(RunInChild<Q5Api>(q5), (std::vector<int32_t>{-1001}));
  // QVR5Api tells the libraries apart only by the file name it loads.
  Install(QV_QVR5SP_AS_QVR5_STUB, "QVR5ImgPrcs.so");
  EXPECT_EQ(RunInChild<Q5Api>(q5), (std::vector<int32_t>{0}));
  Install(QV_QVR5_STUB_WRONG, "QVR5ImgPrcs.so");
  // The wrong version is installed under the name that was accepted just before, so the status has
  // to go back from 0 to -1001.
  EXPECT_EQ(RunInChild<Q5Api>(q5), (std::vector<int32_t>{-1001}));
}

// The two keys get different values, 5 and 6, so a library that read the other model's key would
// be noticed.
TEST_F(Qvr5Deliverables, GetCustomReadsEachModelsToolsKey) {
  platform::Registry().SetDword(platform::RegistryView::k32, "SOFTWARE\\Velmora\\QVR-5 SP Tools", "SetupMode", 5);
  platform::Registry().SetDword(platform::RegistryView::k32, "SOFTWARE\\Velmora\\QVR-5 Tools", "SetupMode", 6);
  EXPECT_EQ(RunInChild<SpApi>([](SpApi& api) { return std::vector<int32_t>{api.GetCustom()}; }),
            (std::vector<int32_t>{5}));
  EXPECT_EQ(RunInChild<Q5Api>([](Q5Api& api) { return std::vector<int32_t>{api.GetCustom()}; }),
            (std::vector<int32_t>{6}));
}

TEST_F(Qvr5Deliverables, LanguagesStringsAndMessageCaptions) {
  struct Model {
    const ModelDescription& d;
    void (*registerStrings)();
    const char16_t* caption;
    bool extra;
  };
  const Model models[] = {{qvr5sp::kDescription, &qvr5sp::RegisterStrings, u"QVR-5 Extra Colors ORGR", true},
                          {qvr5::kDescription, &qvr5::RegisterStrings, u"QVR-5", false}};
  for (const Model& model : models) {
    SCOPED_TRACE(model.d.resourceModule);
    ModelModule m{model.d};
    model.registerStrings();
    platform::Registry reg;
    struct Case {
      uint32_t value;
      int32_t language;
    };
    // The low ten bits of a Windows language id are its primary language: 10 gives 3082 and 25
    // gives 1049. 1046 and its primary language 22 are not offered and fall back to 1033.
    for (const Case& c : {Case{1046, 1033}, Case{22, 1033}, Case{10, 3082}, Case{25, 1049}, Case{1041, 1041}}) {
      reg.SetDword(platform::RegistryView::k32, model.d.toolsKey, "SetupLangID", c.value);
      EXPECT_EQ(m.GetUiLanguage(), c.language) << c.value;
    }
    char16_t buffer[64];
    EXPECT_EQ(m.LoadLangString(1272, buffer, 64, 1033), 0);
    EXPECT_EQ(std::u16string(buffer), u"DTF Cut Sheet");
    EXPECT_EQ(m.LoadLangString(1244, buffer, 64, 1033), 0);
    EXPECT_EQ(std::u16string(buffer), model.extra ? u"White :" : u"Mode :");
    EXPECT_EQ(m.LoadLangString(1262, buffer, 64, 1033), model.extra ? 0 : -100);
    EXPECT_EQ(m.LoadLangString(1256, buffer, 64, 1049), -100);
    EXPECT_EQ(m.LoadLangString(1256, buffer, 64, 1031), 0);
    EXPECT_EQ(m.LoadLangString(1214, buffer, 64, 1033), -100);
    // Loading a string has no fallback, unlike GetUiLanguage: 1046 is answered with -100, not with
    // the English text.
    EXPECT_EQ(m.LoadLangString(1201, buffer, 64, 1046), -100);
    // Every language has every id of the table (Russian without 1256).
    for (int32_t lang : {1031, 1033, 1036, 1040, 1041, 1042, 1049, 1055, 2052, 3082})
      for (uint32_t id = 1201; id <= 1272; ++id) {
        // Three gaps are expected: 1214 and 1215 everywhere, 1256 in Russian, and 1262 to 1269 for
        // the model without extra colours. For example 1262 loads for QVR5SP and fails for QVR5,
        // while 1270 loads for both.
        const bool expected =
            !(id == 1214 || id == 1215) && !(lang == 1049 && id == 1256) && (model.extra || id < 1262 || id > 1269);
        EXPECT_EQ(m.LoadLangString(id, buffer, 64, lang) == 0, expected) << lang << " " << id;
      }
    // Without this the box of the first model would be counted again in the second round of the
    // loop.
    platform::ClearMessageBoxes();
    EXPECT_EQ(m.ShowLangMessage(1243, 1033, platform::kMbOk), 0);
    const auto boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, model.caption);
    // The text holds a backslash and the letter n as two characters, not a line break.
    EXPECT_EQ(boxes[0].text, u"Number of prints :\\nInput a number between 1 and 999");
  }
}

// Counted and read inside the child, so each run begins at 0 and the expected counts do not add up
// over the test.
int32_t g_calls = 0;
// A return of 0 ends the enumeration, which then reports -1304.
int32_t StopAtOnce(const char16_t*) {
  ++g_calls;
  return 0;
}
int32_t GoOn(const char16_t*) {
  ++g_calls;
  return 1;
}

// Enumeration codes and print files through the exports, to seeded spooler printers of each model.
TEST_F(Qvr5Deliverables, EnumerationAndPrintDataThroughTheExports) {
  namespace qp = qv::platform;
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  // No printer of the model yet: nothing listed.
  EXPECT_EQ(RunInChild<SpApi>([](SpApi& api) {
              return std::vector<int32_t>{api.EnumPrinters(&GoOn), g_calls};
            }),
            (std::vector<int32_t>{0, 0}));
  for (auto [model, name] : {std::pair{qvemu::bidi::SisterModel::kQvr5Sp, "SP file"},
                             std::pair{qvemu::bidi::SisterModel::kQvr5, "Five file"}}) {
    qvrig::SisterSeed seed;
    seed.model = model;
    seed.printer = name;
    seed.port = qvrig::SeedPort::kModelFile;
    qvrig::SeedSisterPrinter(seed);
  }
  EXPECT_EQ(RunInChild<SpApi>([](SpApi& api) {
              return std::vector<int32_t>{api.EnumPrinters(&StopAtOnce), g_calls};
            }),
            (std::vector<int32_t>{-1304, 1}));
  // Two printers are seeded by now, but the callback runs once: each library lists the printers of
  // its own model.
  EXPECT_EQ(RunInChild<Q5Api>([](Q5Api& api) {
              return std::vector<int32_t>{api.EnumPrinters(&GoOn), g_calls};
            }),
            (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(RunInChild<Q5Api>([](Q5Api& api) { return std::vector<int32_t>{api.EnumPrinters(nullptr)}; }),
            (std::vector<int32_t>{-1303}));

  // The stream is 112 bytes: a job-name record of 12 (8 of header, 4 for "job5") and 100 bytes of
  // filler.
  std::vector<uint8_t> stream = prn::MakeRecord(prn::kRecordJobName, reinterpret_cast<const uint8_t*>("job5"), 4);
  stream.insert(stream.end(), 100, 0x42);
  const fs::path file = root_.path() / "job.tvx3";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  const std::u16string path = platform::Utf8ToUtf16(file.string());
  EXPECT_EQ(RunInChild<SpApi>([&](SpApi& api) {
              return std::vector<int32_t>{api.PrintData(u"SP file", path.c_str(), u"Named"),
                                          api.PrintData(u"SP file", u"/no/such/file", nullptr),
                                          api.PrintData_HKS(u"SP file", path.c_str(), 0x1234501)};
            }),
            (std::vector<int32_t>{0, code::kSendFileNotOpened, 0}));
  EXPECT_EQ(RunInChild<Q5Api>([&](Q5Api& api) {
              return std::vector<int32_t>{api.PrintData(u"Five file", path.c_str(), nullptr),
                                          api.PrintData_HKS(u"Five file", path.c_str(), 256)};
            }),
            (std::vector<int32_t>{0, 0}));
  const auto sp = qp::SpoolerBench::Captures("SP file");
  // Three calls leave three captures in call order. The call whose file cannot be opened leaves
  // one as well, with nothing written to it.
  ASSERT_EQ(sp.size(), 3u);
  EXPECT_EQ(sp[0].job.document, "Named");
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(sp[0]), stream);
  EXPECT_EQ(sp[1].writeCount, 0u);
  const auto hks = qp::SpoolerBench::ReadCapture(sp[2]);
  // The HKS road sends whole blocks of 10240 bytes, so the 112-byte stream comes out longer than
  // it went in.
  EXPECT_EQ(hks.size() % 10240, 0u);
  EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + 12, hks.begin()));
  // The file-name record holds the file's name without its folder, for both models.
  const std::string nameRecord("##\0\x21\0\0\0\x08job.tvx3", 16);
  EXPECT_EQ(std::string(hks.begin() + 12, hks.begin() + 28), nameRecord);
  const auto five = qp::SpoolerBench::Captures("Five file");
  ASSERT_EQ(five.size(), 2u);
  // Without a document name the job is called "QV DATA"; the SP call above passed "Named".
  EXPECT_EQ(five[0].job.document, "QV DATA");
  EXPECT_EQ(qp::SpoolerBench::ReadCapture(five[0]), stream);
  const auto fiveHks = qp::SpoolerBench::ReadCapture(five[1]);
  EXPECT_EQ(fiveHks.size() % 10240, 0u);
  // An empty capture would pass the check for whole blocks, since 0 % 10240 is 0, and the
  // iterators below would then run past its end.
  ASSERT_GE(fiveHks.size(), 28u);
  EXPECT_EQ(std::string(fiveHks.begin() + 12, fiveHks.begin() + 28), nameRecord);
}

}  // namespace
}  // namespace qv::modelapi::test

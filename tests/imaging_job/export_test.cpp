// The shared library as its hosts see it: its dynamic symbol table, a C host
// in its own process, the handle rule of every export and the JSON open.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "job/imgprcs_api.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "streamreader/stream_reader.h"
#include "qvtest/sanitizers.h"

namespace {

const std::string kLibrary = QV_TEST_LIBRARY;
const std::string kCHost = QV_TEST_CHOST;

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (lib_) dlclose(lib_);
  }
  template <typename F>
  F Get(const char* name) {
    void* s = dlsym(lib_, name);
    EXPECT_NE(s, nullptr) << name;
    return reinterpret_cast<F>(s);
  }
  void* lib_ = nullptr;
};

TEST(LibrarySymbols, ExactlyTheTenExports) {
  int status = -1;
  const std::string out = RunCommand("nm -D --defined-only '" + kLibrary + "'", &status);
  ASSERT_EQ(status, 0);
  std::set<std::string> names;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\n', pos);
    const std::string line = out.substr(pos, end - pos);
    pos = end == std::string::npos ? out.size() : end + 1;
    const size_t sp = line.rfind(' ');
    if (sp != std::string::npos) names.insert(line.substr(sp + 1));
  }
  const std::set<std::string> expect = {"GetInfoVersion",         "OpenTVImgProcessParam",
                                        "OpenTVImgProcessJson",   "TVImgProcess",
                                        "TVImgProcess_RGBA",      "TVEndPage",
                                        "CloseTVImgProcessParam", "OpenTVMakeTransFileParam",
                                        "TVMakeTransFile",        "CloseTVMakeTransFileParam"};
  EXPECT_EQ(names, expect);
}

TEST_F(Library, VersionAndInvalidHandles) {
  EXPECT_EQ(Get<int32_t (*)()>("GetInfoVersion")(), 1);
  auto band = Get<decltype(&TVImgProcess)>("TVImgProcess");
  auto bandRgba = Get<decltype(&TVImgProcess_RGBA)>("TVImgProcess_RGBA");
  auto endPage = Get<decltype(&TVEndPage)>("TVEndPage");
  auto close = Get<decltype(&CloseTVImgProcessParam)>("CloseTVImgProcessParam");
  auto openTrans = Get<decltype(&OpenTVMakeTransFileParam)>("OpenTVMakeTransFileParam");
  auto makeTrans = Get<decltype(&TVMakeTransFile)>("TVMakeTransFile");
  auto closeTrans = Get<decltype(&CloseTVMakeTransFileParam)>("CloseTVMakeTransFileParam");
  QvBandHeader header{40, 8, 1, 1, 24, 0, 0, 0, 0, 0, 0};
  const uint8_t rgb[32] = {};
  void* const allBits = reinterpret_cast<void*>(~uintptr_t{0});
  for (void* h : {static_cast<void*>(nullptr), allBits}) {
    EXPECT_EQ(band(h, rgb, &header, 0, 0, 0), -21);
    EXPECT_EQ(bandRgba(h, rgb, &header, 0, 0, 0), -21);
    EXPECT_EQ(endPage(h, 0), -23);
    EXPECT_EQ(close(h), -20);
    int32_t rc = 0;
    EXPECT_EQ(openTrans(h, 8, 0, 7, &rc), allBits);
    EXPECT_EQ(rc, -871);
    EXPECT_EQ(makeTrans(h, rgb, &header, 0), -876);
    EXPECT_EQ(closeTrans(h), -874);
  }
}

TEST_F(Library, JsonOpenChecksTheSettings) {
  qv::platform::ScopedMachineRoot root;
  ASSERT_FALSE(qv::modelfiles::WriteModelFilesToDriverDirectory().empty());
  auto open = Get<decltype(&OpenTVImgProcessJson)>("OpenTVImgProcessJson");
  auto close = Get<decltype(&CloseTVImgProcessParam)>("CloseTVImgProcessParam");
  qv::test::CollectingHost host;
  int32_t rc = 0;
  EXPECT_EQ(open("{\"uiCopies\":0}", 64, &host, &qv::test::CollectingHost::Callback, &rc), nullptr);
  EXPECT_EQ(rc, -1102);
  EXPECT_TRUE(host.output.empty());
  // Fields the settings check leaves alone for colour-only ink must not read
  // outside the print-mode tables: the open refuses them with -25.
  void* const allBits = reinterpret_cast<void*>(~uintptr_t{0});
  EXPECT_EQ(open(R"({"byInk":0,"byMinWhite":200,"byMask":50,"byHighlight":200})", 64, &host,
                 &qv::test::CollectingHost::Callback, &rc),
            allBits);
  EXPECT_EQ(rc, -25);
  // "{}" asks for the built-in settings.
  void* job = open("{}", 64, &host, &qv::test::CollectingHost::Callback, &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(close(job), -27);  // closed without its page end: no end record
}

// A text that is not one JSON object of valid UTF-8 opens nothing and writes
// nothing, however little of it is wrong; the built-in settings take "{}".
TEST_F(Library, JsonTextThatIsNoWholeObjectOpensNothing) {
  qv::platform::ScopedMachineRoot root;
  ASSERT_FALSE(qv::modelfiles::WriteModelFilesToDriverDirectory().empty());
  auto open = Get<decltype(&OpenTVImgProcessJson)>("OpenTVImgProcessJson");
  const std::string colourOnly = R"({"byInk":0,"szJobName":"colour only","byHighlight":7,"byMask":2})";
  const std::string refused = R"({"uiCopies":0})";
  const std::string cases[] = {
      colourOnly.substr(0, colourOnly.size() - 1),  // cut by its last byte
      colourOnly.substr(0, 40),                     // cut inside a member
      R"({"byInk":0,"szJobName":"caf)"
      "\xE9"
      R"("})",  // a job name in Latin-1 bytes
      R"({"byInk":0,"bySaturation":NaN})",
      R"({"byInk":0,"bySaturation":Infinity})",
      refused.substr(0, refused.size() - 1),  // a refused value, cut: still no job
      "",
      "   ",
      "[]",
      R"([{"byInk":0}])",
      "null",
      "7",
      R"("{\"byInk\":0}")",
      R"({"byInk":0} trailing)",
      R"({"byInk":0}{})",
      R"({"byInk":0 /* comment */})",
      R"(// comment
{"byInk":0})",
  };
  for (const std::string& text : cases) {
    qv::test::CollectingHost host;
    int32_t rc = 0;
    EXPECT_EQ(open(text.c_str(), 64, &host, &qv::test::CollectingHost::Callback, &rc), nullptr) << text;
    EXPECT_EQ(rc, -1150) << text;
    EXPECT_TRUE(host.output.empty()) << text;
  }
  qv::test::CollectingHost host;
  int32_t rc = 0;
  EXPECT_EQ(open(nullptr, 64, &host, &qv::test::CollectingHost::Callback, &rc), nullptr);
  EXPECT_EQ(rc, -1150);
  // The whole texts open (the colour-only one) or keep the code of their value.
  auto close = Get<decltype(&CloseTVImgProcessParam)>("CloseTVImgProcessParam");
  void* job = open(colourOnly.c_str(), 64, &host, &qv::test::CollectingHost::Callback, &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(close(job), -27);  // closed without its page end
  EXPECT_EQ(open(refused.c_str(), 64, &host, &qv::test::CollectingHost::Callback, &rc), nullptr);
  EXPECT_EQ(rc, -1102);
}

using qvtest::kSanitized;

// Memory follows the lines a caller sends, not the geometry it claims: in a
// child process (its peak memory read at its end, its address space held to
// 2 GiB where no sanitizer reserves more), a blank band of a whole 24-inch
// platen on the widest line the family takes prints in pieces, an open wider
// than any platen and a band taller than one are refused at once.
TEST_F(Library, MemoryFollowsTheLinesSentNotTheClaimedGeometry) {
  qv::platform::ScopedMachineRoot root;
  ASSERT_FALSE(qv::modelfiles::WriteModelFilesToDriverDirectory().empty());
  auto open = Get<decltype(&OpenTVImgProcessJson)>("OpenTVImgProcessJson");
  auto band = Get<decltype(&TVImgProcess)>("TVImgProcess");
  auto endPage = Get<decltype(&TVEndPage)>("TVEndPage");
  auto close = Get<decltype(&CloseTVImgProcessParam)>("CloseTVImgProcessParam");
  constexpr int32_t kWidest = 14400;  // 24 inches of 1/600 inch, the family's largest platen
  const pid_t child = fork();
  if (child == 0) {
    if (!kSanitized) {
      const rlimit limit{2ull << 30, 2ull << 30};
      setrlimit(RLIMIT_AS, &limit);
    }
    struct Null {
      static int32_t Write(const uint8_t*, uint32_t, void*, int32_t, int32_t, int32_t) { return 0; }
    };
    int32_t rc = 0;
    if (open("{}", 20000000, nullptr, &Null::Write, &rc) != reinterpret_cast<void*>(~uintptr_t{0}) || rc != -25)
      _exit(10);
    void* job = open("{}", kWidest, nullptr, &Null::Write, &rc);
    if (!job || rc != 0) _exit(11);
    const QvBandHeader tall{40, kWidest, 1 << 20, 1, 24, 0, 0, 0, 0, 0, 0};
    if (band(job, nullptr, &tall, 0, 0, 0) != -22) _exit(12);
    close(job);
    job = open("{}", kWidest, nullptr, &Null::Write, &rc);
    const QvBandHeader page{40, kWidest, kWidest, 1, 24, 0, 0, 0, 0, 0, 0};
    if (!job || band(job, nullptr, &page, 0, 0, 0) != 0) _exit(13);
    if (endPage(job, 0) != 0 || close(job) != 0) _exit(14);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  rusage usage{};
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const long peakMiB = usage.ru_maxrss / 1024;
  if (!kSanitized) {
    EXPECT_LT(peakMiB, 256) << "peak " << peakMiB << " MiB";
  }
}

TEST(CHost, LoadsTheLibraryAndPrintsAPage) {
  qv::platform::ScopedMachineRoot root;
  ASSERT_FALSE(qv::modelfiles::WriteModelFilesToDriverDirectory().empty());
  const std::string out = (root.path() / "c-host.tvx3").string();
  int status = -1;
  const std::string said = RunCommand("'" + kCHost + "' '" + kLibrary + "' '" + out + "' 400 300 37 2>&1", &status);
  ASSERT_EQ(status, 0) << said;
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  qv::test::Stream s;
  std::vector<qv::test::Layer> layers;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(bytes.data(), bytes.size(), &s, &error)) << error;
  ASSERT_TRUE(qv::test::ReadLayers(s, &layers, &error)) << error;
  const auto faults = qv::test::ValidateJob(s, layers);
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_EQ(s.fileOutput, 1);
  EXPECT_GE(layers.size(), 1u);
  EXPECT_EQ(s.Count(0x65), 1u);  // the preview
}

// A C host that sends a band and then unloads the library with the job open,
// or just ends, as a host on its error road does: the job's workers are still
// at that band, so the library keeps itself loaded under them and the host
// ends with its own exit code (9), never under a signal. Each round is a
// process of its own that loads the library for the first time.
TEST(CHost, UnloadingOrEndingWithAJobOpenEndsWithTheHostsOwnCode) {
  qv::platform::ScopedMachineRoot root;
  ASSERT_FALSE(qv::modelfiles::WriteModelFilesToDriverDirectory().empty());
  const std::string out = (root.path() / "c-host.tvx3").string();
  for (const char* leave : {"unload", "end"}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string(leave) + ", round " + std::to_string(round));
      int status = -1;
      // The open job is left behind on purpose: no leak report in the sanitizer build.
      const std::string said = RunCommand("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 exec '" + kCHost + "' '" +
                                              kLibrary + "' '" + out + "' 8400 64 64 " + leave + " 2>&1",
                                          &status);
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status << (WIFSIGNALED(status) ? " (a signal)" : "") << said;
      EXPECT_EQ(WEXITSTATUS(status), 9) << said;
    }
  }
}

}  // namespace

// The loader: which names load, the errors of those that do not, exports by
// name and ordinal, own-module lookup and the attach and detach hooks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dynlib.h"
#include "platform/last_error.h"
#include "platform/machine.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

namespace {

const fs::path kSample = QV_SAMPLE_MODULE;

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = root_.path() / "hooks.log";
    setenv("QV_SAMPLE_MODULE_LOG", log_.c_str(), 1);
  }
  void TearDown() override { unsetenv("QV_SAMPLE_MODULE_LOG"); }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  qp::ScopedMachineRoot root_;
  fs::path log_;
};

TEST_F(Loader, AbsolutePathLoadsRunsHooksAndFindsOwnFile) {
  qp::ModuleHandle m = qp::LoadModule(kSample.string());
  ASSERT_NE(m, nullptr);
  auto self = reinterpret_cast<const char* (*)()>(qp::FindExport(m, "SampleSelf"));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(fs::path(self()), fs::canonical(kSample));
  EXPECT_EQ(qp::ModuleFileName(m), fs::canonical(kSample));
  EXPECT_EQ(qp::ModuleOfAddress(reinterpret_cast<const void*>(self)), m);
  // A second load is the same module and runs no second attach.
  EXPECT_EQ(qp::LoadModule(kSample.string()), m);
  EXPECT_TRUE(qp::FreeModule(m));
  EXPECT_EQ(Log(), "attach " + fs::canonical(kSample).string() + "\n");
  EXPECT_TRUE(qp::FreeModule(m));
  EXPECT_EQ(Log(), "attach " + fs::canonical(kSample).string() + "\ndetach\n");
  EXPECT_FALSE(qp::FreeModule(m));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorInvalidParameter);
}

TEST_F(Loader, ExportsByNameAndOrdinalAreTheModulesOwn) {
  qp::ModuleHandle m = qp::LoadModule(kSample.string());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(qp::ModuleExportList(m), (std::vector<std::string>{"SampleSelf", "SampleFirst"}));
  EXPECT_EQ(qp::FindExportByOrdinal(m, 1), qp::FindExport(m, "SampleSelf"));
  auto first = reinterpret_cast<int (*)()>(qp::FindExportByOrdinal(m, 2));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first(), 11);
  struct Case {
    const char* name;
    uint32_t ordinal;
  };
  // A missing name, a function of a dependency, hidden code, ordinals outside the list.
  for (const Case& c : {Case{"Missing", 0}, Case{"malloc", 0}, Case{"_ZN12_GLOBAL__N_18OnAttachEPv", 0},
                        Case{nullptr, 0}, Case{nullptr, 3}}) {
    qp::SetLastError(0);
    void* p = c.name ? qp::FindExport(m, c.name) : qp::FindExportByOrdinal(m, c.ordinal);
    EXPECT_EQ(p, nullptr) << (c.name ? c.name : "ordinal");
    EXPECT_EQ(qp::GetLastError(), qp::kErrorProcNotFound);
  }
  EXPECT_EQ(qp::FindExport(nullptr, "SampleSelf"), nullptr);
  EXPECT_EQ(qp::GetLastError(), qp::kErrorInvalidParameter);
  EXPECT_TRUE(qp::FreeModule(m));
}

TEST_F(Loader, BareNamesComeOnlyFromTheProgramAndSystemFolders) {
  // The program's folder holds SampleModule.so; ".dll" is read as ".so".
  qp::ModuleHandle a = qp::LoadModule(std::u16string(u"SampleModule.DLL"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(qp::ModuleFileName(a), fs::canonical(kSample));
  EXPECT_TRUE(qp::FreeModule(a));
  // The system folder of the machine root.
  fs::copy_file(kSample, qp::Machine::SystemDirectory() / "SystemSample.so");
  qp::ModuleHandle b = qp::LoadModule("SystemSample.dll");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(qp::ModuleFileName(b), fs::canonical(qp::Machine::SystemDirectory() / "SystemSample.so"));
  EXPECT_TRUE(qp::FreeModule(b));
  // Never the current folder.
  const fs::path cwd = fs::current_path();
  fs::create_directories(root_.path() / "cwd");
  fs::copy_file(kSample, root_.path() / "cwd" / "HereOnly.so");
  fs::current_path(root_.path() / "cwd");
  EXPECT_EQ(qp::LoadModule("HereOnly.so"), nullptr);
  EXPECT_EQ(qp::GetLastError(), qp::kErrorModuleNotFound);
  EXPECT_EQ(qp::LoadModule("./HereOnly.so"), nullptr);
  EXPECT_EQ(qp::GetLastError(), qp::kErrorModuleNotFound);
  fs::current_path(cwd);
}

TEST_F(Loader, NamesThatDoNotLoadGiveTheirErrors) {
  const fs::path text = root_.path() / "text.so";
  std::ofstream(text) << "not a library";
  const fs::path shortFile = root_.path() / "short.so";
  std::ofstream(shortFile) << "\x7f"
                              "ELF";
  const fs::path dir = root_.path() / "folder.so";
  fs::create_directories(dir);
  // A real shared object built for another machine (its e_machine field changed).
  const fs::path foreign = root_.path() / "foreign.so";
  fs::copy_file(kSample, foreign);
  {
    std::fstream f(foreign, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(18);
    const char otherMachine[2] = {8, 0};  // MIPS
    f.write(otherMachine, 2);
  }
  struct Case {
    std::string name;
    uint32_t error;
  };
  for (const Case& c :
       {Case{(root_.path() / "absent.so").string(), qp::kErrorModuleNotFound},
        Case{"absent.dll", qp::kErrorModuleNotFound}, Case{"sub/SampleModule.so", qp::kErrorModuleNotFound},
        Case{dir.string(), qp::kErrorModuleNotFound}, Case{text.string(), qp::kErrorBadExeFormat},
        Case{shortFile.string(), qp::kErrorBadExeFormat}, Case{foreign.string(), qp::kErrorBadExeFormat},
        Case{"/proc/self/exe/..", qp::kErrorModuleNotFound}, Case{"", qp::kErrorInvalidParameter}}) {
    qp::SetLastError(0);
    EXPECT_EQ(qp::LoadModule(c.name), nullptr) << c.name;
    EXPECT_EQ(qp::GetLastError(), c.error) << c.name;
  }
}

// A pinned module stays loaded when its last load is dropped: its detach hook
// does not run and the loader still has it. In a child, so the pin stays there.
TEST_F(Loader, APinnedModuleOutlivesItsLastLoad) {
  const pid_t child = fork();
  if (child == 0) {
    qp::ModuleHandle m = qp::LoadModule(kSample.string());
    if (!m || !qp::PinModule(m)) _exit(10);
    if (!qp::FreeModule(m)) _exit(11);
    if (qp::ModuleFileName(m) != fs::canonical(kSample)) _exit(12);  // still loaded
    if (qp::FindExport(m, "SampleFirst") == nullptr) _exit(13);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Log(), "attach " + fs::canonical(kSample).string() + "\n");  // no detach while the child ran
  EXPECT_FALSE(qp::PinModule(reinterpret_cast<qp::ModuleHandle>(uintptr_t{0x1000})));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorInvalidParameter);
  static int local = 0;
  EXPECT_TRUE(qp::PinModule(qp::ModuleOfAddress(&local)));  // the program is never unloaded
}

TEST(OwnModule, AddressesOfTheProgramAreInTheProgram) {
  static int local = 0;
  qp::ModuleHandle m = qp::ModuleOfAddress(&local);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(qp::ModuleFileName(m), fs::canonical("/proc/self/exe"));
  EXPECT_FALSE(qp::FreeModule(m));  // never loaded by name
  EXPECT_EQ(qp::ModuleOfAddress(nullptr), nullptr);
}

}  // namespace

// The argument-vector spawner: every argument reaches the child as it is, a
// child's output is read as it comes, and the program is never searched for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_constants.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/process.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

namespace {

qp::ChildOptions Captured() {
  qp::ChildOptions o;
  o.output = qp::ChildOutput::kCapture;
  o.errors = qp::ChildOutput::kCapture;
  return o;
}

TEST(Spawner, ArgumentsReachTheChildAsTheyAre) {
  // Names a shell would read: each comes back whole, and nothing runs.
  qp::ScopedMachineRoot root;
  const fs::path dir = root.path();
  const std::vector<std::string> names = {"o'brien",       "a';touch PWNED;'b", "$(touch PWNED)", "two  blanks",
                                          "`touch PWNED`", "back\\slash",       "\"quoted\"",     "",
                                          "j\xc3\xbcrgen"};
  std::vector<std::string> argv = {"/usr/bin/printf", "[%s]\n"};
  argv.insert(argv.end(), names.begin(), names.end());
  qp::ChildOptions options = Captured();
  options.directory = dir;
  const qp::ChildResult r = qp::RunProcess(argv, options);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exitCode, 0u);
  std::string expected;
  for (const std::string& n : names) expected += "[" + n + "]\n";
  EXPECT_EQ(r.output, expected);
  EXPECT_FALSE(fs::exists(dir / "PWNED"));
}

TEST(Spawner, OutputErrorsFolderEnvironmentAndEnd) {
  // Standard output and error apart; more than a pipe holds does not block the child.
  qp::ChildResult r = qp::RunProcess({"/usr/bin/head", "-c", "1000000", "/dev/zero"}, Captured());
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.output.size(), 1000000u);
  r = qp::RunProcess({"/usr/bin/ls", "/nonexistent-folder"}, Captured());
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_TRUE(r.output.empty());
  EXPECT_NE(r.errors.find("nonexistent-folder"), std::string::npos);
  // The folder, and the environment with one name set and one removed; no
  // command line of the caller's is inherited.
  qp::ScopedMachineRoot root;
  const fs::path dir = fs::canonical(root.path());
  ::setenv("QV_SPAWN_GONE", "1", 1);
  ::setenv(qp::kCommandLineEnv, "caller's line", 1);
  qp::ChildOptions options = Captured();
  options.directory = dir;
  options.environment = {"QV_SPAWN_SET=a b'c", "QV_SPAWN_GONE"};
  r = qp::RunProcess({"/usr/bin/env"}, options);
  ::unsetenv("QV_SPAWN_GONE");
  ::unsetenv(qp::kCommandLineEnv);
  EXPECT_NE(r.output.find("\nQV_SPAWN_SET=a b'c\n"), std::string::npos);
  EXPECT_EQ(r.output.find("QV_SPAWN_GONE"), std::string::npos);
  EXPECT_EQ(r.output.find(qp::kCommandLineEnv), std::string::npos);
  EXPECT_EQ(qp::RunProcess({"/usr/bin/pwd"}, options).output, dir.string() + "\n");
  // Discarded output; a killed child reads 128 + the signal.
  qp::ChildOptions quiet;
  quiet.output = qp::ChildOutput::kDiscard;
  EXPECT_EQ(qp::RunProcess({"/usr/bin/echo", "unseen"}, quiet).exitCode, 0u);
  qp::ProcessInformation child;
  ASSERT_TRUE(qp::SpawnProcess({"/usr/bin/sleep", "30"}, Captured(), &child));
  EXPECT_EQ(qp::WaitForProcess(child.process, 20), qp::kWaitTimeout);
  EXPECT_TRUE(qp::KillProcess(child.process));
  EXPECT_EQ(qp::WaitForProcess(child.process, qp::kInfinite), qp::kWaitObject0);
  uint32_t code = 0;
  ASSERT_TRUE(qp::GetExitCodeProcess(child.process, &code));
  EXPECT_EQ(code, 128u + 9u);
  qp::CloseProcessHandle(child.process);
}

TEST(Spawner, AGrandchildHoldingThePipesAddsNoWait) {
  // The child ends at once; the grandchild it leaves keeps the pipes open for
  // 3 s. The run ends with the child and keeps what it wrote.
  auto run = std::async(std::launch::async, [] {
    return qp::RunProcess({"/bin/sh", "-c", "sleep 3 & echo done"}, Captured());
  });
  ASSERT_EQ(run.wait_for(std::chrono::milliseconds(2500)), std::future_status::ready) << "waited for the grandchild";
  const qp::ChildResult r = run.get();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(r.output, "done\n");
}

TEST(Spawner, ProgramIsNeverSearchedFor) {
  // A bare name is taken relative to the caller's folder, never from PATH.
  qp::ChildResult r = qp::RunProcess({"printf", "x"});
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error.find("cannot start printf: no such program"), std::string::npos) << r.error;
  qp::ProcessInformation child;
  EXPECT_FALSE(qp::SpawnProcess({}, {}, &child));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorInvalidParameter);
  // A relative path from the caller's folder runs.
  const fs::path was = fs::current_path();
  fs::current_path("/usr");
  r = qp::RunProcess({"bin/printf", "ran"}, Captured());
  fs::current_path(was);
  EXPECT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.output, "ran");
  // Not executable: 5.
  qp::ScopedMachineRoot root;
  const fs::path plain = root.path() / "plain";
  fs::copy_file("/usr/bin/printf", plain, fs::copy_options::overwrite_existing);
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(qp::SpawnProcess({plain.string()}, {}, &child));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorAccessDenied);
}

}  // namespace

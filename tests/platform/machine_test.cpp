/*
 * Checks how a process's machine root is chosen, how a scoped root takes its place, and how
 * Windows-style paths are mapped beneath a base folder. While a ScopedMachineRoot lives,
 * Machine::Root() and the folders derived from it lie in its private folder. The last test edits
 * the process environment directly, so it saves both variables first and puts them back at the
 * end.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

using qv::platform::Machine;
using qv::platform::ScopedMachineRoot;

TEST(MachineRoot, ScopedRootIsPrivateAndRemoved) {
  // Declared outside the block so that the path can still be checked once the root's destructor
  // has run.
  std::filesystem::path kept;
  {
    ScopedMachineRoot root;
    kept = root.path();
    EXPECT_EQ(Machine::Root(), kept);
    EXPECT_TRUE(std::filesystem::is_directory(Machine::SpoolDriverDirectory()));
    EXPECT_EQ(Machine::SpoolDriverDirectory().string(), (kept / "Windows/System32/spool/drivers/x64/3/").string());
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(MachineRoot, JoinStaysBelowBase) {
  const std::filesystem::path base = "/m";
  EXPECT_EQ(Machine::Join(base, "\\Velmora\\prndata.dat"), "/m/Velmora/prndata.dat");
  // Each ".." is dropped, not applied: a, b and c are all kept, so the result cannot climb above
  // /m.
  EXPECT_EQ(Machine::Join(base, "a/b\\..\\..\\..\\c"), "/m/a/b/c");
  EXPECT_EQ(Machine::Join(base, ""), "/m");
}

// Which root a process gets: $QVR_MACHINE_ROOT, else the default, which
// $QVR_DEFAULT_MACHINE_ROOT names in place of the installed one. No file is
// touched: the answer only names a folder.
TEST(MachineRoot, RootFromTheEnvironmentElseTheDefault) {
  ASSERT_NE(std::getenv(qv::platform::kMachineRootEnv), nullptr) << "the test main gives every program a private root";
  const std::string previous = std::getenv(qv::platform::kMachineRootEnv);
  const char* previousDefault = std::getenv(qv::platform::kDefaultMachineRootEnv);
  // Copied now, because the setenv and unsetenv calls below may invalidate the pointer getenv
  // gave.
  const std::string keptDefault = previousDefault ? previousDefault : "";
  // An empty variable counts as an unset one: an empty root falls through to the fallback, an
  // empty fallback to the built-in default.
  struct Case {
    const char* root;
    const char* fallback;
    const char* expected;
  } cases[] = {
      {"/r", "/d", "/r"},
      {"", "/d", "/d"},
      {nullptr, "/d", "/d"},
      {nullptr, "", qv::platform::kDefaultMachineRoot},
      {nullptr, nullptr, qv::platform::kDefaultMachineRoot},
  };
  for (const Case& c : cases) {
    if (c.root) {
      setenv(qv::platform::kMachineRootEnv, c.root, 1);
    } else {
      unsetenv(qv::platform::kMachineRootEnv);
    }
    if (c.fallback) {
      setenv(qv::platform::kDefaultMachineRootEnv, c.fallback, 1);
    } else {
      unsetenv(qv::platform::kDefaultMachineRootEnv);
    }
    EXPECT_EQ(Machine::Root(), c.expected)
        << (c.root ? c.root : "(unset)") << " " << (c.fallback ? c.fallback : "(unset)");
  }
  setenv(qv::platform::kMachineRootEnv, previous.c_str(), 1);
  if (previousDefault) {
    setenv(qv::platform::kDefaultMachineRootEnv, keptDefault.c_str(), 1);
  } else {
    unsetenv(qv::platform::kDefaultMachineRootEnv);
  }
}

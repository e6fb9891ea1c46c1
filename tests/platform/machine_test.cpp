#include "platform/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

using qv::platform::Machine;
using qv::platform::ScopedMachineRoot;

TEST(MachineRoot, ScopedRootIsPrivateAndRemoved) {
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
  EXPECT_EQ(Machine::Join(base, "a/b\\..\\..\\..\\c"), "/m/a/b/c");
  EXPECT_EQ(Machine::Join(base, ""), "/m");
}

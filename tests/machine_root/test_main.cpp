// The main of every GoogleTest program of the tree (qv_add_gtest): before the
// first test (and before the program's own test environments set up) the
// process gets a private machine root of its own (a fresh folder under the
// temporary directory, QVR_MACHINE_ROOT pointed at it), which every test and
// every process a test starts inherits, and which goes when the tests end. So
// no test reads or writes the machine's default root, whether ctest runs it or
// a person does; a test or an environment that wants a root of its own still
// makes one (ScopedMachineRoot restores this one after it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/machine.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  std::optional<qv::platform::ScopedMachineRoot> root;
  if (!GTEST_FLAG_GET(list_tests)) root.emplace();
  return RUN_ALL_TESTS();
}

// load_qvbidi_library from several threads at once: one write, one load, one
// table, and a failed attempt that leaves nothing behind. One process per test
// (ctest runs each case on its own), as the table is per process.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "node/bidi/bindings/qvbidi_library.h"
#include "test_util.h"

namespace qv::node_bidi {
namespace {

TEST(LoadQvbidiLibrary, AFailedAttemptIsRetriedAndConcurrentFirstLoadsShareOneTable) {
  node::test::TempDir dir;
  LoadOutcome failed = LoadQvbidiLibrary();
  EXPECT_EQ(failed.library, nullptr);
  EXPECT_EQ(failed.failure.message, "output dir has not been set.");

  const std::string out = (dir.path() / "out").string();
  SetOutputDir(out);
  std::vector<const QvbidiLibrary*> tables(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < tables.size(); ++i)
    threads.emplace_back([&tables, i] { tables[i] = LoadQvbidiLibrary().library; });
  // Settings may change while the first load runs; they wait for it or come too late.
  threads.emplace_back([&out] {
    for (int i = 0; i < 50; ++i) {
      SetOutputDir(out);
      SetOverwrite(true);
    }
  });
  for (auto& t : threads) t.join();

  ASSERT_NE(tables[0], nullptr);
  for (const QvbidiLibrary* table : tables) EXPECT_EQ(table, tables[0]);
  const DeploymentCounters counters = GetDeploymentCounters();
  EXPECT_EQ(counters.attempts, 2u);
  EXPECT_EQ(counters.writes, 1u);
  EXPECT_EQ(counters.loads, 1u);
  const std::span<const uint8_t> embedded = EmbeddedQvbidiLibrary();
  EXPECT_EQ(node::test::ReadFile(dir.path() / "out" / "qvbidi.dll"),
            std::vector<uint8_t>(embedded.begin(), embedded.end()));
  EXPECT_NE(tables[0]->get<Fn::qvbidi_open_printer>(), nullptr);
}

}  // namespace
}  // namespace qv::node_bidi

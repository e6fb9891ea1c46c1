// Loopback blocks: held while the process lives, distinct between live
// processes, free again once the holder ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "qvtest/loopback.h"

// These tests check block claiming from inside the process and across processes. Spawn starts the
// QV_LOOPBACK_CLAIM program, which prints its block number and then lives until its standard input
// closes, so the pipe end kept in Holder decides how long the claim lasts. Locked probes a block's
// lock file independently of who holds it, and End must run before a block can be expected free.
extern char** environ;

namespace {

struct Holder {
  pid_t pid = -1;
  int in = -1;  // its standard input: closing it ends the holder
  int block = -1;
};

Holder Spawn() {
  Holder h;
  int toChild[2], fromChild[2];
  // Close-on-exec keeps later children from inheriting an earlier child's pipe ends; a stray write
  // end would keep its input open and End would wait forever. The dup2 copies on 0 and 1 survive
  // the exec.
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return h;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  char* argv[] = {const_cast<char*>(QV_LOOPBACK_CLAIM), nullptr};
  if (posix_spawn(&h.pid, QV_LOOPBACK_CLAIM, &actions, nullptr, argv, environ) != 0) h.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  h.in = toChild[1];
  char line[32] = {};
  FILE* out = ::fdopen(fromChild[0], "r");
  // Blocks until the child prints, which it does after claiming, so the block is already locked on
  // return.
  if (out && std::fgets(line, sizeof line, out)) h.block = std::stoi(line);
  if (out) std::fclose(out);
  return h;
}

void End(Holder& h) {
  ::close(h.in);
  // Once the child is reaped, its descriptors are closed and its lock is gone.
  if (h.pid > 0) ::waitpid(h.pid, nullptr, 0);
}

bool Locked(int block) {
  const std::string path = qvtest::LoopbackLockDirectory() + "/" + std::to_string(block) + ".lock";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a lock another user made: read only
  if (fd < 0) return false;
  // flock conflicts between separate opens even within one process, so this also detects our own
  // claim.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

}  // namespace

TEST(LoopbackTest, AddressesLieInTheProcessBlockAndTheBlockIsHeld) {
  const int block = qvtest::LoopbackBlock();
  ASSERT_GE(block, 0);
  ASSERT_LT(block, qvtest::kLoopbackBlocks);
  EXPECT_TRUE(Locked(block));
  // Block 300 gives 127.201.44.
  const std::string prefix = "127." + std::to_string(200 + block / 256) + "." + std::to_string(block % 256) + ".";
  EXPECT_EQ(qvtest::LoopbackAddress(7), prefix + "7");
  EXPECT_EQ(qvtest::LoopbackAddress(0), prefix + "1");
  EXPECT_EQ(qvtest::LoopbackAddress(999), prefix + "254");
  EXPECT_EQ(ntohl(qvtest::LoopbackIpv4(7)),
            127u << 24 | uint32_t(200 + block / 256) << 16 | uint32_t(block % 256) << 8 | 7u);
  EXPECT_EQ(qvtest::LoopbackAddress16(3),
            std::u16string(u"127.") + std::u16string(prefix.begin() + 4, prefix.end()) + u"3");
}

TEST(LoopbackTest, LiveProcessesHoldDistinctBlocksAndAnEndedOneFreesItsBlock) {
  std::vector<Holder> holders;
  // Seeded with our own block, so a child given that one counts as a duplicate too.
  std::set<int> blocks{qvtest::LoopbackBlock()};
  for (int i = 0; i < 8; ++i) holders.push_back(Spawn());
  for (auto& h : holders) {
    ASSERT_GE(h.block, 0);
    EXPECT_TRUE(blocks.insert(h.block).second) << "block " << h.block << " given twice";
    EXPECT_TRUE(Locked(h.block));
  }
  for (auto& h : holders) End(h);
  for (auto& h : holders) EXPECT_FALSE(Locked(h.block)) << h.block;
}

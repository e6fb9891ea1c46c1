#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/held_file.h"
#include "platform/machine.h"

using namespace qv::platform;
namespace fs = std::filesystem;

namespace {

// Waits for a child and answers its exit code (-1 when it did not exit).
int Reap(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeldFile, AClaimLivesWithItsLastHolderNotWithTheProcessThatMadeIt) {
  ScopedMachineRoot root;
  const fs::path claim = Machine::TempDirectory() / "job.hold";
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  // A sender that claims, forks and ends: the child carries the claim on.
  const pid_t sender = ::fork();
  ASSERT_GE(sender, 0);
  if (sender == 0) {
    HeldFile held;
    if (!held.Claim(claim)) ::_exit(1);
    const pid_t child = ::fork();
    if (child < 0) ::_exit(2);
    if (child == 0) {
      char go = 0;
      (void)!::write(toParent[1], "r", 1);
      (void)!::read(toChild[0], &go, 1);  // until the test lets it end
      ::_exit(0);
    }
    ::_exit(0);  // the parent ends at once, its descriptor closed by the kernel
  }
  char ready = 0;
  ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
  ASSERT_EQ(Reap(sender), 0);
  EXPECT_EQ(ProbeHolder(claim), HolderState::kHeld);
  EXPECT_FALSE(RemoveIfUnheld(claim));
  EXPECT_TRUE(fs::exists(claim));
  // The child ends: nothing holds the claim any more, and it is swept once.
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  for (int i = 0; i < 2000 && ProbeHolder(claim) == HolderState::kHeld; ++i) ::usleep(1000);
  EXPECT_EQ(ProbeHolder(claim), HolderState::kUnheld);
  EXPECT_TRUE(RemoveIfUnheld(claim));
  EXPECT_FALSE(RemoveIfUnheld(claim));
  EXPECT_EQ(ProbeHolder(claim), HolderState::kMissing);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

TEST(HeldFile, AKilledHolderLeavesAClaimThatIsSwept) {
  ScopedMachineRoot root;
  const fs::path claim = Machine::TempDirectory() / "killed.hold";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    HeldFile held;
    if (!held.Claim(claim)) ::_exit(1);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  EXPECT_EQ(ProbeHolder(claim), HolderState::kHeld);
  ::kill(holder, SIGKILL);
  EXPECT_EQ(Reap(holder), -1);
  EXPECT_TRUE(RemoveIfUnheld(claim));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(HeldFile, OwnClaimsAndWhatIsNoClaim) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory();
  HeldFile held;
  ASSERT_TRUE(held.Claim(dir / "a.hold"));
  // Another claim of this same process on the same file still counts as a holder.
  EXPECT_EQ(ProbeHolder(dir / "a.hold"), HolderState::kHeld);
  HeldFile second;
  EXPECT_FALSE(second.Claim(dir / "a.hold"));
  EXPECT_EQ(errno, EEXIST);
  // Close leaves the file for a sweeper; Release removes it.
  held.Close();
  EXPECT_EQ(ProbeHolder(dir / "a.hold"), HolderState::kUnheld);
  ASSERT_TRUE(fs::remove(dir / "a.hold"));
  ASSERT_TRUE(held.Claim(dir / "a.hold"));
  HeldFile moved = std::move(held);
  EXPECT_FALSE(held.held());
  moved.Release();
  EXPECT_EQ(ProbeHolder(dir / "a.hold"), HolderState::kMissing);

  // A descriptor the caller made and keeps (a file being written).
  const int fd = ::open((dir / "b.part").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    HeldFile onFd;
    ASSERT_TRUE(onFd.Hold(fd, dir / "b.part"));
  }  // the holder object goes, the caller's descriptor and its lock stay
  EXPECT_EQ(ProbeHolder(dir / "b.part"), HolderState::kHeld);
  ::close(fd);
  EXPECT_EQ(ProbeHolder(dir / "b.part"), HolderState::kUnheld);
  // Swept before it was held: the name no longer names the descriptor's file.
  const int swept = ::open((dir / "c.part").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(swept, 0);
  ASSERT_TRUE(RemoveIfUnheld(dir / "c.part"));
  HeldFile late;
  EXPECT_FALSE(late.Hold(swept, dir / "c.part"));
  EXPECT_EQ(errno, ENOENT);
  ::close(swept);

  // Not regular files: never swept, never waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(ProbeHolder(dir / "fifo"), HolderState::kUnheld);
  EXPECT_FALSE(RemoveIfUnheld(dir / "fifo"));
  fs::create_symlink(dir / "b.part", dir / "link");
  EXPECT_FALSE(RemoveIfUnheld(dir / "link"));
  EXPECT_TRUE(fs::exists(dir / "b.part"));
  EXPECT_FALSE(RemoveIfUnheld(dir));
}

}  // namespace

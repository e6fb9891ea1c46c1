// Seeded impersonation: state, transcript and injected failures, per thread.
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/impersonation.h"
#include "platform/last_error.h"

namespace qv::platform {
namespace {

using ::testing::ElementsAre;

// Drives the impersonation calls against a seeded identity and compares the outcome with a
// transcript of the calls. Each test clears the transcript and seeds the thread first, since both
// are per-thread state that an earlier test may have left behind. Opening the token must come
// before reverting, because the token is what brings the client identity back.
TEST(Impersonation, RevertAndRestoreFollowTheSeededClientAndAreRecorded) {
  ClearImpersonationTranscript();
  SeedThreadImpersonation("client");
  TokenHandle token = 0;
  ASSERT_TRUE(OpenThreadToken(true, &token));
  ASSERT_TRUE(RevertToSelf());
  EXPECT_EQ(CurrentThreadIdentity(), "");
  ASSERT_TRUE(SetThreadToken(token));
  EXPECT_EQ(CurrentThreadIdentity(), "client");
  ASSERT_TRUE(CloseTokenHandle(token));
  EXPECT_FALSE(SetThreadToken(token)) << "closed";
  // The handle's number is not fixed, so the expected lines are built from the one received.
  std::string t = std::to_string(token);
  EXPECT_THAT(ImpersonationTranscript(),
              ElementsAre("OpenThreadToken(" + t + ")", "RevertToSelf()", "SetThreadToken(" + t + ")",
                          "CloseTokenHandle(" + t + ")", "SetThreadToken(" + t + ") failed 6"));

  // Another thread has its own state and transcript.
  std::string otherIdentity = "unset";
  std::vector<std::string> otherTranscript;
  std::thread([&] {
    // Starts nonzero so that the later check proves a failed open writes 0.
    TokenHandle none = 7;
    EXPECT_FALSE(OpenThreadToken(true, &none));
    EXPECT_EQ(GetLastError(), kErrorNoToken);
    EXPECT_EQ(none, 0u);
    otherIdentity = CurrentThreadIdentity();
    // Copied inside the thread, because the main thread would read its own transcript.
    otherTranscript = ImpersonationTranscript();
  }).join();
  EXPECT_EQ(otherIdentity, "");
  EXPECT_THAT(otherTranscript, ElementsAre("OpenThreadToken() failed 1008"));
}

TEST(Impersonation, InjectedFailuresHitTheNextCallOfThatNameOnly) {
  ClearImpersonationTranscript();
  SeedThreadImpersonation("client");
  // Arms a single failure: the first revert reports error 5, the second succeeds.
  InjectImpersonationFailure("RevertToSelf", 5);
  EXPECT_FALSE(RevertToSelf());
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_EQ(CurrentThreadIdentity(), "client") << "a failed revert changes nothing";
  EXPECT_TRUE(RevertToSelf());
  EXPECT_THAT(ImpersonationTranscript(), ElementsAre("RevertToSelf() failed 5", "RevertToSelf()"));
  SeedThreadImpersonation("");
}

}  // namespace
}  // namespace qv::platform

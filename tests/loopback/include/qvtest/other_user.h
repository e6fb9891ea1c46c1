// Work done as another local user, for the tests of what one user's files
// become when another writes them: a forked child that takes the user's ids
// (and supplementary groups) and answers with its exit code. Only root may
// change users: callers skip with kNeedsRoot otherwise.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace qvtest {

inline constexpr const char* kNeedsRoot = "a second local user needs root";
// The machine's unprivileged user and group.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

struct OtherUser {
  uid_t uid = kNobody;
  gid_t gid = kNoGroup;
  std::vector<gid_t> groups;  // supplementary groups
};

// Runs body() in a forked child as `user`; its answer as the exit code (0..125),
// 126 when the ids could not be taken, -1 when the child died.
inline int AsUser(const OtherUser& user, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0)
      ::_exit(126);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace qvtest

// Every lock the product takes on a file is taken by the one lock piece
// (platform/file_lock.h, docs/platform.md "The lock piece"): a wait with a bound,
// waited through signals, a lock file that cannot be taken failing the call. So no
// flock, lockf or fcntl record lock (F_SETLK, F_SETLKW, F_GETLK and their 64-bit and
// open-file-description forms) anywhere else in the product's folders; the piece's
// system calls stand with their reason.
#include <set>

#include "rules.h"

namespace qv::conventions {

namespace {

const std::string kTakes = "takes a lock beside the lock piece";
const std::string kAdvice = "take it through platform/file_lock.h";

using Names = std::set<std::string, std::less<>>;

// Free calls that lock a file.
const Names kLockCalls = {"flock", "lockf", "lockf64"};
// The commands of fcntl's record locks, however the call is spelled.
const Names kRecordLocks = {"F_SETLK",   "F_SETLKW",    "F_GETLK",      "F_SETLK64",  "F_SETLKW64",
                            "F_GETLK64", "F_OFD_SETLK", "F_OFD_SETLKW", "F_OFD_GETLK"};

void Check(Tree&, const std::string&, const SourceFile& source, std::vector<Hit>& hits) {
  const std::vector<Token>& tokens = source.tokens;
  for (const Statement& s : source.statements) {
    bool locks = false;
    for (size_t i = s.begin; i < s.end && !locks; ++i) {
      const Token& t = tokens[i];
      if (!t.IsIdentifier()) {
        continue;
      }
      if (kRecordLocks.count(t.text) != 0) {
        locks = true;
        continue;
      }
      if (kLockCalls.count(t.text) == 0) {
        continue;
      }
      // A member, a declaration or the type "struct flock" is no call of it.
      const NameUse use = UseAt(tokens, s.begin, s.end, i);
      locks = use.FreeCall();
    }
    if (locks) {
      hits.push_back(Hit{s.line, kTakes, source.Display(s), source.Canonical(s), kAdvice});
    }
  }
}

}  // namespace

Rule FileLockRule() {
  Rule rule;
  rule.name = "file_lock";
  rule.summary =
      "every lock on a file is taken through platform/file_lock.h (a bounded wait, waited through signals, held or "
      "failed): no flock, lockf or fcntl record lock beside it";
  rule.exceptions = {
      // The piece's own waits, tries and unlocks (platform/core/src/file_lock.cpp) call flock through this header,
      // behind the fault seam.
      {"platform/core/include/platform/internal/sys_calls.h", "",
       "the system calls of the door, the lock and the socket, each behind the fault seam"},
  };
  rule.check = Check;
  return rule;
}

}  // namespace qv::conventions

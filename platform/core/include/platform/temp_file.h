// The system's temporaries: every file the system makes only to rename or
// link it into place, or to read it back and remove it (a replacement beside
// its target, a job's layer streams and transfer layer, a messenger request,
// a spill file's moment of having a name). Each is made here, and only here:
// exclusively (never an existing file, never through a link), held with the
// lock of "platform/held_file.h" for as long as it is used, and swept by the
// next temporary made in its folder once nobody holds it (its maker was
// killed), whoever made it and in whatever pid namespace.
//
// A temporary takes the lowest free number of its name form first, so a
// sweep looks only at the first kSweepWindow names of the form in the folder
// and never reads the folder itself: a replacement costs the same beside ten
// files or beside a hundred thousand. Only when every name of the window is
// taken (that many live makers at once, or files planted under those names)
// are further numbers drawn at random, and that maker reads the whole folder
// to sweep the random ones the dead left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/host_constants.h"

namespace qv::platform {

// A name form of temporaries.
struct TempForm {
  // ".qvpart-" (the door's replacements and links, beside their target), or
  // the first 3 characters of a host-style prefix ("VLT", "qvd").
  std::string_view prefix;
  // "<prefix><16 hex digits>" when false; "<prefix><1 to 4 hex digits>.tmp"
  // (the numbers 1 to 0xFFFF, as the host's temporary-name call makes them)
  // when true.
  bool hostForm = false;
};
// The door's own form, ".qvpart-" and 16 hex digits: short enough that a
// target near the file system's 255-byte name limit still has one.
inline constexpr TempForm kPartForm{".qvpart-", false};
// "<prefix><hex>.tmp" (only the prefix's first 3 characters count).
constexpr TempForm HostForm(std::string_view prefix) { return TempForm{prefix.substr(0, 3), true}; }

// The names of a form a sweep looks at: the first this many numbers.
inline constexpr unsigned kSweepWindow = 32;

// The name of number `n` of a form, and whether a name is of the form.
std::string TempName(const TempForm& form, uint64_t n);
bool IsTempName(const TempForm& form, std::string_view name);

// Removes the temporaries of `form` in a folder that nobody holds: the
// window's names, and every name of the form when the window is full. The
// bit n-1 of the answer is set for each number n of the window still taken.
// folderFd: a descriptor of `folder` the caller opened and checked, or
// AT_FDCWD.
uint64_t SweepTemporaries(int folderFd, const std::filesystem::path& folder, const TempForm& form);

// One temporary, held from its making until it is removed, placed or closed.
class HeldTemporary {
 public:
  HeldTemporary() = default;
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;
  HeldTemporary(HeldTemporary&& other) noexcept;
  HeldTemporary& operator=(HeldTemporary&& other) noexcept;
  // Removes the file when it still has its name.
  ~HeldTemporary() { Remove(); }

  // Sweeps the folder (SweepTemporaries), then makes a new temporary of the
  // form in it: read-write, close-on-exec, never through a link, with `mode`
  // (less the umask), held. False with errno set.
  bool Make(int folderFd, const std::filesystem::path& folder, const TempForm& form, mode_t mode = 0600);
  // The same, but the new name is a hard link to `existing` (a finished file
  // put under another name without copying it), opened read-only and held
  // with that file's own lock: EBUSY when somebody else holds that lock.
  bool Link(const std::filesystem::path& existing, const std::filesystem::path& folder, const TempForm& form);
  // Holds the file that now has the name again (a road replaced it whole,
  // under a new identity): false, and nothing held, when the name names no
  // regular file or one somebody else holds.
  bool Rehold();
  // Renames the temporary over `target`: 0 (the name is the target's now, the
  // hold is dropped) or the errno (the temporary stays, held).
  int RenameOver(const std::filesystem::path& target);
  // The name is no longer this temporary's (it was placed by other means):
  // the hold is dropped and nothing is removed.
  void Forget();
  // Removes the name while still holding it (so no sweeper meets it unheld)
  // when it still names this file, then drops the hold.
  void Remove();
  // Remove(), and when something else stands under the name by now (a file
  // or a link the name's owner put in its place, in a private folder), that
  // goes too, unless a live temporary holds it.
  void RemoveName();

  bool held() const { return fd_ >= 0; }
  // The held descriptor (read-write after Make, read-only after Link).
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  bool Take(int fd, const std::filesystem::path& path);

  int fd_ = -1;
  std::filesystem::path path_;
};

// Writes every byte to a descriptor, going on after short writes and
// interruptions; false on a write error.
bool WriteAllToDescriptor(int fd, const void* data, size_t size);

// Opens a private folder: a real directory (not a link) owned by the effective
// user that neither group nor others can write to; created with mode 0700 when missing
// and create is set (its parent must exist). The descriptor, or kNoDescriptor with ec set
// (permission_denied for a folder that is not private).
int OpenPrivateFolder(const std::filesystem::path& folder, bool create, std::error_code& ec);

}  // namespace qv::platform

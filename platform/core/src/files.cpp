// Files on Windows texts.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "platform/file_door.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "platform/internal/state_file.h"
#include "platform/internal/sys_calls.h"

namespace fs = std::filesystem;

namespace qv::platform {

namespace {

// Offers Windows-style file calls on top of POSIX files: UTF-16 paths are turned into native ones,
// the work is done on those, and a failure is told by the return value together with SetLastError.
// The folder queries share CopyOut for their buffer rules. A search collects its matches up front
// into a FindState, which the caller steps through and must give back to FindClose. Drive types
// rest on a list of removable roots in a state file, which one call writes and another reads.
uint32_t CopyOut(const std::u16string& text, char16_t* buffer, uint32_t capacity) {
  if (text.empty()) {
    SetLastError(kErrorPathNotFound);
    return 0;
  }
  // Too small a buffer is left untouched and the needed size, terminator included, is returned;
  // success returns the length without it. For a 10-unit text, capacity 10 yields 11 and capacity
  // 11 yields 10.
  if (!buffer || capacity < text.size() + 1) return uint32_t(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return uint32_t(text.size());
}

std::u16string Wide(const fs::path& p) { return Utf8ToUtf16(p.string()); }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// '*' any run, '?' one unit; ASCII letters without regard to case.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      // On a mismatch the latest star takes one more unit and matching resumes behind it. For
      // "*ab" on "aab", the star first takes nothing, 'b' fails against the second 'a', then the
      // star takes one 'a' and the rest fits. Earlier stars never need another try.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

// A search's results, fixed when it starts; next is the index of the first entry not yet handed
// out.
struct FindState {
  std::vector<FindData> found;
  size_t next = 0;
};

uint32_t GetWindowsDirectoryW(char16_t* buffer, uint32_t capacity) {
  return CopyOut(Wide(Machine::WindowsDirectory()), buffer, capacity);
}

uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t capacity) {
  return CopyOut(Wide(Machine::SystemDirectory()), buffer, capacity);
}

// Takes the capacity before the buffer, the reverse of the two calls above.
uint32_t GetCurrentDirectoryW(uint32_t capacity, char16_t* buffer) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) {
    SetLastError(kErrorPathNotFound);
    return 0;
  }
  return CopyOut(Wide(cwd), buffer, capacity);
}

bool SetCurrentDirectoryW(std::u16string_view path) {
  const fs::path p = PathFromWide(path);
  // This changes the folder for the whole process, so relative paths in every thread are affected.
  // An empty path is refused before chdir runs, which is why the error choice below looks at errno
  // only for a path that was tried.
  if (path.empty() || ::chdir(p.c_str()) != 0) {
    SetLastError(path.empty() ? kErrorInvalidParameter : errno == ENOENT ? kErrorFileNotFound : ErrorFromErrno(errno));
    return false;
  }
  return true;
}

uint32_t GetDocumentsFolderW(char16_t* buffer, uint32_t capacity) {
  std::error_code ec;
  const fs::path documents = Machine::DocumentsDirectory();
  // A documents folder that is absent or is no folder is reported as an error, not returned as a
  // path.
  if (!fs::is_directory(documents, ec)) {
    SetLastError(kErrorPathNotFound);
    return 0;
  }
  return CopyOut(Wide(documents), buffer, capacity);
}

namespace {
fs::path DrivesFile() { return Machine::StateDirectory("system") / "drives.json"; }

// Compares by whole components, so "/media/usb2" is not below "/media/usb".
bool AtOrBelow(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    // A target that runs out of components first lies above the root, not below it.
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}
}  // namespace

uint32_t GetDriveTypeOfPathW(std::u16string_view path) {
  std::optional<nlohmann::json> drives;
  // Whatever is wrong with the list, be it unreadable, absent or of another shape, the answer
  // falls back to a fixed drive.
  try {
    drives = detail::ReadStateFile(DrivesFile());
  } catch (const std::exception&) {
    return kDriveFixed;
  }
  if (!drives || !drives->is_object() || !drives->contains("removable") || !(*drives)["removable"].is_array())
    return kDriveFixed;
  // Target and roots are both normalised, so "/media/usb/../disk" does not count as below
  // "/media/usb". Links are not followed for this.
  const fs::path target = PathFromWide(path).lexically_normal();
  for (const auto& root : (*drives)["removable"]) {
    if (!root.is_string()) continue;
    if (AtOrBelow(target, fs::path(root.get<std::string>()).lexically_normal())) return kDriveRemovable;
  }
  return kDriveFixed;
}

// Replaces the stored list as a whole; roots to be kept must be passed again.
void SetRemovableDriveRoots(const std::vector<std::u16string>& roots) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : roots) list.push_back(PathFromWide(r).string());
  detail::WriteStateFile(DrivesFile(), {{"removable", list}});
}

FindHandle FindFirstFileW(std::u16string_view pattern, FindData* out) {
  if (!out) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  const size_t cut = pattern.find_last_of(u"\\/");
  const std::u16string_view namePattern = cut == std::u16string_view::npos ? pattern : pattern.substr(cut + 1);
  const fs::path folder = cut == std::u16string_view::npos ? fs::path(".") : PathFromWide(pattern.substr(0, cut + 1));
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    SetLastError(kErrorPathNotFound);
    return nullptr;
  }
  auto state = std::make_unique<FindState>();
  // An error while stepping ends the walk, and the matches gathered until then are still used.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // Folders are left out of the results, unlike in a plain directory listing.
    if (!it->is_regular_file(typeError)) continue;
    const std::u16string name = Wide(it->path().filename());
    if (!Matches(namePattern, name)) continue;
    FindData d;
    d.fileName = name;
    d.size = it->file_size(typeError);
    d.attributes = GetFileAttributesW(Wide(it->path()));
    state->found.push_back(std::move(d));
  }
  // The file system promises no order; sorting by UTF-16 units gives the same sequence for the
  // same files.
  std::sort(state->found.begin(), state->found.end(),
            [](const FindData& a, const FindData& b) { return a.fileName < b.fileName; });
  // No match means no handle, so there is nothing for the caller to close.
  if (state->found.empty()) {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  *out = state->found[state->next++];
  // Ownership passes to the caller here; FindClose deletes the state.
  return state.release();
}

bool FindNextFileW(FindHandle handle, FindData* out) {
  if (!handle || !out) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // The end of the results has its own error code, which lets a caller tell it from a bad handle.
  if (handle->next >= handle->found.size()) {
    SetLastError(kErrorNoMoreFiles);
    return false;
  }
  *out = handle->found[handle->next++];
  return true;
}

bool FindClose(FindHandle handle) {
  if (!handle) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  delete handle;
  return true;
}

uint32_t GetFileAttributesW(std::u16string_view path) {
  struct stat st {};
  if (::stat(PathFromWide(path).c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return kInvalidFileAttributes;
  }
  if (S_ISDIR(st.st_mode)) return kFileAttributeDirectory;
  // Read-only means that the owner's write bit is off, whoever is asking; the group's and others'
  // bits play no part.
  return (st.st_mode & S_IWUSR) ? kFileAttributeNormal : kFileAttributeReadOnly;
}

bool SetFileAttributesW(std::u16string_view path, uint32_t attributes) {
  const fs::path p = PathFromWide(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  // Setting read-only takes write permission from everyone, but clearing it gives it back to the
  // owner alone: 0664 becomes 0444 and then 0644. Other attribute bits have no effect.
  if (attributes & kFileAttributeReadOnly)
    mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (::chmod(p.c_str(), mode) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool CopyFileW(std::u16string_view source, std::u16string_view target, bool failIfExists) {
  const fs::path from = PathFromWide(source), to = PathFromWide(target);
  // Through the door: the copy is written beside the target under the door's
  // short temporary name (so a name the file system just holds is copied to
  // as well) and renamed over it, so a failed copy leaves the old target. A
  // link is written through. Only a regular file (or nothing) is replaced: a
  // rename onto a device, a named pipe or a folder would put the copy in
  // place of something that is not a file; a read-only target and the
  // source itself are refused.
  InputFile in;
  // Any failure to open the source, including one that is too large or not a regular file, is
  // reported as file not found.
  if (!in.Open(from, InputKind::kPrintData)) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  struct stat targetSt {};
  // Tested before the target is opened for writing, so a refused copy has not touched it.
  if (failIfExists && ::stat(to.c_str(), &targetSt) == 0) {
    SetLastError(kErrorFileExists);
    return false;
  }
  struct stat sourceSt {};
  (void)::fstat(in.fd(), &sourceSt);
  CheckedFile file;
  CheckedFile::Options options;
  options.replace = true;
  options.inputs = {in.identity()};
  options.mode = sourceSt.st_mode & 07777;
  if (!file.Open(to, options)) {
    const int error = file.error();
    // Targets refused for what they are or for missing rights share one code; other failures are
    // translated from errno.
    SetLastError(error == EINVAL || error == EISDIR || error == EACCES || error == ELOOP ? kErrorAccessDenied
                                                                                         : ErrorFromErrno(error));
    return false;
  }
  bool ok = true;
  int error = 0;
  std::vector<char> buffer(64 * 1024);
  while (ok) {
    const ssize_t n = in.Read(buffer.data(), buffer.size());
    // Only a read failure fills error here. If it is still 0 after a failed loop, the write
    // failed, and the code below asks the output file instead.
    if (n < 0) error = in.error();
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = file.Write(buffer.data(), size_t(n));
  }
  in.Close();
  if (!ok) {
    if (error == 0) error = file.error();
    file.Discard();
    SetLastError(ErrorFromErrno(error));
    return false;
  }
  // Closing can fail even when every write succeeded, so the copy counts as done only after this.
  if (!file.Close()) {
    SetLastError(ErrorFromErrno(file.error()));
    return false;
  }
  return true;
}

bool DeleteFileW(std::u16string_view path) {
  // Files only (a link itself included): a device, a named pipe or a socket
  // under the name stays, as a folder does.
  const fs::path file = PathFromWide(path);
  struct stat st {};
  // Looks at the name itself, not at what a link points to, so a link to a device can still be
  // removed. If lstat fails, the unlink below reports the reason.
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  if (sys::Unlink(file.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool ReadWideTextFile(std::u16string_view path, size_t maxUnits, std::u16string* out) {
  // Enough bytes for maxUnits in any of the encodings (UTF-8: up to 3 a unit).
  const size_t cap = maxUnits * 3 + 3;
  // For 100 units this asks for 303 bytes, the extra three leaving room for a byte order mark. A
  // null out skips the read and ends in the same error as a missing file.
  std::optional<std::vector<uint8_t>> head = out ? ReadFilePrefix(PathFromWide(path), cap) : std::nullopt;
  if (!head) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  const std::string bytes(head->begin(), head->end());
  std::u16string text;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    // Joins byte pairs low byte first, so 41 00 becomes 0x0041; a single byte left at the end is
    // dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = Utf8ToUtf16(std::string_view(bytes).substr(3, Utf8BoundedLength(std::string_view(bytes).substr(3), cap)));
  } else {
    text = AnsiToUtf16(bytes);
  }
  std::u16string clean;
  // The limit counts units kept, so a dropped '\r' does not use it up: with maxUnits 3, "a\r\nb"
  // gives "a\nb" in full. A '\r' not followed by '\n' stays.
  for (size_t i = 0; i < text.size() && clean.size() < maxUnits; ++i)
    if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) clean += text[i];
  *out = std::move(clean);
  return true;
}

}  // namespace qv::platform

// The file door: the one way the system opens a file by a path, for every
// file a user or another program names and every file the system keeps its
// state in. No other code of the product opens a file by a path (the ctest
// conventions.file_door refuses it). Its parts:
// - Inputs (here, and "platform/text_file.h"): InputFile, ReadInput,
//   OpenRegularFile, ReadTextFile, ReadFilePrefix. Only a regular file is
//   opened, without waiting: a named pipe, a device or a folder is refused at
//   once (EINVAL, EISDIR). A whole read is bounded by what the input's kind
//   can hold (InputKind), never by the size the file claims: more is refused
//   with EFBIG before it is taken into memory.
// - Outputs ("platform/checked_file.h"): CheckedFile with Options::replace,
//   ReplacementFile and WriteWholeFile. A new version is written beside its
//   target under the door's one temporary name and renamed over the target
//   only when whole, so the old file stays on any failure and concurrent
//   writers of one name leave one whole file. A target that names an input of
//   the same call (Options::inputs: same device and inode, any spelling) or a
//   file the caller may not write (no owner's write bit, or no write access)
//   is refused; a symbolic link is written through to the file it names and
//   stays a link, unless another user made it in a folder anyone may write
//   (the kernel's rule for protected links: EACCES). A device or a named
//   pipe, also one a name reaches only as the kernel opens it (/dev/stdout
//   on a pipe), is refused, or written in place where the road means it
//   (Options::inPlace). A replaced file keeps its mode, its group (one the
//   writer is in) and, written by root, its owner.
// - Temporaries ("platform/temp_file.h"): ".qvpart-<16 hex>" beside the
//   target, held with the lock of "platform/held_file.h" while it is
//   written; a replacement sweeps only the temporaries nobody holds (a
//   writer that died), whoever made them and in whatever pid namespace,
//   looking at a window of names rather than reading the folder.
// - Lock and claim files of the state folders: OpenStateLock, HeldFile.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/checked_file.h"

namespace qv::platform {

// What an input can hold at most: a whole read takes no more than this.
enum class InputKind : uint8_t {
  kModelText,   // a text model file (colour balance, white weights, halftone parameters, colour lists): 1 MiB
  kModelData,   // a binary model file (curves, look-up tables, masks, transfer layers): 256 MiB
  kStateFile,   // a state file of the stand-ins, the spooler store, a journal: 64 MiB
  kPicture,     // a picture to print: 2 GiB
  kPrintData,   // print data, a printer log, a spool file (read in pieces): 4 GiB
  kSystemText,  // a text of the system (a /proc file, a side-car, a script): 1 MiB
  kModule,      // a shared library read for its sections (never loaded): 1 GiB
};
uint64_t InputBound(InputKind kind);

// An input opened through the door: a regular file, opened without waiting
// and without a controlling terminal, its identity and size taken at the open.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  ~InputFile() { Close(); }

  // False with error() set: ENOENT missing, EISDIR a folder, EINVAL anything
  // else that is not a regular file, EFBIG a file larger than its kind holds;
  // without followLinks a symbolic link is refused too (ELOOP).
  bool Open(const std::filesystem::path& path, InputKind kind, bool followLinks = true);
  // Reads up to size bytes at the current position; the count, 0 at the end,
  // or kReadFailed with error() set.
  static constexpr ssize_t kReadFailed = -1;
  ssize_t Read(void* data, size_t size);
  // Reads exactly size bytes at offset (the position stays); false when the
  // file ends first or the read fails.
  bool ReadAt(uint64_t offset, void* data, size_t size);
  // The rest of the file, at most the kind's bound (EFBIG beyond it, nothing kept).
  std::optional<std::string> ReadRest();
  // Hands the descriptor to a stdio stream (mode "rb" or "r"); the stream is
  // then the caller's and this object is closed.
  std::FILE* ReleaseStream(const char* mode = "rb");
  // Hands the descriptor over; the caller closes it.
  int ReleaseDescriptor();
  void Close();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }
  const FileIdentity& identity() const { return identity_; }
  int error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }
  // "cannot read <path>: <system text>".
  std::string ErrorMessage() const;

 private:
  int fd_ = -1;
  InputKind kind_ = InputKind::kSystemText;
  uint64_t size_ = 0;
  FileIdentity identity_;
  int error_ = 0;
  std::filesystem::path path_;
};

// The whole of an input, at most its kind's bound; nullopt with *error (when
// given) set as InputFile gives it.
std::optional<std::string> ReadInput(const std::filesystem::path& path, InputKind kind, int* error = nullptr);

// Opens `name` under `folderFd` (AT_FDCWD: a path) with `flags` (plus
// close-on-exec and no controlling terminal) without waiting on it, and keeps
// the descriptor only when it is a regular file: kNoDescriptor with errno
// set otherwise (EISDIR a folder, EINVAL anything else). The descriptor stays
// non-blocking, which neither a lock nor a regular file's reads mind.
int OpenRegularAt(int folderFd, const std::filesystem::path& name, int flags, mode_t mode = 0600);

// Opens (making it 0600 when missing) the lock file of a state folder for a
// flock: read-write, close-on-exec, never through a link, a regular file only.
// kNoDescriptor with errno set.
int OpenStateLock(const std::filesystem::path& path);
// The same for a lock file named in a folder the caller opened and checked.
int OpenStateLock(int folderFd, const std::filesystem::path& name);

// A file no path names, for bytes a process keeps aside for itself (a spill
// file): made in `folder` unnamed (O_TMPFILE), or, where the file system
// cannot, made exclusively and unlinked at once; read-write, 0600.
// kNoDescriptor with errno set.
int OpenUnnamedFile(const std::filesystem::path& folder);

// One positioned read or write of a file the door opened (a spill file):
// what pread and pwrite answer, each one call the fault seam counts.
ssize_t ReadAtOffset(int fd, void* data, size_t size, uint64_t offset);
ssize_t WriteAtOffset(int fd, const void* data, size_t size, uint64_t offset);

// Makes `folder` and every missing folder above it (mode `mode`); a folder
// that is there already is kept. false with errno set (ENOTDIR: a component
// is no folder).
bool MakeFolders(const std::filesystem::path& folder, mode_t mode = 0777);

// Removes the file `path` names (a link itself, never what it names); a
// missing file is no failure. false with errno set.
bool RemoveFile(const std::filesystem::path& path);

// Puts an existing file (a finished spool file) under `target` without
// copying its bytes: a hard link under the door's temporary name beside the
// target, held while it exists, renamed over the target. An existing
// target's group, permission bits and (for root) owner go to the linked
// file first. Only for a target that is absent or a regular file the caller
// may write, on the same file system, whose attributes the caller may give
// (EPERM otherwise: the caller copies instead); false (nothing changed,
// errno set) otherwise.
bool LinkOver(const std::filesystem::path& existing, const std::filesystem::path& target);

}  // namespace qv::platform

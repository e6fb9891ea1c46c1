// The one writer of the system's files: a buffered file whose every write,
// flush and close reports failure, keeping the errno of the first failure for
// the message. Nothing written counts as written until Close() answers true:
// a full disk often shows only when the last buffer is flushed or the file is
// closed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temp_file.h"

namespace qv::platform {

// The identity of a file (device and inode): two spellings of one file, or a
// link and the file it names, have the same.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The file a path names (links followed); nullopt when there is none.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

class CheckedFile {
 public:
  struct Options {
    bool append = false;     // keep the file's bytes and write after them (else truncate)
    bool exclusive = false;  // the file must not exist yet
    bool noFollow = false;   // refuse a symbolic link as the file
    mode_t mode = 0666;      // permissions of a new file (before the umask)
    // The door's output (platform/file_door.h): written beside the file
    // under the door's temporary name and renamed over it by Close(): until
    // then an existing file keeps its old bytes, and a failed write leaves it
    // as it was. A symbolic link is written through (the file it names is
    // replaced, the link stays; noFollow refuses it, ELOOP), but not one
    // another user made in a folder others may write that has its sticky
    // bit (EACCES). Only a regular file (or none) is replaced: a named pipe,
    // a device (also one the name reaches only as the kernel opens it, a
    // descriptor's entry under /proc) or a folder in its place fails the
    // open (EINVAL, EISDIR) unless inPlace; a file the caller may not write
    // (no owner's write bit, or no write access), or one in a folder it may
    // not write, fails it with EACCES, and one of `inputs` with EINVAL. The
    // new version keeps the old one's mode, its group when the writer is in
    // it and, for root, its owner.
    bool replace = false;
    // The inputs of the same call (replace): an output that is one of them,
    // by whatever spelling, would lose the bytes it is made from.
    std::vector<FileIdentity> inputs;
    // A device or a named pipe at the target is written in place (replace):
    // for roads where such a target is meant (a printer's device, a pipe
    // another program reads).
    bool inPlace = false;
    // On the disk before it takes the name, and the name on the disk after
    // (replace): a journal that must outlive a power loss.
    bool durable = false;
  };

  CheckedFile() = default;
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;
  CheckedFile(CheckedFile&& other) noexcept;
  CheckedFile& operator=(CheckedFile&& other) noexcept;
  // An open file is closed; a failure at that point is lost, so writers call
  // Close() (or Discard()) themselves.
  ~CheckedFile();

  // Creates or opens the file for writing; false with error() set.
  bool Open(const std::filesystem::path& path, const Options& options);
  bool Open(const std::filesystem::path& path) { return Open(path, Options{}); }
  // Writes into a descriptor the caller opened (the standard output, a file
  // made by another call); own: Close() closes it.
  void Attach(int fd, bool own, std::filesystem::path name = {});

  // False once any write has failed (later writes do nothing).
  bool Write(const void* data, size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Hands the buffered bytes to the system.
  bool Flush();
  // Bytes written since Open (where the next Write lands).
  uint64_t Offset() const { return written_ + buffer_.size(); }
  // Overwrites bytes already written (a header patched at the end); the
  // range must lie below Offset().
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  // Flushes and closes: true only when every byte since Open reached the file
  // (and, with replace, the new file took the old one's place; a failed
  // replace removes what it wrote).
  bool Close();
  // Closes, and removes the file when this writer created or truncated it as
  // a regular file and it is still that file: no partial file stays.
  void Discard();

  bool is_open() const { return fd_ >= 0; }
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }
  // "cannot write <path>: <system text>" (or "cannot open ...", or why the
  // door refused the output).
  std::string ErrorMessage() const;

 private:
  friend class ReplacementFile;
  enum class Refusal : uint8_t {
    kNone,
    kReadOnly,        // the owner's write bit is off (the host's read-only attribute)
    kNoAccess,        // the caller has no right to write the file
    kFolderNoAccess,  // the caller has no right to write the file's folder, where the new version is made
    kForeignLink,     // a link another user made in a folder anyone may write
    kNamesInput,      // an input of the same call
  };
  void Fail(int error, bool opening = false);
  void Refuse(Refusal why);
  // Replace: flushes and closes the temporary, keeping it held; true when
  // every byte reached it.
  bool FinishTemporary();
  // Replace: puts the finished temporary under the target (rename) or under
  // `name` when that is free (link; EEXIST keeps the temporary); 0 or errno.
  int PlaceTemporary(const std::filesystem::path* name);
  void DropTemporary();
  // Writes every byte at the file's position, or at *at (a patch).
  bool WriteOut(const uint8_t* data, size_t size, const uint64_t* at = nullptr);
  void Release();
  bool OpenBeside(const Options& options);

  int fd_ = -1;
  bool own_ = true;
  bool removable_ = false;  // a regular file this writer made or truncated
  uint64_t written_ = 0;
  HeldTemporary temporary_;          // the file written beside the target, held while it exists (replace)
  std::filesystem::path renameTo_;   // the file the target names, links followed (replace)
  std::filesystem::path refusedAt_;  // the folder a kFolderNoAccess refusal names
  bool durable_ = false;
  Refusal refusal_ = Refusal::kNone;
  bool openFailed_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int error_ = 0;
  std::filesystem::path path_;
  std::vector<uint8_t> buffer_;
};

// A new version of a file, written beside it under a fresh name (made
// exclusively in the same folder, so on the same filesystem) and put in its
// place only when whole: a full disk or a killed writer leaves the old file
// as it was, never a cut one. The temporary is removed on every failure and
// by the destructor when it was never placed.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { Discard(); }

  // Makes the door's temporary beside the target (CheckedFile's replace
  // option, with its refusals), first removing those no live writer holds. A
  // regular file already at the target gives its permission bits, group and
  // (for root) owner to the new version; else `mode`.
  bool Open(const std::filesystem::path& target, mode_t mode = 0666);
  bool Open(const std::filesystem::path& target, const CheckedFile::Options& options);
  bool Write(const void* data, size_t size) { return file_.Write(data, size); }
  bool Write(std::string_view text) { return file_.Write(text); }
  // Closes the temporary and renames it over the target; false (temporary
  // removed, target unchanged) when any byte is missing or the rename fails.
  bool Replace();
  // Closes the temporary and links it in under `name` only when that name is
  // free; the temporary is then removed. 0, EEXIST when the name is taken
  // (the temporary stays for the next name), or the errno of the failure
  // (the temporary is removed).
  int LinkAs(const std::filesystem::path& name);
  // Removes the temporary (when there is one).
  void Discard();

  const std::filesystem::path& target() const { return target_; }
  // The errno of the first failure (0: none).
  int error() const { return error_ != 0 ? error_ : file_.error(); }
  // "cannot write <target>: <system text>" (or "cannot open ...").
  std::string ErrorMessage() const;

 private:
  CheckedFile file_;
  std::filesystem::path target_;
  bool finished_ = false;
  int error_ = 0;
};

// Writes bytes as the whole content of a file through CheckedFile; on failure
// nothing partial stays and message (when given) names the cause. The target
// is replaced by rename (the replace option, a link written through), so an
// existing file keeps its old content when the new one cannot be written
// whole; a device or a named pipe there (and the append and exclusive
// options) are written in place.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, std::string* message = nullptr,
                    const CheckedFile::Options& options = {});

// Appends one whole record (a line of a journal or a transcript) to a file
// shared by several processes: created 0600 when missing, written under an
// exclusive lock, and a record the file cannot take whole is taken back, so
// a reader never meets a cut one. False with message (when given) naming the
// file and the cause.
bool AppendRecord(const std::filesystem::path& path, std::string_view record, std::string* message = nullptr);

}  // namespace qv::platform

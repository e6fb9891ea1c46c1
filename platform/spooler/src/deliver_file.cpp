// File ports and document output files.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <istream>
#include <string>
#include <vector>

#include "delivery.h"
#include "platform/checked_file.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

namespace qv::platform::spool {

namespace {

// The finished spool file becomes the target without its bytes being written
// again: a hard link under a fresh name beside the target, renamed over it.
// The rename replaces the target's name, never its contents, so a later job
// delivered to the same path leaves this job's spool file (and capture) as
// it was. Only for a target that is absent or a regular file on the spool
// file's filesystem; false (nothing changed) otherwise, and the caller copies.
bool LinkSpoolFile(const fs::path& spool, const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;  // a device, a folder or a link keeps the copy road
  } else if (errno != ENOENT) {
    return false;
  }
  static std::atomic<uint32_t> serial{0};
  fs::path temp = target;
  temp += ".qvlink-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
  if (::link(spool.c_str(), temp.c_str()) != 0) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Copies the spool file into the writer opened on the target, in large
// pieces (a stream copy would go through the file buffers' 8 KiB), and
// finishes it (Close in place, Replace beside): "" or what failed.
template <typename Writer>
std::string CopySpoolFile(const fs::path& spool, std::istream& in, const fs::path& target, Writer& out,
                          bool (Writer::*finish)()) {
  if (!out.Open(target)) return out.ErrorMessage();
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    if (in.gcount() > 0 && !out.Write(buf.data(), size_t(in.gcount()))) break;
  }
  if (in.bad()) return "cannot read the spool file " + spool.string();
  if (!(out.*finish)()) return out.ErrorMessage();
  return "";
}

}  // namespace

std::string DeliverToFile(const fs::path& spool, std::istream& in, const std::string& path, FileTarget kind) {
  const fs::path p(path);
  const fs::path target = p.is_absolute() ? p : Machine::Join(Machine::Root(), path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (kind == FileTarget::kPortFile && LinkSpoolFile(spool, target)) return "";
  // A port file that is absent or a regular file (on another filesystem than
  // the spool file) gets a copy beside it, renamed over it only when whole:
  // a full disk leaves the last print file, never a cut one.
  struct stat st {};
  const bool absent = ::lstat(target.c_str(), &st) != 0 && errno == ENOENT;
  if (kind == FileTarget::kPortFile && (absent || S_ISREG(st.st_mode))) {
    ReplacementFile out;
    return CopySpoolFile(spool, in, target, out, &ReplacementFile::Replace);
  }
  // Written in place (a device or a pipe named as the output takes the bytes;
  // nothing is removed or replaced by name).
  CheckedFile out;
  return CopySpoolFile(spool, in, target, out, &CheckedFile::Close);
}

}  // namespace qv::platform::spool

// File ports and document output files, through the file door's output.
#include <string>
#include <vector>

#include "delivery.h"
#include "platform/checked_file.h"
#include "platform/file_door.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

namespace qv::platform::spool {

std::string DeliverToFile(const fs::path& spool, InputFile& in, const std::string& path, FileTarget kind) {
  const fs::path p(path);
  const fs::path target = p.is_absolute() ? p : Machine::Join(Machine::Root(), path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // A port file that is absent or a regular file on the spool file's
  // filesystem gets the finished spool file itself, without its bytes being
  // written again: a hard link beside it under the door's held temporary
  // name, renamed over it. The rename replaces the target's name, never its
  // contents, so a later job delivered to the same path leaves this job's
  // spool file (and capture) as it was.
  if (kind == FileTarget::kPortFile && LinkOver(spool, target)) return "";
  // Everything else gets a copy beside it, renamed over it only when whole,
  // so a full disk leaves the last print file, never a cut one; a link is
  // written through to the file it names. A device or a named pipe named as
  // the output takes the bytes in place (nothing is removed or replaced).
  CheckedFile out;
  CheckedFile::Options options;
  options.replace = true;
  options.inPlace = true;
  options.inputs = {in.identity()};
  if (!out.Open(target, options)) return out.ErrorMessage();
  // Large pieces: the spool file is read once, straight into the writer.
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t n = in.Read(buf.data(), buf.size());
    if (n < 0) {
      out.Discard();
      return "cannot read the spool file " + spool.string();
    }
    if (n == 0 || !out.Write(buf.data(), size_t(n))) break;
  }
  if (!out.Close()) return out.ErrorMessage();
  return "";
}

}  // namespace qv::platform::spool

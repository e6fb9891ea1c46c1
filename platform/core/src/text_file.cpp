// Text-mode and prefix reads.
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>

#include "platform/checked_file.h"

namespace qv::platform {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

std::FILE* OpenRegularFile(const std::filesystem::path& file, const char* mode) {
  // O_NONBLOCK keeps the open of a named pipe without a writer from waiting;
  // the check below then refuses it before anything is read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, mode ? mode : "rb");
  if (f == nullptr) ::close(fd);
  return f;
}

std::string DropCrBeforeLf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

std::string AddCrBeforeLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool WriteTextFile(const std::filesystem::path& file, std::string_view text) {
  return WriteWholeFile(file, AddCrBeforeLf(text));
}

std::optional<std::string> ReadTextFile(const std::filesystem::path& file) {
  const std::unique_ptr<std::FILE, FileCloser> in(OpenRegularFile(file));
  if (!in) return std::nullopt;
  // A read error is a failure, never taken for an empty or shorter text.
  std::string bytes;
  char chunk[1 << 16];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, in.get());
    bytes.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(in.get())) return std::nullopt;
  return DropCrBeforeLf(bytes);
}

std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::filesystem::path& file, size_t maxBytes) {
  const std::unique_ptr<std::FILE, FileCloser> in(OpenRegularFile(file));
  if (!in) return std::nullopt;
  std::vector<uint8_t> data(maxBytes);
  const size_t got = maxBytes ? std::fread(data.data(), 1, maxBytes, in.get()) : 0;
  if (std::ferror(in.get())) return std::nullopt;
  data.resize(got);
  return data;
}

}  // namespace qv::platform

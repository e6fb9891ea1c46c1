// Text-mode and prefix reads.
#include "platform/text_file.h"

#include <string>

#include "platform/checked_file.h"

namespace qv::platform {

std::FILE* OpenRegularFile(const std::filesystem::path& file, const char* mode) {
  InputFile in;
  // A stream reads in pieces: no whole read, so the kind only names it.
  if (!in.Open(file, InputKind::kPrintData)) return nullptr;
  return in.ReleaseStream(mode);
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

std::optional<std::string> ReadTextFile(const std::filesystem::path& file, InputKind kind) {
  // A read error is a failure, never taken for an empty or shorter text.
  std::optional<std::string> bytes = ReadInput(file, kind);
  if (!bytes) return std::nullopt;
  // The CR of each CR LF pair is dropped in the same buffer: a text is held
  // once, never twice.
  std::string& text = *bytes;
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[out++] = text[i];
  }
  text.resize(out);
  return bytes;
}

std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::filesystem::path& file, size_t maxBytes) {
  InputFile in;
  if (!in.Open(file, InputKind::kPrintData)) return std::nullopt;
  std::vector<uint8_t> data(maxBytes);
  size_t got = 0;
  while (got < maxBytes) {
    const ssize_t n = in.Read(data.data() + got, maxBytes - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += size_t(n);
  }
  data.resize(got);
  return data;
}

}  // namespace qv::platform

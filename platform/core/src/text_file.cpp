// Text-mode and prefix reads.
#include "platform/text_file.h"

#include "platform/checked_file.h"

#include <fstream>
#include <string>

namespace qv::platform {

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
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Read through the stream itself: a read error (a directory opens here and
  // fails on its first read) then sets badbit instead of being taken for an
  // empty text, as a copy of the whole buffer would do.
  std::string bytes;
  char chunk[1 << 16];
  for (;;) {
    in.read(chunk, sizeof chunk);
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) return std::nullopt;
  return DropCrBeforeLf(bytes);
}

std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::filesystem::path& file, size_t maxBytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> data(maxBytes);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(maxBytes));
  if (in.bad()) return std::nullopt;
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

}  // namespace qv::platform

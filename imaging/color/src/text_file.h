// Lines of a model text file read in text mode (CR before LF dropped), taken
// whole or with a length limit like a C line read, where an over-long line
// continues in the next read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/text_file.h"

namespace qv::img::detail {

class TextFile {
 public:
  bool Open(const std::filesystem::path& path) {
    std::optional<std::string> text = platform::ReadTextFile(path);
    if (!text) return false;
    text_ = std::move(*text);
    pos_ = 0;
    return true;
  }

  // True once every character was read.
  bool AtEnd() const { return pos_ >= text_.size(); }

  // A whole line, up to and including its line feed. false at the end of the text.
  bool ReadLine(std::string& line) { return ReadLine(line, text_.size() + 2); }

  // At most limit - 1 characters, up to and including a line feed. false at
  // the end of the text.
  bool ReadLine(std::string& line, size_t limit) {
    line.clear();
    if (pos_ >= text_.size() || limit < 2) return false;
    while (pos_ < text_.size() && line.size() < limit - 1) {
      const char c = text_[pos_++];
      line.push_back(c);
      if (c == '\n') break;
    }
    return true;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

}  // namespace qv::img::detail

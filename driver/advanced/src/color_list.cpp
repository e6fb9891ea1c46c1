// The colour list file "QVR800.tvt": a count line, then one "r,g,b,name" line
// a colour. Read in text mode (a carriage return before the line feed is part
// of the line ending), at most 99 characters of a line; empty lines are skipped.
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "advanced/internal/advanced_dlg.h"
#include "platform/dynlib.h"
#include "platform/text_file.h"

namespace qv::driver::advanced {
namespace {

constexpr int kLineBuffer = 100;
// More colours than this cannot be held by the dialog (the count of a damaged
// file): the list reports no memory instead of trying.
constexpr long kMaxColors = 1'000'000;

// Reads the next line into the zeroed buffer (at most 99 characters); the rest
// of a longer line is skipped so the next colour starts on its own line. false
// at the end of the file.
bool ReadAnyLine(std::FILE* file, char (&buffer)[kLineBuffer]) {
  std::memset(buffer, 0, sizeof buffer);
  if (!std::fgets(buffer, kLineBuffer, file)) return false;
  size_t n = std::strlen(buffer);
  if (n > 0 && buffer[n - 1] != '\n' && !std::feof(file)) {
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
  }
  if (n >= 2 && buffer[n - 2] == '\r' && buffer[n - 1] == '\n') buffer[n - 2] = '\n', buffer[n - 1] = 0;
  return true;
}

// The next line that is not empty: an empty line (LF or CR LF) holds no colour.
void ReadLine(std::FILE* file, char (&buffer)[kLineBuffer]) {
  while (ReadAnyLine(file, buffer) && std::strcmp(buffer, "\n") == 0) {
  }
}

// The end of the field that starts at `from`: the first comma or line feed
// (the line's first character never ends a field), or the end of the text.
const char* FieldEnd(const char* line, const char* from) {
  if (!*from) return from;
  const char* p = from == line ? from + 1 : from;
  while (*p && *p != ',' && *p != '\n') ++p;
  return p;
}

}  // namespace

ColorListEntry ParseColorLine(const char* line) {
  ColorListEntry e;
  long rgb[3] = {0, 0, 0};
  const char* p = line;
  for (long& v : rgb) {
    if (!*p || *p == '\n') break;
    const char* end = FieldEnd(line, p);
    v = std::atol(std::string(p, end).c_str());
    p = *end == ',' ? end + 1 : end;
  }
  std::string name;
  if (*p && *p != '\n') name.assign(p, FieldEnd(line, p));
  const int r = int(rgb[0]), g = int(rgb[1]), b = int(rgb[2]);
  e.color = platform::Rgb(uint8_t(r), uint8_t(g), uint8_t(b));
  // Bounded: a long name is cut so the label keeps 31 characters and its terminator.
  std::snprintf(e.label, sizeof e.label, "%s (%d,%d,%d)", name.c_str(), r, g, b);
  return e;
}

int32_t ParseColorList(std::FILE* file, std::vector<ColorListEntry>* entries) {
  entries->clear();
  char line[kLineBuffer];
  ReadLine(file, line);
  const long count = std::atol(line);
  if (count <= 0) return kColorListBadCount;
  if (count > kMaxColors) return kColorListNoMemory;
  try {
    entries->reserve(size_t(count));
  } catch (const std::bad_alloc&) {
    return kColorListNoMemory;
  } catch (const std::length_error&) {
    return kColorListNoMemory;
  }
  for (long i = 0; i < count; ++i) {
    ReadLine(file, line);  // an exhausted file leaves it empty: a black row without a name
    entries->push_back(ParseColorLine(line));
  }
  return kColorListOk;
}

int32_t LoadColorList(const std::filesystem::path& path, std::vector<ColorListEntry>* entries) {
  entries->clear();
  // A pipe or a folder in the file's place counts as missing; the open never waits.
  std::FILE* file = platform::OpenRegularFile(path, "r");
  if (!file) return kColorListNoFile;
  const int32_t rc = ParseColorList(file, entries);
  std::fclose(file);
  if (rc != kColorListOk) entries->clear();
  return rc;
}

std::filesystem::path DefaultColorListPath() {
  static const int anchor = 0;
  platform::ModuleHandle self = platform::ModuleOfAddress(&anchor);
  return platform::ModuleFileName(self).parent_path() / kColorListName;
}

}  // namespace qv::driver::advanced

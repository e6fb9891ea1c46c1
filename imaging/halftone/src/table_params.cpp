// Parameter files of the table engine (".tvbh"): six text lines of
// comma-separated integers, read as a text-mode line reader with a 260-byte
// buffer sees them (CR LF as LF, lines cut at 259 characters). An empty line
// (LF or CR LF) is no line of the six, so a file edited by hand reads like
// the plain one. A file is whole or refused: fewer than six lines, or a data
// line short of its integers (eight for a plane, four for the noise line), or
// a last line without its line end (the file was cut inside it) refuses it as
// a missing file does, and nothing is taken from it; a line that begins with
// '#' or ':' is one of the six and keeps its values.
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "halftone/table_engine.h"
#include "platform/machine.h"
#include "platform/text_file.h"

namespace qv::img {
namespace {

constexpr size_t kLinesRead = 6;
constexpr size_t kLineChars = 259;

// Splits like a fixed 260-byte line buffer: a line ends after its LF or after
// 259 characters, whichever comes first; the rest of a long line is the next.
// Empty lines are passed over and do not count.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < kLinesRead) {
    size_t lf = text.find('\n');
    size_t n = lf == std::string_view::npos ? text.size() : lf + 1;
    n = std::min(n, kLineChars);
    const std::string_view line = text.substr(0, n);
    text.remove_prefix(n);
    if (line != "\n") lines.push_back(line);
  }
  return lines;
}

// Reads up to `count` integers separated by commas (blanks allowed around
// them); stops at the first field that is not a number. Values beyond 32
// bits saturate before the caller narrows them.
size_t ParseIntegers(std::string_view line, int64_t* out, size_t count) {
  size_t i = 0, got = 0;
  auto blank = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  while (got < count) {
    blank();
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) break;
    int64_t v = 0;
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
      v = std::min<int64_t>(v * 10 + (line[i] - '0'), int64_t{1} << 32);
    out[got++] = negative ? -v : v;
    blank();
    if (i >= line.size() || line[i] != ',') break;
    ++i;
  }
  return got;
}

int16_t Low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
// Shift counts: the low 8 bits as stored, limited to 15 (a 16-bit value
// shifted by 15 already keeps only its sign).
uint8_t ShiftCount(int64_t v) { return static_cast<uint8_t>(std::min<int64_t>(v & 0xFF, 15)); }

}  // namespace

int32_t LoadTableParams(TableEngine* engine, const std::filesystem::path& path) {
  if (!engine) return 0;
  SettleTableEngine(engine);  // pending lines pass with the parameters they were taken under
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return 0;  // opens on this platform, reads nothing
  std::optional<std::string> text = platform::ReadTextFile(path);
  if (!text) return 0;
  const std::vector<std::string_view> lines = SplitLines(*text);
  // A file cut short (a failed copy, a full disk) would print with the
  // parameters it lost at 0, up to twice the dots: it is refused whole.
  if (lines.size() < kLinesRead) return 0;
  TablePlane planes[5];
  for (int k = 0; k < 5; ++k) planes[k] = engine->planes[k];
  int16_t noiseOffset = engine->noiseOffset, noiseSplit = engine->noiseSplit;
  uint8_t shiftHigh = engine->shiftHigh, shiftLow = engine->shiftLow;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    // A line that ends the file without its line end was cut inside it.
    if (line.back() != '\n' && line.data() + line.size() == text->data() + text->size()) return 0;
    if (line[0] == '#' || line[0] == ':') continue;
    int64_t v[8];
    if (n < 5) {
      TablePlane& p = planes[n];
      int16_t* fields[8] = {&p.thr3, &p.thr2, &p.thr1, &p.w3, &p.w2, &p.w1, &p.thr0, &p.w0};
      if (ParseIntegers(line, v, 8) < 8) return 0;
      for (size_t i = 0; i < 8; ++i) *fields[i] = Low16(v[i]);
    } else {
      if (ParseIntegers(line, v, 4) < 4) return 0;
      noiseOffset = Low16(v[0]);
      noiseSplit = Low16(v[1]);
      shiftHigh = ShiftCount(v[2]);
      shiftLow = ShiftCount(v[3]);
    }
  }
  for (int k = 0; k < 5; ++k) engine->planes[k] = planes[k];
  engine->noiseOffset = noiseOffset;
  engine->noiseSplit = noiseSplit;
  engine->shiftHigh = shiftHigh;
  engine->shiftLow = shiftLow;
  return 1;
}

int32_t SelectTableParams(TableEngine* engine, int32_t code) {
  const char* name = code == kParamsColourOnly    ? kParamFileColourOnly
                     : code == kParamsWhiteColour ? kParamFileWhiteColour
                                                  : nullptr;
  if (!engine || !name) return 0;
  return LoadTableParams(engine, platform::Machine::SpoolDriverDirectory() / name);
}

}  // namespace qv::img

// Generated model files. Values are chosen to be smooth and in range, not to
// match any real printer: tests and the job pipeline need a valid, complete set.
#include "modelfiles/model_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "params/param_records.h"
#include "platform/checked_file.h"
#include "platform/machine.h"

namespace qv::modelfiles {
namespace {

// The tables below feed both ModelFileNames and WriteModelFiles, so a name added to one of them is
// listed and written alike. The table also decides the contents: files named here are built with
// four values a node and no white ink, those in kLutFiles5 with five.
constexpr const char* kLutFiles4[] = {"QVR800N_HR_CO.tvl", "QVR800N_CO.tvl"};
// These names are more than labels. LutNodeValues searches them for "_OFF" and "_DTF" to choose
// the white plane, so renaming a file can change its contents.
constexpr const char* kLutFiles5[] = {"QVR800N_HR_DTF.tvl",  "QVR800N_HR_DTF_W0.tvl",   "QVR800N_HR_WCMYK.tvl",
                                      "QVR800N_WCMYK.tvl",   "QVR800N_HR_WCMY_OFF.tvl", "QVR800N_WCMY_OFF.tvl",
                                      "QVR800N_HR_WCMY.tvl", "QVR800N_WCMY.tvl"};
constexpr const char* kCalFiles4[] = {"QVR800C_HR_SP.tvc", "QVR800C_SP.tvc"};
constexpr const char* kCalFiles5[] = {"QVR800N_HR_WCMYK_DTF.tvc", "QVR800N_WCMYK.tvc",    "QVR800N_HR_WCMYK.tvc",
                                      "QVR800N_HR_WCMY_OFF.tvc",  "QVR800N_WCMY_OFF.tvc", "QVR800N_HR_WCMY.tvc",
                                      "QVR800N_WCMY.tvc"};
constexpr const char* kAutoSettingFiles[] = {"QVR800.tva", "QVR800_HR.tva", "QVR800_HR_WCMYK.tva", "QVR800_HR_W.tva"};
constexpr const char* kImproveFile = "QVR800N.tvia";
constexpr const char* kChromaFile = "QVR800.tvcp";
constexpr const char* kBalanceFile = "QVR800.tvcb";
constexpr const char* kHalftoneCo = "QVR800_HR_CO.tvbh";
constexpr const char* kHalftoneWhite = "QVR800_HR_WCMYK.tvbh";
constexpr const char* kPlatenTableFile = "QVR800.tvpi";
constexpr const char* kColorListFile = "QVR800.tvt";

// Appends the low byte first, whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Overwrites four bytes in place, low byte first. The buffer is not grown, so it must already hold
// at + 4 bytes.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutCurve(Bytes& b, const uint16_t* v) {
  for (int i = 0; i < 256; ++i) Put16(b, v[i]);
}

std::string Eol(const ModelFileOptions& o) { return o.crlf ? "\r\n" : "\n"; }

// Rounds to the nearest integer and then clamps to 0..hi, so a result slightly outside the scale
// cannot wrap in the 16-bit cast. hi itself must fit 16 bits.
uint16_t Round(double v, double hi) { return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, std::lround(hi))); }

// White curve of white level L (0..40) on the 16-bit scale: straight at level
// 0, slightly fuller in the mid-tones as the level rises.
void WhiteCurve(int level, uint16_t* v) {
  // An exponent below 1 lifts the middle and leaves both ends fixed. Level 0 gives exponent 1 and
  // so i * 256, the same line MakeCalibrationFile uses for the inks. Level 40 gives 1 / 1.5, which
  // raises entry 128 from 32768 to about 41230.
  const double p = 1.0 / (1.0 + level / 80.0);
  for (int i = 0; i < 256; ++i) v[i] = Round(65280.0 * std::pow(i / 255.0, p), 65280);
}

// Contrast curve of level L on the 10-bit scale: identity at 0, an S-curve
// that steepens with the level.
void ContrastCurve(int level, uint16_t* v) {
  const double s = level / 10.0 * 0.8;
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    // Dividing by tanh(s) pins the ends to 0 and 1 at every level. At s = 0 that division would be
    // 0 / 0, so level 0 takes the straight line instead. At level 40, s is 3.2 and entry 64 falls
    // from 256 to 39.
    const double y = s == 0 ? x : 0.5 + 0.5 * std::tanh(s * (2 * x - 1)) / std::tanh(s);
    v[i] = Round(1020.0 * y, 1020);
  }
}

// Chroma curve of level L: relative chroma raised towards the gamut edge.
void ChromaCurve(int level, uint16_t* v) {
  // Level 40 gives exponent 0.5, a square root: entry 64 rises from 256 to 511, while 0 and 1020
  // stay where they are.
  const double p = 1.0 / (1.0 + level / 40.0);
  for (int i = 0; i < 256; ++i) v[i] = Round(1020.0 * std::pow(i / 255.0, p), 1020);
}

// A 10-bit curve file: the curves of levels firstLevel, firstLevel + 10, ..., 40.
Bytes LevelCurveFile(const char* title, int32_t version, int firstLevel, void (*curve)(int, uint16_t*)) {
  // The curves follow the 116-byte header without any index, so a curve's level is known only from
  // its position and firstLevel. Starting at 0 gives five curves and 2676 bytes; starting at 10
  // gives four and 2164 bytes.
  Bytes b = MakeHeader(title, version, 10);
  uint16_t v[256];
  for (int level = firstLevel; level <= 40; level += 10) {
    curve(level, v);
    PutCurve(b, v);
  }
  return b;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

// The weight file names are put together by loops here and again in WriteModelFiles. A change to a
// digit range or prefix has to be made in both places, or the list no longer matches what is
// written.
std::vector<std::string> ModelFileNames() {
  std::vector<std::string> names;
  for (const char* n : kCalFiles4) names.emplace_back(n);
  for (const char* n : kCalFiles5) names.emplace_back(n);
  names.emplace_back(kBalanceFile);
  for (const char* n : kLutFiles4) names.emplace_back(n);
  for (const char* n : kLutFiles5) names.emplace_back(n);
  names.emplace_back(kImproveFile);
  names.emplace_back(kChromaFile);
  for (int d = 5; d <= 9; ++d) names.push_back("QVR800.tvw" + std::to_string(d));
  for (int d = 5; d <= 9; ++d) names.push_back("QVR800_HR.tvw" + std::to_string(d));
  for (int d = 1; d <= 9; ++d) names.push_back("QVR800_HR_ECO.tvw" + std::to_string(d));
  for (const char* n : kAutoSettingFiles) names.emplace_back(n);
  names.emplace_back(kHalftoneCo);
  names.emplace_back(kHalftoneWhite);
  names.emplace_back(kPlatenTableFile);
  return names;
}

// Builds the 116 zeroed bytes that the binary makers append to: title from byte 0, version at 32,
// second value at 36, both low byte first. Bytes not set here stay zero, and MakeAutoSettingFile
// later fills some of them.
Bytes MakeHeader(const std::string& title, int32_t version, int32_t secondValue) {
  Bytes b(116, 0);
  // At most 31 bytes are copied, so byte 31 stays zero and even a longer, cut title is terminated.
  std::memcpy(b.data(), title.data(), std::min<size_t>(title.size(), 31));
  Put32(b, 32, static_cast<uint32_t>(version));
  Put32(b, 36, static_cast<uint32_t>(secondValue));
  return b;
}

// Four identical straight ink curves come first; a white file adds five white curves for levels 0
// to 40. That makes 2164 bytes without white and 4724 with it.
Bytes MakeCalibrationFile(bool white) {
  Bytes b = MakeHeader("Tivoli Calibration File", white ? 10 : 6, 16);
  uint16_t straight[256];
  for (int i = 0; i < 256; ++i) straight[i] = static_cast<uint16_t>(i * 256);
  for (int c = 0; c < 4; ++c) PutCurve(b, straight);
  if (white) {
    uint16_t w[256];
    for (int level = 0; level <= 40; level += 10) {
      WhiteCurve(level, w);
      PutCurve(b, w);
    }
  }
  return b;
}

// Works out the inks of one grid node in the order K, Y, C, M, W. With black generation, half of
// the smallest of C, M and Y is taken from each and twice that half goes to K. RGB 55,155,205
// starts as C 200, M 100, Y 50; the half is 25, leaving 175, 75, 25 and K 50. All five entries of
// out are written even for four inks, so the caller's array must always hold five.
void LutNodeValues(const std::string& name, bool fiveInk, LutStyle style, int r, int g, int b, uint16_t out[5]) {
  int c = 255 - r, m = 255 - g, y = 255 - b, k = 0;
  if (style == LutStyle::BlackGeneration) {
    const int common = std::min({c, m, y}) / 2;
    c -= common;
    m -= common;
    y -= common;
    k = common * 2;
  }
  // Multiplying by 16 takes the 0..255 values to a scale that ends at 4080.
  out[0] = static_cast<uint16_t>(k * 16);
  out[1] = static_cast<uint16_t>(y * 16);
  out[2] = static_cast<uint16_t>(c * 16);
  out[3] = static_cast<uint16_t>(m * 16);
  out[4] = 0;
  if (!fiveInk) return;
  // "_OFF" is tested first, so it would win in a name that held both marks.
  if (Contains(name, "_OFF")) {
    // White ink only: the picture is printed in white by its lightness.
    out[0] = out[1] = out[2] = out[3] = 0;
    // The weights add up to 10, so white reaches the full 4080. The integer division comes before
    // the multiplication: pure red gives 765 / 10 = 76, then 1216.
    out[4] = static_cast<uint16_t>((3 * r + 6 * g + b) / 10 * 16);
  } else if (Contains(name, "_DTF")) {
    out[4] = 4080;  // film: full white behind everything
  } else {
    out[4] = static_cast<uint16_t>(std::max({r, g, b}) * 16);  // white under the brightest channel
  }
}

// Writes 17 x 17 x 17 = 4913 nodes, red outermost and blue changing fastest; a reader has to index
// them in the same order. The file is 39420 bytes with four inks and 49246 with five.
Bytes MakeLutFile(bool fiveInk, const std::string& name, const ModelFileOptions& options) {
  Bytes b = MakeHeader("Tivoli LUT File", fiveInk ? 3 : 2, options.lutBits);
  const int ch = fiveInk ? 5 : 4;
  b.reserve(116 + 4913 * ch * 2);
  // Nodes lie 16 apart, but the last would be 256, so it is set to 255 and the final step is only
  // 15.
  auto in = [](int t) { return t < 16 ? 16 * t : 255; };
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 17; ++j)
      for (int k = 0; k < 17; ++k) {
        uint16_t v[5];
        LutNodeValues(name, fiveInk, options.lutStyle, in(i), in(j), in(k), v);
        for (int p = 0; p < ch; ++p) Put16(b, v[p]);
      }
  return b;
}

Bytes MakeImproveFile() { return LevelCurveFile("Tivoli Improve File", 7, 0, ContrastCurve); }

Bytes MakeChromaFile() { return LevelCurveFile("Tivoli Chroma File", 1, 10, ChromaCurve); }

// Grows the header to 160 bytes. The two ink limits go into its last eight bytes, the fixed factor
// follows at 116, and ten factors from 1.0 to 1.9 fill 120 to 159 exactly.
Bytes MakeAutoSettingFile(const ModelFileOptions& options) {
  Bytes b = MakeHeader("Tivoli AutoSetting File", 5, 0);
  b.resize(160, 0);
  Put32(b, 108, static_cast<uint32_t>(options.baseInkLimit));
  Put32(b, 112, static_cast<uint32_t>(options.fixedInkLimit));
  uint32_t bits;
  // Copying the bytes keeps the floating-point bit pattern; a cast to an integer would convert the
  // value instead.
  std::memcpy(&bits, &options.fixedFactor, 4);
  Put32(b, 116, bits);
  for (int i = 0; i < 10; ++i) {
    const float f = 1.0f + 0.1f * static_cast<float>(i);
    std::memcpy(&bits, &f, 4);
    Put32(b, 120 + 4 * i, bits);
  }
  return b;
}

// Gives one line for each step from -5 to 5, with factors growing by 6 % a step for CMY and 4 %
// for K. Step 5 gives "5,1.34,1.22" and step 0 gives "0,1.00,1.00".
std::string MakeBalanceFile(const ModelFileOptions& options) {
  std::string text;
  char line[64];
  for (int n = -5; n <= 5; ++n) {
    const double cmy = std::pow(1.06, n), k = std::pow(1.04, n);
    std::snprintf(line, sizeof line, "%d,%.2f,%.2f", n, n == 0 ? 1.0 : cmy, n == 0 ? 1.0 : k);
    text += line + Eol(options);
  }
  return text;
}

std::string MakeWhiteWeightFile(int32_t digit, bool hr, bool eco, const ModelFileOptions& options) {
  std::string text = "L,N,H45,H75,H105,H135,H165,H195,H225,H255,H285,H315,H345,H375" + Eol(options);
  // Yellows and light greens need less white, blues and purples more.
  static const int kHueDelta[12] = {4, -2, -8, -6, -2, 0, 2, 4, 8, 6, 4, 4};
  // Digit 5 is the neutral strength, and each digit away from it changes the weight by 2 %. An eco
  // file of digit 1 at high resolution gets 0.85 * 0.92 = 0.782.
  const double scale = (eco ? 0.85 : 1.0) * (1.0 + (digit - 5) * 0.02) * (hr ? 1.0 : 0.98);
  for (int row = 0; row <= 16; ++row) {
    // Seventeen rows: 0, 16, ... 240, then 255 in place of 256.
    const int l = row < 16 ? 16 * row : 255;
    const double neutral = (70.0 + 30.0 * l / 255.0) * scale;
    text += std::to_string(l);
    text += ',';
    text += std::to_string(static_cast<int>(neutral));
    for (int h = 0; h < 12; ++h) {
      // The hue shift is added to the unrounded neutral weight and only then truncated, so a
      // column need not equal the printed N plus a whole delta. With scale 0.782 and L 0, neutral
      // is 54.74, printed as 54, and H45 is 57.87, printed as 57.
      const int w = std::clamp(static_cast<int>(neutral + kHueDelta[h] * scale), 0, 255);
      text += ',';
      text += std::to_string(w);
    }
    text += Eol(options);
  }
  return text;
}

std::string MakeHalftoneParamFile(bool white, const ModelFileOptions& options) {
  // Exactly six lines: planes K, C, M, Y, W, then the noise values.
  const std::string twoBit = "600,300,0,1023,682,341,0,388";
  const std::string oneBit = "0,0,0,1023,1023,1023,0,388";
  std::string text;
  // The four colour planes always use the two-bit line; only the fifth line, for W, depends on
  // white.
  for (int p = 0; p < 4; ++p) text += twoBit + Eol(options);
  text += (white ? oneBit : twoBit) + Eol(options);
  text += "128,80,3,5" + Eol(options);
  return text;
}

int32_t WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  // Whole or not at all; the cause, naming the file, goes to stderr.
  std::string message;
  if (platform::WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               &message))
    return 0;
  std::fprintf(stderr, "%s\n", message.c_str());
  return kWriteFailed;
}

// Copies the text byte for byte, so text and binary files share one write path.
int32_t WriteFile(const std::filesystem::path& path, const std::string& text) {
  return WriteFile(path, Bytes(text.begin(), text.end()));
}

// A failed file does not stop the run: the remaining files are still written, and the result is 0
// only when every one succeeded. After a failure the directory can therefore hold part of the set.
// A directory that already exists is no error.
int32_t WriteModelFiles(const std::filesystem::path& dir, const ModelFileOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return kWriteFailed;
  int32_t rc = 0;
  // The generic content parameter lets the compiler pick the WriteFile overload for binary or text
  // data.
  auto put = [&](const std::string& name, const auto& content) {
    if (WriteFile(dir / name, content) != 0) rc = kWriteFailed;
  };
  for (const char* n : kCalFiles4) put(n, MakeCalibrationFile(false));
  for (const char* n : kCalFiles5) put(n, MakeCalibrationFile(true));
  put(kBalanceFile, MakeBalanceFile(options));
  for (const char* n : kLutFiles4) put(n, MakeLutFile(false, n, options));
  for (const char* n : kLutFiles5) put(n, MakeLutFile(true, n, options));
  put(kImproveFile, MakeImproveFile());
  put(kChromaFile, MakeChromaFile());
  for (int d = 5; d <= 9; ++d) put("QVR800.tvw" + std::to_string(d), MakeWhiteWeightFile(d, false, false, options));
  for (int d = 5; d <= 9; ++d) put("QVR800_HR.tvw" + std::to_string(d), MakeWhiteWeightFile(d, true, false, options));
  for (int d = 1; d <= 9; ++d)
    put("QVR800_HR_ECO.tvw" + std::to_string(d), MakeWhiteWeightFile(d, true, true, options));
  for (const char* n : kAutoSettingFiles) put(n, MakeAutoSettingFile(options));
  put(kHalftoneCo, MakeHalftoneParamFile(false, options));
  put(kHalftoneWhite, MakeHalftoneParamFile(true, options));
  put(kPlatenTableFile, MakePlatenTableFile(options));
  put(kColorListFile, MakeColorListFile());
  return rc;
}

std::string MakeColorListFile() {
  // The leading 6 is the number of colour lines and must change with them. The line ends are
  // fixed, as no options are passed in.
  return "6\n255,255,255,White\n0,0,0,Black\n255,0,0,Red\n0,128,0,Green\n0,0,255,Blue\n128,128,128,Grey\n";
}

std::string MakePlatenTableFile(const ModelFileOptions& options) {
  // The order the settings page's rules assume: ids 200, 201, 205, 202, 203, 204
  // with the sizes of the built-in platen rows 0, 1, 7, 2, 3, 4.
  struct Row {
    int id;
    const char* name;
    // Index into img::PlatenSizeTable. It does not follow from the id: 205 uses row 7, 202 uses
    // row 2.
    int sizeRow;
  } rows[] = {{200, "16x21", 0}, {201, "16x18", 1}, {205, "14x16.5", 7},
              {202, "14x16", 2}, {203, "10x12", 3}, {204, "7x8", 4}};
  const char* eol = options.crlf ? "\r\n" : "\n";
  // The count is written out by hand and must match the number of entries in rows.
  std::string out = std::string("QVR800 Platen Table") + eol + "Num: 6" + eol;
  for (const Row& r : rows) {
    const img::PlatenEntry& e = img::PlatenSizeTable[r.sizeRow];
    out += std::to_string(r.id) + "," + r.name + "," + std::to_string(e.width) + "," + std::to_string(e.height) + "," +
           std::to_string(e.offsetX) + "," + std::to_string(e.offsetY) + eol;
  }
  return out;
}

// Returns the directory only when the whole set was written. An empty path means failure, though
// some files may already be in place.
std::filesystem::path WriteModelFilesToDriverDirectory(const ModelFileOptions& options) {
  const std::filesystem::path dir = platform::Machine::SpoolDriverDirectory();
  return WriteModelFiles(dir, options) == 0 ? dir : std::filesystem::path{};
}

}  // namespace qv::modelfiles

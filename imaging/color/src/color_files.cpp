// Readers of the colour and calibration table files. Values from files are
// clamped at load to the range of the table they land in: calibration curves
// to full ink (65280), LUT nodes to 4080, contrast and chroma curves to 1020.
#include "color/color_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "color/color_lut.h"
#include "text_file.h"

namespace qv::img {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A model file that is not a regular file (a pipe or a folder in its place)
// counts as missing, and its open never waits.
File OpenBinary(const std::filesystem::path& path) { return File(platform::OpenRegularFile(path)); }

// An empty line (LF, or CR LF read in text mode) holds no row.
bool EmptyLine(std::string_view line) { return line.empty() || line == "\n"; }

bool ReadHeader(std::FILE* f, std::string_view title, int32_t version, bool checkSecond, int32_t second,
                ColorFileHeader* out) {
  ColorFileHeader h{};
  if (std::fread(&h, 1, sizeof h, f) != sizeof h) return false;
  if (!HeaderMatches(h, title, version, checkSecond, second)) return false;
  if (out) *out = h;
  return true;
}

// Little-endian 16-bit values, each clamped to hi.
bool ReadWords(std::FILE* f, uint16_t* out, size_t count, uint16_t hi) {
  std::vector<uint8_t> raw(count * 2);
  if (std::fread(raw.data(), 1, raw.size(), f) != raw.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    out[i] = std::min(v, hi);
  }
  return true;
}

bool ReadCurves(std::FILE* f, ToneCurve* curves, int n, uint16_t hi) {
  for (int c = 0; c < n; ++c)
    if (!ReadWords(f, curves[c].v, 256, hi)) return false;
  return true;
}

// Decimal number at the start of a field (leading blanks and '+' allowed);
// false when there is none.
bool ParseDecimal(std::string_view s, double* out) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), *out);
  return r.ec == std::errc();
}

// Decimal integer like a C conversion: blanks, sign, digits; no digits gives 0.
// Saturates instead of overflowing.
int64_t ParseInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), 1LL << 40);
  return negative ? -v : v;
}

std::string_view Field(std::string_view line, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
  const size_t end = line.find(',', start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

struct Balance {
  double cmy[11];
  double k[11];
};

int32_t ReadBalanceFile(Balance* b) {
  detail::TextFile file;
  if (!file.Open(DriverDirectory() + kBalanceFileName)) return kErrCalOpen;
  std::string line;
  for (int n = 0; n < 11; ++n) {
    do {
      // A file without a single data row is refused as a missing one.
      if (!file.ReadLine(line, 31)) return n == 0 ? kErrCalOpen : kErrCalData;
    } while (EmptyLine(line));
    // A line that ends the file without its line end was cut inside it: its
    // last gamma may have lost digits ("1.22" read as "1.2").
    if (line.back() != '\n' && file.AtEnd()) return kErrCalData;
    double g1 = 0, g2 = 0;
    if (!ParseDecimal(Field(line, 1), &g1) || !ParseDecimal(Field(line, 2), &g2)) return kErrCalData;
    if (!(g1 >= 0.1 && g1 <= 10.0) || !(g2 >= 0.1 && g2 <= 10.0)) return kErrCalData;
    b->cmy[n] = g1;
    b->k[n] = g2;
  }
  return kColorOk;
}

int32_t ReadCalibrationFile(const std::filesystem::path& path, int32_t version, ToneCurve* curves, int n) {
  File f = OpenBinary(path);
  if (!f) return kErrCalOpen;
  if (!ReadHeader(f.get(), kCalibrationTitle, version, true, kCalibrationBits, nullptr)) return kErrCalHeader;
  if (!ReadCurves(f.get(), curves, n, kInk16Full)) return kErrCalData;
  return kColorOk;
}

// File order C, M, Y, K into slots K 0, Y 1, C 2, M 3.
void ExpandColourSlots(const ToneCurve curves[4], CalibrationTable* table) {
  ExpandCurve(curves[0], table->slot[kPlaneC]);
  ExpandCurve(curves[1], table->slot[kPlaneM]);
  ExpandCurve(curves[2], table->slot[kPlaneY]);
  ExpandCurve(curves[3], table->slot[kPlaneK]);
}

}  // namespace

bool HeaderMatches(const ColorFileHeader& header, std::string_view title, int32_t version, bool checkSecond,
                   int32_t secondValue) {
  if (title.size() >= sizeof header.title) return false;
  if (std::memcmp(header.title, title.data(), title.size()) != 0 || header.title[title.size()] != '\0') return false;
  if (header.version != version) return false;
  return !checkSecond || header.secondValue == secondValue;
}

void BendCurve(ToneCurve& curve, double gamma) {
  ToneCurve bent;
  bent.v[0] = curve.v[0];
  bent.v[255] = curve.v[255];
  for (int k = 1; k <= 254; ++k) {
    const auto at = static_cast<int>(std::pow(k / 255.0, 1.0 / gamma) * 255.0);
    bent.v[k] = curve.v[std::clamp(at, 0, 255)];
  }
  for (int k = 1; k <= 254; ++k) curve.v[k] = static_cast<uint16_t>((bent.v[k - 1] + bent.v[k + 1]) / 2);
}

int32_t ApplyBalanceGamma(ToneCurve curves[4], int32_t cyan, int32_t magenta, int32_t yellow, int32_t black) {
  Balance b;
  if (const int32_t rc = ReadBalanceFile(&b); rc != kColorOk) return rc;
  const int32_t balance[4] = {cyan, magenta, yellow, black};
  double gamma[4];
  for (int c = 0; c < 4; ++c) {
    // A balance outside -5..+5 names a line the file does not have.
    if (balance[c] < -5 || balance[c] > 5) return kErrCalData;
    gamma[c] = c < 3 ? b.cmy[balance[c] + 5] : b.k[balance[c] + 5];
  }
  for (int c = 0; c < 4; ++c)
    if (gamma[c] != 1.0) BendCurve(curves[c], gamma[c]);
  return kColorOk;
}

void BlendWhiteCurve(ToneCurve& w0, const ToneCurve& w10, const ToneCurve& w20, const ToneCurve& w30,
                     const ToneCurve& w40, int32_t L) {
  if (L < 0 || L > 40) return;
  const ToneCurve* lo;
  const ToneCurve* hi;
  int32_t base;
  if (L <= 10) {
    lo = &w0;
    hi = &w10;
    base = 0;
  } else if (L <= 20) {
    lo = &w10;
    hi = &w20;
    base = 10;
  } else if (L <= 30) {
    lo = &w20;
    hi = &w30;
    base = 20;
  } else {
    lo = &w30;
    hi = &w40;
    base = 30;
  }
  const int32_t f = L - base;
  ToneCurve out;
  for (int i = 0; i < 256; ++i) out.v[i] = static_cast<uint16_t>(((10 - f) * lo->v[i] + f * hi->v[i]) / 10);
  w0 = out;
}

void ExpandCurve(const ToneCurve& a, uint16_t out[kExpandedCurveSize]) {
  for (int j = 0; j < 255; ++j)
    for (int q = 0; q < 16; ++q) out[16 * j + q] = static_cast<uint16_t>(((16 - q) * a.v[j] + q * a.v[j + 1]) / 16);
  out[4080] = a.v[255];
}

void NormalizeWhiteCurve(uint16_t curve[kExpandedCurveSize]) {
  const uint32_t a = curve[4064];
  if (a == 0) return;
  // Entries above entry 4064 (a falling curve) saturate at full ink.
  for (int i = 0; i < 4064; ++i)
    curve[i] = static_cast<uint16_t>(std::min<uint32_t>(curve[i] * 65280u / a, kInk16Full));
  for (int i = 4064; i < 4080; ++i) curve[i] = kInk16Full;
}

ToneCurve BlendLevelCurve(const ToneCurve& c0, const ToneCurve& c10, const ToneCurve& c20, const ToneCurve& c30,
                          const ToneCurve& c40, int32_t L) {
  L = std::clamp(L, 0, 40);
  const ToneCurve* set[5] = {&c0, &c10, &c20, &c30, &c40};
  if (L % 10 == 0) return *set[L / 10];
  const int32_t d = L / 10, e = L % 10;
  ToneCurve out;
  for (int i = 0; i < 256; ++i) out.v[i] = static_cast<uint16_t>((e * set[d + 1]->v[i] + (10 - e) * set[d]->v[i]) / 10);
  return out;
}

ToneCurve BlendChromaCurve(const ToneCurve& c10, const ToneCurve& c20, const ToneCurve& c30, const ToneCurve& c40,
                           int32_t L) {
  // Level 0 is the identity (entry i = 4i), which the file does not store.
  ToneCurve identity;
  for (int i = 0; i < 256; ++i) identity.v[i] = static_cast<uint16_t>(4 * i);
  return BlendLevelCurve(identity, c10, c20, c30, c40, L);
}

bool WhiteWeightRowWhole(std::string_view line) {
  // The fields as ParseWhiteWeightLine cuts them, each a decimal integer.
  auto integer = [](std::string_view f) {
    size_t i = 0;
    while (i < f.size() && (f[i] == ' ' || f[i] == '\t')) ++i;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
    return i < f.size() && f[i] >= '0' && f[i] <= '9';
  };
  size_t start = 0;
  int found = 0;
  const size_t end = std::min<size_t>(line.size(), 100);
  for (size_t p = 1; p < end && found < 13; ++p) {
    if (line[p] != ',') continue;
    if (!integer(line.substr(start, p - start))) return false;
    ++found;
    start = p + 1;
  }
  return found == 13 && integer(line.substr(start));
}

void ParseWhiteWeightLine(std::string_view line, uint8_t row[16]) {
  std::string_view fields[14];
  size_t start = 0;
  int found = 0;
  const size_t end = std::min<size_t>(line.size(), 100);
  for (size_t p = 1; p < end && found < 13; ++p) {
    if (line[p] != ',') continue;
    fields[found++] = line.substr(start, p - start);
    start = p + 1;
  }
  fields[13] = start < line.size() ? line.substr(start) : std::string_view{};
  for (int c = 0; c < 14; ++c) row[c] = static_cast<uint8_t>(ParseInteger(fields[c]) & 0xFF);
  row[14] = row[2];
  row[15] = 0;
}

int32_t LoadCalibration(CalibrationTable* table, const std::filesystem::path& path, int32_t cyan, int32_t magenta,
                        int32_t yellow, int32_t black) {
  if (!IsValidHandle(table)) return kErrCalibration5;
  ToneCurve curves[4];
  if (const int32_t rc = ReadCalibrationFile(path, kCalibrationVersion, curves, 4); rc != kColorOk) return rc;
  if (const int32_t rc = ApplyBalanceGamma(curves, cyan, magenta, yellow, black); rc != kColorOk) return rc;
  ExpandColourSlots(curves, table);
  return kColorOk;
}

int32_t LoadWhiteCalibration(CalibrationTable* table, const std::filesystem::path& path, int32_t cyan, int32_t magenta,
                             int32_t yellow, int32_t black, int32_t whiteLevel, uint16_t whiteFloor, int32_t /*unused*/,
                             int32_t colourOnBlack, int32_t pureCmyk) {
  if (!IsValidHandle(table)) return kErrCalibration5;
  ToneCurve curves[9];
  if (const int32_t rc = ReadCalibrationFile(path, kWhiteCalibrationVersion, curves, 9); rc != kColorOk) return rc;
  if (const int32_t rc = ApplyBalanceGamma(curves, cyan, magenta, yellow, black); rc != kColorOk) return rc;
  BlendWhiteCurve(curves[4], curves[5], curves[6], curves[7], curves[8], whiteLevel);
  ExpandColourSlots(curves, table);
  uint16_t* w = table->slot[kPlaneW];
  ExpandCurve(curves[4], w);
  if (!colourOnBlack && !pureCmyk)
    for (int i = 0; i < kExpandedCurveSize; ++i) w[i] = std::max(w[i], whiteFloor);
  NormalizeWhiteCurve(w);
  return kColorOk;
}

ColorLut* LoadColorLut(const std::filesystem::path& path, int32_t white, int32_t colorOff, int32_t* status) {
  if (status) *status = kColorOk;
  auto fail = [&](int32_t code) {
    if (status) *status = code;
    return InvalidHandle<ColorLut>();
  };
  File f = OpenBinary(path);
  if (!f) return fail(kErrLutOpen);
  ColorFileHeader h{};
  if (!ReadHeader(f.get(), kLutTitle, white ? kLutVersion5 : kLutVersion4, false, 0, &h)) return fail(kErrLutHeader);
  const LutKind kind = !white ? LutKind::FourInk : colorOff ? LutKind::FiveInkColorOff : LutKind::FiveInk;
  ColorLut* lut = CreateColorLut(kind);
  if (!IsValidHandle(lut)) return fail(kErrLutData);
  lut->bits = h.secondValue;
  if (!ReadWords(f.get(), lut->nodes.data(), lut->nodes.size(), kInk12Full)) {
    DeleteColorLut(lut);
    return fail(kErrLutData);
  }
  return lut;
}

int32_t LoadImproveCurve(const std::filesystem::path& path, int32_t level, ToneCurve* curve) {
  if (curve == nullptr) return kErrImproveCurve;
  File f = OpenBinary(path);
  if (!f) return kErrImproveOpen;
  if (!ReadHeader(f.get(), kImproveTitle, kImproveVersion, true, kImproveBits, nullptr)) return kErrImproveHeader;
  ToneCurve c[5];
  if (!ReadCurves(f.get(), c, 5, kCurve10Full)) return kErrImproveData;
  *curve = BlendLevelCurve(c[0], c[1], c[2], c[3], c[4], level);
  return kColorOk;
}

int32_t LoadChromaCurve(ToneCurve* curve, int32_t level) {
  if (curve == nullptr) return kErrChromaData;
  File f = OpenBinary(DriverDirectory() + kChromaFileName);
  if (!f) return kErrChromaOpen;
  if (!ReadHeader(f.get(), kChromaTitle, kChromaVersion, false, 0, nullptr)) return kErrChromaHeader;
  ToneCurve c[4];
  if (!ReadCurves(f.get(), c, 4, kCurve10Full)) return kErrChromaData;
  *curve = BlendChromaCurve(c[0], c[1], c[2], c[3], level);
  return kColorOk;
}

std::string WhiteWeightFileName(int32_t highlight, int32_t resolutionX, int32_t eco) {
  const int32_t h = std::clamp(highlight, 1, 13);
  const int32_t digit = h <= 5 ? 5 : h >= 9 ? 9 : h;
  if (resolutionX != 3) return "QVR800.tvw" + std::to_string(digit);
  if (!eco) return "QVR800_HR.tvw" + std::to_string(digit);
  return "QVR800_HR_ECO.tvw" + std::to_string(h <= 5 ? h : digit);
}

WhiteWeightTable* LoadWhiteWeights(int32_t width, int32_t /*unused*/, int32_t highlight, int32_t resolutionX,
                                   int32_t eco, int32_t printMethod, int32_t* status) {
  if (status) *status = kColorOk;
  auto fail = [&](WhiteWeightTable* table) {
    DeleteWhiteWeightTable(table);
    if (status) *status = kErrWhiteWeightsFile;
    return InvalidHandle<WhiteWeightTable>();
  };
  WhiteWeightTable* table = CreateWhiteWeightTable(width);
  if (table == nullptr) return fail(nullptr);
  table->highlight = highlight;
  table->resolutionX = resolutionX;
  table->eco = eco;
  table->printMethod = printMethod;
  detail::TextFile file;
  if (!file.Open(DriverDirectory() + WhiteWeightFileName(highlight, resolutionX, eco))) return fail(table);
  std::string line;
  // Data lines hold at most 99 characters; each is read whole, so a line of
  // the full length ends with its own line feed instead of adding a row.
  file.ReadLine(line);  // the heading
  while (table->rows < 64 && file.ReadLine(line)) {
    if (EmptyLine(line)) continue;
    // A file is whole or refused, as a missing one is: a row short of its
    // 14 integers, or one that ends the file without its line end (the file
    // was cut inside it), would print other white with no sign why.
    if (line.back() != '\n') return fail(table);
    line.pop_back();
    if (!WhiteWeightRowWhole(line)) return fail(table);
    ParseWhiteWeightLine(line, table->grid[table->rows]);
    ++table->rows;
  }
  // A file without a data row (empty, or its heading alone: a cut copy or a
  // failed edit) is refused as a missing one: read as no rows it would take
  // every white weight to nothing and print no white at all.
  if (table->rows == 0) return fail(table);
  // The row interpolation divides by the step between breakpoints, so
  // breakpoints that do not strictly rise refuse the file (-553).
  for (int32_t i = 1; i < table->rows; ++i)
    if (table->grid[i][0] <= table->grid[i - 1][0]) return fail(table);
  return table;
}

}  // namespace qv::img

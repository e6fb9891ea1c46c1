// Writes a complete set of the model's table files (calibration, balance, LUT,
// contrast, chroma, white weights, AutoSetting and halftone parameters) with
// contents made here: complement-like LUTs, straight calibration curves,
// smooth contrast and chroma curves and plausible white weights. The bytes
// are laid out from the file formats directly, independent of the readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::modelfiles {

enum class LutStyle {
  Complement,       // C, M, Y = 255 - R, G, B; no K: grey stays C = M = Y
  BlackGeneration,  // half of the common grey moves into K
};

struct ModelFileOptions {
  LutStyle lutStyle = LutStyle::Complement;
  bool crlf = true;            // text files end their lines in CR LF, as installed
  int32_t lutBits = 12;        // second header value of the LUT files
  int32_t baseInkLimit = 260;  // AutoSetting: limit at full colour ink volume
  int32_t fixedInkLimit = 240;
  float fixedFactor = 1.0f;
};

// Every file name WriteModelFiles writes.
std::vector<std::string> ModelFileNames();

// The writers' answer when a file (or the folder) cannot be written; the
// cause, naming the file, goes to stderr.
inline constexpr int32_t kWriteFailed = -1;
// Writes every file into dir (created when missing). 0, or kWriteFailed when a
// file cannot be written.
int32_t WriteModelFiles(const std::filesystem::path& dir, const ModelFileOptions& options = {});
// The same into the current machine's spool driver directory; returns it, or
// an empty path on failure.
std::filesystem::path WriteModelFilesToDriverDirectory(const ModelFileOptions& options = {});

// Single files, for tests that craft variants.
using Bytes = std::vector<uint8_t>;
Bytes MakeHeader(const std::string& title, int32_t version, int32_t secondValue);
Bytes MakeCalibrationFile(bool white);  // version 10 with white curves, else 6
Bytes MakeLutFile(bool fiveInk, const std::string& name, const ModelFileOptions& options = {});
Bytes MakeImproveFile();
Bytes MakeChromaFile();
Bytes MakeAutoSettingFile(const ModelFileOptions& options = {});
std::string MakeBalanceFile(const ModelFileOptions& options = {});
std::string MakeWhiteWeightFile(int32_t digit, bool hr, bool eco, const ModelFileOptions& options = {});
std::string MakeHalftoneParamFile(bool white, const ModelFileOptions& options = {});
std::string MakePlatenTableFile(const ModelFileOptions& options = {});  // "QVR800.tvpi"
std::string MakeColorListFile();  // "QVR800.tvt": the advanced dialog's transparent colours

// The node values of a generated LUT for the node input (R, G, B) (each one of
// 0, 16, ..., 240, 255), in plane order K, Y, C, M, W.
void LutNodeValues(const std::string& name, bool fiveInk, LutStyle style, int r, int g, int b, uint16_t out[5]);

int32_t WriteFile(const std::filesystem::path& path, const Bytes& bytes);
int32_t WriteFile(const std::filesystem::path& path, const std::string& text);

}  // namespace qv::modelfiles

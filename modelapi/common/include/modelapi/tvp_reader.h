// The print-data file reader of the model interfaces (and the viewer): one
// job of a print-data file, read record by record up to its end record. It
// keeps the settings the records carry, builds a density image per print
// layer from the raster records plus a total layer, and stops at the first
// fault with a negative code and an English text.
//
// Everything that differs between the models of the family is an entry of
// the reader's model description (TvpReaderModel): the handled-record table
// with its length rules and codes, the plane table, the multipliers, the
// white-gain, print-time and resolution-mode rules. The code below reads
// those entries and never asks which model it runs for.
//
// The read state (a 16 KiB refill buffer) belongs to the reader object, so
// two readers can load at the same time; the refill rule itself is the one
// every model's reader keeps, so results do not depend on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modelapi/codes.h"
#include "params/param_records.h"

namespace qv::modelapi {

class CTvpFile;
struct TvpLayer;

// Codes of the reader and the texts it writes.
namespace tvp {
// The reader's codes are rows of the model interfaces' table (modelapi/codes.h).
using namespace code::tvp;

// The longest text with its plane suffix, terminator included, fits this.
inline constexpr size_t kMessageMin = 48;

// What the buffers of one load (line, preview, layers, total layer) may take
// together; a buffer beyond it counts as not allocated. Every reader starts
// with it: the exports, the viewer and the fuzz targets. The largest file a
// printer of the family prints needs less: a 24 x 24 inch platen with six
// inks, three layers and the total layer (1.45 GiB), or four ink layers and
// the total layer (1.3 GiB).
inline constexpr size_t kFileMemoryLimit = size_t(1536) << 20;

// The family's largest platen, 24 x 24 inches (1/600 inch), in each
// direction: a platen record beyond it is refused (-36) before any buffer is
// sized from it, whatever the model (every platen and roll job any model
// prints stays within it).
inline constexpr uint16_t kFamilyPlatenMax = static_cast<uint16_t>(qv::img::kFamilyPlatenMax);
}  // namespace tvp

// A message buffer of UTF-16 units; texts are ASCII, cut to its capacity.
struct TvpMessage {
  char16_t* text = nullptr;
  size_t capacity = 0;
  void Set(std::string_view s) const;
  void Append(std::string_view s) const;
};

// What a handled record does with its payload.
enum class TvpHandler : uint8_t {
  kPlaten,
  kPrintCount,
  kJobComment,
  kHeadMove,
  kCompress,
  kJobName,
  kWithRoll,
  kSettings2,
  kSettings,
  kIgnored,
  kPlatenName,
  kGraphicsStart,
  kGraphicsEnd,
  kEmpty,
  kDotCount,
  kLineFeed,
  kFastMode,
  kExtraDotCount,  // 40 bytes: the extra-ink estimate from bytes 36-39
  kPlatenHeight,   // 8 bytes: the platen height from byte 0
};

// One handled record: its id, handler and length rule (up to three allowed
// lengths; none: any length), the code and text of a wrong length and of a
// payload cut short by the end of the file.
struct TvpRecordRule {
  uint16_t id;
  TvpHandler handler;
  uint16_t lengths[3];
  int16_t illegalCode;
  const char* illegalText;
  int16_t shortCode;
  const char* shortText;
};

// A raster plane: record id, plane code (high byte group: 0 colour, 1 and 2
// white; low byte channel, 0xFF all white channels), code offset and suffix.
struct TvpPlane {
  uint16_t id;
  uint16_t code;
  int32_t offset;
  const char* suffix;
};

// Contract. One constant object of static storage per model (its
// kReaderModel), never changed, shared by every reader of that model at once.
// Its reader is CTvpFile (tvp_reader.cpp) and the preview and extraction code
// over it (preview.cpp), run on the thread that loads the file: a model
// export, the viewer's dialog thread, a fuzz target. Two files may load on
// two threads at the same time, so the hooks are plain functions of their
// arguments: they keep no state, read only the file they are given (through
// its read accessors; the file owns every buffer) and never load, reset or
// free it. They have no failure result and do not throw: a value a hook
// does not know gets its fallback answer, and faults of the file are the
// reader's to report with its codes.
//   printTimeFactor    by CalcPrintTimeFactor after a successful load (the
//                      extract-info fill, the viewer's job details).
//   resolutionMode,    during Load, at each graphics start, from the values
//   resolutionClass,   read so far; the result is stored as the file's
//   clearsMultiplePass resolution mode / multiple-pass byte.
//   fillInfo           by ExtractDataFile after a successful load and render,
//                      into the caller's record of infoSize bytes, zeroed.
//   renderLayer        by RenderLayerByIndex with the file's BGRA preview
//                      (width x height x 4, owned by the file) and a layer
//                      that has its colour buffer.
struct TvpReaderModel {
  std::span<const TvpRecordRule> records;
  std::span<const TvpPlane> planes;
  // Records and planes the model handles besides those two tables.
  std::span<const TvpRecordRule> moreRecords = {};
  std::span<const TvpPlane> morePlanes = {};
  uint8_t channels;                    // colour densities per pixel
  std::span<const float> multipliers;  // white multiplier by print-mode byte; beyond it 1.0
  float whiteGain;                     // the white raise divides by this...
  float whiteGainTvxpOrRoll;           // ...or this for ".tvxp" files and ink kind 3
  int32_t (*printTimeFactor)(const CTvpFile&);
  uint8_t (*resolutionMode)(uint16_t resolutionX, uint8_t settings2Byte6);
  // Whether the multiple-pass byte G10 is cleared for this value under the
  // driver-settings2 byte 6.
  bool (*clearsMultiplePass)(uint8_t g10, uint8_t settings2Byte6);
  // Driver-settings2 bytes (bit i: byte i) kept with 0xFE read as 0.
  uint32_t settings2FeAsZero;
  // The model's ExtractDataInfo: its size and how a loaded file fills it
  // (the record arrives zeroed).
  size_t infoSize;
  void (*fillInfo)(const CTvpFile& file, uint8_t* info);
  // Platen sizes kept as whole inches (integer division of the 1/600 values).
  bool platenWholeInches = false;
  // Dot counts: the 64-byte form's entry kinds little-endian (else
  // big-endian), and the estimates' products of the 64- and 128-byte forms in
  // double precision (else single).
  bool dotCountKindLittleEndian = false;
  bool dotCountDouble = false;
  // Compress mode 2: rasters inflated and counted; else their payload is
  // passed over and nothing is counted.
  bool inflateRasters = true;
  // A 136-byte dot count: its 128-byte part is examined (channels, the dots
  // flag) before the two estimates are taken; else only the estimates are read.
  bool examineLongDotCount = true;

  // The entries below describe the extra-ink generation; their defaults keep
  // the readers above as they are.
  //
  // Colour cells of `extraInkChannels` values when the ink-set byte has a bit
  // of `extraInkSetBits` (0: never).
  uint8_t extraInkSetBits = 0;
  uint8_t extraInkChannels = 0;
  // Compress modes 16 and 17 are accepted (and their rasters passed over).
  bool extendedCompressModes = false;
  // Ink mode 2 whenever the ink-set byte's white nibble is not 0, else 1
  // (else: 1 only for the ink set 0x10).
  bool inkModeByWhiteNibble = false;
  // Layer kinds carry 16 x graphics-start byte 15 (the extra-ink mode); the
  // total layer's kind is 2, plus 1 with colour and white, plus 16 x (ink
  // set >> 5). Else the total layer's kind is 3.
  bool extraInkLayerKinds = false;
  // The kind bits the split test of a graphics start compares with 1.
  uint8_t splitKindMask = 0xFF;
  // The density code is taken only from graphics starts of a white layer.
  bool densityCodeFromWhiteLayers = false;
  // The resolution class with the vertical resolution (used when set, in
  // place of resolutionMode).
  uint8_t (*resolutionClass)(uint16_t resolutionX, uint16_t resolutionY, uint8_t settings2Byte6) = nullptr;
  // Graphics-start byte 14 bits 1.. of the extra-white factor.
  uint8_t extraWhiteMask = 7;
  // Driver-settings2 bytes kept (bit i: byte i; the others read 0). All by default.
  uint32_t settings2Kept = 0xFFFFFFFFu;
  // The white density factor is looked up by the highlight (driver settings
  // byte 15) for density codes above 0 other than 0x23, 0x3B and 0x3C; else
  // by the density code itself (codes other than 0 and 59).
  bool densityFactorByHighlight = false;
  // Graphics end: rows of 1200 x 900 blocks spread three into four and of
  // 1200 x 600 blocks copied into two, colour and white alike; one white
  // factor (gain x density factor x `extraWhiteFactors`) and no extra layer.
  // Else the white of other resolutions across at 600 down is split over two
  // rows and an extra-white factor makes an extra layer.
  bool extraInkGraphicsEnd = false;
  std::span<const float> extraWhiteFactors = {};
  // The background is made white unless the ink mode is 2 or 3 (else only for 1).
  bool whiteBackgroundUnlessWhiteInk = false;
  // The preview folds the extra inks of a six-value cell into C, M and Y for
  // the layer's extra-ink modes 2 and 3.
  bool previewFoldsExtraInks = false;

  // The entries below describe the older generation's reader.
  //
  // Ids of the record tables this model does not handle: passed over like
  // unlisted ids (-95 when the file ends inside one).
  std::span<const uint16_t> passedOver = {};
  // The model's own preview colours: renders a layer into the file's BGRA
  // preview image in place of the family's forms. With it a layer renders
  // (and ExtractData goes on) unless both the preview image and the layer's
  // colour buffer are missing.
  void (*renderLayer)(const CTvpFile& file, const TvpLayer& layer, uint32_t background, uint8_t* preview) = nullptr;
  // The pass mode is taken from graphics starts of colour layers only (else
  // also from every layer of a job without colour).
  bool passModeFromColourLayers = false;
};

// The record table, the plane table and the white multipliers that the
// family's readers share.
namespace tvp {
extern const TvpRecordRule kFamilyRecords[17];
extern const TvpPlane kFamilyPlanes[14];
extern const float kFamilyMultipliers[13];
}  // namespace tvp

// A layer list entry.
struct TvpLayerEntry {
  int32_t layer;
  uint8_t type;  // 1 colour, 2 white, 3 colour and white, 0 neither
};

// One layer's buffers: densities of `width` x height pixels (the colour
// buffer `channels` densities a pixel), either may be missing.
struct TvpLayer {
  struct Free {
    void operator()(uint16_t* p) const;
  };
  std::unique_ptr<uint16_t, Free> colour;
  std::unique_ptr<uint16_t, Free> white;
  int32_t width = 0;
};

// The 4-channel picture a render fills: blue, green, red, alpha, W x H.
struct PreviewImageDesc {
  int32_t resolutionX = 0, resolutionY = 0;
  int32_t unitFlag = 0;
  int32_t width = 0, height = 0;
  int32_t channels = 4;
  int32_t bitsPerChannel = 8;
  uint8_t* pixels = nullptr;
};

// The refill buffer all byte sources of the reader go through.
class TvpReadState {
 public:
  static constexpr size_t kSize = 16384;
  void Reset(std::FILE* file) {
    file_ = file;
    pos_ = fill_ = kSize;
  }
  // One byte; false at the end of the file.
  bool Byte(uint8_t* b) {
    if (pos_ >= fill_ && !Refill()) return false;
    *b = buffer_[pos_++];
    return true;
  }
  // n bytes; false when the file ends first (the bytes so far are copied).
  bool Read(uint8_t* dst, size_t n);
  bool Skip(uint64_t n);

 private:
  bool Refill();
  std::FILE* file_ = nullptr;
  uint64_t pos_ = kSize, fill_ = kSize;
  uint8_t buffer_[kSize];
};

class CTvpFile {
 public:
  CTvpFile(const TvpReaderModel& model, std::u16string_view path);
  virtual ~CTvpFile();
  CTvpFile(const CTvpFile&) = delete;
  CTvpFile& operator=(const CTvpFile&) = delete;

  // 0 or a negative code; message receives the code's text. background is
  // in and out (0x00BBGGRR).
  int32_t Load(TvpMessage message, uint8_t whitePlane, uint32_t* background, bool headerOnly, bool takeBackground);

  int32_t CountPrintLayers() const;
  int32_t CalcPrintTimeFactor() const { return model_.printTimeFactor(*this); }

  // The buffers of one load together beyond this many bytes count as not
  // allocated (tvp::kFileMemoryLimit unless set; tests set smaller ones).
  void SetAllocationLimit(size_t bytes) { allocationLimit_ = bytes; }
  // Bytes the buffers of the last load asked for in all.
  size_t allocatedBytes() const { return allocated_; }

  // Read accessors.
  const TvpReaderModel& model() const { return model_; }
  const std::u16string& path() const { return path_; }
  bool tvxp() const { return tvxp_; }
  uint8_t inkKind() const { return inkKind_; }
  uint8_t inkSet() const { return inkSet_; }
  float platenWidth() const { return platenWidth_; }
  float platenHeight() const { return platenHeight_; }
  float platenOffsetX() const { return platenOffsetX_; }
  float platenOffsetY() const { return platenOffsetY_; }
  uint16_t resolutionX() const { return resolutionX_; }
  uint16_t resolutionY() const { return resolutionY_; }
  uint8_t colourDotMode() const { return colourDotMode_; }
  uint8_t whiteDotMode() const { return whiteDotMode_; }
  uint8_t resolutionMode() const { return resolutionMode_; }
  uint8_t printMode() const { return printMode_; }
  uint8_t multiplePass() const { return multiplePass_; }
  uint8_t twoLayerPauseFlag() const { return twoLayerPause_[0]; }
  uint8_t twoLayerPauseInterval() const { return twoLayerPause_[1]; }
  uint8_t whiteColourPauseFlag() const { return whiteColourPause_[0]; }
  uint8_t whiteColourPauseInterval() const { return whiteColourPause_[1]; }
  uint8_t doublePrintLevel() const { return doubleLevel_; }
  uint8_t extraWhitePasses() const { return extraWhite_; }
  uint8_t rasterDirection() const { return rasterDirection_; }
  uint16_t copies() const { return copies_; }
  const uint8_t* jobName() const { return jobName_; }        // 128 bytes
  const uint8_t* jobComment() const { return jobComment_; }  // 128 bytes
  const uint8_t* platenName() const { return platenName_; }  // 32 bytes
  const std::optional<std::tm>& jobTime() const { return jobTime_; }
  // Driver settings (record 0x2D) byte i as kept (bytes 6..31, else 0).
  uint8_t Settings(int i) const { return i >= 0 && i < 32 ? settings_[i] : 0; }
  // Driver settings 2 (record 0x2C) byte i as kept (0xFE as 0 for the model's bytes).
  uint8_t Settings2(int i) const { return i >= 0 && i < 32 ? settings2_[i] : 0; }
  uint8_t fastMode() const { return fastMode_; }
  uint8_t withRoll() const { return withRoll_; }
  uint32_t transparentColour() const {
    return uint32_t(settings_[17]) | uint32_t(settings_[18]) << 8 | uint32_t(settings_[19]) << 16;
  }
  uint16_t whiteness() const { return uint16_t(settings_[23] << 8 | settings_[24]); }
  uint32_t colourInk() const { return colourInk_; }
  uint32_t whiteInk() const { return whiteInk_; }
  uint32_t extraInk() const { return extraInk_; }            // record 0xA6, bytes 36-39
  bool hasPlatenHeight() const { return hasPlatenHeight_; }  // record 0xB5 read
  uint8_t platenHeightValue() const { return platenHeightValue_; }
  // Colour values a cell of this job (4, or the model's extra-ink count).
  uint8_t channels() const { return channels_; }
  bool hasDots() const { return hasDots_; }

  // The layer model.
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::vector<TvpLayerEntry>& entries() const { return entries_; }
  uint8_t GetLayerType(int32_t entry) const {
    return entry >= 0 && size_t(entry) < entries_.size() ? entries_[entry].type : 0;
  }
  int32_t layerCount() const { return layer_; }
  const TvpLayer* Layer(int32_t index) const {
    return index >= 0 && size_t(index) < layers_.size() ? &layers_[index] : nullptr;
  }
  int32_t lineBufferSize() const { return lineSize_; }
  uint8_t* preview() { return preview_.get(); }
  const uint8_t* preview() const { return preview_.get(); }

  // Decoders, exposed for tests: PackBits of `count` encoded bytes from the
  // read state into dst from *pos, bounded by `bound`.
  static int32_t DecodePackBits(TvpReadState& in, uint8_t* dst, int64_t* pos, int64_t count, int64_t bound);
  // The dot tables (one and two bits a dot).
  static const uint16_t* DotTable(bool twoBit);

  // Shared by the model descriptions of this family.
  static int32_t PrintTimeFactor(const CTvpFile& f);

 private:
  struct JobState;
  int32_t ParseStream(JobState& js, TvpMessage msg);
  int32_t ParseEscape(JobState& js, TvpMessage msg);
  int32_t ParseSharp(JobState& js, TvpMessage msg);
  int32_t Handle(const TvpRecordRule& rule, uint32_t length, JobState& js, TvpMessage msg);
  int32_t SkipBytes(int64_t n, TvpMessage msg);
  int32_t HandleGraphicsStart(const uint8_t* p, JobState& js, TvpMessage msg);
  int32_t AllocLayerBuffers(const uint8_t* p, JobState& js, TvpMessage msg);
  int32_t ParseRaster(const TvpPlane& plane, int64_t length, JobState& js, TvpMessage msg);
  int32_t DescribeRasterError(int32_t code, const TvpPlane& plane, TvpMessage msg) const;
  int32_t HandleGraphicsEnd(JobState& js, TvpMessage msg);
  int32_t HandleDotCount(const uint8_t* p, uint32_t length, TvpMessage msg);
  int32_t BuildTotalLayer(TvpMessage msg);
  void ResetJobState();
  uint16_t* Allocate(size_t count);
  // Counts bytes against the load's limit; false (nothing counted) beyond it.
  bool Reserve(size_t bytes);
  int32_t PreviewWidthFor(uint8_t colourMode, uint8_t whiteMode) const;
  float Multiplier(uint8_t p) const;
  // The white density factor of the block's density code, when one applies.
  bool WhiteDensityFactor(float* factor) const;

  const TvpReaderModel& model_;
  std::u16string path_;
  bool tvxp_ = false;
  size_t allocationLimit_ = tvp::kFileMemoryLimit;
  size_t allocated_ = 0;
  TvpReadState* read_ = nullptr;
  std::unique_ptr<TvpReadState> readState_;

  uint8_t whitePlane_ = 0;
  uint8_t inkKind_ = 0, inkSet_ = 0;
  float platenWidth_ = 14.0f, platenHeight_ = 16.0f, platenOffsetX_ = 0, platenOffsetY_ = 0;
  uint16_t resolutionX_ = 1200, resolutionY_ = 1200;
  uint8_t colourDotMode_ = 1, whiteDotMode_ = 1, resolutionMode_ = 1;
  uint8_t printMode_ = 0, multiplePass_ = 0;
  uint8_t twoLayerPause_[2] = {}, whiteColourPause_[2] = {};
  uint8_t doubleLevel_ = 0, extraWhite_ = 0, rasterDirection_ = 0, whiteMode_ = 0, layerType_ = 0;
  uint16_t copies_ = 0;
  uint8_t jobName_[128] = {}, jobComment_[128] = {}, platenName_[32] = {};
  std::optional<std::tm> jobTime_;
  uint8_t settings_[32] = {}, settings2_[32] = {};
  uint8_t fastMode_ = 0, withRoll_ = 0;
  uint32_t colourInk_ = 0, whiteInk_ = 0, extraInk_ = 0;
  bool hasDots_ = false, hasPlatenHeight_ = false;
  uint8_t platenHeightValue_ = 0;
  uint8_t channels_ = 4;

  int32_t width_ = 0, height_ = 0, lineSize_ = 0;
  std::vector<TvpLayer> layers_;  // start byte 8 + 2 slots
  size_t entryCapacity_ = 0;      // start byte 9 + 2
  std::vector<TvpLayerEntry> entries_;
  int32_t layer_ = 0;  // current layer index
  bool skipLayer_ = false;
  std::unique_ptr<uint8_t, void (*)(void*)> preview_{nullptr, nullptr};
  size_t previewBytes_ = 0;
};

}  // namespace qv::modelapi

// The print-data file reader: records, raster planes and print layers.
#include "modelapi/tvp_reader.h"

#include <zlib.h>

#include <algorithm>
#include <type_traits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/code_page.h"
#include "platform/text_file.h"

namespace qv::modelapi {

namespace {

uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would run into the sign bit.
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t LE32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// The value of a fully covered pixel. A full raster byte adds 2048 by either dot table and eight
// raster lines fall into one row, so 8 * 2048 = 16384. ParseRaster may add beyond this; the passes
// at the end of a layer and the total layer cap at it.
constexpr uint16_t kFull = 0x4000;
constexpr size_t kPathUnits = 260;

// Sums in 32 bits and stops at 0xFFFF, so overprinted rasters stay at the maximum and don't wrap
// round to a light value.
uint16_t SaturatingAdd(uint16_t a, uint16_t b) {
  const uint32_t s = uint32_t(a) + b;
  return s > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(s);
}

struct DotTables {
  uint16_t oneBit[256];
  uint16_t twoBit[256];
  // Coverage of one raster byte, scaled so that a full byte gives 2048 in both forms. For 0x1B the
  // one-bit table counts four set bits, 256 * 4 = 1024; the two-bit table adds the four dot sizes
  // 0 + 1 + 2 + 3 = 6, and 512 * 6 / 3 = 1024.
  DotTables() {
    for (int b = 0; b < 256; ++b) {
      oneBit[b] = uint16_t(256 * __builtin_popcount(unsigned(b)));
      const int s = (b & 3) + (b >> 2 & 3) + (b >> 4 & 3) + (b >> 6 & 3);
      twoBit[b] = uint16_t(512 * s / 3);
    }
  }
};
const DotTables kDots;

// The case texts end in a blank because DescribeRasterError appends the plane's suffix, as in
// "overflow raw raster. K".
const char* RasterText(int32_t code) {
  switch (code) {
    case tvp::kRasterZlib: return "illegal compress zlib raster. ";
    case tvp::kRasterOrder: return "illegal order raster. ";
    case tvp::kRawOverflow: return "overflow raw raster. ";
    case tvp::kRawIncomplete: return "incomplete raw raster. ";
    case tvp::kPackIncomplete: return "incomplete compress raster. ";
    case tvp::kPackRepeatIncomplete: return "incomplete compress repeat raster. ";
    case tvp::kPackRepeatOverflow: return "overflow compress repeat raster. ";
    case tvp::kPackRawOverflow: return "overflow compress raw raster. ";
    case tvp::kPackRawIncomplete: return "incomplete compress raw raster. ";
    default: return "incomplete start command";  // kIncompleteRasterHeader: the raster header
  }
}

}  // namespace

namespace tvp {

using H = TvpHandler;

// clang-format off
constinit const TvpRecordRule kFamilyRecords[17] = {
    {0x04, H::kPlaten, {32}, kIllegalPlaten, "illegal platen command", kIncompletePlaten, "incomplete platen command"},
    {0x05, H::kPrintCount, {8}, kIllegalPrintCount, "illegal print count command", kIncompletePrintCount, "incomplete print count command"},
    {0x06, H::kJobComment, {}, 0, nullptr, kIncompleteJobComment, "incomplete job comment"},
    {0x08, H::kHeadMove, {8}, kIllegalHeadMove, "illegal head move mode command", kIncompleteHeadMove, "incomplete head move mode command"},
    {0x0B, H::kCompress, {8}, kIllegalCompress, "illegal compress command", kIncompleteCompress, "incomplete compress command"},
    {0x22, H::kJobName, {}, 0, nullptr, kIncompleteJobName, "incomplete job name"},
    {0x2B, H::kWithRoll, {8}, kIllegalWithRoll, "illegal with roll command", kIncompleteWithRoll, "incomplete with roll command"},
    {0x2C, H::kSettings2, {32}, kIllegalSettings, "illegal driver settings2 command", kIncompleteSettings, "incomplete driver settings2 command"},
    {0x2D, H::kSettings, {32}, kIllegalSettings, "illegal driver settings command", kIncompleteSettings, "incomplete driver settings command"},
    {0x33, H::kIgnored, {32}, kIllegalSettings33, "illegal driver settings command", kIncompleteSettings33, "incomplete driver settings command"},
    {0x34, H::kPlatenName, {}, 0, nullptr, kIncompletePlatenName, "incomplete platen name"},
    {0x50, H::kGraphicsStart, {16}, kIllegalGraphicsStart, "illegal graphics start command", kIncompleteGraphicsStart, "incomplete graphics start command"},
    {0x51, H::kGraphicsEnd, {16}, kIllegalGraphicsEnd, "illegal graphics end command", kIncompleteGraphicsEnd, "incomplete graphics end command"},
    {0x52, H::kEmpty, {}, 0, nullptr, 0, nullptr},
    {0x53, H::kDotCount, {64, 128, 136}, kIllegalDotCount, "illegal dot count command", kIncompleteDotCount, "incomplete dot count command"},
    {0x56, H::kLineFeed, {8}, kIllegalLineFeed, "illegal LF command", kIncompleteLineFeed, "incomplete LF command"},
    {0x90, H::kFastMode, {8}, kIllegalFastMode, "illegal FastMode command", kIncompleteFastMode, "incomplete FastMode command"},
};
// clang-format on

constinit const TvpPlane kFamilyPlanes[14] = {
    {0x57, 3, kPlaneBlack, "K"},
    {0x58, 2, kPlaneYellow, "Y"},
    {0x59, 0, kPlaneCyan, "C"},
    {0x5A, 1, kPlaneMagenta, "M"},
    {0x5B, 0x103, kPlaneWhite1, "W1"},
    {0x5C, 0x102, kPlaneWhite4, "W4"},
    {0x5D, 0x100, kPlaneWhite3, "W3"},
    {0x5E, 0x101, kPlaneWhite2, "W2"},
    {0x5F, 0x203, kPlaneWhite5, "W5"},
    {0x60, 0x202, kPlaneWhite8, "W8"},
    {0x61, 0x200, kPlaneWhite7, "W7"},
    {0x62, 0x201, kPlaneWhite6, "W6"},
    {0x63, 0x1FF, kPlaneWhiteAllNormal, "W4ch Normal"},
    {0x64, 0x2FF, kPlaneWhiteAllReverse, "W4ch Reverse"},
};

constinit const float kFamilyMultipliers[13] = {1.0f, 1.0f,  1.0f, 1.0f,  1.0f,  1.0f, 1.0f,
                                                1.0f, 1.25f, 1.5f, 1.75f, 1.25f, 1.5f};

}  // namespace tvp

// Must stay free(): the buffers come from calloc in Allocate, so delete[] would not match.
void TvpLayer::Free::operator()(uint16_t* p) const { std::free(p); }

// Emptying the text first makes Append start at position 0. A message without a buffer is allowed
// and ignored, so callers need not check.
void TvpMessage::Set(std::string_view s) const {
  if (!text || capacity == 0) return;
  text[0] = 0;
  Append(s);
}

// Looks for the terminator within the capacity and goes on from there; what doesn't fit is cut and
// the last unit stays free for the terminator. Each byte becomes one UTF-16 unit, so this suits
// ASCII texts and not multi-byte UTF-8.
void TvpMessage::Append(std::string_view s) const {
  if (!text || capacity == 0) return;
  size_t n = 0;
  while (n < capacity - 1 && text[n] != 0) ++n;
  for (char c : s) {
    if (n >= capacity - 1) break;
    text[n++] = char16_t(uint8_t(c));
  }
  text[n] = 0;
}

// ---- read state ----

bool TvpReadState::Refill() {
  // A block that came back short was the last one, so no further read is tried. It also means that
  // the first fill after a Reset needs fill_ to be at least kSize already.
  if (fill_ < kSize || !file_) return false;
  const size_t got = std::fread(buffer_, 1, kSize, file_);
  fill_ = got;
  pos_ = 0;
  return got > 0;
}

// Copies across block borders until n bytes are delivered. On false the bytes before the end of
// the input have been copied and consumed, and nothing is rewound, so a caller can only give up on
// the record.
bool TvpReadState::Read(uint8_t* dst, size_t n) {
  while (n > 0) {
    if (pos_ >= fill_ && !Refill()) return false;
    const size_t run = std::min<uint64_t>(n, fill_ - pos_);
    std::memcpy(dst, buffer_ + pos_, run);
    pos_ += run;
    dst += run;
    n -= run;
  }
  return true;
}

// Moves through the buffer block by block without seeking, so a skip past the end of the input is
// noticed and returns false. Skipping 0 bytes succeeds even at the end.
bool TvpReadState::Skip(uint64_t n) {
  while (n > 0) {
    if (pos_ >= fill_ && !Refill()) return false;
    const uint64_t run = std::min<uint64_t>(n, fill_ - pos_);
    pos_ += run;
    n -= run;
  }
  return true;
}

// ---- the object ----

struct CTvpFile::JobState {
  // When set, the first graphics start command raises stop, and no layer buffers are allocated.
  bool headerOnly = false;
  // The start command sets started, which sharp commands and the end command require. Both ended
  // and stop leave the loop in ParseStream, but only ended marks a job that was read to its end
  // command.
  bool started = false, ended = false, stop = false;
  uint8_t headMove = 0;
  // How the next rasters are packed: 0 raw, 1 run lengths, 2 zlib where the model inflates it.
  // Each graphics start that isn't skipped and isn't header-only sets it back to 1, so a compress
  // command holds for one layer.
  uint8_t compress = 1;
  // One decoded raster of lineSize_ bytes, shared by all planes. It isn't cleared between rasters;
  // ParseRaster therefore reads only the bytes from start up to where the current data ended.
  std::unique_ptr<uint8_t, void (*)(void*)> line{nullptr, std::free};
  // Set by the line feed record as an absolute line, not a step. Eight lines make one row of the
  // layer.
  int32_t lineNumber = 0;
  // Counts lead bytes seen by ParseStream, not payload bytes. It is tested against zero only, to
  // tell an empty file from one without an end command.
  uint64_t count = 0;
};

// Only the extension is examined, with ASCII letters lowered, so "JOB.TVXP" matches too. A dot in
// a directory name does no harm: "a.b/job" gives ".b/job", which doesn't match.
CTvpFile::CTvpFile(const TvpReaderModel& model, std::u16string_view path) : model_(model), path_(path) {
  const size_t dot = path_.rfind(u'.');
  if (dot != std::u16string::npos) {
    std::u16string ext = path_.substr(dot);
    for (char16_t& c : ext)
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    tvxp_ = ext == u".tvxp";
  }
}

CTvpFile::~CTvpFile() = default;

// Books bytes against the budget of the job. The first test keeps the subtraction in the second
// from wrapping, and comparing with the remainder avoids a sum that could overflow.
bool CTvpFile::Reserve(size_t bytes) {
  if (bytes > allocationLimit_ || allocated_ > allocationLimit_ - bytes) return false;
  allocated_ += bytes;
  return true;
}

// Returns zeroed memory, which the layers need because rasters are added onto what is there. A
// count of 0 becomes 1 so that null means failure and nothing else. When calloc fails the booked
// bytes are given back.
uint16_t* CTvpFile::Allocate(size_t count) {
  if (count == 0) count = 1;
  if (count > SIZE_MAX / sizeof(uint16_t) || !Reserve(count * sizeof(uint16_t))) return nullptr;
  auto* p = static_cast<uint16_t*>(std::calloc(count, sizeof(uint16_t)));
  if (!p) allocated_ -= count * sizeof(uint16_t);
  return p;
}

// Codes beyond the model's table count as factor 1, so an unknown code leaves the density as it
// is.
float CTvpFile::Multiplier(uint8_t p) const { return p < model_.multipliers.size() ? model_.multipliers[p] : 1.0f; }

// Pixels per row, one for each raster byte, rounded up to a multiple of 4. lineSize_ is measured
// in two-bit dots: a 14 inch platen has 4200 bytes. If both planes are one-bit, eight dots share a
// byte and half is enough: (4200 + 7) / 8 * 4 = 2100.
int32_t CTvpFile::PreviewWidthFor(uint8_t colourMode, uint8_t whiteMode) const {
  return colourMode == 0 && whiteMode == 0 ? (lineSize_ + 7) / 8 * 4 : (lineSize_ + 3) / 4 * 4;
}

// Brings every job value back to its default so that one object can load again. The defaults count
// for files that lack the matching record; without a platen record, for instance, the buffers are
// sized for 14 by 16.
void CTvpFile::ResetJobState() {
  inkKind_ = inkSet_ = 0;
  platenWidth_ = 14.0f;
  platenHeight_ = 16.0f;
  platenOffsetX_ = platenOffsetY_ = 0;
  resolutionX_ = resolutionY_ = 1200;
  colourDotMode_ = whiteDotMode_ = resolutionMode_ = 1;
  printMode_ = multiplePass_ = 0;
  twoLayerPause_[0] = twoLayerPause_[1] = whiteColourPause_[0] = whiteColourPause_[1] = 0;
  doubleLevel_ = extraWhite_ = rasterDirection_ = whiteMode_ = layerType_ = 0;
  copies_ = 0;
  std::memset(jobName_, 0, sizeof jobName_);
  std::memset(jobComment_, 0, sizeof jobComment_);
  std::memset(platenName_, 0, sizeof platenName_);
  jobTime_.reset();
  std::memset(settings_, 0, sizeof settings_);
  std::memset(settings2_, 0, sizeof settings2_);
  // These two bytes default to 1, not 0. A settings2 record replaces all 32 bytes, so the defaults
  // hold only until one arrives. Byte 6 goes into the choice of the resolution mode and of the
  // multiple pass clearing.
  settings2_[6] = settings2_[21] = 1;
  fastMode_ = withRoll_ = 0;
  colourInk_ = whiteInk_ = extraInk_ = 0;
  hasDots_ = hasPlatenHeight_ = false;
  platenHeightValue_ = 0;
  channels_ = model_.channels;
  width_ = height_ = lineSize_ = 0;
  layers_.clear();
  entries_.clear();
  entryCapacity_ = 0;
  layer_ = 0;
  skipLayer_ = false;
  preview_.reset();
  previewBytes_ = 0;
  // The budget restarts together with the layers and the preview released above. A buffer kept
  // across this point would no longer be accounted for.
  allocated_ = 0;
}

// Opens the file, resets the job, parses the stream and then adds the total layer. An empty path
// or a failed open returns before ResetJobState, so the values of the previous job are still
// there; after a parse error the object holds what was read up to it.
int32_t CTvpFile::Load(TvpMessage msg, uint8_t whitePlane, uint32_t* background, bool headerOnly, bool takeBackground) {
  if (path_.empty()) return tvp::kEmptyPath;
  whitePlane_ = whitePlane;
  if (!readState_) readState_ = std::make_unique<TvpReadState>();
  read_ = readState_.get();
  // A path the reader cannot hold whole is not opened (a cut path would name another file).
  std::FILE* file = nullptr;
  if (path_.size() < kPathUnits && path_.find(u'\0') == std::u16string::npos)
    // Only a regular file, opened without waiting: a named pipe nobody
    // writes or an endless device (/dev/zero) is refused at once.
    file = platform::OpenRegularFile(platform::Utf16ToUtf8(path_));
  if (!file) return tvp::kOpenFailed;
  read_->Reset(file);
  ResetJobState();
  JobState js;
  js.headerOnly = headerOnly;
  int32_t rc = ParseStream(js, msg);
  // The line buffer is of no use after parsing, so it goes before the total layer is allocated.
  js.line.reset();
  // Depends on the settings record and therefore has to follow the parse. It also happens when the
  // parse failed, as does the white background below, which overrides it.
  if (settings_[16] != 0 && takeBackground && background) *background = transparentColour();
  std::fclose(file);
  // Detaches the reader, which outlives this call, from the file just closed.
  read_->Reset(nullptr);
  // The total is built only from a complete job: after an error or a header-only read the layers
  // are partial or absent.
  if (rc >= 0 && !headerOnly) rc = BuildTotalLayer(msg);
  const bool whiteBackground = model_.whiteBackgroundUnlessWhiteInk ? inkKind_ != 2 && inkKind_ != 3 : inkKind_ == 1;
  if (whiteBackground && background) *background = 0xFFFFFF;
  return rc;
}

// From two entries on, one is taken off for the total layer that BuildTotalLayer appends last:
// three entries mean two print layers. A single entry is counted as it is.
int32_t CTvpFile::CountPrintLayers() const {
  const int32_t n = int32_t(entries_.size());
  return n >= 2 ? n - 1 : n;
}

// Reads one lead byte at a time and hands over to ParseEscape or ParseSharp, which consume their
// whole command; the next lead byte must follow directly. Zero bytes between commands are padding.
// The end command returns from within the loop, so bytes after it are not read, while stop and the
// end of the input fall through to the checks below.
int32_t CTvpFile::ParseStream(JobState& js, TvpMessage msg) {
  int32_t rc = 0;
  while (rc >= 0) {
    if (js.stop) break;
    if (js.ended) return rc;
    uint8_t b;
    if (!read_->Byte(&b)) break;
    ++js.count;
    if (b == 0x00) continue;
    if (b == 0x1B) {
      rc = ParseEscape(js, msg);
    } else if (b == '#') {
      rc = ParseSharp(js, msg);
    } else {
      char text[32];
      std::snprintf(text, sizeof text, "illegal command %02X", b);
      msg.Set(text);
      rc = tvp::kIllegalCommand;
    }
  }
  if (rc < 0) return rc;
  // The end of the input.
  if (!js.ended && !js.headerOnly) {
    msg.Set("nothing job end command");
    rc = tvp::kNoEnd;
  }
  // Overrides the code for a missing end command, and is also the result for an empty file in a
  // header-only read.
  if (js.count == 0) rc = tvp::kEmptyFile;
  return rc;
}

// Both commands open with ESC |10; the next character tells the end command ($) from the start
// command (@). Every result below zero ends the parse, so the error paths need not find the next
// command.
int32_t CTvpFile::ParseEscape(JobState& js, TvpMessage msg) {
  uint8_t head[4];
  if (!read_->Read(head, 4)) {
    msg.Set("incomplete escape command");
    return tvp::kIncompleteEscape;
  }
  if (head[0] != '|' || head[1] != '1' || head[2] != '0') {
    msg.Set("illegal escape command");
    return tvp::kIllegalEscape;
  }
  if (head[3] == '$') {
    // The rest of the end command is consumed before the check for a start, so a cut end command
    // is reported as cut even if no job was started.
    if (!read_->Skip(11)) {
      msg.Set("incomplete end command");
      return tvp::kIncompleteEnd;
    }
    if (!js.started) {
      msg.Set("end command without start command");
      return tvp::kEndWithoutStart;
    }
    js.ended = true;
    return 0;
  }
  if (head[3] != '@') {
    msg.Set("illegal job command");
    return tvp::kIllegalJob;
  }
  uint8_t body[11];
  if (!read_->Read(body, 11)) {
    msg.Set("incomplete start command");
    return tvp::kIncompleteStart;
  }
  if (body[0] != 0x0C) {
    msg.Set("illegal start command");
    return tvp::kIllegalStart;
  }
  int32_t rc = 0;
  if (body[1] != 'P') {
    msg.Set("undefine start command");
    rc = tvp::kUndefineStart;
  } else if (js.started) {
    msg.Set("double start command");
    rc = tvp::kDoubleStart;
  } else {
    // The ink set decides the ink kind and the channel count, both of which size or select buffers
    // later. By the nibble rule 0x20 gives kind 1 and 0x21 gives 2; by the other rule only 0x10
    // gives 1. A with-roll record may later turn 2 into 3.
    inkSet_ = body[7];
    if (model_.inkModeByWhiteNibble)
      inkKind_ = (inkSet_ & 0x0F) != 0 ? 2 : 1;
    else
      inkKind_ = inkSet_ == 0x10 ? 1 : 2;
    channels_ =
        model_.extraInkSetBits && (inkSet_ & model_.extraInkSetBits) ? model_.extraInkChannels : model_.channels;
    js.started = true;
    try {
      // The arrays count against the allocation limit too (tests, fuzzing).
      if ((size_t(body[8]) + 2) * sizeof(TvpLayer) > allocationLimit_ ||
          (size_t(body[9]) + 2) * sizeof(TvpLayerEntry) > allocationLimit_)
        throw std::bad_alloc();
      // The file states how many layers and entries it has. The two spare places leave room for
      // the total layer. Everything that adds a layer or an entry later checks against these
      // sizes, since a file may contain more than it announced.
      layers_.resize(size_t(body[8]) + 2);
      entryCapacity_ = size_t(body[9]) + 2;
      // With the room reserved and every push_back guarded by entryCapacity_, adding entries never
      // reallocates and so cannot throw outside this try block.
      entries_.reserve(entryCapacity_);
    } catch (const std::bad_alloc&) {
      msg.Set("alloc DIB list memory");
      rc = tvp::kAllocList;
    }
  }
  // The result is not tested: if the file is cut here, the next lead byte cannot be read and a
  // full parse ends with the missing end command.
  read_->Skip(16);
  return rc;
}

// A length that is zero or negative skips nothing and succeeds, so lengths with the top bit set
// don't turn into huge unsigned skips.
int32_t CTvpFile::SkipBytes(int64_t n, TvpMessage msg) {
  if (n <= 0) return 0;
  if (!read_->Skip(uint64_t(n))) {
    msg.Set("incomplete undefine command");
    return tvp::kIncompleteUndefine;
  }
  return 0;
}

// After the first '#' come a second one, a 16-bit id and a 32-bit payload length, both big-endian:
// 23 00 57 00 00 00 14 is id 0x57 with 20 bytes. The list of passed-over ids is asked first, so it
// wins over the tables; then records, then planes, and within them the first match counts. Unknown
// ids are skipped by their length.
int32_t CTvpFile::ParseSharp(JobState& js, TvpMessage msg) {
  if (!js.started) {
    msg.Set("sharp command without start command");
    return tvp::kSharpWithoutStart;
  }
  uint8_t head[7];
  if (!read_->Read(head, 7)) {
    msg.Set("incomplete sharp command");
    return tvp::kIncompleteSharp;
  }
  if (head[0] != '#') {
    msg.Set("illegal sharp command");
    return tvp::kIllegalSharp;
  }
  const uint16_t id = BE16(head + 1);
  // Signed on purpose of the tests that follow: a length with the top bit set is negative, which a
  // record takes as 0 and ParseRaster as a cut header.
  const int32_t length = int32_t(BE32(head + 3));
  if (std::find(model_.passedOver.begin(), model_.passedOver.end(), id) != model_.passedOver.end())
    return SkipBytes(length, msg);
  for (const auto& table : {model_.records, model_.moreRecords})
    for (const TvpRecordRule& rule : table)
      if (rule.id == id) return Handle(rule, uint32_t(std::max(length, 0)), js, msg);
  for (const auto& table : {model_.planes, model_.morePlanes})
    for (const TvpPlane& plane : table)
      if (plane.id == id) return ParseRaster(plane, length, js, msg);
  return SkipBytes(length, msg);
}

// Works in two steps. Text records of free length are read and finished in the first switch. The
// others pass the length rule, are read whole into a zeroed buffer and are then interpreted, so
// their cases can index p without reading on.
int32_t CTvpFile::Handle(const TvpRecordRule& rule, uint32_t length, JobState& js, TvpMessage msg) {
  auto fail = [&](int32_t code, const char* text) {
    msg.Set(text);
    return code;
  };
  switch (rule.handler) {
    case TvpHandler::kEmpty: return 0;
    case TvpHandler::kJobComment:
    case TvpHandler::kJobName: {
      // The first 128 bytes are kept, the rest of the payload is passed over.
      uint8_t* field = rule.handler == TvpHandler::kJobName ? jobName_ : jobComment_;
      uint8_t kept[128] = {};
      const uint32_t take = std::min<uint32_t>(length, sizeof kept);
      // Reads into a local copy first, so a cut record leaves the earlier text in place.
      if (!read_->Read(kept, take) || !read_->Skip(length - take)) return fail(rule.shortCode, rule.shortText);
      std::memcpy(field, kept, sizeof kept);
      return 0;
    }
    case TvpHandler::kPlatenName: {
      std::memset(platenName_, 0, sizeof platenName_);
      // The whole payload is consumed even if the name is longer than the field; the surplus is
      // dropped. A byte of 0xFF is treated like a cut record.
      for (uint32_t i = 0; i < length; ++i) {
        uint8_t b;
        if (!read_->Byte(&b) || b == 0xFF) return fail(rule.shortCode, rule.shortText);
        if (i < sizeof platenName_) platenName_[i] = b;
      }
      return 0;
    }
    default: break;
  }
  // A first length of 0 means that the rule sets no length.
  if (rule.lengths[0] != 0 && length != rule.lengths[0] && length != rule.lengths[1] && length != rule.lengths[2])
    return fail(rule.illegalCode, rule.illegalText);
  // Holds the longest listed record, the 136-byte dot count. Zeroing it gives bytes beyond a
  // shorter payload a defined value.
  uint8_t p[136] = {};
  if (length > sizeof p) return fail(rule.illegalCode, rule.illegalText);  // a table without a length rule
  if (!read_->Read(p, length)) return fail(rule.shortCode, rule.shortText);
  switch (rule.handler) {
    case TvpHandler::kPlaten:
      if (p[0] != 1) return fail(tvp::kUndefinePlaten, "undefine platen command");
      // The buffers follow the platen, so one beyond what any printer of the
      // family takes is refused before anything is sized from it.
      if (BE16(p + 2) > tvp::kFamilyPlatenMax || BE16(p + 4) > tvp::kFamilyPlatenMax)
        return fail(tvp::kPlatenTooLarge, "too large platen command");
      // Sizes come in 1/600 inch: 8700 is 14.5 inches. Models with whole inches divide as integers
      // and get 14, which also makes the buffers smaller. The offsets keep their fraction on every
      // model.
      if (model_.platenWholeInches) {
        platenWidth_ = float(BE16(p + 2) / 600);
        platenHeight_ = float(BE16(p + 4) / 600);
      } else {
        platenWidth_ = float(BE16(p + 2) / 600.0);
        platenHeight_ = float(BE16(p + 4) / 600.0);
      }
      platenOffsetX_ = float(BE16(p + 6) / 600.0);
      platenOffsetY_ = float(BE16(p + 8) / 600.0);
      return 0;
    case TvpHandler::kPrintCount: copies_ = BE16(p); return 0;
    case TvpHandler::kHeadMove:
      if (p[0] > 1) return fail(tvp::kUndefineHeadMove, "undefine head move mode command");
      js.headMove = p[0];
      return 0;
    case TvpHandler::kCompress:
      // Codes 16 and 17 are accepted on models with the extended modes, but ParseRaster passes
      // over rasters in these modes without drawing them.
      if (p[0] > 2 && !(model_.extendedCompressModes && (p[0] == 16 || p[0] == 17)))
        return fail(tvp::kUndefinedCompress, "undefined compress command");
      js.compress = p[0];
      return 0;
    case TvpHandler::kWithRoll:
      // Gives 0 without roll, 2 if both bytes are set, and otherwise the first byte itself. Ink
      // kind 2 then becomes 3, which keeps its white layers but selects another white gain.
      withRoll_ = p[0] != 0 && p[1] != 0 ? 2 : p[0];
      if (p[0] != 0 && (inkKind_ == 2 || inkKind_ == 3)) inkKind_ = 3;
      return 0;
    case TvpHandler::kSettings2:
      for (int i = 0; i < 32; ++i) {
        // Both model masks have one bit per settings byte, bit i for byte i. Bytes not kept read
        // as 0; for those in the second mask 0xFE also becomes 0.
        settings2_[i] = (model_.settings2Kept >> i & 1) ? p[i] : 0;
        if ((model_.settings2FeAsZero >> i & 1) && settings2_[i] == 0xFE) settings2_[i] = 0;
      }
      return 0;
    case TvpHandler::kSettings: {
      // The job time is the little-endian field of this record, unlike the big-endian numbers
      // elsewhere. It is kept as local time in jobTime_, and the first six bytes of settings_,
      // which include it, are stored as 0.
      const std::time_t t = std::time_t(LE32(p + 2));
      std::tm local{};
      if (localtime_r(&t, &local)) jobTime_ = local;
      std::memset(settings_, 0, 6);
      std::memcpy(settings_ + 6, p + 6, 26);
      return 0;
    }
    case TvpHandler::kIgnored: return 0;
    case TvpHandler::kGraphicsStart: return HandleGraphicsStart(p, js, msg);
    case TvpHandler::kGraphicsEnd: return HandleGraphicsEnd(js, msg);
    case TvpHandler::kDotCount: return HandleDotCount(p, length, msg);
    case TvpHandler::kLineFeed: js.lineNumber = BE16(p); return 0;
    case TvpHandler::kFastMode: fastMode_ = p[0]; return 0;
    case TvpHandler::kExtraDotCount: extraInk_ = BE32(p + 36); return 0;
    case TvpHandler::kPlatenHeight:
      platenHeightValue_ = p[0];
      hasPlatenHeight_ = true;
      return 0;
    default: return 0;
  }
}

// ---- graphics ----

int32_t CTvpFile::HandleGraphicsStart(const uint8_t* p, JobState& js, TvpMessage msg) {
  // Byte 13 equal to 5 means two-bit dots for both colour and white. Such a start without white,
  // following a layer with one-bit dots for both, is ignored up to its graphics end. Returning
  // before any field is changed keeps the values of the previous layer, including the dot modes
  // this test uses.
  if (p[13] == 5 && p[1] == 0 && layer_ > 0 && colourDotMode_ == 0 && whiteDotMode_ == 0) {
    skipLayer_ = true;
    return 0;
  }
  whiteMode_ = p[1];
  // On models that take the density code from white layers, a layer without white leaves the
  // earlier code standing.
  if (!model_.densityCodeFromWhiteLayers || p[1] != 0) printMode_ = p[2];
  // Bit 0 stands for colour and bit 1 for white, so a layer with both is 3. Models with extra ink
  // kinds add 16 times byte 15: with a value of 2 there, the type is 3 + 32 = 35.
  layerType_ = uint8_t((p[0] ? 1 : 0) + (p[1] ? 2 : 0) + (model_.extraInkLayerKinds ? 16 * p[15] : 0));
  // Byte 3 says how often the layer is listed. The entries all name the same layer buffers, and
  // BuildTotalLayer adds the layer once for each of them.
  for (int i = 0; i < p[3]; ++i) {
    if (entries_.size() >= entryCapacity_) {
      msg.Set("too many layers");
      return tvp::kTooManyLayers;
    }
    entries_.push_back({layer_, layerType_});
  }
  resolutionX_ = BE16(p + 6);
  resolutionY_ = BE16(p + 8);
  resolutionMode_ = model_.resolutionClass ? model_.resolutionClass(resolutionX_, resolutionY_, settings2_[6])
                                           : model_.resolutionMode(resolutionX_, settings2_[6]);
  int32_t rc = 0;
  if (p[5] <= 1) {
    rasterDirection_ = p[5];
    // A header-only read stops after this command, but the fields below are still filled in before
    // the loop sees the flag.
    if (js.headerOnly) {
      js.stop = true;
    } else {
      js.lineNumber = 0;
      js.compress = 1;
      rc = AllocLayerBuffers(p, js, msg);
    }
  } else {
    msg.Set("illegal raster direction command");
    rc = tvp::kIllegalRasterDirection;
  }
  // Keeps the multiple pass value of an earlier layer when this one should not decide it. One kind
  // of model asks for colour in the layer; the other skips only layers without colour in ink sets
  // from 0x10 up.
  if (model_.passModeFromColourLayers ? p[0] != 0 : !(inkSet_ >= 0x10 && p[0] == 0)) {
    multiplePass_ = p[10];
    if (model_.clearsMultiplePass(p[10], settings2_[6])) multiplePass_ = 0;
  }
  if (p[11] != 0 && entries_.size() >= 2) {
    // The last entry belongs to this layer, so the one before it is normally the preceding layer;
    // if this layer was listed twice, it is the layer itself. White over anything but plain kind 1
    // stores the pause as one between two layers, otherwise as one between white and colour.
    const uint8_t previous = entries_[entries_.size() - 2].type & model_.splitKindMask;
    uint8_t* pause = p[1] != 0 && previous != 1 ? twoLayerPause_ : whiteColourPause_;
    pause[0] = p[11];
    pause[1] = p[12];
  }
  // Set only after AllocLayerBuffers has run, which is why that method takes the modes from p and
  // not from these fields. ParseRaster and HandleGraphicsEnd use them for the layer now open.
  colourDotMode_ = p[13] & 3;
  whiteDotMode_ = p[13] >> 2 & 3;
  width_ = PreviewWidthFor(colourDotMode_, whiteDotMode_);
  // Turns the percentage-like byte 12 into four steps with inclusive upper limits: 45 gives 2, 46
  // gives 3 and 71 gives 4. Without the flag bit the earlier level stays.
  if (p[14] & 1) doubleLevel_ = p[12] <= 25 ? 1 : p[12] <= 45 ? 2 : p[12] <= 70 ? 3 : 4;
  extraWhite_ = p[14] >> 1 & model_.extraWhiteMask;
  return rc;
}

// Creates what is still missing for the current layer: the shared line and preview on the first
// call, then the layer's own planes. Buffers that exist are kept with their content.
int32_t CTvpFile::AllocLayerBuffers(const uint8_t* p, JobState& js, TvpMessage msg) {
  auto fail = [&](int32_t code) {
    msg.Set("alloc DIB memory");
    return code;
  };
  if (size_t(layer_) >= layers_.size()) {
    msg.Set("too many layers");
    return tvp::kTooManyLayers;
  }
  if (!js.line) {
    // Line size and height are fixed at the first graphics start; a platen record after that no
    // longer changes them. For 14 by 16 inches that is 16800 / 4 = 4200 bytes and 19200 / 8 = 2400
    // rows.
    lineSize_ = std::max(0, int32_t(platenWidth_ * 1200.0f) / 4);
    height_ = std::max(0, int32_t(platenHeight_ * 1200.0f) / 8);
    if (!Reserve(size_t(std::max(lineSize_, 1)))) return fail(tvp::kAllocLine);
    js.line.reset(static_cast<uint8_t*>(std::calloc(size_t(std::max(lineSize_, 1)), 1)));
    if (!js.line) return fail(tvp::kAllocLine);
  }
  if (!preview_) {
    // The preview is as wide as the widest layer can be.
    width_ = (lineSize_ + 3) / 4 * 4;
    const size_t bytes = size_t(width_) * size_t(height_) * 4;
    if (!Reserve(std::max<size_t>(bytes, 1))) return fail(tvp::kAllocPreview);
    preview_ = {static_cast<uint8_t*>(std::calloc(std::max<size_t>(bytes, 1), 1)), std::free};
    if (!preview_) return fail(tvp::kAllocPreview);
    previewBytes_ = bytes;
  }
  // A layer's buffers are as wide as its own dot modes make the picture, so
  // no later layer can write beyond them.
  TvpLayer& layer = layers_[layer_];
  // The width may be set only while the layer has no buffers, because they are sized and addressed
  // by it.
  if (!layer.colour && !layer.white) layer.width = PreviewWidthFor(p[13] & 3, p[13] >> 2 & 3);
  const size_t pixels = size_t(layer.width) * size_t(height_);
  if (!layer.colour) {
    // The division guards the product with the channel count against overflow before Allocate sees
    // it. Colour is allocated even for a layer without colour, white only if the layer has it.
    layer.colour.reset(pixels > SIZE_MAX / 8 / channels_ ? nullptr : Allocate(pixels * channels_));
    if (!layer.colour) return fail(tvp::kAllocColour);
  }
  if (p[1] != 0 && !layer.white) {
    layer.white.reset(Allocate(pixels));
    if (!layer.white) return fail(tvp::kAllocWhite);
  }
  return 0;
}

// Unpacks count payload bytes into dst from *pos on and leaves *pos behind the last byte written.
// A control byte below 0x80 announces that many plus one literal bytes; from 0x80 up the next byte
// is repeated 257 - c times, so FE 41 gives three times 0x41. Here 0x80 is a run of 129, not the
// no-op of common PackBits. Each run is checked against bound before it is written.
int32_t CTvpFile::DecodePackBits(TvpReadState& in, uint8_t* dst, int64_t* pos, int64_t count, int64_t bound) {
  int64_t remaining = count;
  while (remaining > 0) {
    uint8_t c;
    if (!in.Byte(&c)) return tvp::kPackIncomplete;
    --remaining;
    if (c >= 0x80) {
      const int64_t n = 257 - int64_t(c);
      if (remaining <= 0) return 0;  // a run without its data byte is dropped
      uint8_t d;
      if (!in.Byte(&d)) return tvp::kPackRepeatIncomplete;
      --remaining;
      if (*pos + n > bound) return tvp::kPackRepeatOverflow;
      std::memset(dst + *pos, d, size_t(n));
      *pos += n;
    } else {
      const int64_t n = int64_t(c) + 1;
      if (*pos + n > bound) return tvp::kPackRawOverflow;
      if (!in.Read(dst + *pos, size_t(n))) return tvp::kPackRawIncomplete;
      *pos += n;
      remaining -= n;
    }
  }
  return 0;
}

const uint16_t* CTvpFile::DotTable(bool twoBit) { return twoBit ? kDots.twoBit : kDots.oneBit; }

// Adding the plane's offset gives the same fault a different code for each plane, and the suffix
// names the plane in the text.
int32_t CTvpFile::DescribeRasterError(int32_t code, const TvpPlane& plane, TvpMessage msg) const {
  msg.Set(RasterText(code));
  msg.Append(plane.suffix);
  return code + plane.offset;
}

// Decodes one raster of one plane into the shared line, then adds its dot coverage to a row of the
// current layer. Decoding comes first even where nothing is drawn, so that the input stands at the
// next command and faulty data is still reported.
int32_t CTvpFile::ParseRaster(const TvpPlane& plane, int64_t length, JobState& js, TvpMessage msg) {
  // A payload shorter than its header is a cut header; nothing of it is read.
  uint8_t head[4];
  if (length < 4 || !read_->Read(head, 4)) return DescribeRasterError(tvp::kIncompleteRasterHeader, plane, msg);
  const bool colourPlane = (plane.code >> 8) == 0;
  const uint8_t mode = colourPlane ? colourDotMode_ : whiteDotMode_;
  int64_t start = BE16(head) >> 3, end = BE16(head + 2) >> 3;
  // The margins are given in dots, and the shift turns them into bytes of one-bit dots. Two-bit
  // dots need twice the bytes: a start of 80 is byte 10, or byte 20 in mode 1.
  if (mode == 1) {
    start *= 2;
    end *= 2;
  }
  const int64_t n = length - 4;
  uint8_t* line = js.line.get();
  // Before the first graphics start there is no line; a bound of 0 then makes data run into the
  // overflow errors before anything is written.
  const int64_t bound = line ? lineSize_ : 0;
  int64_t dataEnd = start;
  int32_t rc = 0;
  if (js.compress == 0) {
    // The only use of end: in the raw form both margins and the data must fit the line together.
    // In a line of 4200 bytes, margins of 20 and 20 leave room for 4160.
    if (start + end + n > bound) {
      rc = tvp::kRawOverflow;
    } else if (!read_->Read(line + start, size_t(n))) {
      rc = tvp::kRawIncomplete;
    } else {
      dataEnd = start + n;
    }
  } else if (js.compress == 1) {
    rc = DecodePackBits(*read_, line, &dataEnd, n, bound);
  } else if (!model_.inflateRasters || js.compress != 2) {
    // Passed over whole; nothing of it is counted.
    return SkipBytes(n, msg);
  } else {
    // One zlib stream that fills the line from start, consumed whole.
    z_stream z{};
    // The start is tested first so that no inflate state exists when this branch fails; from the
    // else branch on, each path reaches inflateEnd.
    if (start > bound || inflateInit(&z) != Z_OK) {
      rc = tvp::kRasterZlib;
    } else {
      uint8_t chunk[4096];
      int64_t left = n;
      int zr = Z_OK;
      // zlib gets a valid output pointer even without a line; the output size of 0 keeps it from
      // writing there.
      z.next_out = line ? line + start : chunk;
      z.avail_out = uInt(line ? bound - start : 0);
      while (rc == 0 && left > 0 && zr != Z_STREAM_END) {
        const size_t take = size_t(std::min<int64_t>(left, sizeof chunk));
        if (!read_->Read(chunk, take)) {
          rc = tvp::kRasterZlib;
          break;
        }
        left -= int64_t(take);
        z.next_in = chunk;
        z.avail_in = uInt(take);
        zr = inflate(&z, Z_NO_FLUSH);
        if (zr != Z_OK && zr != Z_STREAM_END) rc = tvp::kRasterZlib;
        // Input left over with a full output means the stream holds more than the line can take. A
        // stream that exactly fills the line may still need its closing bytes from the next chunk,
        // so a full output alone is no error.
        if (zr == Z_OK && z.avail_in > 0 && z.avail_out == 0) rc = tvp::kRasterZlib;  // beyond the line
      }
      // The stream has to end exactly with the payload. A stream that is unfinished or followed by
      // further bytes is refused, and so is an empty payload.
      if (rc == 0 && (zr != Z_STREAM_END || z.avail_in > 0 || left > 0)) {
        read_->Skip(uint64_t(std::max<int64_t>(left, 0)));
        rc = tvp::kRasterZlib;
      }
      if (rc == 0) dataEnd = start + int64_t(z.total_out);
      inflateEnd(&z);
    }
  }
  if (rc < 0) return DescribeRasterError(rc, plane, msg);
  if (skipLayer_ || size_t(layer_) >= layers_.size()) return 0;

  int64_t row = js.lineNumber / 8;
  if (rasterDirection_ == 0) row = height_ - row - 1;
  if (row < 0 || row >= height_) return 0;
  TvpLayer& layer = layers_[layer_];
  // Cuts the raster to the layer's own row and to the current picture width, so a long raster
  // cannot spill into the next row. If start lies beyond the limit the loops below do nothing.
  const int64_t limit = std::min<int64_t>(dataEnd, std::min(layer.width, width_));
  const uint8_t channel = uint8_t(plane.code & 0xFF);
  if (colourPlane) {
    if (!layer.colour || channel >= channels_) return 0;
    // Channels lie interleaved, so px steps by the channel count. One raster byte is one pixel,
    // looked up as coverage.
    const uint16_t* table = DotTable(colourDotMode_ != 0);
    const size_t step = channels_;
    uint16_t* px = layer.colour.get() + (size_t(row) * size_t(layer.width) + size_t(start)) * step + channel;
    for (int64_t k = start; k < limit; ++k, px += step) *px = SaturatingAdd(*px, table[line[k]]);
  } else if (layer.white && (channel == 0xFF || channel == whitePlane_)) {
    // The plane codes 0x1xx and 0x2xx differ only in the high byte, which is not used here, so W1
    // and W5 both count as channel 3 and add to the same white buffer. Channel 0xFF is taken
    // whatever white plane was chosen.
    const uint16_t* table = DotTable(whiteDotMode_ != 0);
    uint16_t* px = layer.white.get() + size_t(row) * size_t(layer.width);
    for (int64_t k = start; k < limit; ++k) px[k] = SaturatingAdd(px[k], table[line[k]]);
  }
  return 0;
}

namespace {

// The lower-left quarter (rows h/2.., columns ..w/2) spread into 2 x 2 blocks
// over the whole buffer; sources are read before anything overwrites them.
void Replicate600(uint16_t* buf, int32_t w, int32_t h, size_t channels) {
  // The order makes working in place possible: with h = 8, row 4 goes to rows 0 and 1, row 5 to 2
  // and 3, and row 7 last to 6 and 7. Within a row x runs from the right, since its targets 2x and
  // 2x + 1 are never left of x.
  for (int32_t src = h / 2; src < h; ++src) {
    const int32_t j = src - h / 2;
    for (int32_t x = w / 2 - 1; x >= 0; --x) {
      // Room for eight channels; the caller doesn't use this function for colour with more.
      uint16_t v[8];
      std::memcpy(v, buf + (size_t(src) * w + x) * channels, channels * sizeof(uint16_t));
      for (int dy = 0; dy < 2; ++dy) {
        const int32_t y = 2 * j + dy;
        if (y >= h) continue;
        for (int dx = 0; dx < 2; ++dx) {
          const int32_t xx = 2 * x + dx;
          if (xx >= w) continue;
          std::memcpy(buf + (size_t(y) * w + xx) * channels, v, channels * sizeof(uint16_t));
        }
      }
    }
  }
}

// White at 600 dpi down and another resolution across: each stored row of
// the lower half (where such a block's rows land) is shared between its two
// target rows, the upper one taking the value less half of it, the lower one
// half (rounded down), over every cell of the row.
void SplitRows600(uint16_t* buf, int32_t w, int32_t h) {
  // The copy is needed because the last source row is also its own lower target. The two halves
  // add up to the stored value again: 5 becomes 3 above and 2 below.
  std::vector<uint16_t> row(size_t(std::max(w, 0)));
  for (int32_t n = h / 2 - 1; n >= 0; --n) {
    const uint16_t* src = buf + size_t(h - 1 - n) * size_t(w);
    std::copy(src, src + w, row.begin());
    uint16_t* upper = buf + size_t(h - 2 - 2 * n) * size_t(w);
    uint16_t* lower = buf + size_t(h - 1 - 2 * n) * size_t(w);
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t half = uint16_t(row[size_t(x)] / 2);
      upper[x] = uint16_t(row[size_t(x)] - half);
      lower[x] = half;
    }
  }
}

// Stored rows of 1200 x 900 blocks (the lower three quarters of the storage
// rows) spread over the whole buffer: row h - 1 - n goes whole into rows
// h - 2 - 4n/3 and h - 1 - 4n/3, later copies overwriting earlier ones, so
// every three stored rows fill four with the first of them doubled. Targets
// never reach a row not yet read.
void SpreadRows900(uint16_t* buf, int32_t w, int32_t h, size_t channels) {
  const size_t row = size_t(w) * channels;
  // With h = 8, rows 2 to 7 are stored and the result is rows 2, 3, 4, 4, 5, 6, 7, 7. Going from
  // the top down matters, as later copies must replace the second row of earlier ones.
  for (int32_t n = 3 * h / 4 - 1; n >= 0; --n) {
    const uint16_t* src = buf + size_t(h - 1 - n) * row;
    const int32_t q = 4 * n / 3;
    // The test against the source row leaves out a copy of a row onto itself, which memcpy does
    // not allow.
    for (const int32_t y : {h - 2 - q, h - 1 - q})
      if (y >= 0 && y != h - 1 - n) std::memcpy(buf + size_t(y) * row, src, row * sizeof(uint16_t));
  }
}

// Stored rows of 1200 x 600 blocks (the lower half) copied whole into two rows each.
void CopyRows600(uint16_t* buf, int32_t w, int32_t h, size_t channels) {
  const size_t row = size_t(w) * channels;
  // With h = 8, row 4 fills rows 0 and 1 and row 7 fills rows 6 and 7. Starting at the top, a row
  // is overwritten only after it has been read.
  for (int32_t n = h / 2 - 1; n >= 0; --n) {
    const uint16_t* src = buf + size_t(h - 1 - n) * row;
    for (const int32_t y : {h - 2 - 2 * n, h - 1 - 2 * n})
      if (y >= 0 && y != h - 1 - n) std::memcpy(buf + size_t(y) * row, src, row * sizeof(uint16_t));
  }
}

}  // namespace

// Returns false if no factor applies and then leaves *factor untouched, so callers may use it only
// after true. Depending on the model the factor is looked up by settings byte 15 or by the print
// mode; the print mode decides in both cases whether there is one.
bool CTvpFile::WhiteDensityFactor(float* factor) const {
  if (model_.densityFactorByHighlight) {
    if (printMode_ == 0 || printMode_ == 0x23 || printMode_ == 0x3B || printMode_ == 0x3C) return false;
    *factor = Multiplier(settings_[15]);
    return true;
  }
  if (printMode_ == 0 || printMode_ == 59) return false;
  *factor = Multiplier(printMode_);
  return true;
}

// Finishes the open layer in a fixed order: stored rows are spread to full height, the white mode
// is applied, and then density, gain and extra white change the white values. Each step takes the
// result of the one before, with rounding and caps, so swapping them changes the values.
int32_t CTvpFile::HandleGraphicsEnd(JobState&, TvpMessage msg) {
  if (skipLayer_) {
    // A skipped layer uses up no layer index, so layer_ stays as it is.
    skipLayer_ = false;
    return 0;
  }
  const int32_t L = layer_;
  TvpLayer* layer = size_t(L) < layers_.size() ? &layers_[L] : nullptr;
  // A layer without buffers still counts, so that later layers keep the numbers their entries were
  // given.
  if (!layer || (!layer->colour && !layer->white)) {
    layer_ = L + 1;
    return 0;
  }
  const int32_t w = layer->width, h = height_;
  const size_t pixels = size_t(w) * size_t(h);
  const bool both600 = resolutionX_ == 600 && resolutionY_ == 600;
  if (layer->white && both600) Replicate600(layer->white.get(), w, h, 1);
  // The limit of eight channels is the size of the pixel buffer in Replicate600.
  if (layer->colour && both600 && channels_ <= 8) Replicate600(layer->colour.get(), w, h, channels_);
  if (model_.extraInkGraphicsEnd) {
    if (resolutionX_ == 1200 && resolutionY_ == 900) {
      if (layer->white) SpreadRows900(layer->white.get(), w, h, 1);
      if (layer->colour) SpreadRows900(layer->colour.get(), w, h, channels_);
    } else if (resolutionX_ == 1200 && resolutionY_ == 600) {
      if (layer->white) CopyRows600(layer->white.get(), w, h, 1);
      if (layer->colour) CopyRows600(layer->colour.get(), w, h, channels_);
    }
  } else if (layer->white && resolutionX_ != 600 && resolutionY_ == 600) {
    SplitRows600(layer->white.get(), w, h);
  }
  uint16_t* white = layer->white.get();
  if (white) {
    // Mode 2 doubles and caps: 5000 becomes 10000, 9000 becomes 16384. The sum is done in 32 bits
    // because a stored value can be as high as 0xFFFF. Mode 3 only caps.
    if (whiteMode_ == 2)
      for (size_t i = 0; i < pixels; ++i) white[i] = uint16_t(std::min<uint32_t>(uint32_t(white[i]) * 2, kFull));
    else if (whiteMode_ == 3)
      for (size_t i = 0; i < pixels; ++i) white[i] = std::min<uint16_t>(white[i], kFull);
    // One-bit white in a layer as wide as two-bit colour fills just the left half of each row, so
    // it is stretched to double width. Running from the right keeps row[x / 2] unread until it is
    // needed.
    if (whiteMode_ != 0 && colourDotMode_ != 0 && whiteDotMode_ == 0) {
      for (int32_t y = h - 1; y >= 0; --y) {
        uint16_t* row = white + size_t(y) * w;
        for (int32_t x = w - 1; x >= 0; --x) row[x] = row[x / 2];
      }
    }
    if (model_.extraInkGraphicsEnd) {
      // One factor: the gain, the density factor and the extra-white entry.
      double f = (settings_[30] & 1) ? 1.0 / double(model_.whiteGain) : 1.0;
      // Multiplying the factors first means one rounding and one cap at the end, whereas the other
      // models round and cap after each step. On this path extra white is just another factor and
      // creates no layer.
      if (float m; WhiteDensityFactor(&m)) f *= double(m);
      if (extraWhite_ > 0 && extraWhite_ < model_.extraWhiteFactors.size())
        f *= double(model_.extraWhiteFactors[extraWhite_]);
      for (size_t i = 0; i < pixels; ++i) white[i] = uint16_t(std::min(16384.0, std::floor(double(white[i]) * f)));
      layer_ = L + 1;
      return 0;
    }
    if (printMode_ > 0 && printMode_ != 59) {
      const float m = Multiplier(printMode_);
      for (size_t i = 0; i < pixels; ++i) white[i] = uint16_t(std::min(16384.0f, std::floor(float(white[i]) * m)));
    }
    if (settings_[30] & 1) {
      // Here the gain is a divisor. The file extension or a job with roll picks the second value.
      const float f = tvxp_ || inkKind_ == 3 ? model_.whiteGainTvxpOrRoll : model_.whiteGain;
      for (size_t i = 0; i < pixels; ++i) white[i] = uint16_t(std::min(16384.0f, std::floor(float(white[i]) / f)));
    }
    if (extraWhite_ > 0) {
      // Extra white turns one layer into two, so both a layer and an entry must still be free.
      if (size_t(L) + 1 >= layers_.size() || entries_.size() >= entryCapacity_) {
        msg.Set("too many layers");
        return tvp::kTooManyLayers;
      }
      TvpLayer moved;
      // The colour plane stays zeroed, so the added layer contributes white only.
      moved.colour.reset(Allocate(pixels * channels_));
      moved.white.reset(Allocate(pixels));
      if (!moved.colour || !moved.white) {
        msg.Set("alloc DIB memory");
        return tvp::kAllocWhite;
      }
      moved.width = w;
      // The extra white pass: (V - 400) / 400 of the layer's white, never below 0.
      const int64_t v = int64_t(whiteness()) - 400;
      uint16_t* extra = moved.white.get();
      for (size_t i = 0; i < pixels; ++i) extra[i] = uint16_t(std::clamp<int64_t>(v * white[i] / 400, 0, 0xFFFF));
      // The extra white takes index L, which the existing entries already name, and the original
      // layer moves to L + 1 with a new entry. The next layer therefore starts at L + 2.
      std::swap(layers_[L], moved);
      layers_[L + 1] = std::move(moved);
      entries_.push_back({L + 1, layerType_});
      layer_ = L + 2;
      return 0;
    }
  }
  layer_ = L + 1;
  return 0;
}

// Adds up all listed layers into one more layer at the end. It has to run after the last graphics
// end, since it takes its index from layer_ and its width from the last layer that set width_.
int32_t CTvpFile::BuildTotalLayer(TvpMessage msg) {
  const int32_t T = layer_;
  if (size_t(T) >= layers_.size() || entries_.size() >= entryCapacity_) {
    msg.Set("too many layers");
    return tvp::kTooManyLayers;
  }
  const bool withWhite = inkKind_ == 2 || inkKind_ == 3;
  const size_t ch = channels_;
  const size_t pixels = size_t(width_) * size_t(height_);
  TvpLayer total;
  total.width = width_;
  total.colour.reset(Allocate(pixels * ch));
  if (withWhite) total.white.reset(Allocate(pixels));
  int32_t rc = 0;
  if (!total.colour || (withWhite && !total.white)) {
    msg.Set("alloc DIB memory");
    rc = tvp::kAllocWhite;
  } else {
    // The total has no entry of its own yet, so it isn't added to itself. A layer listed twice
    // counts twice.
    for (const TvpLayerEntry& e : entries_) {
      const TvpLayer& src = layers_[size_t(e.layer)];
      // Layers can differ in width, so only the common part is added and each side steps by its
      // own row length.
      const int32_t w = std::min(src.width, width_);
      for (int32_t y = 0; y < height_; ++y) {
        if (src.colour) {
          const uint16_t* s = src.colour.get() + size_t(y) * src.width * ch;
          uint16_t* d = total.colour.get() + size_t(y) * width_ * ch;
          // Capped at full coverage after each layer: 10000 + 9000 gives 16384.
          for (size_t i = 0; i < size_t(w) * ch; ++i) d[i] = uint16_t(std::min<uint32_t>(uint32_t(d[i]) + s[i], kFull));
        }
        if (withWhite && src.white) {
          const uint16_t* s = src.white.get() + size_t(y) * src.width;
          uint16_t* d = total.white.get() + size_t(y) * width_;
          for (int32_t i = 0; i < w; ++i) d[i] = uint16_t(std::min<uint32_t>(uint32_t(d[i]) + s[i], kFull));
        }
      }
    }
    layers_[size_t(T)] = std::move(total);
  }
  uint8_t kind = 3;
  // The kind says which inks the total holds. For ink set 0x21 both nibbles are set, so it is 2 +
  // 1 + 16 * 1 = 19; other models use a fixed 3.
  if (model_.extraInkLayerKinds)
    kind = uint8_t(2 + ((inkSet_ >> 4) != 0 && (inkSet_ & 0x0F) != 0 ? 1 : 0) + 16 * (inkSet_ >> 5));
  // Appended even if the buffers could not be allocated; the entry then names a layer without
  // planes, and rc carries the error.
  entries_.push_back({T, kind});
  layer_ = T + 1;
  return rc;
}

// Estimates the ink for white and colour from the dot counts in one of three payload forms. The
// result depends on resolution, dot modes, density and extra white as they stand now, so the
// record must come after the graphics start it belongs to. An unknown kind sets the error but
// doesn't stop the sums.
int32_t CTvpFile::HandleDotCount(const uint8_t* p, uint32_t length, TvpMessage msg) {
  int32_t rc = 0;
  auto undefined = [&] {
    msg.Set("undefine dot count mode command");
    rc = tvp::kUndefineDotCount;
  };
  const bool at1200 = resolutionY_ == 1200;
  // Eight pairs of a kind and a count. Kinds 0 to 3 and 4 to 7 are dots of white and colour, which
  // still need converting; 0x100 to 0x103 and 0x104 to 0x107 are added to the estimates as they
  // are.
  if (length == 64) {
    uint32_t A = 0, B = 0, C = 0, D = 0;
    for (int i = 0; i < 8; ++i) {
      const uint8_t* e = p + 8 * i;
      const uint16_t ch = model_.dotCountKindLittleEndian ? uint16_t(e[0] | e[1] << 8) : BE16(e);
      const uint32_t n = BE32(e + 4);
      if (ch <= 3)
        A += n;
      else if (ch <= 7)
        B += n;
      else if (ch >= 0x100 && ch <= 0x103)
        C += n;
      else if (ch >= 0x104 && ch <= 0x107)
        D += n;
      else
        undefined();
    }
    hasDots_ = A || B || C || D;
    // Single precision for QVR800's files, double for the sister models'.
    auto estimates = [&]<typename Real>(Real) {
      // At 1200 lines, 1000000 white dots give about 20 + 200 = 220, and whiteInk_ becomes (220 +
      // 5) / 10 = 22. The base of 200 or 60 is added only if there are dots at all.
      const Real kw = at1200 ? Real(2e-5) : Real(3.8e-5), kc = at1200 ? Real(1.6e-5) : Real(3.8e-5);
      return std::pair{A ? uint32_t(Real(A) * kw + Real(200)) : 0u, B ? uint32_t(Real(B) * kc + Real(60)) : 0u};
    };
    const auto [a, b] = model_.dotCountDouble ? estimates(double{}) : estimates(float{});
    whiteInk_ = (a + 5 + C) / 10;
    colourInk_ = (b + 5 + D) / 10;
    return rc;
  }
  // The long form carries finished ink values at its end. Models that don't examine it take these
  // and leave the eight entries, and hasDots_, alone.
  if (length == 136 && !model_.examineLongDotCount) {
    whiteInk_ = BE32(p + 128);
    colourInk_ = BE32(p + 132);
    return 0;
  }
  uint32_t w[3] = {}, c[3] = {};
  for (int i = 0; i < 8; ++i) {
    const uint8_t* e = p + 16 * i;
    // Each 16-byte entry has its kind in the first byte and three counts, one per dot size, from
    // byte 4 on.
    uint32_t* sums = e[0] <= 3 ? w : e[0] <= 7 ? c : nullptr;
    if (!sums) {
      undefined();
      continue;
    }
    for (int k = 0; k < 3; ++k) sums[k] += BE32(e + 4 + 4 * k);
  }
  hasDots_ = w[0] || w[1] || w[2] || c[0] || c[1] || c[2];
  // For the examined long form the sums serve only to check the kinds and to set hasDots_; the ink
  // values are still those given in the record.
  if (length == 136) {
    whiteInk_ = BE32(p + 128);
    colourInk_ = BE32(p + 132);
    return rc;
  }
  // The estimate's products in the model's precision, as for the 64-byte form.
  auto estimate = [&]<typename Real>(Real) {
    // The counts are taken before density is applied, so they are scaled by the same factor as the
    // white pixels in HandleGraphicsEnd.
    if (float m; WhiteDensityFactor(&m))
      for (uint32_t& s : w) s = uint32_t(Real(s) * Real(m));
    // Covers the layer and its extra white together: with a whiteness of 600, 1000 dots become
    // 1500. The 64-bit product keeps large counts from wrapping.
    if (extraWhite_ > 0)
      for (uint32_t& s : w) s = uint32_t(uint64_t(s) * whiteness() / 400);
    // Terms in the order each firmware adds them (the sister models' sum
    // starts with the middle dot size).
    auto value = [](const uint32_t* s, bool twoBit, const Real* k, Real base) -> uint32_t {
      // One-bit layers have a single dot size, so only the first count enters. The order of the
      // terms matters because floating-point sums round after each addition, and the cast then
      // cuts the fraction.
      if (twoBit) {
        if (uint64_t(s[0]) + s[1] + s[2] == 0) return 0;
        if constexpr (std::is_same_v<Real, double>)
          return uint32_t(Real(s[1]) * k[1] + Real(s[0]) * k[0] + Real(s[2]) * k[2] + base);
        else
          return uint32_t(Real(s[0]) * k[0] + Real(s[1]) * k[1] + Real(s[2]) * k[2] + base);
      }
      return s[0] ? uint32_t(Real(s[0]) * k[0] + base) : 0;
    };
    static constexpr Real kWhite1200[3] = {Real(2e-5), Real(1e-5), Real(4e-6)};
    static constexpr Real kColour1200[3] = {Real(1.6e-5), Real(8e-6), Real(3.2e-6)};
    static constexpr Real kOther[3] = {Real(3.8e-5), Real(2e-5), Real(9.92e-6)};
    return std::pair{value(w, whiteDotMode_ != 0, at1200 ? kWhite1200 : kOther, Real(200)),
                     value(c, colourDotMode_ != 0, at1200 ? kColour1200 : kOther, Real(60))};
  };
  const auto [wv, cv] = model_.dotCountDouble ? estimate(double{}) : estimate(float{});
  // Rounds to the nearest ten units: 224 gives 22, 225 gives 23.
  whiteInk_ = (wv + 5) / 10;
  colourInk_ = (cv + 5) / 10;
  return rc;
}

// Works in integers, and each step cuts its fraction, so the order of the steps is part of the
// result. With method 0, print mode 35 and a base of 12, v is 12 * 12 = 144 and the factor 144 *
// 10 / 4 = 360.
int32_t CTvpFile::PrintTimeFactor(const CTvpFile& f) {
  const int32_t method = f.Settings2(14) == 2 ? 2 : f.Settings2(16) != 0 ? 1 : 0;
  const uint8_t p = f.printMode();
  // Method 1 uses 10 whatever the print mode; the special weights apply to methods 0 and 2 only.
  const int32_t m = method == 1 ? 10 : p == 35 ? 12 : p == 60 ? 14 : p == 59 ? 15 : 10;
  const int32_t b = f.Settings(14);
  // With multiple passes only the part above 8 is weighted and the first 8 count 10 each: 12 with
  // weight 12 gives 4 * 12 + 80 = 128 in place of 144. At weight 10 both forms agree.
  int32_t v = f.multiplePass() != 0 ? (b - 8) * m + 80 : b * m;
  if (f.Settings(10) != 0) v *= 2;
  // Fast mode counts for method 0 only. The fraction is cut before the last division: 144 becomes
  // 129, and the result 322.
  if (method == 0 && f.fastMode() != 0) v = int32_t(v * 0.9);
  return method == 1 ? v * 10 / 6 : v * 10 / 4;
}

}  // namespace qv::modelapi

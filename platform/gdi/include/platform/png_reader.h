// PNG files and bytes decoded by one set of rules, for every road that
// prints a picture (the model interfaces' one-call printing, the rendering
// host):
//
// - 16-bit samples keep their high byte; 1-, 2- and 4-bit samples and
//   palettes become 8-bit samples; a transparency chunk becomes an alpha
//   channel; grey with alpha gets its grey in all three colours.
// - The colour-space chunks (gAMA, cHRM, iCCP, sRGB) and every other
//   ancillary chunk but the transparency are skipped: samples are printed as
//   the file stores them.
// - Rows come out as 8 bits grey, 24 bits blue, green, red or 32 bits blue,
//   green, red, alpha, top row first.
//
// A picture is decoded a band of rows at a time (RowReader), so it costs the
// rows being used, never the whole picture: a file whose data break after a
// few rows fails after those rows, whatever its header claims. A header
// claiming more pixels than its compressed data can hold (deflate packs at
// most 1032 bytes into one) is refused before any row is decoded.
//
// An interlaced picture gives its first row only once its last pass is in,
// so it is held whole: its passes' rows as they decode (a picture whose data
// break costs what it gave), and a picture that would take more than
// kMaxInterlacedBytes in its decoded layout is refused before any row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace qv::platform::png {

// The largest side any road decodes.
inline constexpr uint32_t kMaxSide = 32768;
// The most an interlaced picture may take, decoded (8192 x 8192 at 32 bits).
inline constexpr uint64_t kMaxInterlacedBytes = uint64_t(256) << 20;

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitsPerPixel = 0;  // 8, 24 or 32
  size_t rowBytes = 0;   // width * bitsPerPixel / 8
};

// True when the eight bytes are the PNG signature.
bool HasSignature(const uint8_t* head, size_t size);

// A picture read a band of rows at a time, top row first.
class RowReader {
 public:
  RowReader();
  ~RowReader();
  RowReader(RowReader&&) noexcept;
  RowReader& operator=(RowReader&&) noexcept;

  // Opens the picture and reads its header; false when the file is not a
  // regular file (a named pipe, a device, a folder: refused at once, never
  // waited on; opened by platform::OpenRegularFile), the input is no PNG, is
  // cut before its first row, a side is 0 or above maxSide, or the header
  // claims more than the data hold (an interlaced picture also past
  // kMaxInterlacedBytes). The FILE form reads an open regular file from its
  // start and takes it (closed with the reader, or at once on failure). A
  // message (English, for a tool's output) in error().
  bool Open(const std::filesystem::path& path, uint32_t maxSide);
  bool Open(std::FILE* file, uint32_t maxSide);
  bool Open(const uint8_t* data, size_t size, uint32_t maxSide);  // the bytes must outlive the reader

  const Layout& layout() const;
  // Rows handed out so far.
  uint32_t rowsRead() const;
  // Decodes the next count rows into out, row i at out + i * stride. False
  // when fewer rows are left, or the data are cut or damaged; the reader is
  // then done and every later call fails. The call that reads the last row
  // also checks the rest of the file (the image data's end), so a picture
  // fully read is a good one.
  bool Read(uint8_t* out, size_t stride, uint32_t count);
  const std::string& error() const;

  struct State;  // the decoding's own (png_reader.cpp)

 private:
  bool Start(uint32_t maxSide);
  std::unique_ptr<State> s_;
};

// A RowReader run on a thread of its own ahead of the one taking its rows:
// bands of rows wait decoded in a bounded queue (about `budget` bytes of
// rows), so decoding overlaps the caller's work and the picture still costs
// a queue of rows whatever its size. Rows come out in order. Where no thread
// can be started the rows are decoded as they are asked for.
class AheadReader {
 public:
  // Takes an opened reader and starts decoding.
  AheadReader(RowReader reader, size_t budget);
  ~AheadReader();  // stops the decoding thread (it ends at its next band)
  AheadReader(const AheadReader&) = delete;
  AheadReader& operator=(const AheadReader&) = delete;

  const Layout& layout() const;
  // The next row (rowBytes bytes), valid until the next call; null once
  // every row was taken or when decoding failed (failed() tells which).
  const uint8_t* NextRow();
  bool failed() const;
  // The reader's message once failed().
  std::string error() const;

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// Where the rows of a whole picture go (ReadMemory). Begin is called once,
// after the header passed every check and before any row is decoded; it
// returns false to refuse the picture. Row(i) is then asked for each top-down
// row i (rowBytes bytes) in order, just before the row is decoded into it.
class RowTarget {
 public:
  virtual bool Begin(const Layout& layout) = 0;
  virtual uint8_t* Row(uint32_t row) = 0;

 protected:
  ~RowTarget() = default;
};

// Decodes the bytes whole into the target (pictures small enough to hold,
// such as a resource's bitmap). False as RowReader's Open and Read, or when
// the target refuses; the message in *error when given.
bool ReadMemory(const uint8_t* data, size_t size, uint32_t maxSide, RowTarget& target, std::string* error = nullptr);

}  // namespace qv::platform::png

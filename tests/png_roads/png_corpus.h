// PNG pictures of every shape a user brings, written with libpng from known
// samples, with the pixels each road must read from them worked out from the
// samples alone (never by decoding the file).
#pragma once

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qv::test::png {

struct Shape {
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool transparency = false;  // a tRNS chunk: the palette's alpha, or a grey or RGB key
  bool interlaced = false;
  std::vector<std::string> chunks;  // ancillary chunks put after IHDR: "gAMA", "sRGB", "cHRM", "iCCP", "pHYs"
};

// Top-down blue, green, red, alpha, as the one PNG decoding gives them, and
// its depth (8 grey, 24 colour, 32 with alpha).
struct Pixels {
  uint32_t width = 0, height = 0;
  int bitsPerPixel = 0;
  std::vector<uint8_t> bgra;
};

inline std::string ShapeName(const Shape& s) {
  const char* kind = s.colourType == PNG_COLOR_TYPE_GRAY         ? "grey"
                     : s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? "grey+alpha"
                     : s.colourType == PNG_COLOR_TYPE_PALETTE    ? "palette"
                     : s.colourType == PNG_COLOR_TYPE_RGB        ? "rgb"
                                                                 : "rgba";
  std::string n = std::string(kind) + " " + std::to_string(s.bitDepth);
  if (s.transparency) n += " tRNS";
  if (s.interlaced) n += " interlaced";
  for (const std::string& c : s.chunks) n += " " + c;
  return n;
}

// Every colour type at every depth it allows, with and without tRNS.
inline std::vector<Shape> AllShapes() {
  std::vector<Shape> shapes;
  auto add = [&](int type, std::initializer_list<int> depths, bool trns) {
    for (int d : depths) {
      shapes.push_back({type, d, false, false, {}});
      if (trns) shapes.push_back({type, d, true, false, {}});
    }
  };
  add(PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true);
  add(PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false);
  add(PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true);
  add(PNG_COLOR_TYPE_RGB, {8, 16}, true);
  add(PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false);
  return shapes;
}

class Picture {
 public:
  Picture(const Shape& shape, uint32_t width, uint32_t height) : shape_(shape), width_(width), height_(height) {
    channels_ = shape.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                : shape.colourType == PNG_COLOR_TYPE_RGB      ? 3
                : shape.colourType == PNG_COLOR_TYPE_RGBA     ? 4
                                                              : 1;
    const uint32_t most = (1u << shape.bitDepth) - 1;
    uint32_t seed = 12345u + uint32_t(shape.colourType * 31 + shape.bitDepth);
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    samples_.resize(size_t(width) * height * channels_);
    for (uint32_t& v : samples_) v = next() % (most + 1);
    // Alpha samples of 0 and full strength in every picture.
    if ((channels_ == 2 || channels_ == 4) && samples_.size() >= 2 * size_t(channels_)) {
      samples_[channels_ - 1] = 0;
      samples_[2 * channels_ - 1] = most;
    }
    if (shape.colourType == PNG_COLOR_TYPE_PALETTE) {
      for (uint32_t i = 0; i <= most; ++i) palette_.push_back({png_byte(next()), png_byte(next()), png_byte(next())});
      if (shape.transparency)  // fewer entries than colours: the rest are opaque
        for (uint32_t i = 0; i < (most + 1 + 1) / 2; ++i) paletteAlpha_.push_back(png_byte(i == 0 ? 0 : next()));
    }
    if (shape.transparency && shape.colourType != PNG_COLOR_TYPE_PALETTE)
      key_.assign(samples_.begin(), samples_.begin() + channels_);  // the first pixel's colour is transparent
  }

  // The file's bytes; chunks of the shape are put right after IHDR.
  std::vector<uint8_t> Encode() const {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
          auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
          o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, width_, height_, shape_.bitDepth, shape_.colourType,
                 shape_.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette_.empty()) png_set_PLTE(png, info, palette_.data(), int(palette_.size()));
    png_color_16 key{};
    if (!paletteAlpha_.empty()) png_set_tRNS(png, info, paletteAlpha_.data(), int(paletteAlpha_.size()), nullptr);
    if (!key_.empty()) {
      if (channels_ == 1) {
        key.gray = png_uint_16(key_[0]);
      } else {
        key.red = png_uint_16(key_[0]);
        key.green = png_uint_16(key_[1]);
        key.blue = png_uint_16(key_[2]);
      }
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const std::vector<std::vector<uint8_t>> rows = PackedRows();
    const int passes = shape_.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
      for (const auto& row : rows) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    for (auto it = shape_.chunks.rbegin(); it != shape_.chunks.rend(); ++it) InsertAfterHeader(out, *it);
    return out;
  }

  // What the one decoding gives: 16 bits to the high byte, low depths
  // scaled to 8 bits, a key colour or palette alpha as alpha.
  Pixels Expected() const {
    Pixels p{width_, height_, 0, {}};
    const bool alpha = channels_ == 2 || channels_ == 4 || shape_.transparency;
    p.bitsPerPixel = alpha ? 32 : (channels_ == 1 && shape_.colourType != PNG_COLOR_TYPE_PALETTE) ? 8 : 24;
    auto eight = [this](uint32_t v) {
      return shape_.bitDepth == 16 ? uint8_t(v >> 8) : uint8_t(v * 255u / ((1u << shape_.bitDepth) - 1));
    };
    for (size_t i = 0; i < size_t(width_) * height_; ++i) {
      const uint32_t* s = &samples_[i * channels_];
      uint8_t b = 0, g = 0, r = 0, a = 255;
      if (shape_.colourType == PNG_COLOR_TYPE_PALETTE) {
        r = palette_[s[0]].red;
        g = palette_[s[0]].green;
        b = palette_[s[0]].blue;
        if (s[0] < paletteAlpha_.size()) a = paletteAlpha_[s[0]];
      } else if (channels_ <= 2) {
        r = g = b = eight(s[0]);
        if (channels_ == 2) a = eight(s[1]);
      } else {
        r = eight(s[0]);
        g = eight(s[1]);
        b = eight(s[2]);
        if (channels_ == 4) a = eight(s[3]);
      }
      if (!key_.empty() && std::equal(key_.begin(), key_.end(), s)) a = 0;
      const uint8_t px[4] = {b, g, r, a};
      p.bgra.insert(p.bgra.end(), px, px + 4);
    }
    return p;
  }

  // A chunk of the given type and data after IHDR, with its CRC.
  static void InsertChunk(std::vector<uint8_t>& file, size_t at, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> c(4);
    const uint32_t n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i) c[size_t(i)] = uint8_t(n >> (24 - 8 * i));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), c.data() + 4, uInt(c.size() - 4)));
    for (int i = 0; i < 4; ++i) c.push_back(uint8_t(crc >> (24 - 8 * i)));
    file.insert(file.begin() + std::ptrdiff_t(at), c.begin(), c.end());
  }
  static constexpr size_t kAfterHeader = 8 + 25;

 private:
  std::vector<std::vector<uint8_t>> PackedRows() const {
    std::vector<std::vector<uint8_t>> rows;
    const size_t perRow = size_t(width_) * channels_;
    for (uint32_t y = 0; y < height_; ++y) {
      std::vector<uint8_t> row((perRow * size_t(shape_.bitDepth) + 7) / 8, 0);
      for (size_t i = 0; i < perRow; ++i) {
        const uint32_t v = samples_[y * perRow + i];
        if (shape_.bitDepth == 16) {
          row[2 * i] = uint8_t(v >> 8);
          row[2 * i + 1] = uint8_t(v);
        } else if (shape_.bitDepth == 8) {
          row[i] = uint8_t(v);
        } else {
          const size_t bit = i * size_t(shape_.bitDepth);
          row[bit / 8] |= uint8_t(v << (8 - shape_.bitDepth - bit % 8));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  static void InsertAfterHeader(std::vector<uint8_t>& file, const std::string& type) {
    std::vector<uint8_t> data;
    if (type == "gAMA") {
      data = {0, 1, 0x11, 0x70};  // 70000: a gamma far from sRGB's 45455
    } else if (type == "sRGB") {
      data = {0};
    } else if (type == "cHRM") {
      data.assign(32, 0);
      for (size_t i = 0; i < 32; i += 4) data[i + 2] = uint8_t(0x40 + i);
    } else if (type == "pHYs") {
      data = {0, 0, 0x5C, 0x6F, 0, 0, 0x5C, 0x6F, 1};  // 23663 per metre: 600 dpi
    } else if (type == "iCCP") {
      // A named profile, deflated; the decoding never reads it.
      const char name[] = "profile";
      data.assign(name, name + sizeof name);
      data.push_back(0);
      uLongf n = compressBound(128);
      std::vector<uint8_t> packed(n);
      const std::vector<uint8_t> profile(128, 7);
      compress(packed.data(), &n, profile.data(), uLong(profile.size()));
      data.insert(data.end(), packed.begin(), packed.begin() + std::ptrdiff_t(n));
    }
    InsertChunk(file, kAfterHeader, type.c_str(), data);
  }

  Shape shape_;
  uint32_t width_, height_;
  int channels_ = 1;
  std::vector<uint32_t> samples_;
  std::vector<png_color> palette_;
  std::vector<png_byte> paletteAlpha_;
  std::vector<uint32_t> key_;
};

// The IHDR of a file rewritten to claim width x height (its CRC made good):
// a header that lies about the size of what follows.
inline void ClaimSize(std::vector<uint8_t>& file, uint32_t width, uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    file[16 + size_t(i)] = uint8_t(width >> (24 - 8 * i));
    file[20 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
  }
  const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), file.data() + 12, 17));
  for (int i = 0; i < 4; ++i) file[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
}

// The IHDR of a file rewritten to say Adam7 interlacing (its CRC made good).
inline void SetInterlaced(std::vector<uint8_t>& file) {
  file[28] = 1;
  const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), file.data() + 12, 17));
  for (int i = 0; i < 4; ++i) file[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
}

// --- Files written chunk by chunk ---

// The file of a picture whose image data are given as they stand: the
// signature, IHDR, the chunks given (PLTE, tRNS...), the data in IDAT chunks
// of 64 KiB and IEND, each chunk with its CRC.
inline std::vector<uint8_t> RawPng(uint32_t width, uint32_t height, int bitDepth, int colourType,
                                   const std::vector<uint8_t>& imageData,
                                   const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks = {}) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&file](const char* type, const uint8_t* data, size_t n) {
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(uint32_t(n) >> (24 - 8 * i)));
    const size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data, data + n);
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), file.data() + start, uInt(file.size() - start)));
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(crc >> (24 - 8 * i)));
  };
  uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = uint8_t(width >> (24 - 8 * i));
    header[4 + i] = uint8_t(height >> (24 - 8 * i));
  }
  header[8] = uint8_t(bitDepth);
  header[9] = uint8_t(colourType);
  chunk("IHDR", header, sizeof header);
  for (const auto& c : chunks) chunk(c.first.c_str(), c.second.data(), c.second.size());
  for (size_t at = 0; at < imageData.size(); at += 65536)
    chunk("IDAT", imageData.data() + at, std::min<size_t>(65536, imageData.size() - at));
  chunk("IEND", nullptr, 0);
  return file;
}

// The zlib stream of `rows` rows of rowBytes bytes each (row(y, bytes) fills
// one), filter byte 0 before each, at the strongest compression. Unfinished
// (flushed to a byte boundary) when finish is false, so more can follow.
template <typename RowFn>
std::vector<uint8_t> DeflateRows(uint32_t rows, size_t rowBytes, RowFn row, bool finish = true) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> in(rowBytes + 1), out;
  std::vector<uint8_t> chunk(1 << 16);
  auto run = [&](int flush) {
    do {
      z.next_out = chunk.data();
      z.avail_out = uInt(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  for (uint32_t y = 0; y < rows; ++y) {
    in[0] = 0;
    row(y, in.data() + 1);
    z.next_in = in.data();
    z.avail_in = uInt(in.size());
    run(Z_NO_FLUSH);
  }
  run(finish ? Z_FINISH : Z_SYNC_FLUSH);
  deflateEnd(&z);
  return out;
}

// The image data of a picture that breaks after `good` rows: those rows,
// then `junk` bytes of 0xFF (a deflate block of the reserved type, which no
// inflater takes).
template <typename RowFn>
std::vector<uint8_t> BrokenAfter(uint32_t good, size_t rowBytes, RowFn row, size_t junk) {
  std::vector<uint8_t> data = DeflateRows(good, rowBytes, row, false);
  data.insert(data.end(), junk, 0xFF);
  return data;
}

// The large pictures of the memory tests:
// - 30000 x 30000 RGBA whose image data give four rows and then junk, 3.5 MB
//   in all so its header passes the claimed-to-compressed bound (3.6 GB of
//   samples, deflate's 1032 to one);
inline std::vector<uint8_t> LyingRgba() {
  const uint32_t side = 30000;
  const size_t rowBytes = size_t(side) * 4;
  return RawPng(side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                BrokenAfter(
                    4, rowBytes, [](uint32_t y, uint8_t* p) { std::memset(p, int(40 + y), size_t(30000) * 4); },
                    size_t(3500) << 10));
}
// - 8000 x 8000 RGBA interlaced (244 MiB decoded, under the ceiling of an
//   interlaced picture) whose data give four rows of its first pass and then
//   junk, enough for the bound;
inline std::vector<uint8_t> LyingInterlaced() {
  const uint32_t side = 8000;
  const size_t passRowBytes = size_t(side / 8) * 4;
  std::vector<uint8_t> file =
      RawPng(side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA,
             BrokenAfter(
                 4, passRowBytes, [](uint32_t y, uint8_t* p) { std::memset(p, int(90 + y), size_t(8000 / 8) * 4); },
                 size_t(256) << 10));
  SetInterlaced(file);
  return file;
}
// - a real 1-bit grey picture of 32768 x 32768 in bands of stripes;
inline std::vector<uint8_t> GenuineOneBit() {
  const uint32_t side = 32768;
  return RawPng(side, side, 1, PNG_COLOR_TYPE_GRAY, DeflateRows(side, side / 8, [](uint32_t y, uint8_t* p) {
                  std::memset(p, (y / 512) % 2 ? 0x0F : 0xF0, 32768 / 8);
                }));
}
// - a 1-bit palette picture of 32768 x 32768 with transparency, whose 131 KB
//   of image data are no zlib stream at all (enough for its header to pass
//   the bound on the file's packed samples).
inline std::vector<uint8_t> PaletteNoStream() {
  const uint32_t side = 32768;
  const std::vector<uint8_t> palette = {0, 0, 0, 255, 255, 255}, alpha = {0};
  return RawPng(side, side, 1, PNG_COLOR_TYPE_PALETTE, std::vector<uint8_t>(size_t(131) << 10, 0xFF),
                {{"PLTE", palette}, {"tRNS", alpha}});
}

}  // namespace qv::test::png

// PNG files written by the tests with libpng, in every colour type the
// loader takes.
#pragma once

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace qv::modelapi::test {

// Writes small PNG files from a plain description of the image. A test fills a PngSpec and hands
// it to WritePng, which writes the header, then an optional palette and transparency, then the
// rows, stepping by the stride from PngRowBytes. Samples pass through unconverted, so the rows
// must already match the colour type and depth.
struct PngSpec {
  uint32_t width = 1, height = 1;
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  std::vector<png_color> palette;  // palette images
  std::vector<png_byte> trns;      // palette alpha, or one grey/RGB key (16-bit samples as two bytes)
  std::vector<uint8_t> rows;       // top row first, tightly packed at the file's depth
};

inline size_t PngRowBytes(const PngSpec& s) {
  int channels = 1;
  switch (s.colourType) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGBA: channels = 4; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
  }
  // Rounds up to whole bytes, as each PNG row starts on a byte: nine 1-bit grey pixels take (9 +
  // 7) / 8 = 2.
  return (size_t(s.width) * size_t(channels) * size_t(s.bitDepth) + 7) / 8;
}

inline bool WritePng(const std::filesystem::path& path, const PngSpec& s) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so a failing call below still frees both structs
  // and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  png_color_16 key{};
  if (!s.trns.empty()) {
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
    } else {
      key.gray = s.trns[0];
      key.red = s.trns[0];
      key.green = s.trns.size() > 1 ? s.trns[1] : 0;
      key.blue = s.trns.size() > 2 ? s.trns[2] : 0;
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  png_write_info(png, info);
  const size_t rb = PngRowBytes(s);
  // The size of rows is not checked: it must hold height * rb bytes.
  for (uint32_t y = 0; y < s.height; ++y) png_write_row(png, s.rows.data() + y * rb);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace qv::modelapi::test

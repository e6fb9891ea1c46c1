// One picture, two roads: every PNG shape read by the one-call road
// (PngBitmap, the bitmap QVR800PrintFile prints, decoded as a stretch reads
// it) and by the rendering host (PngPage, the bands the driver is handed)
// gives the pixels its samples say; broken and lying files are refused by
// both.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "modelapi/bitmap_job.h"
#include "platform/code_page.h"
#include "platform/gdi.h"
#include "platform/png_reader.h"
#include "platform/text_file.h"
#include "qvtest/bounded_call.h"
#include "png_corpus.h"
#include "render_host/render_host.h"

namespace qv::test::png {
namespace {

namespace fs = std::filesystem;
namespace gdi = qv::platform::gdi;

struct TempDir {
  TempDir() {
    char name[] = "/tmp/qv_png_roads_XXXXXX";
    path = ::mkdtemp(name) ? fs::path(name) : fs::path();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

bool WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out.flush());
}

// Top-down rows of one part of the one-call road's bitmap as B, G, R, A
// (alpha 255 below 32 bits), read a row at a time from the top as the
// road's stretch reads them. False when the file is refused or a row broke.
bool DirectRoad(const fs::path& p, Pixels* out, qv::modelapi::PngBitmap::Part part) {
  qv::modelapi::PngBitmap png;
  if (!png.Open(qv::platform::Utf8ToUtf16(p.string())) || !png.Start(part, false)) return false;
  gdi::BitmapInfo info;
  gdi::GetObject(png.bitmap(), &info);
  gdi::Dc dc = gdi::CreateCompatibleDC(nullptr);
  out->width = uint32_t(info.width);
  out->height = uint32_t(info.height);
  out->bitsPerPixel = info.bitsPerPixel;
  out->bgra.assign(size_t(info.width) * size_t(info.height) * 4, 0);
  bool read = true;
  for (int32_t y = 0; y < info.height && read; ++y)
    read = gdi::GetDIBits(dc, png.bitmap(), uint32_t(info.height - 1 - y), 1,
                          out->bgra.data() + size_t(y) * size_t(info.width) * 4, 32) == 1;
  gdi::DeleteDC(dc);
  if (info.bitsPerPixel != 32)
    for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 255;
  return read && !png.failed() && png.Finish();
}
bool DirectRoad(const fs::path& p, Pixels* out) { return DirectRoad(p, out, qv::modelapi::PngBitmap::Part::kPicture); }

// The whole page the rendering host hands the driver, its bands taken as the
// host takes them (64 rows). False when the file is refused or a band broke;
// the message in *error.
bool DriverRoad(const fs::path& p, renderhost::RgbImage* page, std::string* error) {
  renderhost::PngPage png;
  *page = renderhost::RgbImage{};
  if (!png.Open(p, error)) return false;
  const renderhost::PageSource source = png.Source();
  std::vector<uint8_t> rgb(size_t(source.width) * 3 * size_t(source.height));
  for (int32_t top = 0; top < source.height; top += 64) {
    const int32_t rows = std::min(64, source.height - top);
    if (!source.draw(top, rows, rgb.data() + size_t(top) * size_t(source.width) * 3, size_t(source.width) * 3)) {
      *error = png.error();
      return false;
    }
  }
  *page = renderhost::RgbImage{source.width, source.height, std::move(rgb)};
  return true;
}

// The page the driver road prints: the picture over the white page.
std::vector<uint8_t> OverWhite(const Pixels& p) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < p.bgra.size(); i += 4) {
    const uint32_t a = p.bgra[i + 3];
    for (int c : {2, 1, 0}) rgb.push_back(uint8_t((p.bgra[i + size_t(c)] * a + 255u * (255u - a) + 127u) / 255u));
  }
  return rgb;
}

TEST(PngRoads, EveryShapeReadsAsItsSamplesOnBothRoads) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  int shapes = 0;
  for (const Shape& base : AllShapes()) {
    // Plain; interlaced with a gamma far from sRGB's and a resolution; and
    // with the other colour-space chunks: none changes a sample.
    // Odd sides give partial bytes and rows in every interlace pass; a picture
    // of one pixel is its own first and last row.
    struct Variant {
      Shape shape;
      uint32_t width, height;
    };
    std::vector<Variant> variants(4, Variant{base, 13, 7});
    variants[1].shape.interlaced = true;
    variants[1].shape.chunks = {"gAMA", "pHYs"};
    variants[2].shape.chunks = {"sRGB", "cHRM", "iCCP"};
    variants[3].width = variants[3].height = 1;
    for (const Variant& v : variants) {
      const std::string name = ShapeName(v.shape) + " " + std::to_string(v.width) + "x" + std::to_string(v.height);
      SCOPED_TRACE(name);
      const Picture picture(v.shape, v.width, v.height);
      const Pixels want = picture.Expected();
      const fs::path file = dir.path / ("shape" + std::to_string(shapes++) + ".png");
      ASSERT_TRUE(WriteBytes(file, picture.Encode()));

      Pixels direct;
      ASSERT_TRUE(DirectRoad(file, &direct));
      EXPECT_EQ(direct.bitsPerPixel, want.bitsPerPixel);
      EXPECT_EQ(direct.width, want.width);
      EXPECT_EQ(direct.height, want.height);
      EXPECT_EQ(direct.bgra, want.bgra);

      // A picture with alpha as the two parts the alpha road prints.
      if (want.bitsPerPixel == 32) {
        Pixels colour, alpha;
        ASSERT_TRUE(DirectRoad(file, &colour, qv::modelapi::PngBitmap::Part::kColour));
        ASSERT_TRUE(DirectRoad(file, &alpha, qv::modelapi::PngBitmap::Part::kAlpha));
        EXPECT_EQ(colour.bitsPerPixel, 24);
        EXPECT_EQ(alpha.bitsPerPixel, 8);
        for (size_t i = 0; i < want.bgra.size(); i += 4) {
          EXPECT_EQ(
              std::vector<uint8_t>(colour.bgra.begin() + std::ptrdiff_t(i),
                                   colour.bgra.begin() + std::ptrdiff_t(i + 3)),
              std::vector<uint8_t>(want.bgra.begin() + std::ptrdiff_t(i), want.bgra.begin() + std::ptrdiff_t(i + 3)));
          EXPECT_EQ(alpha.bgra[i], want.bgra[i + 3]);  // grey: the alpha in each colour
        }
      }

      renderhost::RgbImage page;
      std::string error;
      ASSERT_TRUE(DriverRoad(file, &page, &error)) << error;
      EXPECT_EQ(page.width, int32_t(want.width));
      EXPECT_EQ(page.height, int32_t(want.height));
      EXPECT_EQ(page.rgb, OverWhite(want));
    }
  }
  EXPECT_EQ(shapes, 104);
}

// Transparent, half and opaque pixels on the driver road: no ink (white) at
// alpha 0, the colour at 255, the blend with the white page between.
TEST(PngRoads, TransparencyIsTheWhitePageOnTheDriverRoad) {
  TempDir dir;
  Shape rgba{PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, {}};
  const Picture picture(rgba, 2, 1);
  const fs::path file = dir.path / "alpha.png";
  ASSERT_TRUE(WriteBytes(file, picture.Encode()));
  renderhost::RgbImage page;
  std::string error;
  ASSERT_TRUE(DriverRoad(file, &page, &error)) << error;
  ASSERT_EQ(page.rgb.size(), 6u);
  const Pixels want = picture.Expected();
  EXPECT_EQ(std::vector<uint8_t>(page.rgb.begin(), page.rgb.begin() + 3), std::vector<uint8_t>(3, 255));
  EXPECT_EQ(page.rgb[3], want.bgra[6]);  // red of the opaque pixel
  EXPECT_EQ(page.rgb[5], want.bgra[4]);
}

// A document of two pages takes the picture's bands twice: the second page
// decodes the file again and gives the same rows.
TEST(PngRoads, TheSecondPageOfTheHostDecodesThePictureAgain) {
  TempDir dir;
  const Picture picture(Shape{PNG_COLOR_TYPE_PALETTE, 4, true, false, {}}, 37, 150);
  const fs::path file = dir.path / "pages.png";
  ASSERT_TRUE(WriteBytes(file, picture.Encode()));
  renderhost::PngPage png;
  std::string error;
  ASSERT_TRUE(png.Open(file, &error)) << error;
  const renderhost::PageSource source = png.Source();
  const size_t row = size_t(source.width) * 3;
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    std::vector<uint8_t> rgb(row * size_t(source.height));
    for (int32_t top = 0; top < source.height; top += 64)
      ASSERT_TRUE(source.draw(top, std::min(64, source.height - top), rgb.data() + size_t(top) * row, row));
    EXPECT_EQ(rgb, OverWhite(picture.Expected()));
  }
  // Bands asked out of order cannot be served.
  std::vector<uint8_t> band(row * 64);
  EXPECT_FALSE(source.draw(64, 64, band.data(), row));
  EXPECT_TRUE(png.failed());
}

// The reader takes a file already opened as it takes a path: the same rows
// from the file's start, and only a regular file.
TEST(PngRoads, TheReaderTakesAnOpenFileAsItTakesAPath) {
  TempDir dir;
  const Picture picture(Shape{PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true, {}}, 9, 11);
  const fs::path file = dir.path / "open.png";
  ASSERT_TRUE(WriteBytes(file, picture.Encode()));
  std::FILE* f = qv::platform::OpenRegularFile(file);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, 20, SEEK_SET), 0);  // read from the start whatever the position
  qv::platform::png::RowReader reader;
  ASSERT_TRUE(reader.Open(f, qv::platform::png::kMaxSide)) << reader.error();
  ASSERT_EQ(reader.layout().bitsPerPixel, 32);
  std::vector<uint8_t> rows(reader.layout().rowBytes * 11);
  ASSERT_TRUE(reader.Read(rows.data(), reader.layout().rowBytes, 11)) << reader.error();
  EXPECT_EQ(rows, picture.Expected().bgra);
  EXPECT_FALSE(reader.Read(rows.data(), reader.layout().rowBytes, 1));  // past the end

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  qv::platform::png::RowReader pipe;
  EXPECT_FALSE(pipe.Open(::fdopen(fds[0], "rb"), qv::platform::png::kMaxSide));
  EXPECT_EQ(pipe.error(), "not a regular file");
}

// Files that are cut, damaged, or claim more than they hold: both roads
// refuse them.
TEST(PngRoads, BrokenAndLyingFilesAreRefusedByBothRoads) {
  TempDir dir;
  const Picture picture(Shape{PNG_COLOR_TYPE_RGB, 8, false, false, {}}, 64, 64);
  const std::vector<uint8_t> good = picture.Encode();
  ASSERT_GT(good.size(), 100u);
  std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  std::vector<uint8_t> damaged = good;
  damaged[good.size() / 2] ^= 0x5A;  // inside IDAT: its CRC fails
  std::vector<uint8_t> lying = good;
  ClaimSize(lying, 30000, 30000);
  std::vector<uint8_t> noData(good.begin(), good.begin() + std::ptrdiff_t(Picture::kAfterHeader));
  std::vector<uint8_t> tall = good;
  ClaimSize(tall, 64, 40000);  // past the largest side
  // An interlaced picture past the 256 MiB it may take decoded (8193 x 8193
  // RGBA), with data enough for the claimed-to-compressed bound: refused
  // before any row, as it could give none before its last pass.
  std::vector<uint8_t> interlaced =
      RawPng(8193, 8193, 8, PNG_COLOR_TYPE_RGB_ALPHA, std::vector<uint8_t>(270 << 10, 0xFF));
  SetInterlaced(interlaced);
  const struct {
    const char* what;
    const std::vector<uint8_t>* bytes;
  } cases[] = {{"cut", &cut},        {"damaged", &damaged},      {"lying header", &lying},
               {"no IDAT", &noData}, {"side past 32768", &tall}, {"interlaced past 256 MiB", &interlaced}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir.path / "broken.png";
    ASSERT_TRUE(WriteBytes(file, *c.bytes));
    Pixels direct;
    EXPECT_FALSE(DirectRoad(file, &direct));
    renderhost::RgbImage page;
    std::string error;
    EXPECT_FALSE(DriverRoad(file, &page, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(page.rgb.empty());
    if (c.bytes == &interlaced) {
      renderhost::PngPage png;
      EXPECT_FALSE(png.Open(file, &error));
      EXPECT_NE(error.find("interlaced"), std::string::npos) << error;
    }
  }
  // A named pipe nobody writes and a device that never ends are no picture
  // files: refused at once by both roads, never waited on or read for ever.
  const fs::path fifo = dir.path / "pipe.png";
  ASSERT_TRUE(qvtest::MakeFifo(fifo));
  const fs::path zero = dir.path / "zero.png";
  fs::create_symlink("/dev/zero", zero);
  for (const fs::path& p : {fifo, zero}) {
    SCOPED_TRACE(p.filename().string());
    const auto direct = qvtest::CallWithin(std::chrono::seconds(5), fifo, [&p] {
      qv::modelapi::PngBitmap png;
      return qv::modelapi::IsPngFile(qv::platform::Utf8ToUtf16(p.string())) ||
             png.Open(qv::platform::Utf8ToUtf16(p.string()));
    });
    ASSERT_TRUE(direct.has_value()) << "the one-call road waited";
    EXPECT_FALSE(*direct);
    const auto driver = qvtest::CallWithin(std::chrono::seconds(5), fifo, [&p] {
      renderhost::PngPage page;
      std::string error;
      return page.Open(p, &error);
    });
    ASSERT_TRUE(driver.has_value()) << "the driver road waited";
    EXPECT_FALSE(*driver);
  }
}

// A real picture packed as far as deflate goes (one colour, the strongest
// compression) is what its data hold: both roads read it.
TEST(PngRoads, APictureCompressedAsFarAsDeflateGoesStillReads) {
  TempDir dir;
  const uint32_t side = 4096;
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::vector<uint8_t> row(side, 0);
  for (uint32_t y = 0; y < side; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  ASSERT_LT(bytes.size(), size_t(side) * side / 900) << "deflate packed less than expected";
  const fs::path file = dir.path / "flat.png";
  ASSERT_TRUE(WriteBytes(file, bytes));
  Pixels direct;
  EXPECT_TRUE(DirectRoad(file, &direct));
  renderhost::RgbImage page;
  std::string error;
  EXPECT_TRUE(DriverRoad(file, &page, &error)) << error;
  EXPECT_EQ(page.rgb.size(), size_t(side) * side * 3);
}

}  // namespace
}  // namespace qv::test::png

// One picture, two roads: every PNG shape read by the one-call road
// (LoadPngBitmap, the bitmap QVR800PrintFile prints) and by the rendering
// host (ReadPngImage, the page the driver is handed) gives the pixels its
// samples say; broken and lying files are refused by both, and a lying
// header costs neither road the memory it claims.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The one-call road's bitmap as top-down B, G, R, A (alpha 255 below 32 bits).
bool DirectRoad(const fs::path& p, Pixels* out) {
  gdi::Bitmap b = qv::modelapi::LoadPngBitmap(qv::platform::Utf8ToUtf16(p.string()));
  if (!b) return false;
  gdi::BitmapInfo info;
  gdi::GetObject(b, &info);
  gdi::Dc dc = gdi::CreateCompatibleDC(nullptr);
  std::vector<uint8_t> bottomUp(size_t(info.width) * size_t(info.height) * 4);
  const int rows = gdi::GetDIBits(dc, b, 0, uint32_t(info.height), bottomUp.data(), 32);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(b);
  out->width = uint32_t(info.width);
  out->height = uint32_t(info.height);
  out->bitsPerPixel = info.bitsPerPixel;
  out->bgra.clear();
  const size_t row = size_t(info.width) * 4;
  for (int32_t y = info.height - 1; y >= 0; --y)
    out->bgra.insert(out->bgra.end(), bottomUp.begin() + std::ptrdiff_t(size_t(y) * row),
                     bottomUp.begin() + std::ptrdiff_t(size_t(y + 1) * row));
  if (info.bitsPerPixel != 32)
    for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 255;
  return rows == info.height;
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

      renderhost::RgbImage page;
      std::string error;
      ASSERT_TRUE(renderhost::ReadPngImage(file, &page, &error)) << error;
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
  ASSERT_TRUE(renderhost::ReadPngImage(file, &page, &error)) << error;
  ASSERT_EQ(page.rgb.size(), 6u);
  const Pixels want = picture.Expected();
  EXPECT_EQ(std::vector<uint8_t>(page.rgb.begin(), page.rgb.begin() + 3), std::vector<uint8_t>(3, 255));
  EXPECT_EQ(page.rgb[3], want.bgra[6]);  // red of the opaque pixel
  EXPECT_EQ(page.rgb[5], want.bgra[4]);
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
  const struct {
    const char* what;
    const std::vector<uint8_t>* bytes;
  } cases[] = {
      {"cut", &cut}, {"damaged", &damaged}, {"lying header", &lying}, {"no IDAT", &noData}, {"side past 32768", &tall}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir.path / "broken.png";
    ASSERT_TRUE(WriteBytes(file, *c.bytes));
    Pixels direct;
    EXPECT_FALSE(DirectRoad(file, &direct));
    renderhost::RgbImage page;
    std::string error;
    EXPECT_FALSE(renderhost::ReadPngImage(file, &page, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(page.rgb.empty());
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
      return qv::modelapi::IsPngFile(qv::platform::Utf8ToUtf16(p.string())) ||
             qv::modelapi::LoadPngBitmap(qv::platform::Utf8ToUtf16(p.string())) != nullptr;
    });
    ASSERT_TRUE(direct.has_value()) << "the one-call road waited";
    EXPECT_FALSE(*direct);
    const auto driver = qvtest::CallWithin(std::chrono::seconds(5), fifo, [&p] {
      renderhost::RgbImage page;
      std::string error;
      return renderhost::ReadPngImage(p, &page, &error);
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
  gdi::Bitmap b = qv::modelapi::LoadPngBitmap(qv::platform::Utf8ToUtf16(file.string()));
  EXPECT_NE(b, nullptr);
  if (b) gdi::DeleteObject(b);
  renderhost::RgbImage page;
  std::string error;
  EXPECT_TRUE(renderhost::ReadPngImage(file, &page, &error)) << error;
  EXPECT_EQ(page.rgb.size(), size_t(side) * side * 3);
}

// Peak resident memory of a child that reads the file by one road, above
// what it inherited, in MiB; negative when the child failed.
double ChildPeakMiB(const fs::path& file, bool driver) {
  const pid_t child = fork();
  if (child == 0) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    bool refused = false;
    if (driver) {
      renderhost::RgbImage page;
      std::string error;
      refused = !renderhost::ReadPngImage(file, &page, &error);
    } else {
      refused = qv::modelapi::LoadPngBitmap(qv::platform::Utf8ToUtf16(file.string())) == nullptr;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // The growth in KiB, as the exit status can carry only a byte: in MiB.
    const long grown = (after.ru_maxrss - before.ru_maxrss) / 1024;
    _exit(refused ? int(std::min<long>(grown, 250)) : 255);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

TEST(PngRoads, ALyingHeaderCostsNeitherRoadWhatItClaims) {
  TempDir dir;
  std::vector<uint8_t> lying = Picture(Shape{PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, {}}, 8, 8).Encode();
  ClaimSize(lying, 30000, 30000);  // 3.4 GB of samples in a few hundred bytes
  ASSERT_LT(lying.size(), 1000u);
  const fs::path file = dir.path / "lying.png";
  ASSERT_TRUE(WriteBytes(file, lying));
  for (bool driver : {false, true}) {
    SCOPED_TRACE(driver ? "driver road" : "one-call road");
    const double peak = ChildPeakMiB(file, driver);
    EXPECT_GE(peak, 0) << "the file was not refused";
    EXPECT_LT(peak, 16) << "MiB";
  }
}

}  // namespace
}  // namespace qv::test::png

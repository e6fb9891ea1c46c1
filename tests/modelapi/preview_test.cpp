// The rendering tables against their anchors, the converters' pixels,
// scaling, and ExtractData's record and PNG read back with libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "modelapi/preview.h"
#include "qvtest/record_fixture.h"
#include "tvp_stream.h"

namespace qv::modelapi::test {
namespace {

using qvr800::kReaderModel;

// Checks the preview code at four levels: the shared curve and colour tables, RenderPixels on
// single pixels, ScalePreviewImage, and ExtractDataFile on whole job files. The converter tests
// take many expected values from the tables that GetRenderingTables returns, so a wrong table
// entry is a matter for the table test rather than for them. The Extract tests build a job in
// memory, write it to a folder and run the extraction, then check its return code, the info record
// or the PNG that ReadPng loads back.
TEST(RenderingTables, MeetEveryAnchor) {
  const RenderingTables& t = GetRenderingTables();
  auto begins = [](const int32_t* row, std::vector<int32_t> head) { return std::equal(head.begin(), head.end(), row); };
  auto ends = [](const int32_t* row, std::vector<int32_t> tail) {
    // A curve has 65 entries, for densities 0 to 64, so the tail is lined up to end at index 64:
    // five values are compared with entries 60 to 64.
    return std::equal(tail.begin(), tail.end(), row + 65 - long(tail.size()));
  };
  EXPECT_TRUE(begins(t.set1[0], {0, 9, 18, 27, 36, 45, 54, 63}));
  EXPECT_TRUE(ends(t.set1[0], {251, 252, 253, 254, 255}));
  EXPECT_TRUE(begins(t.set1[3], {0, 4, 8, 12}));
  EXPECT_TRUE(ends(t.set1[3], {248, 252, 255}));
  EXPECT_TRUE(begins(t.set1[8], {0, 17, 33, 47, 60, 71, 81, 91}));
  EXPECT_TRUE(begins(t.set2[4], {0, 2, 4, 7, 9, 11, 13, 16}));
  EXPECT_TRUE(ends(t.set2[4], {214, 224, 235, 246, 255}));
  for (int r = 0; r < 4; ++r) EXPECT_EQ(std::memcmp(t.set1[r], t.set2[r], sizeof t.set1[r]), 0);
  auto monotone = [](const int32_t* row, int n, int32_t last) {
    for (int i = 1; i < n; ++i)
      if (row[i] < row[i - 1]) return false;
    return row[0] == 0 && row[n - 1] == last;
  };
  for (int r = 0; r < 9; ++r) {
    EXPECT_TRUE(monotone(t.set1[r], 65, 255)) << r;
    // Rows of set1 go on past index 64. OR-ing the three extra entries gives 0 only if all three
    // are 0.
    EXPECT_EQ(t.set1[r][65] | t.set1[r][66] | t.set1[r][67], 0);
  }
  for (int r = 0; r < 10; ++r) EXPECT_TRUE(monotone(t.set2[r], 65, 255)) << r;
  EXPECT_TRUE(monotone(t.remap, 256, 255));
  EXPECT_EQ(t.remap[64], 59);
  EXPECT_EQ(t.remap[128], 123);
  EXPECT_EQ(t.remap[192], 189);
  struct Colour {
    int c, m, y;
    uint8_t r, g, b;
  };
  // Ink amounts run from 0 to 32 on each axis, and a table entry holds red, green and blue in that
  // order.
  for (const Colour& a :
       {Colour{0, 0, 0, 255, 255, 255}, Colour{32, 32, 32, 0, 0, 0}, Colour{32, 0, 0, 75, 210, 255},
        Colour{0, 32, 0, 250, 15, 255}, Colour{0, 0, 32, 255, 255, 42}, Colour{16, 16, 16, 63, 63, 63}}) {
    const uint8_t* e = t.Lookup(a.c, a.m, a.y);
    EXPECT_EQ(e[0], a.r) << a.c << a.m << a.y;
    EXPECT_EQ(e[1], a.g) << a.c << a.m << a.y;
    EXPECT_EQ(e[2], a.b) << a.c << a.m << a.y;
  }
  // More ink never lightens a channel.
  for (int c = 0; c < 32; ++c)
    for (int m = 0; m <= 32; m += 8)
      for (int y = 0; y <= 32; y += 8)
        for (int ch = 0; ch < 3; ++ch) EXPECT_LE(t.Lookup(c + 1, m, y)[ch], t.Lookup(c, m, y)[ch]);
  // The power lifts thin white strongly: wd 8 gives 0.125 to the power 0.333, about 0.5003, times
  // 64, which truncates to 32. The ends stay at 0 and 64.
  for (int wd = 0; wd <= 64; ++wd) EXPECT_EQ(t.pw[wd], std::min(64, int(std::pow(wd / 64.0, 0.333) * 64))) << wd;
}

// One pixel of densities through a form.
std::vector<uint8_t> Pixel(PreviewForm form, PreviewOutput out, std::vector<uint16_t> cmyk, uint16_t white,
                           uint32_t bg = 0xFFFFFF, bool whiteOnly = false, bool hasWhite = true) {
  std::vector<uint8_t> px(4, 0);
  // Null means there is no white plane at all; a white of 0 with hasWhite set is a plane that is
  // present but empty.
  RenderPixels(form, out, cmyk.data(), 4, hasWhite ? &white : nullptr, 1, whiteOnly, bg, px.data());
  // Viewer output is three bytes for a pixel, so the spare fourth is dropped to let the result
  // compare equal to a three-value vector.
  if (out == PreviewOutput::kBgrOverBackground) px.resize(3);
  return px;
}

TEST(Converters, Anchors) {
  using F = PreviewForm;
  const auto bgra = PreviewOutput::kBgra, bgr = PreviewOutput::kBgrOverBackground;
  // Densities carry the curve index in the high byte, so full ink is 64 << 8 = 0x4000.
  const std::vector<uint16_t> none = {0, 0, 0, 0}, full = {0x4000, 0x4000, 0x4000, 0x4000};
  const RenderingTables& t = GetRenderingTables();
  // Colour only: no ink is transparent, full ink opaque black.
  EXPECT_EQ(Pixel(F::kBase, bgra, none, 0, 0xFFFFFF, false, false), (std::vector<uint8_t>{255, 255, 255, 0}));
  EXPECT_EQ(Pixel(F::kBase, bgra, full, 0, 0xFFFFFF, false, false), (std::vector<uint8_t>{0, 0, 0, 255}));
  // Full white without colour is opaque white in every white-aware form; no white is transparent.
  for (F f : {F::kPlain1, F::kPlain2, F::kBlend1, F::kBlend1Soft, F::kBlend2}) {
    EXPECT_EQ(Pixel(f, bgra, none, 0x4000), (std::vector<uint8_t>{255, 255, 255, 255})) << int(f);
    EXPECT_EQ(Pixel(f, bgra, none, 0), (std::vector<uint8_t>{255, 255, 255, 0})) << int(f);
    EXPECT_EQ(Pixel(f, bgr, none, 0x4000, 0x102030), (std::vector<uint8_t>{255, 255, 255})) << int(f);
    // The background has blue in its highest byte and red in its lowest, so 0x102030 comes out in
    // BGR order as 0x10, 0x20, 0x30.
    EXPECT_EQ(Pixel(f, bgr, none, 0, 0x102030), (std::vector<uint8_t>{0x10, 0x20, 0x30})) << int(f);
  }
  // White without colour follows the white curve.
  EXPECT_EQ(Pixel(F::kBlend2, bgra, none, 0x2000)[3], t.set2[5][32]);
  // 0x1000 >> 8 is 16, hence entry 16 of the white row.
  EXPECT_EQ(Pixel(F::kBlend1, bgra, none, 0x1000)[3], t.set1[8][16]);
  // The mixing form has no white row of its own: it averages rows 6 and 5, with an integer
  // division.
  EXPECT_EQ(Pixel(F::kMixed, bgra, none, 0x2000)[3], (t.set2[6][32] + t.set2[5][32]) / 2);
  // An empty layer shows the background in the viewer with every form.
  for (F f : {F::kBase, F::kPlain1, F::kPlain2, F::kBlend1, F::kBlend2, F::kMixed})
    EXPECT_EQ(Pixel(f, bgr, none, 0, 0x405060), (std::vector<uint8_t>{0x40, 0x50, 0x60})) << int(f);
  // Colour only over white shows the lookup colour itself; over black nothing but black.
  const std::vector<uint16_t> cyan = {0x4000, 0, 0, 0};
  // Full cyan reads entry 64 of its curve, which is 255, and 255 / 8 = 31 is the step on the cyan
  // axis. The entry is RGB and the output BGR, hence the reversed indices below.
  const uint8_t* e = t.Lookup(t.set1[0][64] / 8, 0, 0);
  EXPECT_EQ(Pixel(F::kBase, bgr, cyan, 0, 0xFFFFFF, false, false), (std::vector<uint8_t>{e[2], e[1], e[0]}));
  // Without white nothing lifts the black background, and ink can only darken it, so each channel
  // is clamped at 0.
  EXPECT_EQ(Pixel(F::kPlain1, bgr, cyan, 0, 0x000000), (std::vector<uint8_t>{0, 0, 0}));
  // The white-only view ignores the colour.
  EXPECT_EQ(Pixel(F::kBlend2, bgr, full, 0x4000, 0, true), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Pixel(F::kBase, bgr, full, 0, 0x010203, true), (std::vector<uint8_t>{1, 2, 3}));
}

// The converters against the formulas written out with pow and divisions.
TEST(Converters, EqualThePlainFormulas) {
  const RenderingTables& t = GetRenderingTables();
  // A fixed seed repeats the same 4000 inputs on each run with the same C library, so a mismatch
  // can be reproduced.
  std::srand(7);
  auto lookup = [&](int c, int m, int y) { return t.Lookup(c, m, y); };
  // Brings a curve value of 0 to 255 onto the 0 to 32 axis of the lookup with rounding: 3 gives 0,
  // 4 gives 1 and 255 gives 32.
  auto q = [](int v) { return int(v * 0.125 + 0.5); };
  for (int n = 0; n < 4000; ++n) {
    const int C = std::rand() % 65, M = std::rand() % 65, Y = std::rand() % 65, K = std::rand() % 65,
              Wd = std::rand() % 65;
    const uint32_t bg = uint32_t(std::rand()) & 0xFFFFFF;
    const int bgc[3] = {int(bg & 0xFF), int(bg >> 8 & 0xFF), int(bg >> 16 & 0xFF)};
    const std::vector<uint16_t> d = {uint16_t(C << 8), uint16_t(M << 8), uint16_t(Y << 8), uint16_t(K << 8)};
    const uint16_t w = uint16_t(Wd << 8);
    const int pw = std::min(64, int(std::pow(Wd / 64.0, 0.333) * 64));
    // Adding the black share can push an index beyond 64, up to 64 + 63 = 127. Such an index
    // counts as full ink; reading the row there would not give a curve value.
    auto at = [](const int32_t* row, int i, int full) { return i > 64 ? full : row[i]; };
    // The plain form of curve set 1 (viewer output).
    {
      // Black has no axis in the lookup. A quarter of its curve value is added to the index of all
      // three inks instead, at most 255 / 4 = 63.
      const int kc = t.set1[7][K] / 4;
      const int cv = at(t.set1[4], C + kc, 255), mv = at(t.set1[5], M + kc, 255), yv = at(t.set1[6], Y + kc, 255);
      std::vector<uint8_t> want(3);
      for (int ch = 0; ch < 3; ++ch) {
        int v;
        // Bare white reads its curve at Wd itself. Under ink it is read at pw, which is higher for
        // thin white, so Wd 8 counts as 32 there.
        if ((cv | mv | yv) == 0) {
          v = bgc[ch] + (255 - bgc[ch]) * t.set1[8][Wd] / 255;
        } else {
          const int a = t.set1[8][pw];
          // White first lifts the background towards 255, then the ink takes off 255 minus the
          // lookup colour. With background 0 and a = 255 this leaves exactly the lookup colour;
          // with a = 0 it falls below zero and is clamped.
          v = std::max(0, bgc[ch] + (255 - bgc[ch]) * a / 255 + lookup(q(cv), q(mv), q(yv))[ch] - 255);
        }
        want[size_t(2 - ch)] = uint8_t(v);
      }
      ASSERT_EQ(Pixel(PreviewForm::kPlain1, PreviewOutput::kBgrOverBackground, d, w, bg), want);
    }
    // The blend form of curve set 2 (ExtractData output).
    {
      const int kc = t.set2[4][K] / 4;
      auto curve = [&](int i, bool yellow) {
        if (i > 64) return 255;
        // Yellow averages rows 8 and 7, while cyan and magenta take one part of row 9 to two parts
        // of row 7. The divisions truncate before the remap, so their order affects the result.
        const int r = yellow ? (t.set2[8][i] + t.set2[7][i]) / 2 : (t.set2[9][i] + 2 * t.set2[7][i]) / 3;
        return std::min(255, int(t.remap[r]));
      };
      const int cv = curve(C + kc, false), mv = curve(M + kc, false), yv = curve(Y + kc, true);
      std::vector<uint8_t> want(4);
      if ((cv | mv | yv) == 0) {
        want = {255, 255, 255, uint8_t(t.set2[5][Wd])};
      } else {
        const int a = t.set2[5][pw];
        // The colour is made stronger where the alpha is low. With a = 200 and cv = 100 the lookup
        // gets q(255 - 100) = 19 instead of q(100) = 13; once cv reaches a, it gets full ink, 32.
        const uint8_t* e =
            lookup(q(255 - std::max(0, a - cv)), q(255 - std::max(0, a - mv)), q(255 - std::max(0, a - yv)));
        want = {e[2], e[1], e[0], uint8_t(a)};
      }
      ASSERT_EQ(Pixel(PreviewForm::kBlend2, PreviewOutput::kBgra, d, w, bg), want);
    }
    // The mixing form (both outputs).
    {
      const int kc = t.set2[3][K] / 4;
      const int i = C + kc, j = M + kc, k = Y + kc;
      // The weights are applied after the integer division and then truncated. Index 64 gives 510
      // / 16 = 31, times 0.9, so 27, and any index above it jumps to 32.
      const int c = i > 64 ? 32 : int(0.9 * ((t.set2[8][i] + t.set2[9][i]) / 16));
      // Magenta has its own weights: at index 64 it gives 765 / 24 = 31, times 0.8, so 24.
      const int m = j > 64 ? 32 : int(0.8 * ((t.set2[8][j] + 2 * t.set2[9][j]) / 24));
      const int y = k > 64 ? 32 : int(0.9 * ((t.set2[8][k] + t.set2[9][k]) / 16));
      const uint8_t* e = lookup(c, m, y);
      // wv is the white at its real density and a the white at the raised one. Both are needed
      // below, since the white is applied twice where there is ink.
      const int wv = (t.set2[6][Wd] + t.set2[5][Wd]) / 2;
      const int a = (t.set2[6][pw] + t.set2[5][pw]) / 2;
      std::vector<uint8_t> viewer(3), extract(4);
      // This form decides by the colour looked up, not by the curve values as the two forms above
      // do, so ink too thin to leave the first table entry counts as none.
      const bool white = e[0] == 255 && e[1] == 255 && e[2] == 255;
      for (int ch = 0; ch < 3; ++ch) {
        const int wb = bgc[ch] + (255 - bgc[ch]) * wv / 255;
        int v, x;
        if (white) {
          v = wb;
          x = 255;
        } else {
          const int tv = std::max(0, bgc[ch] + (255 - bgc[ch]) * a / 255 - 255 + e[ch]);
          // The ink over the background is multiplied by the covered background wb once more, so a
          // dark background with thin white darkens it twice.
          v = int(double(tv) * wb / 255 + 0.5);
          // The ink's darkness is divided by the alpha, so that blending with that alpha restores
          // it: e = 155 and a = 200 give 100 * 255 / 200 = 127. With a = 0 the test avoids a
          // division by zero.
          const int tx = a ? std::min(255, (255 - e[ch]) * 255 / a) : 0;
          // wb keeps the background colour in this output even though it also carries an alpha.
          x = int(double(255 - tx) * wb / 255 + 0.5);
        }
        viewer[size_t(2 - ch)] = uint8_t(v);
        extract[size_t(2 - ch)] = uint8_t(x);
      }
      extract[3] = uint8_t(white ? wv : a);
      ASSERT_EQ(Pixel(PreviewForm::kMixed, PreviewOutput::kBgrOverBackground, d, w, bg), viewer);
      ASSERT_EQ(Pixel(PreviewForm::kMixed, PreviewOutput::kBgra, d, w, bg), extract);
    }
  }
}

TEST(Scale, BilinearWithCornersAligned) {
  uint8_t src[2 * 2] = {0, 100, 200, 50};
  PreviewImageDesc s{0, 0, 0, 2, 2, 1, 8, src};
  uint8_t dst[3 * 3] = {};
  PreviewImageDesc d{0, 0, 0, 3, 3, 1, 8, dst};
  ASSERT_EQ(ScalePreviewImage(s, d), 1);
  // Two source pixels spread over three targets give steps of 0.5. The centre is the mean of all
  // four, 350 / 4 = 87.5, and rounds up to 88.
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 9), (std::vector<uint8_t>{0, 50, 100, 100, 88, 75, 200, 125, 50}));
  // One-pixel targets take the last column / row; no division by zero.
  uint8_t one[2] = {};
  PreviewImageDesc col{0, 0, 0, 1, 2, 1, 8, one};
  ASSERT_EQ(ScalePreviewImage(s, col), 1);
  EXPECT_EQ(one[0], 100);
  EXPECT_EQ(one[1], 50);
  PreviewImageDesc row{0, 0, 0, 2, 1, 1, 8, one};
  ASSERT_EQ(ScalePreviewImage(s, row), 1);
  EXPECT_EQ(one[0], 200);
  EXPECT_EQ(one[1], 50);
}

struct Png {
  int width = 0, height = 0;
  png_uint_32 ppmX = 0, ppmY = 0;
  // PNG_RESOLUTION_METER is 1 and PNG_RESOLUTION_UNKNOWN is 0, so -1 after a read shows that the
  // file had no resolution chunk.
  int unit = -1;
  std::vector<uint8_t> rgba;
  // Does no range check; x and y must lie inside the picture. In a 152 pixel wide picture, (1, 1)
  // starts at byte (152 + 1) * 4 = 612.
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

bool ReadPng(const std::string& path, Png* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Errors in the libpng calls below return here, so a damaged file makes the function answer
  // false after cleaning up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out->width = int(png_get_image_width(png, info));
  out->height = int(png_get_image_height(png, info));
  // Other formats are refused rather than converted, so a successful read also proves that the
  // picture is 8-bit RGBA. The four bytes per pixel below depend on it.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_get_pHYs(png, info, &out->ppmX, &out->ppmY, &out->unit);
  out->rgba.resize(size_t(out->width) * out->height * 4);
  std::vector<png_bytep> rows(size_t(out->height));
  // png_read_image fills the whole picture through one pointer per row; these point into rgba,
  // which must not be resized until the read is done.
  for (int y = 0; y < out->height; ++y) rows[size_t(y)] = &out->rgba[size_t(y) * out->width * 4];
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The job time is compared as text for time 0, so the zone is fixed; tzset makes the C library
    // take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  int32_t Run(const std::vector<uint8_t>& job, QVR800ExtractDataInfo* info, const std::string& png, int32_t mw = 0,
              int32_t mh = 0) {
    const std::u16string path = dir_.Write("job.tvx3", job);
    const std::u16string pngPath = dir_.Wide(png);
    // An empty PNG name is passed as null, which asks for the info record alone. Zero for mw and
    // mh sets no size limit.
    return ExtractDataFile(kReaderModel, path.c_str(), reinterpret_cast<uint8_t*>(info),
                           png.empty() ? nullptr : pngPath.c_str(), mw, mh);
  }
  qvtest::RecordFolder dir_;
};

// 1 x 2 inch platen: line buffer 300 bytes, W 152 (one-bit) or 300, H 300.
qvtest::FixtureJob Small(qvtest::FixtureJob j) {
  j.platenWidth = 600;
  j.platenHeight = 1200;
  return j;
}

TEST_F(Extract, InfoRecordPerFixture) {
  QVR800ExtractDataInfo info;
  qvtest::FixtureJob colour = Small(qvtest::ColourJob(qvtest::ColourLayer({0, 8})));
  colour.settingsByte14 = 20;
  ASSERT_EQ(Run(qvtest::BuildFixtureJob(colour), &info, ""), 0);
  EXPECT_STREQ(info.szJobName, "fixture");
  EXPECT_STREQ(info.szJobTime, "01/01/1970 00:00");  // the fixture's driver-settings time is 0
  // The unary plus turns the field into an int, so the check binds to a copy instead of the struct
  // member and prints a number, not a character.
  EXPECT_EQ(+info.byInk, 0);
  EXPECT_EQ(+info.byResolution, 4);  // driver-settings2 byte 6 is 0
  EXPECT_EQ(+info.byHighlight, 5);
  EXPECT_EQ(+info.iWhiteness, 400);
  EXPECT_EQ(+info.iPrintTime, 500);
  EXPECT_EQ(+info.bMaterialBlack, 1);
  EXPECT_EQ(+info.iColorInk, 80);
  EXPECT_EQ(+info.iWhiteInk, 120);
  EXPECT_EQ(+info.szPlatenName[0], 0);

  qvtest::FixtureJob white = Small(qvtest::WhiteJob({qvtest::WhiteLayer({0, 8})}));
  ASSERT_EQ(Run(qvtest::BuildFixtureJob(white), &info, ""), 0);
  EXPECT_EQ(+info.byInk, 1);

  // Every byte from a crafted file with distinct settings.
  qvtest::TvpStream s;
  s.Start(0x14).Platen().Sharp(0x22, {'N', 'a', 'm', 'e'}).Sharp(0x34, {'P', 'L', 'A', 'T', 'E', 'N', '1', '2', '3'});
  s.Settings({{6, 1}, {14, 0}, {16, 0xFE}, {17, 2}, {19, 0xFE}, {20, 3}}, 0x2C);
  // The pairs are a byte index and its value. Most values differ, so that a field filled from the
  // wrong byte fails below.
  s.Settings({{2, 0},     {6, 11},    {7, 12},    {8, 13},    {10, 1},    {11, 1},  {13, 14}, {14, 20},
              {15, 16},   {16, 1},    {17, 0xAA}, {18, 0xBB}, {19, 0xCC}, {20, 21}, {21, 22}, {23, 0x01},
              {24, 0xF4}, {25, 0xFF}, {26, 2},    {27, 0x80}, {28, 28},   {29, 29}, {30, 2},  {31, 0xFE}});
  s.Sharp(0x05, {0, 2, 0, 0, 0, 0, 0, 0}).Sharp(0x90, {1, 0, 0, 0, 0, 0, 0, 0});
  qvtest::GraphicsStart g;
  g.white = 1;
  g.multiplePass = 3;
  g.byte14 = 1;
  g.pause = 30;
  s.Graphics(g).GraphicsEnd();
  g.pauseFlag = 1;
  g.pause = 9;
  s.Graphics(g).GraphicsEnd().End();
  // Filling the record first makes the checks for 0 further down prove that the field was written.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(Run(s.bytes, &info, ""), 0);
  // Fields are also read by byte offset, which pins the binary layout that callers of the record
  // see, not just the member names.
  const auto* b = reinterpret_cast<const uint8_t*>(&info);
  EXPECT_STREQ(info.szJobName, "Name");
  // The nine-character name is cut to eight. It is compared by length because the field need not
  // end with a null.
  EXPECT_EQ(std::string(info.szPlatenName, 8), "PLATEN12");
  EXPECT_EQ(b[148], 1);  // print method: byte 16 is not 0
  EXPECT_EQ(b[157], 2);  // colour and white
  EXPECT_EQ(+info.bEcoMode, 1);
  EXPECT_EQ(b[162], 2);
  EXPECT_EQ(b[163], 1);
  EXPECT_EQ(b[164], 13);
  EXPECT_EQ(b[165], 1);  // the last graphics start: byte 12 = 9
  EXPECT_EQ(b[166], 16);
  EXPECT_EQ(b[167], 14);
  EXPECT_EQ(b[168], 3);
  EXPECT_EQ(b[169], 0);  // 0xFE read as 0
  // Bytes 23 and 24, high byte first: 0x01F4 = 500.
  EXPECT_EQ(+info.iWhiteness, 500);
  EXPECT_EQ(+info.bFastMode, 1);
  EXPECT_EQ(+info.bDivide, 1);
  EXPECT_EQ(b[186], 9);
  EXPECT_EQ(+info.bPause, 0);
  EXPECT_EQ(+info.bMaterialBlack, 0);
  EXPECT_EQ(+info.bMultiple, 1);
  EXPECT_EQ(+info.bTransColor, 1);
  // Bytes 17, 18 and 19 go in from the lowest byte up, so 0xAA ends lowest and 0xCC highest.
  EXPECT_EQ(+info.colorTrans, 0xCCBBAA);
  EXPECT_EQ(b[208], 21);
  EXPECT_EQ(b[209], 29);
  EXPECT_EQ(b[210], 22);
  EXPECT_EQ(b[211], 11);
  EXPECT_EQ(b[212], 28);
  EXPECT_EQ(b[213], 12);
  // The balance bytes are signed: 0xFF reads as -1, 0x80 as -128 and 0xFE as -2.
  EXPECT_EQ(+info.iCyanBalance, -1);
  EXPECT_EQ(+info.iMagentaBalance, 2);
  EXPECT_EQ(+info.iYellowBalance, -128);
  EXPECT_EQ(+info.iBlackBalance, -2);
  EXPECT_EQ(+info.bUniDirection, 1);
  EXPECT_EQ(+info.iCopies, 2);
  // Byte 14 is 20, so this is 200 * 2 * 10 / 6 = 666 in whole numbers.
  EXPECT_EQ(+info.iPrintTime, ((20 - 8) * 10 + 80) * 2 * 10 / 6);  // method 1, multiple pass, doubled
}

TEST_F(Extract, PngSizesAndResolution) {
  struct Case {
    const char* name;
    uint8_t dotMode;
    int32_t mw, mh;
    int width, height;
    png_uint_32 ppm;
  };
  // The limits keep the aspect ratio and can enlarge as well as shrink: a height of 150 turns 152
  // x 300 into 76 x 150. Full size is 1200 / 8 = 150 dots per inch, and 150 / 0.0254 rounds to
  // 5906 per metre; half of it gives 2953. One column of 152 leaves 150 / 152 = 0 in whole
  // numbers.
  const Case cases[] = {
      {"one-bit own size", 0, 0, 0, 152, 300, 5906},
      {"negative means no limit", 0, -5, -1, 152, 300, 5906},
      {"two-bit half width", 1, 0, 0, 150, 300, 2953},  // (1200 / 8) x 150 / 300
      {"two-bit scaled up", 1, 300, 600, 300, 600, 5906},
      {"limited by height", 0, 1000, 150, 76, 150, 2953},
      {"one pixel wide", 0, 1, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    qvtest::FixtureLayer l = qvtest::ColourLayer({0, 8});
    l.dotMode = c.dotMode;
    QVR800ExtractDataInfo info;
    ASSERT_EQ(Run(qvtest::BuildFixtureJob(Small(qvtest::ColourJob(l))), &info, "p.png", c.mw, c.mh), 0) << c.name;
    Png png;
    ASSERT_TRUE(ReadPng(dir_.Path("p.png"), &png)) << c.name;
    EXPECT_EQ(png.width, c.width) << c.name;
    EXPECT_EQ(png.height, c.height) << c.name;
    EXPECT_EQ(png.unit, PNG_RESOLUTION_METER) << c.name;
    EXPECT_EQ(png.ppmX, c.ppm) << c.name;
  }
}

TEST_F(Extract, PathsAndFailures) {
  QVR800ExtractDataInfo info;
  const auto job = qvtest::BuildFixtureJob(Small(qvtest::ColourJob(qvtest::ColourLayer({0}))));
  // The extension is matched without regard to case.
  EXPECT_EQ(Run(job, &info, "upper.PNG"), 0);
  EXPECT_TRUE(dir_.Exists("upper.PNG"));
  // Cleared so that the job name found below must come from the failing call and not from the one
  // before.
  std::memset(&info, 0, sizeof info);
  EXPECT_EQ(Run(job, &info, "picture.jpg"), -2305);
  EXPECT_STREQ(info.szJobName, "fixture");  // filled before the path is checked
  EXPECT_FALSE(dir_.Exists("picture.jpg"));
  EXPECT_EQ(Run(job, &info, "nodot"), -2305);
  // The extension is accepted here but the folder does not exist, which has its own code.
  EXPECT_EQ(Run(job, &info, "missing/dir/p.png"), -2304);
  // Too large a target.
  EXPECT_EQ(Run(job, &info, "big.png", 40000, 80000), -2303);
  // No end record: nothing filled.
  qv::test::Stream parsed;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(job.data(), job.size(), &parsed, &error));
  // Cuts at the offset of the last record, so everything before the end record stays intact.
  std::vector<uint8_t> cut(job.begin(), job.begin() + long(parsed.records.back().offset));
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(Run(cut, &info, "cut.png"), -2201);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&info)[0], 0x5A);
  // Together with byte 0 this shows that the record was left alone at both places.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&info)[245], 0x5A);
  // An empty picture (platen width 0).
  qvtest::FixtureJob empty = Small(qvtest::ColourJob(qvtest::ColourLayer({})));
  empty.platenWidth = 0;
  EXPECT_EQ(Run(qvtest::BuildFixtureJob(empty), &info, "e.png"), -2202);
  // A job without any layer has nothing to render either.
  qvtest::TvpStream none;
  none.Start().Platen().End();
  // No PNG is asked for, yet the call still fails: the info record alone also needs something to
  // render.
  EXPECT_EQ(Run(none.bytes, &info, ""), -2202);
}

TEST_F(Extract, PixelsOfColourOnlyAndWhiteJobs) {
  // Colour only: a full CMYK cell at the first line, nothing elsewhere.
  qvtest::TvpStream s;
  s.Start(0x10).Platen();
  qvtest::GraphicsStart g;
  s.Graphics(g).Compress(0);
  // One picture pixel stands for a cell of 8 x 8 dots. A byte of 0xFF on eight lines sets all 64,
  // which is full density in each of the four inks.
  for (int i = 0; i < 8; ++i)
    for (uint16_t id : {0x57, 0x58, 0x59, 0x5A}) s.Lf(uint16_t(i)).Raster(id, 0, {0xFF});
  s.GraphicsEnd().End();
  QVR800ExtractDataInfo info;
  ASSERT_EQ(Run(s.bytes, &info, "c.png"), 0);
  Png png;
  ASSERT_TRUE(ReadPng(dir_.Path("c.png"), &png));
  EXPECT_EQ(std::vector<uint8_t>(png.At(0, 0), png.At(0, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
  // The neighbours to the right and below must stay clear, which shows that the cell does not
  // spill over.
  EXPECT_EQ(std::vector<uint8_t>(png.At(1, 0), png.At(1, 0) + 4), (std::vector<uint8_t>{255, 255, 255, 0}));
  EXPECT_EQ(std::vector<uint8_t>(png.At(0, 1), png.At(0, 1) + 4), (std::vector<uint8_t>{255, 255, 255, 0}));

  // White without colour: white whose alpha follows the white curve (set 2, blend).
  qvtest::TvpStream w;
  w.Start(0x04).Platen();
  qvtest::GraphicsStart wg;
  wg.colour = 0;
  wg.white = 1;
  w.Graphics(wg).Compress(0);
  // The first byte fills its cell on all eight lines. The second is set on four lines only, so 4 *
  // 8 = 32 dots give density 32, the index used in the check of pixel 1.
  for (int i = 0; i < 8; ++i) w.Lf(uint16_t(i)).Raster(0x63, 0, {0xFF, i < 4 ? uint8_t(0xFF) : uint8_t(0)});
  w.GraphicsEnd().End();
  ASSERT_EQ(Run(w.bytes, &info, "w.png"), 0);
  ASSERT_TRUE(ReadPng(dir_.Path("w.png"), &png));
  const RenderingTables& t = GetRenderingTables();
  EXPECT_EQ(std::vector<uint8_t>(png.At(0, 0), png.At(0, 0) + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(png.At(1, 0), png.At(1, 0) + 4),
            (std::vector<uint8_t>{255, 255, 255, uint8_t(t.set2[5][32])}));
  // No raster byte reaches the third column, so its alpha must be 0.
  EXPECT_EQ(png.At(2, 0)[3], 0);
}

}  // namespace
}  // namespace qv::modelapi::test

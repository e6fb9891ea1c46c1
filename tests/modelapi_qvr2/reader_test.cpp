// The QVR2 print-data reader (the shared core with the QVR2 entries) over
// crafted streams, ExtractData's 236-byte record and preview through the
// export of QVR2Api.so, and the QVR2 preview colours over tiny tables.
#include <dlfcn.h>
#include <png.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVR2Api.h"
#include "model_test_support.h"
#include "modelapi/preview.h"
#include "qvr2/qvr2_preview.h"
#include "qvr2/qvr2_reader.h"
#include "qvrmax/qvrmax_reader.h"
#include "qvtest/record_fixture.h"
#include "tvp_stream.h"

namespace qv::modelapi::test {
namespace {

using qvtest::GraphicsStart;
using qvtest::InchPlatenJob;
using qvtest::Loaded;
using qvtest::TvpStream;
namespace q2 = qv::modelapi::qvr2;

class Qvr2Reader : public ::testing::Test {
 protected:
  std::unique_ptr<CTvpFile> Open(const std::vector<uint8_t>& bytes, const TvpReaderModel& model = q2::kReaderModel) {
    return std::make_unique<CTvpFile>(model, dir_.Write("job.prn", bytes));
  }
  qvtest::RecordFolder dir_;
};

// 0x2C and 0x90 are passed over (their values never reach the reader), and a
// file that ends inside one is -95; the QVRmax entries read the same stream's
// records.
TEST_F(Qvr2Reader, DriverSettings2AndFastModeArePassedOver) {
  TvpStream s = InchPlatenJob(0x14);
  s.Settings({{6, 1}, {14, 2}, {17, 2}}, 0x2C).Sharp(0x90, {1, 0, 0, 0, 0, 0, 0, 0});
  s.Settings({{14, 16}});
  GraphicsStart g;
  s.Graphics(g).GraphicsEnd().End();
  auto qvr2 = Open(s.bytes);
  ASSERT_EQ(qvtest::LoadBytes(*qvr2).code, 0);
  EXPECT_EQ(qvr2->Settings2(14), 0);
  EXPECT_EQ(qvr2->Settings2(17), 0);
  EXPECT_EQ(qvr2->fastMode(), 0);
  EXPECT_EQ(qvr2->Settings(14), 16) << "0x2D is still read";
  auto qvrmax = Open(s.bytes, qvrmax::kReaderModel);
  ASSERT_EQ(qvtest::LoadBytes(*qvrmax).code, 0);
  EXPECT_EQ(qvrmax->Settings2(14), 2);
  EXPECT_EQ(qvrmax->fastMode(), 1);
  for (uint16_t id : {0x2C, 0x90, 0x2B}) {
    TvpStream cut = InchPlatenJob();
    cut.Raw({'#', '#', 0, uint8_t(id), 0, 0, 0, 32, 1, 2, 3});
    auto f = Open(cut.bytes);
    const Loaded r = qvtest::LoadBytes(*f);
    EXPECT_EQ(r.code, -95) << id;
    EXPECT_EQ(r.text, "incomplete undefine command") << id;
  }
}

// Ink mode 1 for the ink set 0x10 (the background made white), 2 for any
// other (the caller's background kept); resolution class 1 at 1200 across.
TEST_F(Qvr2Reader, InkModeBackgroundAndResolutionClass) {
  struct Case {
    uint8_t ink;
    uint16_t across;
    uint8_t mode;
    uint32_t background;
    uint8_t resolutionClass;
  } cases[] = {{0x10, 1200, 1, 0xFFFFFF, 1},
               {0x11, 600, 2, 0x123456, 0},
               {0x14, 1200, 2, 0x123456, 1},
               {0x04, 900, 2, 0x123456, 0},
               {0x20, 600, 2, 0x123456, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.ink) << " " << c.across);
    TvpStream s = InchPlatenJob(c.ink);
    GraphicsStart g;
    g.resolutionX = c.across;
    s.Graphics(g).GraphicsEnd().End();
    auto f = Open(s.bytes);
    const Loaded r = qvtest::LoadBytes(*f, 0, false, false, 0x123456);
    ASSERT_EQ(r.code, 0) << r.text;
    EXPECT_EQ(f->inkKind(), c.mode);
    EXPECT_EQ(r.background, c.background);
    EXPECT_EQ(f->resolutionMode(), c.resolutionClass);
  }
}

// The QVRmax codes and texts hold with the QVR2 entries, and allocation
// failures are codes, never faults.
TEST_F(Qvr2Reader, CodesTextsAndAllocationFailures) {
  struct Case {
    const char* name;
    std::function<TvpStream()> make;
    size_t limit;
    int32_t code;
    const char* text;
  };
  GraphicsStart g;
  const Case cases[] = {
      {"empty file", [] { return TvpStream(); }, SIZE_MAX, -97, "nothing job end command"},
      {"stray byte", [] { return InchPlatenJob().Raw({0x41}); }, SIZE_MAX, -21, "illegal command 41"},
      {"short platen", [] { return TvpStream().Start().Sharp(0x04, std::vector<uint8_t>(8, 0)); }, SIZE_MAX, -37,
       "illegal platen command"},
      {"raster direction 2",
       [g]() mutable {
         g.direction = 2;
         return InchPlatenJob().Graphics(g);
       },
       SIZE_MAX, -44, "illegal raster direction command"},
      {"line buffer", [g] { return InchPlatenJob().Graphics(g).GraphicsEnd().End(); }, 200, -61, "alloc DIB memory"},
      {"preview image", [g] { return InchPlatenJob().Graphics(g).GraphicsEnd().End(); }, 400, -70, "alloc DIB memory"},
      {"start arrays", [] { return TvpStream().Start(0x10, 250, 250).End(); }, 16, -33, "alloc DIB list memory"},
  };
  for (const Case& c : cases) {
    auto f = Open(c.make().bytes);
    f->SetAllocationLimit(c.limit);
    const Loaded r = qvtest::LoadBytes(*f);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

// ---- ExtractData through the export ----

struct Api {
  qvtest::LoadedLibrary lib{QV_QVR2_LIBRARY};
  decltype(&QVR2ExtractData) extract = lib.Get<decltype(&QVR2ExtractData)>("QVR2ExtractData");
};

QVR2Size Box(uint32_t w, uint32_t h) { return QVR2Size(w) | QVR2Size(h) << 32; }

class Qvr2Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::SetZone("UTC");
    ASSERT_NE(api_.extract, nullptr);
  }
  int32_t Run(const std::vector<uint8_t>& job, QVR2ExtractDataInfo* info, const std::string& png = "",
              QVR2Size max = 0) {
    const std::u16string path = dir_.Write("job.prn", job), pngPath = dir_.Wide(png);
    return api_.extract(path.c_str(), info, png.empty() ? nullptr : pngPath.c_str(), max);
  }
  struct PngFacts {
    uint32_t width = 0, height = 0, ppmX = 0, ppmY = 0;
  };
  PngFacts ReadPng(const std::string& name) {
    PngFacts r;
    std::FILE* file = std::fopen(dir_.Path(name).c_str(), "rb");
    if (!file) return r;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    int unit = -1;
    if (!setjmp(png_jmpbuf(png))) {
      png_init_io(png, file);
      png_read_info(png, info);
      r.width = png_get_image_width(png, info);
      r.height = png_get_image_height(png, info);
      png_get_pHYs(png, info, &r.ppmX, &r.ppmY, &unit);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return r;
  }
  Api api_;
  qvtest::RecordFolder dir_;
};

// Every field of the 236 bytes from a crafted file.
TEST_F(Qvr2Extract, TheRecordOfACraftedFile) {
  TvpStream s;
  s.Start(0x14).Platen(600, 600).Sharp(0x22, std::vector<uint8_t>(200, 'n'));
  s.Sharp(0x34, {'P', 'L', 'A', 'T', 'E', 'N', '1', '2', '3'});
  s.Settings({{14, 2}, {17, 2}}, 0x2C);  // passed over
  s.Settings({{2, 0x10},  {6, 11},    {7, 12},    {8, 13},    {10, 1},  {11, 1},  {13, 14},  {14, 20},   {15, 16},
              {16, 1},    {17, 0xAA}, {18, 0xBB}, {19, 0xCC}, {20, 21}, {21, 22}, {22, 33},  {23, 0x01}, {24, 0xF4},
              {25, 0xFF}, {26, 2},    {27, 0x80}, {28, 28},   {29, 29}, {30, 2},  {31, 0xFE}});
  s.Sharp(0x05, {0, 3, 0, 0, 0, 0, 0, 0}).Sharp(0x90, {1, 0, 0, 0, 0, 0, 0, 0});
  GraphicsStart g;  // a colour layer with pass mode 3 and double printing
  g.multiplePass = 3;
  g.byte14 = 1;
  g.pause = 30;
  s.Graphics(g).GraphicsEnd();
  g.colour = 0;  // a white layer after colour: the white side's pause
  g.white = 1;
  g.multiplePass = 0;
  g.pauseFlag = 1;
  g.pause = 9;
  s.Graphics(g).GraphicsEnd().End();
  QVR2ExtractDataInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(Run(s.bytes, &info), 0);
  const auto* b = reinterpret_cast<const uint8_t*>(&info);
  EXPECT_EQ(b[0], 33);
  EXPECT_EQ(std::string(info.szJobName), std::string(127, 'n')) << "127 characters and the zero";
  EXPECT_STREQ(info.szJobTime, "01/01/1970 00:00");
  EXPECT_EQ(std::string(info.szPlatenName, 8), "PLATEN12") << "the first 8 bytes";
  EXPECT_EQ(b[157], 2);
  EXPECT_EQ(+info.bEcoMode, 1);
  EXPECT_EQ(b[162], 1);   // 1200 across
  EXPECT_EQ(b[163], 16);  // ds 15
  EXPECT_EQ(b[164], 14);  // ds 13
  EXPECT_EQ(b[165], 13);  // ds 8
  EXPECT_EQ(b[166], 1);   // span class of the last double-printed layer (byte 12 = 9)
  EXPECT_EQ(b[167], 20);  // ds 14
  EXPECT_EQ(+info.iWhiteness, 500);
  // The white layer follows a colour-only layer: its pause is the colour side's.
  EXPECT_EQ(+info.bColourPause, 1);
  EXPECT_EQ(b[176], 9);
  EXPECT_EQ(+info.bWhitePause, 0);
  EXPECT_EQ(b[181], 0);
  EXPECT_EQ(+info.bMaterialBlack, 0);
  EXPECT_EQ(+info.bMultiple, 1) << "the colour layer's pass mode 3";
  EXPECT_EQ(+info.bTransColor, 1);
  EXPECT_EQ(+info.colorTrans, 0xCCBBAA);
  const uint8_t bytes198[] = {21, 29, 22, 11, 28, 12};
  EXPECT_TRUE(std::equal(bytes198, bytes198 + 6, b + 198));
  EXPECT_EQ(+info.iCyanBalance, -1);
  EXPECT_EQ(+info.iMagentaBalance, 2);
  EXPECT_EQ(+info.iYellowBalance, -128);
  EXPECT_EQ(+info.iBlackBalance, -2);
  EXPECT_EQ(+info.bUniDirection, 1);
  EXPECT_EQ(+info.iCopies, 3);
}

qvtest::FixtureJob Small(qvtest::FixtureJob j) {
  j.platenWidth = 600;
  j.platenHeight = 1200;
  return j;
}

TEST_F(Qvr2Extract, FixturesPreviewsAndFailures) {
  QVR2ExtractDataInfo info;
  qvtest::FixtureLayer oneBit = qvtest::ColourLayer({0, 8});
  oneBit.dotMode = 0;
  const auto job = qvtest::BuildFixtureJob(Small(qvtest::ColourJob(oneBit)));
  // No PNG path: 0 after the fill.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(Run(job, &info), 0);
  EXPECT_STREQ(info.szJobName, "fixture");
  EXPECT_EQ(+info.iColorInk, 80);
  EXPECT_EQ(+info.iWhiteInk, 120);
  EXPECT_EQ(+info.byInk, 0);
  // Its own size (1 x 2 inches at 150 dpi: 5906 a metre), the extension in capitals.
  CTvpFile oneBitFile(q2::kReaderModel, dir_.Write("one.prn", job));
  ASSERT_EQ(qvtest::LoadBytes(oneBitFile).code, 0);
  const uint32_t w = uint32_t(oneBitFile.width()), h = uint32_t(oneBitFile.height());
  EXPECT_EQ(h, 300u);
  ASSERT_EQ(Run(job, &info, "upper.PNG"), 0);
  PngFacts p = ReadPng("upper.PNG");
  EXPECT_EQ(p.width, w);
  EXPECT_EQ(p.height, h);
  EXPECT_EQ(p.ppmX, 5906u);
  EXPECT_EQ(p.ppmY, 5906u);
  // Fitted into a smaller box, keeping the aspect.
  ASSERT_EQ(Run(job, &info, "small.png", Box(w / 2, 1000)), 0);
  p = ReadPng("small.png");
  EXPECT_EQ(p.width, w / 2);
  EXPECT_EQ(p.height, h * (w / 2) / w);
  // Two-bit data: half the width.
  const auto twoBit = qvtest::BuildFixtureJob(Small(qvtest::ColourJob(qvtest::ColourLayer({0, 8}))));
  CTvpFile twoBitFile(q2::kReaderModel, dir_.Write("two.prn", twoBit));
  ASSERT_EQ(qvtest::LoadBytes(twoBitFile).code, 0);
  ASSERT_EQ(Run(twoBit, &info, "two.png"), 0);
  p = ReadPng("two.png");
  EXPECT_EQ(p.width, uint32_t(twoBitFile.width()) / 2);
  EXPECT_EQ(p.height, uint32_t(twoBitFile.height()));
  // Another extension or none: -2305, the record filled all the same.
  for (const char* name : {"picture.pngx", "picture"}) {
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(Run(job, &info, name), -2305) << name;
    EXPECT_STREQ(info.szJobName, "fixture") << name;
    EXPECT_FALSE(dir_.Exists(name)) << name;
  }
  // Not loaded: -2201 and the record untouched.
  const std::vector<uint8_t> cut(job.begin(), job.begin() + 2500);
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(Run(cut, &info, "cut.png"), -2201);
  const auto* b = reinterpret_cast<const uint8_t*>(&info);
  EXPECT_TRUE(std::all_of(b, b + sizeof info, [](uint8_t v) { return v == 0x5A; }));
  // A job without layers still has its total layer's colour buffer: the
  // record is filled (0), and there is no picture to write (-2304).
  TvpStream empty = InchPlatenJob();
  empty.End();
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(Run(empty.bytes, &info), 0);
  EXPECT_EQ(+info.iCopies, 0);
  EXPECT_EQ(Run(empty.bytes, &info, "empty.png"), -2304);
}

// ---- The preview colours over tiny tables ----

// Tables whose colour entry holds (7 i0, 7 i1, 7 i2), levels that are eight
// times their index and full white: each member's indexing shows.
std::unique_ptr<q2::PreviewTables> Tiny() {
  auto t = std::make_unique<q2::PreviewTables>();
  std::memset(t.get(), 0, sizeof *t);
  for (q2::PreviewResolution* r : {&t->r600, &t->r1200}) {
    for (int k = 0; k < q2::kPreviewLevels; ++k) {
      for (int c = 0; c < 3; ++c) r->levels.channel[c][k] = uint8_t(std::min(255, 8 * k));
      r->white[k] = 255;
    }
    for (int i0 = 0; i0 < 33; ++i0)
      for (int i1 = 0; i1 < 33; ++i1)
        for (int i2 = 0; i2 < 33; ++i2) {
          uint8_t* e = r->colour + 3267 * i0 + 99 * i1 + 3 * i2;
          e[0] = uint8_t(7 * i0);
          e[1] = uint8_t(7 * i1);
          e[2] = uint8_t(7 * i2);
        }
  }
  q2::MakeCurveTable(t->curve);
  return t;
}

std::vector<uint8_t> Convert(q2::PreviewMember m, const q2::PreviewTables& t, std::vector<uint8_t> ink, int white = -1,
                             uint32_t background = 0) {
  std::vector<uint8_t> out(4);
  const uint8_t w = uint8_t(white < 0 ? 0 : white);
  q2::ConvertPreviewPixels(m, t, ink.data(), white < 0 ? nullptr : &w, 1, background, out.data());
  return out;
}

TEST(Qvr2Preview, IndexingByteOrderDefaultsAndGuards) {
  const auto t = Tiny();
  using M = q2::PreviewMember;
  // White drawn 600 with full white (a = 255): level = (8 c + 4) / 8 = c;
  // the entry (7 i0, 7 i1, 7 i2) comes out as its third, second, first byte.
  EXPECT_EQ(Convert(M::kWhiteDrawn600, *t, {3, 10, 20, 0}, 64), (std::vector<uint8_t>{140, 70, 21, 255}));
  // The shift channel moves every level by T_shift[b3] / 4 (here 0: a zero table).
  t->r600.levels.shift[5] = 8;  // o = 2
  EXPECT_EQ(Convert(M::kWhiteDrawn600, *t, {3, 10, 20, 5}, 64), (std::vector<uint8_t>{154, 84, 35, 255}));
  // Reduced: channels 1 and 2 at 0.9 T: trunc(0.9 * 96) = 86 -> level 11; 0.9 * 176 = 158 -> 20.
  EXPECT_EQ(Convert(M::kWhiteDrawn600Reduced, *t, {3, 10, 20, 5}, 64), (std::vector<uint8_t>{140, 77, 35, 255}));
  t->r600.levels.shift[5] = 0;
  // Past level 64 the plain member takes 255 (level 32); the base member 32 too.
  EXPECT_EQ(Convert(M::kWhiteDrawn600, *t, {70, 0, 0, 1}, 64)[2], 7 * 32);
  // Base: h = 255 gives white, opacity 0; else opacity 255 - h.
  for (q2::PreviewResolution* r : {&t->r600}) std::memset(r->colour, 255, 3);
  EXPECT_EQ(Convert(M::kBase600, *t, {0, 0, 0, 0}), (std::vector<uint8_t>{255, 255, 255, 0}));
  // Entry (7, 7, 7) at levels (1, 1, 1): h = 7, colour 255 - (255 - 7) * 255 / 248 = 0.
  EXPECT_EQ(Convert(M::kBase600, *t, {1, 1, 1, 0}), (std::vector<uint8_t>{0, 0, 0, 248}));
  // A plain member without white samples is the base member.
  EXPECT_EQ(Convert(M::kPlain600, *t, {1, 1, 1, 0}), Convert(M::kBase600, *t, {1, 1, 1, 0}));
  // Plain with white: a = 0 gives colour 255 and opacity 0; no ink: W[w].
  std::memset(t->r600.white, 0, sizeof t->r600.white);
  t->r600.white[10] = 77;
  EXPECT_EQ(Convert(M::kPlain600, *t, {1, 1, 1, 0}, 64), (std::vector<uint8_t>{255, 255, 255, 0}));
  EXPECT_EQ(Convert(M::kPlain600, *t, {0, 0, 0, 0}, 10), (std::vector<uint8_t>{255, 255, 255, 77}));
  // The curve: min(trunc(pow(w / 64, 0.333) * 64), 64).
  EXPECT_EQ(t->curve[0], 0);
  EXPECT_EQ(t->curve[1], 16);
  EXPECT_EQ(t->curve[8], 32);
  EXPECT_EQ(t->curve[64], 64);
  EXPECT_EQ(t->curve[255], 64);
}

TEST(Qvr2Preview, TheBackgroundMember) {
  auto t = Tiny();
  for (int k = 0; k < q2::kPreviewLevels; ++k) {
    t->backgroundWhite[0][k] = 100;
    t->backgroundWhite[1][k] = 200;  // g = a = 150
  }
  // Entry (0, 0, 0) at levels 0: v = min(255, 65025 / 150) = 255 -> every byte 0.
  EXPECT_EQ(Convert(q2::PreviewMember::kWhiteDrawn1200Background, *t, {0, 0, 0, 0}, 10, 0x00804020),
            (std::vector<uint8_t>{0, 0, 0, 150}));
  // Entry (7 i0, ...) with levels from (T' + T'') * 9 / 160 and (T' + 2 T'') / 30:
  // T' = T'' = 160 at index 20 -> levels 18 and 16; entry (126, 112, 126).
  for (int c = 0; c < 3; ++c) t->backgroundLevels[0].channel[c][20] = t->backgroundLevels[1].channel[c][20] = 160;
  const auto out = Convert(q2::PreviewMember::kWhiteDrawn1200Background, *t, {20, 20, 20, 0}, 10, 0x00804020);
  // Each background byte b becomes b + g (255 - b) / 255.
  auto lifted = [](uint32_t b) { return b + 150 * (255 - b) / 255; };
  auto expect = [](uint32_t e, uint32_t b) {
    const uint32_t v = std::min<uint32_t>(255, (65025 - e * 255) / 150);
    return uint8_t((255 - v) * b / 255.0 + 0.5);
  };
  EXPECT_EQ(out, (std::vector<uint8_t>{expect(126, lifted(0x80)), expect(112, lifted(0x40)), expect(126, lifted(0x20)),
                                       150}));
  // A white entry: colour 255, opacity g.
  std::memset(t->r1200.colour, 255, 3);
  EXPECT_EQ(Convert(q2::PreviewMember::kWhiteDrawn1200Background, *t, {0, 0, 0, 0}, 10, 0),
            (std::vector<uint8_t>{255, 255, 255, 150}));
}

TEST(Qvr2Preview, LightnessStepAndMemberChoice) {
  q2::LightnessTables l{};
  for (int k = 0; k < q2::kPreviewLevels; ++k) l.a[k] = l.b[k] = l.c[k] = uint8_t(3 * k);
  for (int v = 0; v < 256; ++v) l.density[v] = uint8_t(v);
  uint8_t out[3];
  q2::Lightness1200(l, std::vector<uint8_t>{10, 20, 70, 0}.data(), out);
  EXPECT_EQ(out[0], 255 - 30);
  EXPECT_EQ(out[1], 255 - 60);
  EXPECT_EQ(out[2], 0) << "past level 64: full ink";
  using M = q2::PreviewMember;
  EXPECT_EQ(q2::ChoosePreviewMember(true, true, true, false, false), M::kWhiteDrawn600);
  EXPECT_EQ(q2::ChoosePreviewMember(true, true, true, false, true), M::kWhiteDrawn600Reduced);
  EXPECT_EQ(q2::ChoosePreviewMember(true, true, true, true, false), M::kWhiteDrawn1200);
  EXPECT_EQ(q2::ChoosePreviewMember(true, true, true, true, true), M::kWhiteDrawn1200Background);
  EXPECT_EQ(q2::ChoosePreviewMember(true, true, false, true, true), M::kPlain1200);
  EXPECT_EQ(q2::ChoosePreviewMember(false, false, true, false, false), M::kPlain600);
  // The generated tables are monotone: more ink never lightens.
  const q2::PreviewTables& d = q2::DefaultPreviewTables();
  for (int k = 1; k < q2::kPreviewLevels; ++k) {
    EXPECT_GE(d.r600.levels.channel[0][k], d.r600.levels.channel[0][k - 1]);
    EXPECT_GE(d.r1200.white[k], d.r1200.white[k - 1]);
  }
  for (int i = 1; i < 33; ++i) EXPECT_LE(d.r600.colour[3267 * i], d.r600.colour[3267 * (i - 1)]);
}

}  // namespace
}  // namespace qv::modelapi::test

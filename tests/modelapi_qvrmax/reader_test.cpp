// The QVRmax print-data reader (the shared core with QVRmax's entries) over
// crafted streams, one stream read with both models' entries, and
// ExtractData's record and preview through the export of QVRmaxApi.so.
#include <dlfcn.h>
#include <png.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "QVRmaxApi.h"
#include "model_test_support.h"
#include "modelapi/preview.h"
#include "qvr800/qvr800_reader.h"
#include "qvrmax/qvrmax_reader.h"
#include "qvtest/record_fixture.h"
#include "tvp_stream.h"

namespace qv::modelapi::test {
namespace {

using qvtest::GraphicsStart;
using qvtest::InchPlatenJob;
using qvtest::Loaded;
using qvtest::TvpStream;

class QVRmaxReader : public ::testing::Test {
 protected:
  std::unique_ptr<CTvpFile> Open(const std::vector<uint8_t>& bytes,
                                 const TvpReaderModel& model = qvrmax::kReaderModel) {
    return std::make_unique<CTvpFile>(model, dir_.Write("job.prn", bytes));
  }
  Loaded Run(const std::vector<uint8_t>& bytes) {
    auto f = Open(bytes);
    return qvtest::LoadBytes(*f);
  }
  // The colour density sum of a layer entry's buffer over its channels.
  static uint64_t ColourSum(const CTvpFile& f, int32_t entry) {
    const TvpLayer* l = f.Layer(f.entries().at(size_t(entry)).layer);
    uint64_t sum = 0;
    if (l && l->colour)
      for (size_t i = 0; i < size_t(l->width) * size_t(f.height()) * 4; ++i) sum += l->colour.get()[i];
    return sum;
  }
  static uint64_t WhiteSum(const CTvpFile& f, int32_t entry, uint16_t* maximum = nullptr) {
    const TvpLayer* l = f.Layer(f.entries().at(size_t(entry)).layer);
    uint64_t sum = 0;
    if (maximum) *maximum = 0;
    if (l && l->white)
      for (size_t i = 0; i < size_t(l->width) * size_t(f.height()); ++i) {
        sum += l->white.get()[i];
        if (maximum) *maximum = std::max(*maximum, l->white.get()[i]);
      }
    return sum;
  }
  qvtest::RecordFolder dir_;
};

TEST_F(QVRmaxReader, CodesAndTexts) {
  struct Case {
    const char* name;
    std::function<TvpStream()> make;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"empty file", [] { return TvpStream(); }, -97, "nothing job end command"},
      {"sharp first", [] { return TvpStream().Sharp(0x05, std::vector<uint8_t>(8, 0)); }, -30,
       "sharp command without start command"},
      {"stray byte", [] { return InchPlatenJob().Raw({0x41}); }, -21, "illegal command 41"},
      {"start form 11", [] { return TvpStream().Start(0x10, 4, 4, 0x0B); }, -26, "illegal start command"},
      {"raster direction 2",
       [] {
         GraphicsStart g;
         g.direction = 2;
         return InchPlatenJob().Graphics(g);
       },
       -44, "illegal raster direction command"},
      {"M cut in a repeat",
       [] {
         GraphicsStart g;
         TvpStream s = InchPlatenJob();
         s.Graphics(g).Lf(0);
         s.Raw({'#', '#', 0, 0x5A, 0, 0, 0, 8, 0, 0, 0, 0, 0xFE});  // a repeat run without its byte
         return s;
       },
       -1182, "incomplete compress repeat raster. M"},
      {"cut mode-2 payload",
       [] {
         GraphicsStart g;
         TvpStream s = InchPlatenJob();
         s.Graphics(g).Compress(2).Lf(0);
         s.Raw({'#', '#', 0, 0x57, 0, 0, 0, 40, 0, 0, 0, 0, 1, 2, 3});
         return s;
       },
       -95, "incomplete undefine command"},
      {"too many layers",
       [] {
         GraphicsStart g;
         g.entries = 0;
         TvpStream s = InchPlatenJob(0x10, 0, 8);
         return s.Graphics(g).GraphicsEnd().Graphics(g).GraphicsEnd().Graphics(g);
       },
       -57, "too many layers"},
  };
  for (const Case& c : cases) {
    const Loaded r = Run(c.make().bytes);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

TEST_F(QVRmaxReader, AJobWithoutLayersAndTheRecordsValues) {
  TvpStream zeros;
  zeros.Raw({0, 0, 0, 0}).Start().End();
  auto f = Open(zeros.bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  EXPECT_EQ(f->CountPrintLayers(), 1);
  EXPECT_EQ(f->preview(), nullptr);
  EXPECT_EQ(RenderLayerByIndex(*f, f->CountPrintLayers(), false, 0), 0);

  // Platens in whole inches; the direction fault keeps the block's other bytes.
  struct Platen {
    uint16_t w, h;
    float inchesW, inchesH;
  } platens[] = {{10200, 12000, 17, 20}, {9300, 9000, 15, 15}, {9600, 12599, 16, 20}};
  for (const Platen& p : platens) {
    TvpStream s;
    s.Start().Platen(p.w, p.h).End();
    f = Open(s.bytes);
    ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
    EXPECT_EQ(f->platenWidth(), p.inchesW);
    EXPECT_EQ(f->platenHeight(), p.inchesH);
  }
  GraphicsStart g;
  g.direction = 2;
  g.printMode = 0x23;
  g.resolutionX = 600;
  g.multiplePass = 10;
  TvpStream d = InchPlatenJob();
  d.Settings({{6, 2}}, 0x2C).Graphics(g);
  f = Open(d.bytes);
  EXPECT_EQ(qvtest::LoadBytes(*f).code, -44);
  EXPECT_EQ(f->printMode(), 0x23);
  EXPECT_EQ(f->resolutionMode(), 0);
  EXPECT_EQ(f->multiplePass(), 10) << "pass mode 10 is kept";

  // Resolution classes 0, 1, 4; pass mode 2 cleared under resolution code 0.
  for (const auto& [x, code, cls] : {std::tuple{600, 1, 0}, {1200, 1, 1}, {1200, 2, 1}, {1200, 0, 4}}) {
    GraphicsStart c;
    c.resolutionX = uint16_t(x);
    c.multiplePass = 2;
    TvpStream s = InchPlatenJob();
    s.Settings({{6, uint8_t(code)}}, 0x2C).Graphics(c).GraphicsEnd().End();
    f = Open(s.bytes);
    ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
    EXPECT_EQ(f->resolutionMode(), cls) << x << " " << code;
    EXPECT_EQ(f->multiplePass(), code == 0 ? 0 : 2) << x << " " << code;
  }

  // A 136-byte dot count: the estimates from its last eight bytes.
  std::vector<uint8_t> dots(136, 0xEE);  // entries of no channel: not examined
  const uint8_t tail[8] = {0, 0, 1, 2, 0, 0, 3, 4};
  std::memcpy(&dots[128], tail, 8);
  TvpStream c = InchPlatenJob();
  c.Sharp(0x53, dots).End();
  f = Open(c.bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  EXPECT_EQ(f->whiteInk(), 0x0102u);
  EXPECT_EQ(f->colourInk(), 0x0304u);
}

// A white block of full bytes on line 0 (one cell row), with a density code.
TvpStream WhiteBlock(uint8_t printMode, uint8_t byte14 = 0, uint16_t whiteness = 400, bool gain = false) {
  TvpStream s = InchPlatenJob(0x14);
  s.Settings({{23, uint8_t(whiteness >> 8)}, {24, uint8_t(whiteness)}, {30, uint8_t(gain ? 1 : 0)}});
  GraphicsStart g;
  g.colour = 1;
  g.white = 1;
  g.printMode = printMode;
  g.byte14 = byte14;
  s.Graphics(g).Compress(0).Lf(0);
  s.Raster(0x63, 0, std::vector<uint8_t>(8, 0xFF));
  s.Raster(0x57, 0, std::vector<uint8_t>(8, 0xFF));
  return s.GraphicsEnd();
}

TEST_F(QVRmaxReader, WhiteDensitiesByCodeGainAndExtraWhite) {
  // Eight full bytes of one line: 8 cells of 2048.
  struct Case {
    uint8_t code;
    bool gain;
    uint64_t white;
  } cases[] = {{0, false, 8 * 2048},
               {59, false, 8 * 2048},
               {8, false, 8 * 2560},
               {10, false, 8 * 3584},
               {0, true, 8 * 2155}};  // 2048 / 0.95
  for (const Case& c : cases) {
    auto f = Open(WhiteBlock(c.code, 0, 400, c.gain).End().bytes);
    ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
    EXPECT_EQ(WhiteSum(*f, 0), c.white) << int(c.code) << " " << c.gain;
  }
  // The total never exceeds 16384 however many blocks overlap.
  TvpStream many = InchPlatenJob(0x14, 12, 12);
  for (int i = 0; i < 10; ++i) {
    GraphicsStart g;
    g.white = 1;
    many.Graphics(g).Compress(0).Lf(0).Raster(0x63, 0, std::vector<uint8_t>(4, 0xFF)).GraphicsEnd();
  }
  auto f = Open(many.End().bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  uint16_t top = 0;
  EXPECT_EQ(WhiteSum(*f, f->CountPrintLayers(), &top), 4u * 16384);
  EXPECT_EQ(top, 16384);
  // Extra-white factor 1 at white volume 600: the block's entry holds half
  // the white and no colour, the added entry the densities as read.
  f = Open(WhiteBlock(0, 0x02, 600).End().bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  ASSERT_GE(f->entries().size(), 3u);
  EXPECT_EQ(WhiteSum(*f, 0), 8u * 1024);
  EXPECT_EQ(ColourSum(*f, 0), 0u);
  EXPECT_EQ(WhiteSum(*f, 1), 8u * 2048);
  EXPECT_EQ(ColourSum(*f, 1), 8u * 2048);
}

TEST_F(QVRmaxReader, DeflateRastersArePassedOverThenCountingGoesOn) {
  TvpStream s = InchPlatenJob();
  GraphicsStart g;
  s.Graphics(g).Compress(2).Lf(0);
  s.Raster(0x57, 0, {0x78, 0x9C, 1, 2, 3, 4, 5});  // not even a sound zlib stream: never looked at
  s.Compress(0).Lf(8).Raster(0x57, 0, {0xFF, 0xFF});
  auto f = Open(s.GraphicsEnd().End().bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  EXPECT_EQ(ColourSum(*f, 0), 2u * 2048) << "only the raw raster counts";
}

TEST_F(QVRmaxReader, WhiteAt600DownIsSharedOverEveryCellOfTheTwoRows) {
  // 1200 x 600: a block's rows land in the lower half of the storage rows;
  // each value is split over two rows.
  TvpStream s = InchPlatenJob(0x14);
  GraphicsStart g;
  g.white = 1;
  g.resolutionY = 600;
  s.Graphics(g).Compress(0).Lf(8).Raster(0x63, 0, std::vector<uint8_t>(152, 0x07));  // 3 dots: 768
  auto f = Open(s.GraphicsEnd().End().bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  const TvpLayer* l = f->Layer(0);
  ASSERT_TRUE(l && l->white);
  const int32_t w = l->width, h = f->height();
  // Stored row h - 2 (line 8, mirrored) is n = 1: rows h - 4 and h - 3.
  for (int32_t x = 0; x < 152; ++x) {
    EXPECT_EQ(l->white.get()[size_t(h - 4) * w + x], 384) << x;
    EXPECT_EQ(l->white.get()[size_t(h - 3) * w + x], 384) << x;
  }
  EXPECT_EQ(WhiteSum(*f, 0), 152u * 768);
}

// One stream read with QVR800's entries and with QVRmax's.
TEST_F(QVRmaxReader, OneStreamThroughBothDescriptionsShowsEachDifference) {
  TvpStream s;
  s.Start(0x14).Platen(9300, 600);
  s.Settings({{14, 0}, {16, 0}}, 0x2C);
  s.Settings({{14, 20}, {30, 1}});  // pass count 20, white gain
  s.Sharp(0x90, {1, 0, 0, 0, 0, 0, 0, 0});
  GraphicsStart g;
  g.white = 1;
  g.printMode = 0x23;
  s.Graphics(g).Compress(0).Lf(0).Raster(0x63, 0, {0xFF});
  s.Compress(2).Lf(8);
  const std::vector<uint8_t> deflated = {0x78, 0x9C, 0xFB, 0x0F, 0x00, 0x01, 0x00, 0x01, 0x00};  // one 0xFF
  s.Raster(0x63, 0, deflated);
  const std::vector<uint8_t> bytes = s.GraphicsEnd().End().bytes;
  auto qvr800 = Open(bytes, qvr800::kReaderModel);
  ASSERT_EQ(qvtest::LoadBytes(*qvr800).code, 0);
  auto qvrmax = Open(bytes, qvrmax::kReaderModel);
  ASSERT_EQ(qvtest::LoadBytes(*qvrmax).code, 0);
  EXPECT_EQ(qvr800->platenWidth(), 15.5f);
  EXPECT_EQ(qvrmax->platenWidth(), 15.0f);
  // FastMode at density code 0x23: QVR800 takes 0.9 of 12 a pass, QVRmax 12.
  EXPECT_EQ(qvr800->CalcPrintTimeFactor(), int32_t(20 * 12 * 0.9) * 10 / 4);
  EXPECT_EQ(qvrmax->CalcPrintTimeFactor(), 20 * 12 * 10 / 4);
  // White gain /0.88 and /0.95; the deflated raster counts only for QVR800.
  EXPECT_EQ(WhiteSum(*qvr800, 0), 2u * uint64_t(2048 / 0.88f));
  EXPECT_EQ(WhiteSum(*qvrmax, 0), uint64_t(2048 / 0.95f));
}

TEST(QVRmaxReaderRules, PrintTimeFactors) {
  // method (settings2 14, 16), density code, FastMode, pass mode, byte 10 -> estimate (pass count 16)
  struct Case {
    uint8_t s14, s16, code, fast, passMode, doubled;
    int32_t estimate;
  } cases[] = {
      {0, 1, 0x23, 0, 0, 0, 16 * 10 * 10 / 6},  // method 1: 10 over 6 whatever the code
      {0, 0, 0x23, 1, 0, 0, 16 * 12 * 10 / 4},  // 0x23: 12
      {0, 0, 0x3C, 0, 0, 0, 16 * 14 * 10 / 4},
      {0, 0, 0x3B, 0, 0, 0, 16 * 15 * 10 / 4},
      {0, 0, 0, 1, 0, 0, 16 * 9 * 10 / 4},   // FastMode under method 0: 9
      {2, 0, 0, 1, 0, 0, 16 * 10 * 10 / 4},  // method 2 ignores FastMode
      {0, 0, 0, 0, 2, 1, ((16 - 8) * 10 + 80) * 2 * 10 / 4},
  };
  qvtest::RecordFolder dir;
  for (const Case& c : cases) {
    TvpStream s = InchPlatenJob();
    s.Settings({{6, 1}, {14, c.s14}, {16, c.s16}}, 0x2C).Settings({{14, 16}, {10, c.doubled}});
    s.Sharp(0x90, {c.fast, 0, 0, 0, 0, 0, 0, 0});
    GraphicsStart g;
    g.printMode = c.code;
    g.multiplePass = c.passMode;
    s.Graphics(g).GraphicsEnd().End();
    CTvpFile f(qvrmax::kReaderModel, dir.Write("t.prn", s.bytes));
    ASSERT_EQ(qvtest::LoadBytes(f).code, 0);
    EXPECT_EQ(f.CalcPrintTimeFactor(), c.estimate) << int(c.code) << " " << int(c.fast);
  }
}

// ExtractData through the export.
struct Api {
  qvtest::LoadedLibrary lib{QV_QVRMAX_LIBRARY};
  decltype(&QVRmaxExtractData) extract = lib.Get<decltype(&QVRmaxExtractData)>("QVRmaxExtractData");
};

class QVRmaxExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_NE(api_.extract, nullptr);
  }
  int32_t Run(const std::vector<uint8_t>& job, QVRmaxExtractDataInfo* info, const std::string& png = "",
              QVRmaxSize max = {0, 0}) {
    const std::u16string path = dir_.Write("job.prn", job), pngPath = dir_.Wide(png);
    return api_.extract(path.c_str(), info, png.empty() ? nullptr : pngPath.c_str(), max);
  }
  Api api_;
  qvtest::RecordFolder dir_;
};

qvtest::FixtureJob Small(qvtest::FixtureJob j) {
  j.platenWidth = 600;
  j.platenHeight = 1200;
  return j;
}

TEST_F(QVRmaxExtract, TheRecordOfACraftedFile) {
  TvpStream s;
  s.Start(0x14).Platen(600, 600).Sharp(0x22, std::vector<uint8_t>(200, 'n'));
  s.Sharp(0x34, {'P', 'L', 'A', 'T', 'E', 'N', '1', '2', '3'});
  s.Settings({{6, 1}, {14, 0}, {16, 0xFE}, {17, 0}}, 0x2C);
  s.Settings({{2, 0x10},  {6, 11},    {7, 12},    {8, 13},    {10, 1},    {11, 1},  {13, 14}, {14, 20},
              {15, 16},   {16, 1},    {17, 0xAA}, {18, 0xBB}, {19, 0xCC}, {20, 21}, {21, 22}, {23, 0x01},
              {24, 0xF4}, {25, 0xFF}, {26, 2},    {27, 0x80}, {28, 28},   {29, 29}, {30, 2},  {31, 0xFE}});
  s.Sharp(0x05, {0, 3, 0, 0, 0, 0, 0, 0}).Sharp(0x90, {1, 0, 0, 0, 0, 0, 0, 0});
  GraphicsStart g;
  g.white = 1;
  g.multiplePass = 3;
  g.byte14 = 1;
  g.pause = 30;
  s.Graphics(g).GraphicsEnd();
  g.pauseFlag = 1;
  g.pause = 9;
  s.Graphics(g).GraphicsEnd().End();
  QVRmaxExtractDataInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(Run(s.bytes, &info), 0);
  const auto* b = reinterpret_cast<const uint8_t*>(&info);
  EXPECT_EQ(std::string(info.szJobName), std::string(127, 'n')) << "127 characters and the zero";
  EXPECT_STREQ(info.szJobTime, "01/01/1970 00:00");
  EXPECT_EQ(b[148], 1) << "settings2 byte 16 is not 0";
  EXPECT_EQ(std::string(info.szPlatenName), "PLATEN1") << "7 characters and the zero";
  EXPECT_EQ(b[157], 2);
  EXPECT_EQ(+info.bEcoMode, 1);
  EXPECT_EQ(b[162], 1);   // settings2 byte 17 of 0
  EXPECT_EQ(b[163], 1);   // resolution class
  EXPECT_EQ(b[164], 16);  // highlight
  EXPECT_EQ(b[165], 14);  // mask
  EXPECT_EQ(b[166], 13);  // ink volume
  EXPECT_EQ(b[167], 1);   // span class of the last graphics start (byte 12 = 9)
  EXPECT_EQ(+info.iPrintTime, ((20 - 8) * 10 + 80) * 2 * 10 / 6);  // method 1, pass mode, doubled
  EXPECT_EQ(+info.iWhiteness, 500);
  EXPECT_EQ(+info.bFastMode, 1);
  EXPECT_EQ(+info.bDivide, 1);
  EXPECT_EQ(b[184], 9);
  EXPECT_EQ(+info.bPause, 0);
  EXPECT_EQ(b[189], 0);
  EXPECT_EQ(+info.bMaterialBlack, 0);
  EXPECT_EQ(+info.bMultiple, 1);
  EXPECT_EQ(+info.bTransColor, 1);
  EXPECT_EQ(+info.colorTrans, 0xCCBBAA);
  EXPECT_EQ(b[206], 21);
  EXPECT_EQ(b[207], 29);
  EXPECT_EQ(b[208], 22);
  EXPECT_EQ(b[209], 11);
  EXPECT_EQ(b[210], 28);
  EXPECT_EQ(b[211], 12);
  EXPECT_EQ(+info.iCyanBalance, -1);
  EXPECT_EQ(+info.iMagentaBalance, 2);
  EXPECT_EQ(+info.iYellowBalance, -128);
  EXPECT_EQ(+info.iBlackBalance, -2);
  EXPECT_EQ(+info.bUniDirection, 1);
  EXPECT_EQ(+info.iCopies, 3);
}

TEST_F(QVRmaxExtract, FixturesPreviewsAndFailures) {
  QVRmaxExtractDataInfo info;
  // A fixture without a settings or platen-name record: both texts empty.
  TvpStream bare = InchPlatenJob();
  GraphicsStart g;
  bare.Graphics(g).Compress(0).Lf(0).Raster(0x57, 0, {0xFF}).GraphicsEnd().End();
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(Run(bare.bytes, &info), 0);
  EXPECT_EQ(info.szJobTime[0], 0);
  EXPECT_EQ(info.szPlatenName[0], 0);
  EXPECT_EQ(+info.iCopies, 0);
  EXPECT_EQ(+info.byInk, 0);

  qvtest::FixtureLayer oneBit = qvtest::ColourLayer({0, 8});
  oneBit.dotMode = 0;
  const auto job = qvtest::BuildFixtureJob(Small(qvtest::ColourJob(oneBit)));
  ASSERT_EQ(Run(job, &info, "upper.PNG", {76, 150}), 0);
  EXPECT_STREQ(info.szJobName, "fixture");
  EXPECT_EQ(+info.iColorInk, 80);
  EXPECT_EQ(+info.iWhiteInk, 120);
  // Size and resolution as libpng reads them: 152 x 300 cells over 1 x 2
  // inches shown as 76 x 150 pixels, 75 pixels an inch (2953 a metre).
  std::FILE* file = std::fopen(dir_.Path("upper.PNG").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pngInfo = png_create_info_struct(png);
  png_uint_32 width = 0, height = 0, ppmX = 0, ppmY = 0;
  int unit = -1;
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, pngInfo);
    width = png_get_image_width(png, pngInfo);
    height = png_get_image_height(png, pngInfo);
    png_get_pHYs(png, pngInfo, &ppmX, &ppmY, &unit);
  }
  png_destroy_read_struct(&png, &pngInfo, nullptr);
  std::fclose(file);
  EXPECT_EQ(width, 76u);
  EXPECT_EQ(height, 150u);
  EXPECT_EQ(unit, PNG_RESOLUTION_METER);
  EXPECT_EQ(ppmX, 2953u);
  EXPECT_EQ(ppmY, 2953u);
  // Another extension: -2305, the record filled all the same.
  std::memset(&info, 0, sizeof info);
  EXPECT_EQ(Run(job, &info, "picture.bmp"), -2305);
  EXPECT_STREQ(info.szJobName, "fixture");
  EXPECT_FALSE(dir_.Exists("picture.bmp"));
  // A two-bit job is always scaled: a target over 32768 a side is refused.
  const auto twoBit = qvtest::BuildFixtureJob(Small(qvtest::ColourJob(qvtest::ColourLayer({0, 8}))));
  EXPECT_EQ(Run(twoBit, &info, "big.png", {40000, 80000}), -2303);
  // No end record: -2201 and the record untouched.
  qv::test::Stream parsed;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(job.data(), job.size(), &parsed, &error)) << error;
  const std::vector<uint8_t> cut(job.begin(), job.begin() + long(parsed.records.back().offset));
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(Run(cut, &info, "cut.png"), -2201);
  const auto* b = reinterpret_cast<const uint8_t*>(&info);
  EXPECT_TRUE(std::all_of(b, b + sizeof info, [](uint8_t v) { return v == 0x5A; }));
}

}  // namespace
}  // namespace qv::modelapi::test

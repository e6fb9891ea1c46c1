// The viewer's print file: message categories, the layer list, the
// background it comes back with, and its pictures over the background with
// every converter form (the viewer's output rules).
#include <gtest/gtest.h>

#include "modelapi/preview.h"
#include "qvtest/record_fixture.h"
#include "tvp_stream.h"
#include "viewer/viewer_file.h"

namespace qv::viewer::test {
namespace {

using modelapi::PreviewForm;
using qvtest::GraphicsStart;
using qvtest::TvpStream;

// Each row is checked twice, from code to category and from category to string: -97 gives category
// 5, whose string is 575. Codes 0 and 3 both end in category 0 with string 0.
TEST(ErrorCategory, TableAndStrings) {
  struct Row {
    int32_t code, category;
    uint16_t string;
  };
  const Row rows[] = {{0, 0, 0},      {3, 0, 0},      {-20, 3, 570},  {-97, 5, 575},   {-90, 4, 572},
                      {-91, 4, 572},  {-602, 4, 572}, {-501, 2, 571}, {-503, 2, 571},  {-600, 2, 571},
                      {-601, 2, 571}, {-21, 1, 574},  {-33, 1, 574},  {-61, 1, 574},   {-62, 1, 574},
                      {-70, 1, 574},  {-71, 1, 574},  {-96, 1, 574},  {-1084, 1, 574}, {-57, 1, 574}};
  for (const Row& r : rows) {
    EXPECT_EQ(ErrorCategory(r.code), r.category) << r.code;
    EXPECT_EQ(CategoryStringId(ErrorCategory(r.code)), r.string) << r.code;
  }
}

class Viewer : public ::testing::Test {
 protected:
  struct Result {
    int32_t code;
    std::string text;
    uint32_t background;
  };
  // The background goes in and out: the result starts with the caller's colour and hands its
  // address to the viewer, so an untouched value comes back as it went in. The message buffer
  // starts zeroed, so a load that writes no message gives an empty text.
  Result Load(ViewerFile& f, bool takeBackground = true, uint32_t background = 0x123456) {
    char16_t msg[ViewerFile::kMessageUnits] = {};
    Result r{0, "", background};
    r.code = f.Load(msg, 0, &r.background, takeBackground);
    r.text = qvtest::Narrow(msg);
    return r;
  }
  std::u16string Write(const std::vector<uint8_t>& bytes, const std::string& name = "job.tvx3") {
    return dir_.Write(name, bytes);
  }
  // The test framework builds a new fixture for each test, so each test has its own folder object.
  qvtest::RecordFolder dir_;
};

TEST_F(Viewer, CategoriesOfLoads) {
  ViewerFile empty(Write({}));
  const auto e = Load(empty);
  EXPECT_EQ(ErrorCategory(e.code), kBlankFile);
  const auto job = qvtest::BuildFixtureJob(qvtest::ColourJob(qvtest::ColourLayer({0})));
  // The cut keeps the first 2600 bytes and so loses the job end at the tail, which the message
  // must then report. The built job has to be longer than that, or the range would run past its
  // end.
  ViewerFile cut(Write(std::vector<uint8_t>(job.begin(), job.begin() + 2600)));
  const auto c = Load(cut);
  EXPECT_EQ(ErrorCategory(c.code), kDataError);
  EXPECT_EQ(c.text, "nothing job end command");
  // This name is only turned into a path; the test writes no file under it, so the open itself
  // fails.
  ViewerFile missing(dir_.Wide("none.tvx3"));
  EXPECT_EQ(ErrorCategory(Load(missing).code), kOpenError);
}

TEST_F(Viewer, LayerEntriesAndKinds) {
  qvtest::FixtureJob one = qvtest::WhiteJob({qvtest::WhiteLayer({0})});
  one.platenWidth = 600;
  one.platenHeight = 600;
  ViewerFile a(Write(qvtest::BuildFixtureJob(one), "a.tvx3"));
  ASSERT_EQ(Load(a).code, 0);
  EXPECT_EQ(a.CountPrintLayers(), 1);
  // The list holds one entry more than the print layers: one layer gives two entries, and the last
  // one stands for the whole print, here W+CMYK.
  EXPECT_EQ(a.reader().entries().size(), 2u);
  EXPECT_STREQ(LayerKindText(a.GetLayerType(0)), "W");
  EXPECT_STREQ(LayerKindText(a.GetLayerType(1)), "W+CMYK");
  qvtest::FixtureJob two = qvtest::WhiteJob({qvtest::WhiteLayer({0}), qvtest::ColourLayer({0})});
  two.inkSet = 0x14;
  two.platenWidth = 600;
  two.platenHeight = 600;
  ViewerFile b(Write(qvtest::BuildFixtureJob(two), "b.tvx3"));
  ASSERT_EQ(Load(b).code, 0);
  EXPECT_EQ(b.CountPrintLayers(), 2);
  // This stops the test on a short list, since entry 2 is indexed below.
  ASSERT_EQ(b.reader().entries().size(), 3u);
  EXPECT_STREQ(LayerKindText(b.GetLayerType(1)), "CMYK");
  EXPECT_EQ(b.reader().entries()[2].layer, 2);
}

TEST_F(Viewer, BackgroundAndBleedByte) {
  TvpStream s;
  s.Start(0x14)
      .Platen()
      .Settings({{23, 0xFE}, {19, 0xFE}}, 0x2C)
      .Settings({{16, 1}, {17, 0x10}, {18, 0x20}, {19, 0x30}});
  s.End();
  ViewerFile f(Write(s.bytes));
  const auto taken = Load(f, true);
  EXPECT_EQ(taken.code, 0);
  // Settings 17, 18 and 19 fill the colour from its low byte up: 0x10, 0x20 and 0x30 give
  // 0x302010. Number 19 is also sent as 0xFE in the 0x2C record, and that value must not reach the
  // background.
  EXPECT_EQ(taken.background, 0x302010u);
  EXPECT_EQ(f.bleedReduction(), 0xFE);
  EXPECT_EQ(f.reader().Settings2(19), 0);
  ViewerFile g(Write(s.bytes));
  // With taking switched off, the job's own colour is ignored and the caller's stays.
  EXPECT_EQ(Load(g, false, 0x445566).background, 0x445566u);
  TvpStream colour;
  colour.Start(0x10).Platen().End();
  ViewerFile h(Write(colour.bytes, "c.tvx3"));
  // A job with ink set 0x10 answers white even with taking switched off, so the caller's colour
  // does not survive here.
  EXPECT_EQ(Load(h, false, 0x445566).background, 0xFFFFFFu);
}

// A white job (ink set 0x14) choosing its converter by driver-settings byte
// 11 (permission), byte 12 bit 0 and the resolution mode; pixel 0 of line 0
// gets full white and nothing else, pixel 1 full white and full cyan,
// pixel 2 full cyan only.
std::vector<uint8_t> WhiteJob(uint8_t byte11, uint8_t byte12, uint16_t resolution) {
  TvpStream s;
  s.Start(0x14).Platen().Settings({{6, 1}}, 0x2C).Settings({{11, byte11}, {12, byte12}});
  GraphicsStart g;
  g.white = 1;
  g.resolutionX = g.resolutionY = resolution;
  s.Graphics(g).Compress(0);
  // One raster byte covers one pixel. The two white bytes start at 0 and ink pixels 0 and 1; the
  // two cyan bytes start at dot 8, one pixel further, and ink pixels 1 and 2.
  for (int i = 0; i < 8; ++i) s.Lf(uint16_t(i)).Raster(0x63, 0, {0xFF, 0xFF}).Raster(0x59, 8, {0xFF, 0xFF});
  return s.GraphicsEnd().End().bytes;
}

TEST_F(Viewer, EveryConverterOverTheBackground) {
  struct Case {
    uint8_t byte11, byte12;
    uint16_t resolution;
    PreviewForm form;
  };
  const Case cases[] = {
      {1, 0, 600, PreviewForm::kPlain1},     {1, 0, 1200, PreviewForm::kPlain2}, {0, 0, 600, PreviewForm::kBlend1},
      {0, 1, 600, PreviewForm::kBlend1Soft}, {0, 0, 1200, PreviewForm::kBlend2}, {0, 1, 1200, PreviewForm::kMixed},
  };
  // Three different bytes, so a swapped channel order would show in the comparisons.
  const uint32_t bg = 0x204060;
  for (const Case& c : cases) {
    ViewerFile f(Write(WhiteJob(c.byte11, c.byte12, c.resolution)));
    ASSERT_EQ(Load(f).code, 0);
    // The form is checked before the pixels, so a wrong choice of converter is not mistaken for a
    // wrong picture.
    ASSERT_EQ(modelapi::ChoosePreviewForm(f.reader()), c.form) << int(c.form);
    // The last entry is the whole print: two entries give index 1.
    const int32_t total = int32_t(f.reader().entries().size()) - 1;
    ASSERT_EQ(f.RenderLayerByIndex(total, false, bg), 1);
    const int32_t w = f.width(), h = f.height();
    // Line 0 is the last row; a 600-dpi layer is spread over 2 x 2 pixels.
    const size_t step = c.resolution == 600 ? 6 : 3;
    // Rows are packed at three bytes a pixel without padding, so the last row starts at (h - 1) *
    // w * 3.
    const uint8_t* last = f.Picture() + size_t(h - 1) * w * 3;
    auto px = [&](int p) { return std::vector<uint8_t>(last + step * p, last + step * p + 3); };
    // Nothing inked: the background itself.
    EXPECT_EQ(px(5), (std::vector<uint8_t>{0x20, 0x40, 0x60})) << int(c.form);
    EXPECT_EQ(std::vector<uint8_t>(f.Picture(), f.Picture() + 3), (std::vector<uint8_t>{0x20, 0x40, 0x60}));
    // Full white alone: white with the plain and blend forms whatever the background.
    if (c.form != PreviewForm::kMixed) {
      EXPECT_EQ(px(0), (std::vector<uint8_t>{255, 255, 255})) << int(c.form);
    }
    // The white-only view shows the white ink alone: pixel 1 looks like pixel 0.
    ASSERT_EQ(f.RenderLayerByIndex(total, true, bg), 1);
    // The mixed form's white has no fixed value in this test, so pixel 1 is compared with pixel 0
    // and not with 255.
    EXPECT_EQ(px(1), px(0)) << int(c.form);
    EXPECT_EQ(px(2), (std::vector<uint8_t>{0x20, 0x40, 0x60})) << int(c.form);
  }
  // Over black, the plain form shows colour only where white lies under it.
  ViewerFile f(Write(WhiteJob(1, 0, 1200)));
  ASSERT_EQ(Load(f).code, 0);
  ASSERT_EQ(f.RenderLayerByIndex(int32_t(f.reader().entries().size()) - 1, false, 0x000000), 1);
  const uint8_t* last = f.Picture() + size_t(f.height() - 1) * f.width() * 3;
  EXPECT_EQ(std::vector<uint8_t>(last + 6, last + 9), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_NE(std::vector<uint8_t>(last + 3, last + 6), (std::vector<uint8_t>{0, 0, 0}));
}

TEST_F(Viewer, ColourOnlyJobsShowTheLookupColourOverWhite) {
  TvpStream s;
  s.Start(0x10).Platen();
  GraphicsStart g;
  s.Graphics(g).Compress(0);
  for (int i = 0; i < 8; ++i) s.Lf(uint16_t(i)).Raster(0x59, 0, {0xFF});
  s.GraphicsEnd().End();
  ViewerFile f(Write(s.bytes));
  ASSERT_EQ(Load(f).code, 0);
  const modelapi::RenderingTables& t = modelapi::GetRenderingTables();
  // The expected colour is read from the rendering tables, not written out here. Index 64 equals
  // the 8 lines of 8 set bits sent above, and the result divided by 8 picks the lookup entry.
  const uint8_t* e = t.Lookup(t.set1[0][64] / 8, 0, 0);
  for (bool whiteImage : {false, true}) {
    ASSERT_EQ(f.RenderLayerByIndex(1, whiteImage, 0x000000), 1);  // always over white
    const uint8_t* last = f.Picture() + size_t(f.height() - 1) * f.width() * 3;
    // The lookup entry holds its three bytes in the reverse of the picture's order.
    EXPECT_EQ(std::vector<uint8_t>(last, last + 3), (std::vector<uint8_t>{e[2], e[1], e[0]}));
    EXPECT_EQ(std::vector<uint8_t>(last + 3, last + 6), (std::vector<uint8_t>{255, 255, 255}));
  }
  // An empty picture renders nothing.
  TvpStream empty;
  // A platen with a zero size still loads with code 0; only the rendering answers 0.
  empty.Start(0x10).Platen(0, 600).Graphics(g).GraphicsEnd().End();
  ViewerFile z(Write(empty.bytes, "z.tvx3"));
  ASSERT_EQ(Load(z).code, 0);
  EXPECT_EQ(z.RenderLayerByIndex(1, false, 0), 0);
  // An index beyond the list gets the same answer, 0.
  EXPECT_EQ(z.RenderLayerByIndex(7, false, 0), 0);
}

}  // namespace
}  // namespace qv::viewer::test

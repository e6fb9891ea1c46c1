// Page preview: the picture is decoded with libpng and checked pixel by pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "records/writer.h"
#include "stage/page_preview.h"

namespace qv::img {
namespace {

// A failed decode leaves w and h at 0, so tests check the size before they call at(), which has no
// bounds check. In at(), i is the row and j the column.
struct Decoded {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(uint32_t i, uint32_t j) const { return &rgb[(static_cast<size_t>(i) * w + j) * 3]; }
};

Decoded Decode(const std::vector<uint8_t>& png) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return d;
  // The format is set after the header read and before PNG_IMAGE_SIZE, which depends on it. Three
  // bytes per pixel and a row stride of 0 give the tightly packed rows that at() expects.
  img.format = PNG_FORMAT_RGB;
  d.rgb.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, d.rgb.data(), 0, nullptr)) return {};
  d.w = img.width;
  d.h = img.height;
  return d;
}

// A page of the platen's size, `fill` for every pixel, with rows [top, bottom) set to `ink`.
struct PageBands {
  int w, h;
  std::vector<uint8_t> rgb;
};
PageBands MakePage(int w, int h, uint8_t fill) {
  return {w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3, fill)};
}

// Rows are passed with their absolute top line, so page.w has to equal the band width in the
// setup. The default of 97 lines is no multiple of the sampling steps 3 and 4, so bands start at
// different phases of the sampling grid. A 4800-line page gives 49 full bands and a last one of 47
// lines.
std::unique_ptr<PagePreview> Feed(const PreviewSetup& s, const PageBands& page,
                                  const std::vector<uint8_t>* alpha = nullptr, int bandLines = 97) {
  auto p = CreatePagePreview(s);
  for (int top = 0; top < page.h; top += bandLines) {
    const int n = std::min(bandLines, page.h - top);
    AccumulatePreviewBand(p.get(), page.rgb.data() + static_cast<size_t>(top) * page.w * 3,
                          alpha ? alpha->data() + static_cast<size_t>(top) * page.w : nullptr, top, n);
  }
  return p;
}

// The check is EXPECT because ASSERT needs a function that returns void. After a failed encode the
// test goes on with whatever Decode makes of the bytes.
Decoded Picture(const PagePreview& p) {
  std::vector<uint8_t> png;
  EXPECT_EQ(EncodePreviewPng(p, png), 0);
  return Decode(png);
}

TEST(PagePreviewTest, SizesByPlaten) {
  struct Case {
    int pw, ph, iw, ih, gw, gh, step, samples;
  };
  // A cell's side is step times the root of samples: 4 * 10 = 40 pixels, so 8400 x 9924 gives a
  // grid of 210 x 248, rounded down. Most heights are 200 * ph / pw rounded down, as 200 * 12600 /
  // 9600 = 262. The 8400 x 9600 and 4200 x 4800 platens expect 230 where that gives 228, and 3000
  // x 3000 expects 236.
  for (const Case& c : {Case{8400, 9600, 200, 230, 210, 240, 4, 100}, Case{4200, 4800, 200, 230, 210, 240, 4, 25},
                        Case{6000, 7200, 200, 240, 200, 240, 3, 100}, Case{8400, 9924, 200, 236, 210, 248, 4, 100},
                        Case{9600, 10800, 200, 225, 240, 270, 4, 100}, Case{9600, 12600, 200, 262, 240, 315, 4, 100},
                        Case{3000, 3000, 200, 236, 75, 75, 4, 100}}) {
    auto p = CreatePagePreview({c.pw, c.pw, c.ph, 0, 0, 0, 0, 0});
    EXPECT_EQ(p->imageWidth, c.iw) << c.pw << "x" << c.ph;
    EXPECT_EQ(p->imageHeight, c.ih) << c.pw << "x" << c.ph;
    EXPECT_EQ(p->gridWidth, c.gw) << c.pw << "x" << c.ph;
    EXPECT_EQ(p->gridHeight, c.gh) << c.pw << "x" << c.ph;
    EXPECT_EQ(p->step, c.step) << c.pw << "x" << c.ph;
    EXPECT_EQ(p->samplesPerCell, c.samples) << c.pw << "x" << c.ph;
  }
}

TEST(PagePreviewTest, SetUpFromTheJobRecords) {
  PrintAreaParam area;
  area.platen = PlatenSizeTable[kDefaultPlatenSize];
  area.iPrintMethod = 2;
  area.iInk = kPreviewColourAndWhite;
  ImgProcessParam param;
  param.bTransColor = 1;
  // The key colour holds red in its low byte, then green, then blue, so 0x00332211 splits into
  // 0x11, 0x22 and 0x33. The tolerance is kept squared, 12 * 12 = 144.
  param.colorTrans = 0x00332211;
  param.iTolerance = 12;
  auto p = CreatePagePreview(area, param, 8400);
  EXPECT_EQ(p->imageWidth, 200);
  EXPECT_EQ(p->imageHeight, 236);
  EXPECT_EQ(p->flip, 1);
  EXPECT_EQ(p->inkMode, kPreviewColourAndWhite);
  EXPECT_EQ(p->transR, 0x11);
  EXPECT_EQ(p->transG, 0x22);
  EXPECT_EQ(p->transB, 0x33);
  EXPECT_EQ(p->toleranceSquared, 144);
  EXPECT_EQ(p->bandWidth, 8400);
}

TEST(PagePreviewTest, FourteenBySixteenPictureDecodes) {
  // A black page fills every cell with exactly its nominal sample count.
  const PreviewSetup s{8400, 8400, 9600, 0, kPreviewColourOnly, 0, 0, 0};
  auto p = Feed(s, MakePage(8400, 9600, 0));
  const Decoded d = Picture(*p);
  ASSERT_EQ(d.w, 200u);
  ASSERT_EQ(d.h, 230u);
  // ASSERT stops at the first wrong byte instead of reporting up to 138000 of them.
  for (uint8_t v : d.rgb) ASSERT_EQ(v, 0);
}

TEST(PagePreviewTest, WhitePageShowsTheBackground) {
  struct Case {
    int32_t ink;
    uint8_t even, odd;  // squares where the parities of i/3 and j/3 agree / differ
  };
  // White page pixels leave no ink in the preview, so the background shows through: plain white
  // for colour-only and black-only jobs, a checkerboard for the two modes that print white.
  for (const Case& c : {Case{kPreviewColourOnly, 255, 255}, Case{kPreviewColourAndWhite, 240, 190},
                        Case{kPreviewWhiteOnly, 240, 190}, Case{kPreviewBlackOnly, 255, 255}}) {
    auto p = Feed({4200, 4200, 4800, 0, c.ink, 0, 0, 0}, MakePage(4200, 4800, 255));
    const Decoded d = Picture(*p);
    ASSERT_EQ(d.w * d.h, 200u * 230u);
    for (uint32_t i = 0; i < d.h; ++i)
      for (uint32_t j = 0; j < d.w; ++j) {
        // Squares are 3 pixels wide. Pixel (0, 3) has parities 0 and 1 and expects 190, while
        // pixel (3, 3) has 1 and 1 and expects 240.
        const bool odd = ((i / 3) & 1) != ((j / 3) & 1);
        const uint8_t* px = d.at(i, j);
        ASSERT_TRUE(px[0] == (odd ? c.odd : c.even) && px[1] == px[0] && px[2] == px[0])
            << "ink " << c.ink << " at " << i << "," << j << " = " << int(px[0]);
      }
  }
}

TEST(PagePreviewTest, FilmJobsAreUpsideDown) {
  PageBands page = MakePage(4200, 4800, 255);
  for (int y = 0; y < 1200; ++y)  // a black top quarter
    std::fill_n(page.rgb.begin() + static_cast<ptrdiff_t>(y) * 4200 * 3, 4200 * 3, 0);
  const Decoded dtg = Picture(*Feed({4200, 4200, 4800, 0, kPreviewColourOnly, 0, 0, 0}, page));
  const Decoded film = Picture(*Feed({4200, 4200, 4800, 1, kPreviewColourOnly, 0, 0, 0}, page));
  ASSERT_EQ(dtg.h, 230u);
  ASSERT_EQ(film.h, 230u);
  // The black quarter covers about the first 57 of 230 picture rows, so row 10 lies well inside it
  // and row 220 well outside.
  EXPECT_EQ(dtg.at(10, 100)[0], 0);
  EXPECT_EQ(dtg.at(220, 100)[0], 255);
  // Row i of the direct print must equal row h - 1 - i of the film job. The equal heights asserted
  // above keep both lookups in range.
  for (uint32_t i = 0; i < dtg.h; ++i)
    for (uint32_t j = 0; j < dtg.w; ++j) ASSERT_EQ(film.at(dtg.h - 1 - i, j)[1], dtg.at(i, j)[1]);
}

TEST(PagePreviewTest, TransparentColourDoesNotWrap) {
  // Red under a fully transparent alpha: over white it stays white.
  PageBands page = MakePage(4200, 4800, 0);
  for (size_t n = 0; n < page.rgb.size(); n += 3) page.rgb[n] = 255;
  const std::vector<uint8_t> alpha(static_cast<size_t>(4200) * 4800, 0);
  const Decoded d = Picture(*Feed({4200, 4200, 4800, 0, kPreviewColourOnly, 0, 0, 0}, page, &alpha));
  ASSERT_EQ(d.w, 200u);
  // Red is the channel that could overflow, since 255 on top of a white 255 makes 510, which is
  // 254 in a byte. Green is 0 on the page, so its 255 shows that only the background remains.
  EXPECT_EQ(d.at(100, 100)[0], 255);
  EXPECT_EQ(d.at(100, 100)[1], 255);
}

TEST(PagePreviewTest, TransparentColourFadesOut) {
  // A page of the key colour: at distance 0 it fades out completely and only
  // the checkerboard of a colour-and-white job remains.
  PageBands page = MakePage(4200, 4800, 10);
  for (size_t n = 0; n < page.rgb.size(); n += 3) page.rgb[n] = 200;
  // The low byte 0xC8 is red 200, and the two 0x0A bytes are green and blue 10, exactly the page's
  // colour.
  const uint32_t key = 0x000A0AC8;
  const Decoded faded = Picture(*Feed({4200, 4200, 4800, 0, kPreviewColourAndWhite, 1, key, 20}, page));
  // Key and tolerance are the same as in the first picture. Only the switch before them is 0, so
  // the page keeps its colour.
  const Decoded kept = Picture(*Feed({4200, 4200, 4800, 0, kPreviewColourAndWhite, 0, key, 20}, page));
  ASSERT_EQ(faded.w, 200u);
  for (uint32_t i = 0; i < faded.h; ++i)
    for (uint32_t j = 0; j < faded.w; ++j) {
      const bool odd = ((i / 3) & 1) != ((j / 3) & 1);
      ASSERT_EQ(faded.at(i, j)[0], odd ? 190 : 240) << i << "," << j;
    }
  EXPECT_EQ(kept.at(100, 100)[0], 200);
  EXPECT_EQ(kept.at(100, 100)[1], 10);
}

TEST(PagePreviewTest, PlatenWithoutAreaHasNoPicture) {
  // A width of 39 is one pixel short of a 40-pixel cell, so the grid has no column. Zero and
  // negative sizes end the same way.
  for (const auto& dims : {std::pair{0, 9600}, std::pair{8400, 0}, std::pair{-5, 100}, std::pair{39, 8000}}) {
    auto p = CreatePagePreview({100, dims.first, dims.second, 0, 0, 0, 0, 0});
    EXPECT_FALSE(p->enabled());
    const std::vector<uint8_t> rgb(300, 0);
    EXPECT_EQ(AccumulatePreviewBand(p.get(), rgb.data(), nullptr, 0, 1), 0);
    // The vector starts with one byte so that the test can tell an encoder that clears its output
    // from one that leaves it alone.
    std::vector<uint8_t> png{1};
    EXPECT_EQ(EncodePreviewPng(*p, png), 0);
    EXPECT_TRUE(png.empty());
    EXPECT_EQ(BuildPreviewRecord(*p), (std::vector<uint8_t>{'#', '#', 0, 0x65, 0, 0, 0, 0}));
  }
  // A null preview is accepted and ignored, with result 0.
  EXPECT_EQ(AccumulatePreviewBand(nullptr, nullptr, nullptr, 0, 1), 0);
}

TEST(PagePreviewTest, RecordCarriesThePng) {
  auto p = Feed({4200, 4200, 4800, 0, kPreviewColourAndWhite, 0, 0, 0}, MakePage(4200, 4800, 128));
  std::vector<uint8_t> png;
  ASSERT_EQ(EncodePreviewPng(*p, png), 0);
  const std::vector<uint8_t> rec = BuildPreviewRecord(*p);
  ASSERT_EQ(rec.size(), png.size() + 8);
  // The payload length is stored with its high byte first, after the four-byte tag. The bytes are
  // widened to unsigned before the shift, because a value of 128 or more shifted by 24 does not
  // fit an int.
  const uint32_t n = (uint32_t{rec[4]} << 24) | (uint32_t{rec[5]} << 16) | (uint32_t{rec[6]} << 8) | rec[7];
  EXPECT_EQ(n, png.size());
  EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 8, rec.end()), png);
  const Decoded d = Decode(png);
  ASSERT_EQ(d.w, 200u);
  // Grey 128 opaque over the checkerboard: (t + 128 * 255) / 255 with t = 0 at full alpha.
  EXPECT_EQ(d.at(50, 50)[0], 128);
}

struct Collector {
  std::vector<uint8_t> bytes;
  int failAfter = -1;  // chunks accepted before failing; -1 never
  int chunks = 0;
};

// The writer's output callback. It refuses a finish call and any stream but 0, and it counts only
// the chunks it accepts, so failAfter = 1 takes the first and refuses the second.
int32_t Collect(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId, int32_t finish) {
  auto* c = static_cast<Collector*>(user);
  if (finish || streamId != 0) return -1;
  if (c->failAfter >= 0 && c->chunks >= c->failAfter) return -1;
  ++c->chunks;
  // With padFlag set, zeros follow until the total size, not just this chunk, is a multiple of 4.
  c->bytes.insert(c->bytes.end(), data, data + length);
  while (padFlag && c->bytes.size() % 4) c->bytes.push_back(0);
  return 0;
}

TEST(PagePreviewTest, RecordThroughTheStreamWriter) {
  auto p = Feed({4200, 4200, 4800, 0, kPreviewColourOnly, 0, 0, 0}, MakePage(4200, 4800, 40));
  const std::vector<uint8_t> want = BuildPreviewRecord(*p);
  struct Case {
    int failAfter;
    int32_t code;
  };
  // Refusing the second chunk has to fail as well, so the record must reach the callback in more
  // than one piece.
  for (const Case& c : {Case{-1, 0}, Case{0, kErrPreviewOutput}, Case{1, kErrPreviewOutput}}) {
    Collector out;
    out.failAfter = c.failAfter;
    PrintDataWriter* w = CreatePrintDataWriter(&out, Collect, 0, 0, 0);
    ASSERT_TRUE(IsValidHandle(w));
    int32_t bytes = 0;
    EXPECT_EQ(WritePreviewRecord(w, p.get(), &bytes), c.code);
    // The size reported is the padded one, also when the output fails. A record of 101 bytes
    // counts as (101 + 3) / 4 * 4 = 104.
    EXPECT_EQ(bytes, static_cast<int32_t>((want.size() + 3) / 4 * 4));
    if (c.code == 0) {
      ASSERT_EQ(out.bytes.size(), static_cast<size_t>(bytes));
      // Only the record's own length is compared, as up to three padding zeros may follow it.
      EXPECT_TRUE(std::equal(want.begin(), want.end(), out.bytes.begin()));
    }
    FreePrintDataWriter(w);
  }
  int32_t bytes = -1;
  // Both kinds of bad handle give the writer error, and the size pointer may be null.
  EXPECT_EQ(WritePreviewRecord(nullptr, p.get(), &bytes), kErrPreviewWriter);
  EXPECT_EQ(WritePreviewRecord(InvalidHandle<PrintDataWriter>(), p.get(), nullptr), kErrPreviewWriter);
  // Without a picture the record goes out with no payload.
  auto none = CreatePagePreview({100, 0, 0, 0, 0, 0, 0, 0});
  Collector out;
  PrintDataWriter* w = CreatePrintDataWriter(&out, Collect, 0, 0, 0);
  // The bare header is 8 bytes, already a multiple of 4, so no padding is added.
  EXPECT_EQ(WritePreviewRecord(w, none.get(), &bytes), 0);
  EXPECT_EQ(bytes, 8);
  EXPECT_EQ(out.bytes, (std::vector<uint8_t>{'#', '#', 0, 0x65, 0, 0, 0, 0}));
  FreePrintDataWriter(w);
}

}  // namespace
}  // namespace qv::img

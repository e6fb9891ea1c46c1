// The QVR5SP and QVR5 print-data readers (the shared core with their
// entries) over crafted streams, each rule read through both descriptions
// where they differ, the preview fold, and ExtractData's records through the
// exports of both libraries.
#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QVR5Api.h"
#include "QVR5SPApi.h"
#include "model_test_support.h"
#include "modelapi/preview.h"
#include "qvr5/qvr5_reader.h"
#include "qvr5sp/qvr5_readers.h"
#include "qvr800/qvr800_reader.h"
#include "qvtest/record_fixture.h"
#include "tvp_stream.h"

namespace qv::modelapi::test {
namespace {

using qvtest::GraphicsStart;
using qvtest::InchPlatenJob;
using qvtest::TvpStream;

const TvpReaderModel& kSP = qvr5sp::kReaderModel;
const TvpReaderModel& k5 = qvr5::kReaderModel;

class Qvr5Reader : public ::testing::Test {
 protected:
  // Writes the bytes as a file, loads it and returns the reader even if the load failed. Code,
  // text and background go to `result`, and a caller that expects a failure reads them there.
  std::unique_ptr<CTvpFile> Load(const std::vector<uint8_t>& bytes, const TvpReaderModel& model,
                                 qvtest::Loaded* result = nullptr, uint32_t background = 0) {
    auto f = std::make_unique<CTvpFile>(model, dir_.Write("job.prn", bytes));
    const qvtest::Loaded r = qvtest::LoadBytes(*f, 0, false, false, background);
    if (result) *result = r;
    return f;
  }
  std::unique_ptr<CTvpFile> Loaded(const std::vector<uint8_t>& bytes, const TvpReaderModel& model) {
    qvtest::Loaded r;
    auto f = Load(bytes, model, &r);
    // Records a failure but still returns the file, so the checks that follow in the test run as
    // well.
    EXPECT_EQ(r.code, 0) << r.text;
    return f;
  }
  // Value `channel` of cell (row, x) of a layer entry's colour buffer, and the white value.
  static uint16_t Colour(const CTvpFile& f, int32_t entry, int32_t row, int32_t x, int channel) {
    // The layer is found through the entry's index. Cells lie row by row with their values side by
    // side, so with six channels value 4 of cell 1 in row 0 is at 1 x 6 + 4 = 10. With four
    // channels, value 4 of a cell would be value 0 of the next.
    const TvpLayer* l = f.Layer(f.entries().at(size_t(entry)).layer);
    return l->colour.get()[(size_t(row) * size_t(l->width) + size_t(x)) * f.channels() + size_t(channel)];
  }
  static uint16_t White(const CTvpFile& f, int32_t entry, int32_t row, int32_t x) {
    const TvpLayer* l = f.Layer(f.entries().at(size_t(entry)).layer);
    // White has its own buffer with one value a cell, whatever the channel count.
    return l->white.get()[size_t(row) * size_t(l->width) + size_t(x)];
  }
  qvtest::RecordFolder dir_;
};

TEST_F(Qvr5Reader, CodesAndTextsOfTheNewRecords) {
  struct Case {
    const char* name;
    const TvpReaderModel* model;
    std::function<TvpStream()> make;
    int32_t code;
    const char* text;
  };
  // Appends a record head that promises more data than follows, so that the stream ends inside the
  // record.
  auto cutAfter = [](TvpStream s, std::initializer_list<uint8_t> head) { return s.Raw(head); };
  const Case cases[] = {
      {"0xB5 of 12 bytes", &kSP, [] { return InchPlatenJob().Sharp(0xB5, std::vector<uint8_t>(12, 0)); }, -55,
       "illegal platen height command"},
      {"0xB5 cut", &k5,
       [&] {
         // The four bytes after 0xB5 give a length of 8, but two bytes of data follow.
         return cutAfter(InchPlatenJob(), {'#', '#', 0, 0xB5, 0, 0, 0, 8, 3, 0});
       },
       -56, "incomplete platen height command"},
      {"0xA6 of 36 bytes", &kSP, [] { return InchPlatenJob().Sharp(0xA6, std::vector<uint8_t>(36, 0)); }, -86,
       "illegal dot count command"},
      {"0xA6 cut", &kSP,
       [&] {
         return cutAfter(InchPlatenJob(), {'#', '#', 0, 0xA6, 0, 0, 0, 40, 1, 2});
       },
       -87, "incomplete dot count command"},
      {"0xA6 cut, passed over", &k5,
       [&] {
         // The same bytes as in the case before give another code here: the QVR5 has no dot count
         // record, so the cut shows while it skips an unknown one.
         return cutAfter(InchPlatenJob(), {'#', '#', 0, 0xA6, 0, 0, 0, 40, 1, 2});
       },
       -95, "incomplete undefine command"},
      {"0xAB cut, passed over", &k5,
       [&] {
         return cutAfter(InchPlatenJob(), {'#', '#', 0, 0xAB, 0, 0, 0, 40, 0, 0});
       },
       -95, "incomplete undefine command"},
      {"mode-16 raster cut", &kSP,
       [&] {
         GraphicsStart g;
         TvpStream s = InchPlatenJob();
         s.Graphics(g).Compress(16).Lf(0);
         // In mode 16 the raster is skipped like an unknown record, and so the cut is reported as
         // one, not as a raster fault.
         return cutAfter(s, {'#', '#', 0, 0x57, 0, 0, 0, 40, 0, 0, 0, 0, 1, 2, 3});
       },
       -95, "incomplete undefine command"},
      {"compress mode 18", &k5, [] { return InchPlatenJob().Compress(18); }, -51, "undefined compress command"},
      {"0xAB header cut: no plane name or offset", &kSP,
       [] {
         GraphicsStart g;
         TvpStream s = InchPlatenJob(0x50);
         // Two bytes end before the plane name and offset a raster begins with.
         return s.Graphics(g).Lf(0).Sharp(0xAB, {0, 0});
       },
       -32, "incomplete start command"},
      {"0xAC overflow", &kSP,
       [] {
         GraphicsStart g;
         TvpStream s = InchPlatenJob(0x50);
         return s.Graphics(g).Compress(0).Lf(0).Raster(0xAC, 0, std::vector<uint8_t>(301, 1));
       },
       -79, "overflow raw raster. "},
  };
  // The returned file is dropped at once, since a failed load is judged by its code and text.
  for (const Case& c : cases) {
    qvtest::Loaded r;
    Load(c.make().bytes, *c.model, &r);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

TEST_F(Qvr5Reader, InkModesChannelsKindsAndBackground) {
  struct Case {
    const TvpReaderModel* model;
    uint8_t inkSet;
    // Ink kind 1 goes with a white background in each row below, and ink kind 2 keeps the colour
    // the load started from. For totalKind the low four bits hold the kind, and the extra-ink part
    // is added in steps of 16: 2 + 1 + 16 x 3 = 51.
    uint8_t inkKind, channels, totalKind;
    uint32_t background;  // after a load that starts from 0x123456
  } cases[] = {
      {&kSP, 0x71, 2, 6, 2 + 1 + 16 * 3, 0x123456},
      {&kSP, 0x20, 1, 6, 2 + 16, 0xFFFFFF},
      {&kSP, 0x11, 2, 4, 3, 0x123456},
      {&kSP, 0x04, 2, 4, 2, 0x123456},
      {&kSP, 0x10, 1, 4, 2, 0xFFFFFF},
      {&k5, 0x61, 2, 4, 2 + 1 + 16 * 3, 0x123456},
      {&k5, 0x50, 1, 4, 2 + 32, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    GraphicsStart g;
    // The same extra mode for each ink set, so the block's kind is 1 + 16 x 2 = 33 even where the
    // reader has four channels.
    g.extraMode = 2;
    TvpStream s = InchPlatenJob(c.inkSet);
    s.Graphics(g).GraphicsEnd().End();
    qvtest::Loaded r;
    auto f = Load(s.bytes, *c.model, &r, 0x123456);
    ASSERT_EQ(r.code, 0) << r.text;
    const std::string at = std::to_string(c.inkSet) + (c.model == &kSP ? " SP" : " 5");
    EXPECT_EQ(f->inkKind(), c.inkKind) << at;
    EXPECT_EQ(f->channels(), c.channels) << at;
    EXPECT_EQ(r.background, c.background) << at;
    // One block gives two entries: its own layer first, then the total.
    ASSERT_EQ(f->entries().size(), 2u) << at;
    EXPECT_EQ(f->entries()[0].type, 1 + 16 * 2) << at << ": the block's kind carries byte 15";
    EXPECT_EQ(f->entries()[1].type, c.totalKind) << at;
  }
}

TEST_F(Qvr5Reader, ExtraInkRastersAndPassedOverModes) {
  // Line 0 lands in row 149: 0xAB adds to the fifth value, 0xAD (code 6) to
  // nothing, a mode-16 raster is passed over and the next one counts.
  GraphicsStart g;
  TvpStream s = InchPlatenJob(0x50);
  // The bytes 0xFF and 0x0F have eight and four dots set. At 256 a dot they become 2048 in cell 0
  // and 1024 in cell 1.
  s.Graphics(g).Compress(0).Lf(0).Raster(0xAB, 0, {0xFF, 0x0F}).Raster(0xAD, 0, {0xFF});
  s.Compress(16).Raster(0x57, 0, {0x78, 1, 2, 3, 4, 5});
  s.Compress(17).Raster(0xAC, 0, {9, 9, 9});
  // Back to mode 0, so this raster counts again. It also shows that the skipped ones were passed
  // over by their exact length.
  s.Compress(0).Raster(0x59, 0, {0xFF});
  const std::vector<uint8_t> bytes = s.GraphicsEnd().End().bytes;
  auto sp = Loaded(bytes, kSP);
  ASSERT_EQ(sp->channels(), 6);
  EXPECT_EQ(Colour(*sp, 0, 149, 0, 4), 2048);
  EXPECT_EQ(Colour(*sp, 0, 149, 1, 4), 1024);
  EXPECT_EQ(Colour(*sp, 0, 149, 0, 0), 2048);
  // Value 5 stays 0 because its raster, 0xAC, came in mode 17; values 1 to 3 show that 0xAD and
  // the mode-16 data left no trace.
  for (int ch : {1, 2, 3, 5}) EXPECT_EQ(Colour(*sp, 0, 149, 0, ch), 0) << ch;
  // The QVR5 passes 0xAB-0xAE over: only C counts, in cells of four.
  auto q5 = Loaded(bytes, k5);
  ASSERT_EQ(q5->channels(), 4);
  EXPECT_EQ(Colour(*q5, 0, 149, 0, 0), 2048);
  for (int ch : {1, 2, 3}) EXPECT_EQ(Colour(*q5, 0, 149, 0, ch), 0) << ch;
  // A four-channel QVR5SP job: code 4 is beyond its cells and not counted.
  TvpStream four = InchPlatenJob(0x14);
  four.Graphics(g).Compress(0).Lf(0).Raster(0xAB, 0, {0xFF}).Raster(0x5A, 0, {0xFF}).GraphicsEnd().End();
  auto f = Loaded(four.bytes, kSP);
  EXPECT_EQ(Colour(*f, 0, 149, 0, 1), 2048);
  // Cell 1 value 0 is the place where value 4 of cell 0 would land if the channel number were not
  // checked against the cell size.
  EXPECT_EQ(Colour(*f, 0, 149, 1, 0), 0) << "the 0xAB value is not written into the next cell";
}

TEST_F(Qvr5Reader, BoundsHoldForSixValueCells) {
  // A one-bit block (152 cells a row), then a two-bit one (300) whose extra-ink
  // raster reaches the last byte of the line: its buffers cover that width.
  GraphicsStart narrow;
  GraphicsStart wide;
  wide.dotModes = 0x01;
  TvpStream s = InchPlatenJob(0x74, 4, 4);
  s.Graphics(narrow).Compress(0).Lf(0).Raster(0xAC, 0, std::vector<uint8_t>(152, 0xFF)).GraphicsEnd();
  s.Graphics(wide).Compress(0).Lf(0).Raster(0xAC, 0, std::vector<uint8_t>(300, 0xFF)).GraphicsEnd().End();
  auto f = Loaded(s.bytes, kSP);
  ASSERT_EQ(f->channels(), 6);
  // The last value of the last cell in the row, so an index or a buffer sized for four channels or
  // for the narrow block would miss it.
  EXPECT_EQ(Colour(*f, 1, 149, 299, 5), 2048);
  // Cell 151 is the last one that both blocks cover: 2048 + 2048. Entry 2 is the total, after the
  // two blocks.
  EXPECT_EQ(Colour(*f, 2, 149, 151, 5), 4096) << "the total of both blocks";
  // Layer buffers at capacity: "too many layers", whatever the channel count.
  GraphicsStart g;
  g.entries = 0;
  TvpStream full = InchPlatenJob(0x50, 0, 8);
  // Two blocks fit, and the third start has to fail.
  full.Graphics(g).GraphicsEnd().Graphics(g).GraphicsEnd().Graphics(g);
  qvtest::Loaded r;
  Load(full.bytes, kSP, &r);
  EXPECT_EQ(r.code, -57);
  EXPECT_EQ(r.text, "too many layers");
}

TEST_F(Qvr5Reader, RowMapsOf1200By900And1200By600) {
  // Lines 0, 8, 16 fill stored rows h-1, h-2, h-3 with 1, 2, 3 dots (white
  // and the extra ink alike); the row maps spread them over the buffer.
  struct Case {
    // At 1200 each stored row stands for itself, and the fourth has no dots. At 600 each is used
    // twice, giving 1, 1, 2, 2. At 900 three stored rows fill four: the first one twice, then 2
    // and 3.
    uint16_t resolutionY;
    uint16_t rows[4];  // dots a cell of rows h-1 .. h-4, x 256
  } cases[] = {{900, {1, 1, 2, 3}}, {600, {1, 1, 2, 2}}, {1200, {1, 2, 3, 0}}};
  for (const Case& c : cases) {
    GraphicsStart g;
    g.white = 1;
    g.resolutionY = c.resolutionY;
    TvpStream s = InchPlatenJob(0x54);
    s.Graphics(g).Compress(0);
    for (int n = 0; n < 3; ++n) {
      // Gives 1, 3 and 7, bytes with one, two and three dots set, so that each value tells which
      // stored row it came from.
      const uint8_t bits = uint8_t((1 << (n + 1)) - 1);
      s.Lf(uint16_t(8 * n)).Raster(0x63, 0, {bits, bits}).Raster(0xAB, 0, {bits});
    }
    auto f = Loaded(s.GraphicsEnd().End().bytes, kSP);
    const int32_t h = f->height();
    for (int k = 0; k < 4; ++k) {
      const uint16_t want = uint16_t(256 * c.rows[k]);
      EXPECT_EQ(White(*f, 0, h - 1 - k, 1), want) << c.resolutionY << " row h-" << k + 1;
      EXPECT_EQ(Colour(*f, 0, h - 1 - k, 0, 4), want) << c.resolutionY << " row h-" << k + 1;
    }
  }
}

// A white block of full bytes on `lines` lines of one cell row.
TvpStream WhiteBlock(uint8_t printMode, uint8_t highlight, uint8_t extraWhite, bool gain, int lines = 1) {
  TvpStream s = InchPlatenJob(0x14);
  s.Settings({{15, highlight}, {30, uint8_t(gain ? 1 : 0)}});
  GraphicsStart g;
  g.white = 1;
  g.printMode = printMode;
  // The extra-white code sits above the lowest bit of byte 14.
  g.byte14 = uint8_t(extraWhite << 1);
  s.Graphics(g).Compress(0);
  // Consecutive lines fall into the same cell row and add up: one line gives 8 x 256 = 2048 a
  // cell, and four give 8192.
  for (int i = 0; i < lines; ++i) s.Lf(uint16_t(i)).Raster(0x63, 0, std::vector<uint8_t>(8, 0xFF));
  // The stream is left without its end record, so a caller can add a block or a dot count before
  // closing it.
  return s.GraphicsEnd();
}

TEST_F(Qvr5Reader, OneWhiteFactorAndNoExtraLayer) {
  struct Case {
    const char* name;
    uint8_t code, highlight, extraWhite;
    bool gain;
    int lines;
    // The factors are multiplied first and the product is truncated once. For "all three", 2048 x
    // 1.5 x 1.375 / 0.95 is 4446.3, giving 4446. In the clamped case 8192 x 2 / 0.95 is about
    // 17246, which is held at 16384.
    uint16_t cell;
  } cases[] = {
      {"highlight 9, density 8", 8, 9, 0, false, 1, 3072},
      {"highlight 9, density 0x3B", 0x3B, 9, 0, false, 1, 2048},
      {"highlight 9, density 0", 0, 9, 0, false, 1, 2048},
      {"highlight 13: outside the table", 8, 13, 0, false, 1, 2048},
      {"extra white 8 and the gain", 0, 0, 8, true, 1, uint16_t(2048 * (2 / 0.95))},
      {"extra white 8 and the gain, clamped", 0, 0, 8, true, 4, 16384},
      {"extra white 9 (four bits)", 0, 0, 9, false, 1, 512},
      {"all three", 8, 9, 3, true, 1, uint16_t(2048 * (1.5 * 1.375 / 0.95))},
  };
  for (const Case& c : cases) {
    auto f = Loaded(WhiteBlock(c.code, c.highlight, c.extraWhite, c.gain, c.lines).End().bytes, kSP);
    EXPECT_EQ(White(*f, 0, 149, 0), c.cell) << c.name;
    // Extra white changes the values of the block and does not add an entry of its own.
    EXPECT_EQ(f->entries().size(), 2u) << c.name << ": the block and the total";
  }
  // The density code comes from white blocks only.
  TvpStream s = WhiteBlock(8, 9, 0, false);
  // A later block with another density code. Were it read from this one as well, printMode would
  // be 0x3B.
  GraphicsStart colour;
  colour.printMode = 0x3B;
  auto f = Loaded(s.Graphics(colour).GraphicsEnd().End().bytes, k5);
  EXPECT_EQ(f->printMode(), 8);
}

TEST_F(Qvr5Reader, DotCountFactorByHighlight) {
  // 128-byte form: 10^7 white dots of the first size, 1200 dpi down, one bit.
  std::vector<uint8_t> dots(128, 0);
  // The record has eight parts of 16 bytes, each with its index in byte 0 and its count in bytes 4
  // to 7, highest byte first. 0x00989680 is 10,000,000, written into part 0.
  for (int i = 0; i < 8; ++i) dots[size_t(16 * i)] = uint8_t(i);
  // 10000000
  dots[4] = 0x00;
  dots[5] = 0x98;
  dots[6] = 0x96;
  dots[7] = 0x80;
  struct Case {
    uint8_t code, highlight;
    uint32_t white;
  } cases[] = {{8, 9, (uint32_t(1.5e7 * 2e-5 + 200) + 5) / 10}, {0x23, 9, 40}, {8, 2, 40}};
  // With code 8 and highlight 9 the dots weigh 1.5 times: 1.5e7 x 2e-5 = 300, plus 200 is 500, and
  // (500 + 5) / 10 gives 50. Without the factor it is 200 + 200 = 400, which gives 40. Changing
  // either the code or the highlight loses the factor.
  for (const Case& c : cases) {
    TvpStream s = WhiteBlock(c.code, c.highlight, 0, false);
    auto f = Loaded(s.Sharp(0x53, dots).End().bytes, kSP);
    EXPECT_EQ(f->whiteInk(), c.white) << int(c.code) << " " << int(c.highlight);
  }
}

TEST_F(Qvr5Reader, ResolutionClassesPassModeAndEstimate) {
  // 1200 x 1200 stands twice because the resolution does not settle the class there: settings byte
  // 6 of 1 gives class 1, and 0 gives class 4.
  struct Res {
    uint16_t x, y;
    uint8_t code, cls;
  } res[] = {{600, 600, 1, 0}, {1200, 600, 1, 3}, {1200, 900, 0, 2}, {1200, 1200, 1, 1}, {1200, 1200, 0, 4}};
  for (const Res& r : res) {
    GraphicsStart g;
    g.resolutionX = r.x;
    g.resolutionY = r.y;
    g.multiplePass = 2;
    TvpStream s = InchPlatenJob();
    s.Settings({{6, r.code}}, 0x2C).Graphics(g).GraphicsEnd().End();
    for (const TvpReaderModel* m : {&kSP, &k5}) {
      auto f = Loaded(s.bytes, *m);
      EXPECT_EQ(f->resolutionMode(), r.cls) << r.x << "x" << r.y << " code " << int(r.code);
      EXPECT_EQ(f->multiplePass(), 2) << "pass mode 2 is kept under every resolution code";
    }
  }
  // The estimate: the factor by density code alone (FastMode and method
  // unused), t x 2.5 truncated.
  struct Est {
    uint8_t code, passMode, passes, doubled;
    // The third row shows the truncation: 15 x 2.5 is 37.5 and becomes 37. The others come out
    // whole, from 192, 224, 320 and 30.
    int32_t estimate;
  } est[] = {{0x23, 0, 16, 0, 480}, {0x3C, 0, 16, 0, 560}, {0x3B, 0, 1, 0, 37}, {0, 2, 16, 1, 800}, {7, 0, 3, 0, 75}};
  for (const Est& e : est) {
    TvpStream s = InchPlatenJob(0x14);
    // Two records: byte 16 of the first, marked 0x2C, is the print method, which must not change
    // the estimate. The second holds the pass count and the double print.
    s.Settings({{14, 0}, {16, 1}}, 0x2C).Settings({{14, e.passes}, {10, e.doubled}});
    s.Sharp(0x90, {1, 0, 0, 0, 0, 0, 0, 0});
    GraphicsStart g;
    g.white = 1;
    g.printMode = e.code;
    g.multiplePass = e.passMode;
    s.Graphics(g).GraphicsEnd().End();
    for (const TvpReaderModel* m : {&kSP, &k5})
      EXPECT_EQ(Loaded(s.bytes, *m)->CalcPrintTimeFactor(), e.estimate) << int(e.code);
  }
}

TEST_F(Qvr5Reader, SplitTestWithTheExtraInkBitsOfTheKind) {
  // A colour block of extra-ink mode 2 (kind 33), then a white block with a
  // pause: the QVR5SP compares the kind's low four bits with 1 (a colour
  // layer before it: the colour-layer pause), the QVR5 the whole kind.
  GraphicsStart colour;
  // The kind becomes 1 + 16 x 2 = 33. Its low four bits are 1, but the whole value is not, and the
  // two readers part on this.
  colour.extraMode = 2;
  GraphicsStart white;
  // White without colour, so the pause belongs to a white layer that follows a colour layer.
  white.colour = 0;
  white.white = 1;
  white.pauseFlag = 1;
  white.pause = 9;
  TvpStream s = InchPlatenJob(0x14);
  s.Graphics(colour).GraphicsEnd().Graphics(white).GraphicsEnd().End();
  auto sp = Loaded(s.bytes, kSP);
  // 33 & 15 is 1, so the QVR5SP sees a colour layer ahead of the pause and sets this flag and not
  // the other.
  EXPECT_EQ(sp->whiteColourPauseFlag(), 1);
  EXPECT_EQ(sp->twoLayerPauseFlag(), 0);
  auto q5 = Loaded(s.bytes, k5);
  // 33 is not 1, so the QVR5 takes the same pause as one between two layers and keeps its 9 as the
  // interval.
  EXPECT_EQ(q5->whiteColourPauseFlag(), 0);
  EXPECT_EQ(q5->twoLayerPauseFlag(), 1);
  EXPECT_EQ(q5->twoLayerPauseInterval(), 9);
}

// A white layer, then a colour layer carrying extra-ink rasters (and a
// mode-16 layer the readers pass over).
qvtest::FixtureJob ExtraInkJob(uint8_t inkSet) {
  qvtest::FixtureJob j;
  // The caller's ink set decides between six and four values a cell in the QVR5SP; the rest of the
  // job stays the same.
  j.inkSet = inkSet;
  j.platenWidth = 1200;
  j.platenHeight = 1200;
  qvtest::FixtureLayer white = qvtest::WhiteLayer({1, 2, 3, 9});
  white.printMode = 0;
  qvtest::FixtureLayer colour = qvtest::ColourLayer({2, 5, 17, 40});
  colour.raster2 = 0xAB;
  colour.extraMode = 2;
  colour.data = {{0xFF, 0x0F, 0x33}, {0x81}, {1, 2, 3, 4, 5, 6}, {0xFF, 0xFF}};
  qvtest::FixtureLayer skipped = qvtest::ColourLayer({7});
  skipped.compress = 16;
  skipped.raster = 0xAC;
  j.layers = {white, colour, skipped};
  j.extraDots = std::vector<uint8_t>(40, 0);
  // The extra-ink amount is a number with its highest byte first that ends at byte 39, so this
  // alone makes it 77.
  j.extraDots[39] = 77;
  return j;
}

TEST_F(Qvr5Reader, TotalLayerEqualsTheStreamReadersSums) {
  for (const TvpReaderModel* m : {&kSP, &k5}) {
    for (uint8_t inkSet : {0x54, 0x74, 0x14}) {
      const std::vector<uint8_t> job = qvtest::BuildFixtureJob(ExtraInkJob(inkSet));
      std::vector<qv::test::Layer> layers;
      // Has to pass first: the layers it hands back are what the sums below are built from.
      ASSERT_EQ(qvtest::JobFaults(job, nullptr, &layers), std::vector<std::string>{});
      auto f = Loaded(job, *m);
      std::vector<uint32_t> colour, white;
      // A second decoding of the same job, kept in 32 bits and not clamped, to compare the
      // reader's total with.
      qvtest::DecodedSums(*f, layers, &colour, &white);
      const TvpLayer* total = f->Layer(f->entries().back().layer);
      ASSERT_TRUE(total && total->colour && total->white);
      size_t differences = 0, extra = 0;
      for (size_t i = 0; i < colour.size(); ++i) {
        // The reader holds a cell at 0x4000, so the sums get the same limit before they are
        // compared. Differences are counted, which gives one message instead of one a cell.
        differences += total->colour.get()[i] != std::min<uint32_t>(colour[i], 0x4000);
        // Counts non-zero values in the fifth and sixth channel. Without this a job that carried
        // no extra ink would also match.
        extra += f->channels() == 6 && i % 6 >= 4 && colour[i] != 0;
      }
      for (size_t i = 0; i < white.size(); ++i)
        differences += total->white.get()[i] != std::min<uint32_t>(white[i], 0x4000);
      EXPECT_EQ(differences, 0u) << int(inkSet);
      // Extra ink must show for 0x54 and 0x74 in the QVR5SP and nowhere else: 0x14 has four values
      // a cell there, and the QVR5 has four for each set.
      EXPECT_EQ(extra > 0, m == &kSP && inkSet != 0x14) << int(inkSet);
      EXPECT_EQ(f->extraInk(), m == &kSP ? 77u : 0u);
    }
  }
}

TEST(Qvr5Preview, ExtraInkFold) {
  // In mode 2 the first amount gives 0.4 of itself to cyan: 10 + 0.4 x 5 = 12.
  int c = 10, m = 0, y = 0;
  FoldExtraInks(2, 5, 0, &c, &m, &y);
  EXPECT_EQ(c, 12);
  // t = trunc(64 x (27/64)^(2/3)) = 36, m' = 28: magenta + 8, yellow + 19 + 2.
  c = 0;
  m = 1;
  y = 1;
  FoldExtraInks(2, 5, 27, &c, &m, &y);
  // Truncated after the sum: 0.3 x 28 + 1 = 9.4 gives 9. Yellow is 19.6 + 2 + 1 = 22.6, which
  // gives 22.
  EXPECT_EQ(m, int(0.3 * 28 + 1));
  EXPECT_EQ(y, int(0.7 * 28 + 0.4 * 5 + 1));
  c = 0;
  m = 0;
  y = 20;
  FoldExtraInks(3, 5, 10, &c, &m, &y);
  EXPECT_EQ(y, 26);
  EXPECT_EQ(m, 9);
  c = 64;
  m = 64;
  // Close to the top, so that the full amounts would carry yellow past 255.
  y = 250;
  FoldExtraInks(3, 64, 64, &c, &m, &y);
  EXPECT_EQ(y, 255) << "held within the lookups";
  c = 3;
  m = 4;
  y = 5;
  FoldExtraInks(1, 60, 60, &c, &m, &y);
  EXPECT_EQ(c + m + y, 12) << "mode 1 changes nothing";
}

TEST_F(Qvr5Reader, RendersWithTheFoldAndAsTheQvr800ReaderDoes) {
  // One colour block: C and the extra inks on line 0.
  auto job = [](uint8_t inkSet, uint8_t mode) {
    // The same dots for each ink set and mode, so a difference between two pictures comes from
    // these two arguments.
    GraphicsStart g;
    g.extraMode = mode;
    TvpStream s = InchPlatenJob(inkSet);
    s.Graphics(g).Compress(0).Lf(0).Raster(0x59, 0, std::vector<uint8_t>(8, 0x0F));
    s.Raster(0xAB, 0, std::vector<uint8_t>(8, 0xFF)).Raster(0xAC, 0, std::vector<uint8_t>(8, 0xFF));
    return s.GraphicsEnd().End().bytes;
  };
  auto render = [&](const std::vector<uint8_t>& bytes, const TvpReaderModel& m, int32_t entry) {
    auto f = Loaded(bytes, m);
    EXPECT_EQ(RenderLayerByIndex(*f, entry, false, 0), 1);
    // Copies four bytes a pixel out of the reader, because `f` and its preview are gone when the
    // lambda returns.
    return std::vector<uint8_t>(f->preview(), f->preview() + size_t(f->width()) * f->height() * 4);
  };
  // The first picture has extra mode 0 and is the base. Modes 2 and 3 have to change it, each in
  // its own way.
  const auto plain = render(job(0x50, 0), kSP, 0), folded2 = render(job(0x50, 2), kSP, 0),
             folded3 = render(job(0x50, 3), kSP, 0);
  EXPECT_NE(plain, folded2);
  EXPECT_NE(plain, folded3);
  EXPECT_NE(folded2, folded3);
  EXPECT_EQ(render(job(0x10, 2), kSP, 0), render(job(0x10, 0), kSP, 0)) << "four values a cell: no fold";
  // The QVR5 renders a layer (and the total) as the QVR800 reader does.
  const auto bytes = job(0x10, 2);
  // Entry 0 is the block and entry 1 the total, so both kinds of layer are compared with the other
  // reader.
  EXPECT_EQ(render(bytes, k5, 0), render(bytes, qvr800::kReaderModel, 0));
  EXPECT_EQ(render(bytes, k5, 1), render(bytes, qvr800::kReaderModel, 1));
}

// ExtractData through the exports.
template <typename Info, typename Size>
struct Api {
  using Extract = int32_t (*)(const char16_t*, Info*, const char16_t*, Size);
  // `extract` is looked up in `lib`, so `lib` has to be declared first; members are initialised in
  // that order. It also keeps the library loaded while the pointer is in use.
  explicit Api(const char* library, const char* name) : lib(library), extract(lib.Get<Extract>(name)) {}
  qvtest::LoadedLibrary lib;
  Extract extract;
};

class Qvr5Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The job time is turned into local time, so the zone is fixed before the first extraction.
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_NE(sp_.extract, nullptr);
    ASSERT_NE(q5_.extract, nullptr);
  }
  // A job with every field the records take.
  static TvpStream Crafted(uint8_t inkSet, uint8_t byte16) {
    TvpStream s;
    // Longer than the name field on purpose: 127 characters and the end mark are what remains.
    s.Start(inkSet).Platen(600, 600).Sharp(0x22, std::vector<uint8_t>(200, 'n'));
    // Nine characters, of which the record keeps the first seven, "PLATEN1".
    s.Sharp(0x34, {'P', 'L', 'A', 'T', 'E', 'N', '1', '2', '3'});
    s.Settings({{6, 1}, {7, 0xFD}, {8, 3}, {14, 0}, {15, 0xFE}, {16, byte16}, {17, 0}}, 0x2C);
    // Nearly each byte has its own value, so a field read from the wrong place shows. Some are
    // chosen for their sign: 0xFF, 0x80 and 0xFE are the balances -1, -128 and -2. Bytes 23 and 24
    // make 0x01F4, the whiteness 500.
    s.Settings({{2, 0x10},  {6, 11},    {7, 12},    {8, 13},    {10, 1},    {11, 1},  {13, 14}, {14, 20},
                {15, 4},    {16, 1},    {17, 0xAA}, {18, 0xBB}, {19, 0xCC}, {20, 21}, {21, 22}, {23, 0x01},
                {24, 0xF4}, {25, 0xFF}, {26, 2},    {27, 0x80}, {28, 28},   {29, 29}, {30, 6},  {31, 0xFE}});
    s.Sharp(0x05, {0, 3, 0, 0, 0, 0, 0, 0}).Sharp(0xB5, {3, 0, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> extra(40, 0);
    extra[38] = 1;
    extra[39] = 2;
    s.Sharp(0xA6, extra);
    GraphicsStart g;
    g.white = 1;
    g.printMode = 0x23;
    g.multiplePass = 3;
    g.byte14 = 1;
    // The pause flag is not set on this block, so its 30 must not appear. The second block sets
    // the flag, and its 9 becomes the span.
    g.pause = 30;
    g.resolutionY = 900;
    s.Graphics(g).GraphicsEnd();
    g.pauseFlag = 1;
    g.pause = 9;
    s.Graphics(g).GraphicsEnd();
    // The 136-byte form ends with the white and the colour amount, each with its lowest byte last:
    // 12 at byte 131 and 34 at byte 135.
    std::vector<uint8_t> dots(136, 0);
    dots[131] = 12;
    dots[135] = 34;
    return s.Sharp(0x53, dots).End();
  }
  Api<QVR5SPExtractDataInfo, QVR5SPSize> sp_{QV_QVR5SP_LIBRARY, "QVR5SPExtractData"};
  Api<QVR5ExtractDataInfo, QVR5Size> q5_{QV_QVR5_LIBRARY, "QVR5ExtractData"};
  qvtest::RecordFolder dir_;
};

// The bytes both records share, at their own offsets.
template <typename Info>
void ExpectSharedFields(const Info& info) {
  EXPECT_EQ(std::string(info.szJobName), std::string(127, 'n'));
  EXPECT_STREQ(info.szJobTime, "01/01/1970 00:00");
  EXPECT_EQ(std::string(info.szPlatenName), "PLATEN1");
  // The unary plus makes byte fields print as numbers when a check fails, and hands over a copy
  // instead of a reference into the record.
  EXPECT_EQ(+info.bPlatenHeight, 1);
  EXPECT_EQ(+info.byPlatenHeight, 3);
  EXPECT_EQ(+info.byInk, 2);
  EXPECT_EQ(+info.bEcoMode, 1);
  EXPECT_EQ(+info.byResolution, 2) << "900 dpi down";
  EXPECT_EQ(+info.byHighlight, 4);
  EXPECT_EQ(+info.byMask, 14);
  EXPECT_EQ(+info.byInkVolume, 13);
  EXPECT_EQ(+info.byDoublePrint, 1);
  // 20 passes with density code 0x23 and pass mode 3: 12 x 12 + 80 = 224, doubled for the double
  // print to 448, times 2.5 is 1120.
  EXPECT_EQ(+info.iPrintTime, int32_t(((20 - 8) * 12 + 80) * 2 * 2.5));
  EXPECT_EQ(+info.iWhiteness, 500);
  EXPECT_EQ(+info.bDivide, 1);
  EXPECT_EQ(+info.byDivideSpan, 9);
  EXPECT_EQ(+info.bPause, 0);
  EXPECT_EQ(+info.bMaterialBlack, 0);
  EXPECT_EQ(+info.bMultiple, 1);
  EXPECT_EQ(+info.bTransColor, 1);
  // The bytes 0xAA, 0xBB and 0xCC in file order, with the first one lowest.
  EXPECT_EQ(+info.colorTrans, 0xCCBBAA);
  EXPECT_EQ(+info.byTolerance, 21);
  EXPECT_EQ(+info.byMinWhite, 29);
  EXPECT_EQ(+info.byChoke, 22);
  EXPECT_EQ(+info.bySaturation, 11);
  EXPECT_EQ(+info.byBrightness, 28);
  EXPECT_EQ(+info.byContrast, 12);
  EXPECT_EQ(+info.iCyanBalance, -1);
  EXPECT_EQ(+info.iMagentaBalance, 2);
  EXPECT_EQ(+info.iYellowBalance, -128);
  EXPECT_EQ(+info.iBlackBalance, -2);
  EXPECT_EQ(+info.bUniDirection, 1);
  EXPECT_EQ(+info.iColorInk, 34);
  EXPECT_EQ(+info.iWhiteInk, 12);
  EXPECT_EQ(+info.iCopies, 3);
}

TEST_F(Qvr5Extract, RecordsOfACraftedFileInBothLayouts) {
  const std::vector<uint8_t> job = Crafted(0x54, 254).bytes;
  const std::u16string path = dir_.Write("job.prn", job);
  QVR5SPExtractDataInfo sp;
  // Filled beforehand so that a field the library leaves alone does not pass for a zero it wrote.
  std::memset(&sp, 0xAB, sizeof sp);
  // A null picture path asks for the record alone.
  ASSERT_EQ(sp_.extract(path.c_str(), &sp, nullptr, {0, 0}), 0);
  ExpectSharedFields(sp);
  // Read by byte offset as well as by field name, which pins the layout that callers of the
  // library rely on.
  const auto* b = reinterpret_cast<const uint8_t*>(&sp);
  EXPECT_EQ(b[148], 0) << "settings2 byte 16 of 254: method 0";
  EXPECT_EQ(b[157], 1);
  EXPECT_EQ(b[161], 3);
  EXPECT_EQ(b[163], 1) << "extra-ink bits 0x40";
  EXPECT_EQ(b[164], 0) << "settings2 byte 15 of 0xFE";
  EXPECT_EQ(+sp.bBleedReduce, 1);
  EXPECT_EQ(+sp.iOrangeBalance, -3);
  EXPECT_EQ(+sp.iGreenBalance, 3);
  EXPECT_EQ(+sp.iExtraInk, 0x0102);

  QVR5ExtractDataInfo q5;
  std::memset(&q5, 0xAB, sizeof q5);
  ASSERT_EQ(q5_.extract(path.c_str(), &q5, nullptr, {0, 0}), 0);
  ExpectSharedFields(q5);
  b = reinterpret_cast<const uint8_t*>(&q5);
  EXPECT_EQ(b[148], 0) << "settings2 byte 16 of 254: method 0";
  EXPECT_EQ(b[157], 1);
  EXPECT_EQ(b[161], 3);

  // Method 1 for another byte 16; 0x20 is not the natural set; no 0xB5: both 0.
  TvpStream other;
  other.Start(0x24).Platen(600, 600).Settings({{16, 1}}, 0x2C);
  GraphicsStart g;
  other.Graphics(g).GraphicsEnd().End();
  const std::u16string otherPath = dir_.Write("other.prn", other.bytes);
  // `sp` still holds the first job's values, such as a platen height of 3, so the zeros below must
  // have been written by this call.
  ASSERT_EQ(sp_.extract(otherPath.c_str(), &sp, nullptr, {0, 0}), 0);
  EXPECT_EQ(+sp.byPrintMethod, 1);
  EXPECT_EQ(+sp.byColorMode, 0);
  EXPECT_EQ(+sp.bPlatenHeight, 0);
  EXPECT_EQ(+sp.byPlatenHeight, 0);
  ASSERT_EQ(q5_.extract(otherPath.c_str(), &q5, nullptr, {0, 0}), 0);
  EXPECT_EQ(+q5.byPrintMethod, 1);
  EXPECT_EQ(+q5.bPlatenHeight, 0);
}

TEST_F(Qvr5Extract, FixturePreviewsAndFailures) {
  qvtest::FixtureJob fixture = ExtraInkJob(0x54);
  fixture.platenHeightRecord = 3;
  const std::vector<uint8_t> job = qvtest::BuildFixtureJob(fixture);
  const std::u16string path = dir_.Write("job.prn", job), png = dir_.Wide("job.png");
  QVR5SPExtractDataInfo sp{};
  ASSERT_EQ(sp_.extract(path.c_str(), &sp, png.c_str(), {100, 100}), 0);
  EXPECT_TRUE(dir_.Exists("job.png"));
  EXPECT_STREQ(sp.szJobName, "fixture");
  EXPECT_EQ(+sp.iExtraInk, 77);
  QVR5ExtractDataInfo q5{};
  // A .bmp target fails with its own code, but the record is already filled by then, as the name
  // and height below show.
  EXPECT_EQ(q5_.extract(path.c_str(), &q5, dir_.Wide("job.bmp").c_str(), {100, 100}), -2305);
  EXPECT_STREQ(q5.szJobName, "fixture");
  const auto* height = reinterpret_cast<const uint8_t*>(&q5);
  EXPECT_EQ(height[157], 1);
  EXPECT_EQ(height[161], 3);
  EXPECT_EQ(+sp.bPlatenHeight, 1);
  EXPECT_EQ(+sp.byPlatenHeight, 3);
  // A cut file: -2201 and the record untouched.
  const std::u16string cut = dir_.Write("cut.prn", std::vector<uint8_t>(job.begin(), job.begin() + 3000));
  std::memset(&q5, 0x5A, sizeof q5);
  EXPECT_EQ(q5_.extract(cut.c_str(), &q5, nullptr, {0, 0}), -2201);
  const auto* b = reinterpret_cast<const uint8_t*>(&q5);
  // Each byte has to keep the pattern; a failed load may not leave a half-filled record behind.
  EXPECT_TRUE(std::all_of(b, b + sizeof q5, [](uint8_t v) { return v == 0x5A; }));
}

}  // namespace
}  // namespace qv::modelapi::test

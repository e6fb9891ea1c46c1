// Number encodings, fixed record images, PackBits coding and the record walk.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "records/record_builders.h"
#include "records/record_framing.h"
#include "records/stream_format.h"
#include "streamreader/stream_reader.h"

namespace qv::img {
namespace {

using Bytes = std::vector<uint8_t>;

// The high byte is the value divided by 256 with truncation towards zero, not the upper half of
// the two's complement form. For -600 that is -2, or 0xFE, and the low byte is -600 & 255 = 0xA8.
// Plain two's complement would give 0xFD 0xA8, so an ordinary 16-bit store cannot replace
// PutInt16.
TEST(StreamFormat, SixteenBitEncoding) {
  struct Case {
    int32_t v;
    uint8_t hi, lo;
  } cases[] = {{-600, 0xFE, 0xA8}, {1000, 0x03, 0xE8},  {0, 0, 0},         {32767, 0x7F, 0xFF},
               {-1, 0x00, 0xFF},   {38400, 0x96, 0x00}, {-256, 0xFF, 0x00}};
  for (const auto& c : cases) {
    uint8_t b[2];
    PutInt16(b, c.v);
    EXPECT_EQ(b[0], c.hi) << c.v;
    EXPECT_EQ(b[1], c.lo) << c.v;
  }
  uint8_t b[2] = {0xFE, 0xA8};
  // Read as a plain signed pair, 0xFE 0xA8 would be -344. The reader has to take off another 256
  // to undo the truncating split.
  EXPECT_EQ(GetInt16(b), -600);
}

// Sharp records open with 0x23 0x23, a two-byte id and a four-byte payload length, high byte
// first. The count record stores copies minus one: 1000 becomes 999, or 0x03E7. The platen record
// holds 9600 as 0x2580, 12600 as 0x3138 and both offsets in the PutInt16 form.
TEST(StreamFormat, FixedRecordImages) {
  RecordSettings s;
  s.iCopies = 1000;
  s.platenWidth = 9600;
  s.platenHeight = 12600;
  s.platenOffsetX = -600;
  s.platenOffsetY = -600;
  uint8_t rec[40];
  BuildPrintCount(rec, s);
  EXPECT_EQ(Bytes(rec, rec + 10), (Bytes{0x23, 0x23, 0x00, 0x05, 0, 0, 0, 8, 0x03, 0xE7}));
  BuildPlaten(rec, s);
  EXPECT_EQ(Bytes(rec + 8, rec + 18), (Bytes{1, 0, 0x25, 0x80, 0x31, 0x38, 0xFE, 0xA8, 0xFE, 0xA8}));

  s.bWhite = 1;
  s.iWhiteMode = 3;
  s.bFileOutput = 2;
  uint8_t start[32];
  BuildStartRecord(start, s, 3, 3, 0x01020304);
  // The time 0x01020304 is stored low byte first here and in the end record, while the distance at
  // the end of that record is stored high byte first.
  EXPECT_EQ(Bytes(start, start + 16),
            (Bytes{0x1B, 0x7C, 0x31, 0x30, 0x40, 0x0C, 0x50, 0x00, 0x04, 0x03, 0x02, 0x01, 0x04, 3, 3, 2}));
  // The ink byte depends on three settings. White on gives 0x04 in mode 3 and 0x14 in mode 0,
  // white off gives 0x10, and bColorToWhite brings back 0x04 even with white off.
  s.iWhiteMode = 0;
  EXPECT_EQ(InkSetByte(s), 0x14);
  s.bWhite = 0;
  EXPECT_EQ(InkSetByte(s), 0x10);
  s.bColorToWhite = 1;
  EXPECT_EQ(InkSetByte(s), 0x04);

  uint8_t end[16];
  BuildEndRecord(end, 0x01020304, TrailerDistance(1, 0));
  EXPECT_EQ(Bytes(end, end + 16), (Bytes{0x1B, 0x7C, 0x31, 0x30, 0x24, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0xB8}));
  // The distance is 32 bytes per layer plus 152 plus the job name length rounded up to a multiple
  // of four. One layer and no name give 184, or 0xB8; two layers and 1001 give 64 + 152 + 1004 =
  // 1220.
  EXPECT_EQ(TrailerDistance(2, 1001), 32u * 2 + 152 + 1004);

  uint8_t sum[16];
  BuildChecksum(sum, 1, 0xAABBCCDD);
  // This record keeps its 8 in bytes 4 and 5, unlike the other sharp records, which end a
  // four-byte length in byte 7. Read as a four-byte length it would be 0x80000, so code that walks
  // records must treat id 0x31 apart.
  EXPECT_EQ(Bytes(sum, sum + 16), (Bytes{0x23, 0x23, 0, 0x31, 0, 8, 0, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0}));
}

TEST(StreamFormat, SmallRecordImages) {
  RecordSettings s;
  s.bFileOutput = 1;
  s.iUniDirection = 3;
  s.whiteOption = 0x101;
  s.iInk = 2;
  s.bFast = 1;
  s.iHeadMove = 1;
  s.sysKind = 4;
  s.callerVersion = 0x01022C04;
  s.uiVersionWanted = 0xFFFFFFFF;
  s.uiVersion = 7;
  // One builder call and the bytes it must produce. The settings above are shared by the rows, so
  // changing one of them can alter several images.
  struct Case {
    const char* name;
    std::function<void(uint8_t*)> build;
    Bytes image;  // head and payload, without padding
  } cases[] = {
      {"0x6F", [&](uint8_t* o) { BuildOutputKind(o, s); }, {0x23, 0x23, 0, 0x6F, 0, 0, 0, 4, 1, 0, 0, 0}},
      {"0x70", [&](uint8_t* o) { BuildCallerInfo(o, s); }, {0x23, 0x23, 0, 0x70, 0,    0,    0,    16, 4, 0, 0, 0, 1,
                                                            2,    0x2C, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0,  0, 0, 7}},
      {"0x33", [&](uint8_t* o) { BuildJobOptions(o, s, 9); },
       [] {
         Bytes b = {0x23, 0x23, 0, 0x33, 0, 0, 0, 32, 1, 1, 1};
         b.resize(40);
         return b;
       }()},
      {"0x2B", [&](uint8_t* o) { BuildWithRoll(o); }, {0x23, 0x23, 0, 0x2B, 0, 0, 0, 8, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"0x24", [&](uint8_t* o) { BuildJobOptionPair(o, s); }, {0x23, 0x23, 0, 0x24, 0, 0, 0, 2, 4, 1}},
      {"0x90", [&](uint8_t* o) { BuildFastMode(o, s); }, {0x23, 0x23, 0, 0x90, 0, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"0x08", [&](uint8_t* o) { BuildHeadMove(o, s); }, {0x23, 0x23, 0, 0x08, 0, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"0x0B", [&](uint8_t* o) { BuildCompress(o, 2); }, {0x23, 0x23, 0, 0x0B, 0, 0, 0, 8, 2, 0, 0, 0, 0, 0, 0, 0}},
      {"0x56",
       [&](uint8_t* o) { BuildLineFeed(o, 19847); },
       {0x23, 0x23, 0, 0x56, 0, 0, 0, 8, 0x4D, 0x87, 0, 0, 0, 0, 0, 0}},
      {"0x51", [&](uint8_t* o) { BuildGraphicsEnd(o, 300); }, {0x23, 0x23, 0, 0x51, 0, 0, 0, 16, 0, 0, 0x01, 0x2C,
                                                               0,    0,    0, 0,    0, 0, 0, 0,  0, 0, 0,    0}},
      {"raster head",
       [&](uint8_t* o) { BuildRasterHead(o, 0x63, 10, 16, 38400); },
       {0x23, 0x23, 0, 0x63, 0, 0, 0, 14, 0, 16, 0x96, 0x00}},
      {"index entry",
       [&](uint8_t* o) {
         // The entry repeats the 16-byte graphics start payload, then holds three four-byte
         // numbers, high byte first, and four zero bytes.
         const uint8_t gs[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
         BuildIndexEntry(o, gs, 0x10203, 5, 77);
       },
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 1, 2, 3, 0, 0, 0, 5, 0, 0, 0, 77, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    uint8_t out[80];
    // The fill value is not 0, so a zero that a builder forgets to write shows up as 0xEE in the
    // comparison.
    std::memset(out, 0xEE, sizeof out);
    c.build(out);
    EXPECT_EQ(Bytes(out, out + c.image.size()), c.image) << c.name;
  }
  s.iHeadMove = 2;
  uint8_t out[16];
  // Head move 2 has no record form, and the builder says so through its return value instead of
  // writing a default.
  EXPECT_FALSE(BuildHeadMove(out, s));
  s.iInk = 2;
  s.bFast = 0;
  BuildFastMode(out, s);
  EXPECT_EQ(out[8], 0);
}

TEST(StreamFormat, SettingsRecords) {
  RecordSettings s;
  s.iResolutionX = 3;
  s.iResolutionY = 0;
  s.iPrintMethod = 1;
  s.iRollQuality = 1;
  s.bBleedReduce = 1;
  s.iMultiple = 1;
  s.whiteOption = 1;
  uint8_t rec[40];
  BuildDriverSettings2(rec, s);
  // Skips the 8-byte head. The pointer stays good for the second half of the test because
  // BuildDriverSettings writes into the same buffer.
  const uint8_t* p = rec + 8;
  EXPECT_EQ(p[4], 0);  // multiple ignored for method 1
  // Resolution code 3 is written as 0x04B0 = 1200 and code 0 as 0x0258 = 600. The 0xFE bytes
  // around them are fixed filler that must be kept.
  EXPECT_EQ(Bytes(p + 7, p + 18), (Bytes{0xFE, 0xFE, 0, 4, 0xB0, 2, 0x58, 0xFE, 0xFE, 2, 1}));
  EXPECT_EQ(p[21], 1);
  EXPECT_EQ(p[23], 1);
  for (int k = 24; k < 32; ++k) EXPECT_EQ(p[k], 0xFE);

  s.iInkReduce = 3;
  s.iTolerance = 0;
  s.iWhiteness = 400;
  s.iInk = 3;
  s.bColorOff = 1;
  s.bEco = 0;
  s.bApplyWhiteFactor = 1;
  s.colorTrans = 0x00332211;
  BuildDriverSettings(rec, s, 0x11223344);
  // The last argument is stored low byte first from offset 2, unlike the whiteness of 400 further
  // down, which is stored as 0x01 0x90.
  EXPECT_EQ(Bytes(p, p + 6), (Bytes{0x00, 0x07, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(p[8], 7);
  EXPECT_EQ(p[11], 1);
  EXPECT_EQ(p[12], 3);
  EXPECT_EQ(Bytes(p + 17, p + 21), (Bytes{0x11, 0x22, 0x33, 0xFF}));
  EXPECT_EQ(Bytes(p + 23, p + 25), (Bytes{0x01, 0x90}));
  EXPECT_EQ(p[30], 1);

  // Fields at their extremes give their bytes by modular arithmetic, never
  // a signed overflow.
  s.iInkReduce = INT32_MIN;
  s.iTolerance = INT32_MIN;
  s.iWhiteFlag = INT32_MAX;
  BuildDriverSettings(rec, s, 0x11223344);
  // The earlier ink reduction of 3 gave 10 - 3 = 7. With INT32_MIN the low byte of the setting is
  // 0, so 10 remains.
  EXPECT_EQ(p[8], 10);
  EXPECT_EQ(p[20], 0xFF);
  EXPECT_EQ(p[22], 0x00);
}

// Each row changes the few settings that shape one kind of layer. The span values 7 for pause and
// 9 for divide are distinct, so byte 12 shows which of the two was used. The first divided white
// layer has no span, while the second sets byte 11 and carries the 9.
TEST(StreamFormat, GraphicsStartPayload) {
  struct Case {
    const char* name;
    LayerDesc d;
    int32_t whiteLayers, printMethod, multiple, pause, divide, layerIndex, ink, doublePrint;
    Bytes expectFirst4;
    uint8_t b10, b11, b12, b14;
  } cases[] = {
      {"white pair level 4 f2", {0, 4, -1, 2, 1, 2}, 4, 0, 0, 0, 0, 0, 2, 0, {0, 2, 0x08, 1}, 2, 0, 0, 0},
      {"two planes level 3 f1", {0, 4, 5, 2, 1, 1}, 3, 0, 0, 0, 0, 0, 2, 0, {0, 3, 0, 1}, 2, 0, 0, 10},
      {"colour layer after pause", {1, -1, -1, 0, 1, 0}, 0, 0, 0, 1, 0, 2, 2, 0, {1, 0, 0, 1}, 0, 1, 7, 0},
      {"second divided white layer", {0, 4, -1, 0, 1, 0}, 0, 0, 0, 0, 1, 1, 2, 0, {0, 1, 0, 1}, 0, 1, 9, 0},
      {"first divided white layer", {0, 4, -1, 0, 1, 0}, 0, 0, 0, 0, 1, 0, 2, 0, {0, 1, 0, 1}, 0, 0, 0, 0},
      {"colour multiple", {1, -1, -1, 0, 1, 0}, 0, 0, 1, 0, 0, 0, 0, 2, {1, 0, 0, 1}, 2, 1, 45, 1},
  };
  for (const auto& c : cases) {
    RecordSettings s;
    s.bWhite = 1;
    s.iWhiteLayers = c.whiteLayers;
    s.iPrintMethod = c.printMethod;
    s.iMultiple = c.multiple;
    s.bPause = c.pause;
    s.iPauseSpan = 7;
    s.bDivide = c.divide;
    s.iDivideSpan = 9;
    s.iInk = c.ink;
    s.iDoublePrint = c.doublePrint;
    s.iCompression = 1;
    s.binarizationType = 5;
    uint8_t p[16];
    BuildGraphicsStartPayload(p, c.d, s, c.layerIndex);
    EXPECT_EQ(Bytes(p, p + 4), c.expectFirst4) << c.name;
    EXPECT_EQ(p[4], 1) << c.name;
    EXPECT_EQ(p[10], c.b10) << c.name;
    EXPECT_EQ(p[11], c.b11) << c.name;
    EXPECT_EQ(p[12], c.b12) << c.name;
    EXPECT_EQ(p[13], 1) << c.name;
    EXPECT_EQ(p[14], c.b14) << c.name;
  }
}

// The payload is eight rows of 16 bytes and two closing numbers: 8 * 16 + 8 = 136. A row holds its
// code and then the large, medium and small counts. Filling slot k with 100 * (k + 1) lets each
// expected figure name its source slot, such as 1300 + 1600 from slots 12 and 15.
TEST(StreamFormat, DotCountRecord) {
  int32_t summary[24] = {};
  for (int k = 0; k < 24; ++k) summary[k] = 100 * (k + 1);
  float totals[8] = {1.0f, 2.0f, 3.0f, 4.0f, 10.0f, 2.5f, 0, 0};
  uint8_t rec[kDotCountRecordSize];
  BuildDotCount(rec, summary, totals, 0);
  const uint8_t* p = rec + 8;
  EXPECT_EQ(GetBE32(rec + 4), 136u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(p[16 * k], k);
    EXPECT_EQ(GetBE32(p + 16 * k + 4), uint32_t(1300 + 1600));  // white 1 + white 2, large
  }
  EXPECT_EQ(GetBE32(p + 16 * 4 + 4), 100u);                     // K
  EXPECT_EQ(GetBE32(p + 16 * 5 + 12), 1200u);                   // M small
  EXPECT_EQ(GetBE32(p + 16 * 7 + 8), 500u);                     // Y medium
  // The white totals 10 and 2.5 are taken four times, and 5 is added before dividing by 10: 55 /
  // 10 is cut to 5. The colour totals add up to 10 and give 15 / 10, cut to 1.
  EXPECT_EQ(GetBE32(p + 128), uint32_t((4 * 12.5f + 5) / 10));  // 5
  EXPECT_EQ(GetBE32(p + 132), 1u);                              // (10 + 5) / 10
  BuildDotCount(rec, summary, totals, 1);
  // With the last argument 1 the rows are laid out anew: M moves to row 1 and row 6 is empty.
  EXPECT_EQ(GetBE32(p + 16 * 1 + 4), 1000u);  // M
  EXPECT_EQ(GetBE32(p + 16 * 6 + 4), 0u);
  float none[8] = {};
  BuildDotCount(rec, summary, none, 0);
  EXPECT_EQ(GetBE32(p + 128), 0u);
  EXPECT_EQ(GetBE32(p + 132), 0u);
}

// The sum runs over four-byte words, high byte first, and a short last word is filled with zeros
// on the right, so 0xAB counts as 0xAB000000. The pieces of 5, 3 and 9 bytes cut words apart,
// which means WordSum must carry an unfinished word from one Add to the next.
TEST(StreamFormat, WordSumAndPadding) {
  const uint8_t rec[] = {0x23, 0x23, 0x00, 0x56, 0, 0, 0, 8, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0xAB};
  const uint32_t expect = 0x23230056u + 8u + 0x01020000u + 0xAB000000u;
  EXPECT_EQ(RecordWordSum(rec, sizeof rec), expect);
  WordSum pieces;
  pieces.Add(rec, 5);
  pieces.Add(rec + 5, 3);
  pieces.Add(rec + 8, 9);
  EXPECT_EQ(pieces.value(), expect);

  // The padding is at least 2048 bytes and brings the total to a multiple of 10240. A job of 8192
  // needs exactly 2048, while one of 10240 already fits but still gets another 10240.
  for (uint64_t total : {0ull, 1ull, 8192ull, 10240ull, 12345ull, 99999ull}) {
    const uint32_t pad = JobEndPaddingBytes(total);
    EXPECT_GE(pad, 2048u);
    EXPECT_LT(pad, 2048u + 10240u);
    EXPECT_EQ((total + pad) % 10240, 0u) << total;
  }
}

// The coded bytes for a line, through a buffer of exactly L + 1 bytes so any
// write past it is caught by the address sanitizer.
struct Coded {
  bool kept;
  Bytes code;
};
Coded Encode(const Bytes& line, int ratio) {
  const uint32_t L = static_cast<uint32_t>(line.size());
  // For an empty line this still allocates one byte, so the encoder has a valid pointer for L = 0.
  std::unique_ptr<uint8_t[]> out(new uint8_t[L + 1]);
  uint32_t n = 0;
  const bool kept = PackBitsEncode(line.data(), L, out.get(), &n, ratio);
  return {kept, kept ? Bytes(out.get(), out.get() + n) : Bytes{}};
}

TEST(PackBits, GoldenVectors) {
  // A repeat is headed by 1 minus its length as a byte and covers at most 127 bytes. 300 splits
  // into 127, 127 and 46, and 1 - 46 is 0xD3. In the next case 128 leaves a rest of 1, whose
  // header 0 is also a literal of one byte.
  EXPECT_EQ(Encode(Bytes(300, 0x5A), 99).code, (Bytes{0x82, 0x5A, 0x82, 0x5A, 0xD3, 0x5A}));
  EXPECT_EQ(Encode(Bytes(128, 7), 99).code, (Bytes{0x82, 7, 0x00, 7}));
  // Two equal bytes at the end stay literals.
  Bytes tail = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 4};
  EXPECT_EQ(Encode(tail, 100).code, (Bytes{0xF7, 1, 3, 2, 3, 4, 4}));
  Bytes distinct(200);
  for (int i = 0; i < 200; ++i) distinct[i] = static_cast<uint8_t>(i);
  EXPECT_FALSE(Encode(distinct, 100).kept);
  // The ratio bound: code length + 1 must stay below L * R / 100.
  Bytes half(20, 0);
  for (int i = 0; i < 10; ++i) half[i] = static_cast<uint8_t>(i + 1);  // 11 literal + 2 repeat bytes
  EXPECT_FALSE(Encode(half, 70).kept);                                 // 13 + 1 < 20 * 70 / 100 fails
  EXPECT_EQ(Encode(half, 75).code.size(), 13u);
}

TEST(PackBits, NoOverrunOnLinesThatGrow) {
  // A run closing a literal near the end used to need two bytes past L.
  Bytes line(388);
  // Four equal bytes code to 2. The other 384 need three literal blocks with a header each, so the
  // code would take 2 + 3 + 384 = 389 bytes for a line of 388.
  line[0] = line[1] = line[2] = line[3] = 9;
  for (size_t i = 4; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i * 7 + (i & 1));
  EXPECT_FALSE(Encode(line, 100).kept);
  // Empty and tiny lines, and lengths just past one and two full literal blocks. The outcome is
  // ignored because the exact-size buffer in Encode is what is being tested.
  for (uint32_t L : {0u, 1u, 2u, 3u, 4u, 129u, 130u, 257u}) {
    Bytes alt(L);
    for (uint32_t i = 0; i < L; ++i) alt[i] = static_cast<uint8_t>(i);
    Encode(alt, 100);
  }
}

TEST(PackBits, RandomRoundTripAgainstReader) {
  std::mt19937 rng(1234);
  int kept = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    const uint32_t L = rng() % 600;
    Bytes line(L);
    // Mix of runs and noise, like halftoned lines.
    for (uint32_t i = 0; i < L;) {
      // A quarter of the stretches may reach 300 bytes, which forces splits at 127; the others
      // stay at 1 to 4, around the length at which a repeat starts.
      const uint32_t run = 1 + rng() % (rng() % 4 == 0 ? 300 : 4);
      const uint8_t v = (rng() % 3 == 0) ? 0 : static_cast<uint8_t>(rng());
      for (uint32_t k = 0; k < run && i < L; ++k) line[i++] = (rng() % 5 == 0) ? static_cast<uint8_t>(rng()) : v;
    }
    const Coded c = Encode(line, 100);
    if (!c.kept) continue;
    ++kept;
    for (size_t i = 0; i < c.code.size();) {
      const uint8_t h = c.code[i];
      // 0x80 is a no-op in PackBits, and 0x81 would mean a repeat of 128, which the limit of 127
      // rules out.
      ASSERT_NE(h, 0x80);
      ASSERT_NE(h, 0x81);
      // A literal header h is followed by h + 1 bytes, a repeat header by one.
      i += h < 0x80 ? h + 2u : 2u;
    }
    Bytes back;
    ASSERT_EQ(qv::test::DecodePackBits(c.code.data(), c.code.size(), &back), long(L));
    ASSERT_EQ(back, line);
    uint8_t own[1024];
    ASSERT_EQ(PackBitsDecode(c.code.data(), c.code.size(), own, sizeof own), int64_t(L));
    ASSERT_EQ(Bytes(own, own + L), line);
  }
  // Lines that were not kept are skipped above, so this makes sure that enough of them were really
  // decoded.
  EXPECT_GT(kept, 500);
}

// The coding steps one byte at a time, into a roomy buffer: the reference
// the word-at-a-time coder must match in both kept decision and code bytes.
Coded ReferenceEncode(const Bytes& in, int ratio) {
  const uint32_t L = uint32_t(in.size());
  // The spare bytes take what a step writes after passing its p < L check, where the real encoder
  // must stop earlier.
  Bytes out(L + 16);
  // i is the read position, h the place kept for the current header, p the next write position and
  // c the length of the open literal. p starts at 1 because byte 0 is kept for the first header.
  uint32_t i = 0, p = 1, h = 0, c = 0;
  bool literalEnd = false;
  auto close = [&] {
    out[h] = uint8_t(c - 1);
    h = p;
    p = p + 1;
    c = 0;
  };
  while (i + 2 < L && p < L) {
    const uint8_t v = in[i];
    // Two equal bytes would cost as much as a repeat as they do as literals, so a repeat needs
    // three.
    if (in[i + 1] == v && in[i + 2] == v) {
      if (c > 0) close();
      uint32_t r = 3;
      while (i + r < L && in[i + r] == v) ++r;
      i += r;
      // After this loop r is between 1 and 127, so the header below stays within 0x82 to 0x00.
      while (r > 127) {
        out[h] = 0x82;
        out[p] = v;
        h = p + 1;
        p = p + 2;
        r -= 127;
      }
      out[h] = uint8_t(1 - int(r));
      out[p] = v;
      // Keeps a byte for the next header before it is known whether one follows. If the line ends
      // on a repeat, that byte is unused, which is why p - 1 is then the code length.
      h = p + 1;
      p = h + 1;
    } else {
      if (c == 128) close();
      out[p++] = v;
      ++c;
      ++i;
    }
  }
  if (i < L && p < L) {
    // Closes the literal first if the tail would bring it to 128 or more, so the header written
    // below cannot pass 0x7F.
    if (c + (L - i) >= 128 && c > 0) close();
    while (i < L) {
      out[p++] = in[i++];
      ++c;
    }
    out[h] = uint8_t(c - 1);
    literalEnd = true;
  }
  // The product is formed in 64 bits and must exceed p. After a repeat p is the code length plus
  // one, after a literal the code length itself, so an empty line, with p = 1, is refused.
  if (p < uint64_t(L) * uint64_t(ratio) / 100)
    return {true, Bytes(out.begin(), out.begin() + (literalEnd ? p : p - 1))};
  return {false, {}};
}

TEST(PackBits, MatchesTheByteAtATimeSteps) {
  std::mt19937 rng(77);
  // The four styles take turns, and both the kept decision and the bytes are compared. A mismatch
  // prints length, ratio and style, and the fixed seed brings it back.
  for (int iter = 0; iter < 20000; ++iter) {
    const uint32_t L = rng() % 700;
    Bytes line(L);
    const int style = iter % 4;
    for (uint32_t i = 0; i < L; ++i) {
      if (style == 0)
        line[i] = uint8_t(rng() % 3);  // short runs everywhere
      else if (style == 1)
        line[i] = (rng() % 50) ? 0 : uint8_t(rng());  // sparse
      else if (style == 2)
        line[i] = uint8_t(rng());  // noise
      else
        line[i] = uint8_t((i / (1 + rng() % 200)) & 1 ? 0xFF : rng() % 2);
    }
    const int ratio = 1 + int(rng() % 100);
    const Coded got = Encode(line, ratio), want = ReferenceEncode(line, ratio);
    ASSERT_EQ(got.kept, want.kept) << "L " << L << " ratio " << ratio << " style " << style;
    ASSERT_EQ(got.code, want.code) << "L " << L << " ratio " << ratio << " style " << style;
  }
}

// The stream is put together by hand so that each offset is known. The name record takes 8 + 3
// bytes and one zero to reach a multiple of four, so it runs from 40 to 52, and the checksum
// follows at 52.
TEST(RecordFraming, WalksRecordsByLength) {
  Bytes s(8, 0);
  uint8_t start[32];
  BuildStartRecord(start, RecordSettings{}, 1, 1, 5);
  s.insert(s.end(), start, start + 32);
  const uint8_t name[] = {0x23, 0x23, 0x00, 0x22, 0, 0, 0, 3, 'a', 'b', 0, 0};
  s.insert(s.end(), name, name + sizeof name);
  uint8_t sum[16];
  BuildChecksum(sum, 1, 2);
  s.insert(s.end(), sum, sum + 16);
  uint8_t end[16];
  BuildEndRecord(end, 5, 184);
  s.insert(s.end(), end, end + 16);
  s.insert(s.end(), 20, 0);

  RecordWalker walker(s.data(), s.size());
  RecordView v;
  std::vector<RecordKind> kinds;
  std::vector<size_t> offsets;
  while (walker.Next(&v) == 1) {
    kinds.push_back(v.kind);
    offsets.push_back(v.offset);
  }
  EXPECT_EQ(walker.offset(), s.size());
  EXPECT_EQ(kinds, (std::vector<RecordKind>{RecordKind::LeadingZeros, RecordKind::Start, RecordKind::Sharp,
                                            RecordKind::Sharp, RecordKind::End, RecordKind::TrailingZeros}));
  EXPECT_EQ(offsets, (std::vector<size_t>{0, 8, 40, 52, 68, 84}));

  // Each row damages one byte, or cuts the stream when cut is not 0. The padding case hits byte
  // 51, the zero after the name, and the cut at 46 leaves only 6 bytes of an 8-byte record head.
  struct Bad {
    const char* what;
    size_t at;
    uint8_t value;
    size_t cut;
    int32_t code;
  } bad[] = {
      {"padding", 40 + 11, 1, 0, kFramingBadPadding},
      {"head", 41, 0x24, 0, kFramingBadRecord},
      {"after end", s.size() - 3, 7, 0, kFramingAfterEnd},
      {"truncated", 0, 0, 46, kFramingTruncated},
  };
  for (const auto& b : bad) {
    Bytes t = s;
    if (b.cut)
      t.resize(b.cut);
    else
      t[b.at] = b.value;
    RecordWalker w(t.data(), t.size());
    int32_t rc;
    // Runs on to the first result other than 1, so the sound records before the damage must still
    // be accepted.
    while ((rc = w.Next(&v)) == 1) {
    }
    EXPECT_EQ(rc, b.code) << b.what;
  }
}

}  // namespace
}  // namespace qv::img

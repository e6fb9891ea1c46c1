// Readers of the colour and calibration table files against generated and
// crafted files in a private driver directory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "color/color_files.h"
#include "color/color_lut.h"
#include "color_fixture.h"
#include "color/ink_corrections.h"
#include "halftone/table_engine.h"
#include "qvtest/bounded_call.h"

namespace qv::img {
namespace {

using modelfiles::Bytes;
using testing::ModelFilesTest;

// Checks the loaders of calibration, LUT, curve, balance and white-weight files, first on the
// generated set and then on crafted, edited, cut or replaced files. The fixture writes a fresh set
// into a private driver directory before each of its tests, so a test can overwrite or remove
// files there without disturbing the next one. Some loaders take a path, while others look up a
// fixed or computed name in that directory, so crafted data for them has to be written under the
// real name. The later tests put the readers behind one table and compare the raw bytes each one
// loaded.
TEST_F(ModelFilesTest, GeneratedSetHasEveryFileAtItsSize) {
  // A size of 0 marks the two kinds whose size depends on the ink set. The loop over this table
  // skips them, and the branches before it check them instead.
  const std::pair<const char*, size_t> sizes[] = {
      {".tvc", 0}, {".tvl", 0}, {".tvia", kImproveFileSize}, {".tvcp", kChromaFileSize}, {".tva", 160}};
  for (const std::string& name : modelfiles::ModelFileNames()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(File(name)));
    const auto size = std::filesystem::file_size(File(name));
    const bool white = name.find("QVR800N_") == 0;  // the N files are the white-ink sets
    if (name.ends_with(".tvc")) {
      EXPECT_EQ(size, white ? kWhiteCalibrationFileSize : kCalibrationFileSize);
    }
    if (name.ends_with(".tvl")) {
      EXPECT_EQ(size, name.find("_CO") != std::string::npos ? kLut4FileSize : kLut5FileSize);
    }
    for (const auto& [ext, want] : sizes) {
      if (want != 0 && name.ends_with(ext)) {
        EXPECT_EQ(size, want);
      }
    }
  }
  // Literal numbers pin the constants that the loop above takes as given. Each size is a 116-byte
  // header plus 16-bit values: 116 + 4 x 512 = 2164 and 116 + 9 x 512 = 4724 for curves of 256
  // values, 116 + 4913 x 4 x 2 = 39420 and 116 + 4913 x 5 x 2 = 49246 for 17 x 17 x 17 nodes, and
  // 116 + 5 x 512 = 2676.
  EXPECT_EQ(kCalibrationFileSize, 2164u);
  EXPECT_EQ(kWhiteCalibrationFileSize, 4724u);
  EXPECT_EQ(kLut4FileSize, 39420u);
  EXPECT_EQ(kLut5FileSize, 49246u);
  EXPECT_EQ(kImproveFileSize, 2676u);
}

TEST_F(ModelFilesTest, StraightCalibrationExpandsToTimesSixteen) {
  CalibrationTable table;
  ASSERT_EQ(LoadCalibration(&table, File("QVR800C_HR_SP.tvc"), 0, 0, 0, 0), 0);
  // Sixteen table entries span one step of the 256-value curve, so the indices sit on and beside
  // the step edges. Entry 17 lies between the curve values 256 and 512: (15 x 256 + 1 x 512) / 16
  // = 272 = 16 x 17.
  for (int slot = 0; slot < 4; ++slot)
    for (int i : {0, 1, 15, 16, 17, 2000, 4079, 4080}) EXPECT_EQ(table.slot[slot][i], 16 * i) << slot << " " << i;
  EXPECT_EQ(table.slot[4][4080], 0);  // no white slot without white ink
}

TEST_F(ModelFilesTest, WhiteCalibrationBlendsFloorsAndNormalises) {
  CalibrationTable level0, level40, floored, pure;
  const auto path = File("QVR800N_HR_WCMYK.tvc");
  // The fifth number after the path is the white level, the sixth the ink floor, and the last one
  // selects pure CMYK. The calls for floored and pure differ in that last number alone, so the 0
  // expected at the start of pure can come from nothing else.
  ASSERT_EQ(LoadWhiteCalibration(&level0, path, 0, 0, 0, 0, 0, 0, 0, 1, 0), 0);
  ASSERT_EQ(LoadWhiteCalibration(&level40, path, 0, 0, 0, 0, 40, 0, 0, 1, 0), 0);
  ASSERT_EQ(LoadWhiteCalibration(&floored, path, 0, 0, 0, 0, 0, 20000, 0, 0, 0), 0);
  ASSERT_EQ(LoadWhiteCalibration(&pure, path, 0, 0, 0, 0, 0, 20000, 0, 0, 1), 0);
  // Level 0 is the straight curve, normalised so entry 4064 is full ink.
  EXPECT_EQ(level0.slot[4][0], 0);
  // Entry 2032 is halfway to 4064, so the expected value is half of full ink, 32640.
  EXPECT_EQ(level0.slot[4][2032], 2032u * 16 * 65280 / (4064 * 16));
  // Scaling alone would pass full ink after entry 4064: at 4080 a straight curve gives 4080 x
  // 65280 / 4064 = 65537, which would wrap to 1 in 16 bits. The flat end shows that the result
  // saturates.
  for (int i = 4064; i < 4080; ++i) EXPECT_EQ(level0.slot[4][i], 65280);
  EXPECT_EQ(level0.slot[4][4080], 65280);
  EXPECT_GT(level40.slot[4][1000], level0.slot[4][1000]);  // fuller mid-tones at level 40
  EXPECT_GE(floored.slot[4][0], 20000);                    // the floor reaches even entry 0
  EXPECT_EQ(pure.slot[4][0], 0);                           // pure CMYK: no floor
  // The C curve goes through no such scaling: its slot still holds 16 times the index, as after a
  // four-ink load.
  for (int i = 0; i < 4081; i += 64) EXPECT_EQ(level0.slot[2][i], 16 * i);
}

TEST_F(ModelFilesTest, LoaderCodesForCraftedFiles) {
  // Copies exactly 32 bytes, so the literal passed in must be that long, its closing zero
  // included. The one used below has 24 characters, seven written zeros and the implicit one.
  auto withTitle = [](Bytes b, const char* title32) {
    std::memcpy(b.data(), title32, 32);
    return b;
  };
  Bytes noTerminator = modelfiles::MakeCalibrationFile(false);
  // Fills the whole title field, which leaves no zero byte to end the title before the numbers
  // that follow it.
  std::memset(noTerminator.data(), 'A', 32);
  const Bytes cal6 = modelfiles::MakeCalibrationFile(false);
  Bytes wrongSecond = cal6;
  // This is the low byte of the little-endian value at offset 36, changed from 16 to 12. Title and
  // version stay as they were, so the refusal must come from this value.
  wrongSecond[36] = 12;
  Bytes shortCal = cal6;
  // Keeps the header, three whole curves and 100 bytes of the fourth, 1752 of 2164 bytes. The
  // header is intact, so the data code is expected and not the header code.
  shortCal.resize(116 + 3 * 512 + 100);
  Bytes titleLonger = withTitle(cal6, "Tivoli Calibration FileX\0\0\0\0\0\0\0");

  struct Case {
    const char* what;
    Bytes bytes;
    bool white;
    int32_t code;
  } cases[] = {
      {"valid v6", cal6, false, 0},
      {"v6 where white needs v10", cal6, true, kErrCalHeader},
      {"title without terminator", noTerminator, false, kErrCalHeader},
      {"title with extra letters", titleLonger, false, kErrCalHeader},
      {"second value not 16", wrongSecond, false, kErrCalHeader},
      {"header only 100 bytes", Bytes(cal6.begin(), cal6.begin() + 100), false, kErrCalHeader},
      {"short curve block", shortCal, false, kErrCalData},
  };
  // Each case overwrites the same file, so its result depends on its own bytes. The 100-byte file
  // ends inside the 116-byte header and therefore counts as a header error, not a data error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("crafted.tvc", c.bytes);
    CalibrationTable table;
    const int32_t rc = c.white ? LoadWhiteCalibration(&table, File("crafted.tvc"), 0, 0, 0, 0, 0, 0, 0, 0, 0)
                               : LoadCalibration(&table, File("crafted.tvc"), 0, 0, 0, 0);
    EXPECT_EQ(rc, c.code);
  }
  CalibrationTable table;
  EXPECT_EQ(LoadCalibration(&table, File("missing.tvc"), 0, 0, 0, 0), kErrCalOpen);
}

TEST_F(ModelFilesTest, BalanceFileChecks) {
  const auto cal = File("QVR800C_SP.tvc");
  CalibrationTable table;
  struct Case {
    const char* what;
    std::string text;
    int32_t code;
  } cases[] = {
      {"ten lines only", "", kErrCalData},          {"gamma 0.05", "x,0.05,1.0\n", kErrCalData},
      {"gamma 10.5", "x,1.0,10.5\n", kErrCalData},  {"field missing", "x,1.0\n", kErrCalData},
      {"not a number", "x,abc,1.0\n", kErrCalData},
  };
  std::string tenGood;
  for (int i = 0; i < 10; ++i) tenGood += "b,1.0,1.0\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(kBalanceFileName, tenGood + c.text);
    EXPECT_EQ(LoadCalibration(&table, cal, 5, 5, 5, 5), c.code);
  }
  // The last line without its end: the file was cut inside it.
  Write(kBalanceFileName, tenGood + "b,1.0,1.2");
  EXPECT_EQ(LoadCalibration(&table, cal, 5, 5, 5, 5), kErrCalData);
  // The same kind of line, now closed. The line end is what proves the number complete: the 1.2
  // above could have been the start of 1.22.
  Write(kBalanceFileName, tenGood + "b,1.0,1.22\r\n");
  EXPECT_EQ(LoadCalibration(&table, cal, 5, 5, 5, 5), 0);
  EXPECT_EQ(LoadCalibration(&table, cal, 6, 0, 0, 0), kErrCalData);  // no line for +6
  // Without a data row the file is refused as a missing one.
  for (const char* text : {"", "\r\n\n"}) {
    Write(kBalanceFileName, text);
    EXPECT_EQ(LoadCalibration(&table, cal, 0, 0, 0, 0), kErrCalOpen);
  }
  std::filesystem::remove(File(kBalanceFileName));
  // Zero balances do not make the file optional. The loader still opens it, and its absence gives
  // the same open code as a missing calibration file.
  EXPECT_EQ(LoadCalibration(&table, cal, 0, 0, 0, 0), kErrCalOpen);
}

// A colour-balance file with a sparse tail claims what no text model file can
// hold: refused at the open as a missing one, and never read (a job's open
// took twice the tail in memory, reading it whole twice). The peak resident
// size is the child process's own.
TEST_F(ModelFilesTest, ABalanceFileWithASparseTailIsRefusedWithoutBeingRead) {
  // Eleven good lines cover the balances from -5 to +5, so the refusal expected here cannot come
  // from a missing line.
  std::string text;
  for (int i = 0; i < 11; ++i) text += "b,1.0,1.0\r\n";
  Write(kBalanceFileName, text);
  // Grows the file to 512 MiB. The added part reads as zero bytes and takes next to no disk space
  // where the file system supports sparse files.
  std::filesystem::resize_file(File(kBalanceFileName), uint64_t(512) << 20);
  const auto cal = File("QVR800C_SP.tvc");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A failed expectation inside the child would not reach the parent's test result, so the child
  // reports through its exit code instead.
  if (child == 0) {
    struct rusage before {
    }, after{};
    ::getrusage(RUSAGE_SELF, &before);
    CalibrationTable table;
    const int32_t rc = LoadCalibration(&table, cal, 5, 0, 0, 0);
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss counts KiB on Linux, so the bound is 32 MiB, a sixteenth of the file. It is a
    // high-water mark, hence the difference around one load. Growth is judged before the return
    // code, and _exit leaves without running destructors or teardown that belong to the parent.
    const long grownKiB = after.ru_maxrss - before.ru_maxrss;
    ::_exit(grownKiB > 32 * 1024 ? 2 : rc != kErrCalOpen ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal has to fail
  // here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: it was read into memory, 1: it was taken as a balance file";
}

TEST_F(ModelFilesTest, GammaBendsOnlyTheBalancedCurve) {
  // Line 11 (balance +5) gives C/M/Y gamma 2.0 and K gamma 1.0.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "b,1.0,1.0\r\n";
  text += "b,2.0,1.0\r\n";
  Write(kBalanceFileName, text);
  Bytes file = modelfiles::MakeHeader("Tivoli Calibration File", 6, 16);
  testing::PutCurves(file, 4, [](int i) { return 256 * i; });
  Write("identity.tvc", file);
  CalibrationTable table;
  ASSERT_EQ(LoadCalibration(&table, File("identity.tvc"), 5, 0, 0, 5), 0);
  // Independent expectation for the C curve (slot 2).
  int bent[256];
  bent[0] = 0;
  bent[255] = 255 * 256;
  // Gamma 2.0 raises to the power 1/2, and the cast drops the fraction before the step back to 16
  // bits. For k = 64 the product is 127.7, so the value is 127 x 256 = 32512.
  for (int k = 1; k <= 254; ++k) bent[k] = 256 * static_cast<int>(std::sqrt(k / 255.0) * 255.0);
  ToneCurve want;
  want.v[0] = 0;
  want.v[255] = 255 * 256;
  // Each inner value becomes the mean of its two bent neighbours, read from the separate array so
  // that smoothed values do not feed the next one. For k = 1 this is (0 + 22 x 256) / 2 = 2816,
  // where the bent value itself was 15 x 256 = 3840. The int elements also hold the sum, which can
  // pass 65535.
  for (int k = 1; k <= 254; ++k) want.v[k] = static_cast<uint16_t>((bent[k - 1] + bent[k + 1]) / 2);
  uint16_t expanded[4081];
  ExpandCurve(want, expanded);
  // ASSERT stops at the first entry that differs instead of printing up to 4081 failures.
  for (int i = 0; i < 4081; ++i) ASSERT_EQ(table.slot[kPlaneC][i], expanded[i]) << i;
  // M (balance 0 -> line 6, gamma 1.0) and K (K gamma of line 11 is 1.0) stay straight.
  for (int i = 0; i < 4081; i += 16) {
    EXPECT_EQ(table.slot[kPlaneM][i], 16 * i);
    EXPECT_EQ(table.slot[kPlaneK][i], 16 * i);
  }
}

TEST_F(ModelFilesTest, AutoSettingAndHalftoneParameterFiles) {
  for (const char* name : {"QVR800.tva", "QVR800_HR.tva", "QVR800_HR_WCMYK.tva", "QVR800_HR_W.tva"}) {
    SCOPED_TRACE(name);
    std::ifstream in(File(name), std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(b.size(), 160u);
    EXPECT_STREQ(b.data(), "Tivoli AutoSetting File");
    int32_t version, base;
    float factor0, factor9;
    // memcpy reads the fields without casting a char pointer to int or float. The factors are ten
    // floats in a row: the last starts at 120 + 9 x 4 = 156 and ends the file at 160.
    std::memcpy(&version, &b[32], 4);
    std::memcpy(&base, &b[108], 4);
    std::memcpy(&factor0, &b[120], 4);
    std::memcpy(&factor9, &b[156], 4);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(base, 260);
    EXPECT_EQ(factor0, 1.0f);  // ink limit divisors stay within 1 .. 1000
    EXPECT_GT(factor9, 1.0f);
  }
  for (const char* name : {"QVR800_HR_CO.tvbh", "QVR800_HR_WCMYK.tvbh"}) {
    SCOPED_TRACE(name);
    std::ifstream in(File(name));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      ASSERT_FALSE(line.empty());
      EXPECT_NE(line[0], '#');
      EXPECT_NE(line[0], ':');
      EXPECT_EQ(std::count(line.begin(), line.end(), ','), n <= 5 ? 7 : 3);
    }
    EXPECT_EQ(n, 6);
  }
}

TEST_F(ModelFilesTest, CalibrationValuesAboveFullInkAreClamped) {
  Bytes cal = modelfiles::MakeCalibrationFile(false);
  // The file stores the C curve first although its table slot is 2, so entry 255 lies at 116 +
  // 510, low byte first.
  cal[116 + 2 * 255] = 0xFF, cal[116 + 2 * 255 + 1] = 0xFF;  // C curve entry 255 = 65535
  Write("over.tvc", cal);
  CalibrationTable table;
  ASSERT_EQ(LoadCalibration(&table, File("over.tvc"), 0, 0, 0, 0), 0);
  EXPECT_EQ(table.slot[kPlaneC][4080], 65280);
  // Entry 4079 takes 15 of its 16 parts from curve entry 255. Beside a neighbour of 65024 an
  // unclamped 65535 would give (65024 + 15 x 65535) / 16 = 65503, so limiting the last table entry
  // alone would not be enough.
  EXPECT_LE(table.slot[kPlaneC][4079], 65280);
}

TEST(CurveSteps, ExpandBlendNormalise) {
  ToneCurve line;
  // The term reduces to 257 x j, so the line reaches 65535 at j = 255 and uses the whole 16-bit
  // range.
  for (int j = 0; j < 256; ++j) line.v[j] = static_cast<uint16_t>(16 * j * 257 / 16);
  uint16_t out[4081];
  ExpandCurve(line, out);
  // Entry 4079 is the last one with a right-hand neighbour, v[255]. Entry 4080 would need v[256],
  // so it is checked apart. For i = 17 the formula gives (15 x 257 + 514) / 16 = 273.
  for (int i = 0; i < 4080; ++i)
    ASSERT_EQ(out[i], ((16 - i % 16) * line.v[i / 16] + (i % 16) * line.v[i / 16 + 1]) / 16);
  EXPECT_EQ(out[4080], line.v[255]);

  // The five curves stand for levels 0, 10, 20, 30 and 40, each 100 above the one before, so a
  // result shows which two were mixed. Level 15 at entry 0 is (5 x 200 + 5 x 100) / 10 = 150, and
  // level 40 must return the fifth curve without asking for a sixth.
  ToneCurve c[5];
  for (int n = 0; n < 5; ++n)
    for (int i = 0; i < 256; ++i) c[n].v[i] = static_cast<uint16_t>(100 * n + i);
  const ToneCurve l15 = BlendLevelCurve(c[0], c[1], c[2], c[3], c[4], 15);
  const ToneCurve l40 = BlendLevelCurve(c[0], c[1], c[2], c[3], c[4], 40);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(l15.v[i], (5 * c[2].v[i] + 5 * c[1].v[i]) / 10);
    EXPECT_EQ(l40.v[i], c[4].v[i]);
  }
  const ToneCurve s5 = BlendChromaCurve(c[1], c[2], c[3], c[4], 5);
  const ToneCurve s0 = BlendChromaCurve(c[1], c[2], c[3], c[4], 0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(s5.v[i], (5 * c[1].v[i] + 20 * i) / 10);
    EXPECT_EQ(s0.v[i], 4 * i);
  }
  // The white blend works in place: w0 goes in as the level 0 curve and comes out as the result,
  // so it is a copy of c[0].
  ToneCurve w0 = c[0];
  BlendWhiteCurve(w0, c[1], c[2], c[3], c[4], 25);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(w0.v[i], (5 * c[2].v[i] + 5 * c[3].v[i]) / 10);

  uint16_t zero4064[4081] = {};
  zero4064[100] = 7;
  NormalizeWhiteCurve(zero4064);
  EXPECT_EQ(zero4064[100], 7);  // entry 4064 is 0: left unscaled
  uint16_t falling[4081];
  // Entry 4064 is 19360 here, so entry 0 would scale to 60000 x 65280 / 19360 = 202314. The
  // product, about 3.9 billion, is also beyond a signed 32-bit integer.
  for (int i = 0; i < 4081; ++i) falling[i] = static_cast<uint16_t>(60000 - 10 * i);
  NormalizeWhiteCurve(falling);
  EXPECT_EQ(falling[0], 65280);  // above entry 4064: saturates, never wraps
}

TEST_F(ModelFilesTest, LutLoaderKindsCodesAndClamping) {
  int32_t st = 1;
  ColorLut* four = LoadColorLut(File("QVR800N_HR_CO.tvl"), 0, 0, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(four->kind, LutKind::FourInk);
  EXPECT_EQ(four->bits, 12);
  // Node order R slowest: node (16, 0, 0) is R = 255, G = B = 0: C 0, M and Y full.
  const uint16_t* n = &four->nodes[(16 * 289) * 4];
  EXPECT_EQ(n[kPlaneC], 0);
  EXPECT_EQ(n[kPlaneM], 4080);
  EXPECT_EQ(n[kPlaneY], 4080);
  DeleteColorLut(four);
  // The two numbers are the white and colour-off flags, and the kind of the loaded LUT follows
  // from them.
  ColorLut* off = LoadColorLut(File("QVR800N_HR_WCMY_OFF.tvl"), 1, 1, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(off->kind, LutKind::FiveInkColorOff);
  DeleteColorLut(off);

  Bytes big = modelfiles::MakeLutFile(false, "x");
  // node 0, K = 65535
  big[116] = 0xFF;
  // K is channel 0 of a node and node 0 follows the 116-byte header directly. The loader must
  // bring the value down to 4080 = 16 x 255, full ink on the 12-bit scale.
  big[117] = 0xFF;
  Write("big.tvl", big);
  ColorLut* clamped = LoadColorLut(File("big.tvl"), 0, 0, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(clamped->nodes[0], 4080);
  DeleteColorLut(clamped);

  Bytes shortLut = modelfiles::MakeLutFile(true, "x");
  // A single missing byte is enough for the data code.
  shortLut.pop_back();
  Write("short.tvl", shortLut);
  struct Case {
    const char* file;
    int white;
    int32_t code;
  } cases[] = {{"missing.tvl", 0, kErrLutOpen},
               {"QVR800N_HR_CO.tvl", 1, kErrLutHeader},
               {"QVR800N_HR_WCMYK.tvl", 0, kErrLutHeader},
               {"short.tvl", 1, kErrLutData}};
  // A failed load has to show in two ways, the code in st and an invalid handle, so there is
  // nothing to delete afterwards.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ColorLut* lut = LoadColorLut(File(c.file), c.white, 0, &st);
    EXPECT_EQ(st, c.code);
    EXPECT_FALSE(IsValidHandle(lut));
  }
}

TEST_F(ModelFilesTest, ImproveAndChromaCurves) {
  ToneCurve curve;
  ASSERT_EQ(LoadImproveCurve(File("QVR800N.tvia"), 0, &curve), 0);
  // Curve values use a 10-bit scale that ends at 1020 = 4 x 255, so 4i leaves an input unchanged.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(curve.v[i], 4 * i);
  ASSERT_EQ(LoadImproveCurve(File("QVR800N.tvia"), 40, &curve), 0);
  EXPECT_EQ(curve.v[255], 1020);
  EXPECT_LT(curve.v[64], 4 * 64);  // an S-curve: darker shadows
  ASSERT_EQ(LoadChromaCurve(&curve, 20), 0);
  EXPECT_EQ(curve.v[255], 1020);
  EXPECT_GT(curve.v[128], 4 * 128);

  Bytes over = modelfiles::MakeImproveFile();
  over[116 + 2 * 10] = 0xFF, over[116 + 2 * 10 + 1] = 0x7F;  // level 0, entry 10 = 32767
  Write("over.tvia", over);
  ASSERT_EQ(LoadImproveCurve(File("over.tvia"), 0, &curve), 0);
  EXPECT_EQ(curve.v[10], 1020);

  Bytes wrongBits = modelfiles::MakeImproveFile();
  wrongBits[36] = 8;
  Write("bits.tvia", wrongBits);
  Bytes shortImprove = modelfiles::MakeImproveFile();
  // Leaves the header and four of the five curves. The load is refused although the header is
  // valid.
  shortImprove.resize(116 + 4 * 512);
  Write("short.tvia", shortImprove);
  EXPECT_EQ(LoadImproveCurve(File("none.tvia"), 10, &curve), kErrImproveOpen);
  EXPECT_EQ(LoadImproveCurve(File("bits.tvia"), 10, &curve), kErrImproveHeader);
  EXPECT_EQ(LoadImproveCurve(File("short.tvia"), 10, &curve), kErrImproveData);

  Bytes chroma = modelfiles::MakeChromaFile();
  chroma[32] = 2;
  // LoadChromaCurve takes no path, so the crafted file has to replace the one in the driver
  // directory.
  Write(kChromaFileName, chroma);
  EXPECT_EQ(LoadChromaCurve(&curve, 10), kErrChromaHeader);
  chroma = modelfiles::MakeChromaFile();
  chroma.resize(2000);
  Write(kChromaFileName, chroma);
  EXPECT_EQ(LoadChromaCurve(&curve, 10), kErrChromaData);
  std::filesystem::remove(File(kChromaFileName));
  EXPECT_EQ(LoadChromaCurve(&curve, 10), kErrChromaOpen);
}

TEST(WhiteWeightFiles, NameByHighlightResolutionAndEco) {
  // Resolution 3 adds _HR and eco adds _ECO. Without eco the number is held to 5..9, so 1 gives 5
  // and 13 gives 9. With eco a low value such as 3 stays, and 11 still gives 9.
  struct Case {
    int h, res, eco;
    const char* name;
  } cases[] = {{1, 2, 0, "QVR800.tvw5"},        {5, 2, 0, "QVR800.tvw5"},        {6, 2, 0, "QVR800.tvw6"},
               {13, 2, 0, "QVR800.tvw9"},       {3, 3, 0, "QVR800_HR.tvw5"},     {8, 3, 0, "QVR800_HR.tvw8"},
               {3, 3, 1, "QVR800_HR_ECO.tvw3"}, {7, 3, 1, "QVR800_HR_ECO.tvw7"}, {11, 3, 1, "QVR800_HR_ECO.tvw9"}};
  for (const Case& c : cases) EXPECT_EQ(WhiteWeightFileName(c.h, c.res, c.eco), c.name);
}

TEST(WhiteWeightFiles, LineParsing) {
  uint8_t row[16];
  ParseWhiteWeightLine("10,20,30,40,50,60,70,80,90,100,110,120,130,140", row);
  for (int c = 0; c < 14; ++c) EXPECT_EQ(row[c], 10 * (c + 1));
  // The line has 14 fields for columns 0 to 13; column 14 repeats column 2.
  EXPECT_EQ(row[14], 30);
  // 300 keeps 300 - 256 = 44, and -1 becomes 255. The row is reused on purpose of the check on
  // column 2: it held 30 and must now be 0, so the parser has to clear columns it does not fill.
  ParseWhiteWeightLine("300,-1,5", row);  // low 8 bits; fewer fields: the last is column 13
  EXPECT_EQ(row[0], 44);
  EXPECT_EQ(row[1], 255);
  EXPECT_EQ(row[2], 0);
  EXPECT_EQ(row[13], 5);
  ParseWhiteWeightLine("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", row);  // text after the 13th comma
  EXPECT_EQ(row[13], 14);
}

TEST_F(ModelFilesTest, WhiteWeightFileLoading) {
  int32_t st = 1;
  // Highlight 7, resolution 3 and eco 0 select QVR800_HR.tvw7 by the naming rule tested above.
  WhiteWeightTable* t = LoadWhiteWeights(100, 0, 7, 3, 0, 0, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(t->rows, 17);
  EXPECT_EQ(t->grid[16][0], 255);
  EXPECT_EQ(t->grid[3][14], t->grid[3][2]);
  DeleteWhiteWeightTable(t);

  // A data line of the full 99 characters is one row.
  std::string full = std::string(47, '0');
  // The 47 zeros still read as breakpoint 0, and 13 fields of four characters bring the line to 47
  // + 52 = 99.
  for (int c = 0; c < 13; ++c) full += ",100";
  ASSERT_EQ(full.size(), 99u);
  Write("QVR800_HR.tvw9", "heading\r\n" + full + "\r\n255,150,200,200,200,200,200,200,200,200,200,200,200,7\r\n");
  t = LoadWhiteWeights(10, 0, 9, 3, 0, 0, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(t->rows, 2);
  EXPECT_EQ(t->grid[0][0], 0);
  EXPECT_EQ(t->grid[0][13], 100);
  EXPECT_EQ(t->grid[1][0], 255);
  EXPECT_EQ(t->grid[1][13], 7);
  DeleteWhiteWeightTable(t);

  std::string many = "heading\r\n";  // lines after the 64th are not read
  for (int i = 0; i < 70; ++i) many += std::to_string(3 * i) + ",100,1,2,3,4,5,6,7,8,9,10,11,12\r\n";
  // This torn line would be refused if it were read, but it lies past the 64th row. Row i has
  // breakpoint 3i, so the last row taken, 63, holds 189.
  many += "cut,";
  Write("QVR800_HR.tvw8", many);
  t = LoadWhiteWeights(10, 0, 8, 3, 0, 0, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(t->rows, 64);
  EXPECT_EQ(t->grid[63][0], 189);
  DeleteWhiteWeightTable(t);

  // Breakpoints that do not rise, and files without a data row (a cut copy,
  // a failed edit), which would print no white at all.
  const std::string row = ",100,100,100,100,100,100,100,100,100,100,100,100,100\n";
  // In order: breakpoints that repeat, pass 255 or fall; files without a data row; then rows with
  // missing fields, an empty last field, no line end and an empty second field. The shared row
  // text starts with a comma, so the breakpoint is put before it.
  const std::string bad[] = {"h\n0" + row + "100" + row + "100" + row, "h\n0" + row + "256" + row,
                             "h\n50" + row + "40" + row, "", "heading\r\n", "heading\r\n\r\n\n",
                             // rows short of their 14 integers, or cut inside
                             "heading\r\n0\r\n", "h\n0,100\n", "h\n0" + row + "128,100,100\n",
                             "h\n0" + row + "128" + row.substr(0, row.size() - 4) + "\n",
                             "h\n0" + row + "128" + row.substr(0, row.size() - 1), "h\n0,,100" + row.substr(8)};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    Write("QVR800_HR.tvw6", text);
    t = LoadWhiteWeights(10, 0, 6, 3, 0, 0, &st);
    EXPECT_EQ(st, kErrWhiteWeightsFile);
    EXPECT_FALSE(IsValidHandle(t));
  }
  // Highlight 2 with eco asks for this file. A missing weight file gives the same code as a
  // refused one, unlike the other loaders with their separate open codes.
  std::filesystem::remove(File("QVR800_HR_ECO.tvw2"));
  t = LoadWhiteWeights(10, 0, 2, 3, 1, 0, &st);
  EXPECT_EQ(st, kErrWhiteWeightsFile);
  EXPECT_FALSE(IsValidHandle(t));
}

}  // namespace
}  // namespace qv::img

namespace qv::img {
namespace {

using testing::ModelFilesTest;

// Binary mode keeps the bytes as stored. A file that cannot be opened comes back as an empty
// string, so callers that need content have to check for it.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Drops a CR that stands directly before an LF; a lone CR stays in the text.
std::string WithLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Expects text with bare LF ends. Text that already has CR LF would come out as CR CR LF, so
// callers run it through WithLf first.
std::string WithCrLf(const std::string& lf) {
  std::string out;
  for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// `blank` put after the file's second line.
std::string WithBlankLine(const std::string& lf, const std::string& blank) {
  // With fewer than two line feeds the search gives npos, npos + 1 wraps to 0, and the blank line
  // goes to the front of the text.
  const size_t second = lf.find('\n', lf.find('\n') + 1);
  return lf.substr(0, second + 1) + blank + lf.substr(second + 1);
}

// What a reader made of its file: its status and the bytes of what it loaded.
struct Loaded {
  int32_t status = 0;
  std::vector<uint8_t> content;
  template <typename T>
  static Loaded Of(int32_t status, const T* data, size_t count) {
    // The bytes are copied so that the loaded object can be freed right after. A non-zero status
    // or a null pointer gives empty content. Results are compared byte by byte, so padding in T
    // could make equal tables look different.
    const auto* b = reinterpret_cast<const uint8_t*>(data);
    return {status, std::vector<uint8_t>(b, b + (status == 0 && data ? count * sizeof(T) : 0))};
  }
};

// The values a halftone parameter file gave a new table engine, 0 for a
// parameter file that did not open.
Loaded HalftoneParamsOf(int32_t code) {
  std::unique_ptr<TableEngine, void (*)(TableEngine*)> e(CreateTableEngine(8, false), DestroyTableEngine);
  // This call reports success as 1, while the loaders use 0, so the result is turned into the
  // status values the tests expect.
  if (SelectTableParams(e.get(), code) != 1) return {-1, {}};
  std::vector<int16_t> v;
  for (const TablePlane& p : e->planes) v.insert(v.end(), {p.thr3, p.thr2, p.thr1, p.w3, p.w2, p.w1, p.thr0, p.w0});
  v.insert(v.end(), {e->noiseOffset, e->noiseSplit, e->shiftHigh, e->shiftLow});
  return Loaded::Of(0, v.data(), v.size());
}

// load is a plain function pointer, so the readers cannot capture the fixture. They ask Machine
// for the directory at the time of the call, because each test runs under its own private root.
struct ModelReader {
  const char* file;
  bool text;  // line-structured: CR LF ends and blank lines apply
  Loaded (*load)();
};

const ModelReader kModelReaders[] = {
    {"QVR800_HR.tvw5", true,
     [] {
       int32_t st = 0;
       WhiteWeightTable* t = LoadWhiteWeights(100, 0, 5, 3, 0, 0, &st);
       // Takes 16 bytes for each loaded row and no more, so a file with fewer rows gives a prefix
       // of the whole file's content. The cut test relies on this.
       Loaded l = IsValidHandle(t) ? Loaded::Of(st, &t->grid[0][0], size_t(t->rows) * 16) : Loaded{st, {}};
       if (IsValidHandle(t)) DeleteWhiteWeightTable(t);
       return l;
     }},
    {kBalanceFileName, true,
     [] {
       static CalibrationTable table;
       const int32_t rc =
           LoadCalibration(&table, platform::Machine::SpoolDriverDirectory() / "QVR800C_SP.tvc", 1, -2, 3, 5);
       return Loaded::Of(rc, &table, 1);
     }},
    {"QVR800C_SP.tvc", false,
     [] {
       static CalibrationTable table;
       const int32_t rc =
           LoadCalibration(&table, platform::Machine::SpoolDriverDirectory() / "QVR800C_SP.tvc", 0, 0, 0, 0);
       return Loaded::Of(rc, &table, 1);
     }},
    {"QVR800N_CO.tvl", false,
     [] {
       int32_t st = 0;
       ColorLut* lut = LoadColorLut(platform::Machine::SpoolDriverDirectory() / "QVR800N_CO.tvl", 0, 0, &st);
       Loaded l = IsValidHandle(lut) ? Loaded::Of(st, lut->nodes.data(), lut->nodes.size()) : Loaded{st, {}};
       if (IsValidHandle(lut)) DeleteColorLut(lut);
       return l;
     }},
    {"QVR800N.tvia", false,
     [] {
       ToneCurve c;
       const int32_t rc = LoadImproveCurve(platform::Machine::SpoolDriverDirectory() / "QVR800N.tvia", 25, &c);
       return Loaded::Of(rc, &c, 1);
     }},
    {kChromaFileName, false,
     [] {
       ToneCurve c;
       const int32_t rc = LoadChromaCurve(&c, 25);
       return Loaded::Of(rc, &c, 1);
     }},
    {kParamFileColourOnly, true, [] { return HalftoneParamsOf(kParamsColourOnly); }},
    {kParamFileWhiteColour, true, [] { return HalftoneParamsOf(kParamsWhiteColour); }},
};

// Files edited by hand or written by other programs: a trailing line feed,
// CR LF line ends and a blank line read like the plain file.
TEST_F(ModelFilesTest, EditedFilesReadLikeThePlainFile) {
  for (const ModelReader& r : kModelReaders) {
    SCOPED_TRACE(r.file);
    const std::string original = ReadBytes(File(r.file));
    ASSERT_FALSE(original.empty());
    // Line ends are brought to LF first, so that each variant below differs from one common base
    // in a known way.
    const std::string plain = r.text ? WithLf(original) : original;
    Write(r.file, plain);
    const Loaded want = r.load();
    ASSERT_EQ(want.status, 0);
    ASSERT_FALSE(want.content.empty());
    // Binary files get this variant too: one byte beyond their fixed size must not make a loader
    // refuse them.
    std::vector<std::pair<const char*, std::string>> variants = {{"trailing LF", plain + "\n"}};
    if (r.text) {
      variants.push_back({"trailing CR LF", WithCrLf(plain) + "\r\n"});
      variants.push_back({"CR LF ends", WithCrLf(plain)});
      variants.push_back({"blank line", WithBlankLine(plain, "\n")});
      variants.push_back({"blank CR LF line", WithCrLf(WithBlankLine(plain, "\n"))});
    }
    for (const auto& [what, text] : variants) {
      SCOPED_TRACE(what);
      Write(r.file, text);
      const Loaded got = r.load();
      EXPECT_EQ(got.status, 0);
      EXPECT_TRUE(got.content == want.content);
    }
    // Later readers load this file as well, for example the balance file with every calibration,
    // so it has to be whole again.
    Write(r.file, original);
  }
}

// A text model file cut at any byte (a failed copy, a full disk) is refused
// as a missing one, or reads as the whole file's first rows, each whole:
// never a row short of its fields or a value that lost digits. Every cut
// point of the generator's own files is a case.
TEST_F(ModelFilesTest, CutTextFilesAreRefusedOrReadAsTheirWholeRows) {
  for (const ModelReader& r : kModelReaders) {
    if (!r.text) continue;
    SCOPED_TRACE(r.file);
    const std::string original = ReadBytes(File(r.file));
    const Loaded whole = r.load();
    ASSERT_EQ(whole.status, 0);
    const bool rows = std::string_view(r.file).find(".tvw") != std::string_view::npos;
    size_t accepted = 0, lineEnds = 0;
    // Cut 0 is the empty file, and the full length is left out because it is no cut.
    for (size_t cut = 0; cut < original.size(); ++cut) {
      Write(r.file, original.substr(0, cut));
      const Loaded got = r.load();
      const bool atLineEnd = cut > 0 && original[cut - 1] == '\n';
      lineEnds += atLineEnd;
      if (got.status != 0) continue;
      ++accepted;
      // Only the white weights may hold fewer rows: whole rows, at a line end.
      EXPECT_TRUE(rows && atLineEnd) << "cut at " << cut;
      // This must stop the test before std::equal, which takes its length from the first range and
      // would read past the end of a shorter second one.
      ASSERT_LE(got.content.size(), whole.content.size()) << "cut at " << cut;
      EXPECT_TRUE(std::equal(got.content.begin(), got.content.end(), whole.content.begin())) << "cut at " << cut;
    }
    // The heading and each row but the last end a line: every such cut with a
    // row in it reads, every other cut is refused.
    EXPECT_EQ(accepted, rows ? lineEnds - 1 : 0u);
    Write(r.file, original);
  }
}

// A named pipe or a folder in a model file's place counts as a missing file:
// the reader gives its open code at once instead of waiting on the pipe.
TEST_F(ModelFilesTest, PipesAndFoldersInPlaceOfAModelFileCountAsMissing) {
  const std::filesystem::path lut = File("QVR800N_CO.tvl");
  const std::filesystem::path whiteWeights = File("QVR800_HR.tvw5");
  struct Case {
    const char* what;
    std::filesystem::path path;
    int32_t missing;
    std::function<int32_t()> load;
  } cases[] = {
      {"white weights", whiteWeights, kErrWhiteWeightsFile,
       [] {
         int32_t st = 0;
         WhiteWeightTable* t = LoadWhiteWeights(100, 0, 5, 3, 0, 0, &st);
         if (IsValidHandle(t)) DeleteWhiteWeightTable(t);
         return st;
       }},
      {"balance", File(kBalanceFileName), kErrCalOpen,
       [this] {
         CalibrationTable table;
         return LoadCalibration(&table, File("QVR800C_SP.tvc"), 0, 0, 0, 0);
       }},
      {"calibration", File("QVR800C_HR_SP.tvc"), kErrCalOpen,
       [this] {
         CalibrationTable table;
         return LoadCalibration(&table, File("QVR800C_HR_SP.tvc"), 0, 0, 0, 0);
       }},
      {"LUT", lut, kErrLutOpen,
       [lut] {
         int32_t st = 0;
         ColorLut* l = LoadColorLut(lut, 0, 0, &st);
         if (IsValidHandle(l)) DeleteColorLut(l);
         return st;
       }},
      {"improve", File("QVR800N.tvia"), kErrImproveOpen,
       [this] {
         ToneCurve c;
         return LoadImproveCurve(File("QVR800N.tvia"), 10, &c);
       }},
      {"chroma", File(kChromaFileName), kErrChromaOpen,
       [] {
         ToneCurve c;
         return LoadChromaCurve(&c, 10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(qvtest::MakeFifo(c.path));
    // Opening a pipe to read normally blocks until a writer appears, so the call gets a time limit
    // and a hanging reader fails the test instead of stopping it.
    EXPECT_EQ(qvtest::CallWithin(std::chrono::seconds(5), c.path, c.load), std::optional<int32_t>(c.missing))
        << "a pipe";
    std::filesystem::remove(c.path);
    std::filesystem::create_directory(c.path);
    // A folder can often be opened for reading on POSIX systems and fails at the read, so a reader
    // that checks the open alone would not give this code.
    EXPECT_EQ(c.load(), c.missing) << "a folder";
    std::filesystem::remove(c.path);
  }
}

}  // namespace
}  // namespace qv::img

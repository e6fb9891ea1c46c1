// Table engine: parameter files, line properties (zero and full tones,
// packing, serpentine order, reset) and a line-by-line comparison with a
// plain model of the pass over random lines.
#include "halftone/table_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "halftone/tables.h"
#include "platform/machine.h"

namespace qv::img {
namespace {

// Owning engines through unique_ptr matters because a failed ASSERT returns from the test at once;
// the engine still goes back through DestroyTableEngine.
struct EngineDeleter {
  void operator()(TableEngine* e) const { DestroyTableEngine(e); }
};
using EnginePtr = std::unique_ptr<TableEngine, EngineDeleter>;

// A snapshot that can be compared with memcmp: the 80 bytes of plane values, two 16-bit values and
// two bytes add up to 86 with no padding between or after them. A new member that brings padding
// would make the byte comparisons unreliable.
struct Params {
  int16_t v[5][8];
  int16_t noiseOffset, noiseSplit;
  uint8_t shiftHigh, shiftLow;
};
Params ParamsOf(const TableEngine& e) {
  Params p{};
  for (int k = 0; k < 5; ++k) {
    const TablePlane& t = e.planes[k];
    // This is the order of the eight integers in a plane line of the file, not an order by index:
    // w0 is v[7] and w3 is v[3]. The model and the table sets further down unpack by the same
    // positions, so a change here must be made there too.
    const int16_t v[8] = {t.thr3, t.thr2, t.thr1, t.w3, t.w2, t.w1, t.thr0, t.w0};
    std::copy(v, v + 8, p.v[k]);
  }
  p.noiseOffset = e.noiseOffset;
  p.noiseSplit = e.noiseSplit;
  p.shiftHigh = e.shiftHigh;
  p.shiftLow = e.shiftLow;
  return p;
}

class TableParamFile : public testing::Test {
 protected:
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = root_.path() / name;
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // a loader opens the path. Binary mode keeps CR and LF exactly as given, which the line-end
    // cases depend on.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  platform::ScopedMachineRoot root_;
};

TEST_F(TableParamFile, ParsingRules) {
  // Each plane line is the one before it moved one step (100, 101, 102 and so on), so a swapped
  // line or field gives a wrong number. The sixth line holds noiseOffset, noiseSplit, shiftHigh
  // and shiftLow.
  const std::string six =
      "100,90,80,1000,900,800,-5,388\r\n"
      "101,91,81,1001,901,801,-6,389\r\n"
      "102,92,82,1002,902,802,-7,390\r\n"
      "103,93,83,1003,903,803,-8,391\r\n"
      "104,94,84,1004,904,804,-9,392\r\n"
      "128,80,3,5\r\n";
  // A line that starts with # or : still counts as one of the six, and its fields read 0 on a new
  // engine. Plane values keep their low 16 bits: 70000 - 65536 = 4464. The shift counts expected
  // here fit a cut to 8 bits followed by a cap at 15: 256 gives 0, while 16, 40 and -1 give 15.
  struct Case {
    const char* name;
    std::string text;
    int16_t k0, c0, w7;  // thr3 of K and C, w0 of W
    int16_t noiseOffset, noiseSplit;
    uint8_t shiftHigh, shiftLow;
  } cases[] = {
      {"crlf", six, 100, 101, 392, 128, 80, 3, 5},
      {"lf", "100,90,80,1000,900,800,-5,388\n101,0,0,0,0,0,0,0\n#M\n:Y\n1,2,3,4,5,6,7,392\n128,80,3,5\n", 100, 101, 392,
       128, 80, 3, 5},
      // An empty line is no line of the six: the rows after it keep their planes.
      {"empty lines", "\n" + six.substr(0, six.find('\n') + 1) + "\r\n\n" + six.substr(six.find('\n') + 1) + "\n", 100,
       101, 392, 128, 80, 3, 5},
      {"hash first", "#K\r\n" + six.substr(six.find('\n') + 1), 0, 101, 392, 128, 80, 3, 5},
      {"colon sixth", six.substr(0, six.rfind("128")) + ":128,80,3,5\r\n", 100, 101, 392, 0, 0, 0, 0},
      {"shift counts clamped", "#\n#\n#\n#\n#\n7,8,40,-1\n", 0, 0, 0, 7, 8, 15, 15},
      {"16-bit values", "70000,-32769,0,0,0,0,0,0\n#\n#\n#\n#\n-1,65535,256,16\n", 4464, 0, 0, -1, -1, 0, 15},
      {"seventh line ignored", six + "9,9,9,9\n", 100, 101, 392, 128, 80, 3, 5},
      {"spaces", " 100 , 90 ,0,0,0,0,0,0\n 101,0,0,0,0,0,0,0\n#\n#\n#\n 128 ,80, 3 ,5\n", 100, 101, 0, 128, 80, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case, so an expected 0 cannot be hidden or faked by values that an
    // earlier case loaded.
    EnginePtr e(CreateTableEngine(8, false));
    ASSERT_EQ(LoadTableParams(e.get(), Write("p.tvbh", c.text)), 1);
    EXPECT_EQ(e->planes[0].thr3, c.k0);
    EXPECT_EQ(e->planes[1].thr3, c.c0);
    EXPECT_EQ(e->planes[4].w0, c.w7);
    EXPECT_EQ(e->noiseOffset, c.noiseOffset);
    EXPECT_EQ(e->noiseSplit, c.noiseSplit);
    EXPECT_EQ(e->shiftHigh, c.shiftHigh);
    EXPECT_EQ(e->shiftLow, c.shiftLow);
  }
  // Whole lines land in their planes in the order K, C, M, Y, W.
  EnginePtr e(CreateTableEngine(8, false));
  ASSERT_EQ(LoadTableParams(e.get(), Write("p.tvbh", six)), 1);
  // Kept as the state that each refused file below must leave untouched. Some of those files start
  // with lines unlike the ones loaded here, such as 5,6 or 1,2,3,4,5,6,7,8, so taking them in part
  // would show in the byte comparison.
  Params p = ParamsOf(*e);
  for (int k = 0; k < 5; ++k) {
    const int16_t want[8] = {int16_t(100 + k), int16_t(90 + k),  int16_t(80 + k), int16_t(1000 + k),
                             int16_t(900 + k), int16_t(800 + k), int16_t(-5 - k), int16_t(388 + k)};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.v[k][i], want[i]) << k << "," << i;
  }
  // A file short of its lines, a line short of its integers or a file cut
  // inside its last line is refused whole: nothing of it is taken.
  const std::string cut[] = {
      "",
      six.substr(0, six.rfind("128")),                                                  // five lines
      six.substr(0, six.size() - 2),                                                    // the last line without its end
      six.substr(0, six.size() - 1),                                                    // cut between CR and LF
      "5,6\n#\n#\n#\n#\n1,2,3,4\n",                                                     // a plane line of two integers
      six.substr(0, six.rfind("128")) + "128,80,3\r\n",                                 // a noise line of three
      "1,2,3,4,5,6,7,8\n   \n#\n#\n#\n1,2,3,4\n",                                       // a line of blanks
      six.substr(0, six.find("101")) + "101,91,81,\r\n" + six.substr(six.find("102")),  // cut inside a line
  };
  for (const std::string& text : cut) {
    SCOPED_TRACE(text);
    EXPECT_EQ(LoadTableParams(e.get(), Write("q.tvbh", text)), 0);
    const Params after = ParamsOf(*e);
    EXPECT_EQ(std::memcmp(&p, &after, sizeof p), 0);
  }
}

// The first 259 characters make one line and whatever follows up to the line end makes the next.
// Without the split the first text would have only five lines and be refused; with it the 2s land
// in plane 1 and the 6s in the noise line. The second text has six lines after the split, so it is
// the blank remainder that gets it refused, not a missing line.
TEST_F(TableParamFile, LongLineSplitsAt259Characters) {
  std::string first = "1,1,1,1,1,1,1,1";
  first += std::string(259 - first.size(), ' ');  // the rest of the line is read as the next
  EnginePtr e(CreateTableEngine(8, false));
  ASSERT_EQ(LoadTableParams(e.get(), Write("long.tvbh", first + "2,2,2,2,2,2,2,2\n3,3,3,3,3,3,3,3\n"
                                                                "4,4,4,4,4,4,4,4\n5,5,5,5,5,5,5,5\n6,6,6,6\n")),
            1);
  EXPECT_EQ(e->planes[0].w0, 1);
  EXPECT_EQ(e->planes[1].thr3, 2);  // the rest of line 1 was the second line
  EXPECT_EQ(e->planes[4].thr3, 5);
  EXPECT_EQ(e->noiseOffset, 6);
  // Its blanks alone are no line of integers: the file is refused.
  EXPECT_EQ(LoadTableParams(e.get(), Write("long.tvbh", first + std::string(50, ' ') +
                                                            "\n2,2,2,2,2,2,2,2\n3,3,3,3,3,3,3,3\n"
                                                            "4,4,4,4,4,4,4,4\n5,5,5,5\n")),
            0);
}

TEST_F(TableParamFile, UnreadableFileChangesNothing) {
  EnginePtr e(CreateTableEngine(8, false));
  // Loading a set first gives the failing calls something to damage: on an engine full of zeros, a
  // call that cleared the parameters would go unnoticed.
  ASSERT_EQ(BuiltinTableParams(e.get(), kBuiltinParams), 1);
  EXPECT_EQ(BuiltinTableParams(e.get(), 0x301), 0);
  const Params before = ParamsOf(*e);
  EXPECT_EQ(LoadTableParams(e.get(), root_.path() / "missing.tvbh"), 0);
  EXPECT_EQ(LoadTableParams(e.get(), root_.path()), 0);  // a directory
  // The selections that must fail run before the driver directory is filled below; the successful
  // one at the end needs the file written there.
  EXPECT_EQ(SelectTableParams(e.get(), kParamsWhiteColour), 0);
  EXPECT_EQ(SelectTableParams(e.get(), 0x4700), 0);
  const Params after = ParamsOf(*e);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  // Index 2 is plane M; [7] is its w0 and [3] its w3. These checks show that the two equal
  // snapshots really hold the built-in set.
  EXPECT_EQ(after.v[2][7], 388);
  EXPECT_EQ(after.v[2][3], 1023);
  EXPECT_EQ(after.noiseOffset, 128);
  EXPECT_EQ(after.shiftLow, 5);
  // In the driver directory the code's file is found.
  std::filesystem::create_directories(platform::Machine::SpoolDriverDirectory());
  std::ofstream(platform::Machine::SpoolDriverDirectory() / kParamFileColourOnly) << "#\n#\n#\n#\n#\n1,2,3,4\n";
  EXPECT_EQ(SelectTableParams(e.get(), kParamsColourOnly), 1);
  EXPECT_EQ(e->noiseOffset, 1);
  EXPECT_EQ(e->shiftLow, 4);
}

// ---- the line pass ----

// Plain model: three lines a plane (by slot), positions -2 .. N+1,
// orientations applied at lookup, everything in 32-bit with explicit wraps.
struct Model {
  // Keeps the low 16 bits and reads them as signed, so 40000 becomes 40000 - 65536 = -25536. Each
  // place that calls it marks a sum or product that the engine has to wrap at the same point.
  static int16_t W16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
  struct Plane {
    std::vector<int16_t> line[3];
  };
  Plane planes[5];
  // Indexed by plane, but Line uses only the entry of the group's counter plane: 0, 2 or 4. Planes
  // passed in one group therefore share direction, slot, row and starting column.
  int phase[5] = {}, lineCount[5] = {}, column[5] = {}, row[5] = {};
  Params p;
  int n;
  bool doubling;
  // Parameters and the doubling flag are copied here, so the engine must be fully set up before
  // the model is built; later changes to the engine do not reach it.
  Model(const TableEngine& e, int positions) : p(ParamsOf(e)), n(positions), doubling(e.doubling) {
    for (int k = 0; k < 5; ++k)
      for (int s = 0; s < 3; ++s) {
        planes[k].line[s].resize(static_cast<size_t>(n + 4));
        for (int q = 0; q < n + 4; ++q) {
          // The engine's store keeps the three slots of a position side by side, and i is the
          // index there; the model holds each slot as a line of its own. The start pattern repeats
          // every 256 cells. For q = 45 and s = 1, i is 136: plane 1 takes ZeroResidualTable[136],
          // while plane 4 takes 0 because 136 is not below 128.
          const int i = 3 * q + s, m = i % 256;
          planes[k].line[s][static_cast<size_t>(q)] =
              k == 1 ? ZeroResidualTable[m] : (k == 4 ? (m < 128 ? ZeroResidualTable[2 * m] : 0) : 0);
        }
      }
  }
  // Looks up a 256 by 256 table as plane k sees it, flipping rows for planes 2 and 3 and columns
  // for 1, 3 and 4. Plane 3 at row 0, column 0 reads the last cell, 255 * 256 + 255. Both r and c
  // must already lie in 0..255.
  static int Oriented(const int16_t* base, int k, int r, int c) {
    const bool fr = k == 2 || k == 3, fc = k == 1 || k == 3 || k == 4;
    return base[(fr ? 255 - r : r) * 256 + (fc ? 255 - c : c)];
  }
  void Line(TableGroup g, TableStep step, const uint16_t* const in[5], std::vector<uint8_t> out[5], int width) {
    // Planes first to end - 1 are passed, and cp is the plane whose counters steer them. The
    // defaults are those of the All group; Colour and KC only shorten the range and keep plane 0
    // as the counter plane.
    int first = 0, end = 5, cp = 0;
    if (g == TableGroup::Colour) end = 4;
    if (g == TableGroup::KC) end = 2;
    if (g == TableGroup::MY) {
      first = 2;
      end = 4;
      cp = 2;
    }
    if (g == TableGroup::White) {
      first = 4;
      cp = 4;
    }
    // Phases 0, 1 and 2 write slots 0, 2 and 1. Adding 2 modulo 3 steps back one phase and adding
    // 1 steps back two, which finds the previous line and the one before it. In phase 1 the pass
    // writes slot 2, reads the line above from slot 0 and the one above that from slot 1.
    const int slotOf[3] = {0, 2, 1};
    const int slot = slotOf[phase[cp]], upSlot = slotOf[(phase[cp] + 2) % 3], upUpSlot = slotOf[(phase[cp] + 1) % 3];
    const bool forward = lineCount[cp] % 2 == 0;
    const int positions = doubling ? 2 * width : width;
    // Maps a plane to its place in the in and out arrays, whose order differs from the plane
    // order: plane 1 reads in[2], plane 2 reads in[3] and plane 3 reads in[1].
    const int ink[5] = {0, 2, 3, 1, 4};
    for (int k = first; k < end; ++k) {
      std::vector<int16_t>& cur = planes[k].line[slot];
      const std::vector<int16_t>& up = planes[k].line[upSlot];
      const std::vector<int16_t>& upUp = planes[k].line[upUpSlot];
      const int16_t* v = p.v[k];
      const int thr3 = v[0], thr2 = v[1], thr1 = v[2], w3 = v[3], w2 = v[4], w1 = v[5], thr0 = v[6], w0 = v[7];
      std::vector<int> levels(static_cast<size_t>(positions));
      // Each plane restarts from the shared column; the stored column moves on only after the last
      // plane of the group.
      int c = column[cp];
      for (int i = 0; i < positions; ++i) {
        const int pos = forward ? i : positions - 1 - i;
        const int d = forward ? 1 : -1;
        // With doubling, two neighbouring positions share one input pixel: positions 6 and 7 both
        // read pixel 3.
        const int16_t tone = ToneTable()[in[ink[k]][doubling ? pos / 2 : pos]];
        auto at = [](const std::vector<int16_t>& l, int q) { return int32_t{l[static_cast<size_t>(q + 2)]}; };
        // The weights add up to 8, so the shift by 3 gives a weighted mean of the residuals: six
        // cells of -40 sum to -320 and give -40. The two cells behind the current one come from
        // this same pass, hence the use of d. The sum wraps to 16 bits before the shift, and
        // swapping the two steps would change the result for large residuals.
        const int32_t s = 2 * (at(up, pos) + at(cur, pos - d)) + at(upUp, pos) + at(up, pos - 1) + at(up, pos + 1) +
                          at(cur, pos - 2 * d);
        int16_t t = W16(tone + (W16(s) >> 3));
        // Two noise values from the same row: nv only chooses the branch, and nm, from the
        // mirrored column, supplies the amount. With a split of 80, an offset of 128 and shifts 3
        // and 5, an nm of 200 gives (200 >> 5) + 2 = 8 when nv is below 80, and (200 >> 3) + 2 +
        // 128 = 155 otherwise.
        const int nv = Oriented(NoiseTable(), k, row[cp], c), nm = Oriented(NoiseTable(), k, row[cp], 255 - c);
        int16_t o = nv < p.noiseSplit ? W16((nm >> std::min<int>(p.shiftLow, 15)) + 2)
                                      : W16((nm >> std::min<int>(p.shiftHigh, 15)) + 2 + p.noiseOffset);
        if (!(nv < p.noiseSplit) && o < 2) o = 2;
        // The threshold base is four times o, with o = 255 or more giving 1020. The steps differ
        // at the low end: two-bit raises the result to at least 2, while one-bit lets a small or
        // negative o through.
        int32_t u;
        if (step == TableStep::OneBit)
          u = W16(std::min<int>(o, 255) * 4);
        else
          u = std::max<int>(o >= 255 ? 1020 : W16(o * 4), 2);
        const int rank = Oriented(RankTable(), k, row[cp], c);
        int level = 0;
        if (tone == 0) {
          // Tone 0 leaves level at 0 whatever the residual is. The residual still creeps up by 1
          // at each such position and drops by w0 once it reaches the threshold. It also skips the
          // cap at the tone that the other branch ends with.
          t = W16(t + 1);
          if (t >= u + thr0) t = W16(t - w0);
        } else {
          // The thresholds are tried from thr3 down and the first one reached wins, so their order
          // decides the level. One-bit uses only thr3 and w3. If the three thresholds are equal,
          // as in the built-in set, levels 2 and 1 cannot come from thr2 and thr1.
          const int top = step == TableStep::OneBit ? 1 : 3;
          if (t >= u + thr3) {
            level = top;
            t = W16(t - w3);
          } else if (step == TableStep::TwoBit && t >= u + thr2) {
            level = 2;
            t = W16(t - w2);
          } else if (step == TableStep::TwoBit && t >= u + thr1) {
            level = 1;
            t = W16(t - w1);
          } else if (rank >= (step == TableStep::OneBit ? 2 : 1))
            level = 0;
          else if (t < -(w0 / 4)) {
            // A residual far below zero still gets a dot where the rank is low enough. With w0 =
            // 388 the limits are -97 and -24: t = -100 goes down by w0, t = -50 by w1. The larger
            // limit must be tested first, since the second test would catch both.
            level = 1;
            t = W16(t - w0);
          } else if (t < -(w0 / 16)) {
            level = 1;
            t = W16(t - w1);
          }
          // A positive residual cannot be carried beyond the tone of its own position.
          t = std::min(t, tone);
        }
        cur[static_cast<size_t>(pos + 2)] = t;
        levels[static_cast<size_t>(pos)] = level;
        // Adding 256 before the modulo keeps the index valid on a backward line: from column 0 it
        // goes to 255.
        c = (c + d + 256) % 256;
      }
      // The first position goes into the highest bits, and unused bits of the last byte stay 0. At
      // two bits, position 5 falls into byte 1 with a shift of 8 - 2 * 2 = 4. Levels are stored by
      // position, not by order of visit, so a backward line packs the same way.
      const int bits = step == TableStep::OneBit ? 1 : 2, per = 8 / bits;
      std::vector<uint8_t>& o = out[ink[k]];
      o.assign(static_cast<size_t>((positions + per - 1) / per), 0);
      for (int q = 0; q < positions; ++q)
        o[static_cast<size_t>(q / per)] |=
            static_cast<uint8_t>(levels[static_cast<size_t>(q)] << (8 - bits * (q % per + 1)));
    }
    // In C++ the remainder keeps the sign, so a second modulo is needed: column 7 after 12
    // positions backward is -5, which becomes 251.
    column[cp] = ((column[cp] + (forward ? positions : -positions)) % 256 + 256) % 256;
    row[cp] = (row[cp] + 1) % 256;
    phase[cp] = (phase[cp] + 1) % 3;
    ++lineCount[cp];
  }
  // Columns, rows and residual lines are left as they are. The next line runs forward again and
  // goes into slot 0, with the old residuals still feeding it.
  void Reset() {
    for (int k = 0; k < 5; ++k) phase[k] = lineCount[k] = 0;
  }
};

// Input and output buffers for one line, indexed like the engine's in and out arrays. Each output
// has one byte more than asked for, and 0x5A marks bytes that were not written. The pointer arrays
// point into this object's own vectors, so a copy would still point into the source.
struct LineSet {
  std::vector<uint16_t> planes[5];
  const uint16_t* in[5];
  std::vector<uint8_t> out[5];
  uint8_t* outs[5];
  LineSet(int width, int bytes) {
    for (int k = 0; k < 5; ++k) {
      planes[k].assign(static_cast<size_t>(width), 0);
      in[k] = planes[k].data();
      out[k].assign(static_cast<size_t>(bytes) + 1, 0x5A);
      outs[k] = out[k].data();
    }
  }
  std::vector<uint8_t> Out(int k, size_t n) const { return {out[k].begin(), out[k].begin() + static_cast<long>(n)}; }
};

TEST(TableEngine, CreationState) {
  EnginePtr e(CreateTableEngine(10, true));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->positions, 20);
  // Ten pixels doubled make 20 positions; with two spare ones at each end and three slots per
  // position that is 3 * 24 = 72 cells.
  for (int i = 0; i < 3 * 24; ++i) {
    EXPECT_EQ(e->stores[0][i], 0);
    EXPECT_EQ(e->stores[1][i], ZeroResidualTable[i]);
    EXPECT_EQ(e->stores[4][i], i < 128 ? ZeroResidualTable[2 * i] : 0);
  }
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(e->planes[k].phase, 0);
    EXPECT_EQ(e->planes[k].lineCount, 0);
  }
  // Orientations: C mirrors columns, M rows, Y both, W like C.
  EXPECT_EQ(e->planes[0].rank[5], RankTable()[5]);
  EXPECT_EQ(e->planes[1].noise[1 * 256 + 0], NoiseTable()[1 * 256 + 255]);
  EXPECT_EQ(e->planes[2].noise[254 * 256 + 3], NoiseTable()[1 * 256 + 3]);
  EXPECT_EQ(e->planes[3].rank[255 * 256 + 255], RankTable()[0]);
  EXPECT_EQ(e->planes[4].rank[0 * 256 + 244], RankTable()[11]);
}

// Random lines alternate with zero lines, so each zero line starts from residuals that inked lines
// have left. The output buffers are not cleared in between, so the zeros must be written by the
// pass itself.
TEST(TableEngine, ZeroToneNeverDots) {
  std::mt19937 rng(7);
  for (TableStep step : {TableStep::OneBit, TableStep::TwoBit}) {
    EnginePtr e(CreateTableEngine(40, false));
    BuiltinTableParams(e.get(), kBuiltinParams);
    LineSet l(40, 20);
    for (int line = 0; line < 30; ++line) {
      const bool zero = line % 2 == 1;
      for (int k = 0; k < 5; ++k)
        for (auto& v : l.planes[k]) v = zero ? 0 : static_cast<uint16_t>(rng() % 65281);
      TableLine(e.get(), TableGroup::All, step, l.in, l.outs, 40);
      if (!zero) continue;
      for (int k = 0; k < 5; ++k)
        for (int b = 0; b < (step == TableStep::OneBit ? 5 : 10); ++b) ASSERT_EQ(l.out[k][b], 0) << line;
    }
  }
}

// Tone-0 lines wait in the plane until needed: through the plane-by-plane
// and the group calls, with a reset inside a zero run, the bytes and the
// settled stores and counters equal those of an engine that passes every
// line when it is taken (settled after each call).
TEST(TableEngine, PendingToneZeroLinesMatchImmediatePasses) {
  for (TableStep step : {TableStep::OneBit, TableStep::TwoBit})
    for (bool doubling : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(step) << " doubling " << doubling);
      const int width = 29, bytes = (doubling ? 2 : 1) * width / 2 + 2;
      EnginePtr lazy(CreateTableEngine(width, doubling)), eager(CreateTableEngine(width, doubling));
      BuiltinTableParams(lazy.get(), kBuiltinParams);
      BuiltinTableParams(eager.get(), kBuiltinParams);
      LineSet a(width, bytes), b(width, bytes);
      std::mt19937 rng(3);
      int pendingSeen = 0;
      for (int line = 0; line < 48; ++line) {
        if (line == 31) {
          ResetTableEngine(lazy.get());
          ResetTableEngine(eager.get());
        }
        for (int k = 0; k < 5; ++k) {
          const bool inked = line < 2 || (line >= 12 + k && line < 18) || line >= 40;
          for (int x = 0; x < width; ++x)
            a.planes[k][x] = b.planes[k][x] = inked ? static_cast<uint16_t>(rng() % 65281) : 0;
        }
        // Every third line goes through the group call and the rest plane by plane, so lines left
        // waiting by one kind of call are picked up by the other.
        if (line % 3 == 0) {
          TableLine(lazy.get(), TableGroup::All, step, a.in, a.outs, width);
          TableLine(eager.get(), TableGroup::All, step, b.in, b.outs, width);
          SettleTableEngine(eager.get());
        } else {
          for (int k = 0; k < 5; ++k) {
            const int ink = kTablePlaneInk[k];
            TablePlaneLine(lazy.get(), k, step, a.in[ink], a.outs[ink], width);
            TablePlaneLine(eager.get(), k, step, b.in[ink], b.outs[ink], width);
            SettleTableEngine(eager.get());
          }
        }
        for (int k = 0; k < 5; ++k) {
          // Counts how often a plane really had lines waiting. Without the check after the loop,
          // the test would also pass if the engine deferred nothing.
          pendingSeen += lazy->planes[k].pendingLines > 0;
          ASSERT_EQ(a.out[k], b.out[k]) << "line " << line << " plane " << k;
        }
      }
      EXPECT_GT(pendingSeen, 0);
      // Waiting lines have not reached the stores yet, so the lazy engine has to be settled before
      // its cells and counters are compared.
      SettleTableEngine(lazy.get());
      const size_t cells = static_cast<size_t>(3 * (lazy->positions + 4));
      for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(std::vector<int16_t>(lazy->stores[k], lazy->stores[k] + cells),
                  std::vector<int16_t>(eager->stores[k], eager->stores[k] + cells))
            << k;
        const TablePlane &p = lazy->planes[k], &q = eager->planes[k];
        EXPECT_EQ(p.phase, q.phase);
        EXPECT_EQ(p.column, q.column);
        EXPECT_EQ(p.row, q.row);
        EXPECT_EQ(p.lineCount, q.lineCount);
      }
    }
}

TEST(TableEngine, FullToneAndPackingInBothDirections) {
  EnginePtr e(CreateTableEngine(12, false));
  BuiltinTableParams(e.get(), kBuiltinParams);
  LineSet l(12, 2);
  for (int k = 0; k < 5; ++k) std::fill(l.planes[k].begin(), l.planes[k].end(), kFullLevel);
  for (int line = 0; line < 4; ++line) {
    for (auto& o : l.out) std::fill(o.begin(), o.end(), 0x5A);
    TableLine(e.get(), TableGroup::All, TableStep::OneBit, l.in, l.outs, 12);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(l.Out(k, 2), (std::vector<uint8_t>{0xFF, 0xF0})) << "line " << line << " plane " << k;
      EXPECT_EQ(l.out[k][2], 0x5A);
    }
  }
  EXPECT_EQ(e->planes[0].lineCount, 4);
  EXPECT_EQ(e->planes[0].column, 0);  // 12 forward, 12 back, twice
  EXPECT_EQ(e->planes[0].row, 4);
  EXPECT_EQ(e->planes[0].phase, 1);
  EXPECT_EQ(e->planes[2].lineCount, 0) << "only the counter plane counts";
}

TEST(TableEngine, ResetRestoresPhaseZeroOnly) {
  EnginePtr e(CreateTableEngine(12, false));
  BuiltinTableParams(e.get(), kBuiltinParams);
  LineSet l(12, 2);
  TableLine(e.get(), TableGroup::KC, TableStep::OneBit, l.in, l.outs, 12);
  TableLine(e.get(), TableGroup::MY, TableStep::OneBit, l.in, l.outs, 12);
  // The second KC line is narrower and runs backward, so the column goes 0, 12, 7. Columns, rows
  // and phases are thus all different from 0 before the reset, which lets the checks tell what it
  // clears from what it keeps.
  TableLine(e.get(), TableGroup::KC, TableStep::OneBit, l.in, l.outs, 5);
  EXPECT_EQ(e->planes[0].lineCount, 2);
  EXPECT_EQ(e->planes[0].phase, 2);
  EXPECT_EQ(e->planes[0].column, 7);
  EXPECT_EQ(e->planes[2].lineCount, 1);
  const std::vector<int16_t> store(e->stores[0], e->stores[0] + 48);
  ResetTableEngine(e.get());
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(e->planes[k].phase, 0);
    EXPECT_EQ(e->planes[k].lineCount, 0);
  }
  EXPECT_EQ(e->planes[0].column, 7);
  EXPECT_EQ(e->planes[0].row, 2);
  EXPECT_EQ(std::vector<int16_t>(e->stores[0], e->stores[0] + 48), store);
}

// Random lines through the engine and the model, with the built-in set and
// with a set whose amounts make the 16-bit sums wrap.
TEST(TableEngine, MatchesModelOverRandomLines) {
  std::mt19937 rng(99);
  // The values of v follow the order in Params. In the wrapping set thr0 is 32000, so with u at
  // 1020 the threshold is 33020, which no 16-bit residual can reach; the engine must compare in
  // more than 16 bits to agree with the model.
  struct Set {
    const char* name;
    int16_t v[8];
    int16_t off, split;
    uint8_t hi, lo;
  } sets[] = {
      {"builtin", {0, 0, 0, 1023, 1023, 1023, 0, 388}, 128, 80, 3, 5},
      {"levels", {300, 150, 0, 1023, 700, 350, -50, 388}, 100, -20, 2, 6},
      {"wrapping", {-30000, 20000, 5, 30000, -30000, 32000, 32000, -32768}, 32000, 300, 15, 0},
  };
  // Each plan passes the five planes once per line but splits them among different counter planes.
  // A new plan has to cover them too: a plane left out would have an empty expected output, and
  // its comparison would pass without testing anything.
  struct Plan {
    TableGroup groups[3];
    int count;
  } plans[] = {
      {{TableGroup::All}, 1},
      {{TableGroup::Colour, TableGroup::White}, 2},
      {{TableGroup::KC, TableGroup::MY, TableGroup::White}, 3},
  };
  for (const Set& set : sets)
    for (TableStep step : {TableStep::OneBit, TableStep::TwoBit})
      for (bool doubling : {false, true})
        for (int width : {1, 12, 61})
          for (const Plan& plan : plans) {
            SCOPED_TRACE(testing::Message() << set.name << " step " << int(step) << " dbl " << doubling << " w "
                                            << width << " groups " << plan.count);
            EnginePtr e(CreateTableEngine(width, doubling));
            for (auto& pl : e->planes) {
              int16_t* f[8] = {&pl.thr3, &pl.thr2, &pl.thr1, &pl.w3, &pl.w2, &pl.w1, &pl.thr0, &pl.w0};
              for (int i = 0; i < 8; ++i) *f[i] = set.v[i];
            }
            e->noiseOffset = set.off;
            e->noiseSplit = set.split;
            e->shiftHigh = set.hi;
            e->shiftLow = set.lo;
            const int positions = doubling ? 2 * width : width;
            // Built only after the engine's fields have been set, because the model takes its
            // parameters from them.
            Model m(*e, positions);
            LineSet l(width, positions / 2 + 2);
            for (int line = 0; line < 40; ++line) {
              // After 25 lines the phase is 1 and the next line would run backward, so the reset
              // changes both slot and direction. After a multiple of 6 lines both would already be
              // at their start and the reset would have no effect to see.
              if (line == 25) {
                ResetTableEngine(e.get());
                m.Reset();
              }
              for (int k = 0; k < 5; ++k)
                for (auto& v : l.planes[k]) {
                  const uint32_t r = rng() % 6;
                  v = r == 0   ? 0
                      : r == 1 ? kFullLevel
                      : r == 2 ? static_cast<uint16_t>(rng() % 2000)
                               : static_cast<uint16_t>(rng() % 65536);
                }
              std::vector<uint8_t> expect[5];
              for (int g = 0; g < plan.count; ++g) {
                TableLine(e.get(), plan.groups[g], step, l.in, l.outs, width);
                m.Line(plan.groups[g], step, l.in, expect, width);
              }
              for (int k = 0; k < 5; ++k)
                ASSERT_EQ(l.Out(k, expect[k].size()), expect[k]) << "line " << line << " plane " << k;
            }
            // The two spare positions at each end keep their first values.
            EnginePtr fresh(CreateTableEngine(width, doubling));
            // The pass reads these cells as neighbours of the first and last positions but does
            // not write them, so they must equal those of a new engine even after 40 lines and a
            // reset.
            for (int k = 0; k < 5; ++k)
              for (int q : {0, 1, positions + 2, positions + 3})
                for (int slot = 0; slot < 3; ++slot)
                  ASSERT_EQ(e->stores[k][3 * q + slot], fresh->stores[k][3 * q + slot]) << k << " " << q;
          }
}

}  // namespace
}  // namespace qv::img

namespace qv::img {
namespace {

// Over flat patches the ink share follows the tone in both steps, from none
// at tone 0 to every position at the full tone (built-in set).
TEST(TableEngine, InkShareFollowsTone) {
  for (TableStep step : {TableStep::OneBit, TableStep::TwoBit}) {
    // Starts below any possible share, so that the strict increase also holds for the first level,
    // whose share is exactly 0.
    double last = -1;
    for (int level : {0, 6528, 19584, 32640, 45696, 58752, kFullLevel}) {
      const int width = 256;
      // A new engine for each level keeps residuals of the previous tone out of the measured
      // share.
      EnginePtr e(CreateTableEngine(width, false));
      BuiltinTableParams(e.get(), kBuiltinParams);
      LineSet l(width, 64);
      for (int k = 0; k < 5; ++k) std::fill(l.planes[k].begin(), l.planes[k].end(), static_cast<uint16_t>(level));
      long ink = 0;
      for (int line = 0; line < 48; ++line) {
        TableLine(e.get(), TableGroup::All, step, l.in, l.outs, width);
        for (int k = 0; k < 5; ++k)
          for (int b = 0; b < (step == TableStep::OneBit ? 32 : 64); ++b) {
            const uint8_t v = l.out[k][b];
            ink += step == TableStep::OneBit ? __builtin_popcount(v)
                                             : ((v >> 6) & 3) + ((v >> 4) & 3) + ((v >> 2) & 3) + (v & 3);
          }
      }
      // Divides by the most ink possible: 5 planes, 48 lines and 256 positions make 61440 in
      // one-bit and three times that in two-bit, where a position counts up to 3.
      const double share = double(ink) / (5.0 * 48 * width * (step == TableStep::OneBit ? 1 : 3));
      SCOPED_TRACE(testing::Message() << "step " << int(step) << " level " << level << " share " << share);
      if (level == 0) {
        EXPECT_EQ(share, 0.0);
      }
      EXPECT_NEAR(share, level / double(kFullLevel), 0.02);
      EXPECT_GT(share, last);
      last = share;
    }
    // After the loop, last holds the share at the full level; this bound is tighter than the 0.02
    // tolerance above.
    EXPECT_GT(last, 0.99);
  }
}

}  // namespace
}  // namespace qv::img

// The halftoner: engines by type, creation failures and parameter files,
// deletion and reset codes, line checks, the blank-line reset, the dispatch
// per type, dither tile positions, and plane chains on five threads.
#include "halftone/halftoner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "platform/machine.h"

namespace qv::img {
namespace {

// The first value marks a colour layer; the second is the first white plane, where -1 means none.
const LayerDesc kColourLayer{1, -1, -1, 0, 1, 0};
const LayerDesc kWhiteLayer{0, 4, -1, 0, 1, 0};

// Deletes its halftoner at the end of the scope. A failed creation hands back the invalid marker,
// which must not be deleted, hence the check.
struct HalftonerPtr {
  Halftoner* h = nullptr;
  explicit HalftonerPtr(Halftoner* p) : h(p) {}
  ~HalftonerPtr() {
    if (IsValidHalftoner(h)) DeleteHalftoner(h);
  }
  Halftoner* operator->() const { return h; }
};

class HalftonerTest : public testing::Test {
 protected:
  // The two files carry different noise offsets, 128 and 111, so a test can tell from the table
  // which one was read. They also differ in line endings.
  void SetUp() override {
    std::filesystem::create_directories(platform::Machine::SpoolDriverDirectory());
    WriteDriverFile(kParamFileColourOnly, "0,0,0,1023,1023,1023,0,388\r\n#\r\n#\r\n#\r\n#\r\n128,80,3,5\r\n");
    WriteDriverFile(kParamFileWhiteColour, "#\n#\n#\n#\n#\n111,80,3,5\n");
  }
  static void WriteDriverFile(const char* name, const std::string& text) {
    // Binary mode keeps the line endings exactly as given.
    std::ofstream(platform::Machine::SpoolDriverDirectory() / name, std::ios::binary) << text;
  }
  // Builds the layer list from the two flags. By default no own parameter file is asked for.
  static Halftoner* Make(int type, int resX, int cmyk, int width, bool colour, bool white, int* status, int useFile = 0,
                         const char* file = nullptr) {
    std::vector<LayerDesc> layers;
    if (colour) layers.push_back(kColourLayer);
    if (white) layers.push_back(kWhiteLayer);
    return CreateHalftoner(type, resX, cmyk, width, white ? 1 : 0, 0, useFile, file,
                           static_cast<int32_t>(layers.size()), layers.data(), status);
  }
  platform::ScopedMachineRoot root_;
};

TEST_F(HalftonerTest, EngineAndDoublingByType) {
  struct Case {
    int resX, cmyk;
    // Doubling needs resX 3 in these modes. With cmyk set, only the dither engine still doubles.
    bool doublesDither, doublesOthers;
  } modes[] = {{3, 0, true, true}, {3, 1, true, false}, {1, 0, false, false}};
  for (const auto& m : modes)
    for (int type = 0; type < 7; ++type) {
      SCOPED_TRACE(testing::Message() << "type " << type << " resX " << m.resX << " cmyk " << m.cmyk);
      int status = 1;
      HalftonerPtr h(Make(type, m.resX, m.cmyk, 20, true, true, &status));
      ASSERT_EQ(status, 0);
      ASSERT_TRUE(IsValidHalftoner(h.h));
      EXPECT_EQ(h->type, type);
      // A new halftoner counts as already reset, so blank lines at the top of a page have nothing
      // to undo.
      EXPECT_EQ(h->resetDone.load(), 1);
      EXPECT_EQ(h->colourPresent, 1);
      EXPECT_EQ(h->whitePresent, 1);
      EXPECT_EQ(h->dither != nullptr, type == 0);
      EXPECT_EQ(h->diffusion != nullptr, type == 1 || type == 6);
      EXPECT_EQ(h->table != nullptr, type == 2 || type == 3 || type == 5);
      const bool want = type == 0 ? m.doublesDither : m.doublesOthers;
      if (type == 0) {
        EXPECT_EQ(h->dither->doubling, want);
      }
      if (h->diffusion) {
        EXPECT_EQ(h->diffusion->doubling, want);
        EXPECT_EQ(h->diffusion->variant, type == 1 ? DiffusionVariant::Uniform : DiffusionVariant::LevelWeighted);
        EXPECT_EQ(h->diffusion->planeCount, 5);
      }
      if (h->table) {
        EXPECT_EQ(h->table->doubling, want);
      }
      if (type == 4) {
        // Type 4 has no engine to hold the setting, so it is kept on the halftoner itself.
        EXPECT_EQ(h->doubling, want ? 1 : 0);
      }
    }
  struct Bytes {
    int type, resX, width, bytes;
  } sizes[] = {{0, 1, 16, 2}, {1, 3, 13, 4}, {3, 3, 13, 8}, {4, 1, 13, 4}, {5, 3, 8, 4}, {6, 1, 0, 0}};
  for (const auto& s : sizes) EXPECT_EQ(HalftoneLineBytes(s.type, s.resX, s.width), s.bytes) << s.type;
  // Layer flags: colour from the colour flag, white from a first white plane >= 0.
  int status = 0;
  HalftonerPtr c(Make(6, 3, 0, 8, true, false, &status));
  EXPECT_EQ(c->colourPresent, 1);
  EXPECT_EQ(c->whitePresent, 0);
  // Without a white layer the diffusion engine is made with four planes only.
  EXPECT_EQ(c->diffusion->planeCount, 4);
  HalftonerPtr w(Make(1, 3, 0, 8, false, true, &status));
  EXPECT_EQ(w->colourPresent, 0);
  EXPECT_EQ(w->whitePresent, 1);
}

TEST_F(HalftonerTest, CreationFailures) {
  const std::filesystem::path own = root_.path() / "own.tvbh";
  // The offset 77 appears in neither driver file, so it proves that this file was read.
  std::ofstream(own) << "#\n#\n#\n#\n#\n77,1,2,3\n";
  const std::string ownPath = own.string();
  struct Case {
    const char* name;
    int type;
    bool white;
    int useFile;
    const char* file;
    const char* removeFile;
    int status;
  } cases[] = {
      {"type 7", 7, true, 0, nullptr, nullptr, kErrHalftonerCreate},
      {"type -1", -1, true, 0, nullptr, nullptr, kErrHalftonerCreate},
      {"type 3 white without its file", 3, true, 0, nullptr, kParamFileWhiteColour, kErrHalftonerCreate},
      {"type 5 colour without its file", 5, false, 0, nullptr, kParamFileColourOnly, kErrHalftonerCreate},
      {"type 5 own path does not replace", 5, true, 1, ownPath.c_str(), kParamFileWhiteColour, kErrHalftonerCreate},
      {"type 5 white with its file", 5, true, 0, nullptr, kParamFileColourOnly, 0},
      {"type 2 own path missing", 2, true, 1, "/nonexistent/x.tvbh", nullptr, kErrHalftonerCreate},
      {"type 2 own path null", 2, true, 1, nullptr, nullptr, kErrHalftonerCreate},
      {"type 2 without own file never opens one", 2, true, 0, "/nonexistent/x.tvbh", nullptr, 0},
      {"type 2 own file", 2, true, 1, ownPath.c_str(), nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes both driver files again, since the case before may have removed one.
    SetUp();
    if (c.removeFile) std::filesystem::remove(platform::Machine::SpoolDriverDirectory() / c.removeFile);
    // Starting from 1 shows that a status of 0 was really set by the call.
    int status = 1;
    HalftonerPtr h(Make(c.type, 3, 0, 16, true, c.white, &status, c.useFile, c.file));
    EXPECT_EQ(status, c.status);
    if (c.status) {
      // Failure is reported by a marker and not by null, so callers have to test with
      // IsValidHalftoner.
      EXPECT_EQ(h.h, InvalidHalftoner());
    } else {
      ASSERT_TRUE(IsValidHalftoner(h.h));
    }
  }
  int status = 0;
  // With useFile 0 the path is ignored, and the built-in values show up: offset 128 and 388 for
  // plane 3.
  HalftonerPtr builtin(Make(2, 3, 0, 16, true, true, &status, 0, "/nonexistent/x.tvbh"));
  EXPECT_EQ(builtin->table->noiseOffset, 128);
  EXPECT_EQ(builtin->table->planes[3].w0, 388);
  HalftonerPtr own2(Make(2, 3, 0, 16, true, true, &status, 1, ownPath.c_str()));
  EXPECT_EQ(own2->table->noiseOffset, 77);
  // The plane lines of the own file are all "#", which leaves this weight at 0 and does not fall
  // back to the built-in 388.
  EXPECT_EQ(own2->table->planes[3].w0, 0);
  HalftonerPtr white(Make(3, 3, 0, 16, true, true, &status));
  EXPECT_EQ(white->table->noiseOffset, 111);  // the white-and-colour file
  HalftonerPtr colour(Make(3, 3, 0, 16, true, false, &status));
  EXPECT_EQ(colour->table->noiseOffset, 128);  // the colour-only file
  // A negative width is refused, and the caller may pass null for the status.
  EXPECT_EQ(CreateHalftoner(1, 3, 0, -5, 0, 0, 0, nullptr, 0, nullptr, nullptr), InvalidHalftoner());
}

TEST_F(HalftonerTest, DeleteAndResetCodes) {
  EXPECT_EQ(DeleteHalftoner(nullptr), kErrHalftonerDelete);
  EXPECT_EQ(DeleteHalftoner(InvalidHalftoner()), kErrHalftonerDelete);
  EXPECT_EQ(ResetHalftoner(nullptr), kErrHalftonerReset);
  EXPECT_EQ(ResetHalftoner(InvalidHalftoner()), kErrHalftonerReset);
  // Type 0 without its dither engine: deletion reports the dither code and not the general one.
  auto* bare = new Halftoner;
  bare->type = 0;
  EXPECT_EQ(DeleteHalftoner(bare), kErrDitherDelete);  // and freed
  for (int type = 0; type < 7; ++type) {
    int status = 0;
    Halftoner* h = Make(type, 3, 0, 8, true, true, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ResetHalftoner(h), 0);
    EXPECT_EQ(DeleteHalftoner(h), 0) << type;
  }
}

TEST_F(HalftonerTest, LineChecks) {
  int status = 0;
  HalftonerPtr h(Make(6, 3, 0, 10, true, true, &status));
  // The buffers hold 12 pixels while the line claims 10, so the wider claim below is refused by
  // the width check and would still lie inside the memory.
  PlaneBandHolder in(1, 12, 5, 1), out(1, HalftoneLineBytes(6, 3, 12), 5, 0), in8(1, 10, 5, 0);
  in[0].width = 10;
  EXPECT_EQ(HalftoneBand(h.h, &in[0], &out[0], 0), 0);
  EXPECT_EQ(HalftoneBand(InvalidHalftoner(), &in[0], &out[0], 0), kErrHalftonerReset);
  EXPECT_EQ(HalftonePlanes01(nullptr, &in[0], &out[0], 0), kErrHalftonerReset);
  // Input planes must hold 16-bit words; this line holds bytes.
  EXPECT_EQ(HalftoneBand(h.h, &in8[0], &out[0], 0), kErrHalftoneLine);
  EXPECT_EQ(HalftonePlane4(h.h, nullptr, &out[0], 0), kErrHalftoneLine);
  in[0].width = 11;  // wider than the engine
  EXPECT_EQ(HalftoneBand(h.h, &in[0], &out[0], 0), kErrHalftoneLine);
  EXPECT_EQ(HalftonePlanes23(h.h, &in[0], &out[0], 0), kErrHalftoneLine);
  in[0].width = 10;
  out[0].width = 2;  // 20 output pixels need 3 bytes
  EXPECT_EQ(HalftoneBand(h.h, &in[0], &out[0], 0), kErrHalftoneLine);
  out[0].width = 3;
  EXPECT_EQ(HalftoneBand(h.h, &in[0], &out[0], 0), 0);
  in[0].planeCount = 4;  // white is on
  EXPECT_EQ(HalftoneBand(h.h, &in[0], &out[0], 0), kErrHalftoneLine);
  // A group call asks only for the planes it handles, so four planes are enough here, while the
  // whole band and plane 4 fail.
  EXPECT_EQ(HalftonePlanes01(h.h, &in[0], &out[0], 0), 0);
  EXPECT_EQ(HalftonePlane4(h.h, &in[0], &out[0], 0), kErrHalftoneLine);
  in[0].planeCount = 5;
  HalftonerPtr c(Make(6, 3, 0, 10, true, false, &status));  // no white plane in the engine
  HalftonerPtr wrongWhite(Make(1, 3, 0, 10, true, false, &status));
  EXPECT_EQ(HalftonePlane4(wrongWhite.h, &in[0], &out[0], 0), kErrHalftoneLine);
  // More input planes than the engine uses are accepted.
  EXPECT_EQ(HalftoneBand(c.h, &in[0], &out[0], 0), 0);
}

TEST_F(HalftonerTest, BlankLinesResetOncePerRun) {
  int status = 0;
  HalftonerPtr h(Make(6, 1, 0, 8, true, true, &status));
  PlaneBandHolder in(2, 8, 5, 1), out(1, 1, 5, 0);
  for (int k = 0; k < 5; ++k)
    for (int x = 0; x < 8; ++x) in[0].wordPlanes[k][x] = 30000;
  in[1].blank = 1;
  // Set beforehand, so that the check after the inked line shows the flag being cleared.
  out[0].blank = 1;
  ASSERT_EQ(HalftoneBand(h.h, &in[0], &out[0], 0), 0);
  EXPECT_EQ(out[0].blank, 0);
  // An inked line arms the reset again; the next blank line carries it out and sets the flag back
  // to 1.
  EXPECT_EQ(h->resetDone.load(), 0);
  EXPECT_EQ(h->diffusion->planes[0].phase, 0);
  const uint32_t state = h->diffusion->GeneratorState23;
  ASSERT_EQ(HalftoneBand(h.h, &in[1], &out[0], 1), 0);  // first blank line: reset
  EXPECT_EQ(out[0].blank, 1);
  EXPECT_EQ(h->resetDone.load(), 1);
  EXPECT_EQ(h->diffusion->planes[0].phase, 1);
  // The reset puts the phase back to 1 but lets the generator run on.
  EXPECT_EQ(h->diffusion->GeneratorState23, state);
  h->diffusion->planes[0].phase = 0;  // a second reset would undo this
  ASSERT_EQ(HalftoneBand(h.h, &in[1], &out[0], 2), 0);
  EXPECT_EQ(h->diffusion->planes[0].phase, 0);
  // The plane groups skip blank lines and never reset.
  ASSERT_EQ(HalftoneBand(h.h, &in[0], &out[0], 3), 0);
  ASSERT_EQ(HalftonePlanes01(h.h, &in[1], &out[0], 4), 0);
  // The inked line just before cleared the flag, and the group call on a blank line leaves it so
  // while still marking the output blank.
  EXPECT_EQ(h->resetDone.load(), 0);
  EXPECT_EQ(out[0].blank, 1);
}

// The single call against the engine functions it must call, on a second
// halftoner made alike; a third job runs in between.
TEST_F(HalftonerTest, SingleCallDispatchByType) {
  // An odd width leaves a partly filled last byte even when doubled.
  const int width = 21;
  using Call = std::function<void(Halftoner*, const uint16_t* const*, uint8_t* const*, int)>;
  // Makes a call to the table engine for one plane group and one step, so the cases below can list
  // the expected calls in order.
  auto tl = [](TableGroup g, TableStep s) {
    return [g, s](Halftoner* h, const uint16_t* const* in, uint8_t* const* out, int w) {
      TableLine(h->table, g, s, in, out, w);
    };
  };
  struct Case {
    int type;
    bool colour, white;
    std::vector<Call> calls;
  } cases[] = {
      {0, true, true, {[](Halftoner* h, const uint16_t* const* in, uint8_t* const* out, int w) {
         // The 5 after the width is the line number and must match the one given to HalftoneBand
         // below, as it selects the tile row. The last two numbers are the plane range, end not
         // included.
         DitherPlanes(h->dither, in, out, w, 5, 0, 5);
       }}},
      {1, true, true, {[](Halftoner* h, const uint16_t* const* in, uint8_t* const* out, int w) {
         DiffuseColourPlanes(h->diffusion, in, out, w);
         DiffuseWhitePlane(h->diffusion, in, out, w);
       }}},
      {6, true, false, {[](Halftoner* h, const uint16_t* const* in, uint8_t* const* out, int w) {
         DiffuseColourPlanes(h->diffusion, in, out, w);
       }}},
      {2, true, true, {tl(TableGroup::All, TableStep::OneBit)}},
      {2, true, false, {tl(TableGroup::Colour, TableStep::OneBit)}},
      {2, false, true, {tl(TableGroup::White, TableStep::OneBit)}},
      {3, true, true, {tl(TableGroup::All, TableStep::TwoBit)}},
      {3, false, true, {tl(TableGroup::White, TableStep::TwoBit)}},
      {5, true, true, {tl(TableGroup::Colour, TableStep::TwoBit), tl(TableGroup::White, TableStep::OneBit)}},
      {4, true, true, {[](Halftoner* h, const uint16_t* const* in, uint8_t* const* out, int w) {
         QuantizeColourPlanes(h->doubling, in, out, w);
         QuantizeWhitePlane(h->doubling, in, out, w);
       }}},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " colour " << c.colour << " white " << c.white);
    int status = 0;
    HalftonerPtr a(Make(c.type, 3, 0, width, c.colour, c.white, &status));
    // Made with the same arguments, so both start from the same generators and residuals and can
    // be compared over all eight lines.
    HalftonerPtr b(Make(c.type, 3, 0, width, c.colour, c.white, &status));
    HalftonerPtr other(Make(c.type, 3, 0, width, c.colour, c.white, &status));
    const int bytes = HalftoneLineBytes(c.type, 3, width);
    PlaneBandHolder in(1, width, 5, 1), outA(1, bytes + 1, 5, 0), outB(1, bytes + 1, 5, 0);
    for (int line = 0; line < 8; ++line) {
      for (int k = 0; k < 5; ++k)
        for (int x = 0; x < width; ++x) in[0].wordPlanes[k][x] = static_cast<uint16_t>(rng() % 65281);
      for (int k = 0; k < 5; ++k) {
        // One byte more than the line needs is filled and compared. Planes that a case leaves out,
        // and the byte past the end, must keep 0xA5 on both sides.
        std::fill_n(outA[0].bytePlanes[k], bytes + 1, 0xA5);
        std::fill_n(outB[0].bytePlanes[k], bytes + 1, 0xA5);
      }
      ASSERT_EQ(HalftoneBand(a.h, &in[0], &outA[0], 5), 0);
      ASSERT_EQ(HalftoneBand(other.h, &in[0], &outB[0], 5), 0);
      // The third halftoner used these buffers only as scratch space, so its output is wiped
      // before the expected lines are made.
      for (int k = 0; k < 5; ++k) std::fill_n(outB[0].bytePlanes[k], bytes + 1, 0xA5);
      const uint16_t* const* ip = in[0].wordPlanes;
      for (const Call& call : c.calls) call(b.h, ip, outB[0].bytePlanes, width);
      for (int k = 0; k < 5; ++k)
        ASSERT_EQ(std::vector<uint8_t>(outA[0].bytePlanes[k], outA[0].bytePlanes[k] + bytes + 1),
                  std::vector<uint8_t>(outB[0].bytePlanes[k], outB[0].bytePlanes[k] + bytes + 1))
            << "line " << line << " plane " << k;
    }
  }
}

TEST_F(HalftonerTest, TypeFiveWhiteFillsHalfItsLine) {
  int status = 0;
  HalftonerPtr h(Make(5, 3, 0, 8, true, true, &status));
  // The size is that of the two-bit colour lines: 8 pixels doubled are 16, at two bits each 32
  // bits. White needs 16 bits and so only the first 2 bytes.
  const int bytes = HalftoneLineBytes(5, 3, 8);  // 4
  PlaneBandHolder in(1, 8, 5, 1), out(1, bytes, 5, 0);
  for (int k = 0; k < 5; ++k) {
    std::fill_n(in[0].wordPlanes[k], 8, kFullLevel);
    std::fill_n(out[0].bytePlanes[k], bytes, 0x11);
  }
  ASSERT_EQ(HalftoneBand(h.h, &in[0], &out[0], 0), 0);
  for (int k = 0; k < 4; ++k)
    for (int b = 0; b < 4; ++b) EXPECT_NE(out[0].bytePlanes[k][b], 0x11) << k;
  // The second half of the white line keeps what was there before, so a reader must not take all 4
  // bytes as white dots.
  EXPECT_EQ(out[0].bytePlanes[4][2], 0x11);
  EXPECT_EQ(out[0].bytePlanes[4][3], 0x11);
}

TEST(DitherPlanes, TilePositionByLine) {
  auto* e = CreateDitherEngine(false);
  struct Case {
    int plane, line, row, column;
  } cases[] = {
      {0, 0, 0, 0},  {0, 12, 0, 12}, {0, 24, 0, 0}, {0, 13, 1, 12}, {1, 16, 0, 0}, {1, 35, 3, 0},
      {2, 4, 0, 52}, {2, 8, 0, 36},  {3, 4, 0, 16}, {4, 12, 0, 12}, {4, 30, 6, 0},
  };
  std::vector<uint16_t> ramp(100);
  for (int x = 0; x < 100; ++x) ramp[static_cast<size_t>(x)] = static_cast<uint16_t>((x * 2663) % 65281);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "plane " << c.plane << " line " << c.line);
    const uint16_t* in[5] = {ramp.data(), ramp.data(), ramp.data(), ramp.data(), ramp.data()};
    // A hundred dots need 13 bytes; the fourteenth is a guard.
    std::vector<uint8_t> out(14, 0xEE);
    // All planes can share one buffer because each call below runs a single plane.
    uint8_t* outs[5] = {out.data(), out.data(), out.data(), out.data(), out.data()};
    ASSERT_EQ(DitherPlanes(e, in, outs, 100, c.line, c.plane, c.plane + 1), 0);
    const DitherTile t = BuiltinDitherTile(c.plane);
    for (int x = 0; x < 100; ++x) {
      const int cell = t.cells[c.row * t.width + (c.column + x) % t.width];
      // Only the high byte of the level is compared, and it must be greater than the cell; an
      // equal value gives no dot.
      ASSERT_EQ((out[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1,
                (ramp[static_cast<size_t>(x)] >> 8) > cell ? 1 : 0)
          << x;
    }
    EXPECT_EQ(out[12] & 0x0F, 0) << "last byte: bits in the high end, zeros below";
    EXPECT_EQ(out[13], 0xEE);
  }
  // The engine is checked before the null line pointers are used.
  EXPECT_EQ(DitherPlanes(nullptr, nullptr, nullptr, 0, 0, 0, 1), kErrDitherEngine);
  DestroyDitherEngine(e);
  // Doubled: two bits from two tile cells per input pixel; 0 never dots, full always.
  auto* d = CreateDitherEngine(true);
  std::vector<uint16_t> lv = {0, kFullLevel, 0x8000};
  const uint16_t* in[5] = {lv.data(), lv.data(), lv.data(), lv.data(), lv.data()};
  uint8_t o = 0;
  uint8_t* outs[5] = {&o, &o, &o, &o, &o};
  ASSERT_EQ(DitherPlanes(d, in, outs, 3, 0, 1, 2), 0);
  const DitherTile y = BuiltinDitherTile(1);
  // Bits 00, 11, then level 128 against cells 4 and 5 (111 and 167), then zeros.
  EXPECT_EQ(o, 0x30 | ((0x80 > y.cells[4]) << 3) | ((0x80 > y.cells[5]) << 2));
  // Level 128 beats cell 111 but not 167, giving the bits 10. Together the byte is 00 11 10 00,
  // which is 0x38.
  EXPECT_EQ(o, 0x38);
  DestroyDitherEngine(d);
}

// Five threads run the five plane chains of every line on one halftoner;
// the result equals the three plane groups run one after another on a
// halftoner made alike, and so does every line both take afterwards through
// the all-planes call (generators, counters and residuals agree). The page
// has runs of ink-free lines on some planes.
TEST_F(HalftonerTest, PlaneChainsOnFiveThreadsMatchTheGroups) {
  const int width = 300, lines = 40, after = 4;
  for (int type : {0, 1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(type);
    int status = 0;
    HalftonerPtr a(Make(type, 3, 0, width, true, true, &status));
    HalftonerPtr b(Make(type, 3, 0, width, true, true, &status));
    const int bytes = HalftoneLineBytes(type, 3, width);
    PlaneBandHolder in(lines + after, width, 5, 1), outA(lines + after, bytes, 5, 0), outB(lines + after, bytes, 5, 0);
    std::mt19937 rng(static_cast<unsigned>(type));
    for (int l = 0; l < lines + after; ++l)
      for (int k = 0; k < 5; ++k) {
        const bool inkFree = (k == 0 && l < 30) || (l >= 10 + 2 * k && l < 20 + k);
        for (int x = 0; x < width; ++x)
          in[l].wordPlanes[k][x] = inkFree ? 0 : static_cast<uint16_t>((x * 211 + l * 97 + rng() % 4000) % 65281);
      }
    // One slot for each thread, so no two threads write the same element.
    std::vector<int> results(5, 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < 5; ++c)
      threads.emplace_back([&, c] {
        // Each chain takes its lines in page order, because the residuals of a plane build on its
        // line before. The chains are free to run at different speeds.
        for (int l = 0; l < lines; ++l) results[static_cast<size_t>(c)] |= HalftoneChain(a.h, c, &in[l], &outA[l], l);
      });
    // The results and the halftoner are used again only after all chains are done.
    for (auto& t : threads) t.join();
    for (int c = 0; c < 5; ++c) EXPECT_EQ(results[static_cast<size_t>(c)], 0);
    using Fn = int32_t (*)(Halftoner*, const PlaneLine*, PlaneLine*, int32_t);
    const Fn groups[3] = {HalftonePlanes01, HalftonePlanes23, HalftonePlane4};
    for (int l = 0; l < lines; ++l)
      for (int g = 0; g < 3; ++g) ASSERT_EQ(groups[g](b.h, &in[l], &outB[l], l), 0);
    for (int l = lines; l < lines + after; ++l) {
      // Equal bytes in these last lines need equal state in both halftoners, so they also test
      // what the chains left behind.
      ASSERT_EQ(HalftoneBand(a.h, &in[l], &outA[l], l), 0);
      ASSERT_EQ(HalftoneBand(b.h, &in[l], &outB[l], l), 0);
    }
    for (int l = 0; l < lines + after; ++l) {
      EXPECT_EQ(outA[l].blank, 0);
      for (int k = 0; k < 5; ++k)
        ASSERT_EQ(std::vector<uint8_t>(outA[l].bytePlanes[k], outA[l].bytePlanes[k] + bytes),
                  std::vector<uint8_t>(outB[l].bytePlanes[k], outB[l].bytePlanes[k] + bytes))
            << "line " << l << " plane " << k;
    }
    // Level-0 lines that are not marked blank do not cause a reset, so the flag is still down at
    // the end.
    EXPECT_EQ(a->resetDone.load(), 0);
  }
}

}  // namespace
}  // namespace qv::img

// The table engine: line stores, parameter sets and the serpentine line pass.
#include "halftone/table_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "halftone/tables.h"

namespace qv::img {
namespace {

// A store interleaves three lines, three cells per position, and the phase names the cell the
// current line overwrites. The next two tables lead from that cell to the same position one and
// two lines up. In phase 1 the line writes cell 2, the line above is in cell 0 (-2) and the one
// before it in cell 1 (-1).
constexpr int32_t kSlotOfPhase[3] = {0, 2, 1};
constexpr int32_t kUpOfPhase[3] = {1, -2, 1};
constexpr int32_t kUpUpOfPhase[3] = {2, -1, -1};
// Keeps 3 * (positions + 4), about 201 million at the limit, within int32_t.
constexpr int32_t kMaxPositions = 1 << 26;

// Residuals live in 16 bits and wrap instead of saturating: 40000 becomes -25536.
inline int16_t Wrap(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// A half-open range of table planes, and the plane whose counters drive all of them.
struct GroupPlanes {
  int32_t first, end, counter;
};
// KC, MY and White share neither planes nor counters, which is what lets them run side by side.
// All and Colour drive every plane they cover from plane 0, and the counters of planes 2 to 4 then
// stand still.
GroupPlanes PlanesOf(TableGroup g) {
  switch (g) {
    case TableGroup::All: return {0, 5, 0};
    case TableGroup::Colour: return {0, 4, 0};
    case TableGroup::KC: return {0, 2, 0};
    case TableGroup::MY: return {2, 4, 2};
    case TableGroup::White: return {4, 5, 4};
  }
  return {0, 0, 0};
}

// Thresholds u of one table row for every column: one lookup per position
// in the pass instead of two noise reads and the branches.
template <TableStep S>
void RowThresholds(const TableEngine& e, const TablePlane& plane, int32_t row, int16_t* u, uint8_t* forced) {
  const int16_t* noise = plane.noise + row * 256;
  const int16_t* rank = plane.rank + row * 256;
  const int32_t hi = std::min<int32_t>(e.shiftHigh, 15), lo = std::min<int32_t>(e.shiftLow, 15);
  for (int32_t c = 0; c < 256; ++c) {
    // The noise at the column itself picks the branch, while the mirrored column supplies the
    // value. With the built-in set and a mirrored value of 160, noise below 80 gives (160 >> 5) +
    // 2 = 7, and otherwise (160 >> 3) + 2 + 128 = 150.
    const int16_t n = noise[c], nm = noise[255 - c];
    int16_t o;
    if (n < e.noiseSplit) {
      o = Wrap((nm >> lo) + 2);
    } else {
      o = Wrap((nm >> hi) + 2 + e.noiseOffset);
      if (o < 2) o = 2;
    }
    if constexpr (S == TableStep::OneBit) {
      // The cap of 255 keeps u at 1020 or below.
      u[c] = Wrap(std::min<int32_t>(o, 255) * 4);
      forced[c] = rank[c] < 2;
    } else {
      int16_t v = o >= 255 ? int16_t{1020} : Wrap(o * 4);
      u[c] = std::max<int16_t>(v, 2);
      forced[c] = rank[c] < 1;
    }
  }
}

// Each position gathers residuals from its neighbours instead of pushing its own outwards, so the
// only cell written is its own. The steps must run in the direction of travel, because each needs
// the two results before it.
template <TableStep S, bool kForward, bool kDoubled>
void PlanePass(const TableEngine& e, const TablePlane& plane, int16_t* store, int32_t slot, int32_t up, int32_t upUp,
               int32_t column, int32_t row, const uint16_t* in, uint8_t* out, int32_t width) {
  int16_t u[256];
  uint8_t forced[256];
  RowThresholds<S>(e, plane, row, u, forced);
  const int16_t* toneOf = ToneTable();
  const int32_t positions = kDoubled ? 2 * width : width;
  const int32_t thr3 = plane.thr3, thr2 = plane.thr2, thr1 = plane.thr1, thr0 = plane.thr0;
  const int32_t w3 = plane.w3, w2 = plane.w2, w1 = plane.w1, w0 = plane.w0;
  // With w0 at 388 these are -97 and -24, the limits for a forced dot.
  const int32_t quarter = -(w0 / 4), sixteenth = -(w0 / 16);
  constexpr int32_t back = kForward ? -3 : 3;  // one position against the travel
  constexpr int32_t kPerByte = S == TableStep::OneBit ? 8 : 4;
  constexpr int32_t kBits = S == TableStep::OneBit ? 1 : 2;

  // Six cells, two positions of margin, lie before position 0, and two more positions follow the
  // last. The neighbour reads at both ends of the line therefore stay inside the store without
  // tests.
  int16_t* base = store + 6 + slot;  // position 0 of the current line
  // The two cells just written stay in registers: the next position needs
  // them at once, before a store could be read back.
  const int32_t first = kForward ? 0 : positions - 1;
  // The first position has no predecessors, so both values come from the margin, which the pass
  // reads but does not write on a full-width line.
  int32_t back1 = base[3 * first + back], back2 = base[3 * first + 2 * back];

  // The step at position q; returns the dot level.
  auto step = [&](int32_t q) -> uint32_t {
    int16_t* cell = base + 3 * q;
    const int32_t tone = toneOf[in[kDoubled ? (q >> 1) : q]];
    // The column runs with the travel from `column` at the first position.
    const int32_t c = (kForward ? column + q : column - (positions - 1 - q)) & 255;
    // The weights are 2 for the position above and the one just passed, and 1 for the other four.
    // They add up to 8, which the shift by 3 below divides out.
    const int32_t s = 2 * (cell[up] + back1) + cell[upUp] + cell[up - 3] + cell[up + 3] + back2;
    const int32_t t = Wrap(tone + (Wrap(s) >> 3));
    const int32_t uc = u[c];
    int32_t result;
    uint32_t level = 0;
    if (tone == 0) {
      // A zero tone never dots; its value climbs and wraps by w0 at u + thr0.
      const int32_t climbed = Wrap(t + 1);
      // With w0 388, thr0 0 and a threshold of 28, a value that climbs to 28 drops to -360 and
      // starts to climb again.
      result = climbed >= uc + thr0 ? Wrap(climbed - w0) : climbed;
    } else {
      // The usual outcome by selects (dots are irregular); forcing, possible
      // at one position in 256 or 512, by a jump that is rarely taken.
      int32_t take;
      if constexpr (S == TableStep::OneBit) {
        const int32_t m = -static_cast<int32_t>(t >= uc + thr3);  // a mask: no jump
        take = w3 & m;
        level = static_cast<uint32_t>(m & 1);
      } else {
        const bool hit3 = t >= uc + thr3, hit2 = t >= uc + thr2, hit1 = t >= uc + thr1;
        // The highest level whose threshold is met wins, so the tests run from 3 down.
        take = hit3 ? w3 : (hit2 ? w2 : (hit1 ? w1 : 0));
        level = hit3 ? 3u : (hit2 ? 2u : (hit1 ? 1u : 0u));
      }
      // Forcing gives a dot where the value is well below zero. With w0 388, t = -100 takes w0, t
      // = -50 takes w1, and t = -20 gets no dot.
      if (forced[c] && level == 0) [[unlikely]] {  // the rare test first
        if (t < quarter) {
          level = 1;
          take = w0;
        } else if (t < sixteenth) {
          level = 1;
          take = w1;
        }
      }
      // The cap keeps a position from passing on more than its own tone.
      result = std::min<int32_t>(Wrap(t - take), tone);
    }
    *cell = static_cast<int16_t>(result);
    back2 = back1;
    back1 = result;
    return level;
  };

  // Whole bytes are written at once, and the positions left over at the right end go into one more
  // byte, padded with zero bits. The leftmost position has the highest bits.
  const int32_t whole = positions / kPerByte;
  auto tail = [&] {
    uint32_t acc = 0;
    if constexpr (kForward) {
      for (int32_t q = whole * kPerByte; q < positions; ++q) acc |= step(q) << ((kPerByte - 1 - q % kPerByte) * kBits);
    } else {
      for (int32_t q = positions - 1; q >= whole * kPerByte; --q)
        acc |= step(q) << ((kPerByte - 1 - q % kPerByte) * kBits);
    }
    out[whole] = static_cast<uint8_t>(acc);
  };
  if constexpr (kForward) {
    for (int32_t b = 0; b < whole; ++b) {
      uint32_t acc = 0;
#pragma GCC unroll 8
      for (int32_t i = 0; i < kPerByte; ++i) acc |= step(b * kPerByte + i) << ((kPerByte - 1 - i) * kBits);
      out[b] = static_cast<uint8_t>(acc);
    }
    if (positions % kPerByte) tail();
  } else {
    // Going backward, the partial byte at the right end comes first in the travel.
    if (positions % kPerByte) tail();
    for (int32_t b = whole - 1; b >= 0; --b) {
      uint32_t acc = 0;
#pragma GCC unroll 8
      for (int32_t i = kPerByte - 1; i >= 0; --i) acc |= step(b * kPerByte + i) << ((kPerByte - 1 - i) * kBits);
      out[b] = static_cast<uint8_t>(acc);
    }
  }
}

// Turns direction and doubling into template arguments, so that the inner loop doesn't test them
// at each position.
template <TableStep S>
void PlanePassFor(const TableEngine& e, const TablePlane& plane, int16_t* store, int32_t slot, int32_t up, int32_t upUp,
                  int32_t column, int32_t row, const uint16_t* in, uint8_t* out, int32_t width, bool forward) {
  if (forward) {
    if (e.doubling)
      PlanePass<S, true, true>(e, plane, store, slot, up, upUp, column, row, in, out, width);
    else
      PlanePass<S, true, false>(e, plane, store, slot, up, upUp, column, row, in, out, width);
  } else {
    if (e.doubling)
      PlanePass<S, false, true>(e, plane, store, slot, up, upUp, column, row, in, out, width);
    else
      PlanePass<S, false, false>(e, plane, store, slot, up, upUp, column, row, in, out, width);
  }
}

}  // namespace

TableEngine* CreateTableEngine(int32_t width, bool doubling) {
  if (width < 0) return nullptr;
  // Doubled in 64 bits, so that a large width can't overflow before the limit is tested.
  const int64_t n = doubling ? 2ll * width : width;
  if (n > kMaxPositions) return nullptr;
  auto* e = new (std::nothrow) TableEngine;
  if (!e) return nullptr;
  e->doubling = doubling;
  e->positions = static_cast<int32_t>(n);
  // Three lines of n positions with two margin positions at each end, the layout PlanePass relies
  // on.
  const size_t cells = static_cast<size_t>(3 * (n + 4));
  e->zeros = new (std::nothrow) uint16_t[static_cast<size_t>(width) + 1]();
  for (int32_t k = 0; k < 5; ++k) {
    e->stores[k] = new (std::nothrow) int16_t[cells];
    e->planes[k].rank = new (std::nothrow) int16_t[65536];
    e->planes[k].noise = new (std::nothrow) int16_t[65536];
    // Room for a line of two-bit dots, the larger step. Each plane has its own, so groups running
    // side by side can settle at the same time; the shared zeros are only read.
    e->planes[k].scratch = new (std::nothrow) uint8_t[static_cast<size_t>(n) / 4 + 2];
    // DestroyTableEngine also visits the planes not yet reached, so their pointers must start out
    // null.
    if (!e->stores[k] || !e->planes[k].rank || !e->planes[k].noise || !e->planes[k].scratch || !e->zeros) {
      DestroyTableEngine(e);
      return nullptr;
    }
  }
  InitTableEngine(e, e->positions);
  return e;
}

// Pending lines are dropped without being settled, as their output was already cleared when they
// were deferred.
void DestroyTableEngine(TableEngine* engine) {
  if (!engine) return;
  for (int32_t k = 0; k < 5; ++k) {
    delete[] engine->stores[k];
    delete[] engine->planes[k].rank;
    delete[] engine->planes[k].noise;
    delete[] engine->planes[k].scratch;
  }
  delete[] engine->zeros;
  delete engine;
}

void InitTableEngine(TableEngine* engine, int32_t positions) {
  if (!engine || positions != engine->positions) return;
  const size_t cells = static_cast<size_t>(3 * (positions + 4));
  for (size_t i = 0; i < cells; ++i) {
    const size_t m = i & 255;
    // Planes 0, 2 and 3 start at zero. Plane 1 repeats the table every 256 cells, and plane 4
    // takes every second entry for 128 cells, then zeros for 128: cell 300 gets entry 44 in plane
    // 1 and entry 88 in plane 4.
    engine->stores[0][i] = engine->stores[2][i] = engine->stores[3][i] = 0;
    engine->stores[1][i] = ZeroResidualTable[m];
    engine->stores[4][i] = m < 128 ? ZeroResidualTable[2 * m] : int16_t{0};
  }
  const int16_t* bases[2] = {RankTable(), NoiseTable()};
  for (int32_t k = 0; k < 5; ++k) {
    TablePlane& plane = engine->planes[k];
    int16_t* copies[2] = {plane.rank, plane.noise};
    // Planes 0 to 3 get the tables in four different mirrorings: as they are, columns, rows and
    // both. Plane 4 is mirrored like plane 1.
    const bool flipRow = k == 2 || k == 3;
    const bool flipColumn = k == 1 || k == 3 || k == 4;
    for (int32_t t = 0; t < 2; ++t)
      for (int32_t r = 0; r < 256; ++r)
        for (int32_t c = 0; c < 256; ++c)
          copies[t][r * 256 + c] = bases[t][(flipRow ? 255 - r : r) * 256 + (flipColumn ? 255 - c : c)];
    plane.phase = 0;
    plane.lineCount = 0;
    plane.up = kUpOfPhase[0];
    plane.upUp = kUpUpOfPhase[0];
    plane.pendingLines = 0;  // the stores are written afresh
  }
}

int32_t BuiltinTableParams(TableEngine* engine, int32_t code) {
  if (!engine || code != kBuiltinParams) return 0;
  // Pending lines belong to the old parameters, so they must be passed before the new ones are
  // written.
  SettleTableEngine(engine);
  for (auto& plane : engine->planes) {
    // With all three thresholds and weights equal, a two-bit pass reaches level 3 as soon as it
    // reaches level 1.
    plane.thr3 = plane.thr2 = plane.thr1 = 0;
    plane.w3 = plane.w2 = plane.w1 = 1023;
    plane.thr0 = 0;
    plane.w0 = 388;
  }
  engine->noiseOffset = 128;
  engine->noiseSplit = 80;
  engine->shiftHigh = 3;
  engine->shiftLow = 5;
  return 1;
}

// Only the phase and the direction start over. The residuals in the stores stay, and column and
// row go on from where they were.
void ResetTableEngine(TableEngine* engine) {
  if (!engine) return;
  SettleTableEngine(engine);
  for (auto& plane : engine->planes) {
    plane.phase = 0;
    plane.lineCount = 0;
  }
}

namespace {

// The pass of table planes first..end-1 on one line with the counters of
// `counter`, then the counters step on.
using Counters = TablePlane::Counters;

Counters CountersOf(const TablePlane& p) { return {p.phase, p.column, p.row, p.lineCount}; }

// The counters after a line of `positions` taken with c.
Counters Advance(const Counters& c, int32_t positions) {
  const bool forward = (c.lineCount & 1) == 0;
  // The column runs on through the turn. From column 10 a forward line of 100 positions ends at
  // 109, the backward line starts at 110 on the right and ends at 11, and the next line starts at
  // 10 again.
  return {(c.phase + 1) % 3, (c.column + (forward ? positions : -positions)) & 255, (c.row + 1) & 255, c.lineCount + 1};
}

// One plane's pass of one line with counters c.
void PassPlane(TableEngine* engine, int32_t k, const Counters& c, TableStep step, const uint16_t* in, uint8_t* out,
               int32_t width) {
  const int32_t slot = kSlotOfPhase[c.phase], up = kUpOfPhase[c.phase], upUp = kUpUpOfPhase[c.phase];
  const bool forward = (c.lineCount & 1) == 0;
  const int32_t positions = engine->doubling ? 2 * width : width;
  TablePlane& plane = engine->planes[k];
  plane.up = up;
  plane.upUp = upUp;
  if (step == TableStep::OneBit)
    PlanePassFor<TableStep::OneBit>(*engine, plane, engine->stores[k], slot, up, upUp, c.column, c.row, in, out, width,
                                    forward);
  else
    PlanePassFor<TableStep::TwoBit>(*engine, plane, engine->stores[k], slot, up, upUp, c.column, c.row, in, out, width,
                                    forward);
  // One position past the end in the direction of travel, counted from the start of the store. For
  // 100 positions in slot 2 that is 3 * 102 + 2 = 308 going forward and 3 * 1 + 2 = 5 going
  // backward.
  plane.cursor = 3 * ((forward ? positions : -1) + 2) + slot;
}

// Replays the deferred lines to bring the residuals up to date. It starts from the run's own first
// counters, since the plane's counters have moved on, and the dots go to scratch because the real
// output was cleared at the time.
void SettlePlane(TableEngine* engine, int32_t k) {
  TablePlane& plane = engine->planes[k];
  Counters c = plane.pendingFirst;
  const int32_t lines = plane.pendingLines;
  plane.pendingLines = 0;
  const int32_t positions = engine->doubling ? 2 * plane.pendingWidth : plane.pendingWidth;
  for (int32_t i = 0; i < lines; ++i) {
    PassPlane(engine, k, c, static_cast<TableStep>(plane.pendingStep), engine->zeros, plane.scratch,
              plane.pendingWidth);
    c = Advance(c, positions);
  }
}

// The pending lines are passed on a line of level 0, which must be tone 0.
bool ToneZero(const uint16_t* in, int32_t width) {
  const int16_t* tone = ToneTable();
  if (tone[0] != 0) return false;
  for (int32_t i = 0; i < width; ++i)
    if (tone[in[i]] != 0) return false;
  return true;
}

// The pass of table planes first..end-1 on one line with the counters of
// `counter`, then the counters step on. A full-width line of tone 0 only
// joins the plane's pending run (its output is all zero bits).
void PassPlanes(TableEngine* engine, int32_t first, int32_t end, TablePlane& counter, TableStep step,
                const uint16_t* const* input, uint8_t* const* output, int32_t width) {
  // Taken once before the loop, so that every plane of the group sees the same line position.
  const Counters c = CountersOf(counter);
  const int32_t positions = engine->doubling ? 2 * width : width;
  const Counters next = Advance(c, positions);
  for (int32_t k = first; k < end; ++k) {
    TablePlane& plane = engine->planes[k];
    const int32_t ink = kTablePlaneInk[k];
    // Deferring only works for full-width lines; a narrower one is passed at once even when its
    // tones are all zero.
    if (positions == engine->positions && ToneZero(input[ink], width)) {
      // A run must be replayable from its first counters alone, so any jump in them, such as a
      // reset or a line passed in between, ends it, and so does a change of step or width.
      const bool continues =
          plane.pendingNext == c && plane.pendingStep == static_cast<int32_t>(step) && plane.pendingWidth == width;
      if (plane.pendingLines > 0 && !continues) SettlePlane(engine, k);
      if (plane.pendingLines == 0) {
        plane.pendingFirst = c;
        plane.pendingStep = static_cast<int32_t>(step);
        plane.pendingWidth = width;
      }
      plane.pendingLines += 1;
      plane.pendingNext = next;
      const int32_t perByte = step == TableStep::OneBit ? 8 : 4;
      // The same bytes a real pass would write, the partial one included: 100 positions take 13
      // bytes at one bit and 25 at two.
      std::memset(output[ink], 0, static_cast<size_t>((positions + perByte - 1) / perByte));
      continue;
    }
    // This line reads the residuals of the two lines above, so deferred lines have to be passed
    // first.
    if (plane.pendingLines > 0) SettlePlane(engine, k);
    PassPlane(engine, k, c, step, input[ink], output[ink], width);
  }
  // The counters step on for deferred lines too, so deferring doesn't change where later lines
  // fall in the tables.
  counter.phase = next.phase;
  counter.column = next.column;
  counter.row = next.row;
  counter.lineCount = next.lineCount;
}

// Pending runs are not copied: each plane defers and settles on its own, whichever counters drive
// it.
void CopyCounters(const TablePlane& from, TablePlane& to) {
  to.phase = from.phase;
  to.column = from.column;
  to.row = from.row;
  to.lineCount = from.lineCount;
}

}  // namespace

// Must run before anything a pass depends on is changed, such as thresholds, weights or noise
// settings.
void SettleTableEngine(TableEngine* engine) {
  if (!engine) return;
  for (int32_t k = 0; k < 5; ++k)
    if (engine->planes[k].pendingLines > 0) SettlePlane(engine, k);
}

void TableLine(TableEngine* engine, TableGroup group, TableStep step, const uint16_t* const input[5],
               uint8_t* const output[5], int32_t width) {
  if (!engine || width < 0) return;
  const GroupPlanes g = PlanesOf(group);
  PassPlanes(engine, g.first, g.end, engine->planes[g.counter], step, input, output, width);
  // C and Y follow the counters of their group's first plane.
  if (g.counter == 0) CopyCounters(engine->planes[0], engine->planes[1]);
  if (g.counter == 2) CopyCounters(engine->planes[2], engine->planes[3]);
}

// Here the plane is driven by its own counters and no other plane's are updated, unlike in
// TableLine.
void TablePlaneLine(TableEngine* engine, int32_t k, TableStep step, const uint16_t* input, uint8_t* output,
                    int32_t width) {
  if (!engine || width < 0 || k < 0 || k > 4) return;
  const uint16_t* in[5] = {};
  uint8_t* out[5] = {};
  // PassPlanes looks its lines up by ink number, so the pointers go in under the ink of table
  // plane k.
  in[kTablePlaneInk[k]] = input;
  out[kTablePlaneInk[k]] = output;
  PassPlanes(engine, k, k + 1, engine->planes[k], step, in, out, width);
}

}  // namespace qv::img

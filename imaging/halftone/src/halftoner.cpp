// Halftoner creation by type and the per-line dispatch to its engine.
#include "halftone/halftoner.h"

#include <atomic>
#include <new>

namespace qv::img {
namespace {

constexpr uint32_t kColourMask = 0x0F;
constexpr uint32_t kWhiteMask = 0x10;

// Doubling is asked of the engine that writes the dots, so that CheckPlanes measures the output as
// the engine will fill it. Type 4 has no engine object and keeps the flag in the halftoner.
bool EngineDoubles(const Halftoner* h) {
  switch (h->type) {
    case 0: return h->dither && h->dither->doubling;
    case 1:
    case 6: return h->diffusion && h->diffusion->doubling;
    case 2:
    case 3:
    case 5: return h->table && h->table->doubling;
    case 4: return h->doubling != 0;
  }
  return false;
}

// Must agree with the TableStep chosen in RunGroup, RunChain and HalftoneBand: a step with more
// bits than stated here would write past the length CheckPlanes has approved.
int32_t BitsPerPixel(int32_t type, int32_t plane) {
  if (type == 3 || type == 4) return 2;
  if (type == 5) return plane == 4 ? 1 : 2;
  return 1;
}

bool HasEngine(const Halftoner* h) {
  switch (h->type) {
    case 0: return h->dither != nullptr;
    case 1:
    case 6: return h->diffusion != nullptr;
    case 2:
    case 3:
    case 5: return h->table != nullptr;
    case 4: return true;
  }
  return false;
}

// Checks that the planes in `mask` exist on both lines and that the line fits
// the engine: no wider than at creation, output lines long enough.
int32_t CheckPlanes(const Halftoner* h, const PlaneLine* in, const PlaneLine* out, uint32_t mask) {
  // The engines hold their line state for the width given at creation, so a wider line is refused,
  // while a narrower one passes.
  if (in->width < 0 || in->width > h->width || !out->bytePlanes || !HasEngine(h)) return kErrHalftoneLine;
  if ((mask & kWhiteMask) && h->planes < 5) return kErrHalftoneLine;
  const int64_t outPixels = int64_t{in->width} * (EngineDoubles(h) ? 2 : 1);
  for (int32_t k = 0; k < 5; ++k) {
    if (!(mask & (1u << k))) continue;
    if (k >= in->planeCount || k >= out->planeCount || !in->wordPlanes[k] || !out->bytePlanes[k])
      return kErrHalftoneLine;
    // Compared in bits and in 64-bit arithmetic. A line of 100 pixels, doubled, at 2 bits needs
    // 400 bits: 50 output bytes pass, 49 give 392 and fail.
    if (int64_t{out->width} * 8 < outPixels * BitsPerPixel(h->type, k)) return kErrHalftoneLine;
  }
  return 0;
}

struct Lines {
  const uint16_t* in[5] = {};
  uint8_t* out[5] = {};
};
// Planes outside the mask stay null, so an engine must be given only the planes the same mask
// covered in CheckPlanes.
Lines PointersOf(const PlaneLine* in, PlaneLine* out, uint32_t mask) {
  Lines l;
  for (int32_t k = 0; k < 5; ++k)
    if (mask & (1u << k)) {
      l.in[k] = in->wordPlanes[k];
      l.out[k] = out->bytePlanes[k];
    }
  return l;
}

// Plane groups running side by side may store to the same output line's flag, hence the atomic
// access. The relaxed order publishes nothing else: a thread that reads the dots needs its own
// synchronisation.
void MarkBlank(PlaneLine* out, int32_t value) {
  std::atomic_ref<int32_t>(out->blank).store(value, std::memory_order_relaxed);
}

enum class Group { P01, P23, P4 };

// The bits are ink plane numbers. The table engine pairs its planes differently, so for the table
// types the first group is planes 0 and 2 (0x05) and the second planes 1 and 3 (0x0A).
uint32_t GroupMask(int32_t type, Group g) {
  const bool table = type == 2 || type == 3 || type == 5;
  switch (g) {
    case Group::P01: return table ? 0x05u : 0x03u;  // K and C, or planes 0 and 1
    case Group::P23: return table ? 0x0Au : 0x0Cu;  // M and Y, or planes 2 and 3
    case Group::P4: return kWhiteMask;
  }
  return 0;
}

int32_t RunGroup(Halftoner* h, Group g, const Lines& l, int32_t width, int32_t lineIndex) {
  const TableStep colourStep = h->type == 2 ? TableStep::OneBit : TableStep::TwoBit;
  switch (h->type) {
    case 0: {
      // The groups become the half-open plane ranges 0 to 2, 2 to 4 and 4 to 5.
      const int32_t first = g == Group::P01 ? 0 : (g == Group::P23 ? 2 : 4);
      return DitherPlanes(h->dither, l.in, l.out, width, lineIndex, first, g == Group::P4 ? 5 : first + 2);
    }
    case 1:
    case 6:
      if (g == Group::P01)
        DiffusePlanes01(h->diffusion, l.in, l.out, width);
      else if (g == Group::P23)
        DiffusePlanes23(h->diffusion, l.in, l.out, width);
      else
        DiffuseWhitePlane(h->diffusion, l.in, l.out, width);
      return 0;
    case 2:
    case 3:
    case 5:
      if (g == Group::P01)
        TableLine(h->table, TableGroup::KC, colourStep, l.in, l.out, width);
      else if (g == Group::P23)
        TableLine(h->table, TableGroup::MY, colourStep, l.in, l.out, width);
      else
        TableLine(h->table, TableGroup::White, h->type == 3 ? TableStep::TwoBit : TableStep::OneBit, l.in, l.out,
                  width);
      return 0;
    case 4:
      if (g == Group::P4) {
        QuantizeWhitePlane(h->doubling != 0, l.in, l.out, width);
      } else {
        const int32_t first = g == Group::P01 ? 0 : 2;
        QuantizeLine(h->doubling != 0, l.in[first], l.out[first], width);
        QuantizeLine(h->doubling != 0, l.in[first + 1], l.out[first + 1], width);
      }
      return 0;
  }
  return 0;
}

int32_t HalftoneGroup(Halftoner* h, Group g, const PlaneLine* input, PlaneLine* output, int32_t lineIndex) {
  if (!IsValidHalftoner(h)) return kErrHalftonerReset;
  if (!input || !input->is16 || !input->wordPlanes || !output) return kErrHalftoneLine;
  if (input->blank) {
    // Plane groups run side by side; resetting here would touch the other
    // groups' state, so blank lines leave the engine as it is.
    MarkBlank(output, 1);
    return 0;
  }
  const uint32_t mask = GroupMask(h->type, g);
  // A refused line returns before the dots, the blank flag or resetDone are touched.
  if (int32_t r = CheckPlanes(h, input, output, mask)) return r;
  const int32_t r = RunGroup(h, g, PointersOf(input, output, mask), input->width, lineIndex);
  MarkBlank(output, 0);
  // The engine may now hold residuals from this line, so the next blank line in HalftoneBand has
  // to reset it.
  h->resetDone.store(0, std::memory_order_relaxed);
  return r;
}

// One chain of plane-by-plane halftoning: the ink plane it writes.
int32_t InkPlaneOfChain(const Halftoner* h, int32_t chain) {
  const bool table = h->type == 2 || h->type == 3 || h->type == 5;
  // For the table types a chain is a table plane number, and the line's planes are found through
  // the ink table; for the others both numbers are the same.
  return table ? kTablePlaneInk[chain] : chain;
}

int32_t RunChain(Halftoner* h, int32_t chain, const uint16_t* in, uint8_t* out, int32_t width, int32_t lineIndex) {
  switch (h->type) {
    case 0: {
      const uint16_t* ins[5] = {};
      uint8_t* outs[5] = {};
      // DitherPlanes indexes its arrays by plane, so the single line goes into the slot of its
      // chain and the range covers just that slot.
      ins[chain] = in;
      outs[chain] = out;
      return DitherPlanes(h->dither, ins, outs, width, lineIndex, chain, chain + 1);
    }
    case 1:
    case 6: DiffusePlane(h->diffusion, chain, in, out, width); return 0;
    case 2:
    case 3:
    case 5: {
      TableStep step = h->type == 2 ? TableStep::OneBit : TableStep::TwoBit;
      // Chain 4 is the white plane, which has two bits in type 3 but one bit in types 2 and 5, as
      // in BitsPerPixel.
      if (chain == 4) step = h->type == 3 ? TableStep::TwoBit : TableStep::OneBit;
      TablePlaneLine(h->table, chain, step, in, out, width);
      return 0;
    }
    case 4: QuantizeLine(h->doubling != 0, in, out, width); return 0;
  }
  return 0;
}

}  // namespace

// An upper bound for every plane: it rounds to bytes before doubling, counts two bits for all of
// type 5 and ignores inputCmyk. Type 3 with resolutionX 3 and width 100 gives 13 * 2 * 2 = 52
// bytes, where the dots need 50.
int32_t HalftoneLineBytes(int32_t type, int32_t resolutionX, int32_t width) {
  int32_t bytes = (width + 7) / 8;
  if (type >= 3 && type <= 5) bytes *= 2;
  if (resolutionX == 3) bytes *= 2;
  return bytes;
}

// On failure the result is the value of InvalidHalftoner() and the status, if asked for, is
// kErrHalftonerCreate; test the result with IsValidHalftoner. The caller owns a valid one and ends
// it with DeleteHalftoner.
Halftoner* CreateHalftoner(int32_t type, int32_t resolutionX, int32_t inputCmyk, int32_t width, int32_t white,
                           int32_t /*reserved*/, int32_t useTableFile, const char* tableFile, int32_t layerCount,
                           const LayerDesc* layers, int32_t* status) {
  if (status) *status = 0;
  // Releases a half-built halftoner too. The code DeleteHalftoner returns is dropped, since for
  // type 0 without its engine it would be kErrDitherDelete.
  auto fail = [status](Halftoner* h) {
    if (h) DeleteHalftoner(h);
    if (status) *status = kErrHalftonerCreate;
    return InvalidHalftoner();
  };
  if (type < 0 || type >= kHalftoneTypes || width < 0) return fail(nullptr);
  auto* h = new (std::nothrow) Halftoner;
  if (!h) return fail(nullptr);
  h->type = type;
  h->width = width;
  h->planes = white ? 5 : 4;
  // The layers decide which planes HalftoneBand takes; the group and chain calls don't consult
  // these flags. The scan must come before the switch, as whitePresent selects the parameter set
  // of types 3 and 5.
  for (int32_t i = 0; layers && i < layerCount; ++i) {
    if (layers[i].colour != 0) h->colourPresent = 1;
    if (layers[i].firstWhite >= 0) h->whitePresent = 1;
  }
  const bool doubling = resolutionX == 3 && inputCmyk == 0;
  switch (type) {
    case 0:
      // The dither engine doubles on the resolution alone, whatever inputCmyk says, unlike the
      // other types.
      h->dither = CreateDitherEngine(resolutionX == 3);
      if (!h->dither) return fail(h);
      break;
    case 1:
    case 6:
      h->diffusion = CreateDiffusionEngine(type == 1 ? DiffusionVariant::Uniform : DiffusionVariant::LevelWeighted,
                                           static_cast<uint32_t>(width), h->planes, doubling);
      if (!h->diffusion) return fail(h);
      break;
    case 2:
    case 3:
    case 5: {
      h->table = CreateTableEngine(width, doubling);
      if (!h->table) return fail(h);
      int32_t ok;
      // A result of 0 means failure here. Type 2 asked to use a file but given no file name fails
      // as well, rather than falling back to the built-in set.
      if (type == 2)
        ok = useTableFile ? (tableFile ? LoadTableParams(h->table, tableFile) : 0)
                          : BuiltinTableParams(h->table, kBuiltinParams);
      else
        ok = SelectTableParams(h->table, h->whitePresent ? kParamsWhiteColour : kParamsColourOnly);
      if (!ok) return fail(h);
      break;
    }
    case 4: h->doubling = doubling ? 1 : 0; break;
  }
  // A new engine counts as reset, so blank lines at the start cause no reset.
  h->resetDone.store(1);
  return h;
}

// Everything is freed even when an error is returned: kErrDitherDelete only reports that a type 0
// halftoner had no engine.
int32_t DeleteHalftoner(Halftoner* halftoner) {
  if (!IsValidHalftoner(halftoner)) return kErrHalftonerDelete;
  int32_t r = 0;
  if (halftoner->type == 0 && !halftoner->dither) r = kErrDitherDelete;
  DestroyDitherEngine(halftoner->dither);
  DestroyDiffusionEngine(halftoner->diffusion);
  DestroyTableEngine(halftoner->table);
  delete halftoner;
  return r;
}

// Only the diffusion and table engines carry state between lines. Dithering works from the line
// index and type 4 has no engine, so for them this only sets the flag.
int32_t ResetHalftoner(Halftoner* halftoner) {
  if (!IsValidHalftoner(halftoner)) return kErrHalftonerReset;
  if (halftoner->diffusion) ResetDiffusionEngine(halftoner->diffusion);
  if (halftoner->table) ResetTableEngine(halftoner->table);
  halftoner->resetDone.store(1, std::memory_order_relaxed);
  return 0;
}

int32_t HalftoneBand(Halftoner* h, const PlaneLine* input, PlaneLine* output, int32_t lineIndex) {
  // No halftoner is a failure, not a halftoned line: the output would keep
  // whatever dots it held and the page would print them.
  if (!IsValidHalftoner(h)) return kErrHalftonerReset;
  if (!input || !input->is16 || !input->wordPlanes || !output) return kErrHalftoneLine;
  if (input->blank) {
    MarkBlank(output, 1);
    // Only the first blank line after dots resets the engine. Of the lines dots, blank, blank,
    // dots, the second resets and sets resetDone, and the third finds it set and does nothing.
    return h->resetDone.load(std::memory_order_relaxed) == 0 ? ResetHalftoner(h) : 0;
  }
  const uint32_t mask = (h->colourPresent ? kColourMask : 0u) | (h->whitePresent ? kWhiteMask : 0u);
  if (int32_t r = CheckPlanes(h, input, output, mask)) return r;
  const Lines l = PointersOf(input, output, mask);
  const int32_t width = input->width;
  const bool colour = h->colourPresent != 0, white = h->whitePresent != 0;
  int32_t r = 0;
  switch (h->type) {
    case 0:
      if (colour) r = DitherPlanes(h->dither, l.in, l.out, width, lineIndex, 0, 4);
      if (white) r = DitherPlanes(h->dither, l.in, l.out, width, lineIndex, 4, 5);
      break;
    case 1:
    case 6:
      if (colour) DiffuseColourPlanes(h->diffusion, l.in, l.out, width);
      if (white) DiffuseWhitePlane(h->diffusion, l.in, l.out, width);
      break;
    case 2:
    case 3: {
      const TableStep step = h->type == 2 ? TableStep::OneBit : TableStep::TwoBit;
      // With white present one call takes all five planes, so they share one set of counters. Type
      // 5 below can't do this, because its white plane has a different step.
      if (colour)
        TableLine(h->table, white ? TableGroup::All : TableGroup::Colour, step, l.in, l.out, width);
      else if (white)
        TableLine(h->table, TableGroup::White, step, l.in, l.out, width);
      break;
    }
    case 4:
      if (colour) QuantizeColourPlanes(h->doubling != 0, l.in, l.out, width);
      if (white) QuantizeWhitePlane(h->doubling != 0, l.in, l.out, width);
      break;
    case 5:
      if (colour) TableLine(h->table, TableGroup::Colour, TableStep::TwoBit, l.in, l.out, width);
      if (white) TableLine(h->table, TableGroup::White, TableStep::OneBit, l.in, l.out, width);
      break;
  }
  MarkBlank(output, 0);
  h->resetDone.store(0, std::memory_order_relaxed);
  return r;
}

int32_t HalftoneChain(Halftoner* h, int32_t chain, const PlaneLine* input, PlaneLine* output, int32_t lineIndex) {
  if (!IsValidHalftoner(h)) return kErrHalftonerReset;
  if (!input || !input->is16 || !input->wordPlanes || !output || chain < 0 || chain > 4) return kErrHalftoneLine;
  // As in the plane groups, a blank line leaves the engine alone: a reset would reach the planes
  // of the other chains.
  if (input->blank) {
    MarkBlank(output, 1);
    return 0;
  }
  const int32_t ink = InkPlaneOfChain(h, chain);
  const uint32_t mask = 1u << ink;
  if (int32_t r = CheckPlanes(h, input, output, mask)) return r;
  const int32_t r = RunChain(h, chain, input->wordPlanes[ink], output->bytePlanes[ink], input->width, lineIndex);
  MarkBlank(output, 0);
  h->resetDone.store(0, std::memory_order_relaxed);
  return r;
}

// For the table types this takes planes 0 and 2 of the line, and HalftonePlanes23 takes 1 and 3;
// see GroupMask.
int32_t HalftonePlanes01(Halftoner* h, const PlaneLine* input, PlaneLine* output, int32_t lineIndex) {
  return HalftoneGroup(h, Group::P01, input, output, lineIndex);
}
int32_t HalftonePlanes23(Halftoner* h, const PlaneLine* input, PlaneLine* output, int32_t lineIndex) {
  return HalftoneGroup(h, Group::P23, input, output, lineIndex);
}
int32_t HalftonePlane4(Halftoner* h, const PlaneLine* input, PlaneLine* output, int32_t lineIndex) {
  return HalftoneGroup(h, Group::P4, input, output, lineIndex);
}

}  // namespace qv::img

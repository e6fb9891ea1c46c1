// Allocation and copying of plane lines.
#include "records/plane_line.h"

#include <cstdlib>
#include <cstring>

namespace qv::img {
namespace {

// Also releases a half-built line: the plane tables come zeroed from calloc, so planes InitLine
// did not reach are null and free ignores them. planeCount must still be the value used for the
// allocation.
void FreeLine(PlaneLine& line) {
  if (line.bytePlanes) {
    for (int32_t p = 0; p < line.planeCount; ++p) std::free(line.bytePlanes[p]);
    std::free(line.bytePlanes);
  }
  if (line.wordPlanes) {
    for (int32_t p = 0; p < line.planeCount; ++p) std::free(line.wordPlanes[p]);
    std::free(line.wordPlanes);
  }
  line.bytePlanes = nullptr;
  line.wordPlanes = nullptr;
}

// calloc(0) may give null; one spare element keeps "allocated" distinguishable.
void* ZeroAlloc(size_t count, size_t size) { return std::calloc(count ? count : 1, size); }

// Fills just the table that is16 selects, so the line must arrive zeroed or FreeLine would free a
// stray pointer. On failure it returns false with the partial allocation still attached, and the
// caller releases it.
bool InitLine(PlaneLine& line, int32_t width, int32_t planes, int32_t is16) {
  line.planeCount = planes;
  line.width = width;
  line.blank = 0;
  line.pending = 0;
  line.is16 = is16 ? 1 : 0;
  if (line.is16) {
    line.wordPlanes = static_cast<uint16_t**>(ZeroAlloc(planes, sizeof(uint16_t*)));
    if (!line.wordPlanes) return false;
    for (int32_t p = 0; p < planes; ++p) {
      line.wordPlanes[p] = static_cast<uint16_t*>(ZeroAlloc(width, sizeof(uint16_t)));
      if (!line.wordPlanes[p]) return false;
    }
  } else {
    line.bytePlanes = static_cast<uint8_t**>(ZeroAlloc(planes, sizeof(uint8_t*)));
    if (!line.bytePlanes) return false;
    for (int32_t p = 0; p < planes; ++p) {
      line.bytePlanes[p] = static_cast<uint8_t*>(ZeroAlloc(width, 1));
      if (!line.bytePlanes[p]) return false;
    }
  }
  return true;
}

}  // namespace

PlaneBand CreatePlaneBand(int32_t lines, int32_t width, int32_t planes, int32_t is16) {
  if (lines < 1 || width < 0 || planes < 1 || planes > kMaxPlanes) return nullptr;
  auto* band = static_cast<PlaneLine*>(ZeroAlloc(lines, sizeof(PlaneLine)));
  if (!band) return nullptr;
  for (int32_t i = 0; i < lines; ++i) {
    if (!InitLine(band[i], width, planes, is16)) {
      // Line i failed part way but may own memory, so it is included; later lines are still zeroed
      // and own nothing.
      for (int32_t j = 0; j <= i; ++j) FreeLine(band[j]);
      std::free(band);
      return nullptr;
    }
  }
  return band;
}

// lines must match the count given to CreatePlaneBand, because the band does not store its own
// length.
int32_t FreePlaneBand(PlaneBand band, int32_t lines) {
  if (!band) return kErrFreeNullBand;
  for (int32_t i = 0; i < lines; ++i) FreeLine(band[i]);
  std::free(band);
  return 0;
}

int32_t CopyPlaneLine(PlaneLine* destination, const PlaneLine* source) {
  if (!source) return kErrCopyNoSource;
  if (!destination) return kErrCopyMismatch;
  // The flag goes over before the format check, so a blank source succeeds for a destination of a
  // different shape and leaves its old samples in place. Readers must therefore test blank before
  // using the planes.
  destination->blank = source->blank;
  if (source->blank) return 0;
  if (destination->is16 != source->is16 || destination->planeCount != source->planeCount ||
      destination->width != source->width)
    return kErrCopyMismatch;
  const size_t bytes = static_cast<size_t>(source->width) * (source->is16 ? 2u : 1u);
  for (int32_t p = 0; p < source->planeCount; ++p) {
    if (source->is16) {
      // memcpy must not be given overlapping buffers, so a plane shared by both lines is skipped.
      if (destination->wordPlanes[p] != source->wordPlanes[p])
        std::memcpy(destination->wordPlanes[p], source->wordPlanes[p], bytes);
    } else if (destination->bytePlanes[p] != source->bytePlanes[p]) {
      std::memcpy(destination->bytePlanes[p], source->bytePlanes[p], bytes);
    }
  }
  return 0;
}

}  // namespace qv::img

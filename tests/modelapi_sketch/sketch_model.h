// A sister model reduced to what the recipe "Adding a sister model" of
// docs/architecture.md asks for, built only in the tests: its packed options
// record (step 3), its field table, check, estimates and builders (step 3) and
// its one constant description started from the sister base (step 4). The
// frame's functions that take a description work on it as on a shipped model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modelapi/model_description.h"

namespace qvtest::sketch {

#pragma pack(push, 1)
// Step 3: the options record, a fixed byte layout.
struct SketchOptions {
  char szFileName[260];  // an ANSI path (platform::PathToAnsiField)
  uint32_t uiCopies;
  char szJobName[64];  // ANSI
  uint8_t byPlatenSize;
  uint8_t byInk;  // 1 colour, 2 colour and white
  uint8_t byInkVolume;
};
#pragma pack(pop)
static_assert(sizeof(SketchOptions) == 331);
static_assert(offsetof(SketchOptions, uiCopies) == 260 && offsetof(SketchOptions, byPlatenSize) == 328);

// The platens in 1/100 inch: {width, height}.
inline constexpr int32_t kPlatens[][2] = {{1600, 2100}, {1400, 1600}, {1000, 1200}};

// Step 4: the description.
extern const qv::modelapi::ModelDescription kDescription;

}  // namespace qvtest::sketch

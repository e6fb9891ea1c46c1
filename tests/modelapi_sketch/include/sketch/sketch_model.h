// A sister model reduced to what the recipe "Adding a sister model" of
// docs/architecture.md asks for, built only in the tests: its packed options
// record in its C header (step 3), its field table, check, estimates and builders
// (step 3), its one constant description started from the sister base (step 4),
// its shell SketchApi.so with its export list (step 6) and its family row (step 7).
// The frame's functions that take a description work on it as on a shipped model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SketchApi.h"
#include "family/models.h"
#include "modelapi/model_description.h"

namespace qvtest::sketch {

// Step 3: the options record, a fixed byte layout, is the C header's
// (SketchApi.h), with its layout asserted there.
using SketchOptions = ::SketchOptions;

// The platens in 1/100 inch: {width, height}.
inline constexpr int32_t kPlatens[][2] = {{1600, 2100}, {1400, 1600}, {1000, 1200}};

// Step 4: the description.
extern const qv::modelapi::ModelDescription kDescription;

// Step 7: the model's row of the family table. A shipped model's row stands in
// qv::family::kModels; the sketch's stands in a table of its own, which the
// printer library's lookups take in its place.
inline constexpr uint32_t kSketchModelBit = 0x00800000;  // a model bit no shipped model has
inline constexpr qv::family::FamilyModel kFamily[] = {{"Velmora Sketch", "", kSketchModelBit, 0}};

// Copies the check reads as a rule that fails: the case of the exports' guard (an
// exception inside an export becomes its failure answer).
inline constexpr uint32_t kThrowingCopies = 0xFFFFFFFFu;

}  // namespace qvtest::sketch

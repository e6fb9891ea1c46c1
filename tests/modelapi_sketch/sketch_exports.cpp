// The exports of SketchApi: the option check and the estimates are the sister
// deliverables' shared bodies (modelapi/model_exports.h) over the sketch's C types
// and description; the model of a driver is the sketch's own export, run through the
// one C boundary like every export.
#include "SketchApi.h"
#include "modelapi/codes.h"
#include "modelapi/model_exports.h"
#include "platform/c_boundary.h"
#include "printerlib/printer_type.h"
#include "sketch/sketch_model.h"

namespace {

namespace ma = qv::modelapi;
namespace sk = qvtest::sketch;

// The C types of the header; the sketch has no jobs, bitmaps or windows of its own.
struct Unused {};
struct Api : ma::ExportTypes<char16_t, Unused, SketchOptions, Unused, Unused, Unused, Unused, Unused, Unused> {
  static constexpr const ma::ModelDescription& description = sk::kDescription;
};
using E = ma::ModelExports<Api>;

}  // namespace

extern "C" {

int32_t SketchCheckOption(SketchOptions options) { return E::CheckOption(options); }

int32_t SketchCalcOption(SketchOptions options, int32_t* printTime, int32_t* whiteness) {
  return E::CalcOption(options, printTime, whiteness);
}

int32_t SketchGetModelBit(const char* driverName) {
  return qv::platform::GuardedCall<int32_t>(0, [&] {
    if (driverName == nullptr) return int32_t{0};
    return static_cast<int32_t>(qv::prn::ModelBitOf(driverName, sk::kFamily));
  });
}

}  // extern "C"

// The sketch model's rules and description (see sketch/sketch_model.h).
#include "sketch/sketch_model.h"

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "modelapi/codes.h"
#include "modelapi/option_fields.h"
#include "modelapi/text.h"
#include "sister/description.h"

namespace qvtest::sketch {

namespace {

namespace ma = qv::modelapi;
namespace code = qv::modelapi::code;

SketchOptions Read(const uint8_t* record) {
  SketchOptions o;
  std::memcpy(&o, record, sizeof o);
  return o;
}

// The field table, generated from the record: the family's fields, kinds and
// defaults, but for the ink volume's default.
constexpr auto kFields = ma::OptionFieldsOf<SketchOptions>({{"byInkVolume", 5}});
static_assert(std::size(kFields) == 6);

// The check names every code by its row of the model interfaces' table.
int32_t Check(const uint8_t* record) {
  const SketchOptions o = Read(record);
  if (o.uiCopies == kThrowingCopies) throw std::runtime_error("the sketch's check fails on this record");
  if (o.uiCopies == 0 || o.uiCopies > 999) return code::option::kJobCopies;
  if (o.byPlatenSize >= std::size(kPlatens)) return code::option::kJobPlaten;
  if (o.byInk != 1 && o.byInk != 2) return code::option::kJobInk;
  if (o.byInkVolume < 1 || o.byInkVolume > 10) return code::option::kJobInkVolume;
  return code::kOk;
}

// The frame hands two valid out-pointers.
void Estimate(const uint8_t* record, int32_t* printTime, int32_t* whiteness) {
  const SketchOptions o = Read(record);
  *printTime = o.byInk == 2 ? 150 : 100;
  *whiteness = o.byInk == 2 ? 10 * o.byInkVolume : 0;
}

ma::JobFacts Facts(const uint8_t* record) {
  const SketchOptions o = Read(record);
  ma::JobFacts f;
  f.fileName = std::string(o.szFileName, strnlen(o.szFileName, sizeof o.szFileName));
  f.jobName = std::string(o.szJobName, strnlen(o.szJobName, sizeof o.szJobName));
  f.white = o.byInk == 2;
  f.platenSize = o.byPlatenSize;
  return f;
}

// The area record: the platen in 1/100 inch at bytes 40 and 44.
void Build(const uint8_t* record, bool, bool withParam, uint32_t, ma::OpenRecords* out) {
  const SketchOptions o = Read(record);
  out->area.assign(48, 0);
  std::memcpy(out->area.data() + 40, &kPlatens[o.byPlatenSize][0], 4);
  std::memcpy(out->area.data() + 44, &kPlatens[o.byPlatenSize][1], 4);
  out->param.assign(withParam ? 16 : 0, 0);
}

ma::Canvas CanvasOf(const uint8_t*, const ma::OpenRecords& records) {
  int32_t w = 0;
  int32_t h = 0;
  std::memcpy(&w, records.area.data() + 40, 4);
  std::memcpy(&h, records.area.data() + 44, 4);
  return ma::Canvas{w * 6, h * 6};
}

}  // namespace

constinit const ma::ModelDescription kDescription = [] {
  ma::ModelDescription d = ma::dtg::SisterDescription();
  d.caption = "Sketch";
  d.toolsKey = "SOFTWARE\\Velmora\\Sketch Tools";
  d.modelBit = kSketchModelBit;
  d.enumMask = 0;
  d.languages = ma::text::kUiLanguages;
  d.resourceModule = "SketchApi.dll";
  d.imageLibrary = "SketchImgPrcs.dll";
  d.imageLibraryVersion = 1;
  d.openParam = nullptr;  // no image library in the sketch: the job open is not its road
  d.optionsSize = sizeof(SketchOptions);
  d.optionFields = kFields;
  d.checkOptions = &Check;
  d.estimate = &Estimate;
  d.jobFacts = &Facts;
  d.buildRecords = &Build;
  d.canvas = &CanvasOf;
  return d;
}();

}  // namespace qvtest::sketch

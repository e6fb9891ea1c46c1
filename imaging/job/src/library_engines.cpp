// The job's engines from the colour and halftone libraries: the colour
// converter, the colour tables (LUT) and the halftoner, made in that order
// at open and freed together at close.
#include <cstring>
#include <string>

#include "color/color_lut.h"
#include "halftone/halftoner.h"
#include "job/band_pipeline.h"
#include "platform/paths.h"
#include "stage/color_converter.h"

namespace qv::img {
namespace {

// Two values count as no handle, null and the pointer with all bits set, so a member that was
// never assigned and one holding an all-ones result are both left alone by Valid() and Release().
bool Live(const void* p) { return p != nullptr && p != reinterpret_cast<const void*>(~uintptr_t{0}); }

// Taking the field as an array reference keeps its length of 260 in the type, so sizeof gives the
// whole field and not the size of a pointer.
std::filesystem::path PathOf(const char (&field)[260]) { return platform::PathFromAnsiField(field, sizeof field); }

class LibraryEngines final : public PipelineEngines {
 public:
  // Each later engine is made only while status is not negative, so a failure leaves the remaining
  // members null. The object exists even then, and the caller has to look at *code or Valid()
  // before using it.
  LibraryEngines(const PipelineSetup& s, int32_t* code) {
    const ImgProcessParam& p = *s.param;
    const PrintAreaParam& a = *s.area;
    int32_t status = 0;
    const int32_t keepCopies = (s.greyMode || a.iInk == 1) ? 1 : 0;
    converter_ = CreateColorConverter(p, a, s.width, keepCopies, &status);
    if (status >= 0) {
      // The halftoner opens the native form of the record's ANSI path.
      const std::string tableFile = p.cBH13TBLFilePath[0] ? PathOf(p.cBH13TBLFilePath).string() : std::string();
      // tableFile is a named local so that the pointer from c_str() stays good for the whole call.
      // A record without a table path passes an empty string, not null.
      halftoner_ = CreateHalftoner(p.BinarizationType, p.iResolutionX, p.bInputCMYK, s.pipelineWidth,
                                   p.white.bWhite ? 1 : 0, p.iResolutionY, p.bInputBH13TBL, tableFile.c_str(),
                                   s.plan->layerCount, s.plan->layers, &status);
    }
    if (status >= 0) {
      ColorTablesSetup t;
      t.profilePath = PathOf(p.cProfileFilePath);
      t.improvePath = PathOf(p.cImproveFilePath);
      t.white = p.white.bWhite ? 1 : 0;
      // Either condition is enough: with bColorOff 0 and iWhiteMode 3 the tables are still made
      // with colorOff 1.
      t.colorOff = (p.bColorOff != 0 || p.white.iWhiteMode == 3) ? 1 : 0;
      t.blackOnly = a.iInk == 3 ? 1 : 0;
      t.contrast = p.iContrast;
      t.saturation = p.iSaturation;
      t.brightness = p.iBrightness;
      tables_ = CreateColorTables(t, &status);
    }
    *code = status;
  }
  ~LibraryEngines() override { Release(); }

  bool Valid() const override { return Live(converter_) && IsValidHalftoner(halftoner_) && Live(tables_); }
  int32_t SetInputLine(const uint8_t* rgb, int32_t slot) override {
    // The qualified name is needed because the member of the same name hides the library function
    // inside this class.
    return qv::img::SetInputLine(converter_, rgb, slot);
  }
  int32_t ConvertLine(const uint8_t* rgb, const uint8_t* mask, int32_t width, PlaneLine* planes, int32_t x,
                      int32_t simpleConversion, int32_t slot) override {
    return ConvertRgbLine(tables_, rgb, mask, width, planes, x, 0, simpleConversion, converter_, slot);
  }
  int32_t ConvertCmykLine(const uint8_t* cmyk, PlaneLine* planes, int32_t count, int32_t x) override {
    uint16_t* const four[4] = {planes->wordPlanes[0], planes->wordPlanes[1], planes->wordPlanes[2],
                               planes->wordPlanes[3]};
    return qv::img::ConvertCmykLine(converter_, cmyk, four, count, planes->width, x);
  }
  int32_t HalftoneChainLine(int32_t chain, PlaneLine* input, PlaneLine* output, int32_t lineIndex) override {
    return HalftoneChain(halftoner_, chain, input, output, lineIndex);
  }
  int32_t HalftoneAll(PlaneLine* input, PlaneLine* output, int32_t lineIndex) override {
    return HalftoneBand(halftoner_, input, output, lineIndex);
  }
  // Frees whatever was made, going on after a failed deletion. The halftoner's error takes
  // precedence: with -5 from it and -7 from the converter the answer is -5, and deleting the
  // tables adds no code.
  int32_t Release() override {
    int32_t halftoneRc = 0, converterRc = 0;
    if (IsValidHalftoner(halftoner_)) halftoneRc = DeleteHalftoner(halftoner_);
    if (Live(converter_)) converterRc = DeleteColorConverter(converter_);
    if (Live(tables_)) DeleteColorTables(tables_);
    // Cleared because the destructor calls Release() again after an explicit release and must not
    // find handles that are already freed.
    halftoner_ = nullptr;
    converter_ = nullptr;
    tables_ = nullptr;
    if (halftoneRc < 0) return halftoneRc;
    return converterRc < 0 ? converterRc : 0;
  }

 private:
  ColorConverter* converter_ = nullptr;
  Halftoner* halftoner_ = nullptr;
  ColorTables* tables_ = nullptr;
};

}  // namespace

std::unique_ptr<PipelineEngines> CreateLibraryEngines(const PipelineSetup& setup, int32_t* code) {
  return std::make_unique<LibraryEngines>(setup, code);
}

}  // namespace qv::img

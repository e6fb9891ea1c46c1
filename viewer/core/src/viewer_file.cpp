// The viewer's print file over the shared reader.
#include "viewer/viewer_file.h"

#include <algorithm>
#include <iterator>

#include "qvr800/qvr800_reader.h"
#include "viewer/codes.h"

namespace qv::viewer {

namespace {

// The array is taken by reference so that its length is deduced, and code tables of different
// sizes can share this search.
template <size_t N>
bool In(const int32_t (&codes)[N], int32_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

}  // namespace

// Zero and positive codes are no error. The named codes and the two tables are tested first, and a
// negative code that none of them claims falls through to kDataError.
int32_t ErrorCategory(int32_t code) {
  if (code >= 0) return kNoError;
  if (code == modelapi::tvp::kOpenFailed) return kOpenError;
  if (code == modelapi::tvp::kEmptyFile) return kBlankFile;
  if (In(code::kPassedMemoryCodes, code)) return kMemoryError;
  if (code == modelapi::tvp::kEmptyPath || In(code::kPassedInternalCodes, code)) return kInternalError;
  return kDataError;
}

// Gives the string id for a category. 0 means there is no text, and LoadPrintFile then shows no
// box.
uint16_t CategoryStringId(int32_t category) {
  switch (category) {
    case kDataError: return 574;
    case kInternalError: return 571;
    case kOpenError: return 570;
    case kMemoryError: return 572;
    case kBlankFile: return 575;
    default: return 0;
  }
}

// An unknown type gives an empty text, so its entry in the layer list shows just the number.
const char* LayerKindText(uint8_t type) {
  switch (type) {
    case 1: return "CMYK";
    case 2: return "W";
    case 3: return "W+CMYK";
    default: return "";
  }
}

ViewerFile::ViewerFile(std::u16string_view path) : file_(modelapi::qvr800::kReaderModel, path) {}

int32_t ViewerFile::Load(char16_t (&message)[kMessageUnits], uint8_t whitePlane, uint32_t* background,
                         bool takeBackground) {
  // Cleared before the load, so a load that stops early cannot leave the caller's old colour in
  // place.
  if (takeBackground && background) *background = 0;
  return file_.Load({message, kMessageUnits}, whitePlane, background, false, takeBackground);
}

int32_t ViewerFile::RenderLayerByIndex(int32_t entry, bool whiteImage, uint32_t background) {
  // A layer of type 2 (W) is rendered as white even when the caller did not ask for the white
  // image.
  const bool whiteOnly = whiteImage || file_.GetLayerType(entry) == 2;
  return modelapi::RenderLayerByIndex(file_, entry, whiteOnly, background, modelapi::PreviewOutput::kBgrOverBackground);
}

}  // namespace qv::viewer

// The viewer's print file: the QVR800 print-data reader of the model
// interfaces (the same records, rules, codes, texts and layers), with what the
// viewer adds: its picture of blue, green and red bytes laid over a background
// colour, the message category of a load code, the layer kinds of its list and
// the kept bleed-reduction byte.
#pragma once

#include <cstdint>
#include <string_view>

#include "modelapi/preview.h"
#include "modelapi/tvp_reader.h"

namespace qv::viewer {

// Message categories of a load code and the string each shows (0: none).
enum ErrorCategoryKind : int32_t {
  kNoError = 0,
  kDataError = 1,      // 574 "Tvx3 Data Error"
  kInternalError = 2,  // 571
  kOpenError = 3,      // 570
  kMemoryError = 4,    // 572
  kBlankFile = 5,      // 575 "Tvx3 File is blank."
};
int32_t ErrorCategory(int32_t code);
uint16_t CategoryStringId(int32_t category);

// The viewer's text of a layer type: "CMYK", "W", "W+CMYK" (else empty).
const char* LayerKindText(uint8_t type);

class ViewerFile {
 public:
  static constexpr size_t kMessageUnits = 1024;

  explicit ViewerFile(std::u16string_view path);

  // The viewer's load: header-only clear; the background starts at 0 when
  // takeBackground is set, else at the dialog's colour, and comes back as the
  // job's transparent colour (when set and taken) or 0xFFFFFF for colour-only jobs.
  int32_t Load(char16_t (&message)[kMessageUnits], uint8_t whitePlane, uint32_t* background, bool takeBackground);

  int32_t CountPrintLayers() const { return file_.CountPrintLayers(); }
  uint8_t GetLayerType(int32_t entry) const { return file_.GetLayerType(entry); }
  int32_t CalcPrintTimeFactor() const { return file_.CalcPrintTimeFactor(); }

  // Renders a list entry into the picture: 1, or 0 when there is nothing to
  // render (no picture, no colour buffer, an empty picture). The white-only
  // view is the caller's White Image state, always on for a white layer and
  // never for colour-only jobs.
  int32_t RenderLayerByIndex(int32_t entry, bool whiteImage, uint32_t background);

  // The picture: W x H pixels of blue, green, red without row padding; row 0
  // holds the last lines of the layer (a bottom-up bitmap shows line 0 on top).
  const uint8_t* Picture() const { return file_.preview(); }
  int32_t width() const { return file_.width(); }
  int32_t height() const { return file_.height(); }

  // Driver-settings2 byte 23 as read (0xFE kept).
  uint8_t bleedReduction() const { return file_.Settings2(23); }

  // Every other value the dialogs show.
  const modelapi::CTvpFile& reader() const { return file_; }
  modelapi::CTvpFile& reader() { return file_; }

 private:
  modelapi::CTvpFile file_;
};

}  // namespace qv::viewer

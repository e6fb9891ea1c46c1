// The QVR2 preview colours: eight conversions of a layer's ink samples (and
// white samples) into blue, green, red and opacity, over level, shift, white
// and colour tables. The tables are model data of the preview; the default
// set is made by a small generator (monotone curves and a subtractive colour
// cube) at first use, and every conversion takes its tables as a parameter.
//
// Samples: four bytes a pixel, 0-2 the colour channels and 3 the channel
// that shifts them (8-bit levels, 64 a full cell), and one white byte a
// pixel. Output: four bytes a pixel, 0-2 the colour (the colour entry's
// third, second and first byte) and 3 the opacity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modelapi/tvp_reader.h"

namespace qv::modelapi::qvr2 {

inline constexpr int kPreviewLevels = 65;  // levels 0..64
inline constexpr int kCubeSide = 33;       // colour levels 0..32
inline constexpr size_t kCubeBytes = size_t(kCubeSide) * kCubeSide * kCubeSide * 3;

// A shift table and one level table per colour channel (values 0..255).
struct PreviewLevels {
  uint8_t shift[kPreviewLevels];
  uint8_t channel[3][kPreviewLevels];
};

// The tables of one graphics resolution (600 serves all but 1200).
struct PreviewResolution {
  PreviewLevels levels;
  uint8_t white[kPreviewLevels];  // white opacity by level
  uint8_t colour[kCubeBytes];     // entry at 3267 * i0 + 99 * i1 + 3 * i2
};

// The 1200 lightness step: three lightnesses a pixel.
struct LightnessTables {
  uint8_t shift[kPreviewLevels];
  uint8_t a[kPreviewLevels], b[kPreviewLevels], c[kPreviewLevels];
  uint8_t density[256];
};

struct PreviewTables {
  PreviewResolution r600, r1200;
  LightnessTables lightness;
  // The background member's two level sets and two white tables.
  PreviewLevels backgroundLevels[2];
  uint8_t backgroundWhite[2][kPreviewLevels];
  // The white sample curved: min(trunc(pow(w / 64, 0.333) * 64), 64).
  uint8_t curve[256];
};

// The default tables, generated once.
const PreviewTables& DefaultPreviewTables();
// The curve table (shared by every table set).
void MakeCurveTable(uint8_t (&curve)[256]);

enum class PreviewMember : uint8_t {
  kBase600,
  kBase1200,
  kPlain600,
  kPlain1200,
  kWhiteDrawn600,
  kWhiteDrawn600Reduced,
  kWhiteDrawn1200,
  kWhiteDrawn1200Background,
};

// The member a layer renders with: white-drawn for ink mode 2 with white
// samples and the white-aware flag (by resolution and driver-settings byte 12
// bit 0), else the plain member of its resolution.
PreviewMember ChoosePreviewMember(bool inkMode2, bool whiteSamples, bool whiteAware, bool resolution1200,
                                  bool settings12Bit0);

// count pixels; white may be null (a plain member then works as its
// resolution's base member). background: 0x00BBGGRR (the background member).
void ConvertPreviewPixels(PreviewMember member, const PreviewTables& t, const uint8_t* ink, const uint8_t* white,
                          int32_t count, uint32_t background, uint8_t* out);

// The 1200 lightness step of one ink sample.
void Lightness1200(const LightnessTables& t, const uint8_t* ink, uint8_t out[3]);

// The reader hook: a layer's densities into the file's BGRA preview image.
void RenderPreviewLayer(const CTvpFile& file, const TvpLayer& layer, uint32_t background, uint8_t* preview);
// The same over given tables (tests, benchmarks).
void RenderPreviewLayerWith(const PreviewTables& t, const CTvpFile& file, const TvpLayer& layer, uint32_t background,
                            uint8_t* preview);

}  // namespace qv::modelapi::qvr2

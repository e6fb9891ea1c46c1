// The core printer driver's device records and drawing entry points as its
// rendering plug-ins see them: the device object, the enable-data table of
// hooked functions, the device capabilities, band headers and band
// parameters, and the types of the 29 drawing functions a plug-in may hook.
//
// Graphics objects (surfaces' helpers, brushes, paths, fonts...) are opaque:
// a plug-in only hands them on. A surface carries the device object of its
// device (dhpdev); functions that take a device handle take the device object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap_info_header.h"
#include "platform/spooler.h"

namespace qv::platform::unidrv {

using Bool = int32_t;  // the host's BOOL: 0 false, any other value true

// The version of the plug-in interface a plug-in's enable data reports.
inline constexpr uint32_t kPrinterOemIntfVersion = 0x00010000u;
// A device capability bit: the device does its own colour management.
inline constexpr uint32_t kGcapsIcm = 0x02000000u;
// Standard variables a plug-in may ask the driver for.
inline constexpr uint32_t kSviCopies = 3;

struct PointL {
  int32_t x;
  int32_t y;
};
struct RectL {
  int32_t left, top, right, bottom;
};
static_assert(sizeof(PointL) == 8 && sizeof(RectL) == 16);

// The device object the driver hands every plug-in call. pdevOEM is the
// plug-in's own per-device record (what EnablePDEV returned).
struct DevObj {
  uint32_t dwSize = sizeof(DevObj);
  void* pdevOEM = nullptr;
  void* hEngine = nullptr;
  PrinterHandle hPrinter = nullptr;
  void* hOEM = nullptr;
  const void* pPublicDM = nullptr;  // the public devmode
  void* pOEMDM = nullptr;           // the plug-in's private devmode
  const void* pDrvProcs = nullptr;
};

// A drawing surface: what GDI passes to the hooks. dhpdev names the device.
struct SurfObj {
  DevObj* dhpdev = nullptr;
  PointL size{};
};

// Opaque graphics objects handed on by the hooks.
struct BrushObj;
struct ClipObj;
struct XlateObj;
struct XformObj;
struct PathObj;
struct StrObj;
struct FontObj;
struct LineAttrs;
struct ColorAdjustment;
struct BlendObj;
struct TriVertex;
struct GlyphData;
struct PointFix;

// The DDI function indexes a plug-in hooks.
enum DdiIndex : uint32_t {
  kIndexRealizeBrush = 12,
  kIndexDitherColor = 13,
  kIndexStrokePath = 14,
  kIndexFillPath = 15,
  kIndexStrokeAndFillPath = 16,
  kIndexPaint = 17,
  kIndexBitBlt = 18,
  kIndexCopyBits = 19,
  kIndexStretchBlt = 20,
  kIndexTextOut = 23,
  kIndexEscape = 24,
  kIndexQueryFont = 26,
  kIndexQueryFontTree = 27,
  kIndexQueryFontData = 28,
  kIndexLineTo = 31,
  kIndexSendPage = 32,
  kIndexStartPage = 33,
  kIndexEndDoc = 34,
  kIndexStartDoc = 35,
  kIndexGetGlyphMode = 37,
  kIndexFontManagement = 47,
  kIndexQueryAdvanceWidths = 53,
  kIndexStartBanding = 57,
  kIndexNextBand = 58,
  kIndexGradientFill = 68,
  kIndexStretchBltRop = 69,
  kIndexPlgBlt = 70,
  kIndexAlphaBlend = 71,
  kIndexTransparentBlt = 74,
};

// The 29 drawing functions, by index.
using PfnRealizeBrush = Bool (*)(BrushObj* brush, SurfObj* target, SurfObj* pattern, SurfObj* mask, XlateObj* xlate,
                                 uint32_t hatch);
using PfnDitherColor = uint32_t (*)(DevObj* dev, uint32_t mode, uint32_t rgb, uint32_t* dither);
using PfnStrokePath = Bool (*)(SurfObj* surf, PathObj* path, ClipObj* clip, XformObj* xform, BrushObj* brush,
                               PointL* brushOrg, LineAttrs* line, uint32_t mix);
using PfnFillPath = Bool (*)(SurfObj* surf, PathObj* path, ClipObj* clip, BrushObj* brush, PointL* brushOrg,
                             uint32_t mix, uint32_t options);
using PfnStrokeAndFillPath = Bool (*)(SurfObj* surf, PathObj* path, ClipObj* clip, XformObj* xform, BrushObj* stroke,
                                      LineAttrs* line, BrushObj* fill, PointL* brushOrg, uint32_t mix,
                                      uint32_t options);
using PfnPaint = Bool (*)(SurfObj* surf, ClipObj* clip, BrushObj* brush, PointL* brushOrg, uint32_t mix);
using PfnBitBlt = Bool (*)(SurfObj* target, SurfObj* source, SurfObj* mask, ClipObj* clip, XlateObj* xlate,
                           RectL* targetRect, PointL* sourcePoint, PointL* maskPoint, BrushObj* brush, PointL* brushOrg,
                           uint32_t rop4);
using PfnCopyBits = Bool (*)(SurfObj* target, SurfObj* source, ClipObj* clip, XlateObj* xlate, RectL* targetRect,
                             PointL* sourcePoint);
using PfnStretchBlt = Bool (*)(SurfObj* target, SurfObj* source, SurfObj* mask, ClipObj* clip, XlateObj* xlate,
                               ColorAdjustment* adjust, PointL* halftoneOrg, RectL* targetRect, RectL* sourceRect,
                               PointL* maskPoint, uint32_t mode);
using PfnTextOut = Bool (*)(SurfObj* surf, StrObj* text, FontObj* font, ClipObj* clip, RectL* extra, RectL* opaque,
                            BrushObj* fore, BrushObj* back, PointL* org, uint32_t mix);
using PfnEscape = uint32_t (*)(SurfObj* surf, uint32_t escape, uint32_t inSize, void* in, uint32_t outSize, void* out);
using PfnQueryFont = void* (*)(DevObj* dev, uintptr_t file, uint32_t face, uintptr_t* id);
using PfnQueryFontTree = void* (*)(DevObj* dev, uintptr_t file, uint32_t face, uint32_t mode, uintptr_t* id);
using PfnQueryFontData = int32_t (*)(DevObj* dev, FontObj* font, uint32_t mode, uintptr_t glyph, GlyphData* data,
                                     void* buffer, uint32_t size);
using PfnLineTo = Bool (*)(SurfObj* surf, ClipObj* clip, BrushObj* brush, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2, RectL* bounds, uint32_t mix);
using PfnSendPage = Bool (*)(SurfObj* surf);
using PfnStartPage = Bool (*)(SurfObj* surf);
using PfnEndDoc = Bool (*)(SurfObj* surf, uint32_t flags);
using PfnStartDoc = Bool (*)(SurfObj* surf, const char16_t* docName, uint32_t jobId);
using PfnGetGlyphMode = uint32_t (*)(DevObj* dev, FontObj* font);
using PfnFontManagement = uint32_t (*)(SurfObj* surf, FontObj* font, uint32_t mode, uint32_t inSize, void* in,
                                       uint32_t outSize, void* out);
using PfnQueryAdvanceWidths = Bool (*)(DevObj* dev, FontObj* font, uint32_t mode, uintptr_t* glyphs, void* widths,
                                       uint32_t count);
using PfnStartBanding = Bool (*)(SurfObj* surf, PointL* org);
using PfnNextBand = Bool (*)(SurfObj* surf, PointL* org);
using PfnGradientFill = Bool (*)(SurfObj* surf, ClipObj* clip, XlateObj* xlate, TriVertex* vertices,
                                 uint32_t vertexCount, void* mesh, uint32_t meshCount, RectL* bounds, PointL* ditherOrg,
                                 uint32_t mode);
using PfnStretchBltRop = Bool (*)(SurfObj* target, SurfObj* source, SurfObj* mask, ClipObj* clip, XlateObj* xlate,
                                  ColorAdjustment* adjust, PointL* halftoneOrg, RectL* targetRect, RectL* sourceRect,
                                  PointL* maskPoint, uint32_t mode, BrushObj* brush, uint32_t rop4);
using PfnPlgBlt = Bool (*)(SurfObj* target, SurfObj* source, SurfObj* mask, ClipObj* clip, XlateObj* xlate,
                           ColorAdjustment* adjust, PointL* brushOrg, PointFix* targetPoints, RectL* sourceRect,
                           PointL* maskPoint, uint32_t mode);
using PfnAlphaBlend = Bool (*)(SurfObj* target, SurfObj* source, ClipObj* clip, XlateObj* xlate, RectL* targetRect,
                               RectL* sourceRect, BlendObj* blend);
using PfnTransparentBlt = Bool (*)(SurfObj* target, SurfObj* source, ClipObj* clip, XlateObj* xlate, RectL* targetRect,
                                   RectL* sourceRect, uint32_t transparent, uint32_t reserved);

// A generic entry of the function table; the index says which type it has.
using Pfn = void (*)();

struct DrvFn {
  uint32_t iFunc;
  Pfn pfn;
};

// A driver's (or plug-in's) table of hooked functions.
struct DrvEnableData {
  uint32_t iDriverVersion = 0;
  uint32_t c = 0;
  DrvFn* pdrvfn = nullptr;
};

// Finds the function of an index in a table; null when the table lacks it.
inline Pfn FindDrvFn(const DrvEnableData& data, uint32_t index) {
  for (uint32_t i = 0; data.pdrvfn && i < data.c; ++i)
    if (data.pdrvfn[i].iFunc == index) return data.pdrvfn[i].pfn;
  return nullptr;
}

// The device capabilities EnablePDEV may change (only flGraphicsCaps is read).
struct DevInfo {
  uint32_t flGraphicsCaps = 0;
  uint32_t cFonts = 0;
  uint32_t iDitherFormat = 0;
  uint32_t cxDither = 0;
  uint32_t cyDither = 0;
  uint32_t flGraphicsCaps2 = 0;
};

// A band's bitmap header, as the host lays it out (40 bytes).
using BitmapInfoHeader = platform::BitmapInfoHeader;

// A band's parameters for ImageProcessing: its top-left position on the page
// and whether it is blank (then the pixels are not worth reading).
struct IpParams {
  uint32_t dwSize = sizeof(IpParams);
  PointL ptOffset{};
  const char* pHalftoneOption = nullptr;
  Bool bBanding = 0;
  Bool bBlankBand = 0;
};

// Row stride of a band bitmap: rows padded to 4 bytes.
constexpr size_t BandStride(uint32_t width, uint32_t bitsPerPixel) {
  return ((size_t(width) * bitsPerPixel + 31) / 32) * 4;
}

}  // namespace qv::platform::unidrv

// The rendering plug-in object, its class factory, the 29 drawing hooks and
// the buffered spool output.
#include "driver/internal/oem_uni.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "driver/messages.h"
#include "driver/private_devmode.h"
#include "platform/code_page.h"
#include "platform/com/class_factory.h"
#include "platform/last_error.h"
#include "driver/render_job.h"

namespace qv::driver {

namespace qp = qv::platform;
namespace com = qv::platform::com;
using namespace unidrv;

namespace {

// Null goes in and null comes out in both overloads, so a hook called without a device or surface,
// or before pdevOEM is set, reaches QV_PASS with no record and answers 0 instead of following a
// null pointer.
OemPdev* PdevOf(DevObj* dev) { return dev ? static_cast<OemPdev*>(dev->pdevOEM) : nullptr; }
OemPdev* PdevOf(SurfObj* surf) { return surf ? PdevOf(surf->dhpdev) : nullptr; }

// The hook table: order, DDI index. Each hook ends in the driver's own function
// of its index, found in the device's record at the hook's position.
constexpr uint32_t kHookIndexes[kHookCount] = {kIndexRealizeBrush,
                                               kIndexDitherColor,
                                               kIndexCopyBits,
                                               kIndexBitBlt,
                                               kIndexStretchBlt,
                                               kIndexTextOut,
                                               kIndexStrokePath,
                                               kIndexFillPath,
                                               kIndexStrokeAndFillPath,
                                               kIndexPaint,
                                               kIndexLineTo,
                                               kIndexStartPage,
                                               kIndexSendPage,
                                               kIndexEscape,
                                               kIndexStartDoc,
                                               kIndexEndDoc,
                                               kIndexNextBand,
                                               kIndexStartBanding,
                                               kIndexQueryFont,
                                               kIndexQueryFontTree,
                                               kIndexQueryFontData,
                                               kIndexQueryAdvanceWidths,
                                               kIndexFontManagement,
                                               kIndexGetGlyphMode,
                                               kIndexStretchBltRop,
                                               kIndexPlgBlt,
                                               kIndexTransparentBlt,
                                               kIndexAlphaBlend,
                                               kIndexGradientFill};

constexpr int kNotHooked = -1;  // an index the table has no slot for
// Searches the hook table at compile time. kIndexCopyBits stands third in kHookIndexes, so its
// position is 2, and EnablePDEV files the driver's copy function in slot 2 of pfnUnidrv.
constexpr int PositionOf(uint32_t index) {
  for (int i = 0; i < kHookCount; ++i)
    if (kHookIndexes[i] == index) return i;
  return kNotHooked;
}

// The slot is worked out by the compiler, so a hook whose index is not in kHookIndexes does not
// build. Fn is not checked against the stored pointer: it must be the exact signature of the
// driver's function for that index.
template <uint32_t Index, class Fn>
Fn Unidrv(OemPdev* pdev) {
  constexpr int at = PositionOf(Index);
  static_assert(at != kNotHooked);
  return pdev ? reinterpret_cast<Fn>(pdev->pfnUnidrv[at]) : nullptr;
}

// A pass-through hook: the driver's function of the index with the same
// arguments; a device without it answers 0.
#define QV_PASS(Index, Type, pdevExpr, ...)                    \
  do {                                                         \
    auto fn = Unidrv<Index, Type>(pdevExpr);                   \
    return fn ? fn(__VA_ARGS__) : decltype(fn(__VA_ARGS__))(); \
  } while (0)

// The one hook that passes nothing on: it answers 1 and leaves the brush untouched, although
// EnablePDEV looks up the driver's own function for its slot as well.
Bool OEMRealizeBrush(BrushObj*, SurfObj*, SurfObj*, SurfObj*, XlateObj*, uint32_t) { return 1; }
uint32_t OEMDitherColor(DevObj* d, uint32_t m, uint32_t rgb, uint32_t* out) {
  QV_PASS(kIndexDitherColor, PfnDitherColor, PdevOf(d), d, m, rgb, out);
}
// The record is taken from the target surface, here and in the other hooks that have both a target
// and a source; the source's device is not looked at.
Bool OEMCopyBits(SurfObj* t, SurfObj* s, ClipObj* c, XlateObj* x, RectL* r, PointL* p) {
  QV_PASS(kIndexCopyBits, PfnCopyBits, PdevOf(t), t, s, c, x, r, p);
}
Bool OEMBitBlt(SurfObj* t, SurfObj* s, SurfObj* m, ClipObj* c, XlateObj* x, RectL* r, PointL* sp, PointL* mp,
               BrushObj* b, PointL* bo, uint32_t rop) {
  QV_PASS(kIndexBitBlt, PfnBitBlt, PdevOf(t), t, s, m, c, x, r, sp, mp, b, bo, rop);
}
Bool OEMStretchBlt(SurfObj* t, SurfObj* s, SurfObj* m, ClipObj* c, XlateObj* x, ColorAdjustment* a, PointL* h,
                   RectL* tr, RectL* sr, PointL* mp, uint32_t mode) {
  QV_PASS(kIndexStretchBlt, PfnStretchBlt, PdevOf(t), t, s, m, c, x, a, h, tr, sr, mp, mode);
}
Bool OEMTextOut(SurfObj* s, StrObj* t, FontObj* f, ClipObj* c, RectL* e, RectL* o, BrushObj* fg, BrushObj* bg,
                PointL* org, uint32_t mix) {
  QV_PASS(kIndexTextOut, PfnTextOut, PdevOf(s), s, t, f, c, e, o, fg, bg, org, mix);
}
Bool OEMStrokePath(SurfObj* s, PathObj* p, ClipObj* c, XformObj* x, BrushObj* b, PointL* bo, LineAttrs* l,
                   uint32_t mix) {
  QV_PASS(kIndexStrokePath, PfnStrokePath, PdevOf(s), s, p, c, x, b, bo, l, mix);
}
Bool OEMFillPath(SurfObj* s, PathObj* p, ClipObj* c, BrushObj* b, PointL* bo, uint32_t mix, uint32_t opt) {
  QV_PASS(kIndexFillPath, PfnFillPath, PdevOf(s), s, p, c, b, bo, mix, opt);
}
Bool OEMStrokeAndFillPath(SurfObj* s, PathObj* p, ClipObj* c, XformObj* x, BrushObj* st, LineAttrs* l, BrushObj* f,
                          PointL* bo, uint32_t mix, uint32_t opt) {
  QV_PASS(kIndexStrokeAndFillPath, PfnStrokeAndFillPath, PdevOf(s), s, p, c, x, st, l, f, bo, mix, opt);
}
Bool OEMPaint(SurfObj* s, ClipObj* c, BrushObj* b, PointL* bo, uint32_t mix) {
  QV_PASS(kIndexPaint, PfnPaint, PdevOf(s), s, c, b, bo, mix);
}
Bool OEMLineTo(SurfObj* s, ClipObj* c, BrushObj* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, RectL* r,
               uint32_t mix) {
  QV_PASS(kIndexLineTo, PfnLineTo, PdevOf(s), s, c, b, x1, y1, x2, y2, r, mix);
}
Bool OEMStartPage(SurfObj* s) { QV_PASS(kIndexStartPage, PfnStartPage, PdevOf(s), s); }
Bool OEMSendPage(SurfObj* s) { QV_PASS(kIndexSendPage, PfnSendPage, PdevOf(s), s); }
uint32_t OEMEscape(SurfObj* s, uint32_t e, uint32_t ci, void* in, uint32_t co, void* out) {
  QV_PASS(kIndexEscape, PfnEscape, PdevOf(s), s, e, ci, in, co, out);
}
// Keeps the document name as the job name: ANSI, at most 127 bytes and the
// terminator, never cut inside a character. The field is read as a
// zero-terminated text, so a 128-byte name would leave it without an end.
Bool OEMStartDoc(SurfObj* s, const char16_t* name, uint32_t jobId) {
  OemPdev* pdev = PdevOf(s);
  // Without a name the field keeps what it held; the driver's own function is still called below,
  // with the null name.
  if (pdev && name) {
    // The reference to an array of exactly 128 keeps sizeof at the full field size and stops the
    // build if the field's length changes. MakeJobRecords copies this name into the job settings
    // before it rebuilds printAreaParam, so the name has to be here before the first band opens
    // the job.
    char(&field)[128] = pdev->printAreaParam.szJobName;
    std::memset(field, 0, sizeof field);
    (void)qp::Utf16ToAnsi(std::u16string_view(name), field, sizeof field);
  }
  QV_PASS(kIndexStartDoc, PfnStartDoc, pdev, s, name, jobId);
}
Bool OEMEndDoc(SurfObj* s, uint32_t f) { QV_PASS(kIndexEndDoc, PfnEndDoc, PdevOf(s), s, f); }
Bool OEMNextBand(SurfObj* s, PointL* p) { QV_PASS(kIndexNextBand, PfnNextBand, PdevOf(s), s, p); }
Bool OEMStartBanding(SurfObj* s, PointL* p) { QV_PASS(kIndexStartBanding, PfnStartBanding, PdevOf(s), s, p); }
void* OEMQueryFont(DevObj* d, uintptr_t f, uint32_t face, uintptr_t* id) {
  QV_PASS(kIndexQueryFont, PfnQueryFont, PdevOf(d), d, f, face, id);
}
void* OEMQueryFontTree(DevObj* d, uintptr_t f, uint32_t face, uint32_t m, uintptr_t* id) {
  QV_PASS(kIndexQueryFontTree, PfnQueryFontTree, PdevOf(d), d, f, face, m, id);
}
int32_t OEMQueryFontData(DevObj* d, FontObj* f, uint32_t m, uintptr_t g, GlyphData* gd, void* b, uint32_t n) {
  QV_PASS(kIndexQueryFontData, PfnQueryFontData, PdevOf(d), d, f, m, g, gd, b, n);
}
Bool OEMQueryAdvanceWidths(DevObj* d, FontObj* f, uint32_t m, uintptr_t* g, void* w, uint32_t n) {
  QV_PASS(kIndexQueryAdvanceWidths, PfnQueryAdvanceWidths, PdevOf(d), d, f, m, g, w, n);
}
uint32_t OEMFontManagement(SurfObj* s, FontObj* f, uint32_t m, uint32_t ci, void* in, uint32_t co, void* out) {
  QV_PASS(kIndexFontManagement, PfnFontManagement, PdevOf(s), s, f, m, ci, in, co, out);
}
uint32_t OEMGetGlyphMode(DevObj* d, FontObj* f) { QV_PASS(kIndexGetGlyphMode, PfnGetGlyphMode, PdevOf(d), d, f); }
Bool OEMStretchBltROP(SurfObj* t, SurfObj* s, SurfObj* m, ClipObj* c, XlateObj* x, ColorAdjustment* a, PointL* h,
                      RectL* tr, RectL* sr, PointL* mp, uint32_t mode, BrushObj* b, uint32_t rop) {
  QV_PASS(kIndexStretchBltRop, PfnStretchBltRop, PdevOf(t), t, s, m, c, x, a, h, tr, sr, mp, mode, b, rop);
}
Bool OEMPlgBlt(SurfObj* t, SurfObj* s, SurfObj* m, ClipObj* c, XlateObj* x, ColorAdjustment* a, PointL* bo,
               PointFix* tp, RectL* sr, PointL* mp, uint32_t mode) {
  QV_PASS(kIndexPlgBlt, PfnPlgBlt, PdevOf(t), t, s, m, c, x, a, bo, tp, sr, mp, mode);
}
Bool OEMTransparentBlt(SurfObj* t, SurfObj* s, ClipObj* c, XlateObj* x, RectL* tr, RectL* sr, uint32_t tc, uint32_t r) {
  QV_PASS(kIndexTransparentBlt, PfnTransparentBlt, PdevOf(t), t, s, c, x, tr, sr, tc, r);
}
Bool OEMAlphaBlend(SurfObj* t, SurfObj* s, ClipObj* c, XlateObj* x, RectL* tr, RectL* sr, BlendObj* b) {
  QV_PASS(kIndexAlphaBlend, PfnAlphaBlend, PdevOf(t), t, s, c, x, tr, sr, b);
}
Bool OEMGradientFill(SurfObj* s, ClipObj* c, XlateObj* x, TriVertex* v, uint32_t nv, void* m, uint32_t nm, RectL* r,
                     PointL* d, uint32_t mode) {
  QV_PASS(kIndexGradientFill, PfnGradientFill, PdevOf(s), s, c, x, v, nv, m, nm, r, d, mode);
}
#undef QV_PASS

// Hides a hook's signature so that all hooks fit one table. The pointer may only be called after a
// cast back to its true type.
template <class F>
Pfn AsPfn(F f) {
  return reinterpret_cast<Pfn>(f);
}

// EnableDriver hands out the address of this table, so it has to outlive the call. A hook placed
// beside the wrong index would still compile, because AsPfn has removed the signature.
DrvFn kHookTable[kHookCount] = {
    {kIndexRealizeBrush, AsPfn(&OEMRealizeBrush)},
    {kIndexDitherColor, AsPfn(&OEMDitherColor)},
    {kIndexCopyBits, AsPfn(&OEMCopyBits)},
    {kIndexBitBlt, AsPfn(&OEMBitBlt)},
    {kIndexStretchBlt, AsPfn(&OEMStretchBlt)},
    {kIndexTextOut, AsPfn(&OEMTextOut)},
    {kIndexStrokePath, AsPfn(&OEMStrokePath)},
    {kIndexFillPath, AsPfn(&OEMFillPath)},
    {kIndexStrokeAndFillPath, AsPfn(&OEMStrokeAndFillPath)},
    {kIndexPaint, AsPfn(&OEMPaint)},
    {kIndexLineTo, AsPfn(&OEMLineTo)},
    {kIndexStartPage, AsPfn(&OEMStartPage)},
    {kIndexSendPage, AsPfn(&OEMSendPage)},
    {kIndexEscape, AsPfn(&OEMEscape)},
    {kIndexStartDoc, AsPfn(&OEMStartDoc)},
    {kIndexEndDoc, AsPfn(&OEMEndDoc)},
    {kIndexNextBand, AsPfn(&OEMNextBand)},
    {kIndexStartBanding, AsPfn(&OEMStartBanding)},
    {kIndexQueryFont, AsPfn(&OEMQueryFont)},
    {kIndexQueryFontTree, AsPfn(&OEMQueryFontTree)},
    {kIndexQueryFontData, AsPfn(&OEMQueryFontData)},
    {kIndexQueryAdvanceWidths, AsPfn(&OEMQueryAdvanceWidths)},
    {kIndexFontManagement, AsPfn(&OEMFontManagement)},
    {kIndexGetGlyphMode, AsPfn(&OEMGetGlyphMode)},
    {kIndexStretchBltRop, AsPfn(&OEMStretchBltROP)},
    {kIndexPlgBlt, AsPfn(&OEMPlgBlt)},
    {kIndexTransparentBlt, AsPfn(&OEMTransparentBlt)},
    {kIndexAlphaBlend, AsPfn(&OEMAlphaBlend)},
    {kIndexGradientFill, AsPfn(&OEMGradientFill)},
};

// GetImplementedMethod compares with these names exactly, letter case included. A listed name does
// not promise any work: Compression, for one, is listed and answers kENotImpl.
constexpr std::string_view kImplementedMethods[] = {
    "CommandCallback",    "Compression",       "DisableDriver", "DisablePDEV",   "DriverDMS",      "DevMode",
    "DownloadFontHeader", "DownloadCharGlyph", "EnableDriver",  "EnablePDEV",    "FilterGraphics", "GetInfo",
    "HalftonePattern",    "ImageProcessing",   "MemoryUsage",   "OutputCharStr", "ResetPDEV",      "SendFontCmd",
    "TextOutAsBitmap",    "TTDownloadMethod",  "TTYGetInfo",    "WritePrinter"};

}  // namespace

// --- IOemUni ---

com::ServerCounts& RenderServer() {
  // Built at the first call, which C++ makes safe between threads, so the counts do not depend on
  // the order in which other statics are set up.
  static com::ServerCounts counts;
  return counts;
}

// The needed size is set before the buffer is checked, so a caller can ask with a null buffer,
// read 4 from *needed and call again with room for it.
HResult IOemUni::GetInfo(uint32_t mode, void* buffer, uint32_t size, uint32_t* needed) {
  if (!needed) {
    qp::SetLastError(qp::kErrorInvalidParameter);
    return qp::kEFail;
  }
  if (mode == kOemGiGetSignature || mode == kOemGiGetVersion) {
    *needed = 4;
    if (!buffer || size < 4) {
      qp::SetLastError(qp::kErrorInsufficientBuffer);
      return qp::kEFail;
    }
    const uint32_t value = mode == kOemGiGetSignature ? kOemSignature : kOemVersion;
    // Copied as bytes because the caller's buffer need not be aligned for a 32-bit value.
    std::memcpy(buffer, &value, 4);
    return qp::kSOk;
  }
  // Only the size is told here: the query fails, and the buffer and the last error stay as they
  // were.
  if (mode == kOemGiGetPublisherInfo) {
    *needed = 8;
    return qp::kEFail;
  }
  qp::SetLastError(qp::kErrorInvalidParameter);
  return qp::kEFail;
}

HResult IOemUni::DevMode(uint32_t mode, platform::OemDmParam* param) { return hrOEMDevMode(mode, param); }

// Gives the driver a pointer to the static hook table, not a copy. The version and the count have
// to go with it, since the count is what bounds the table.
HResult IOemUni::EnableDriver(uint32_t, uint32_t, DrvEnableData* data) {
  if (!data) return qp::kEFail;
  data->iDriverVersion = kPrinterOemIntfVersion;
  data->c = kHookCount;
  data->pdrvfn = kHookTable;
  return qp::kSOk;
}

// Lets go of the helper only. Device records are not touched here; each is freed by its own
// DisablePDEV.
HResult IOemUni::DisableDriver() {
  DropHelper();
  return qp::kSOk;
}

HResult IOemUni::EnablePDEV(DevObj*, const char16_t*, uint32_t, void*, uint32_t, GdiInfo*, uint32_t, DevInfo* devInfo,
                            DrvEnableData* driverFunctions, void** pdevOut) {
  // Cleared first, so that a failed allocation leaves the caller a null record and not an old
  // pointer.
  if (pdevOut) *pdevOut = nullptr;
  // The non-throwing form turns lack of memory into kEFail, as the callers of this interface
  // expect a result code and not an exception.
  auto* pdev = new (std::nothrow) OemPdev();
  if (!pdev) return qp::kEFail;
  // Added with an OR, so the capabilities already set in the device info stay.
  if (devInfo) devInfo->flGraphicsCaps |= kGcapsIcm;
  // Slot i belongs to kHookIndexes[i], the same numbering PositionOf uses, and this must hold for
  // the hooks to find the right function. Without a function table every slot is null and the
  // pass-through hooks answer 0.
  for (int i = 0; i < kHookCount; ++i)
    pdev->pfnUnidrv[i] = driverFunctions ? FindDrvFn(*driverFunctions, kHookIndexes[i]) : nullptr;
  // Ownership leaves with the pointer: the record lives until DisablePDEV deletes it.
  if (pdevOut) *pdevOut = pdev;
  return qp::kSOk;
}

HResult IOemUni::DisablePDEV(DevObj* dev) {
  OemPdev* pdev = PdevOf(dev);
  if (pdev) {
    // Must come before the buffer is looked at. If the job still has its temporary files, this
    // already cancels the spool job and empties the buffer, and the test below then finds nothing
    // to do. That test matters for a job whose page end has already closed it.
    AbandonRenderJob(*pdev);
    // Bytes still waiting, or an output that stopped, mean the job's end
    // never reached the spool: its bytes are dropped with the device and the
    // spool job is cancelled, so no cut job is delivered and nothing of it
    // stands in front of another device's job.
    if (pdev->output.buffered() > 0 || (pdev->output.stopped() && !pdev->output.cancelled()))
      pdev->output.CancelJob(dev->hPrinter);
    delete pdev;
    // A second call for the same device then finds no record and does nothing, where it would
    // otherwise delete the record twice.
    dev->pdevOEM = nullptr;
  }
  return qp::kSOk;
}

HResult IOemUni::ResetPDEV(DevObj* oldDev, DevObj* newDev) {
  OemPdev* from = PdevOf(oldDev);
  OemPdev* to = PdevOf(newDev);
  // Hands a running job from the old device to the new one. The two records must differ: copied
  // onto itself, a record would lose its own job in the clearing that follows.
  if (from && to && from != to) {
    *to = *from;
    // The running job's output context and its unsent bytes now follow the
    // new device.
    if (to->tempFiles) to->tempFiles->pdevobj = newDev;
    // After the copy both records point at the same job, files and writer. Clearing the old ones
    // leaves a single owner; otherwise DisablePDEV on the old device would close the job the new
    // one is still using.
    from->job = nullptr;
    from->tempFiles = nullptr;
    from->transWriter = nullptr;
    // Bytes left waiting in the old record would make its DisablePDEV cancel the spool job that
    // now continues on the new device.
    from->output = SpoolBuffer{};
  }
  return qp::kSOk;
}

// The helper has to be here before any page is drawn: without it FilterGraphics answers kSFalse
// and the page-end command is passed over.
HResult IOemUni::PublishDriverInterface(com::IUnknown* driverInterface) { return TakeHelper(driverInterface); }

// An unknown or null name gives kSFalse, which counts as success in COM, so a caller has to
// compare with kSOk and not merely test for failure.
HResult IOemUni::GetImplementedMethod(const char* name) {
  if (!name) return qp::kSFalse;
  const std::string_view n(name);
  return std::find(std::begin(kImplementedMethods), std::end(kImplementedMethods), n) != std::end(kImplementedMethods)
             ? qp::kSOk
             : qp::kSFalse;
}

HResult IOemUni::DriverDMS(void*, void*, uint32_t, uint32_t*) { return qp::kENotImpl; }

// The answer is kSOk whatever happens, so a failed flush or page end shows only in the logged
// message and the cancelled spool job.
HResult IOemUni::CommandCallback(DevObj* dev, uint32_t command, uint32_t, int32_t*, int32_t* result) {
  if (result) *result = 0;
  OemPdev* pdev = PdevOf(dev);
  // An output that was already cancelled flushes as true, so a job given up earlier is not
  // reported a second time here. A stopped output flushes as false and is reported and cancelled
  // now.
  if (command == 11) {
    // The job end's flush carries the job's last bytes: refused, the job is
    // cut, so the spool job is cancelled as well as reported.
    if (pdev && !pdev->output.Flush(dev->hPrinter)) {
      TVLog(kRenderSpoolWrite);
      pdev->output.CancelJob(dev->hPrinter);
    }
  } else if (command == 21) {
    // The result can be dropped because EndRenderPage logs its own failures and cancels the spool
    // job itself. Repeating the command is harmless: the page's ended mark makes the second call
    // return at once.
    if (helper() && pdev) (void)EndRenderPage(*pdev);
  } else if (command == 100 || command == 108) {
    const auto* dm = dev ? static_cast<const PrivateDevmode*>(dev->pOEMDM) : nullptr;
    if (pdev && dm) {
      // Only devmode resolution 1 gives 3; every other value gives 0, for both axes alike.
      // MakeJobRecords builds the whole record anew when the job opens.
      const int32_t r = dm->iResolution == 1 ? 3 : 0;
      pdev->imgProcessParam.iResolutionX = r;
      pdev->imgProcessParam.iResolutionY = r;
    }
  } else if (command >= 200) {
    // The command number itself is the platen id: command 205 selects platen 205. It has to arrive
    // before the first band, when MakeJobRecords looks the id up in the platen table.
    if (pdev) pdev->platenId = int32_t(command);
  }
  return qp::kSOk;
}

// *result carries a mark, not a buffer: ProcessBand sets it to 1 for a band it accepts and to
// null, together with kEFail, for one it refuses.
HResult IOemUni::ImageProcessing(DevObj* dev, uint8_t* pixels, BitmapInfoHeader* header, uint8_t*, uint32_t,
                                 IpParams* params, uint8_t** result) {
  return ProcessBand(dev, pixels, header, params, result, helper());
}

HResult IOemUni::FilterGraphics(DevObj* dev, uint8_t* buffer, uint32_t length) {
  uint32_t written = 0;
  if (!helper()) return qp::kSFalse;
  HResult hr = helper()->DrvWriteSpoolBuf(dev, buffer, length, &written);
  // A short write is a failure too. As written starts at 0, a helper that reports success without
  // setting the count is also treated as short, unless length is 0.
  return qp::Succeeded(hr) && written == length ? qp::kSOk : qp::kSFalse;
}

HResult IOemUni::Compression(DevObj*, uint8_t*, uint8_t*, uint32_t, uint32_t, int32_t*) { return qp::kENotImpl; }
HResult IOemUni::HalftonePattern(DevObj*, uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t) {
  return qp::kENotImpl;
}
HResult IOemUni::MemoryUsage(DevObj*, void*) { return qp::kENotImpl; }
HResult IOemUni::TTYGetInfo(DevObj*, uint32_t, void*, uint32_t, uint32_t*) { return qp::kENotImpl; }
HResult IOemUni::DownloadFontHeader(DevObj*, void*, uint32_t*) { return qp::kENotImpl; }
HResult IOemUni::DownloadCharGlyph(DevObj*, void*, uintptr_t, uint32_t*, uint32_t*) { return qp::kENotImpl; }
HResult IOemUni::TTDownloadMethod(DevObj*, void*, uint32_t*) { return qp::kENotImpl; }
HResult IOemUni::OutputCharStr(DevObj*, void*, uint32_t, uint32_t, void*) { return qp::kENotImpl; }
HResult IOemUni::SendFontCmd(DevObj*, void*, void*) { return qp::kENotImpl; }
HResult IOemUni::TextOutAsBitmap(SurfObj*, StrObj*, FontObj*, ClipObj*, RectL*, RectL*, BrushObj*, BrushObj*, PointL*,
                                 uint32_t) {
  return qp::kENotImpl;
}

namespace {

// Hands every byte to the spooler, going on after short writes; false when a
// write takes nothing or fails. *sent counts what was taken.
bool SpoolAll(platform::PrinterHandle printer, const uint8_t* data, uint32_t size, uint32_t* sent) {
  *sent = 0;
  while (*sent < size) {
    uint32_t n = 0;
    // A write that succeeds but takes nothing has to end the loop, or it would offer the same
    // bytes forever. With 10 bytes of which 6 are taken, the next turn offers the last 4; the
    // clamp below keeps *sent from passing size.
    if (!qp::Spooler::WritePrinter(printer, data + *sent, size - *sent, &n) || n == 0) return false;
    *sent += std::min(n, size - *sent);
  }
  return true;
}

}  // namespace

// With a device record the bytes go through its buffer, so kSOk can mean they are only waiting and
// a spooler failure may show up at a later write or at the flush. Without a record they go
// straight to the spooler.
HResult IOemUni::WritePrinter(DevObj* dev, const void* buffer, uint32_t length, uint32_t* written) {
  // Nothing to write counts as success, and *written keeps whatever the caller had in it.
  if (!dev || !buffer || length == 0) return qp::kSOk;
  uint32_t sent = 0;
  OemPdev* pdev = PdevOf(dev);
  const bool ok = pdev ? pdev->output.Write(dev->hPrinter, static_cast<const uint8_t*>(buffer), length, &sent)
                       : SpoolAll(dev->hPrinter, static_cast<const uint8_t*>(buffer), length, &sent);
  // Set on failure as well, so the caller can see how much of this call was taken.
  if (written) *written = sent;
  return ok ? qp::kSOk : qp::kEFail;
}

// Casts for itself because PdevOf takes only a non-const device. A device without a record has
// nothing waiting.
uint32_t IOemUni::Buffered(const DevObj* dev) {
  const OemPdev* pdev = dev ? static_cast<const OemPdev*>(dev->pdevOEM) : nullptr;
  return pdev ? pdev->output.buffered() : 0;
}

// --- The device's spool output ---

bool SpoolBuffer::Write(platform::PrinterHandle printer, const uint8_t* data, uint32_t length, uint32_t* written) {
  if (written) *written = 0;
  // Once stopped or cancelled, the output takes no more bytes, with *written at 0. Null data is
  // accepted only with length 0.
  if (state_ != State::kOpen || (!data && length > 0)) return false;
  uint32_t placed = 0;
  // Runs while the new bytes can fill the block to its end, so fewer than kOutputBlock bytes are
  // waiting whenever the loop ends. If a block were 1000 bytes with 900 waiting, a call with 250
  // would add 100, send the block and keep 150.
  while (length - placed >= kOutputBlock - cbBuffered_) {
    // Bytes from earlier calls lie at the front of the block and are not this call's to count.
    // With 900 of them, a spooler that stops after 950 took 50 of this call's bytes; one that
    // stops after 700 took none.
    const uint32_t earlier = cbBuffered_;
    const uint32_t take = kOutputBlock - cbBuffered_;
    std::memcpy(buffer_ + cbBuffered_, data + placed, take);
    uint32_t sent = 0;
    if (!SpoolAll(printer, buffer_, kOutputBlock, &sent)) {
      // A hole in the job's data: nothing of it may follow, so the output
      // stops and the bytes waiting are dropped. This call's bytes count as
      // written only as far as they reached the spool.
      if (written) *written = placed + (sent > earlier ? sent - earlier : 0);
      cbBuffered_ = 0;
      state_ = State::kStopped;
      return false;
    }
    placed += take;
    cbBuffered_ = 0;
  }
  // The loop has left fewer bytes than the block has room for, so the rest always fits, and at
  // least one byte of the block stays free.
  std::memcpy(buffer_ + cbBuffered_, data + placed, length - placed);
  cbBuffered_ += length - placed;
  // Counts the bytes still waiting in the buffer too, not only those the spooler has taken.
  if (written) *written = length;
  return true;
}

bool SpoolBuffer::Flush(platform::PrinterHandle printer) {
  // Nothing is left to save in a cancelled job, so this is no failure; a stopped output is one,
  // because its job still has to be cancelled.
  if (state_ == State::kCancelled) return true;
  if (state_ == State::kStopped) return false;
  if (cbBuffered_ == 0) return true;
  uint32_t sent = 0;
  const bool ok = SpoolAll(printer, buffer_, cbBuffered_, &sent);
  // Emptied even when the write failed: part of the block may have gone out, and sending it again
  // would repeat those bytes.
  cbBuffered_ = 0;
  // From here on Write refuses, and DisablePDEV sees a stopped output and cancels the spool job if
  // nobody has done so before.
  if (!ok) state_ = State::kStopped;
  return ok;
}

void SpoolBuffer::CancelJob(platform::PrinterHandle printer) {
  // The waiting bytes go before the state is tested, so the buffer is empty after this call in
  // every case.
  cbBuffered_ = 0;
  // Cancelling may be asked for from the page end, the job end and DisablePDEV in turn; this keeps
  // the spooler's abort to one call.
  if (state_ == State::kCancelled) return;
  // Set even when there is no printer handle: no abort is sent then, but later writes are still
  // refused.
  state_ = State::kCancelled;
  if (printer) (void)qp::Spooler::AbortPrinter(printer);
}

// --- The server ---

HResult GetClassObject(const Guid& clsid, const Guid& iid, void** out) {
  // Passes on both the class this server offers and the class the caller asked for, so the
  // comparison is left to the shared class factory code.
  return IOemUni::GetClassObject(kClsidOemRender, clsid, iid, out);
}

HResult CanUnloadNow() { return IOemUni::CanUnloadNow(); }

}  // namespace qv::driver

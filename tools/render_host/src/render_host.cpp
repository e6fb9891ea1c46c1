// The rendering host (see render_host.h).
#include "render_host/render_host.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

#include "driver/QVR800Uni.h"
#include "driver/private_devmode.h"
#include "driver/render_job.h"
#include "platform/code_page.h"
#include "platform/dynlib.h"
#include "platform/png_reader.h"
#include "platform/spooler.h"

namespace qv::renderhost {

namespace qp = qv::platform;
namespace com = qv::platform::com;
using namespace unidrv;

// --- A PNG file as the page ---

struct PngPage::Decoding {
  // Takes over an opened reader; from here on rows come only through the read-ahead queue, which
  // is limited by kAheadBytes.
  explicit Decoding(qp::png::RowReader reader) : ahead(std::move(reader), kAheadBytes) {}
  qp::png::AheadReader ahead;
};

PngPage::PngPage() = default;
// Defined here because the unique_ptr member needs the complete Decoding type to delete it, and
// the header only declares that type.
PngPage::~PngPage() = default;

bool PngPage::Open(const std::filesystem::path& path, std::string* error) {
  path_ = path;
  failed_ = false;
  error_.clear();
  // A width of zero tells Restart that no size is known yet. Without this, opening a second
  // picture of another size on the same object would be refused as a changed picture.
  width_ = height_ = 0;
  if (!Restart()) {
    if (error) *error = error_;
    return false;
  }
  return true;
}

// Starts the decoding from the first row, both for Open and for Draw when a further page begins.
// On failure it sets failed_ and error_ itself, and callers rely on finding the message there.
bool PngPage::Restart() {
  // The previous decoding is ended before the file is opened again, so two never run side by side.
  decoding_.reset();
  nextRow_ = 0;
  qp::png::RowReader reader;
  if (!reader.Open(path_, qp::png::kMaxSide)) {
    failed_ = true;
    error_ = reader.error();
    return false;
  }
  const qp::png::Layout& l = reader.layout();
  // The PageSource already given out carries a copy of the size, so a file replaced by one of
  // another size between pages cannot be served.
  if (width_ != 0 && (int32_t(l.width) != width_ || int32_t(l.height) != height_)) {
    failed_ = true;
    error_ = "the picture changed between pages";
    return false;
  }
  // The size is taken from the reader before the reader is moved into Decoding.
  width_ = int32_t(l.width);
  height_ = int32_t(l.height);
  decoding_ = std::make_unique<Decoding>(std::move(reader));
  return true;
}

int32_t PngPage::width() const { return width_; }
int32_t PngPage::height() const { return height_; }

// Copies the size as it is now, so Open must have succeeded first. All sources of one PngPage
// share its row position and cannot be read in turns.
PageSource PngPage::Source() {
  return PageSource{width_, height_, [this](int32_t top, int32_t rows, uint8_t* out, size_t stride) {
                      return Draw(top, rows, out, stride);
                    }};
}

// Serves bands strictly in sequence, because rows can only be taken from the queue forwards. With
// bands of 64 rows it accepts tops 0, 64, 128 and so on, or 0 again for a new page, even if the
// page before stopped short of the last row. Once a band has failed, every later call fails until
// Open is called again.
bool PngPage::Draw(int32_t top, int32_t rows, uint8_t* out, size_t stride) {
  if (failed_) return false;
  // A page asked again from its top (the next copy of a document of
  // several pages) decodes the file again; any other order cannot be served.
  if (top != nextRow_ && !(top == 0 && Restart())) {
    if (!failed_) error_ = "the page's bands were asked out of order";
    failed_ = true;
    return false;
  }
  // Read after the possible restart, which replaces decoding_.
  const int bits = decoding_->ahead.layout().bitsPerPixel;
  const size_t width = size_t(width_);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* in = decoding_->ahead.NextRow();
    if (!in) {
      failed_ = true;
      // A null row means either a decoding error or the end of the rows; the reader's own message
      // is used only for the first.
      error_ = decoding_->ahead.failed() ? decoding_->ahead.error() : "the picture has fewer rows than its page";
      return false;
    }
    uint8_t* o = out + size_t(y) * stride;
    if (bits == 8) {
      // One grey byte becomes equal red, green and blue.
      for (size_t x = 0; x < width; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = in[x];
    } else if (bits == 24) {
      for (size_t x = 0; x < width; ++x) {
        // The decoder's rows are blue, green, red, so the outer two bytes change places.
        o[3 * x] = in[3 * x + 2];
        o[3 * x + 1] = in[3 * x + 1];
        o[3 * x + 2] = in[3 * x];
      }
    } else {
      // Blue, green, red, alpha over white: c * a + 255 * (255 - a), rounded.
      for (size_t x = 0; x < width; ++x) {
        const uint8_t* p = in + 4 * x;
        // Adding 127 before dividing by 255 rounds instead of truncating. A channel of 101 at
        // alpha 128 gives 45313 / 255, about 177.7, and is stored as 178. The largest sum is
        // 65152, which still divides to 255.
        const uint32_t a = p[3], white = 255u * (255u - a) + 127u;
        o[3 * x] = uint8_t((p[2] * a + white) / 255u);
        o[3 * x + 1] = uint8_t((p[1] * a + white) / 255u);
        o[3 * x + 2] = uint8_t((p[0] * a + white) / 255u);
      }
    }
  }
  // Moved on only after the whole band was filled; a band that breaks off leaves failed_ set
  // instead.
  nextRow_ = top + rows;
  return true;
}

// --- Driver stubs ---

namespace {

// Every index here needs a case in StubOf. Without one, Table would hand the plug-in an entry with
// a null function pointer.
constexpr uint32_t kStubIndexes[] = {12, 13, 14, 15, 16, 17, 18, 19, 20, 23, 24, 26, 27, 28, 31,
                                     32, 33, 34, 35, 37, 47, 53, 57, 58, 68, 69, 70, 71, 74};

// Notes the call and returns a number that differs for each index and is never zero. Index 19
// answers 19 * 16 + 1 = 305, which shows a test whose answer came back through the plug-in.
template <uint32_t Index>
uintptr_t Record(const void* first) {
  DriverStubs::Calls().push_back({Index, first});
  return DriverStubs::Answer(Index);
}

// One stub per index, typed as the driver's function of that index.
template <uint32_t Index, class R, class First, class... Rest>
R Stub(First first, Rest...) {
  const uintptr_t v = Record<Index>(reinterpret_cast<const void*>(first));
  // Handle and pointer results need a reinterpret_cast, while integer results are converted by
  // value, so the two cases are separated at compile time.
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(v);
  } else {
    return R(v);
  }
}

// The argument is a null function pointer used only for its type: R and Args are deduced from it,
// so each stub gets exactly the signature of the driver function it stands in for. Whoever calls
// the resulting Pfn must cast it back to that same signature.
template <uint32_t Index, class R, class... Args>
Pfn StubFor(R (*)(Args...)) {
  return reinterpret_cast<Pfn>(&Stub<Index, R, Args...>);
}

Pfn StubOf(uint32_t index) {
  // The index is a template argument and must be a compile-time constant, hence a case for each
  // instead of a loop.
  switch (index) {
    case kIndexRealizeBrush: return StubFor<kIndexRealizeBrush>(PfnRealizeBrush{});
    case kIndexDitherColor: return StubFor<kIndexDitherColor>(PfnDitherColor{});
    case kIndexStrokePath: return StubFor<kIndexStrokePath>(PfnStrokePath{});
    case kIndexFillPath: return StubFor<kIndexFillPath>(PfnFillPath{});
    case kIndexStrokeAndFillPath: return StubFor<kIndexStrokeAndFillPath>(PfnStrokeAndFillPath{});
    case kIndexPaint: return StubFor<kIndexPaint>(PfnPaint{});
    case kIndexBitBlt: return StubFor<kIndexBitBlt>(PfnBitBlt{});
    case kIndexCopyBits: return StubFor<kIndexCopyBits>(PfnCopyBits{});
    case kIndexStretchBlt: return StubFor<kIndexStretchBlt>(PfnStretchBlt{});
    case kIndexTextOut: return StubFor<kIndexTextOut>(PfnTextOut{});
    case kIndexEscape: return StubFor<kIndexEscape>(PfnEscape{});
    case kIndexQueryFont: return StubFor<kIndexQueryFont>(PfnQueryFont{});
    case kIndexQueryFontTree: return StubFor<kIndexQueryFontTree>(PfnQueryFontTree{});
    case kIndexQueryFontData: return StubFor<kIndexQueryFontData>(PfnQueryFontData{});
    case kIndexLineTo: return StubFor<kIndexLineTo>(PfnLineTo{});
    case kIndexSendPage: return StubFor<kIndexSendPage>(PfnSendPage{});
    case kIndexStartPage: return StubFor<kIndexStartPage>(PfnStartPage{});
    case kIndexEndDoc: return StubFor<kIndexEndDoc>(PfnEndDoc{});
    case kIndexStartDoc: return StubFor<kIndexStartDoc>(PfnStartDoc{});
    case kIndexGetGlyphMode: return StubFor<kIndexGetGlyphMode>(PfnGetGlyphMode{});
    case kIndexFontManagement: return StubFor<kIndexFontManagement>(PfnFontManagement{});
    case kIndexQueryAdvanceWidths: return StubFor<kIndexQueryAdvanceWidths>(PfnQueryAdvanceWidths{});
    case kIndexStartBanding: return StubFor<kIndexStartBanding>(PfnStartBanding{});
    case kIndexNextBand: return StubFor<kIndexNextBand>(PfnNextBand{});
    case kIndexGradientFill: return StubFor<kIndexGradientFill>(PfnGradientFill{});
    case kIndexStretchBltRop: return StubFor<kIndexStretchBltRop>(PfnStretchBltRop{});
    case kIndexPlgBlt: return StubFor<kIndexPlgBlt>(PfnPlgBlt{});
    case kIndexAlphaBlend: return StubFor<kIndexAlphaBlend>(PfnAlphaBlend{});
    case kIndexTransparentBlt: return StubFor<kIndexTransparentBlt>(PfnTransparentBlt{});
    default: return nullptr;
  }
}

}  // namespace

// With withoutIndex set, the entry for missing is left out, which gives a table that lacks one
// driver function. Otherwise missing is ignored.
std::vector<DrvFn> DriverStubs::Table(bool withoutIndex, uint32_t missing) {
  std::vector<DrvFn> table;
  for (uint32_t index : kStubIndexes)
    if (!withoutIndex || index != missing) table.push_back({index, StubOf(index)});
  return table;
}

std::vector<DdiCall>& DriverStubs::Calls() {
  // One list for the whole process. RunRenderJob does not clear it, so calls from several runs
  // pile up until the caller empties it.
  static std::vector<DdiCall> calls;
  return calls;
}

// --- Driver interface ---

HResult DriverInterface::QueryInterface(const qp::Guid& iid, void** out) {
  const bool known = iid == com::kIidIUnknown || iid == kIidPrintOemDriverUni;
  return com::AnswerInterface(static_cast<IPrintOemDriverUni*>(this), this, known, out);
}

HResult DriverInterface::DrvGetDriverSetting(void*, const char*, void*, uint32_t, uint32_t*, uint32_t*) {
  return qp::kENotImpl;
}

// The plug-in calls this to send output, and it goes straight back into the plug-in's own
// WritePrinter. Each size is recorded even when the write is refused. Refusals are counted in
// spoolFailures, which RunRenderJob checks at the end, so a failed write aborts the document even
// if the plug-in ignores the result.
HResult DriverInterface::DrvWriteSpoolBuf(DevObj* dev, const void* buffer, uint32_t size, uint32_t* written) {
  spoolWrites.push_back(size);
  // Cleared first so that the early return also leaves a defined count. written may be null.
  if (written) *written = 0;
  if (!plugin_) {
    ++spoolFailures;
    return qp::kEFail;
  }
  uint32_t n = 0;
  HResult hr = plugin_->WritePrinter(dev, buffer, size, &n);
  // Success reports the full size, whatever count WritePrinter gave; a failure passes on the
  // partial count.
  if (written) *written = qp::Succeeded(hr) ? size : n;
  if (qp::Failed(hr)) ++spoolFailures;
  return hr;
}

HResult DriverInterface::DrvXMoveTo(DevObj*, int32_t, uint32_t, int32_t*) { return qp::kENotImpl; }
HResult DriverInterface::DrvYMoveTo(DevObj*, int32_t, uint32_t, int32_t*) { return qp::kENotImpl; }

// Answers only the copy count. A null or too small buffer fails, but *needed is set to 4 by then,
// so a caller can ask for the size first. A negative copy count makes the query fail outright.
HResult DriverInterface::DrvGetStandardVariable(DevObj*, uint32_t index, void* buffer, uint32_t size,
                                                uint32_t* needed) {
  if (index != kSviCopies || copies_ < 0) return qp::kEFail;
  if (needed) *needed = 4;
  if (!buffer || size < 4) return qp::kEFail;
  std::memcpy(buffer, &copies_, 4);
  return qp::kSOk;
}

HResult DriverInterface::DrvGetGPDData(DevObj*, uint32_t, void*, void*, uint32_t, uint32_t*) { return qp::kENotImpl; }
HResult DriverInterface::DrvUniTextOut(SurfObj*, StrObj*, FontObj*, ClipObj*, RectL*, RectL*, BrushObj*, BrushObj*,
                                       PointL*, uint32_t) {
  return qp::kENotImpl;
}
HResult DriverInterface::DrvWriteAbortBuf(DevObj*, const void*, uint32_t, uint32_t) { return qp::kENotImpl; }

// --- The run ---

namespace {

// Both records hold the same id bytes under different types; the assertion stops the build if
// their sizes ever differ.
QvUniGuid UniGuid(const qp::Guid& g) {
  static_assert(sizeof(QvUniGuid) == sizeof(qp::Guid));
  QvUniGuid u;
  std::memcpy(&u, &g, sizeof u);
  return u;
}

// Once set up, dev points into devmode's buffer and surf points at dev. A Device must therefore
// stay where it is, which is why RunRenderJob keeps each one behind a unique_ptr.
struct Device {
  DevObj dev;
  SurfObj surf;
  std::vector<uint8_t> devmode;
};

// The page of a platen command on a private devmode, in pixels, as the
// driver sizes its job (the platen's width and height at 600 dpi).
bool PlatenPage(const std::vector<uint8_t>& devmode, uint32_t platenCommand, int32_t* width, int32_t* height) {
  // A devmode shorter than the record cannot be read as one. The caller then leaves the picture
  // uncut.
  if (devmode.size() < sizeof(qv::driver::PrivateDevmode)) return false;
  qv::driver::PrivateDevmode dm;
  std::memcpy(&dm, devmode.data(), sizeof dm);
  // A scratch record of the host's own; the plug-in's device is not touched by this calculation.
  auto records = std::make_unique<qv::driver::OemPdev>();
  records->platenId = int32_t(platenCommand);
  if (qv::driver::MakeJobRecords(*records, dm) < 0) return false;
  *width = records->printAreaParam.platen.width;
  *height = records->printAreaParam.platen.height;
  // Empty or negative sizes count as unknown, so the caller never cuts a page down to nothing.
  return *width > 0 && *height > 0;
}

}  // namespace

// Failures before the plug-in object exists return at once. After that, a failure is only noted,
// and control runs on to the shared teardown at the end, which disables the device and driver,
// releases the plug-in and settles the spool job. The printing block is skipped as soon as any
// step has failed. Callers must look at bandResults as well as failedStep, because a failed band
// is not recorded as a step.
RenderResult RunRenderJob(const RenderOptions& o, const PageSource& page) {
  RenderResult r;
  // Keeps the first failure only, so later steps that fail as a consequence do not hide the cause.
  auto fail = [&r](const char* step, HResult hr) {
    if (r.failedStep.empty()) {
      r.failedStep = step;
      r.hr = hr;
    }
  };

  qp::ModuleHandle module = qp::LoadModule(std::string_view(o.plugin.string()));
  if (!module) {
    fail("load", qp::kEFail);
    return r;
  }
  // The plug-in's export as its own header declares it, with ids in its GUID record.
  auto getClass = reinterpret_cast<decltype(&::DllGetClassObject)>(qp::FindExport(module, "DllGetClassObject"));
  if (!getClass) {
    fail("DllGetClassObject", qp::kEFail);
    qp::FreeModule(module);
    return r;
  }
  com::IClassFactory* factory = nullptr;
  const QvUniGuid clsid = UniGuid(kClsidOemRender), iid = UniGuid(com::kIidIClassFactory);
  HResult hr = getClass(&clsid, &iid, reinterpret_cast<void**>(&factory));
  if (qp::Failed(hr) || !factory) {
    fail("DllGetClassObject", hr);
    qp::FreeModule(module);
    return r;
  }
  IPrintOemUni2* plugin = nullptr;
  hr = factory->CreateInstance(nullptr, kIidPrintOemUni2, reinterpret_cast<void**>(&plugin));
  // The factory is needed for one object only and is released whether or not creation succeeded.
  factory->Release();
  if (qp::Failed(hr) || !plugin) {
    fail("CreateInstance", hr);
    qp::FreeModule(module);
    return r;
  }

  DriverInterface driver(o.copies);
  // Attached before publishing, so a spool write made during PublishDriverInterface already finds
  // the plug-in.
  driver.Attach(plugin);
  if (qp::Failed(hr = plugin->PublishDriverInterface(&driver))) fail("PublishDriverInterface", hr);

  qp::PrinterHandle printer = nullptr;
  if (!qp::Spooler::OpenPrinter(o.printer, 0, &printer)) fail("OpenPrinter", qp::kEFail);

  // The private devmode: its size, the defaults, then the stored part merged in.
  auto makeDevice = [&](Device& d) {
    qp::OemDmParam param;
    param.hPrinter = printer;
    // The first call has no output buffer and only asks for the size; the second fills a buffer of
    // that size with defaults.
    plugin->DevMode(qp::kOemDmSize, &param);
    d.devmode.assign(param.cbBufSize, 0);
    param.pOEMDMOut = d.devmode.data();
    plugin->DevMode(qp::kOemDmDefault, &param);
    // A devmode given in the options takes precedence; the printer's is fetched only when none was
    // given.
    std::vector<uint8_t> stored = o.devmode;
    if (stored.empty() && printer) {
      qp::PrinterInfo info;
      if (qp::Spooler::GetPrinter(printer, &info)) stored = info.devmode;
    }
    if (!stored.empty()) {
      std::vector<uint8_t> out(d.devmode.size(), 0);
      param.pOEMDMIn = stored.data();
      param.privateInSize = uint32_t(stored.size());
      param.pOEMDMOut = out.data();
      // The merge writes to a second buffer that starts as a copy of the defaults, so fields the
      // plug-in leaves alone keep their default values.
      std::memcpy(out.data(), d.devmode.data(), out.size());
      plugin->DevMode(qp::kOemDmMerge, &param);
      d.devmode = out;
    }
    d.dev.hPrinter = printer;
    // Set only after the merged bytes are in place, because assigning the vector can move its
    // buffer and leave an earlier pointer dangling.
    d.dev.pOEMDM = d.devmode.data();
    d.surf.dhpdev = &d.dev;
  };

  std::vector<DrvFn> stubs = DriverStubs::Table();
  // Points into stubs, so that vector must stay alive and unchanged for as long as the plug-in may
  // use the table.
  DrvEnableData unidrvFns{kPrinterOemIntfVersion, uint32_t(stubs.size()), stubs.data()};
  DrvEnableData hooks{};
  if (qp::Failed(hr = plugin->EnableDriver(kPrinterOemIntfVersion, sizeof hooks, &hooks))) fail("EnableDriver", hr);

  auto enable = [&](Device& d) {
    makeDevice(d);
    DevInfo info{};
    void* pdev = nullptr;
    HResult e = plugin->EnablePDEV(&d.dev, u"", 0, nullptr, 0, nullptr, sizeof info, &info, &unidrvFns, &pdev);
    if (qp::Failed(e) || !pdev) fail("EnablePDEV", e);
    // The plug-in's device pointer is stored in the device object, through which the later calls
    // find it.
    d.dev.pdevOEM = pdev;
  };
  // Looks up a function the plug-in hooked in EnableDriver; a null result means it did not hook
  // that index.
  auto hook = [&hooks](uint32_t index) { return FindDrvFn(hooks, index); };

  auto first = std::make_unique<Device>();
  enable(*first);
  Device* device = first.get();
  std::unique_ptr<Device> second;

  qp::DocInfo doc;
  doc.document = qp::Utf16ToUtf8(o.documentName);
  doc.datatype = "RAW";
  if (printer && r.failedStep.empty()) {
    r.jobId = qp::Spooler::StartDocPrinter(printer, doc);
    // If only the page start fails, jobId is already set, so the teardown aborts the opened
    // document. If the document start fails, jobId is 0 and there is nothing to abort.
    if (r.jobId == 0 || !qp::Spooler::StartPagePrinter(printer)) fail("StartDocPrinter", qp::kEFail);
  }

  // A printer that could not be opened has already been recorded as a failed step, so this block
  // always has a handle and an open job.
  if (r.failedStep.empty()) {
    int32_t result = 0;
    plugin->CommandCallback(&device->dev, 100, 0, nullptr, &result);
    plugin->CommandCallback(&device->dev, 108, 0, nullptr, &result);
    if (o.platenCommand) plugin->CommandCallback(&device->dev, o.platenCommand, 0, nullptr, &result);
    if (auto startDoc = reinterpret_cast<PfnStartDoc>(hook(kIndexStartDoc)))
      startDoc(&device->surf, o.documentName.c_str(), r.jobId);

    // The device page: the picture as it is, or cut to the platen's page as
    // the driver host's surface cuts what lies beyond it (clipToPage).
    int32_t w = page.width, h = page.height;
    if (o.clipToPage) {
      int32_t platenWidth = 0, platenHeight = 0;
      // When the platen's size cannot be worked out, the picture stays whole. The minimum only
      // cuts and never enlarges: a page 4000 pixels wide keeps 4000 on a platen of 4200.
      if (PlatenPage(device->devmode, o.platenCommand, &platenWidth, &platenHeight)) {
        w = std::min(w, platenWidth);
        h = std::min(h, platenHeight);
      }
    }
    r.pageWidth = w;
    r.pageHeight = h;
    const size_t stride = BandStride(uint32_t(w), 24);
    // A cut page has shorter rows than the picture, so the two buffers need separate strides.
    const size_t pictureStride = BandStride(uint32_t(page.width), 24);
    const int32_t bandHeight = o.bandHeight > 0 ? o.bandHeight : 64;
    std::vector<uint8_t> band, picture;
    bool broken = false;  // the page could not give a band: nothing is printed
    for (int32_t p = 0; p < std::max(o.pages, 1) && !broken; ++p) {
      for (int32_t top = 0; top < h; top += bandHeight) {
        // The last band takes what is left: a height of 150 in bands of 64 gives 64, 64 and 22
        // rows.
        const int32_t rows = std::min(bandHeight, h - top);
        // Refilled with zeros for each band, so padding at the row ends never carries bytes of the
        // band before.
        band.assign(stride * size_t(rows), 0);
        bool drawn = false;
        // At full width the page draws straight into the band. A cut page has to draw whole rows
        // into picture first, because the source always fills its own width.
        if (w == page.width) {
          drawn = page.draw(top, rows, band.data(), stride);
        } else {
          // The picture's rows, each cut to the page's width.
          picture.assign(pictureStride * size_t(rows), 0);
          drawn = page.draw(top, rows, picture.data(), pictureStride);
          for (int32_t y = 0; drawn && y < rows; ++y)
            std::memcpy(band.data() + size_t(y) * stride, picture.data() + size_t(y) * pictureStride, size_t(w) * 3);
        }
        if (!drawn) {
          // Ends the loop over pages too, and keeps commands 21 and 11 from being sent.
          broken = true;
          fail("page", qp::kEFail);
          break;
        }
        BitmapInfoHeader header{40, w, rows, 1, 24, 0, uint32_t(band.size()), 0, 0, 0, 0};
        IpParams params;
        // The header describes only this band; its position on the page is carried by ptOffset,
        // where top is counted in page rows.
        params.ptOffset = {0, top};
        params.bBanding = 1;
        params.bBlankBand = o.blankBands ? 1 : 0;
        uint8_t* out = nullptr;
        // A failed band does not stop the loop. The results are collected and judged together at
        // the end, where a single failure aborts the job.
        r.bandResults.push_back(plugin->ImageProcessing(&device->dev, band.data(), &header, nullptr, 0, &params, &out));
        // second is still empty only after the first band of the first page, so the switch happens
        // once in a run, however many pages follow.
        if (o.resetPdev && !second) {
          second = std::make_unique<Device>();
          enable(*second);
          // Both devices must be enabled at this point, as the plug-in moves its job from the old
          // to the new. Only then is the old one disabled. device has to be switched as well, or
          // the teardown would disable the first device twice and leave the second enabled.
          plugin->ResetPDEV(&device->dev, &second->dev);
          plugin->DisablePDEV(&device->dev);
          device = second.get();
        }
      }
      if (!broken) plugin->CommandCallback(&device->dev, 21, 0, nullptr, &result);
    }
    // A broken page ends neither page nor document: disabling the device
    // abandons the plug-in's job, and the spooler's document is aborted.
    if (!broken) plugin->CommandCallback(&device->dev, 11, 0, nullptr, &result);
    // Copied from the device in use at the end, which after a reset is the second one.
    r.devmode = device->devmode;
  }

  // Runs after failures too. The plug-in is shut down before the spool job is settled, so a write
  // it makes while closing still meets an open document and is counted in spoolFailures.
  plugin->DisablePDEV(&device->dev);
  plugin->DisableDriver();
  plugin->Release();
  if (printer) {
    if (r.jobId) {
      // A document is whole or it is no job, whatever the plug-in's messages
      // said: a failed step or band, or a spool write the spooler refused,
      // aborts the spool job; an end the spooler refuses (a job the plug-in
      // cancelled, or whose last bytes were lost) fails the run and aborts
      // what is left of it.
      const bool bandFailed = std::any_of(r.bandResults.begin(), r.bandResults.end(), qp::Failed);
      // Refused writes are named only when no earlier step failed, so they never replace the real
      // cause.
      if (r.failedStep.empty() && driver.spoolFailures > 0) fail("WritePrinter", qp::kEFail);
      if (!r.failedStep.empty() || bandFailed) {
        qp::Spooler::AbortPrinter(printer);
        r.aborted = true;
      } else if (!qp::Spooler::EndPagePrinter(printer) || !qp::Spooler::EndDocPrinter(printer)) {
        fail("EndDocPrinter", qp::kEFail);
        qp::Spooler::AbortPrinter(printer);
        r.aborted = true;
      }
    }
    qp::Spooler::ClosePrinter(printer);
  }
  // Comes last because the plug-in's code lives in this module: no call into it may follow.
  qp::FreeModule(module);
  return r;
}

// The printer refers to the driver and the port by name, so both are added before it. The chain
// stops at the first refusal and does not remove what was already added.
bool AddFilePortPrinter(const std::string& printer, const std::string& port, const std::string& outputPath) {
  qp::DriverInfo driver;
  driver.name = "Velmora QVR800";
  qp::PortInfo p;
  p.name = port;
  p.kind = qp::PortKind::kFile;
  p.outputPath = outputPath;
  qp::PrinterInfo info;
  info.name = printer;
  info.driver = driver.name;
  info.port = port;
  return qp::Spooler::AddPrinterDriver(driver) && qp::Spooler::AddPort(p) && qp::Spooler::AddPrinter(info);
}

// Wraps a picture in memory as a PageSource. rgb must hold width * 3 * height bytes, which is not
// checked here. The lambda refers to the caller's picture, which is enough because the source is
// used only during this call.
RenderResult RunRenderJob(const RenderOptions& options, const RgbImage& page) {
  PageSource source{page.width, page.height, [&page](int32_t top, int32_t rows, uint8_t* out, size_t stride) {
                      const size_t row = size_t(page.width) * 3;
                      for (int32_t y = 0; y < rows; ++y)
                        std::memcpy(out + size_t(y) * stride, page.rgb.data() + size_t(top + y) * row, row);
                      return true;
                    }};
  return RunRenderJob(options, source);
}

}  // namespace qv::renderhost

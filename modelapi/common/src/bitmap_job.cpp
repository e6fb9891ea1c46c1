// Bitmap bands and one-call printing of bitmaps and PNG files.
#include "modelapi/bitmap_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "modelapi/codes.h"
#include "platform/code_page.h"
#include "platform/paths.h"

namespace qv::modelapi {
namespace gdi = qv::platform::gdi;
namespace qp = qv::platform;

namespace {

// Blue and red of packed 24-bit pixels exchanged in place: BGR rows become RGB.
void SwapBlueAndRed(uint8_t* row, size_t width) {
  for (size_t x = 0; x < width * 3; x += 3) std::swap(row[x], row[x + 2]);
}

const OptionField* Field(const ModelDescription& d, std::string_view key) {
  for (const OptionField& f : d.optionFields)
    if (key == f.key) return &f;
  return nullptr;
}

void SetByte(const ModelDescription& d, uint8_t* record, const char* key, uint8_t value) {
  if (const OptionField* f = Field(d, key)) record[f->offset] = value;
}

// A native path into a path field: its ANSI path form; one the field cannot
// carry is named on stderr.
bool SetPath(const ModelDescription& d, uint8_t* record, const char* key, const std::string& native) {
  const OptionField* f = Field(d, key);
  return f && qp::PathToAnsiFieldOrReport(native, reinterpret_cast<char*>(record + f->offset), f->size, key);
}

// The device contexts and bitmaps of one page, released in reverse order
// with the selected objects restored first.
struct PageContexts {
  gdi::Dc source = nullptr;
  gdi::Bitmap sourceOld = nullptr;
  gdi::Dc band = nullptr;
  gdi::Bitmap bandBitmap = nullptr;
  gdi::Bitmap bandOld = nullptr;

  ~PageContexts() {
    if (band) {
      if (bandOld) gdi::SelectObject(band, bandOld);
      gdi::DeleteDC(band);
    }
    if (bandBitmap) gdi::DeleteObject(bandBitmap);
    if (source) {
      if (sourceOld) gdi::SelectObject(source, sourceOld);
      gdi::DeleteDC(source);
    }
  }
  // A band bitmap of width x lines in the source's format, selected.
  bool MakeBand(int32_t width, int32_t lines) {
    if (bandBitmap) {
      gdi::SelectObject(band, bandOld);
      bandOld = nullptr;
      gdi::DeleteObject(bandBitmap);
    }
    bandBitmap = gdi::CreateCompatibleBitmap(source, width, lines);
    if (!bandBitmap) return false;
    bandOld = gdi::SelectObject(band, bandBitmap);
    return bandOld != nullptr;
  }
};

// One page of the bitmap. A PNG picture's bitmap (png) is decoded as the
// bands read it: when its rows break, the band is not sent, the job is
// abandoned (nothing printed that looks whole) and the answer is -2002; the
// rows no band read are decoded at the end, so a broken file never prints.
int32_t PrintBitmapPass(const ModelModule& m, const std::u16string& printer, const uint8_t* record, const Placement& p,
                        gdi::Bitmap bitmap, const OpenOptions& open, PngBitmap* png = nullptr) {
  const ModelDescription& d = m.description();
  Canvas canvas;
  if (d.bitmapCanvas) {
    if (const int32_t rc = d.bitmapCanvas(record, &canvas); rc < 0) return rc;
  } else if (!BitmapCanvas(d, d.jobFacts(record).platenSize, &canvas)) {
    return code::kPlatenUnknown;
  }
  gdi::BitmapInfo source;
  if (!gdi::GetObject(bitmap, &source)) return code::kPrintNotBitmap;

  PageContexts page;
  page.source = gdi::CreateCompatibleDC(nullptr);
  if (!page.source) return code::kPrintSourceDc;
  page.sourceOld = gdi::SelectObject(page.source, bitmap);
  if (!page.sourceOld) return code::kPrintSourceDc;
  page.band = gdi::CreateCompatibleDC(page.source);
  if (!page.band || !page.MakeBand(canvas.width, kBitmapBandLines)) return code::kPrintBandBitmap;
  gdi::SetStretchBltMode(page.band, gdi::kHalftone);

  PrinterJob* job = nullptr;
  if (const int32_t rc = OpenPrinterJob(m, &job, printer, record, nullptr, open); rc < 0) return rc;

  // The placement's size and the band offsets, in 64 bits: sizes that do not
  // fit the stretch fail it.
  const int64_t width = int64_t(p.right) - p.left + 1, height = int64_t(p.bottom) - p.top + 1;
  // The placement covers its bottom line: lines max(top, 0) .. min(bottom, canvas height - 1) are printed.
  const int64_t end = std::min<int64_t>(int64_t(p.bottom) + 1, canvas.height);
  int32_t result = 0;
  int32_t lines = kBitmapBandLines;
  for (int64_t s = std::max<int64_t>(p.top, 0); s < end; s += lines) {
    if (s + kBitmapBandLines > end) {
      lines = int32_t(end - s);
      if (!page.MakeBand(canvas.width, lines)) {
        result = code::kPrintBandBitmap;
        break;
      }
    }
    // White where the stretch leaves the band (it need not when it covers
    // the whole band: the page's own 1:1 placement).
    const bool covered =
        p.left <= 0 && int64_t(p.right) >= canvas.width - 1 && p.top <= s && int64_t(p.bottom) >= s + lines - 1;
    if (!covered) gdi::FillRect(page.band, gdi::Rect{0, 0, canvas.width, lines}, gdi::kWhite);
    const int64_t y = int64_t(p.top) - s;
    if (width > INT32_MAX || height > INT32_MAX || y < INT32_MIN ||
        !gdi::StretchBlt(page.band, p.left, int32_t(y), int32_t(width), int32_t(height), page.source, 0, 0,
                         source.width, source.height, gdi::kSrcCopy)) {
      result = png && png->failed() ? code::kPngUndecodable : code::kPrintStretch;
      break;
    }
    int32_t rc = 0;
    try {
      rc = ProcessBitmapJob(m, job, page.bandBitmap, int32_t(s));
    } catch (...) {
      rc = code::kBandException;  // the job is still closed below
    }
    if (rc < 0) {
      result = rc;
      break;
    }
  }
  if (png && result == 0 && !png->Finish()) result = code::kPngUndecodable;
  // A page that lost a band (its rows broke, the stretch or a band failed)
  // is no job: it is closed without delivering anything.
  const bool broken = (png && png->failed()) || result < 0;
  const int32_t closed = broken ? AbandonPrinterJob(m, job) : ClosePrinterJob(m, job);
  // A good page is only printed when its job closes well.
  if (result == 0) result = closed;
  return result;
}

// The transfer-layer file of the alpha road: a held temporary of the
// private folder (a job killed between its passes leaves a name the next
// temporary there sweeps), its identity kept, removed on every path.
class TransferFile {
 public:
  // Whatever the road left under the name goes with the job.
  ~TransferFile() { file_.RemoveName(); }
  bool Create() {
    if (MakeTempFile(&file_) != code::kOk) return false;
    path_ = file_.path().string();
    struct stat st {};
    if (::fstat(file_.fd(), &st) != 0) return false;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
  }
  // Still the file made at creation (not replaced, not a link). A road that
  // hands the file to the spooler gets it back replaced whole by the file
  // door (a new file under the name): then it must be a regular file of this
  // user's, in the private folder nobody else can write, and it is held
  // again as the file now under the name.
  bool Unchanged(bool replacedWhole) {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (replacedWhole) return st.st_uid == ::geteuid() && st.st_nlink == 1 && file_.Rehold();
    return st.st_dev == device_ && st.st_ino == inode_;
  }
  const std::string& path() const { return path_; }

 private:
  qp::HeldTemporary file_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

struct BitmapDeleter {
  void operator()(gdi::GdiObjectTag* b) const { gdi::DeleteObject(b); }
};
using OwnedBitmap = std::unique_ptr<gdi::GdiObjectTag, BitmapDeleter>;

std::atomic<TransferPassHook> g_passHook{nullptr};

}  // namespace

int32_t ProcessBitmapJob(const ModelModule& m, PrinterJob* job, gdi::Bitmap bitmap, int32_t top) {
  if (!m.LibraryLoaded()) return code::kBitmapLibraryMissing;
  if (!IsValidJob(job)) return code::kBitmapBadHandle;
  gdi::BitmapInfo info;
  if (!gdi::GetObject(bitmap, &info)) return code::kBitmapNotBitmap;
  // A bitmap as high as the canvas fits it, as a band does.
  if (info.width != job->width || info.height <= 0 || info.height > job->height) return code::kBitmapBadSize;
  if (int64_t(top) + info.height <= 0 || top >= job->height) return 0;

  // Packed top-down RGB rows, each read from its bottom-up bitmap row into
  // its place and swapped there while it is in the cache. A row read brings
  // its padding (up to 3 bytes) along, which the next row overwrites; the
  // last one has room after the band.
  const size_t rowBytes = size_t(info.width) * 3;
  const size_t padding = size_t(gdi::RowStride(info.width, 24)) - rowBytes;
  std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[rowBytes * size_t(info.height) + padding]);
  if (!bits) return code::kBitmapNoMemory;
  gdi::Dc screen = gdi::GetScreenDC();
  if (!screen) return code::kBitmapNoScreen;
  bool read = true;
  for (int32_t y = 0; y < info.height && read; ++y) {
    uint8_t* row = bits.get() + size_t(y) * rowBytes;
    read = gdi::GetDIBits(screen, bitmap, uint32_t(info.height - 1 - y), 1, row, 24) == 1;
    SwapBlueAndRed(row, size_t(info.width));
  }
  gdi::ReleaseDC(screen);
  if (!read) return code::kBitmapUnreadable;
  return ProcessImageJob(m, job, info.width, info.height, bits.get(), top);
}

bool BitmapCanvas(const ModelDescription& d, uint32_t platenSize, Canvas* out) {
  if (platenSize >= d.bitmapCanvases.size()) return false;
  const PlatenInches& row = d.bitmapCanvases[platenSize];
  // Products in single precision, cut to integers.
  const float w = row.width * 600.0f, h = row.height * 600.0f;
  out->width = int32_t(w);
  out->height = int32_t(h);
  return true;
}

int32_t PrintBitmapJob(const ModelModule& m, const std::u16string& printer, const uint8_t* record,
                       const Placement& placement, gdi::Bitmap bitmap) {
  return PrintBitmapPass(m, printer, record, placement, bitmap, OpenOptions{});
}

int32_t PrintPngJob(const ModelModule& m, const std::u16string& printer, const uint8_t* record,
                    const Placement& placement, const std::u16string& pngPath, int32_t replaceWhite) {
  const ModelDescription& d = m.description();
  if (!IsPngFile(pngPath)) return code::kPngNotPng;
  // The picture is decoded while it is printed (PngBitmap): a file whose rows
  // break fails its job with -2002 and prints nothing.
  PngBitmap png;
  if (!png.Open(pngPath)) return code::kPngUndecodable;
  // The picture is an input of the call: a print file named as the picture
  // is refused, never written over it.
  OpenOptions printing;
  if (const auto picture = qp::IdentityOf(qp::PathFromWide(pngPath))) printing.inputs.push_back(*picture);
  std::vector<uint8_t> options(record, record + d.optionsSize);

  const int bits = png.layout().bitsPerPixel;
  if (bits != 32) {
    const bool takes = d.replaceWhiteGrey || bits == 24;
    if (replaceWhite && !takes) return code::kPngReplaceWhite;
    if (!png.Start(PngBitmap::Part::kPicture, replaceWhite != 0)) return code::kPngUndecodable;
    SetByte(d, options.data(), "byTransLayer", 0);
    return PrintBitmapPass(m, printer, options.data(), placement, png.bitmap(), printing, &png);
  }

  // Pass 1 writes the transfer layer made from the alpha into a private
  // temporary file; pass 2 prints the colours masked by that same file. Each
  // pass decodes the picture again, so neither holds it.
  if (!png.Start(PngBitmap::Part::kAlpha, false)) return code::kPngSplit;
  TransferFile transfer;
  if (!transfer.Create()) return code::kPngTransferFile;
  std::vector<uint8_t> first = options;
  SetByte(d, first.data(), "byTransLayer", 1);
  if (!SetPath(d, first.data(), "szFileName", transfer.path())) return code::kPngTransferFile;
  OpenOptions transferOutput;
  transferOutput.outputNoFollow = true;
  if (const int32_t rc = PrintBitmapPass(m, printer, first.data(), placement, png.bitmap(), transferOutput, &png);
      rc < 0)
    return rc;
  if (TransferPassHook hook = g_passHook.load()) hook(transfer.path());
  if (!transfer.Unchanged(d.sessionThroughSpooler)) return code::kPngTransferFile;
  PngBitmap colour;
  const platform::png::Layout& was = png.layout();
  if (!colour.Open(pngPath) || colour.layout().width != was.width || colour.layout().height != was.height ||
      colour.layout().bitsPerPixel != was.bitsPerPixel)
    return code::kPngUndecodable;  // the file changed between the passes
  if (!colour.Start(PngBitmap::Part::kColour, replaceWhite != 0)) return code::kPngSplit;
  std::vector<uint8_t> second = options;
  SetByte(d, second.data(), "byTransLayer", 2);
  if (!SetPath(d, second.data(), "szTransFile", transfer.path())) return code::kPngTransferFile;
  if (const auto layer = qp::IdentityOf(transfer.path())) printing.inputs.push_back(*layer);
  const int32_t rc = PrintBitmapPass(m, printer, second.data(), placement, colour.bitmap(), printing, &colour);
  return rc < 0 ? rc : 0;
}

void SetTransferPassHookForTesting(TransferPassHook hook) { g_passHook.store(hook); }

int GetBitmapBitsPerPixel(gdi::Bitmap bitmap) {
  gdi::BitmapInfo info;
  return gdi::GetObject(bitmap, &info) ? info.bitsPerPixel : 0;
}

bool SplitAlphaBitmap(gdi::Bitmap bitmap, gdi::Bitmap* colour, gdi::Bitmap* alpha) {
  gdi::BitmapInfo info;
  if (!colour || !alpha || !gdi::GetObject(bitmap, &info) || info.bitsPerPixel != 32) return false;
  gdi::Dc screen = gdi::GetScreenDC();
  if (!screen) return false;
  const size_t w = size_t(info.width), h = size_t(info.height);
  std::unique_ptr<uint8_t[]> bgra(new (std::nothrow) uint8_t[w * 4 * h]);
  const int read = bgra ? gdi::GetDIBits(screen, bitmap, 0, uint32_t(h), bgra.get(), 32) : 0;
  gdi::ReleaseDC(screen);
  if (read != info.height) return false;
  uint8_t* cbits = nullptr;
  uint8_t* abits = nullptr;
  OwnedBitmap c(gdi::CreateDIBSection(info.width, info.height, 24, nullptr, &cbits));
  OwnedBitmap a(gdi::CreateDIBSection(info.width, info.height, 8, nullptr, &abits));
  if (!c || !a) return false;
  const size_t cs = size_t(gdi::RowStride(info.width, 24)), as = size_t(gdi::RowStride(info.width, 8));
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* in = bgra.get() + y * w * 4;
    uint8_t* co = cbits + y * cs;
    uint8_t* ao = abits + y * as;
    for (size_t x = 0; x < w; ++x) {
      co[3 * x] = in[4 * x];
      co[3 * x + 1] = in[4 * x + 1];
      co[3 * x + 2] = in[4 * x + 2];
      ao[x] = in[4 * x + 3];
    }
  }
  *colour = c.release();
  *alpha = a.release();
  return true;
}

bool ReplacePureWhite(gdi::Bitmap bitmap) {
  gdi::BitmapInfo info;
  if (!gdi::GetObject(bitmap, &info)) return false;
  gdi::PaletteEntry palette[gdi::kPaletteSize];
  const bool grey = info.bitsPerPixel == 8 && gdi::GetPalette(bitmap, palette) && [&] {
    for (int i = 0; i < gdi::kPaletteSize; ++i)
      if (palette[i].blue != i || palette[i].green != i || palette[i].red != i) return false;
    return true;
  }();
  if (info.bitsPerPixel != 24 && !grey) return false;
  gdi::Dc screen = gdi::GetScreenDC();
  if (!screen) return false;
  const size_t h = size_t(info.height), stride = size_t(info.stride);
  std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[stride * h]);
  bool ok = false;
  if (bits && info.bitsPerPixel == 24) {
    if (gdi::GetDIBits(screen, bitmap, 0, uint32_t(h), bits.get(), 24) == info.height) {
      for (size_t y = 0; y < h; ++y) {
        uint8_t* row = bits.get() + y * stride;
        for (size_t x = 0; x < size_t(info.width) * 3; x += 3)
          if (row[x] == 255 && row[x + 1] == 255 && row[x + 2] == 255) row[x] = row[x + 1] = row[x + 2] = 254;
      }
      ok = gdi::SetDIBits(screen, bitmap, 0, uint32_t(h), bits.get(), 24) == info.height;
    }
  } else if (bits) {
    // A grey image: pure white is index 255 of its grey palette.
    std::vector<uint8_t> rgb(size_t(gdi::RowStride(info.width, 24)) * h);
    if (gdi::GetDIBits(screen, bitmap, 0, uint32_t(h), rgb.data(), 24) == info.height) {
      const size_t rs = size_t(gdi::RowStride(info.width, 24));
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < size_t(info.width); ++x) {
          const uint8_t v = rgb[y * rs + 3 * x];
          bits[y * stride + x] = v == 255 ? 254 : v;
        }
      ok = gdi::SetDIBits(screen, bitmap, 0, uint32_t(h), bits.get(), 8) == info.height;
    }
  }
  gdi::ReleaseDC(screen);
  return ok;
}

}  // namespace qv::modelapi

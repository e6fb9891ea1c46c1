// The rendering host: drives a rendering plug-in the way the printer driver
// does, for tests, benchmarks and the program qv_render_host.
//
// It loads the plug-in by path and runs DllGetClassObject, CreateInstance,
// PublishDriverInterface, DevMode (size, default, merge with the printer's
// stored part), EnableDriver, EnablePDEV, commands 100/108 and the platen
// command, StartDoc, ImageProcessing per band, commands 21 and 11,
// DisablePDEV, DisableDriver and Release, inside a RAW document of a spooler
// printer whose handle goes in the device object. The driver's own drawing
// functions are recording stubs; DrvWriteSpoolBuf re-enters the plug-in's
// WritePrinter. A document whose step, band or spool write failed is
// aborted, never ended: no cut job reaches the printer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/unidrv/oem_uni.h"

namespace qv::renderhost {

namespace unidrv = qv::platform::unidrv;
using qv::platform::HResult;

// A page: top-down R, G, B, packed rows.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
};

struct RenderOptions {
  std::filesystem::path plugin;  // the plug-in's file
  std::string printer;           // spooler printer name
  std::u16string documentName = u"QV Render";
  int32_t copies = 1;            // the driver's copy count; below 0: the query fails
  uint32_t platenCommand = 203;  // 0: none
  int32_t bandHeight = 64;
  int32_t pages = 1;             // each page: its bands, then command 21
  bool resetPdev = false;        // ResetPDEV onto a new device after the first band
  bool blankBands = false;       // every band flagged blank
  std::vector<uint8_t> devmode;  // stored private part to merge (empty: the printer's, or none)
  // Cut the picture to the platen's page, as the driver host's surface cuts
  // what lies beyond the page (the one-call road places a picture the same
  // way); without it a wider picture reaches the plug-in whole, which refuses it.
  bool clipToPage = false;
};

// One call of a driver drawing stub.
struct DdiCall {
  uint32_t index;
  const void* first;  // its first argument
};

struct RenderResult {
  HResult hr = 0;  // the first failing step's result, else S_OK
  // The first failing step: a host step, "WritePrinter" (a spool write the
  // spooler refused) or "EndDocPrinter" (the spooler refused the document's
  // end: the plug-in cancelled the job, or its last bytes were lost).
  std::string failedStep;
  std::vector<HResult> bandResults;
  uint32_t jobId = 0;
  // The spool job was aborted, not ended: a step, a band or a spool write
  // failed. Nothing of it is delivered.
  bool aborted = false;
  std::vector<uint8_t> devmode;  // the private devmode the device ran with
  int32_t pageWidth = 0;         // the page the bands covered (the picture, or cut to the platen)
  int32_t pageHeight = 0;
};

// The driver's drawing functions: recording stubs, one per hooked index, each
// answering index * 16 + 1 (pointers: that number as an address).
struct DriverStubs {
  static std::vector<unidrv::DrvFn> Table(bool withoutIndex = false, uint32_t missing = 0);
  static std::vector<DdiCall>& Calls();
  static uintptr_t Answer(uint32_t index) { return uintptr_t(index) * 16 + 1; }
};

// The driver interface the plug-in receives.
class DriverInterface final : public unidrv::IPrintOemDriverUni {
 public:
  explicit DriverInterface(int32_t copies) : copies_(copies) {}
  void Attach(unidrv::IPrintOemUni2* plugin) { plugin_ = plugin; }

  HResult QueryInterface(const qv::platform::Guid& iid, void** out) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }
  HResult DrvGetDriverSetting(void*, const char*, void*, uint32_t, uint32_t*, uint32_t*) override;
  HResult DrvWriteSpoolBuf(unidrv::DevObj* dev, const void* buffer, uint32_t size, uint32_t* written) override;
  HResult DrvXMoveTo(unidrv::DevObj*, int32_t, uint32_t, int32_t*) override;
  HResult DrvYMoveTo(unidrv::DevObj*, int32_t, uint32_t, int32_t*) override;
  HResult DrvGetStandardVariable(unidrv::DevObj* dev, uint32_t index, void* buffer, uint32_t size,
                                 uint32_t* needed) override;
  HResult DrvGetGPDData(unidrv::DevObj*, uint32_t, void*, void*, uint32_t, uint32_t*) override;
  HResult DrvUniTextOut(unidrv::SurfObj*, unidrv::StrObj*, unidrv::FontObj*, unidrv::ClipObj*, unidrv::RectL*,
                        unidrv::RectL*, unidrv::BrushObj*, unidrv::BrushObj*, unidrv::PointL*, uint32_t) override;
  HResult DrvWriteAbortBuf(unidrv::DevObj*, const void*, uint32_t, uint32_t) override;

  uint32_t References() const { return refs_; }
  std::vector<uint32_t> spoolWrites;  // sizes handed to DrvWriteSpoolBuf
  uint32_t spoolFailures = 0;         // DrvWriteSpoolBuf calls the plug-in's output refused

 private:
  unidrv::IPrintOemUni2* plugin_ = nullptr;
  int32_t copies_;
  uint32_t refs_ = 1;
};

// A page drawn a band at a time, so the host never holds more than one band:
// draw(top, rows, out, stride) fills rows rows of R, G, B from page row top,
// each row at out + y * stride (the padding after 3 x width bytes is zero).
// Bands are asked top down, each once a page. draw answers false when the
// page cannot give the band (a picture whose rows break): the host then hands
// no further band, abandons the document (nothing is printed) and fails the
// step "page".
struct PageSource {
  int32_t width = 0;
  int32_t height = 0;
  std::function<bool(int32_t top, int32_t rows, uint8_t* out, size_t stride)> draw;
};

// A PNG file as the page a rendering system hands the driver, decoded while
// it is printed: its rows decode on a thread of their own ahead of the bands
// (platform::png::AheadReader, a bounded queue), by the decoding rules of the
// one-call road (platform/png_reader.h), and each band is made R, G, B over
// the white page as the host asks for it (c x a + 255 x (255 - a), rounded:
// alpha 0 gives white, no ink). So the page costs a queue of rows, whatever
// the picture's size or its header says. A second page decodes the file
// again.
class PngPage {
 public:
  static constexpr size_t kAheadBytes = size_t(32) << 20;

  PngPage();
  ~PngPage();
  // Opens the file and reads its header; false (the message in *error) when
  // it is no picture the decoding takes.
  bool Open(const std::filesystem::path& path, std::string* error);
  int32_t width() const;
  int32_t height() const;
  // The page for RunRenderJob; valid while this object lives.
  PageSource Source();
  // True once a band could not be made; error() says why.
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  bool Draw(int32_t top, int32_t rows, uint8_t* out, size_t stride);
  bool Restart();

  std::filesystem::path path_;
  struct Decoding;
  std::unique_ptr<Decoding> decoding_;
  int32_t width_ = 0, height_ = 0;
  int32_t nextRow_ = 0;
  bool failed_ = false;
  std::string error_;
};

// A spooler printer for the host to print on: `printer`, of the driver
// "Velmora QVR800", on a new file port `port` whose jobs land in outputPath
// (relative to the machine root). False when the spooler refuses a step.
bool AddFilePortPrinter(const std::string& printer, const std::string& port, const std::string& outputPath);

// Runs one document through the plug-in.
RenderResult RunRenderJob(const RenderOptions& options, const PageSource& page);
RenderResult RunRenderJob(const RenderOptions& options, const RgbImage& page);

}  // namespace qv::renderhost

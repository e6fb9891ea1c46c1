// QVR5SP and QVR5 print jobs over their stand-in libraries in this process:
// the platen canvases, the extra-ink band and its pixel rules, blank rows,
// one-call bitmap printing, the two-pass PNG whose transfer file records the
// resolution, the spooler and emulator roads and the enumeration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/options.h"
#include "modelapi/print_job.h"
#include "modelapi/send.h"
#include "platform/code_page.h"
#include "platform/gdi.h"
#include "platform/icmp.h"
#include "platform/resolver.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "png_fixture.h"
#include "qvemu/printer_emulator.h"
#include "qvr5/qvr5_model.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvrig/seed.h"
#include "qvtest/loopback.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace qp = qv::platform;
namespace gdi = qv::platform::gdi;

// Counts plain substring matches, so the text must be distinct enough: "lines=3" is also found in
// a journal line with "lines=30".
int32_t Count(const std::string& text, const std::string& what) {
  int32_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Qvr5Jobs : public StubMachine {
 protected:
  Qvr5Jobs() : echoScope_(&echo_), resolverScope_(&resolver_) {}
  // Install comes before the module attaches, because attaching loads the library. StubControl is
  // made last, once the load has been checked.
  void Attach(const ModelDescription& d, const char* stub, const char* name) {
    Install(stub, name);
    module_ = std::make_unique<ModelModule>(d);
    module_->Attach(nullptr);
    ASSERT_TRUE(module_->LibraryLoaded());
    control_ = std::make_unique<StubControl>(installed());
  }
  void AttachSp() { Attach(qvr5sp::kDescription, QV_QVR5SP_STUB, "QVR5SPImgPrcs.so"); }
  void Attach5() { Attach(qvr5::kDescription, QV_QVR5_STUB, "QVR5ImgPrcs.so"); }
  // The control goes before the library is detached. A test that changes model must detach the
  // first module itself, because Attach replaces module_ and this call then reaches the new one
  // alone.
  void TearDown() override {
    control_.reset();
    if (module_) module_->Detach();
  }
  // O must be the record type that belongs to d, since DefaultOptions fills it as raw bytes. The
  // output path is set here, so a test that wants a printer instead has to clear it.
  template <typename O>
  O Record(const ModelDescription& d) {
    O o;
    DefaultOptions(d, reinterpret_cast<uint8_t*>(&o));
    std::strcpy(o.szFileName, OutputPath().c_str());
    return o;
  }
  template <typename O>
  int32_t Open(const O& o, PrinterJob** job, const std::u16string& printer = u"") {
    return OpenPrinterJob(*module_, job, printer, reinterpret_cast<const uint8_t*>(&o), nullptr);
  }
  std::unique_ptr<ModelModule> module_;
  std::unique_ptr<StubControl> control_;
  // The two tables are declared above the scopes that hold pointers to them: members are destroyed
  // in reverse order, so the scopes end while the tables still exist.
  qp::TableEchoResponder echo_;
  qp::TableResolver resolver_;
  qp::ScopedEchoResponder echoScope_;
  qp::ScopedResolver resolverScope_;
};

// A band must have exactly the width of the canvas. Platen 5 gives 14400, so 9600 is refused with
// and without the extra band; in the second half 10799 fails against 10800 by one pixel.
TEST_F(Qvr5Jobs, TheCanvasIsThePlatenRowAsItIs) {
  AttachSp();
  auto o = Record<QVR5SPOptions>(qvr5sp::kDescription);
  o.byPlatenSize = 5;
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(o, &job), 0);
  EXPECT_EQ(job->width, 14400);
  EXPECT_EQ(job->height, 14400);
  std::vector<uint8_t> band(size_t(14400) * 4 * 2, 200), extra(band.size(), 0);
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, 9600, 2, band.data(), 0, 0), code::kBandBadSize);
  EXPECT_EQ(ProcessImageRgbaSpJob(*module_, job, 9600, 2, band.data(), extra.data(), 0, 0), code::kBandBadSize);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  EXPECT_EQ(Count(control_->Journal(), "OpenTVImgProcessParam width=14400"), 1);

  module_->Detach();
  Attach5();
  auto q = Record<QVR5Options>(qvr5::kDescription);
  q.byPlatenSize = 6;
  ASSERT_EQ(Open(q, &job), 0);
  EXPECT_EQ(job->width, 10800);
  EXPECT_EQ(job->height, 13200);
  std::vector<uint8_t> rgb(size_t(10800) * 3, 1);
  EXPECT_EQ(ProcessImageJob(*module_, job, 10799, 1, rgb.data(), 0), code::kBandBadSize);
  EXPECT_EQ(ProcessImageJob(*module_, job, 10800, 1, rgb.data(), 0), 0);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
}

// The extra-ink pixel table in both ink-flag states: the colour pixel after
// the call, and the two extra-ink bytes.
TEST(Qvr5ExtraInk, PixelTable) {
  // Where the extra pixel counts as ink, the first byte is 255 less its blue and the second 255
  // less its green: 255 - 55 = 200. Without white ink this is scaled by alpha, 200 * 128 / 255
  // giving 100; with white ink it is not. In the row laid over white, 100 at alpha 128 becomes
  // 178, which fits 255 less 155 * 128 / 255 cut to 77.
  struct Case {
    const char* name;
    bool white;
    uint8_t rgba[4], extra[4];
    // Under extra ink the colour pixel is blanked, to 255 without white ink and to 254 with it; in
    // the rows with white ink it also takes the extra pixel's alpha.
    uint8_t outRgba[4], first, second;
  };
  const Case cases[] = {
      {"orange, no white, opaque", false, {10, 20, 30, 255}, {255, 255, 55, 255}, {255, 255, 255, 255}, 200, 0},
      {"orange, no white, alpha 128", false, {10, 20, 30, 255}, {255, 255, 55, 128}, {255, 255, 255, 255}, 100, 0},
      {"orange, no white, alpha 0", false, {10, 20, 30, 255}, {255, 255, 55, 0}, {255, 255, 255, 255}, 0, 0},
      {"green, white, opaque", true, {10, 20, 30, 40}, {255, 55, 255, 255}, {254, 254, 254, 255}, 0, 200},
      {"green, white, alpha 128 unscaled", true, {10, 20, 30, 40}, {255, 55, 254, 128}, {254, 254, 254, 128}, 0, 200},
      {"orange, white, alpha 0 unscaled", true, {10, 20, 30, 40}, {254, 254, 55, 0}, {254, 254, 254, 0}, 200, 0},
      {"white extra pixel meets both tests", true, {1, 2, 3, 4}, {255, 255, 254, 255}, {254, 254, 254, 255}, 1, 0},
      {"no extra ink, white: the pixel as given", true, {10, 20, 30, 40}, {0, 0, 0, 0}, {10, 20, 30, 40}, 0, 0},
      {"no extra ink, no white: laid over white", false, {0, 100, 255, 128}, {0, 0, 0, 0}, {127, 178, 255, 255}, 0, 0},
      {"253 is no extra ink", false, {0, 0, 0, 255}, {253, 255, 55, 255}, {0, 0, 0, 255}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plane starts at 9 so that a byte left unwritten cannot pass for an expected 0.
    uint8_t rgba[4], plane[2] = {9, 9};
    std::memcpy(rgba, c.rgba, 4);
    PrepareExtraInkLines(rgba, c.extra, plane, 1, c.white, false);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), std::vector<uint8_t>(c.outRgba, c.outRgba + 4));
    EXPECT_EQ(int(plane[0]), int(c.first));
    EXPECT_EQ(int(plane[1]), int(c.second));
  }
  // Pure white becomes 254 with white ink when asked; the extra band is only read.
  uint8_t rgba[8] = {255, 255, 255, 7, 255, 255, 255, 9};
  // The first pixel has no extra ink, so its 254 comes from the last argument and its alpha 7
  // stays. The second is extra ink and takes the alpha 255 in place of 9.
  const uint8_t extra[8] = {0, 0, 0, 0, 255, 255, 55, 255};
  uint8_t plane[4];
  PrepareExtraInkLines(rgba, extra, plane, 2, true, true);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 8), (std::vector<uint8_t>{254, 254, 254, 7, 254, 254, 254, 255}));
  EXPECT_EQ(extra[6], 55);
}

TEST_F(Qvr5Jobs, TheExtraInkBandSendsBlankRowsFirstAndItsPlane) {
  AttachSp();
  auto o = Record<QVR5SPOptions>(qvr5sp::kDescription);
  o.byInk = 0;  // no ink flag: the extra bytes are scaled by alpha
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(o, &job), 0);
  const int32_t w = job->width;
  std::vector<uint8_t> rgba(size_t(w) * 4 * 3, 0), extra(rgba.size(), 0);
  // Each even pixel gets the extra ink, with alpha 128 where the index also divides by 3. The
  // plane should thus hold 100 at indexes 0, 6 and 12, 200 at 2, 4 and 8, and 0 at odd ones.
  for (int32_t i = 0; i < w * 3; ++i) {
    rgba[size_t(i) * 4 + 3] = 255;
    const uint8_t e[4] = {255, 255, 55, uint8_t(i % 3 == 0 ? 128 : 255)};
    if (i % 2 == 0) std::memcpy(&extra[size_t(i) * 4], e, 4);
  }
  // Expected plane of rows 1 and 2 (row 0 lies above the canvas).
  std::vector<uint8_t> plane(size_t(w) * 2 * 2, 0);
  // The pattern follows the index in the full band, while the plane starts at row 1, so w is taken
  // off for the position alone.
  for (int32_t i = w; i < w * 3; ++i)
    if (i % 2 == 0) plane[size_t(i - w) * 2] = i % 3 == 0 ? 100 : 200;
  control_->Reset();
  // Rows 0 to 8 have to be sent blank before this band, which then covers 9 to 11. The next band
  // starts at 20, leaving rows 12 to 19, eight lines, to be filled.
  EXPECT_EQ(ProcessImageRgbaSpJob(*module_, job, w, 3, rgba.data(), extra.data(), 9, 1), 0);
  EXPECT_EQ(ProcessImageRgbaSpJob(*module_, job, w, 3, rgba.data(), extra.data(), 20, 1), 0);
  const std::string j = control_->Journal();
  EXPECT_EQ(Count(j, "TVImgProcess_RGBA_SP top=0 lines=9 width=" + std::to_string(w) +
                         " bpp=32 planes=1 args=0,0 data=none\n"),
            1)
      << j;
  EXPECT_EQ(Count(j, "TVImgProcess_RGBA_SP top=9 lines=3"), 1) << j;
  EXPECT_EQ(Count(j, "TVImgProcess_RGBA_SP top=12 lines=8"), 1) << j;  // the gap up to the second band
  // A band reaching above the canvas: both buffers clipped together.
  control_->Reset();
  PrinterJob* second = nullptr;
  ASSERT_EQ(Open(o, &second), 0);
  for (int32_t i = 0; i < w * 3; ++i) rgba[size_t(i) * 4 + 3] = 255;
  // Three rows from -1 leave two on the canvas, so the colour data must start one row in, at w * 4
  // bytes, and the plane must start at the same row.
  EXPECT_EQ(ProcessImageRgbaSpJob(*module_, second, w, 3, rgba.data(), extra.data(), -1, 0), 0);
  // The expected hash is taken from the caller's buffer after the call, so it includes whatever
  // the call changed there in place.
  EXPECT_NE(control_->Journal().find("top=0 lines=2 width=" + std::to_string(w) + " bpp=32 planes=1 args=0,0 data=" +
                                     StubDataHash(rgba.data() + size_t(w) * 4, size_t(w) * 4 * 2) +
                                     " extra=" + StubDataHash(plane)),
            std::string::npos)
      << control_->Journal();
  EXPECT_EQ(ClosePrinterJob(*module_, second), 0);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
}

uint8_t* NoMemory(size_t) { return nullptr; }

TEST_F(Qvr5Jobs, AnExtraInkBandWithoutItsPlaneSendsNothing) {
  AttachSp();
  auto o = Record<QVR5SPOptions>(qvr5sp::kDescription);
  PrinterJob* job = nullptr;
  ASSERT_EQ(Open(o, &job), 0);
  std::vector<uint8_t> rgba(size_t(job->width) * 4, 255), extra(rgba.size(), 255);
  control_->Reset();
  // Starting at row 5 would call for five blank rows. The count of zero below shows that both
  // failures are found before even those are sent.
  EXPECT_EQ(ProcessImageRgbaSpJob(*module_, job, job->width, 1, rgba.data(), nullptr, 5, 0), code::kBandBadSize);
  SetExtraInkAllocatorForTesting(&NoMemory);
  EXPECT_EQ(ProcessImageRgbaSpJob(*module_, job, job->width, 1, rgba.data(), extra.data(), 5, 0), code::kBandException);
  // The allocator is put back before the checks, so the later call in this test gets past the
  // plane and on to the library.
  SetExtraInkAllocatorForTesting(nullptr);
  EXPECT_EQ(Count(control_->Journal(), "TVImgProcess_RGBA_SP"), 0);
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4), (std::vector<uint8_t>{255, 255, 255, 255}))
      << "the caller's band is left alone";
  // The library's code comes back from the blank rows.
  control_->Fail("TVImgProcess_RGBA_SP", -77);
  EXPECT_EQ(ProcessImageRgbaSpJob(*module_, job, job->width, 1, rgba.data(), extra.data(), 5, 0), -77);
  control_->Fail("TVImgProcess_RGBA_SP", 0);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
}

// The fill uses RowStride, not w * 3, because rows of a bitmap are padded to a boundary. The
// caller owns the bitmap and deletes it.
gdi::Bitmap Grey(int32_t w, int32_t h) {
  uint8_t* bits = nullptr;
  gdi::Bitmap b = gdi::CreateDIBSection(w, h, 24, nullptr, &bits);
  if (b && bits) std::memset(bits, 90, size_t(gdi::RowStride(w, 24)) * size_t(h));
  return b;
}

TEST_F(Qvr5Jobs, PrintBitmapUsesTheSevenRowCanvasTable) {
  AttachSp();
  gdi::Bitmap bitmap = Grey(24, 24);
  auto o = Record<QVR5SPOptions>(qvr5sp::kDescription);
  o.byPlatenSize = 5;
  // The canvas is sent in bands of 600 lines, and 24 * 600 makes the full height of 14400.
  EXPECT_EQ(PrintBitmapJob(*module_, u"", reinterpret_cast<const uint8_t*>(&o), Placement{0, 0, 14400, 14400}, bitmap),
            0);
  const std::string j = control_->Journal();
  EXPECT_EQ(Count(j, "OpenTVImgProcessParam width=14400"), 1);
  EXPECT_EQ(Count(j, "lines=600 width=14400"), 24);
  // The values on either side of the accepted platens 1 to 6 are refused with -1105 before the
  // library is opened; the Reset keeps the earlier open out of the count.
  for (uint8_t platen : {uint8_t(0), uint8_t(7)}) {
    control_->Reset();
    o.byPlatenSize = platen;
    EXPECT_EQ(PrintBitmapJob(*module_, u"", reinterpret_cast<const uint8_t*>(&o), Placement{0, 0, 100, 100}, bitmap),
              -1105)
        << int(platen);
    EXPECT_EQ(Count(control_->Journal(), "OpenTVImgProcessParam"), 0);
  }
  // The one-call road answers the close's failure (a failing end page).
  o.byPlatenSize = 4;
  control_->Fail("TVEndPage", -9);
  EXPECT_EQ(PrintBitmapJob(*module_, u"", reinterpret_cast<const uint8_t*>(&o), Placement{0, 0, 100, 100}, bitmap), -9);
  control_->Fail("TVEndPage", 0);
  gdi::DeleteObject(bitmap);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// Pass 1 of a PNG with alpha makes the transfer file through the writer
// opened with the job's resolution; pass 2 checks it against that resolution.
TEST_F(Qvr5Jobs, APngsTransferFileRecordsTheResolutionAndPassTwoAcceptsIt) {
  std::vector<uint8_t> rows(4 * 4 * 4, 90);
  // Every fourth byte is an alpha; 128 makes the pixels partly transparent, which brings in the
  // transfer file.
  for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 128;
  const fs::path png = root_.path() / "alpha.png";
  ASSERT_TRUE(WritePng(png, PngSpec{4, 4, PNG_COLOR_TYPE_RGBA, 8, {}, {}, rows}));
  const std::u16string path = platform::Utf8ToUtf16(png.string());
  {
    AttachSp();
    auto o = Record<QVR5SPOptions>(qvr5sp::kDescription);
    o.byResolution = 4;
    o.byPlatenSize = 3;
    EXPECT_EQ(PrintPngJob(*module_, u"", reinterpret_cast<const uint8_t*>(&o), Placement{0, 0, 600, 600}, path, 0), 0)
        << control_->Journal();
    // The byte= field repeats byResolution, 4 here and 2 in the second half. There the platen is
    // not set by the test, so platen=2 comes from the default options.
    EXPECT_EQ(Count(control_->Journal(), "OpenTVMakeTransFileParam width=6000 byte=4 platen=3"), 1);
    EXPECT_EQ(Count(control_->Journal(), "OpenTVImgProcessParam"), 2);
    module_->Detach();
  }
  Attach5();
  auto q = Record<QVR5Options>(qvr5::kDescription);
  q.byResolution = 2;
  q.byHighlight = 3;
  EXPECT_EQ(PrintPngJob(*module_, u"", reinterpret_cast<const uint8_t*>(&q), Placement{0, 0, 600, 600}, path, 0), 0)
      << control_->Journal();
  EXPECT_EQ(Count(control_->Journal(), "OpenTVMakeTransFileParam width=8400 byte=2 platen=2"), 1);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// Collect is a plain function with no context argument, so the names go to a global, which has to
// be cleared before each enumeration. They are stored as copies.
std::vector<std::u16string> g_seen;
int32_t Collect(const char16_t* name) {
  g_seen.emplace_back(name);
  return 1;
}

TEST_F(Qvr5Jobs, EachEnumerationListsOnlyItsModel) {
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  using qvemu::bidi::SisterModel;
  for (auto [model, name] :
       {std::pair{SisterModel::kQvr5Sp, "SP printer"}, std::pair{SisterModel::kQvr5, "Five printer"}}) {
    qvrig::SisterSeed seed;
    seed.model = model;
    seed.printer = name;
    seed.port = qvrig::SeedPort::kFile;
    qvrig::SeedSisterPrinter(seed);
  }
  // This third printer's driver has QVR-5 in its name but belongs to neither model, so it must be
  // absent from both lists.
  qp::DriverInfo is;
  is.name = "Velmora QVR-5 Ink Server";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(is));
  qp::PrinterInfo info;
  info.name = "Ink server";
  info.driver = is.name;
  info.port = "FILE:";
  ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  g_seen.clear();
  EXPECT_EQ(EnumModelPrinters(qvr5sp::kDescription, &Collect), 0);
  EXPECT_EQ(g_seen, std::vector<std::u16string>{u"SP printer"});
  g_seen.clear();
  EXPECT_EQ(EnumModelPrinters(qvr5::kDescription, &Collect), 0);
  EXPECT_EQ(g_seen, std::vector<std::u16string>{u"Five printer"});
}

// A job on the spooler road and one to a name that resolves to the printer
// emulator's job port.
TEST_F(Qvr5Jobs, JobsReachTheSpoolerAndThePrintersPort) {
  AttachSp();
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  qvrig::SisterSeed seed;
  seed.model = qvemu::bidi::SisterModel::kQvr5Sp;
  seed.printer = "SP local";
  seed.port = qvrig::SeedPort::kFile;
  qvrig::SeedSisterPrinter(seed);
  qvemu::PrinterEmulator emu(qvtest::LoopbackAddress(148), qvemu::kJobPort);
  ASSERT_EQ(emu.Start(), 0);
  // The network name is not an installed printer: the resolver must turn it into the emulator's
  // address, and that address must answer the echo.
  echo_.SetReachable(emu.ipv4());
  resolver_.Set("qvr5sp-net", {emu.ipv4()});
  auto o = Record<QVR5SPOptions>(qvr5sp::kDescription);
  // Clears the path that Record put in, so that the printer name decides where the job goes.
  o.szFileName[0] = 0;
  std::strcpy(o.szJobName, "orange tee");
  for (const char16_t* printer : {u"SP local", u"qvr5sp-net"}) {
    PrinterJob* job = nullptr;
    ASSERT_EQ(Open(o, &job, printer), 0);
    std::vector<uint8_t> rgba(size_t(job->width) * 4 * 2, 30), extra(rgba.size(), 255);
    EXPECT_EQ(ProcessImageRgbaSpJob(*module_, job, job->width, 2, rgba.data(), extra.data(), 0, 0), 0);
    EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  }
  const auto captures = qp::SpoolerBench::Captures("SP local");
  // Two jobs were printed but one capture is expected, as the other must go straight to the
  // emulator.
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0].job.document, "orange tee");
  EXPECT_FALSE(qp::SpoolerBench::ReadCapture(captures[0]).empty());
  // The emulator receives its job on its own time, so the test waits up to five seconds before it
  // reads Jobs()[0].
  ASSERT_TRUE(emu.WaitForJobs(1, std::chrono::milliseconds(5000)));
  EXPECT_TRUE(emu.Jobs()[0].framed);
  EXPECT_FALSE(emu.Jobs()[0].data.empty());
}

}  // namespace
}  // namespace qv::modelapi::test

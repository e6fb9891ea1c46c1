// Bitmaps as bands, one-call printing of bitmaps and PNG files over the
// stand-in image library: what reaches the library, the band loop, the PNG
// loader on every colour type and the two-pass alpha road's temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/preview.h"
#include "modelapi/print_job.h"
#include "platform/fault_seam.h"
#include "platform/checked_file.h"
#include "platform/gdi.h"
#include "platform/text_file.h"
#include "png_fixture.h"
#include "qvtest/other_user.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace gdi = platform::gdi;

void InThisProgram() {}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Pixel of a test image: (x, y from the top) as R, G, B.
void Colour(int32_t x, int32_t y, uint8_t* rgb) {
  rgb[0] = uint8_t(x * 7 + y);
  rgb[1] = uint8_t(x + y * 13);
  rgb[2] = uint8_t(x ^ y);
}

// A 24-bit bitmap of the test image, and its top-down RGB rows.
gdi::Bitmap MakeBitmap(int32_t w, int32_t h, std::vector<uint8_t>* rgb) {
  uint8_t* bits = nullptr;
  gdi::Bitmap b = gdi::CreateDIBSection(w, h, 24, nullptr, &bits);
  const size_t stride = size_t(gdi::RowStride(w, 24));
  if (rgb) rgb->assign(size_t(w) * 3 * size_t(h), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t c[3];
      Colour(x, y, c);
      uint8_t* p = bits + size_t(h - 1 - y) * stride + size_t(x) * 3;
      p[0] = c[2];
      p[1] = c[1];
      p[2] = c[0];
      if (rgb) std::memcpy(rgb->data() + (size_t(y) * size_t(w) + size_t(x)) * 3, c, 3);
    }
  return b;
}

class Bitmaps : public StubMachine {
 protected:
  void SetUp() override {
    Install(kStubV1);
    module_ = std::make_unique<ModelModule>(qvr800::kDescription);
    module_->Attach(platform::ModuleOfAddress(reinterpret_cast<const void*>(&InThisProgram)));
    ASSERT_TRUE(module_->LibraryLoaded());
    control_ = std::make_unique<StubControl>(installed());
    live_ = gdi::LiveObjectCount();
  }
  void TearDown() override {
    EXPECT_EQ(gdi::LiveObjectCount(), live_) << "bitmaps or DCs left";
    EXPECT_EQ(TempFilesLeft(), 0u);
    control_.reset();
    module_->Detach();
  }
  QVR800Options Record(uint8_t platen = 7) {
    QVR800Options o = DefaultRecord();
    std::strcpy(o.szFileName, OutputPath().c_str());
    o.byPlatenSize = platen;
    return o;
  }
  PrinterJob* OpenJob(const QVR800Options& o) {
    PrinterJob* job = nullptr;
    EXPECT_EQ(OpenPrinterJob(*module_, &job, u"", Raw(o), nullptr), 0);
    return job;
  }
  int32_t Print(const QVR800Options& o, Placement p, gdi::Bitmap b) {
    return PrintBitmapJob(*module_, u"", Raw(o), p, b);
  }
  int32_t PrintPng(const QVR800Options& o, Placement p, const fs::path& png, int32_t replaceWhite = 0) {
    return PrintPngJob(*module_, u"", Raw(o), p, platform::Utf8ToUtf16(png.string()), replaceWhite);
  }

  std::unique_ptr<ModelModule> module_;
  std::unique_ptr<StubControl> control_;
  size_t live_ = 0;
};

TEST_F(Bitmaps, BandsReachTheLibraryAsTopDownRgbRows) {
  PrinterJob* job = OpenJob(Record());
  for (int32_t h : {5, 6, 1}) {  // odd, even, one row
    SCOPED_TRACE(h);
    std::vector<uint8_t> rgb;
    gdi::Bitmap b = MakeBitmap(8400, h, &rgb);
    control_->Reset();
    ASSERT_EQ(ProcessBitmapJob(*module_, job, b, 100), 0);
    EXPECT_NE(control_->Journal().find("top=100 lines=" + std::to_string(h) +
                                       " width=8400 bpp=24 planes=1 args=0,0 data=" + StubDataHash(rgb)),
              std::string::npos)
        << control_->Journal();
    gdi::DeleteObject(b);
  }
  // An 8-bit bitmap through its palette, clipped at the top.
  gdi::PaletteEntry palette[gdi::kPaletteSize];
  for (int i = 0; i < gdi::kPaletteSize; ++i) palette[i] = {uint8_t(i), uint8_t(i / 2), uint8_t(255 - i), 0};
  uint8_t* bits = nullptr;
  gdi::Bitmap eight = gdi::CreateDIBSection(8400, 3, 8, palette, &bits);
  for (size_t r = 0; r < 3; ++r) std::memset(bits + r * 8400, int(10 * (r + 1)), 8400);  // bottom-up rows 10, 20, 30
  std::vector<uint8_t> expect;
  for (int idx : {20, 10})  // the two lowest rows, top-down
    for (int x = 0; x < 8400; ++x) expect.insert(expect.end(), {uint8_t(255 - idx), uint8_t(idx / 2), uint8_t(idx)});
  control_->Reset();
  ASSERT_EQ(ProcessBitmapJob(*module_, job, eight, -1), 0);
  EXPECT_NE(control_->Journal().find("top=0 lines=2 width=8400 bpp=24 planes=1 args=0,0 data=" + StubDataHash(expect)),
            std::string::npos)
      << control_->Journal();

  // A bitmap as tall as the canvas is a band; the checks come in order.
  gdi::Bitmap tall = gdi::CreateDIBSection(8400, 9924, 24, nullptr, nullptr);
  EXPECT_EQ(ProcessBitmapJob(*module_, job, tall, 0), 0);
  gdi::DeleteObject(tall);
  gdi::Bitmap narrow = gdi::CreateDIBSection(8399, 2, 24, nullptr, nullptr);
  gdi::Bitmap taller = gdi::CreateDIBSection(8400, 9925, 24, nullptr, nullptr);
  gdi::Dc dc = gdi::CreateCompatibleDC(nullptr);
  gdi::Bitmap dead = gdi::CreateDIBSection(8400, 2, 24, nullptr, nullptr);
  gdi::DeleteObject(dead);
  EXPECT_EQ(ProcessBitmapJob(*module_, job, narrow, 0), code::kBitmapBadSize);
  EXPECT_EQ(ProcessBitmapJob(*module_, job, taller, 0), code::kBitmapBadSize);
  EXPECT_EQ(ProcessBitmapJob(*module_, job, dc, 0), code::kBitmapNotBitmap);
  EXPECT_EQ(ProcessBitmapJob(*module_, job, dead, 0), code::kBitmapNotBitmap);
  EXPECT_EQ(ProcessBitmapJob(*module_, job, eight, 9924), 0);  // wholly below
  gdi::SetScreenAvailable(false);
  EXPECT_EQ(ProcessBitmapJob(*module_, job, eight, 0), code::kBitmapNoScreen);
  gdi::SetScreenAvailable(true);
  PrinterJob fake;
  EXPECT_EQ(ProcessBitmapJob(*module_, &fake, eight, 0), code::kBitmapBadHandle);
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  EXPECT_EQ(ProcessBitmapJob(*module_, job, eight, 0), code::kBitmapBadHandle);
  for (gdi::Handle h : {narrow, taller, eight}) gdi::DeleteObject(h);
  gdi::DeleteDC(dc);
}

TEST_F(Bitmaps, CanvasTableSizesThePage) {
  const int32_t want[][2] = {{9600, 12600},  {9600, 10800},  {8400, 9600}, {6000, 7200}, {4200, 4800},
                             {14400, 14400}, {10800, 13200}, {8400, 9924}, {9600, 12600}};
  for (uint32_t i = 0; i < 9; ++i) {
    Canvas c;
    ASSERT_TRUE(BitmapCanvas(qvr800::kDescription, i, &c));
    EXPECT_EQ(c.width, want[i][0]) << i;
    EXPECT_EQ(c.height, want[i][1]) << i;
  }
  Canvas c;
  EXPECT_FALSE(BitmapCanvas(qvr800::kDescription, 9, &c));
}

TEST_F(Bitmaps, PlacementDecidesTheBands) {
  gdi::Bitmap b = MakeBitmap(60, 40, nullptr);
  struct Case {
    uint8_t platen;
    Placement p;
    std::vector<std::string> bands;  // "top+lines" of every band, in order
  };
  const Case cases[] = {
      {0, {0, -300, 9599, 299}, {"top=0 lines=300"}},
      {0, {0, 12600, 9599, 13000}, {}},                   // below the canvas: a job without bands
      {0, {100, 1000, 199, 1000}, {"top=1000 lines=1"}},  // one line: the bottom line is printed
      {0, {100, 1000, 199, 1600}, {"top=1000 lines=600", "top=1600 lines=1"}},
      {0, {0, 12000, 9599, 12599}, {"top=12000 lines=600"}},  // the canvas' last line
      {0, {0, 12000, 9599, 13000}, {"top=12000 lines=600"}},  // cut at the canvas
  };
  for (const Case& c : cases) {
    control_->Reset();
    EXPECT_EQ(Print(Record(c.platen), c.p, b), 0);
    const std::string j = control_->Journal();
    EXPECT_EQ(Count(j, "TVImgProcess top=") - Count(j, "data=none"), c.bands.size()) << j;  // blank gaps aside
    for (const std::string& band : c.bands) EXPECT_NE(j.find("TVImgProcess " + band), std::string::npos) << j;
    EXPECT_EQ(Count(j, "CloseTVImgProcessParam"), 1u);
  }
  // The whole of platen 7: 16 bands of 600 and one of 324, the last line 9923 included.
  control_->Reset();
  EXPECT_EQ(Print(Record(7), {0, 0, 8399, 9923}, b), 0);
  const std::string j = control_->Journal();
  EXPECT_EQ(Count(j, " lines=600 width=8400"), 16u);
  EXPECT_NE(j.find("TVImgProcess top=9600 lines=324 width=8400"), std::string::npos);
  EXPECT_EQ(Count(j, "TVImgProcess top="), 17u);
  gdi::DeleteObject(b);
}

TEST_F(Bitmaps, OneCallResultsAndTheJobClosedOnEveryPath) {
  gdi::Bitmap b = MakeBitmap(60, 40, nullptr);
  gdi::Dc dc = gdi::CreateCompatibleDC(nullptr);
  const Placement page{0, 0, 8399, 1199};
  // Platen sizes outside the table come first; 8 passes the bitmap checks and the open refuses it.
  EXPECT_EQ(Print(Record(9), page, nullptr), code::kPlatenUnknown);
  EXPECT_EQ(Print(Record(8), page, dc), code::kPrintNotBitmap);
  EXPECT_EQ(Print(Record(8), page, b), code::kPlatenUnknown);
  EXPECT_EQ(control_->Journal().find("Open"), std::string::npos);
  // The source bitmap cannot be selected while another DC holds it.
  gdi::Bitmap old = gdi::SelectObject(dc, b);
  EXPECT_EQ(Print(Record(), page, b), code::kPrintSourceDc);
  gdi::SelectObject(dc, old);
  // A failing band ends the loop; the job is closed and the band's code
  // stays. The page it cut is no job: no print file is made.
  control_->Fail("TVImgProcess", -40);
  EXPECT_EQ(Print(Record(), page, b), -40);
  EXPECT_EQ(Count(control_->Journal(), "CloseTVImgProcessParam"), 1u);
  EXPECT_FALSE(fs::exists(OutputPath()));
  control_->Reset();
  control_->Fail("TVImgProcess", 1);  // the band raises
  EXPECT_EQ(Print(Record(), page, b), code::kBandException);
  EXPECT_EQ(Count(control_->Journal(), "CloseTVImgProcessParam"), 1u);
  EXPECT_FALSE(fs::exists(OutputPath()));
  // After a good page the close's code is the result.
  control_->Reset();
  control_->Fail("TVEndPage", -23);
  EXPECT_EQ(Print(Record(), page, b), -23);
  EXPECT_EQ(Print(Record(), {0, 20000, 10, 20010}, b), -23);  // no bands at all
  EXPECT_FALSE(fs::exists(OutputPath()));
  control_->Reset();
  // A placement too large for the stretch fails it.
  EXPECT_EQ(Print(Record(), {INT32_MIN, 0, INT32_MAX, 10}, b), code::kPrintStretch);
  gdi::DeleteDC(dc);
  gdi::DeleteObject(b);
}

// PNG fixtures: one per colour type, with the pixels the loader must give.
struct PngCase {
  const char* name;
  PngSpec spec;
  int bits;                       // of the bitmap
  std::vector<uint8_t> firstTop;  // bytes of the top row's first pixel in the bitmap (B, G, R[, A] or index)
};

std::vector<PngCase> PngCases() {
  std::vector<PngCase> c;
  c.push_back(
      {"rgb", {2, 2, PNG_COLOR_TYPE_RGB, 8, {}, {}, {10, 20, 30, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, 24, {30, 20, 10}});
  c.push_back({"rgba", {1, 2, PNG_COLOR_TYPE_RGBA, 8, {}, {}, {10, 20, 30, 40, 1, 2, 3, 4}}, 32, {30, 20, 10, 40}});
  c.push_back(
      {"palette", {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{1, 2, 3}, {200, 100, 50}}, {}, {1, 0}}, 24, {50, 100, 200}});
  c.push_back({"palette with tRNS",
               {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {{1, 2, 3}, {200, 100, 50}}, {255, 7}, {1, 0}},
               32,
               {50, 100, 200, 7}});
  c.push_back(
      {"16-bit", {1, 1, PNG_COLOR_TYPE_RGB, 16, {}, {}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}, 24, {0x9A, 0x56, 0x12}});
  c.push_back({"grey", {3, 1, PNG_COLOR_TYPE_GRAY, 8, {}, {}, {77, 0, 255}}, 8, {77, 77, 77}});
  c.push_back({"grey 1-bit", {3, 1, PNG_COLOR_TYPE_GRAY, 1, {}, {}, {0xA0}}, 8, {255, 255, 255, 0}});
  c.push_back({"grey with alpha", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {}, {}, {90, 33}}, 32, {90, 90, 90, 33}});
  return c;
}

TEST_F(Bitmaps, PngFilesOfEveryColourTypeLoad) {
  for (const PngCase& c : PngCases()) {
    SCOPED_TRACE(c.name);
    const fs::path p = root_.path() / "in.png";
    ASSERT_TRUE(WritePng(p, c.spec));
    PngBitmap png;
    ASSERT_TRUE(png.Open(platform::Utf8ToUtf16(p.string())));
    ASSERT_TRUE(png.Start(PngBitmap::Part::kPicture, false));
    gdi::Bitmap b = png.bitmap();
    gdi::BitmapInfo info;
    ASSERT_TRUE(gdi::GetObject(b, &info));
    EXPECT_EQ(info.width, int32_t(c.spec.width));
    EXPECT_EQ(info.height, int32_t(c.spec.height));
    EXPECT_EQ(GetBitmapBitsPerPixel(b), c.bits);
    // The bits themselves, bottom-up: the top row is the last.
    const int readBits = c.bits == 8 ? 24 : c.bits;
    std::vector<uint8_t> rows(size_t(gdi::RowStride(info.width, readBits)) * size_t(info.height));
    gdi::Dc screen = gdi::GetScreenDC();
    // Grey indices read through the grey palette.
    ASSERT_EQ(gdi::GetDIBits(screen, b, 0, info.height, rows.data(), readBits), info.height);
    gdi::ReleaseDC(screen);
    const size_t top = size_t(info.height - 1) * size_t(gdi::RowStride(info.width, readBits));
    for (size_t i = 0; i < c.firstTop.size(); ++i) EXPECT_EQ(rows[top + i], c.firstTop[i]) << i;
  }
}

TEST_F(Bitmaps, PngNamesAndBrokenFilesAreRefused) {
  PngSpec rgb{2, 2, PNG_COLOR_TYPE_RGB, 8, {}, {}, std::vector<uint8_t>(12, 9)};
  const fs::path good = root_.path() / "page.PNG";
  ASSERT_TRUE(WritePng(good, rgb));
  std::vector<uint8_t> bytes = ReadFile(good);
  const auto write = [&](const char* name, size_t length) {
    const fs::path p = root_.path() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(length));
    return p;
  };
  const Placement page{0, 0, 8399, 599};
  struct Case {
    fs::path path;
    int32_t rc;
  };
  const Case cases[] = {
      {good, 0},
      {write("nodot", bytes.size()), code::kPngNotPng},
      {write("page.bmp", bytes.size()), code::kPngNotPng},
      {write("page.png.bak", bytes.size()), code::kPngNotPng},
      {write("short.png", 3), code::kPngNotPng},
      {root_.path() / "missing.png", code::kPngNotPng},
      {write("truncated.png", bytes.size() - 20), code::kPngUndecodable},
      {write("head.png", 8), code::kPngUndecodable},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintPng(Record(), page, c.path), c.rc) << c.path;
  // Sides beyond the decoder's bound.
  PngSpec wide{kMaxPngSide + 1, 1, PNG_COLOR_TYPE_GRAY, 1, {}, {}, std::vector<uint8_t>(kMaxPngSide / 8 + 1, 0)};
  ASSERT_TRUE(WritePng(root_.path() / "wide.png", wide));
  EXPECT_EQ(PrintPng(Record(), page, root_.path() / "wide.png"), code::kPngUndecodable);
}

TEST_F(Bitmaps, ReplaceWhiteGivesTheLibrary254s) {
  // A canvas-wide PNG with pure white and near-white pixels, placed 1:1.
  PngSpec spec{8400, 2, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}};
  std::vector<uint8_t> expect;
  for (int i = 0; i < 8400 * 2; ++i) {
    const bool white = i % 3 == 0;
    const uint8_t px[3] = {255, 255, uint8_t(white ? 255 : 250)};
    spec.rows.insert(spec.rows.end(), px, px + 3);
    const uint8_t out[3] = {uint8_t(white ? 254 : 255), uint8_t(white ? 254 : 255), uint8_t(white ? 254 : 250)};
    expect.insert(expect.end(), out, out + 3);
  }
  const fs::path p = root_.path() / "white.png";
  ASSERT_TRUE(WritePng(p, spec));
  EXPECT_EQ(PrintPng(Record(), {0, 0, 8399, 1}, p, 1), 0);
  EXPECT_NE(control_->Journal().find("top=0 lines=2 width=8400 bpp=24 planes=1 args=0,0 data=" + StubDataHash(expect)),
            std::string::npos)
      << control_->Journal();
  // A grey PNG takes the replacement in its grey palette.
  control_->Reset();
  PngSpec grey{8400, 1, PNG_COLOR_TYPE_GRAY, 8, {}, {}, std::vector<uint8_t>(8400, 255)};
  ASSERT_TRUE(WritePng(p, grey));
  EXPECT_EQ(PrintPng(Record(), {0, 0, 8399, 0}, p, 1), 0);
  EXPECT_NE(control_->Journal().find("data=" + StubDataHash(std::vector<uint8_t>(8400 * 3, 254))), std::string::npos)
      << control_->Journal();
}

TEST_F(Bitmaps, AlphaPngsRunTwoPassesAndLeaveNoTemporaryFile) {
  PngSpec spec{4, 4, PNG_COLOR_TYPE_RGBA, 8, {}, {}, std::vector<uint8_t>(64, 128)};
  const fs::path p = root_.path() / "alpha.png";
  ASSERT_TRUE(WritePng(p, spec));
  // Pass 1 writes the stand-in's bytes, which are no transfer layer, so the
  // second open refuses the file: the failed pass still removes it.
  const int32_t rc = PrintPng(Record(), {0, 0, 8399, 599}, p);
  EXPECT_LT(rc, 0);
  const std::string j = control_->Journal();
  EXPECT_NE(j.find("OpenTVMakeTransFileParam width=8400 byte=1 platen=7\nTVMakeTransFile top=0 lines=600"),
            std::string::npos)
      << j;
  EXPECT_FALSE(fs::exists(OutputPath())) << "pass 1 writes only the temporary file";
  // A failure inside pass 1 removes it too (checked in TearDown).
  control_->Reset();
  control_->Fail("TVMakeTransFile", -876);
  EXPECT_EQ(PrintPng(Record(), {0, 0, 8399, 599}, p), -876);
}

// A print file named as the picture being printed (by any spelling) is
// refused at the job's open, and the picture keeps its bytes: it was replaced
// by the print data, answer 0. (The alpha road's second pass takes the same
// inputs, the transfer file among them.)
TEST_F(Bitmaps, APrintFileNamedAsThePictureIsRefusedAndThePictureKept) {
  fs::create_directories(root_.path() / "t");
  PngSpec spec{4, 4, PNG_COLOR_TYPE_RGB, 8, {}, {}, std::vector<uint8_t>(48, 255)};
  const fs::path p = root_.path() / "picture.png";
  ASSERT_TRUE(WritePng(p, spec));
  const std::vector<uint8_t> picture = ReadFile(p);
  for (const fs::path& named : {p, root_.path() / "t" / ".." / "picture.png"}) {
    SCOPED_TRACE(named.string());
    QVR800Options o = Record();
    std::strcpy(o.szFileName, named.c_str());
    EXPECT_EQ(PrintPng(o, {0, 0, 8399, 599}, p), prn::kSendNoPrinter - code::kOpenSessionShift);
    EXPECT_EQ(ReadFile(p), picture);
  }
  EXPECT_EQ(PrintPng(Record(), {0, 0, 8399, 599}, p), 0);  // a print file of its own name is printed
}

TEST_F(Bitmaps, AReplacedTransferFileStopsThePngBeforePassTwo) {
  PngSpec spec{4, 4, PNG_COLOR_TYPE_RGBA, 8, {}, {}, std::vector<uint8_t>(64, 128)};
  const fs::path p = root_.path() / "alpha.png";
  ASSERT_TRUE(WritePng(p, spec));
  // Between the passes the file is swapped for another one, or for a link.
  static int s_mode = 0;
  static fs::path s_elsewhere;
  s_elsewhere = root_.path() / "elsewhere";
  SetTransferPassHookForTesting([](const std::string& path) {
    std::ofstream(s_elsewhere) << "not the transfer layer";
    if (s_mode == 0) {
      fs::rename(s_elsewhere, path);
    } else {
      fs::remove(path);
      fs::create_symlink(s_elsewhere, path);
    }
  });
  for (int mode : {0, 1}) {
    s_mode = mode;
    control_->Reset();
    EXPECT_EQ(PrintPng(Record(), {0, 0, 8399, 599}, p), code::kPngTransferFile) << mode;
    EXPECT_EQ(Count(control_->Journal(), "OpenTVImgProcessParam"), 1u) << "no second pass";
  }
  SetTransferPassHookForTesting(nullptr);
}

// A job forked off and killed where `job` kills it: true when it died so.
bool Killed(const std::function<void()>& job) {
  const pid_t child = ::fork();
  if (child == 0) {
    job();
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A one-call print killed mid-page, and an alpha-road print killed between
// its passes, leave their temporaries (the layer streams, the transfer layer)
// in the private folder with nobody holding them; the next job's own
// temporaries sweep them, so killed jobs never fill the folder.
TEST_F(Bitmaps, AKilledJobsTemporariesGoWithTheNextJob) {
  gdi::Bitmap b = MakeBitmap(60, 40, nullptr);
  PngSpec spec{4, 4, PNG_COLOR_TYPE_RGBA, 8, {}, {}, std::vector<uint8_t>(64, 128)};
  const fs::path png = root_.path() / "alpha.png";
  ASSERT_TRUE(WritePng(png, spec));
  // Mid-page: the first write into a layer stream ends the process.
  ASSERT_TRUE(Killed([&] {
    platform::fault::Plan plan;
    plan.calls = platform::fault::Bit(platform::fault::Call::kWrite);
    plan.nth = 1;
    plan.action = platform::fault::Action::kEnd;
    platform::fault::Arm(plan);
    (void)Print(Record(), {0, 0, 8399, 1199}, b);
  }));
  EXPECT_EQ(TempFilesLeft(), 3u) << "the killed job's three layer streams";
  // Between the passes: pass 1's streams are gone, its transfer layer stays.
  ASSERT_TRUE(Killed([&] {
    SetTransferPassHookForTesting([](const std::string&) { ::kill(::getpid(), SIGKILL); });
    (void)PrintPng(Record(), {0, 0, 8399, 599}, png);
  }));
  EXPECT_EQ(TempFilesLeft(), 1u) << "the second job swept the first one's streams; its transfer layer stays";
  EXPECT_EQ(Print(Record(), {0, 0, 8399, 1199}, b), 0);
  EXPECT_EQ(TempFilesLeft(), 0u) << "the next job swept the rest";
  gdi::DeleteObject(b);
}

// A print whose file is the standard output, and the standard output is a
// shell pipe: the print data go into the pipe, the same bytes as into a file.
TEST_F(Bitmaps, APrintFileThatIsTheStandardOutputPipeTakesThePrintData) {
  gdi::Bitmap b = MakeBitmap(60, 40, nullptr);
  ASSERT_EQ(Print(Record(), {0, 0, 8399, 1199}, b), 0);
  const std::vector<uint8_t> file = ReadFile(OutputPath());
  ASSERT_FALSE(file.empty());
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    QVR800Options o = Record();
    std::strcpy(o.szFileName, "/dev/stdout");
    ::_exit(Print(o, {0, 0, 8399, 1199}, b) == 0 ? 0 : 1);
  }
  ::close(ends[1]);
  std::vector<uint8_t> piped;
  uint8_t block[65536];
  for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;) piped.insert(piped.end(), block, block + n);
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the print call failed";
  EXPECT_EQ(piped, file);
  gdi::DeleteObject(b);
}

// The print file and the preview named through a link another user planted
// in a folder anyone may write: refused with the road's open code, and the
// file the link names (one of the writer's own) keeps its bytes.
TEST_F(Bitmaps, APlantedLinkIsNotFollowedByThePrintFileOrThePreview) {
  if (::geteuid() != 0) GTEST_SKIP() << qvtest::kNeedsRoot;
  char name[] = "/tmp/qv-planted-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const fs::path dir = name, sticky = dir / "sticky", secret = root_.path() / "secret";
  ASSERT_EQ(::chmod(name, 0755), 0);
  fs::create_directory(sticky);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  ASSERT_TRUE(platform::WriteWholeFile(secret, "root's own"));
  for (const char* link : {"job.prn", "preview.png"})
    ASSERT_EQ(qvtest::AsUser({}, [&] { return ::symlink(secret.c_str(), (sticky / link).c_str()) == 0 ? 0 : 1; }), 0);
  gdi::Bitmap b = MakeBitmap(60, 40, nullptr);
  QVR800Options o = Record();
  std::strcpy(o.szFileName, (sticky / "job.prn").c_str());
  EXPECT_EQ(Print(o, {0, 0, 8399, 1199}, b), prn::kSendNoPrinter - code::kOpenSessionShift);
  std::vector<uint8_t> pixels(16, 0x80);
  PreviewImageDesc picture;
  picture.width = 2;
  picture.height = 2;
  picture.pixels = pixels.data();
  EXPECT_EQ(WritePreviewPng(platform::Utf8ToUtf16((sticky / "preview.png").string()).c_str(), picture), 0);
  EXPECT_EQ(platform::ReadTextFile(secret).value_or(""), "root's own");
  gdi::DeleteObject(b);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qv::modelapi::test

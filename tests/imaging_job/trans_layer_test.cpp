// Transfer-layer files: maker output bytes, maker -> file -> reader round
// trips, and every corrupt-file code of the reader.
#include "job/trans_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "qvtest/bounded_call.h"

namespace qv::img {
namespace {

// Plays the host's side of the output callback: it keeps accepted bytes in one stream and can be
// told to refuse from a given call on. Refused calls are not counted, so setting failAfter to
// calls + 1 lets exactly one more call through and refuses the rest until failAfter changes.
struct Collector {
  std::vector<uint8_t> bytes;
  int failAfter = -1;  // calls accepted before the host starts refusing
  int calls = 0;
  static int32_t Output(const uint8_t* data, uint32_t n, void* user, int32_t pad, int32_t, int32_t finish) {
    auto* c = static_cast<Collector*>(user);
    if (c->failAfter >= 0 && c->calls >= c->failAfter) return -1;
    ++c->calls;
    // A finishing call counts as accepted but adds no bytes, so the collected stream holds records
    // alone.
    if (finish) return 0;
    c->bytes.insert(c->bytes.end(), data, data + n);
    // Padding is taken from the size of the whole stream, not of this piece. That equals padding
    // the record as long as each record starts on a multiple of 4.
    if (pad)
      while (c->bytes.size() % 4) c->bytes.push_back(0);
    return 0;
  }
};

// Holds a print-data writer whose output lands in out_. The writer keeps working on out_ until
// TearDown frees it, and that runs before the members are destroyed.
class TransLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writer_ = CreatePrintDataWriter(&out_, &Collector::Output, 0, 0, 0);
    ASSERT_TRUE(IsValidHandle(writer_));
  }
  void TearDown() override { FreePrintDataWriter(writer_); }

  // Makes a file of one page given as grey rows (3 equal bytes per pixel).
  std::string MakeFile(int32_t width, const std::vector<std::vector<uint8_t>>& rows, int32_t bandLines = 3) {
    // Starts at 1 so that a creation which never sets the code fails the check below.
    int32_t code = 1;
    TransLayerWriter* tw = CreateTransLayerWriter(writer_, width, 2, 7, &code);
    EXPECT_EQ(code, 0);
    // Rows are padded to a multiple of 4 bytes: width 257 needs 771 bytes and gets 772, width 1200
    // needs 3600 and gets no padding.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    for (size_t top = 0; top < rows.size(); top += bandLines) {
      const size_t n = std::min<size_t>(bandLines, rows.size() - top);
      // The filler stays in the padding bytes at each row's end, so a maker that took padding for
      // pixels would write different output.
      std::vector<uint8_t> band(stride * n, 0xEE);
      for (size_t k = 0; k < n; ++k)
        for (int32_t x = 0; x < width; ++x) std::memset(&band[k * stride + 3 * x], rows[top + k][x], 3);
      // The last argument is the band's first line on the page; line numbers in the records must
      // run on across bands, not restart in each.
      EXPECT_EQ(MakeTransBand(tw, band.data(), width, static_cast<int32_t>(n), static_cast<int32_t>(top)), 0);
    }
    EXPECT_EQ(FreeTransLayerWriter(tw), 0);
    // The collected bytes are not cleared here, so a test may make one file: a second call would
    // append its page to the first.
    return Save(out_.bytes);
  }
  // The counter gives each saved file its own name within a test. The stream is a temporary, so it
  // is flushed and closed before the path is handed out.
  std::string Save(const std::vector<uint8_t>& bytes) {
    const std::string path = (root_.path() / ("t" + std::to_string(files_++) + ".tvtr")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  platform::ScopedMachineRoot root_;
  Collector out_;
  PrintDataWriter* writer_ = nullptr;
  int files_ = 0;
};

// Pins the exact bytes for three lines: a white one that leaves no record, one stored raw and one
// stored coded. Numbers in the records are big-endian, so the width 1200 shows in the head as 04
// B0.
TEST_F(TransLayerTest, HeadAndLineRecordBytes) {
  std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(1200, 255));
  rows[1][100] = 77;                                           // one grey pixel: raw, d = 1
  std::fill(rows[2].begin() + 10, rows[2].begin() + 310, 40);  // 300 equal bytes: coded
  MakeFile(1200, rows);
  const std::vector<uint8_t>& b = out_.bytes;
  const std::vector<uint8_t> head = {0x23, 0x23, 0, 0, 0, 0, 0, 8, 0x04, 0xB0, 2, 7, 0, 0, 0, 0};
  ASSERT_GE(b.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 16), head);
  // Raster length 5 is 4 bytes of margins plus 1 data byte. The left margin is 100 and the right
  // one 1200 - 100 - 1 = 1099, or 04 4B; three zero bytes then fill up to a multiple of 4.
  const std::vector<uint8_t> line1 = {0x23, 0x23, 0, 0x56, 0, 0, 0, 8, 0, 1,   0,    0,    0,  0, 0, 0,
                                      0x23, 0x23, 0, 0x57, 0, 0, 0, 5, 0, 100, 0x04, 0x4B, 77, 0, 0, 0};
  ASSERT_GE(b.size(), 48u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 48), line1);
  // The margins are 10 and 1200 - 10 - 300 = 890 (03 7A). A code byte c above 0x80 repeats the
  // next byte 257 - c times: 0x82 gives 127, twice, and 0xD3 gives 46, together 300 pixels in 6
  // data bytes, so the length is 10.
  const std::vector<uint8_t> line2 = {0x23, 0x23, 0,    0x56, 0,    0,    0,    8,    0,    2,  0, 0,
                                      0,    0,    0,    0,    0x23, 0x23, 0,    0x57, 0,    0,  0, 10,
                                      0,    10,   0x03, 0x7A, 0x82, 40,   0x82, 40,   0xD3, 40, 0, 0};
  // Comparing up to the end of the stream also proves that nothing follows the last line's
  // records.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 48, b.end()), line2);
}

TEST_F(TransLayerTest, WhitePageIsOnlyTheHead) {
  MakeFile(64, std::vector<std::vector<uint8_t>>(9, std::vector<uint8_t>(64, 255)));
  EXPECT_EQ(out_.bytes.size(), 16u);
}

TEST_F(TransLayerTest, RoundTripThroughReader) {
  // An odd width gives each row a padding byte and, being above 127, forces long runs to be split
  // into several codes.
  const int32_t w = 257;
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> rows(40, std::vector<uint8_t>(w, 255));
  for (int y = 0; y < 40; ++y) {
    if (y % 5 == 0) continue;  // white lines: no records
    // Since a is at most w - 1, the divisor w - a is at least 1 and e stays inside the line. The
    // fixed seed makes each run use the same segments.
    const int a = rng() % w, e = a + rng() % (w - a);
    // Lines divisible by 3 carry noise, the others one repeated value of at most 195, so both raw
    // and coded storage are likely to be met and a flat line can't turn white.
    for (int x = a; x <= e; ++x) rows[y][x] = (y % 3 == 0) ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(y * 5);
  }
  rows[7].assign(w, 0);  // full-width segment
  const std::string path = MakeFile(w, rows, 7);

  TransMaskReader* r = nullptr;
  ASSERT_EQ(OpenTransMaskReader(path.c_str(), 1, &r), 0);
  EXPECT_EQ(r->width, w);
  // Bands past the page's end and overlapping ranges read back as no mask.
  std::vector<uint8_t> got(static_cast<size_t>(w) * 13);
  for (int32_t top = 0; top < 52; top += 13) {
    ASSERT_EQ(ReadMaskBand(r, w, top, 13, got.data()), 0);
    for (int k = 0; k < 13; ++k) {
      const int y = top + k;
      const std::vector<uint8_t> expect = y < 40 ? rows[y] : std::vector<uint8_t>(w, 255);
      ASSERT_EQ(std::vector<uint8_t>(got.begin() + k * w, got.begin() + (k + 1) * w), expect) << "line " << y;
    }
  }
  EXPECT_EQ(ReadMaskBand(r, w + 1, 60, 1, got.data()), kErrMaskWidth);
  CloseTransMaskReader(r);
}

TEST_F(TransLayerTest, MakerChecksAndReportsOutputFailures) {
  int32_t code = 0;
  EXPECT_FALSE(IsValidHandle(CreateTransLayerWriter(nullptr, 100, 0, 0, &code)));
  EXPECT_EQ(code, kErrTransNoWriter);
  EXPECT_FALSE(IsValidHandle(CreateTransLayerWriter(InvalidHandle<PrintDataWriter>(), 100, 0, 0, &code)));
  EXPECT_EQ(code, kErrTransNoWriter);
  // The head stores the width in two bytes, so 70000 can't be represented and must be refused.
  EXPECT_FALSE(IsValidHandle(CreateTransLayerWriter(writer_, 70000, 0, 0, &code)));
  EXPECT_EQ(code, kErrTransLineWidth);

  TransLayerWriter* tw = CreateTransLayerWriter(writer_, 1200, 0, 0, &code);
  ASSERT_EQ(code, 0);
  std::vector<uint8_t> band(1000 * 3, 0);
  // A band of the wrong width must be refused before any output, or a stray record would stay in
  // the file.
  const size_t before = out_.bytes.size();
  EXPECT_EQ(MakeTransBand(tw, band.data(), 1000, 1, 0), kErrTransBandWidth);
  EXPECT_EQ(out_.bytes.size(), before);
  EXPECT_EQ(MakeTransBand(nullptr, band.data(), 1000, 1, 0), kErrTransInvalid);
  EXPECT_EQ(MakeTransBand(InvalidHandle<TransLayerWriter>(), band.data(), 1000, 1, 0), kErrTransInvalid);

  std::vector<uint8_t> black(1200 * 3, 0);
  for (int accepted : {0, 1, 2}) {  // line feed, raster head, raster data
    // The limit is set relative to the calls already accepted, so each round fails a different one
    // of the line's three output calls. The same writer serves all rounds, so a failed band must
    // leave it usable.
    out_.failAfter = out_.calls + accepted;
    EXPECT_EQ(MakeTransBand(tw, black.data(), 1200, 1, 0), kErrTransLineOutput) << accepted;
  }
  out_.failAfter = -1;
  EXPECT_EQ(FreeTransLayerWriter(tw), 0);
  EXPECT_EQ(FreeTransLayerWriter(nullptr), kErrTransCloseInvalid);

  // Refusing the very next call shows that creation itself outputs the head and fails with it.
  out_.failAfter = out_.calls;
  EXPECT_FALSE(IsValidHandle(CreateTransLayerWriter(writer_, 10, 0, 0, &code)));
  EXPECT_EQ(code, kErrTransHeadOutput);
}

std::vector<uint8_t> Head(int width) {
  std::vector<uint8_t> h(16);
  BuildTransHead(h.data(), width, 0, 7);
  return h;
}
void Append(std::vector<uint8_t>& f, std::initializer_list<uint8_t> b) { f.insert(f.end(), b); }
// Builds the 16-byte line record by hand, so the cases can damage single bytes. The line number is
// cut to 16 bits.
void LineFeed(std::vector<uint8_t>& f, int line) {
  Append(f, {0x23, 0x23, 0, 0x56, 0, 0, 0, 8, static_cast<uint8_t>(line >> 8), static_cast<uint8_t>(line), 0, 0, 0, 0,
             0, 0});
}
// Writes the 12-byte raster head alone; the caller appends data and padding. L counts the four
// margin bytes plus the data without padding, so one data byte means L = 5.
void Raster(std::vector<uint8_t>& f, uint32_t L, int left, int right) {
  Append(f, {0x23, 0x23, 0, 0x57, static_cast<uint8_t>(L >> 24), static_cast<uint8_t>(L >> 16),
             static_cast<uint8_t>(L >> 8), static_cast<uint8_t>(L), static_cast<uint8_t>(left >> 8),
             static_cast<uint8_t>(left), static_cast<uint8_t>(right >> 8), static_cast<uint8_t>(right)});
}

// Each case damages one thing in an otherwise well-formed file. Damage in the head must show when
// opening, damage in a record when the band is read.
TEST_F(TransLayerTest, CorruptFilesGiveTheirCodes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t openCode;
    int32_t bandCode;
  };
  std::vector<Case> cases;
  // Puts a valid head for width 8 before the body, so opening succeeds and the record is what gets
  // judged.
  auto ok = [&](std::vector<uint8_t> body) {
    std::vector<uint8_t> f = Head(8);
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  cases.push_back({"short head", {0x23, 0x23, 0, 0, 0, 0, 0, 8, 0}, kErrTransHead, 0});
  cases.push_back({"wrong head", {0x23, 0x23, 0, 0x50, 0, 0, 0, 8, 0, 8, 0, 0, 0, 0, 0, 0}, kErrTransHead, 0});
  cases.push_back({"width 0", {0x23, 0x23, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}, kErrTransHead, 0});
  {
    std::vector<uint8_t> b;
    Append(b, {0x23, 0x23, 0, 0x56, 0, 0});
    cases.push_back({"short line feed", ok(b), 0, kErrMaskLineRecord});
  }
  {
    std::vector<uint8_t> b;
    LineFeed(b, 0);
    b[3] = 0x57;
    cases.push_back({"line feed id", ok(b), 0, kErrMaskLineRecord});
  }
  {
    std::vector<uint8_t> b;
    LineFeed(b, 0);
    Append(b, {0x23, 0x23, 0, 0x57, 0, 0});
    cases.push_back({"short raster head", ok(b), 0, kErrMaskRasterRecord});
  }
  {
    std::vector<uint8_t> b;
    LineFeed(b, 0);
    Raster(b, 5, 0, 0);
    // The line record takes 16 bytes, so index 19 is the low id byte of the raster record behind
    // it.
    b[19] = 0x58;
    Append(b, {1, 0, 0, 0});
    cases.push_back({"raster id", ok(b), 0, kErrMaskRasterRecord});
  }
  // In turn: a length too small for the margins, 9 data bytes for 8 pixels, margins 6 + 3 wider
  // than the line, and 3 data bytes where margins 3 + 3 leave 2 pixels.
  for (auto [L, left, right] :
       {std::tuple{3u, 0, 0}, std::tuple{4u + 9u, 0, 0}, std::tuple{5u, 6, 3}, std::tuple{4u + 3u, 3, 3}}) {
    std::vector<uint8_t> b;
    LineFeed(b, 0);
    Raster(b, L, left, right);
    // Supplies enough bytes for each stated length, so the length rule is what fails and not a
    // short file.
    b.resize(b.size() + 12, 1);
    cases.push_back({"raster length", ok(b), 0, kErrMaskRasterLength});
  }
  {
    std::vector<uint8_t> b;
    LineFeed(b, 0);
    Raster(b, 4 + 8, 0, 0);
    Append(b, {1, 2, 3});
    cases.push_back({"short data", ok(b), 0, kErrMaskRasterData});
  }
  {
    std::vector<uint8_t> b;
    LineFeed(b, 0);
    Raster(b, 4 + 5, 3, 0);  // five raw bytes, then the three padding bytes are missing
    Append(b, {1, 2, 3, 4, 5});
    cases.push_back({"short padding", ok(b), 0, kErrMaskRasterData});
  }
  // Coded segments (d < n) that do not decode to exactly n bytes.
  for (std::vector<uint8_t> code :
       {std::vector<uint8_t>{0xFE, 9}, std::vector<uint8_t>{0xF8, 9}, std::vector<uint8_t>{0x05, 1, 2},
        std::vector<uint8_t>{0x80, 9, 0, 0}, std::vector<uint8_t>{0xFC}}) {
    std::vector<uint8_t> b;
    LineFeed(b, 0);
    // The length leaves out the padding added below. The segment is 8 pixels: 0xFE repeats 3 times
    // and falls short, 0xF8 repeats 9 times and overruns, 0x05 announces 6 literal bytes but has
    // 2, and 0xFC lacks its value.
    Raster(b, 4 + static_cast<uint32_t>(code.size()), 0, 0);
    b.insert(b.end(), code.begin(), code.end());
    while (b.size() % 4) b.push_back(0);
    cases.push_back({"bad code", ok(b), 0, kErrMaskDecode});
  }
  {
    std::vector<uint8_t> b;  // a well-formed coded line: 0xF9 v repeats 8 times
    LineFeed(b, 0);
    Raster(b, 4 + 2, 0, 0);
    Append(b, {0xF9, 9, 0, 0});
    cases.push_back({"good code", ok(b), 0, 0});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Save(c.bytes);
    TransMaskReader* r = nullptr;
    ASSERT_EQ(OpenTransMaskReader(path.c_str(), 0, &r), c.openCode);
    if (c.openCode != 0) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    // Starts at 0, so the 255 expected in the second line, which has no record, must have been
    // written by the reader.
    std::vector<uint8_t> rows(8 * 2, 0);
    EXPECT_EQ(ReadMaskBand(r, 8, 0, 2, rows.data()), c.bandCode);
    if (c.bandCode == 0) {
      EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + 8), std::vector<uint8_t>(8, 9));
      EXPECT_EQ(std::vector<uint8_t>(rows.begin() + 8, rows.end()), std::vector<uint8_t>(8, 255));
    } else {
      EXPECT_EQ(ReadMaskBand(r, 8, 2, 1, rows.data()), c.bandCode);  // the failure sticks
    }
    CloseTransMaskReader(r);
  }
  TransMaskReader* r = nullptr;
  EXPECT_EQ(OpenTransMaskReader((root_.path() / "missing.tvtr").c_str(), 0, &r), kErrTransOpen);
  // A named pipe nobody writes, or a link to /dev/zero, in the mask's place is
  // refused at once: the job's open never waits on it.
  const std::filesystem::path pipe = root_.path() / "mask.tvtr", zero = root_.path() / "zero.tvtr";
  ASSERT_TRUE(qvtest::MakeFifo(pipe));
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::filesystem::path& mask : {pipe, zero}) {
    // A plain open of a pipe for reading waits for a writer, so the call runs under a time limit
    // and an empty result means it did not return in time.
    const std::optional<int32_t> rc =
        qvtest::CallWithin(std::chrono::seconds(5), pipe, [&] { return OpenTransMaskReader(mask.c_str(), 0, &r); });
    ASSERT_TRUE(rc.has_value()) << "waited on " << mask;
    EXPECT_EQ(*rc, kErrTransOpen) << mask;
  }
  EXPECT_EQ(OpenTransMaskReader("", 0, &r), kErrTransOpen);
}

}  // namespace
}  // namespace qv::img

// PNG decoding by one set of rules (see png_reader.h), through libpng, a band
// of rows at a time.
#include "platform/png_reader.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/text_file.h"

namespace qv::platform::png {

namespace {

// Deflate codes a run of 258 bytes in two bits at best: no stream inflates to
// more than 1032 times its size (a few bytes more for its block headers).
constexpr uint64_t kMostInflatedPerByte = 1032;
constexpr uint64_t kInflateSlack = 4096;
constexpr int kPasses = 7;

// The bytes libpng reads: an open regular file or bytes in memory, of a
// known size.
struct Input {
  std::FILE* file = nullptr;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t at = 0;  // memory only
};

bool ReadAt(Input& in, uint64_t at, uint8_t* out, size_t n) {
  if (at > in.size || n > in.size - at) return false;
  if (!in.file) {
    std::memcpy(out, in.data + at, n);
    return true;
  }
  return ::fseeko(in.file, off_t(at), SEEK_SET) == 0 && std::fread(out, 1, n, in.file) == n;
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The bytes of image data the input really holds: the IDAT chunks' lengths,
// each cut to what lies before the end of the input.
uint64_t ImageDataBytes(Input& in) {
  uint64_t total = 0;
  uint8_t head[8];
  for (uint64_t at = 8; ReadAt(in, at, head, sizeof head);) {
    const uint64_t start = at + 8;
    const uint64_t held = std::min<uint64_t>(Be32(head), in.size - start);
    if (std::memcmp(head + 4, "IDAT", 4) == 0) total += held;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at = start + held + 4;
  }
  return total;
}

void ReadInput(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  if (in->file) {
    if (std::fread(out, 1, length, in->file) != length) png_error(png, "the file is cut short");
    return;
  }
  if (length > in->size - in->at) png_error(png, "the data are cut short");
  std::memcpy(out, in->data + in->at, length);
  in->at += length;
}

}  // namespace

// Everything of one picture's decoding. The functions that call into libpng
// set its jump point and keep no locals a longjmp out of libpng would have
// to destroy: what they use lives here.
struct RowReader::State {
  Input in;
  std::FILE* owned = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  Layout layout;
  bool interlaced = false;
  bool done = false;  // failed: nothing more is read
  uint32_t rowsRead = 0;
  char message[160] = "not a PNG picture";
  std::string error;
  // An interlaced picture: each pass's rows as decoded (pass width), freed
  // as the rows they belong to are handed out.
  std::vector<std::unique_ptr<uint8_t[]>> passRows[kPasses];
  bool passesIn = false;
  std::vector<uint8_t> scratch;

  ~State() {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (owned) std::fclose(owned);
  }
  void Say(const char* text) { std::snprintf(message, sizeof message, "%s", text); }
  bool Fail() {
    done = true;
    error = message;
    return false;
  }
};

namespace {

using State = RowReader::State;

void OnError(png_structp png, png_const_charp text) {
  static_cast<State*>(png_get_error_ptr(png))->Say(text);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// The header, its checks and the transforms of the one set of rules.
bool ReadHeader(State& s, uint64_t imageData, uint32_t maxSide) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_user_limits(s.png, maxSide, maxSide);
  // An ancillary chunk may claim any length: a 41-byte file whose palette
  // suggestion says 1.9 GB made libpng allocate that much. No chunk kept
  // needs more than a few megabytes, nor more than a thousand of them.
  // libpng only warns about such a length, so the chunks no decoding here
  // reads (everything ancillary but the transparency, the colour-space
  // chunks among them) are skipped unread.
  png_set_chunk_malloc_max(s.png, 8u << 20);
  png_set_chunk_cache_max(s.png, 1000);
  static const png_byte kSkipped[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
      "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_read_info(s.png, s.info);
  const uint32_t width = png_get_image_width(s.png, s.info), height = png_get_image_height(s.png, s.info);
  if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
    s.Say("a side of the picture is 0 or too large");
    return false;
  }
  // What the header claims, in bytes of samples as the file packs them,
  // against what the data can inflate to: a header that lies is refused
  // before any row is decoded.
  const uint64_t claimed =
      (uint64_t(width) * png_get_channels(s.png, s.info) * png_get_bit_depth(s.png, s.info) + 7) / 8 * height;
  if (claimed > imageData * kMostInflatedPerByte + kInflateSlack) {
    s.Say("the header claims more pixels than the file holds");
    return false;
  }
  const png_byte colourType = png_get_color_type(s.png, s.info);
  png_set_strip_16(s.png);
  png_set_packing(s.png);
  png_set_expand(s.png);
  png_set_bgr(s.png);
  const bool greyAlpha = (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) ||
                         (colourType == PNG_COLOR_TYPE_GRAY && png_get_valid(s.png, s.info, PNG_INFO_tRNS));
  if (greyAlpha) png_set_gray_to_rgb(s.png);
  // Interlaced pictures are read pass by pass (no interlace handling): each
  // pass row comes out transformed at its own width.
  s.interlaced = png_get_interlace_type(s.png, s.info) != PNG_INTERLACE_NONE;
  png_read_update_info(s.png, s.info);
  Layout& l = s.layout;
  l.width = width;
  l.height = height;
  l.bitsPerPixel = png_get_channels(s.png, s.info) * png_get_bit_depth(s.png, s.info);
  l.rowBytes = size_t(width) * size_t(l.bitsPerPixel / 8);
  if (l.bitsPerPixel != 8 && l.bitsPerPixel != 24 && l.bitsPerPixel != 32) {
    s.Say("an unsupported sample layout");
    return false;
  }
  if (png_get_rowbytes(s.png, s.info) != l.rowBytes) {
    s.Say("an unsupported sample layout");
    return false;
  }
  if (s.interlaced && uint64_t(l.rowBytes) * height > kMaxInterlacedBytes) {
    s.Say("an interlaced picture too large to hold");
    return false;
  }
  return true;
}

// Rows of a picture without interlacing, straight into out; the last row
// checks the rest of the image data.
bool ReadPlainRows(State& s, uint8_t* out, size_t stride, uint32_t count) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  for (uint32_t i = 0; i < count; ++i) {
    png_read_row(s.png, out + size_t(i) * stride, nullptr);
    ++s.rowsRead;
  }
  if (s.rowsRead == s.layout.height) png_read_end(s.png, nullptr);
  return true;
}

// Every pass of an interlaced picture, its rows kept at their own width as
// they decode. libpng copies a whole row's bytes out, so each row comes
// through the full-width scratch row.
bool ReadPasses(State& s) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  const uint32_t width = s.layout.width, height = s.layout.height;
  const size_t pixel = size_t(s.layout.bitsPerPixel / 8);
  for (;;) {
    const int pass = png_get_current_pass_number(s.png);
    if (pass < 0 || pass >= kPasses) break;
    const size_t rows = PNG_PASS_ROWS(height, pass), bytes = size_t(PNG_PASS_COLS(width, pass)) * pixel;
    if (s.passRows[pass].size() >= rows) break;  // libpng's passes are over
    png_read_row(s.png, s.scratch.data(), nullptr);
    s.passRows[pass].push_back(std::unique_ptr<uint8_t[]>(new uint8_t[bytes]));
    std::memcpy(s.passRows[pass].back().get(), s.scratch.data(), bytes);
    if (pass == kPasses - 1 && s.passRows[pass].size() == rows) break;
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    const size_t rows = PNG_PASS_COLS(width, pass) == 0 ? 0 : PNG_PASS_ROWS(height, pass);
    if (s.passRows[pass].size() != rows) png_error(s.png, "the interlace passes are incomplete");
  }
  png_read_end(s.png, nullptr);
  return true;
}

// Row y of an interlaced picture from the pass rows it is made of (each pass
// row belongs to one picture row, so it is freed here).
void ComposeRow(State& s, uint32_t y, uint8_t* out) {
  const size_t pixel = size_t(s.layout.bitsPerPixel / 8);
  for (int pass = 0; pass < kPasses; ++pass) {
    if (PNG_PASS_COLS(s.layout.width, pass) == 0 || !PNG_ROW_IN_INTERLACE_PASS(y, pass)) continue;
    std::unique_ptr<uint8_t[]>& row = s.passRows[pass][(y - PNG_PASS_START_ROW(pass)) / PNG_PASS_ROW_OFFSET(pass)];
    const uint32_t cols = PNG_PASS_COLS(s.layout.width, pass);
    const uint32_t first = PNG_PASS_START_COL(pass), step = PNG_PASS_COL_OFFSET(pass);
    for (uint32_t k = 0; k < cols; ++k)
      std::memcpy(out + size_t(first + k * step) * pixel, row.get() + size_t(k) * pixel, pixel);
    row.reset();
  }
}

}  // namespace

RowReader::RowReader() = default;
RowReader::~RowReader() = default;
RowReader::RowReader(RowReader&&) noexcept = default;
RowReader& RowReader::operator=(RowReader&&) noexcept = default;

bool RowReader::Open(const std::filesystem::path& path, uint32_t maxSide) {
  std::FILE* f = OpenRegularFile(path);
  if (!f) {
    s_ = std::make_unique<State>();
    s_->Say(errno == EINVAL || errno == EISDIR ? "not a regular file" : "the file cannot be opened");
    return s_->Fail();
  }
  return Open(f, maxSide);
}

bool RowReader::Open(std::FILE* file, uint32_t maxSide) {
  s_ = std::make_unique<State>();
  s_->owned = file;
  struct stat st {};
  if (!file || ::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    s_->Say("not a regular file");
    return s_->Fail();
  }
  s_->in.file = file;
  s_->in.size = uint64_t(st.st_size);
  return Start(maxSide);
}

bool RowReader::Open(const uint8_t* data, size_t size, uint32_t maxSide) {
  s_ = std::make_unique<State>();
  s_->in.data = data;
  s_->in.size = data ? size : 0;
  return Start(maxSide);
}

bool RowReader::Start(uint32_t maxSide) {
  State& s = *s_;
  uint8_t head[8] = {};
  const bool png = ReadAt(s.in, 0, head, sizeof head) && HasSignature(head, 8);
  const uint64_t imageData = png ? ImageDataBytes(s.in) : 0;
  if (png && imageData == 0) s.Say("the file holds no image data");
  if (imageData == 0 || (s.in.file && ::fseeko(s.in.file, 0, SEEK_SET) != 0)) return s.Fail();
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, &OnError, &OnWarning);
  s.info = s.png ? png_create_info_struct(s.png) : nullptr;
  if (!s.info) {
    s.Say("no memory for the picture");
    return s.Fail();
  }
  png_set_read_fn(s.png, &s.in, &ReadInput);
  if (!ReadHeader(s, imageData, maxSide)) {
    s.layout = Layout{};  // a refused picture has no layout
    return s.Fail();
  }
  try {
    if (s.interlaced) s.scratch.assign(s.layout.rowBytes, 0);
  } catch (const std::bad_alloc&) {
    s.Say("no memory for the picture");
    return s.Fail();
  }
  return true;
}

const Layout& RowReader::layout() const {
  static const Layout kNone;
  return s_ ? s_->layout : kNone;
}

uint32_t RowReader::rowsRead() const { return s_ ? s_->rowsRead : 0; }

const std::string& RowReader::error() const {
  static const std::string kNotOpen = "no picture is open";
  return s_ ? s_->error : kNotOpen;
}

bool RowReader::Read(uint8_t* out, size_t stride, uint32_t count) {
  if (!s_ || !s_->png || s_->done) return false;
  State& s = *s_;
  if (count > s.layout.height - s.rowsRead || stride < s.layout.rowBytes || (!out && count)) {
    s.Say("rows past the end of the picture");
    return s.Fail();
  }
  if (!s.interlaced) return ReadPlainRows(s, out, stride, count) || s.Fail();
  try {
    if (!s.passesIn) {
      if (!ReadPasses(s)) return s.Fail();
      s.passesIn = true;
      s.scratch = {};
    }
  } catch (const std::bad_alloc&) {
    s.Say("no memory for the picture");
    return s.Fail();
  }
  for (uint32_t i = 0; i < count; ++i) ComposeRow(s, s.rowsRead++, out + size_t(i) * stride);
  return true;
}

// --- Decoding ahead ---

struct AheadReader::Shared {
  RowReader reader;
  Layout layout;
  uint32_t bandRows = 1;
  size_t bandLimit = 2;  // bands allocated at most
  std::vector<std::unique_ptr<uint8_t[]>> bands;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<size_t> free;  // bands to decode into
  struct Ready {
    size_t band;
    uint32_t rows;
  };
  std::deque<Ready> ready;
  bool stop = false;
  bool failed = false;
  std::string error;
  std::thread thread;
  bool threaded = false;

  // The taker's side: the band it reads (its bytes kept apart, as the
  // decoding thread may grow `bands` meanwhile).
  size_t current = SIZE_MAX;
  const uint8_t* currentBytes = nullptr;
  uint32_t currentRows = 0, nextInBand = 0, taken = 0;

  // A band to decode into: a free one, else a new one while under the limit.
  // Called with the mutex held (or without a thread).
  bool TakeFree(size_t* band) {
    if (!free.empty()) {
      *band = free.back();
      free.pop_back();
      return true;
    }
    if (bands.size() >= bandLimit) return false;
    bands.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[size_t(bandRows) * layout.rowBytes]));
    *band = bands.size() - 1;
    return true;
  }

  // Decodes the band of rows from `top` into `band`; false on failure.
  bool DecodeBand(size_t band, uint32_t top, uint32_t* rows) {
    *rows = std::min(bandRows, layout.height - top);
    try {
      return reader.Read(bands[band].get(), layout.rowBytes, *rows);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  void Run() {
    for (uint32_t top = 0; top < layout.height;) {
      size_t band = 0;
      {
        std::unique_lock lock(mutex);
        bool got = false;
        changed.wait(lock, [&] {
          if (stop) return true;
          try {
            got = TakeFree(&band);
          } catch (const std::bad_alloc&) {
            failed = true;
            error = "no memory for the picture";
            return true;
          }
          return got;
        });
        if (stop || failed) {
          changed.notify_all();
          return;
        }
      }
      uint32_t rows = 0;
      const bool ok = DecodeBand(band, top, &rows);
      std::lock_guard lock(mutex);
      if (!ok) {
        failed = true;
        error = reader.error().empty() ? "no memory for the picture" : reader.error();
        changed.notify_all();
        return;
      }
      ready.push_back({band, rows});
      changed.notify_all();
      top += rows;
    }
  }
};

AheadReader::AheadReader(RowReader reader, size_t budget) : shared_(std::make_unique<Shared>()) {
  Shared& s = *shared_;
  s.layout = reader.layout();
  s.reader = std::move(reader);
  if (s.layout.rowBytes == 0 || s.layout.height == 0) {
    s.failed = true;
    s.error = s.reader.error();
    return;
  }
  // Bands of at most 64 rows and about 1 MiB (one row at least), so rows
  // reach the taker soon after they decode; as many as the budget holds (two
  // at least, so one decodes while the other is read) and the picture has.
  constexpr size_t kBandBytes = size_t(1) << 20;
  constexpr size_t kBandRows = 64;
  s.bandRows =
      uint32_t(std::clamp<size_t>(kBandBytes / s.layout.rowBytes, 1, std::min<size_t>(kBandRows, s.layout.height)));
  const size_t bandBytes = size_t(s.bandRows) * s.layout.rowBytes;
  const size_t inPicture = (size_t(s.layout.height) + s.bandRows - 1) / s.bandRows;
  s.bandLimit = std::min(std::max<size_t>(budget / bandBytes, 2), inPicture);
  try {
    s.thread = std::thread([&s] { s.Run(); });
    s.threaded = true;
  } catch (const std::system_error&) {
    s.threaded = false;  // decoded as the rows are asked for
  }
}

AheadReader::~AheadReader() {
  Shared& s = *shared_;
  if (!s.threaded) return;
  {
    std::lock_guard lock(s.mutex);
    s.stop = true;
  }
  s.changed.notify_all();
  s.thread.join();
}

const Layout& AheadReader::layout() const { return shared_->layout; }

const uint8_t* AheadReader::NextRow() {
  Shared& s = *shared_;
  if (s.current != SIZE_MAX && s.nextInBand < s.currentRows) {
    ++s.taken;
    return s.currentBytes + size_t(s.nextInBand++) * s.layout.rowBytes;
  }
  if (!s.threaded) {
    // One band, decoded again each time it is used up.
    if (s.failed || s.taken == s.layout.height) return nullptr;
    uint32_t rows = 0;
    bool ok = false;
    try {
      ok = (s.current != SIZE_MAX || s.TakeFree(&s.current)) && s.DecodeBand(s.current, s.taken, &rows);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (!ok) {
      s.failed = true;
      s.error = s.reader.error().empty() ? "no memory for the picture" : s.reader.error();
      return nullptr;
    }
    s.currentBytes = s.bands[s.current].get();
    s.currentRows = rows;
    s.nextInBand = 1;
    ++s.taken;
    return s.currentBytes;
  }
  std::unique_lock lock(s.mutex);
  if (s.current != SIZE_MAX) {
    s.free.push_back(s.current);
    s.current = SIZE_MAX;
    s.changed.notify_all();
  }
  if (s.taken == s.layout.height) return nullptr;
  s.changed.wait(lock, [&] { return !s.ready.empty() || s.failed; });
  if (s.ready.empty()) return nullptr;
  s.current = s.ready.front().band;
  s.currentBytes = s.bands[s.current].get();
  s.currentRows = s.ready.front().rows;
  s.ready.pop_front();
  s.nextInBand = 1;
  ++s.taken;
  return s.currentBytes;
}

bool AheadReader::failed() const {
  Shared& s = *shared_;
  if (!s.threaded) return s.failed;
  std::lock_guard lock(s.mutex);
  return s.failed;
}

std::string AheadReader::error() const {
  Shared& s = *shared_;
  if (!s.threaded) return s.error;
  std::lock_guard lock(s.mutex);
  return s.error;
}

// --- Whole pictures ---

bool HasSignature(const uint8_t* head, size_t size) { return head && size >= 8 && png_sig_cmp(head, 0, 8) == 0; }

bool ReadMemory(const uint8_t* data, size_t size, uint32_t maxSide, RowTarget& target, std::string* error) {
  RowReader reader;
  bool ok = reader.Open(data, size, maxSide);
  std::string refused;
  if (ok && !target.Begin(reader.layout())) {
    ok = false;
    refused = "no memory for the picture";
  }
  for (uint32_t y = 0; ok && y < reader.layout().height; ++y) {
    uint8_t* row = target.Row(y);
    ok = row && reader.Read(row, reader.layout().rowBytes, 1);
    if (!row) refused = "no memory for the picture";
  }
  if (!ok && error) *error = refused.empty() ? reader.error() : refused;
  return ok;
}

}  // namespace qv::platform::png

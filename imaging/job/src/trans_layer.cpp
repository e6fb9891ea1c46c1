// Transfer-layer maker and mask reader. The maker hands its records straight
// to the host's output function (no record accounting); the reader decodes
// each raster record from its own buffer with every copy bounded by the
// record's data and the line's segment.
#include "job/trans_layer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/text_file.h"
#include "records/stream_format.h"

namespace qv::img {
namespace {

constexpr uint8_t kLineFeedMagic[4] = {0x23, 0x23, 0x00, 0x56};
constexpr uint8_t kRasterMagic[4] = {0x23, 0x23, 0x00, 0x57};
constexpr uint8_t kHeadMagic[4] = {0x23, 0x23, 0x00, 0x00};

int32_t Emit(const PrintDataWriter* w, const uint8_t* data, uint32_t n) {
  return w->output(data, n, w->user, 1, w->streamId, 0);
}

// Reports the count in *got so that a caller can tell a file that ended exactly between records
// from one cut inside a record. A request for 0 bytes succeeds without touching the file.
bool ReadExact(std::FILE* f, uint8_t* out, size_t n, size_t* got) {
  *got = n == 0 ? 0 : std::fread(out, 1, n, f);
  return *got == n;
}

// PackBits as written by the maker's coder, and also headers 0x80/0x81 as
// repeats of 129 and 128. Returns the decoded count, or kBadSegment when a run
// would pass `capacity` or the code ends inside a run.
constexpr int64_t kBadSegment = -1;
// A header byte h of 0 or above is followed by h + 1 literal bytes, a negative one by a single
// byte to repeat 1 - h times. So 02 0A 0B 0C gives three literals, and FE 07, where h is -2, gives
// 07 three times.
int64_t DecodeMaskSegment(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  size_t p = 0, q = 0;
  while (p < n) {
    const int8_t h = static_cast<int8_t>(in[p++]);
    if (h >= 0) {
      const size_t count = static_cast<size_t>(h) + 1;
      // p never passes n and q never passes capacity, so these differences cannot wrap; both
      // limits are tested before anything is copied.
      if (count > n - p || count > capacity - q) return kBadSegment;
      std::memcpy(out + q, in + p, count);
      p += count;
      q += count;
    } else {
      const size_t count = static_cast<size_t>(1 - h);
      if (p >= n || count > capacity - q) return kBadSegment;
      std::memset(out + q, in[p++], count);
      q += count;
    }
  }
  return static_cast<int64_t>(q);
}

}  // namespace

// The first 8 bytes are the record head and the other 8 its data: the width in bytes 8 and 9, one
// byte each for hostByte and platenSize, then zeros. Only the low byte of those two values is
// kept.
void BuildTransHead(uint8_t out[16], int32_t width, int32_t hostByte, int32_t platenSize) {
  PutSharpHead(out, 0x00, 8);
  PutBE16(out + 8, static_cast<uint32_t>(width));
  out[10] = static_cast<uint8_t>(hostByte);
  out[11] = static_cast<uint8_t>(platenSize);
  std::memset(out + 12, 0, 4);
}

// Hands back a live handle only after the file head has gone out. The writer is kept by pointer
// and used for each later line, so it must outlive the returned object.
TransLayerWriter* CreateTransLayerWriter(PrintDataWriter* writer, int32_t width, int32_t hostByte, int32_t platenSize,
                                         int32_t* code) {
  int32_t dummy = 0;
  if (code == nullptr) code = &dummy;
  if (!IsValidHandle(writer) || writer->output == nullptr) {
    *code = kErrTransNoWriter;
    return InvalidHandle<TransLayerWriter>();
  }
  if (width < 1 || width > kTransMaxWidth) {
    *code = kErrTransLineWidth;
    return InvalidHandle<TransLayerWriter>();
  }
  auto* tw = new (std::nothrow) TransLayerWriter;
  if (tw == nullptr) {
    *code = kErrTransNoWriter;
    return InvalidHandle<TransLayerWriter>();
  }
  try {
    tw->line.assign(static_cast<size_t>(width), 255);
    tw->code.assign(static_cast<size_t>(width) + 1, 0);
  } catch (const std::bad_alloc&) {
    delete tw;
    *code = kErrTransNoWriter;
    return InvalidHandle<TransLayerWriter>();
  }
  tw->writer = writer;
  tw->width = width;
  uint8_t head[kTransHeadSize];
  BuildTransHead(head, width, hostByte, platenSize);
  // The head is sent after the buffers are allocated, so running out of memory leaves nothing in
  // the output.
  if (Emit(writer, head, sizeof head) < 0) {
    delete tw;
    *code = kErrTransHeadOutput;
    return InvalidHandle<TransLayerWriter>();
  }
  *code = 0;
  return tw;
}

// No closing record is written; the reader takes the plain end of the file as the end of the
// layer.
int32_t FreeTransLayerWriter(TransLayerWriter* tw) {
  if (!IsValidHandle(tw)) return kErrTransCloseInvalid;
  delete tw;
  return 0;
}

// Writes only the span between the white (255) margins, as a line record followed by a raster
// record. With 10 pixels of which 3 to 6 are not white, left is 3, right is 3 and 4 bytes are
// coded. A fully white line writes nothing, and the reader fills it in again.
int32_t WriteTransLine(TransLayerWriter* tw, uint8_t* grey, int32_t pageLine) {
  const int32_t w = tw->width;
  int32_t left = 0;
  while (left < w && grey[left] == 255) ++left;
  if (left == w) return 0;
  // This scan needs no bound, because the check above has shown that at least one pixel is not
  // 255.
  int32_t right = 0;
  while (grey[w - 1 - right] == 255) ++right;

  uint8_t lf[16] = {};
  PutSharpHead(lf, static_cast<uint16_t>(CommandId::LineFeed), 8);
  // The reader takes the line number back as 16 bits, so pageLine has to lie in 0..65535.
  PutBE16(lf + 8, static_cast<uint32_t>(pageLine));
  if (Emit(tw->writer, lf, sizeof lf) < 0) return kErrTransLineOutput;

  const uint32_t n = static_cast<uint32_t>(w - left - right);
  const uint8_t* data = grey + left;
  uint32_t d = n;
  uint32_t coded = 0;
  // Nothing in the record says whether the data is coded. The reader infers it from the length, so
  // the coded form may be used only when it is shorter than n.
  if (PackBitsEncode(data, n, tw->code.data(), &coded, kTransCodeRatio)) {
    d = coded;
    data = tw->code.data();
  }
  uint8_t head[kRasterHeadSize];
  // The length counts the two margin fields as well: 100 pixels coded into 30 bytes give 34.
  PutSharpHead(head, static_cast<uint16_t>(CommandId::RasterK), d + 4);
  PutBE16(head + 8, static_cast<uint32_t>(left));
  PutBE16(head + 10, static_cast<uint32_t>(right));
  if (Emit(tw->writer, head, sizeof head) < 0) return kErrTransLineOutput;
  if (Emit(tw->writer, data, d) < 0) return kErrTransLineOutput;
  return 0;
}

int32_t MakeTransBand(TransLayerWriter* tw, const uint8_t* band, int32_t bandWidth, int32_t lineCount,
                      int32_t firstLine) {
  if (!IsValidHandle(tw)) return kErrTransInvalid;
  if (bandWidth != tw->width) return kErrTransBandWidth;
  if (lineCount < 0) return kErrTransBandHeader;
  // Rows of three bytes per pixel are padded to a multiple of 4: a width of 5 takes 15 bytes and a
  // stride of 16.
  const size_t stride = (static_cast<size_t>(tw->width) * 3 + 3) & ~size_t{3};
  uint8_t* grey = tw->line.data();
  for (int32_t i = 0; i < lineCount; ++i) {
    if (band == nullptr) continue;  // a white line writes nothing
    const uint8_t* row = band + stride * static_cast<size_t>(i);
    for (int32_t x = 0; x < tw->width; ++x) grey[x] = TransGrey(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    const int32_t rc = WriteTransLine(tw, grey, firstLine + i);
    if (rc < 0) return rc;
  }
  return 0;
}

int32_t OpenTransMaskReader(const char* path, int32_t whiteFlag, TransMaskReader** out) {
  *out = nullptr;
  if (path == nullptr || path[0] == '\0') return kErrTransOpen;
  // Through the file door: a named pipe or a device in the mask's place is
  // refused at once, never waited on.
  std::FILE* f = platform::OpenRegularFile(path, "rb");
  if (f == nullptr) return kErrTransOpen;
  uint8_t head[kTransHeadSize];
  size_t got = 0;
  // A line width of 0 describes no mask at all: refused like any other bad head.
  if (!ReadExact(f, head, sizeof head, &got) || std::memcmp(head, kHeadMagic, 4) != 0 || GetBE16(head + 8) == 0) {
    std::fclose(f);
    return kErrTransHead;
  }
  auto* r = new (std::nothrow) TransMaskReader;
  if (r == nullptr) {
    std::fclose(f);
    return kErrTransOpen;
  }
  // The reader takes over the file before the allocations, so that CloseTransMaskReader in the
  // handler below both closes the file and frees the object.
  r->file = f;
  r->whiteFlag = whiteFlag;
  r->width = GetBE16(head + 8);
  try {
    r->line.assign(static_cast<size_t>(r->width), 255);
    // width bytes are enough, since ReadMaskRecord refuses data longer than the segment, which is
    // never longer than the line.
    r->code.assign(static_cast<size_t>(r->width), 0);
  } catch (const std::bad_alloc&) {
    CloseTransMaskReader(r);
    return kErrTransOpen;
  }
  *out = r;
  return 0;
}

void CloseTransMaskReader(TransMaskReader* reader) {
  if (reader == nullptr) return;
  if (reader->file != nullptr) std::fclose(reader->file);
  delete reader;
}

static int32_t ReadMaskRecord(TransMaskReader* r) {
  uint8_t lf[16];
  size_t got = 0;
  if (!ReadExact(r->file, lf, sizeof lf, &got)) {
    if (got == 0 && std::feof(r->file)) {
      // The highest line number lies beyond the lines a band asks for, so ReadMaskBand stops
      // reading and fills the rest with white. A partly read record is an error instead.
      r->currentLine = INT32_MAX;
      return 0;
    }
    return kErrMaskLineRecord;
  }
  if (std::memcmp(lf, kLineFeedMagic, 4) != 0) return kErrMaskLineRecord;
  r->currentLine = GetBE16(lf + 8);

  uint8_t head[kRasterHeadSize];
  if (!ReadExact(r->file, head, sizeof head, &got) || std::memcmp(head, kRasterMagic, 4) != 0)
    return kErrMaskRasterRecord;
  const uint32_t L = GetBE32(head + 4);
  const int32_t left = GetBE16(head + 8);
  const int32_t right = GetBE16(head + 10);
  // Testing L first keeps L - 4 from wrapping around, and testing the margins keeps n from going
  // negative.
  if (L < 4 || left + right > r->width) return kErrMaskRasterLength;
  const int32_t n = r->width - left - right;
  const uint32_t d = L - 4;
  if (d > static_cast<uint32_t>(n)) return kErrMaskRasterLength;

  // The buffer still holds the previous record, whose pixels would otherwise show through in this
  // line's margins.
  std::fill(r->line.begin(), r->line.end(), uint8_t{255});
  if (!ReadExact(r->file, r->code.data(), d, &got)) return kErrMaskRasterData;
  // With n 100, a d of 30 means coded data, while a d of 100 means raw bytes that are copied
  // unchanged. Coded data must fill the segment exactly.
  if (d < static_cast<uint32_t>(n)) {
    const int64_t decoded = DecodeMaskSegment(r->code.data(), d, r->line.data() + left, static_cast<size_t>(n));
    if (decoded != n) return kErrMaskDecode;
  } else if (d > 0) {
    std::memcpy(r->line.data() + left, r->code.data(), d);
  }
  if (L % 4 != 0) {
    uint8_t pad[4];
    if (!ReadExact(r->file, pad, 4 - L % 4, &got)) return kErrMaskRasterData;
  }
  return 0;
}

// The first error sticks: the file may then stand in the middle of a record, so later calls repeat
// the code instead of reading on.
int32_t ReadMaskLine(TransMaskReader* r) {
  if (r->error < 0) return r->error;
  const int32_t rc = ReadMaskRecord(r);
  if (rc < 0) {
    r->error = rc;
    r->currentLine = INT32_MAX;
  }
  return rc;
}

int32_t ReadMaskBand(TransMaskReader* r, int32_t width, int32_t firstLine, int32_t lineCount, uint8_t* rows) {
  if (width != r->width) return kErrMaskWidth;
  if (r->error < 0) return r->error;
  for (int32_t k = 0; k < lineCount; ++k) {
    const int32_t y = firstLine + k;
    while (r->currentLine < y) {
      const int32_t rc = ReadMaskLine(r);
      if (rc < 0) return rc;
    }
    uint8_t* row = rows + static_cast<size_t>(width) * static_cast<size_t>(k);
    if (r->currentLine == y)
      std::memcpy(row, r->line.data(), static_cast<size_t>(width));
    else
      std::memset(row, 255, static_cast<size_t>(width));
  }
  return 0;
}

}  // namespace qv::img

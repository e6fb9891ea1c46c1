// A stand-in image-processing library for the model interfaces' tests. It
// exports the library's functions under their names (TVEndPage only when
// built with it), answers the version it was built with, records every call
// in a journal, writes fixed chunks through the host's output function
// (stream 0 with pad flags, streams 1 to 3 collected and finished at close)
// and fails a chosen call with a chosen code (a band call told to fail with
// 1 raises an exception instead). Tests reach the journal and the
// controls by loading the same file.
//
// Built per model: QV_STUB_ABI_HEADER names the model's calling convention
// (modelapi/abi), whose record types the open call takes by value; the
// variant switches leave functions out (QV_STUB_HAS_VERSION, QV_STUB_END_PAGE,
// QV_STUB_TRANS, QV_STUB_SP, QV_STUB_JSON). QV_STUB_LOG names a file to which
// every call is appended as one JSON line.
//
// Stream mode (QV_STUB_MODE=stream at the open, sister builds): the job writes
// a valid print-data stream instead of the chunks, so that a sister job can
// be read back. The start record carries the ink set of the print-area
// record's ink, the platen record its platen row in 1/600 inch, record 0x22
// its job name; one graphics block holds every canvas pixel darker than
// luminance 128 (and not transparent) as a K dot, doubled to 1200 dpi both
// ways; then the dot count (136 bytes) and the end record. Lines without a dot
// are left out. A job that opens a transfer-layer writer writes the writer's
// head record only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

#ifndef QV_STUB_HAS_VERSION
#define QV_STUB_HAS_VERSION 1
#endif
#ifndef QV_STUB_TRANS
#define QV_STUB_TRANS 1
#endif
#ifndef QV_STUB_SP
#define QV_STUB_SP 0
#endif
#ifndef QV_STUB_JSON
#define QV_STUB_JSON 1
#endif

#ifdef QV_STUB_ABI_HEADER
#include QV_STUB_ABI_HEADER
#else
// The QVR800 library's own declarations: the stub defines what they declare.
#include "job/imgprcs_api.h"
#endif
#if QV_STUB_STREAM
#include <ctime>

#include "qvtest/record_fixture.h"
#endif

#ifndef QV_STUB_AREA_SIZE
#define QV_STUB_AREA_SIZE 380
#endif
#ifndef QV_STUB_PARAM_SIZE
#define QV_STUB_PARAM_SIZE 1892
#endif

namespace {

using Output = int32_t (*)(const uint8_t*, uint32_t, void*, int32_t, int32_t, int32_t);

#ifdef QV_STUB_ABI_HEADER
using Header = QvImgBandHeader;
// The model's records by value, exactly as its calling convention has them.
using StubArea = QV_STUB_AREA_TYPE;
using StubParam = QV_STUB_PARAM_TYPE;
#else
using Header = QvBandHeader;
using StubArea = QvPrintAreaRecord;
using StubParam = QvImgProcessRecord;
#endif
static_assert(sizeof(StubArea) == QV_STUB_AREA_SIZE && sizeof(StubParam) == QV_STUB_PARAM_SIZE);

constexpr uint32_t kJobMagic = 0x4A4F4253, kWriterMagic = 0x57524954;

struct Job {
  uint32_t magic = kJobMagic;
  void* user = nullptr;
  Output output = nullptr;
  int32_t width = 0;
  bool started = false;   // stream 0's first record written
  bool stream = false;    // stream mode
  bool transfer = false;  // a transfer-layer writer was opened
  std::vector<uint8_t> area;
  std::map<int, std::vector<uint8_t>> rows;  // K plane at 1200 dpi by canvas row
};

#ifdef QV_STUB_ABI_HEADER
// A sister library writes stream 0's start when the job's first data come,
// so that a job with a transfer-layer writer begins with the writer's head.
constexpr bool kLazyStart = true;
#else
constexpr bool kLazyStart = false;
#endif
struct Writer {
  uint32_t magic = kWriterMagic;
  Job* job = nullptr;
};

struct State {
  std::mutex mutex;
  std::string journal;
  std::map<std::string, int32_t, std::less<>> failures;
  std::vector<uint8_t> area, param;
  bool quiet = false;
  std::string text;  // the journal handed out
};
State& S() {
  static State s;
  return s;
}

uint64_t Hash(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::string Hex(uint64_t v) {
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

// One journal line "Call k=v k=v" as a JSON object of strings.
std::string JsonLine(const std::string& line) {
  std::string out = "{\"call\":\"";
  size_t i = line.find(' ');
  out += line.substr(0, i) + "\"";
  while (i != std::string::npos) {
    const size_t start = i + 1;
    i = line.find(' ', start);
    const std::string item = line.substr(start, i == std::string::npos ? std::string::npos : i - start);
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    out += ",\"" + item.substr(0, eq) + "\":\"";
    for (char c : item.substr(eq + 1)) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"";
  }
  return out + "}\n";
}

void Log(const std::string& line) {
  std::lock_guard lock(S().mutex);
  if (S().quiet) return;
  S().journal += line + "\n";
  if (const char* path = std::getenv("QV_STUB_LOG"); path && *path) {
    if (FILE* f = std::fopen(path, "ab")) {
      const std::string json = JsonLine(line);
      std::fwrite(json.data(), 1, json.size(), f);
      std::fclose(f);
    }
  }
}

bool Quiet() {
  std::lock_guard lock(S().mutex);
  return S().quiet;
}

// The code a call is told to fail with, 0 when none.
int32_t Failure(const char* call) {
  std::lock_guard lock(S().mutex);
  auto it = S().failures.find(std::string_view(call));
  return it == S().failures.end() ? 0 : it->second;
}

int32_t EmitBytes(Job* job, const uint8_t* data, uint32_t size, int32_t pad, int32_t stream) {
  return job->output(data, size, job->user, pad, stream, 0);
}

int32_t Emit(Job* job, const char* text, int32_t pad, int32_t stream) {
  return EmitBytes(job, reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)), pad, stream);
}

// Stream 0's start record, once per job.
int32_t Start(Job* job) {
  if (job->started || Quiet()) return 0;
  job->started = true;
  return Emit(job, "START", 1, 0);
}

// Stream mode: the dark pixels of a band's lines as K dots, two a pixel.
void KeepDots(Job* job, const uint8_t* lines, const Header* header, int32_t top, int bytesPerPixel) {
  if (!lines || header->biWidth <= 0 || header->biHeight <= 0) return;
  const size_t width = size_t(header->biWidth);
  for (int32_t y = 0; y < header->biHeight; ++y) {
    const uint8_t* p = lines + size_t(y) * width * size_t(bytesPerPixel);
    std::vector<uint8_t> row((width * 2 + 7) / 8, 0);
    bool any = false;
    for (size_t x = 0; x < width; ++x, p += bytesPerPixel) {
      const bool opaque = bytesPerPixel < 4 || p[3] >= 128;
      if (!opaque || (299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u >= 128u) continue;
      for (size_t d = 2 * x; d < 2 * x + 2; ++d) row[d / 8] |= uint8_t(0x80u >> (d % 8));
      any = true;
    }
    if (any) job->rows[top + y] = std::move(row);
  }
}

#if QV_STUB_STREAM
uint32_t AreaWord(const Job* job, size_t at) {
  if (job->area.size() < at + 4) return 0;
  const uint8_t* p = job->area.data() + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The job's print-data stream (stream mode).
std::vector<uint8_t> BuildStream(const Job* job) {
  qvtest::FixtureJob f;
  static constexpr uint8_t kInkSets[4] = {0x10, 0x04, 0x14, 0x10};  // colour, white, both, black
  const uint32_t ink = AreaWord(job, 0);
  f.inkSet = ink < 4 ? kInkSets[ink] : 0x10;
  f.platenKind = 1;
  f.platenWidth = uint16_t(AreaWord(job, QV_STUB_PLATEN_AT) * QV_STUB_PLATEN_UNIT);
  f.platenHeight = uint16_t(AreaWord(job, QV_STUB_PLATEN_AT + 4) * QV_STUB_PLATEN_UNIT);
  if (job->area.size() >= QV_STUB_JOB_NAME_AT + 128) {
    const char* name = reinterpret_cast<const char*>(job->area.data() + QV_STUB_JOB_NAME_AT);
    f.jobName.assign(name, strnlen(name, 128));
  }
  f.time = uint32_t(std::time(nullptr));
  qvtest::FixtureLayer k;
  k.compress = 1;
  k.raster = 0x57;
  for (const auto& [row, dots] : job->rows) {
    for (int half = 0; half < 2; ++half) {
      k.lines.push_back(2 * row + half);
      k.data.push_back(dots);
    }
  }
  f.layers = {std::move(k)};
  return qvtest::BuildFixtureJob(f);
}
#endif

void* Bad() { return reinterpret_cast<void*>(~uintptr_t(0)); }

bool IsJob(void* p) { return p && p != Bad() && static_cast<Job*>(p)->magic == kJobMagic; }
bool IsWriter(void* p) { return p && p != Bad() && static_cast<Writer*>(p)->magic == kWriterMagic; }

void* Open(void* user, Output output, int32_t width, int32_t* rc, const char* call) {
  if (int32_t f = Failure(call)) {
    if (rc) *rc = f;
    return Bad();
  }
  auto* job = new Job();
  job->user = user;
  job->output = output;
  job->width = width;
#if QV_STUB_STREAM
  const char* mode = std::getenv("QV_STUB_MODE");
  job->stream = mode && std::strcmp(mode, "stream") == 0;
  {
    std::lock_guard lock(S().mutex);
    job->area = S().area;
  }
#endif
  // The start of stream 0 and a first piece of stream 1.
  int32_t r = kLazyStart || job->stream ? 0 : Start(job);
  if (r >= 0 && !Quiet() && !job->stream) r = Emit(job, "L1", 0, 1);
  if (rc) *rc = r < 0 ? r : 0;
  if (r < 0) {
    delete job;
    return Bad();
  }
  return job;
}

int32_t Band(void* handle, const uint8_t* lines, const Header* header, int32_t top, int32_t a, int32_t b,
             const char* call, int bytesPerPixel, const uint8_t* extra = nullptr) {
  if (!IsJob(handle) || !header) return -21;
  auto* job = static_cast<Job*>(handle);
  const size_t pixels = size_t(header->biWidth) * size_t(header->biHeight);
  const size_t size = pixels * size_t(bytesPerPixel);
  if (!Quiet())
    Log(std::string(call) + " top=" + std::to_string(top) + " lines=" + std::to_string(header->biHeight) +
        " width=" + std::to_string(header->biWidth) + " bpp=" + std::to_string(header->biBitCount) +
        " planes=" + std::to_string(header->biPlanes) + " args=" + std::to_string(a) + "," + std::to_string(b) +
        " data=" + (lines ? Hex(Hash(lines, size)) : std::string("none")) +
        (extra ? " extra=" + Hex(Hash(extra, pixels * 2)) : std::string()));
  if (int32_t f = Failure(call)) {
    // Code 1 stands for a crash inside the band: the call raises an exception.
    if (f == 1) throw std::runtime_error("stub band failure");
    return f;
  }
  if (Quiet()) return 0;
  if (job->stream) {
    KeepDots(job, lines, header, top, bytesPerPixel);
    return 0;
  }
  if (int32_t r = Start(job); r < 0) return r;
  const std::string band = "B" + std::to_string(top) + "+" + std::to_string(header->biHeight);
  int32_t r = Emit(job, band.c_str(), 1, 0);
  if (r >= 0) r = Emit(job, "w", 0, 2);
  if (r >= 0) r = Emit(job, "xyz", 1, 3);
  return r < 0 ? r : 0;
}

}  // namespace

extern "C" {

#if QV_STUB_HAS_VERSION
QV_EXPORT int32_t GetInfoVersion(void) {
  Log("GetInfoVersion");
  return QV_STUB_VERSION;
}
#endif

QV_EXPORT void* OpenTVImgProcessParam(StubArea area, StubParam param, int32_t width, void* user, Output output,
                                      int32_t* rc) {
  {
    std::lock_guard lock(S().mutex);
    S().area.assign(area.bytes, area.bytes + sizeof area.bytes);
    S().param.assign(param.bytes, param.bytes + sizeof param.bytes);
  }
  Log("OpenTVImgProcessParam width=" + std::to_string(width) + " area=" + Hex(Hash(area.bytes, sizeof area.bytes)) +
      " param=" + Hex(Hash(param.bytes, sizeof param.bytes)));
  return Open(user, output, width, rc, "OpenTVImgProcessParam");
}

#if QV_STUB_JSON
QV_EXPORT void* OpenTVImgProcessJson(const char* json, int32_t width, void* user, Output output, int32_t* rc) {
  Log("OpenTVImgProcessJson width=" + std::to_string(width) + " json=" + (json ? json : "(null)"));
  return Open(user, output, width, rc, "OpenTVImgProcessJson");
}
#endif

QV_EXPORT int32_t TVImgProcess(void* job, const uint8_t* lines, const Header* header, int32_t top, int32_t a,
                               int32_t b) {
  return Band(job, lines, header, top, a, b, "TVImgProcess", 3);
}

QV_EXPORT int32_t TVImgProcess_RGBA(void* job, const uint8_t* lines, const Header* header, int32_t top, int32_t a,
                                    int32_t b) {
  return Band(job, lines, header, top, a, b, "TVImgProcess_RGBA", 4);
}

#if QV_STUB_SP
// RGBA lines with the extra-ink plane of two bytes a pixel.
QV_EXPORT int32_t TVImgProcess_RGBA_SP(void* job, const uint8_t* lines, const uint8_t* extra, const Header* header,
                                       int32_t top, int32_t a, int32_t b) {
  return Band(job, lines, header, top, a, b, "TVImgProcess_RGBA_SP", 4, extra ? extra : nullptr);
}
#endif

#if QV_STUB_END_PAGE
QV_EXPORT int32_t TVEndPage(void* job, int32_t flag) {
  Log("TVEndPage flag=" + std::to_string(flag));
  if (!IsJob(job)) return -23;
  if (int32_t f = Failure("TVEndPage")) return f;
  if (Quiet() || static_cast<Job*>(job)->stream) return 0;
  if (int32_t r = Start(static_cast<Job*>(job)); r < 0) return r;
  return Emit(static_cast<Job*>(job), "END", 1, 0);
}
#endif

QV_EXPORT int32_t CloseTVImgProcessParam(void* handle) {
  Log("CloseTVImgProcessParam");
  if (!IsJob(handle)) return -20;
  auto* job = static_cast<Job*>(handle);
  int32_t r = 0;
#if QV_STUB_STREAM
  if (job->stream && !Quiet()) {
    if (!job->transfer) {
      const std::vector<uint8_t> data = BuildStream(job);
      r = EmitBytes(job, data.data(), uint32_t(data.size()), 0, 0);
    }
    for (int32_t stream = 1; stream <= 3; ++stream) {
      const int32_t f = job->output(nullptr, 0, job->user, 0, stream, 1);
      if (r >= 0 && f < 0) r = f;
    }
  } else
#endif
      if (!Quiet()) {
    // The trailer, the collected streams in order, the last padding.
    r = Start(job);
    if (r >= 0) r = Emit(job, "TRAILER", 0, 0);
    for (int32_t stream = 1; stream <= 3; ++stream) {
      const int32_t f = job->output(nullptr, 0, job->user, 0, stream, 1);
      if (r >= 0 && f < 0) r = f;
    }
    const int32_t z = Emit(job, "Z", 1, 0);
    if (r >= 0 && z < 0) r = z;
  }
  job->magic = 0;
  delete job;
  if (int32_t f = Failure("CloseTVImgProcessParam")) return f;
  return r < 0 ? r : 0;
}

QV_EXPORT void* OpenTVMakeTransFileParam(void* job, int32_t width, int32_t hostByte, int32_t platen, int32_t* rc) {
  Log("OpenTVMakeTransFileParam width=" + std::to_string(width) + " byte=" + std::to_string(hostByte) +
      " platen=" + std::to_string(platen));
  if (int32_t f = Failure("OpenTVMakeTransFileParam")) {
    if (rc) *rc = f;
    return Bad();
  }
  if (!IsJob(job)) {
    if (rc) *rc = -21;
    return Bad();
  }
  auto* j = static_cast<Job*>(job);
  j->transfer = true;
  if (kLazyStart && !j->started && !Quiet()) {
    // The transfer-layer file's head record: its mark, the width (big-endian),
    // the resolution word's low byte, the platen, four zeros.
    j->started = true;
    const uint8_t head[16] = {
        0x23, 0x23, 0, 0, 0, 0, 0, 0x08, uint8_t(width >> 8), uint8_t(width), uint8_t(hostByte), uint8_t(platen),
        0,    0,    0, 0};
    if (int32_t r = EmitBytes(j, head, sizeof head, 1, 0); r < 0) {
      if (rc) *rc = r;
      return Bad();
    }
  }
  if (rc) *rc = 0;
  return new Writer{kWriterMagic, j};
}

#if QV_STUB_TRANS
QV_EXPORT int32_t TVMakeTransFile(void* writer, const uint8_t* lines, const Header* header, int32_t top) {
  if (!IsWriter(writer) || !header) return -876;
  Log("TVMakeTransFile top=" + std::to_string(top) + " lines=" + std::to_string(header->biHeight) +
      " data=" + (lines ? Hex(Hash(lines, size_t(header->biWidth) * header->biHeight * 3)) : std::string("none")));
  if (int32_t f = Failure("TVMakeTransFile")) return f;
  Job* j = static_cast<Writer*>(writer)->job;
  return Quiet() || j->stream ? 0 : Emit(j, "T", 1, 0);
}
#endif

QV_EXPORT int32_t CloseTVMakeTransFileParam(void* writer) {
  Log("CloseTVMakeTransFileParam");
  if (!IsWriter(writer)) return -874;
  static_cast<Writer*>(writer)->magic = 0;
  delete static_cast<Writer*>(writer);
  return Failure("CloseTVMakeTransFileParam");
}

// --- Controls for the tests ---

QV_EXPORT const char* StubJournal(void) {
  std::lock_guard lock(S().mutex);
  S().text = S().journal;
  return S().text.c_str();
}

QV_EXPORT void StubReset(void) {
  std::lock_guard lock(S().mutex);
  S().journal.clear();
  S().failures.clear();
  S().quiet = false;
}

QV_EXPORT void StubFail(const char* call, int32_t code) {
  std::lock_guard lock(S().mutex);
  if (code == 0)
    S().failures.erase(call);
  else
    S().failures[call] = code;
}

QV_EXPORT void StubQuiet(int32_t on) {
  std::lock_guard lock(S().mutex);
  S().quiet = on != 0;
}

// Copies the last open's area ("area") or parameter ("param") record; its size.
QV_EXPORT int32_t StubRecord(const char* which, uint8_t* out, int32_t size) {
  std::lock_guard lock(S().mutex);
  const std::vector<uint8_t>& r = std::strcmp(which, "area") == 0 ? S().area : S().param;
  if (out && size > 0) std::memcpy(out, r.data(), std::min<size_t>(r.size(), size_t(size)));
  return int32_t(r.size());
}

}  // extern "C"

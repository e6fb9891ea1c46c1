// The model interface over the real QVR800ImgPrcs: a page printed into a file
// holds, time stamps aside, the very records the library's exports give a
// host that keeps the streams itself, and it is a valid job.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_LEAK_CHECKER 1
#endif
#endif
#ifdef QV_TEST_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

#include <cstring>

#include "job/imgprcs_api.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/print_job.h"
#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvrmax/qvrmax_model.h"
#include "modelfiles/model_files.h"
#include "platform/memory_status.h"
#include "streamreader/stream_reader.h"
#include "modelapi/preview.h"
#include "png_fixture.h"
#include "tvp_cuts.h"
#include "tvp_stream.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

const fs::path kRealLibrary = QV_REAL_LIBRARY;
constexpr int32_t kLines = 300;

// Time stamps zeroed: the start and end records' job time, the driver-settings time.
std::vector<uint8_t> WithoutTimes(std::vector<uint8_t> bytes) {
  qv::test::Stream s;
  std::string error;
  if (!qv::test::ParseStream(bytes.data(), bytes.size(), &s, &error)) return bytes;
  for (const qv::test::Record& r : s.records) {
    if (r.kind != qv::test::Kind::Sharp)
      std::memset(&bytes[r.offset + 8], 0, 4);
    else if (r.id == 0x2D)
      std::memset(&bytes[r.offset + 8 + 2], 0, 4);
  }
  return bytes;
}

// A band of a colour gradient with a white patch and, for RGBA, varying alpha.
std::vector<uint8_t> Band(int32_t width, int bytesPerPixel, int seed) {
  std::vector<uint8_t> v(size_t(width) * kLines * size_t(bytesPerPixel));
  for (int32_t y = 0; y < kLines; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &v[(size_t(y) * width + x) * bytesPerPixel];
      const bool white = x > width / 2 && y < kLines / 2;
      p[0] = white ? 255 : uint8_t(x * 7 + seed);
      p[1] = white ? 255 : uint8_t(y * 3);
      p[2] = white ? 255 : uint8_t((x + y) / 5);
      if (bytesPerPixel == 4) p[3] = uint8_t(x % 3 == 0 ? 0 : (x % 3 == 1 ? 128 : 255));
    }
  return v;
}

// A host of QVR800Api that opens a job, sends a band and then unloads the
// interface, or ends, with the job still open: the library's workers outlive
// the band call, so the job holds the library, and the host ends with its own
// exit code instead of dying under them. Each case runs in a child process,
// the only one to load the two libraries.
class HostWithAnOpenJob : public StubMachine {
 protected:
  void SetUp() override {
    modelfiles::WriteModelFilesToDriverDirectory();
    Install(kRealLibrary);
  }
};

TEST_F(HostWithAnOpenJob, UnloadingOrEndingWithTheJobOpenEndsWithTheHostsOwnCode) {
  QVR800Options o = DefaultRecord();
  std::strcpy(o.szFileName, OutputPath().c_str());
  for (const bool unload : {true, false}) {
    SCOPED_TRACE(unload ? "unloaded, then ended" : "ended");
    const pid_t child = fork();
    if (child == 0) {
#ifdef QV_TEST_LEAK_CHECKER
      // The open job is left behind on purpose; the leak checker would
      // replace the host's exit code with its own.
      __lsan_disable();
#endif
      void* api = dlopen(QV_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
      if (!api) _exit(20);
      auto open = reinterpret_cast<decltype(&QVR800OpenPrinter)>(dlsym(api, "QVR800OpenPrinter"));
      auto band = reinterpret_cast<decltype(&QVR800ProcessImage)>(dlsym(api, "QVR800ProcessImage"));
      QVR800Job* job = nullptr;
      if (!open || !band || open(&job, u"", o) != 0 || !job) _exit(21);
      const int32_t width = 8400, lines = 64;
      std::vector<uint8_t> rgb(size_t(width) * lines * 3, 90);
      if (band(job, QVR800Size{width, lines}, rgb.data(), 0) != 0) _exit(22);
      if (unload && dlclose(api) != 0) _exit(23);
      std::exit(7);  // the host's own code, through its exit handlers and the libraries' finalisers
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << (WIFSIGNALED(status) ? " (a signal)" : "");
    EXPECT_EQ(WEXITSTATUS(status), 7);
  }
}

class RealLibrary : public StubMachine {
 protected:
  void SetUp() override {
    // Fixed memory figures, so both roads write the same PC information.
    platform::MemoryStatus memory;
    memory.totalPhysical = 8ull << 30;
    memory.availablePhysical = 4ull << 30;
    memory.availableVirtual = 100ull << 30;
    platform::SetMachineMemoryStatus(memory);
    modelfiles::WriteModelFilesToDriverDirectory();
    Install(kRealLibrary);
    module_.Attach(nullptr);
    ASSERT_TRUE(module_.LibraryLoaded());
    dl_ = dlopen(installed().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(dl_, nullptr);
  }
  void TearDown() override {
    if (dl_) dlclose(dl_);
    module_.Detach();
  }
  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(dlsym(dl_, name));
  }
  // The same page straight through the library's exports.
  std::vector<uint8_t> Direct(void* job, int32_t rc, int32_t width, std::vector<std::vector<uint8_t>>& bands, bool rgba,
                              qv::test::CollectingHost& host) {
    EXPECT_GE(rc, 0);
    QvBandHeader header{40, width, kLines, 1, uint16_t(rgba ? 32 : 24), 0, 0, 0, 0, 0, 0};
    auto band = Get<decltype(&TVImgProcess)>(rgba ? "TVImgProcess_RGBA" : "TVImgProcess");
    for (size_t i = 0; i < bands.size(); ++i)
      EXPECT_EQ(band(job, bands[i].data(), &header, int32_t(i) * kLines, 0, 0), 0);
    EXPECT_EQ(Get<decltype(&TVEndPage)>("TVEndPage")(job, 0), 0);
    EXPECT_EQ(Get<decltype(&CloseTVImgProcessParam)>("CloseTVImgProcessParam")(job), 0);
    return host.output;
  }
  // The page through the model interface; the caller's bands are rewritten in place.
  std::vector<uint8_t> ThroughInterface(const QVR800Options& o, const std::string* json,
                                        std::vector<std::vector<uint8_t>>& bands, bool rgba, int32_t* width) {
    PrinterJob* job = nullptr;
    EXPECT_EQ(OpenPrinterJob(module_, &job, u"", Raw(o), json), 0);
    if (!job) return {};
    *width = job->width;
    for (size_t i = 0; i < bands.size(); ++i) {
      if (bands[i].empty()) bands[i] = Band(job->width, rgba ? 4 : 3, int(i));
      const int32_t top = int32_t(i) * kLines;
      EXPECT_EQ(rgba ? ProcessImageRgbaJob(module_, job, job->width, kLines, bands[i].data(), top, 1)
                     : ProcessImageJob(module_, job, job->width, kLines, bands[i].data(), top),
                0);
    }
    EXPECT_EQ(ClosePrinterJob(module_, job), 0);
    return ReadFile(OutputPath());
  }
  // A page of two bands printed into a file through the model interface.
  std::u16string PrintedFile(const char* name, uint8_t ink, uint8_t platen) {
    QVR800Options o = DefaultRecord();
    o.byPlatenSize = platen;
    o.byInk = ink;
    std::strcpy(o.szFileName, OutputPath(name).c_str());
    PrinterJob* job = nullptr;
    EXPECT_EQ(OpenPrinterJob(module_, &job, u"", Raw(o), nullptr), 0);
    if (!job) return std::u16string();
    for (int32_t i = 0; i < 2; ++i) {
      std::vector<uint8_t> band = Band(job->width, 3, int(i));
      EXPECT_EQ(ProcessImageJob(module_, job, job->width, kLines, band.data(), i * kLines), 0);
    }
    EXPECT_EQ(ClosePrinterJob(module_, job), 0);
    return platform::Utf8ToUtf16(OutputPath(name).string());
  }
  void ExpectValidJob(const std::vector<uint8_t>& file) {
    qv::test::Stream s;
    std::string error;
    ASSERT_TRUE(qv::test::ParseStream(file.data(), file.size(), &s, &error)) << error;
    std::vector<qv::test::Layer> layers;
    ASSERT_TRUE(qv::test::ReadLayers(s, &layers, &error)) << error;
    EXPECT_EQ(qv::test::ValidateJob(s, layers), std::vector<std::string>{});
  }

  ModelModule module_{qvr800::kDescription};
  void* dl_ = nullptr;
};

TEST_F(RealLibrary, RecordJobsEqualTheLibrarysOwnStream) {
  struct Case {
    bool rgba;
    uint8_t ink;
  };
  for (const Case& c : {Case{false, 2}, Case{false, 0}, Case{true, 2}, Case{true, 0}}) {
    SCOPED_TRACE(std::string(c.rgba ? "RGBA" : "RGB") + " ink " + std::to_string(c.ink));
    QVR800Options o = DefaultRecord();
    o.byPlatenSize = 4;  // "7 x 8"
    o.byInk = c.ink;
    std::strcpy(o.szFileName, OutputPath().c_str());
    std::vector<std::vector<uint8_t>> bands(2);
    int32_t width = 0;
    const std::vector<uint8_t> file = ThroughInterface(o, nullptr, bands, c.rgba, &width);
    ExpectValidJob(file);

    OpenRecords records;
    qvr800::kDescription.buildRecords(Raw(o), false, true, 0, &records);
    QvPrintAreaRecord area;
    QvImgProcessRecord param;
    std::memcpy(area.bytes, records.area.data(), sizeof area.bytes);
    std::memcpy(param.bytes, records.param.data(), sizeof param.bytes);
    qv::test::CollectingHost host;
    int32_t rc = 0;
    void* job = Get<decltype(&OpenTVImgProcessParam)>("OpenTVImgProcessParam")(
        area, param, width, &host, &qv::test::CollectingHost::Callback, &rc);
    const std::vector<uint8_t> direct = Direct(job, rc, width, bands, c.rgba, host);
    EXPECT_EQ(WithoutTimes(file), WithoutTimes(direct));
    EXPECT_EQ(TempFilesLeft(), 0u);
  }
}

TEST_F(RealLibrary, JsonJobsEqualTheLibrarysJsonOpen) {
  QVR800Options o = DefaultRecord();
  const std::string json =
      "{\"byPlatenSize\":4,\"byInk\":2,\"bBleedReduce\":1,\"szFileName\":\"" + OutputPath().string() + "\"}";
  ParseOptionsJson(qvr800::kDescription, json, reinterpret_cast<uint8_t*>(&o));
  std::vector<std::vector<uint8_t>> bands(2);
  int32_t width = 0;
  const std::vector<uint8_t> file = ThroughInterface(o, &json, bands, false, &width);
  EXPECT_EQ(width, 4200);
  ExpectValidJob(file);
  qv::test::CollectingHost host;
  int32_t rc = 0;
  void* job = Get<decltype(&OpenTVImgProcessJson)>("OpenTVImgProcessJson")(json.c_str(), width, &host,
                                                                           &qv::test::CollectingHost::Callback, &rc);
  EXPECT_EQ(WithoutTimes(file), WithoutTimes(Direct(job, rc, width, bands, false, host)));
}

// A canvas-sized bitmap placed 1:1 gives the print data of its lines as RGB
// bands (the band loop stops before the placement's bottom line).
TEST_F(RealLibrary, ACanvasBitmapPrintsAsItsRgbBands) {
  QVR800Options o = DefaultRecord();
  o.byPlatenSize = 4;  // 4200 x 4800
  std::strcpy(o.szFileName, OutputPath().c_str());
  const int32_t w = 4200, h = 4800;
  uint8_t* bits = nullptr;
  platform::gdi::Bitmap b = platform::gdi::CreateDIBSection(w, h, 24, nullptr, &bits);
  ASSERT_NE(b, nullptr);
  std::vector<uint8_t> rgb(size_t(w) * 3 * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(size_t(y) * w + size_t(x)) * 3];
      p[0] = uint8_t(x / 17 + y);
      p[1] = uint8_t(y / 9);
      p[2] = (x / 300 + y / 300) % 2 ? 255 : uint8_t(x);
      uint8_t* q = bits + size_t(h - 1 - y) * size_t(w) * 3 + size_t(x) * 3;
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  ASSERT_EQ(PrintBitmapJob(module_, u"", Raw(o), Placement{0, 0, w - 1, h - 1}, b), 0);
  platform::gdi::DeleteObject(b);
  const std::vector<uint8_t> one = ReadFile(OutputPath());
  ExpectValidJob(one);

  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(module_, &job, u"", Raw(o), nullptr), 0);
  for (int32_t top = 0; top < h; top += 600) {
    const int32_t lines = std::min(600, h - top);
    ASSERT_EQ(ProcessImageJob(module_, job, w, lines, rgb.data() + size_t(top) * w * 3, top), 0);
  }
  ASSERT_EQ(ClosePrinterJob(module_, job), 0);
  EXPECT_EQ(WithoutTimes(one), WithoutTimes(ReadFile(OutputPath())));
  EXPECT_EQ(TempFilesLeft(), 0u);
}

uint64_t PlaneSum(const std::vector<uint8_t>& file) {
  qv::test::Stream s;
  std::string error;
  std::vector<qv::test::Layer> layers;
  if (!qv::test::ParseStream(file.data(), file.size(), &s, &error) || !qv::test::ReadLayers(s, &layers, &error))
    return 0;
  uint64_t sum = 0;
  for (const auto& layer : layers)
    for (const auto& [line, planes] : layer.lines)
      for (const auto& [id, plane] : planes)
        for (uint8_t v : plane.bytes) sum += uint64_t(__builtin_popcount(v));
  return sum;
}

// An RGBA PNG: pass 1 writes the transfer layer of its alpha through the
// library, pass 2 prints the colours masked by it and nothing is left.
TEST_F(RealLibrary, AnAlphaPngIsMaskedByItsOwnTransferLayer) {
  QVR800Options o = DefaultRecord();
  o.byPlatenSize = 4;
  std::strcpy(o.szFileName, OutputPath().c_str());
  const uint32_t w = 4200, h = 600;
  PngSpec rgba{w, h, PNG_COLOR_TYPE_RGBA, 8, {}, {}, {}};
  PngSpec opaque{w, h, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t c[3] = {uint8_t(40 + x % 50), uint8_t(90), uint8_t(y % 200)};
      rgba.rows.insert(rgba.rows.end(), c, c + 3);
      rgba.rows.push_back(x < w / 2 ? 0 : 255);  // the left half transparent
      opaque.rows.insert(opaque.rows.end(), c, c + 3);
    }
  const fs::path masked = root_.path() / "masked.png", plain = root_.path() / "plain.png";
  ASSERT_TRUE(WritePng(masked, rgba));
  ASSERT_TRUE(WritePng(plain, opaque));
  const Placement page{0, 0, int32_t(w) - 1, int32_t(h)};
  ASSERT_EQ(PrintPngJob(module_, u"", Raw(o), page, platform::Utf8ToUtf16(masked.string()), 0), 0);
  EXPECT_EQ(TempFilesLeft(), 0u);
  const std::vector<uint8_t> withMask = ReadFile(OutputPath());
  ExpectValidJob(withMask);
  ASSERT_EQ(PrintPngJob(module_, u"", Raw(o), page, platform::Utf8ToUtf16(plain.string()), 0), 0);
  const uint64_t full = PlaneSum(ReadFile(OutputPath())), part = PlaneSum(withMask);
  EXPECT_GT(full, 0u);
  EXPECT_LT(part, full) << "the transparent half prints less";
}

}  // namespace

// Print files of the real library through the file operations.
TEST_F(RealLibrary, RealPrintFilesThroughTheFileOperations) {
  const RecordOpsModel& model = *qvr800::kDescription.recordOps;
  const auto colour = PrintedFile("colour.prn", 0, 4), white = PrintedFile("white.prn", 1, 4),
             both = PrintedFile("both.prn", 2, 4), other = PrintedFile("other.prn", 0, 0);
  // Units written back reproduce each file.
  for (const char* name : {"colour.prn", "white.prn", "both.prn", "other.prn"}) {
    const std::vector<uint8_t> bytes = ReadFile(OutputPath(name));
    ExpectValidJob(bytes);
    CRecordFile in, copy;
    const auto path = platform::Utf8ToUtf16(OutputPath(name).string());
    const auto copyPath = platform::Utf8ToUtf16(OutputPath("copy.prn").string());
    ASSERT_EQ(in.Open(path.c_str(), false), 0);
    ASSERT_EQ(copy.Open(copyPath.c_str(), true), 0);
    while (in.ReadRecord() > 0) copy.WriteRecordOf(in);
    ASSERT_EQ(copy.Close(), 0);
    EXPECT_EQ(ReadFile(OutputPath("copy.prn")), bytes) << name;
  }
  const auto out = platform::Utf8ToUtf16(OutputPath("out.prn").string());
  const auto out2 = platform::Utf8ToUtf16(OutputPath("out2.prn").string());
  auto valid = [&](const char* name) { ExpectValidJob(ReadFile(OutputPath(name))); };
  EXPECT_EQ(MergeDataFiles(white.c_str(), colour.c_str(), out.c_str(), model, kMergeResults), 0);
  valid("out.prn");
  const std::vector<uint8_t> merged = ReadFile(OutputPath("out.prn"));
  EXPECT_EQ(MergeDataFiles(white.c_str(), other.c_str(), out.c_str(), model, kMergeResults), -2809);
  EXPECT_EQ(ReadFile(OutputPath("out.prn")), merged) << "a failed merge leaves the last good one";
  EXPECT_EQ(StackDataFiles(white.c_str(), colour.c_str(), 20, out.c_str(), model, kStackResults), 0);
  valid("out.prn");
  EXPECT_EQ(SeparateDataFiles(both.c_str(), out.c_str(), out2.c_str(), model, kSeparateResults), 0);
  valid("out.prn");
  valid("out2.prn");
  EXPECT_EQ(ReversalDataFiles(both.c_str(), out.c_str(), 2, model, kReverseResults), 0);
  valid("out.prn");
  EXPECT_EQ(PrintTimeFile(both.c_str(), out.c_str()), 0);
  const std::vector<uint8_t> text = ReadFile(OutputPath("out.prn"));
  EXPECT_GT(std::atoi(std::string(text.begin(), text.end()).c_str()), 0);
}

// The extra-ink merge of real files: the records of the QVRmax merge of the
// same inputs, plus an (empty) extra-ink record right after the dot count,
// which the trailer distance of the end record counts.
TEST_F(RealLibrary, RealPrintFilesMergedWithTheExtraInkRules) {
  const auto colour = PrintedFile("colour.prn", 0, 4), white = PrintedFile("white.prn", 1, 4);
  const auto maxOut = platform::Utf8ToUtf16(OutputPath("qvrmax.prn").string());
  const auto spOut = platform::Utf8ToUtf16(OutputPath("qvr5sp.prn").string());
  ASSERT_EQ(
      MergeDataFiles(white.c_str(), colour.c_str(), maxOut.c_str(), *qvrmax::kDescription.recordOps, kMergeResults), 0);
  ASSERT_EQ(
      MergeDataFiles(white.c_str(), colour.c_str(), spOut.c_str(), *qvr5sp::kDescription.recordOps, kMergeResults), 0);
  qv::test::Stream mx, sp;
  const std::vector<uint8_t> mxBytes = ReadFile(OutputPath("qvrmax.prn")), spBytes = ReadFile(OutputPath("qvr5sp.prn"));
  ASSERT_TRUE(qvtest::JobFaults(mxBytes, &mx, nullptr, 2048).empty());
  ASSERT_TRUE(qvtest::JobFaults(spBytes, &sp, nullptr, 2048).empty());
  std::vector<qv::test::Record> spRecords;
  for (size_t i = 0; i < sp.records.size(); ++i) {
    const qv::test::Record& r = sp.records[i];
    if (r.kind == qv::test::Kind::Sharp && r.id == 0xA6) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(sp.records[i - 1].id, 0x53) << "right after the dot count";
      EXPECT_EQ(r.payload, std::vector<uint8_t>(40, 0)) << "no extra-ink counts in QVR800 files";
      continue;
    }
    spRecords.push_back(r);
  }
  EXPECT_EQ(sp.Count(0xA6), 1u);
  ASSERT_EQ(spRecords.size(), mx.records.size());
  for (size_t i = 0; i < spRecords.size(); ++i) {
    EXPECT_EQ(spRecords[i].id, mx.records[i].id) << i;
    if (spRecords[i].kind != qv::test::Kind::End) {
      EXPECT_EQ(spRecords[i].payload, mx.records[i].payload) << i;
    }
  }
  EXPECT_EQ(sp.trailerDistance, mx.trailerDistance + 48);
}

TEST_F(RealLibrary, RealPrintFilesLoadRenderAndExtract) {
  struct Case {
    const char* name;
    uint8_t ink, resolution, method = 0, platen = 4;
  };
  // Film printing (platen 7) binarises colour to two bits a dot.
  for (const Case& c : {Case{"colour.prn", 0, 1}, Case{"white.prn", 1, 1}, Case{"both.prn", 2, 4},
                        Case{"both-pq.prn", 2, 5}, Case{"film-both.prn", 2, 1, 2, 7}}) {
    QVR800Options o = DefaultRecord();
    o.byPrintMethod = c.method;
    o.byPlatenSize = c.platen;
    o.byInk = c.ink;
    o.byResolution = c.resolution;
    std::strcpy(o.szFileName, OutputPath().c_str());
    std::vector<std::vector<uint8_t>> bands(2);
    int32_t width = 0;
    const std::vector<uint8_t> bytes = ThroughInterface(o, nullptr, bands, false, &width);
    qv::test::Stream s;
    std::vector<qv::test::Layer> layers;
    ASSERT_TRUE(qvtest::JobFaults(bytes, &s, &layers).empty()) << c.name;
    const std::u16string path = platform::Utf8ToUtf16(OutputPath().string());
    CTvpFile f(qvr800::kReaderModel, path);
    const qvtest::Loaded r = qvtest::LoadBytes(f);
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.text;
    EXPECT_EQ(f.inkKind(), c.ink == 0 ? 1 : c.method == 2 ? 3 : 2) << c.name;  // film jobs carry a roll record
    EXPECT_EQ(f.CountPrintLayers(), int32_t(layers.size())) << c.name;
    // The colour of the total layer is the sum of the rasters the stream reader decodes.
    std::vector<uint32_t> colour, white;
    qvtest::DecodedSums(f, layers, &colour, &white);
    const TvpLayer* total = f.Layer(f.entries().back().layer);
    size_t differences = 0, inked = 0;
    for (size_t i = 0; i < colour.size(); ++i) {
      differences += total->colour.get()[i] != std::min<uint32_t>(colour[i], 0x4000);
      inked += colour[i] != 0;
    }
    EXPECT_EQ(differences, 0u) << c.name;
    if (c.ink != 1) {
      EXPECT_GT(inked, 0u) << c.name;
    }
    // Header only stops after the first graphics start; the whole file extracts.
    CTvpFile head(qvr800::kReaderModel, path);
    EXPECT_EQ(qvtest::LoadBytes(head, 0, true).code, 0);
    QVR800ExtractDataInfo info;
    const std::u16string png = platform::Utf8ToUtf16(OutputPath("preview.png").string());
    EXPECT_EQ(
        ExtractDataFile(qvr800::kReaderModel, path.c_str(), reinterpret_cast<uint8_t*>(&info), png.c_str(), 256, 256),
        0)
        << c.name;
    EXPECT_EQ(+info.byInk, c.ink == 0 ? 0 : c.ink == 1 ? 1 : 2) << c.name;
    // The resolution mode as record 0x2C of the stream reader's parse gives it.
    const uint8_t byte6 = s.Find(0x2C)->payload[6];
    EXPECT_EQ(+info.byResolution, byte6 == 0 ? 4 : byte6 == 2 ? 5 : 1) << c.name;
    EXPECT_TRUE(fs::exists(OutputPath("preview.png")));
    // Cut in the first record of every kind: the reader's exact code and text.
    const qvtest::CutRunner run = [&](const std::vector<uint8_t>& cut, bool headerOnly) {
      std::ofstream(OutputPath("cut.prn"), std::ios::binary)
          .write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
      CTvpFile g(qvr800::kReaderModel, platform::Utf8ToUtf16(OutputPath("cut.prn").string()));
      return qvtest::LoadBytes(g, 0, headerOnly);
    };
    qvtest::ExpectCutsAtEveryRecord(bytes, c.name, run, true);
    EXPECT_GE(qvtest::ExpectRefillCutsMatchShorterCuts(bytes, c.name, run, true), 1) << c.name;
    // Film jobs cover the two-bit colour rasters.
    EXPECT_EQ(+s.Find(0x50)->payload[13], c.method == 2 ? 1 : 0) << c.name;
  }
}

}  // namespace qv::modelapi::test

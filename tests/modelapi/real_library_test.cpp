// The model interface over the real QVR800ImgPrcs: a page printed into a file
// holds, time stamps aside, the very records the library's exports give a
// host that keeps the streams itself, and it is a valid job.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "job/imgprcs_api.h"
#include "modelapi/print_job.h"
#include "modelfiles/model_files.h"
#include "platform/memory_status.h"
#include "streamreader/stream_reader.h"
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
  std::vector<uint8_t> Direct(void* job, int32_t rc, int32_t width, std::vector<std::vector<uint8_t>>& bands,
                              bool rgba, qv::test::CollectingHost& host) {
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

}  // namespace
}  // namespace qv::modelapi::test

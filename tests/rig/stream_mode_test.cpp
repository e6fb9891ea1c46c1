// The sister stand-in libraries in stream mode: a job of three bands comes
// out as a print-data stream that the independent test reader accepts, with
// the print-area record's ink, platen and job name, and the bands' dark
// pixels as K dots at 1200 dpi.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "modelapi/abi/QVR2ImgPrcs.h"
#include "modelapi/abi/QVR5ImgPrcs.h"
#include "modelapi/abi/QVR5SPImgPrcs.h"
#include "modelapi/abi/QVRmaxImgPrcs.h"
#include "streamreader/stream_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Where a model's print-area record holds what the stream is made of
// (written out here from the models' record tables).
struct ModelCase {
  const char* library;
  size_t areaSize, paramSize;
  size_t platenAt;  // width of the platen row; the height follows
  uint32_t unit;    // 1/600 inch per unit of the row
  size_t jobNameAt;
};

constexpr int kWidth = 40;

// Pixel (x, y) of the page: dark on a diagonal pattern, light elsewhere.
bool Dark(int x, int y) { return (x + 2 * y) % 5 == 0; }

// RGBA lines of a band; dark pixels in row `hiddenRow` are transparent.
Bytes Band(int top, int lines, int hiddenRow) {
  Bytes b;
  for (int y = top; y < top + lines; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t v = Dark(x, y) ? 40 : 200;
      b.insert(b.end(), {v, uint8_t(v + 20), v, uint8_t(y == hiddenRow && Dark(x, y) ? 0 : 255)});
    }
  return b;
}

template <typename Area, typename Param>
Bytes RunJob(const ModelCase& m, uint32_t ink, uint32_t platenW, uint32_t platenH, const std::string& name,
             std::string* error) {
  void* dl = dlopen(m.library, RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    *error = dlerror();
    return {};
  }
  using Open = void* (*)(Area, Param, int32_t, void*, QvImgWriteData, int32_t*);
  auto open = reinterpret_cast<Open>(dlsym(dl, "OpenTVImgProcessParam"));
  auto band = reinterpret_cast<QvImgProcessFn>(dlsym(dl, "TVImgProcess_RGBA"));
  auto end = reinterpret_cast<QvImgEndPageFn>(dlsym(dl, "TVEndPage"));
  auto close = reinterpret_cast<QvImgCloseFn>(dlsym(dl, "CloseTVImgProcessParam"));
  Area area{};
  Param param{};
  static_assert(sizeof area.bytes > 0 && sizeof param.bytes > 0);
  PutLE32(area.bytes, ink);
  PutLE32(area.bytes + m.platenAt, platenW);
  PutLE32(area.bytes + m.platenAt + 4, platenH);
  std::memcpy(area.bytes + m.jobNameAt, name.data(), name.size());
  qv::test::CollectingHost host;
  int32_t rc = 1;
  void* job = open(area, param, kWidth, &host, &qv::test::CollectingHost::Callback, &rc);
  EXPECT_EQ(rc, 0);
  // Three bands: rows 0-3, 4-9 (row 6's dark pixels transparent), a blank
  // band (no data) for rows 10-11, rows 12-14.
  struct Piece {
    int top, lines;
    bool blank;
  };
  for (const Piece& p : {Piece{0, 4, false}, Piece{4, 6, false}, Piece{10, 2, true}, Piece{12, 3, false}}) {
    const Bytes lines = Band(p.top, p.lines, 6);
    QvImgBandHeader h{};
    h.biSize = 40;
    h.biWidth = kWidth;
    h.biHeight = p.lines;
    h.biPlanes = 1;
    h.biBitCount = 32;
    EXPECT_EQ(band(job, p.blank ? nullptr : lines.data(), &h, p.top, 0, 0), 0);
  }
  EXPECT_EQ(end(job, 0), 0);
  EXPECT_EQ(close(job), 0);
  dlclose(dl);
  for (int s = 1; s <= 3; ++s) EXPECT_TRUE(host.streams[s].empty()) << "stream " << s;
  return host.output;
}

class rig_StreamMode : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QV_STUB_MODE", "stream", 1); }
  void TearDown() override { unsetenv("QV_STUB_MODE"); }
};

void CheckStream(const Bytes& out, uint8_t inkSet, uint32_t width600, uint32_t height600, const std::string& name) {
  qv::test::Stream s;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(out.data(), out.size(), &s, &error)) << error;
  std::vector<qv::test::Layer> layers;
  ASSERT_TRUE(qv::test::ReadLayers(s, &layers, &error)) << error;
  EXPECT_TRUE(qv::test::ValidateJob(s, layers).empty()) << qv::test::ValidateJob(s, layers).front();
  EXPECT_EQ(s.inkSet, inkSet);
  const qv::test::Record* platen = s.Find(0x04);
  ASSERT_NE(platen, nullptr);
  EXPECT_EQ(platen->payload[0], 1);
  EXPECT_EQ(uint32_t(platen->payload[2] << 8 | platen->payload[3]), width600);
  EXPECT_EQ(uint32_t(platen->payload[4] << 8 | platen->payload[5]), height600);
  const qv::test::Record* job = s.Find(0x22);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(std::string(job->payload.begin(), job->payload.end()), name);
  ASSERT_NE(s.Find(0x53), nullptr);
  EXPECT_EQ(s.Find(0x53)->payload.size(), 136u);

  ASSERT_EQ(layers.size(), 1u);
  const qv::test::Layer& k = layers[0];
  EXPECT_EQ(k.graphicsStart[0], 1);                               // colour
  EXPECT_EQ(k.graphicsStart[6] << 8 | k.graphicsStart[7], 1200);  // both resolutions
  EXPECT_EQ(k.graphicsStart[8] << 8 | k.graphicsStart[9], 1200);
  // Every canvas row with a visible dark pixel as two 1200-dpi lines; row 6
  // (transparent) and the blank band have none.
  std::map<int, Bytes> expected;
  for (int y = 0; y < 15; ++y) {
    if (y == 6 || y == 10 || y == 11) continue;
    Bytes line(kWidth * 2 / 8, 0);
    for (int x = 0; x < kWidth; ++x)
      if (Dark(x, y)) line[size_t(x / 4)] |= uint8_t(0xC0 >> (2 * (x % 4)));
    expected[2 * y] = expected[2 * y + 1] = line;
  }
  EXPECT_EQ(k.lineFeeds, expected.size());
  std::map<int, Bytes> got;
  for (const auto& [line, planes] : k.lines) {
    EXPECT_EQ(planes.size(), 1u) << "line " << line;
    auto it = planes.find(0x57);
    if (it != planes.end()) {
      Bytes bytes = qv::test::ExpandPlane(it->second, 8);
      bytes.resize(kWidth * 2 / 8, 0);
      got[line] = bytes;
    }
  }
  EXPECT_EQ(got, expected);
}

TEST_F(rig_StreamMode, ThreeBandJobPassesTheStreamReaderForEveryModel) {
  // model, ink -> ink set, platen row (in the record's unit), name
  struct Row {
    ModelCase model;
    uint32_t ink;
    uint8_t inkSet;
    uint32_t w, h;
  };
  const Row rows[] = {
      {{QV_STUB_QVRMAX, 376, 1860, 40, 6, 197}, 2, 0x14, 1600, 2100},
      {{QV_STUB_QVR5SP, 384, 1876, 44, 1, 209}, 0, 0x10, 9600, 12600},
      {{QV_STUB_QVR5, 380, 1860, 40, 1, 205}, 1, 0x04, 8400, 9600},
      {{QV_STUB_QVR2, 368, 1324, 40, 6, 197}, 3, 0x10, 1400, 1600},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model.library);
    const std::string name = "band job " + std::to_string(r.ink);
    std::string error;
    Bytes out;
    if (r.model.areaSize == 376)
      out = RunJob<QVRmaxPrintAreaImage, QVRmaxImgProcessImage>(r.model, r.ink, r.w, r.h, name, &error);
    else if (r.model.areaSize == 384)
      out = RunJob<QVR5SPPrintAreaImage, QVR5SPImgProcessImage>(r.model, r.ink, r.w, r.h, name, &error);
    else if (r.model.areaSize == 380)
      out = RunJob<QVR5PrintAreaImage, QVR5ImgProcessImage>(r.model, r.ink, r.w, r.h, name, &error);
    else
      out = RunJob<QVR2PrintAreaImage, QVR2ImgProcessImage>(r.model, r.ink, r.w, r.h, name, &error);
    ASSERT_TRUE(error.empty()) << error;
    CheckStream(out, r.inkSet, r.w * r.model.unit, r.h * r.model.unit, name);
  }
}

TEST_F(rig_StreamMode, TransferJobWritesOnlyTheWritersHead) {
  const ModelCase m{QV_STUB_QVRMAX, 376, 1860, 40, 6, 197};
  void* dl = dlopen(m.library, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(dl, nullptr) << dlerror();
  auto open = reinterpret_cast<QVRmaxOpenTVImgProcessParamFn>(dlsym(dl, "OpenTVImgProcessParam"));
  auto openTrans = reinterpret_cast<QvImgOpenTransFileFn>(dlsym(dl, "OpenTVMakeTransFileParam"));
  auto closeTrans = reinterpret_cast<QvImgCloseTransFileFn>(dlsym(dl, "CloseTVMakeTransFileParam"));
  auto band = reinterpret_cast<QvImgProcessFn>(dlsym(dl, "TVImgProcess_RGBA"));
  auto close = reinterpret_cast<QvImgCloseFn>(dlsym(dl, "CloseTVImgProcessParam"));
  QVRmaxPrintAreaImage area{};
  QVRmaxImgProcessImage param{};
  PutLE32(area.bytes + 40, 1600);
  qv::test::CollectingHost host;
  int32_t rc = 1;
  void* job = open(area, param, kWidth, &host, &qv::test::CollectingHost::Callback, &rc);
  ASSERT_EQ(rc, 0);
  void* writer = openTrans(job, kWidth, 1, 0, &rc);
  ASSERT_EQ(rc, 0);
  const Bytes lines = Band(0, 2, -1);
  QvImgBandHeader h{};
  h.biWidth = kWidth;
  h.biHeight = 2;
  EXPECT_EQ(band(job, lines.data(), &h, 0, 0, 0), 0);
  EXPECT_EQ(closeTrans(writer), 0);
  EXPECT_EQ(close(job), 0);
  dlclose(dl);
  const Bytes head = {0x23, 0x23, 0, 0, 0, 0, 0, 0x08, 0, kWidth, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(host.output, head);
}

}  // namespace

// The print-data reader of every model as the exports and the viewer run it:
// a platen beyond the model's largest is refused before anything is
// allocated (ExtractData writes nothing), the largest one still reads, and
// the 64-byte dot counts follow each model's rule.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QVR2Api.h"
#include "QVR5Api.h"
#include "QVR5SPApi.h"
#include "QVR800Api.h"
#include "QVRmaxApi.h"
#include "model_test_support.h"
#include "modelapi/tvp_reader.h"
#include "qvr2/qvr2_reader.h"
#include "qvr5/qvr5_reader.h"
#include "qvr5sp/qvr5_readers.h"
#include "qvr800/qvr800_reader.h"
#include "qvrmax/qvrmax_reader.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"
#include "viewer/viewer_file.h"

namespace {

namespace ma = qv::modelapi;

// ExtractData of one model: (print file, info record, PNG path or null) with
// a 64 x 64 box, through the export's own declaration.
using Extract = std::function<int32_t(const char16_t*, uint8_t*, const char16_t*)>;

template <typename Fn, typename Info, typename Size>
Extract Bind(const qvtest::LoadedLibrary& lib, const char* name, Size box) {
  const Fn fn = lib.Get<Fn>(name);
  return [fn, box](const char16_t* path, uint8_t* info, const char16_t* png) {
    return fn ? fn(path, reinterpret_cast<Info*>(info), png, box) : INT32_MIN;
  };
}

struct Model {
  const char* name;
  const ma::TvpReaderModel* reader;
  uint16_t maxWidth, maxHeight;  // the largest platen, 1/600 inch
  size_t infoSize;
  size_t whiteInkAt;  // offset of iWhiteInk in the info record
  bool sister;        // the sisters' dot-count rule
};

const Model kModels[] = {
    {"QVR800", &ma::qvr800::kReaderModel, 14400, 14400, sizeof(QVR800ExtractDataInfo),
     offsetof(QVR800ExtractDataInfo, iWhiteInk), false},
    {"QVRmax", &ma::qvrmax::kReaderModel, 14400, 14400, sizeof(QVRmaxExtractDataInfo),
     offsetof(QVRmaxExtractDataInfo, iWhiteInk), true},
    {"QVR5SP", &ma::qvr5sp::kReaderModel, 14400, 14400, sizeof(QVR5SPExtractDataInfo),
     offsetof(QVR5SPExtractDataInfo, iWhiteInk), true},
    {"QVR5", &ma::qvr5::kReaderModel, 14400, 14400, sizeof(QVR5ExtractDataInfo),
     offsetof(QVR5ExtractDataInfo, iWhiteInk), true},
    {"QVR2", &ma::qvr2::kReaderModel, 14400, 14400, sizeof(QVR2ExtractDataInfo),
     offsetof(QVR2ExtractDataInfo, iWhiteInk), true},
};

class ReaderLimits : public ::testing::Test {
 protected:
  Extract ExtractOf(const std::string& model) const {
    if (model == "QVR800")
      return Bind<decltype(&QVR800ExtractData), QVR800ExtractDataInfo>(qvr800_, "QVR800ExtractData",
                                                                       QVR800Size{64, 64});
    if (model == "QVRmax")
      return Bind<decltype(&QVRmaxExtractData), QVRmaxExtractDataInfo>(qvrmax_, "QVRmaxExtractData",
                                                                       QVRmaxSize{64, 64});
    if (model == "QVR5SP")
      return Bind<decltype(&QVR5SPExtractData), QVR5SPExtractDataInfo>(qvr5sp_, "QVR5SPExtractData",
                                                                       QVR5SPSize{64, 64});
    if (model == "QVR5")
      return Bind<decltype(&QVR5ExtractData), QVR5ExtractDataInfo>(qvr5_, "QVR5ExtractData", QVR5Size{64, 64});
    return Bind<decltype(&QVR2ExtractData), QVR2ExtractDataInfo>(qvr2_, "QVR2ExtractData",
                                                                 QVR2Size(64) | QVR2Size(64) << 32);
  }
  qvtest::LoadedLibrary qvr800_{QV_QVR800_LIBRARY}, qvrmax_{QV_QVRMAX_LIBRARY}, qvr5sp_{QV_QVR5SP_LIBRARY},
      qvr5_{QV_QVR5_LIBRARY}, qvr2_{QV_QVR2_LIBRARY};
  qvtest::RecordFolder dir_;
};

// A colour-and-white job of two rasters on the given platen.
std::vector<uint8_t> Job(uint16_t width, uint16_t height, uint32_t dotLength = 136) {
  qvtest::FixtureJob job;
  job.inkSet = 0x14;
  job.platenWidth = width;
  job.platenHeight = height;
  job.dotLength = dotLength;
  qvtest::FixtureLayer layer;
  layer.white = 1;
  layer.lines = {0, 8};
  job.layers = {layer};
  return qvtest::BuildFixtureJob(job);
}

// The platen of each model: its largest reads and renders; a dot more either
// way, or 109 inches, is refused with -36 before the reader allocates a byte,
// and ExtractData then fills nothing and writes no PNG.
TEST_F(ReaderLimits, PlatensBeyondTheModelsLargestAreRefusedBeforeAnyAllocation) {
  struct Platen {
    const char* what;
    int dw, dh;  // added to the largest; a negative value: 109 inches
    bool read;
  };
  const Platen platens[] = {{"largest", 0, 0, true},
                            {"a dot wider", 1, 0, false},
                            {"a dot longer", 0, 1, false},
                            {"109 inches", -1, -1, false}};
  for (const Model& m : kModels) {
    const Extract extract = ExtractOf(m.name);
    for (const Platen& p : platens) {
      SCOPED_TRACE(std::string(m.name) + ", " + p.what);
      const uint16_t w = p.dw < 0 ? 65400 : uint16_t(m.maxWidth + p.dw);
      const uint16_t h = p.dh < 0 ? 65400 : uint16_t(m.maxHeight + p.dh);
      const std::u16string path = dir_.Write("job.prn", Job(w, h));

      ma::CTvpFile reader(*m.reader, path);
      char16_t text[64] = {};
      uint32_t background = 0;
      const int32_t rc = reader.Load({text, 64}, 0, &background, false, false);
      EXPECT_LE(reader.allocatedBytes(), ma::tvp::kFileMemoryLimit);
      if (p.read) {
        EXPECT_EQ(rc, 0);
      } else {
        EXPECT_EQ(rc, ma::tvp::kPlatenTooLarge);
        EXPECT_EQ(std::u16string(text), u"too large platen command");
        EXPECT_EQ(reader.allocatedBytes(), 0u);
      }

      std::vector<uint8_t> info(m.infoSize, 0xAB);
      const std::u16string png = dir_.Wide("out.png");
      std::remove(dir_.Path("out.png").c_str());
      const int32_t extracted = extract(path.c_str(), info.data(), png.c_str());
      if (p.read) {
        EXPECT_EQ(extracted, 0);
        EXPECT_TRUE(dir_.Exists("out.png"));
      } else {
        EXPECT_EQ(extracted, -2201);
        EXPECT_FALSE(dir_.Exists("out.png"));
        EXPECT_EQ(info, std::vector<uint8_t>(m.infoSize, 0xAB));
      }
    }
  }
}

// The viewer shows a refused platen as a data error with the reader's text
// and allocates nothing for it.
TEST_F(ReaderLimits, TheViewerRefusesAPlatenBeyondTheLargestAsADataError) {
  for (const uint16_t side : {uint16_t(14401), uint16_t(65400)}) {
    const std::u16string path = dir_.Write("job.tvx3", Job(side, side));
    qv::viewer::ViewerFile file(path);
    char16_t message[qv::viewer::ViewerFile::kMessageUnits] = {};
    uint32_t background = 0;
    const int32_t rc = file.Load(message, 0, &background, false);
    EXPECT_EQ(rc, ma::tvp::kPlatenTooLarge) << side;
    EXPECT_EQ(std::u16string(message), u"too large platen command");
    EXPECT_EQ(file.reader().allocatedBytes(), 0u);
    EXPECT_EQ(qv::viewer::CategoryStringId(qv::viewer::ErrorCategory(rc)), 574);
  }
}

// The buffers of one load share one limit: a file whose layers together ask
// for more gets the allocation code, not the memory.
TEST(ReaderMemory, TheLayersOfOneLoadShareOneLimit) {
  qvtest::RecordFolder dir;
  qvtest::FixtureJob job;
  job.inkSet = 0x14;
  job.platenWidth = job.platenHeight = 1200;  // 2 x 2 inches: 600 x 300 cells
  qvtest::FixtureLayer layer;
  layer.white = 1;
  layer.lines = {0};
  job.layers = {layer, layer, layer};
  const std::u16string path = dir.Write("job.tvx3", qvtest::BuildFixtureJob(job));
  ma::CTvpFile whole(ma::qvr800::kReaderModel, path);
  char16_t text[64] = {};
  uint32_t background = 0;
  ASSERT_EQ(whole.Load({text, 64}, 0, &background, false, false), 0);
  const size_t needed = whole.allocatedBytes();
  EXPECT_GT(needed, size_t(4) * 300 * 300 * 10);  // three layers and the total, colour and white

  ma::CTvpFile bounded(ma::qvr800::kReaderModel, path);
  bounded.SetAllocationLimit(needed - 1);
  EXPECT_LT(bounded.Load({text, 64}, 0, &background, false, false), 0);
  EXPECT_EQ(std::u16string(text), u"alloc DIB memory");
  EXPECT_LT(bounded.allocatedBytes(), needed);
}

// 64-byte dot counts: the sisters read the entry kind little-endian and take
// the products in double precision; QVR800 reads it big-endian in single
// precision.
TEST_F(ReaderLimits, DotCountsFollowEachModelsRule) {
  struct Entry {
    uint32_t length;  // 64: kind bytes 0-1, count at 4; 128: plane byte 0, counts at 4, 8, 12
    uint8_t kind0, kind1;
    uint32_t dots;
    int32_t qvr800, sister;  // white ink estimates
  };
  const Entry entries[] = {
      {64, 0x01, 0x00, 1000000, 100000, 22},  // kind 0x0100 (an amount) or 1 (white dots)
      {64, 0x00, 0x00, 29749999, 80, 79},     // single precision rounds up to 29750000
      {64, 0x00, 0x00, 0, 0, 0},
      {128, 0x00, 0x00, 29749999, 80, 79},  // the 128-byte form in the same precision
      {128, 0x01, 0x00, 1000000, 22, 22},
  };
  for (const Entry& e : entries) {
    std::vector<uint8_t> bytes = Job(1200, 1200, e.length);
    // The dot-count record: "##", id 0x0053, then its length.
    const uint8_t head[] = {'#', '#', 0x00, 0x53, 0, 0, 0, uint8_t(e.length)};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(head), std::end(head));
    ASSERT_NE(at, bytes.end());
    uint8_t* p = &*at + 8;
    std::memset(p, 0, e.length);
    p[0] = e.kind0;
    p[1] = e.kind1;
    qv::img::PutBE32(p + 4, e.dots);
    const std::u16string path = dir_.Write("dots.prn", bytes);
    for (const Model& m : kModels) {
      std::vector<uint8_t> info(m.infoSize, 0);
      ASSERT_EQ(ExtractOf(m.name)(path.c_str(), info.data(), nullptr), 0) << m.name;
      int32_t white = 0;
      std::memcpy(&white, info.data() + m.whiteInkAt, 4);
      EXPECT_EQ(white, m.sister ? e.sister : e.qvr800) << m.name << " " << e.length << " " << e.dots;
    }
  }
}

}  // namespace

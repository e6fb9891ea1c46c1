// The white-weight cache is written by all three band threads of a job: every
// thread must see the same weights as a single thread computing them.
#include <random>
#include <thread>

#include "color/color_files.h"
#include "color/ink_corrections.h"
#include "color_fixture.h"

namespace qv::img {
namespace {

using testing::ModelFilesTest;

TEST_F(ModelFilesTest, WhiteWeightCacheSharedByThreeThreads) {
  constexpr int kWidth = 2048, kLines = 24;
  int32_t st;
  WhiteWeightTable* shared = LoadWhiteWeights(kWidth, 0, 7, 3, 0, 0, &st);
  ASSERT_EQ(st, 0);
  // Lines of a few hundred distinct colours so that threads meet on entries.
  std::mt19937 rng(11);
  std::vector<uint8_t> palette(3 * 300);
  for (auto& v : palette) v = static_cast<uint8_t>(rng());
  std::vector<std::vector<uint8_t>> lines(kLines, std::vector<uint8_t>(3 * kWidth));
  for (auto& line : lines)
    for (int i = 0; i < kWidth; ++i) {
      const size_t c = rng() % 300;
      std::copy(&palette[3 * c], &palette[3 * c] + 3, &line[3 * i]);
    }
  std::vector<std::vector<uint16_t>> white(kLines, std::vector<uint16_t>(kWidth, 52000));
  std::vector<int32_t> results(3, 0);
  auto worker = [&](int slot) {
    for (int l = slot; l < kLines; l += 3) results[slot] |= ApplyWhiteWeights(shared, lines[l].data(), white[l].data());
    for (int l = (slot + 1) % 3; l < kLines; l += 3) {  // again over another thread's lines
      std::vector<uint16_t> again(kWidth, 52000);
      results[slot] |= ApplyWhiteWeights(shared, lines[l].data(), again.data());
    }
  };
  std::thread t1(worker, 1), t2(worker, 2);
  worker(0);
  t1.join();
  t2.join();
  EXPECT_EQ(results, std::vector<int32_t>(3, 0));
  for (int l = 0; l < kLines; ++l)
    for (int i = 0; i < kWidth; i += 7) {
      const uint8_t* px = &lines[l][3 * i];
      const uint32_t w = ComputeWhiteWeight(shared, px[0], px[1], px[2]);
      ASSERT_EQ(white[l][i], std::min<uint32_t>(w * 52000 / 100, 65280)) << l << " " << i;
    }
  DeleteWhiteWeightTable(shared);
}

}  // namespace
}  // namespace qv::img

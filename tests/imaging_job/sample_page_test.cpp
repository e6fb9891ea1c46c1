// The main job's page, whole, through the job opened from its JSON settings:
// the host sees the calls pinned by the hash (time stamps fixed) in bands
// of 64 and 600 lines, all on the caller's thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "job/img_process_job.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "recording_host.h"
#include "sample_artwork.h"

namespace qv::img::test {
namespace {

uint32_t FixedClock() { return 1700000000u; }

constexpr const char* kSamplePageHash = "35591bd9ab87142f";

TEST(SamplePage, SameCallsInBandsOf64And600Lines) {
  platform::ScopedMachineRoot root;
  ASSERT_FALSE(modelfiles::WriteModelFilesToDriverDirectory().empty());
  PinMachineFacts();
  const int w = sample::kPageWidth, h = sample::kPageHeight;
  for (int bandLines : {64, 600}) {
    SCOPED_TRACE(bandLines);
    RecordingHost host;
    JobOptions options;
    options.clock = &FixedClock;
    int32_t rc = 0;
    ImgProcessJob* job = OpenImgProcessJobJson(sample::kJobJson, w, &host, &RecordingHost::Callback, &rc, options);
    ASSERT_EQ(rc, 0);
    std::vector<uint8_t> band(static_cast<size_t>(w) * 3 * bandLines);
    for (int top = 0; top < h; top += bandLines) {
      const int n = std::min(bandLines, h - top);
      sample::DrawBand(band.data(), w, top, n, h);
      uint8_t header[40] = {};
      std::memcpy(header + 4, &w, 4);
      std::memcpy(header + 8, &n, 4);
      ASSERT_EQ(ProcessBand(job, band.data(), header, top, 0, 0), 0);
    }
    EXPECT_EQ(EndPage(job, 0), 0);
    EXPECT_EQ(CloseImgProcessJob(job), 0);
    EXPECT_EQ(host.foreignThreadCalls, 0);
    if (std::getenv("QV_PRINT_GOLDEN"))
      std::printf("    sample page %d: %s %llu bytes\n", bandLines, host.Hex().c_str(),
                  static_cast<unsigned long long>(host.bytes));
    EXPECT_EQ(host.Hex(), kSamplePageHash);
  }
}

}  // namespace
}  // namespace qv::img::test

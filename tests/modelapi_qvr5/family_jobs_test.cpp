// The shared job road over each model's description and its stand-in
// library: the canvas and band rules, blank rows before a later band, a
// failing library open, and (the sisters) the two-pass PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/options.h"
#include "modelapi/print_job.h"
#include "platform/code_page.h"
#include "png_fixture.h"
#include "qvr5_model.h"
#include "qvr5sp_model.h"
#include "qvr800_model.h"
#include "qvrmax_model.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

struct Family {
  const char* name;
  const ModelDescription* d;
  const char* stub;
  const char* libraryName;
};

const Family kFamily[] = {
    {"QVR800", &qvr800::kDescription, QV_STUB_V1, "QVR800ImgPrcs.so"},
    {"QVRmax", &qvrmax::kDescription, QV_QVRMAX_STUB, "QVRmaxImgPrcs.so"},
    {"QVR5SP", &qvr5sp::kDescription, QV_QVR5SP_STUB, "QVR5SPImgPrcs.so"},
    {"QVR5", &qvr5::kDescription, QV_QVR5_STUB, "QVR5ImgPrcs.so"},
};

class FamilyJobs : public StubMachine, public ::testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    Install(GetParam().stub, GetParam().libraryName);
    module_ = std::make_unique<ModelModule>(*GetParam().d);
    module_->Attach(nullptr);
    ASSERT_TRUE(module_->LibraryLoaded());
    control_ = std::make_unique<StubControl>(installed());
    record_.assign(GetParam().d->optionsSize, 0);
    DefaultOptions(*GetParam().d, record_.data());
    const std::string out = OutputPath().string();
    for (const OptionField& f : GetParam().d->optionFields)
      if (std::string_view(f.key) == "szFileName") std::memcpy(record_.data() + f.offset, out.c_str(), out.size() + 1);
  }
  void TearDown() override {
    control_.reset();
    module_->Detach();
  }
  std::unique_ptr<ModelModule> module_;
  std::unique_ptr<StubControl> control_;
  std::vector<uint8_t> record_;
};

TEST_P(FamilyJobs, BandsFollowTheCanvasAndAGapSendsBlankRowsFirst) {
  PrinterJob* job = nullptr;
  ASSERT_EQ(OpenPrinterJob(*module_, &job, u"", record_.data(), nullptr), 0);
  const int32_t w = job->width, h = job->height;
  ASSERT_GT(w, 0);
  std::vector<uint8_t> band(size_t(w) * 4 * 2, 100);
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w - 1, 2, band.data(), 0, 0), code::kBandBadSize);
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w, 0, band.data(), 0, 0), code::kBandBadSize);
  control_->Reset();
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w, 2, band.data(), 100, 0), 0);
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w, 2, band.data(), h - 1, 0), 0);  // clipped to its first line
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w, 2, band.data(), h, 0), 0);      // wholly below: nothing
  const std::string j = control_->Journal();
  const std::string width = " width=" + std::to_string(w);
  EXPECT_NE(j.find("TVImgProcess_RGBA top=0 lines=100" + width), std::string::npos) << j;
  EXPECT_NE(j.find("TVImgProcess_RGBA top=100 lines=2" + width), std::string::npos) << j;
  EXPECT_NE(j.find("TVImgProcess_RGBA top=" + std::to_string(h - 1) + " lines=1" + width), std::string::npos) << j;
  EXPECT_EQ(j.find("top=" + std::to_string(h) + " "), std::string::npos) << j;
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  EXPECT_FALSE(ReadFile(OutputPath()).empty());
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_P(FamilyJobs, AFailedLibraryOpenClosesWhatItOpened) {
  control_->Fail("OpenTVImgProcessParam", -321);
  PrinterJob* job = nullptr;
  EXPECT_EQ(OpenPrinterJob(*module_, &job, u"", record_.data(), nullptr), -321);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(TempFilesLeft(), 0u);
  EXPECT_FALSE(fs::exists(OutputPath())) << "the print file of a failed open is removed";
}

// The sisters' stand-ins write the transfer-layer head that pass 2 checks
// (QVR800's road runs with its pass hook in its own tests).
using SisterPngJobs = FamilyJobs;

TEST_P(SisterPngJobs, APngWithAlphaRunsTwoPasses) {
  std::vector<uint8_t> rows(4 * 4 * 4, 90);
  for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 128;
  const fs::path png = root_.path() / "alpha.png";
  ASSERT_TRUE(WritePng(png, PngSpec{4, 4, PNG_COLOR_TYPE_RGBA, 8, {}, {}, rows}));
  EXPECT_EQ(PrintPngJob(*module_, u"", record_.data(), Placement{0, 0, 600, 600},
                        platform::Utf8ToUtf16(png.string()), 0),
            0)
      << control_->Journal();
  const std::string j = control_->Journal();
  EXPECT_NE(j.find("OpenTVMakeTransFileParam"), std::string::npos);
  size_t opens = 0;
  for (size_t at = j.find("OpenTVImgProcess"); at != std::string::npos; at = j.find("OpenTVImgProcess", at + 1)) ++opens;
  EXPECT_EQ(opens, 2u);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

std::string Name(const ::testing::TestParamInfo<Family>& i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(EachModel, FamilyJobs, ::testing::ValuesIn(kFamily), Name);
INSTANTIATE_TEST_SUITE_P(EachSister, SisterPngJobs, ::testing::ValuesIn(kFamily + 1, std::end(kFamily)), Name);

}  // namespace
}  // namespace qv::modelapi::test

// The shared job road over each model's description and its stand-in
// library: the canvas and band rules, blank rows before a later band, a
// failing library open, the printer's file-output bit in the parameter
// record, and (the sisters) the two-pass PNG.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/options.h"
#include "modelapi/print_job.h"
#include "platform/code_page.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "png_fixture.h"
#include "qvr5/qvr5_model.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvr800/qvr800_model.h"
#include "qvrmax/qvrmax_model.h"
#include "qvtest/loopback.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace qp = qv::platform;

// One row of the parameter table: everything that differs between the models, so each test body
// runs unchanged for all of them. It holds only pointers to static data, so the copies the test
// framework makes stay valid.
struct Family {
  const char* name;
  const ModelDescription* d;
  const char* stub;
  const char* libraryName;
  const char* driver;    // the model's driver name
  const char* filePort;  // its print-to-file port
};

// Row order matters: the sister suite at the end of the file starts from the second row, so QVR800
// has to stay first.
const Family kFamily[] = {
    {"QVR800", &qvr800::kDescription, QV_STUB_V1, "QVR800ImgPrcs.so", "Velmora QVR800", "QVR800FPort:"},
    {"QVRmax", &qvrmax::kDescription, QV_QVRMAX_STUB, "QVRmaxImgPrcs.so", "Velmora QVR max", "QVRmaxFPort:"},
    {"QVR5SP", &qvr5sp::kDescription, QV_QVR5SP_STUB, "QVR5SPImgPrcs.so", "Velmora QVR-5 Extra Colors ORGR",
     "QVR5SPFPort:"},
    {"QVR5", &qvr5::kDescription, QV_QVR5_STUB, "QVR5ImgPrcs.so", "Velmora QVR-5", "QVR5FPort:"},
};

class FamilyJobs : public StubMachine, public ::testing::WithParamInterface<Family> {
 protected:
  void SetUp() override {
    Install(GetParam().stub, GetParam().libraryName);
    module_ = std::make_unique<ModelModule>(*GetParam().d);
    module_->Attach(nullptr);
    // If this stops SetUp, the test body is skipped but TearDown still runs. It copes, because
    // module_ is already set and resetting an empty control_ does nothing.
    ASSERT_TRUE(module_->LibraryLoaded());
    control_ = std::make_unique<StubControl>(installed());
    record_.assign(GetParam().d->optionsSize, 0);
    DefaultOptions(*GetParam().d, record_.data());
    const std::string out = OutputPath().string();
    // The field's place comes from the model's own option table, so no offset is fixed here. The
    // extra byte in the copy is the terminating NUL.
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
  // Two full canvas rows at four bytes a pixel, so w * 8 bytes, enough for the tallest band sent
  // below.
  std::vector<uint8_t> band(size_t(w) * 4 * 2, 100);
  // A band must be exactly as wide as the canvas and at least one line high. One pixel short and
  // zero lines both give the same code.
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w - 1, 2, band.data(), 0, 0), code::kBandBadSize);
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w, 0, band.data(), 0, 0), code::kBandBadSize);
  control_->Reset();
  // The first accepted band starts at row 100, so rows 0 to 99 have to reach the library as blank
  // lines before it. The journal then holds top=0 lines=100 as well as top=100 lines=2.
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w, 2, band.data(), 100, 0), 0);
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w, 2, band.data(), h - 1, 0), 0);  // clipped to its first line
  EXPECT_EQ(ProcessImageRgbaJob(*module_, job, w, 2, band.data(), h, 0), 0);      // wholly below: nothing
  const std::string j = control_->Journal();
  const std::string width = " width=" + std::to_string(w);
  EXPECT_NE(j.find("TVImgProcess_RGBA top=0 lines=100" + width), std::string::npos) << j;
  EXPECT_NE(j.find("TVImgProcess_RGBA top=100 lines=2" + width), std::string::npos) << j;
  EXPECT_NE(j.find("TVImgProcess_RGBA top=" + std::to_string(h - 1) + " lines=1" + width), std::string::npos) << j;
  // The trailing space ends the number: with h at 70, "top=70 " does not match a line with
  // top=700.
  EXPECT_EQ(j.find("top=" + std::to_string(h) + " "), std::string::npos) << j;
  EXPECT_EQ(ClosePrinterJob(*module_, job), 0);
  EXPECT_FALSE(ReadFile(OutputPath()).empty());
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_P(FamilyJobs, AFailedLibraryOpenClosesWhatItOpened) {
  // The library's own error has to come back from OpenPrinterJob unchanged, with the job pointer
  // still null.
  control_->Fail("OpenTVImgProcessParam", -321);
  PrinterJob* job = nullptr;
  EXPECT_EQ(OpenPrinterJob(*module_, &job, u"", record_.data(), nullptr), -321);
  EXPECT_EQ(job, nullptr);
  EXPECT_EQ(TempFilesLeft(), 0u);
  EXPECT_FALSE(fs::exists(OutputPath())) << "the print file of a failed open is removed";
}

// The parameter record tells the library whether the printer is a file-output
// printer (1) or not (2): the printer's port decides, a named output file
// does not change it.
TEST_P(FamilyJobs, TheFileOutputBitFollowsThePrinterWithOrWithoutAnOutputFile) {
  qp::SpoolerBench::SetCallerIsAdministrator(true);
  qp::DriverInfo driver;
  driver.name = GetParam().driver;
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
  struct Kind {
    const char* printer;
    qp::PortKind port;
    uint32_t fileOutput;
  } kinds[] = {{"File", qp::PortKind::kFile, 1}, {"Network", qp::PortKind::kTcp, 2}, {"Usb", qp::PortKind::kUsb, 2}};
  // The three printers share one driver and differ only in their port. Each port is added before
  // the printer that names it.
  for (const Kind& k : kinds) {
    qp::PortInfo port;
    port.kind = k.port;
    if (k.port == qp::PortKind::kFile) {
      port.name = GetParam().filePort;
      port.outputPath = "out/file.prn";
    } else if (k.port == qp::PortKind::kTcp) {
      port.name = "IP_Network";
      port.host = qvtest::LoopbackAddress(40);  // nothing listens: delivery fails at once
    } else {
      port.name = "USB001";
    }
    ASSERT_TRUE(qp::Spooler::AddPort(port));
    qp::PrinterInfo info;
    info.name = k.printer;
    info.driver = driver.name;
    info.port = port.name;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  }
  // The parameter record's output kind at offset 16, as every model places it.
  auto outputKind = [&] {
    const std::vector<uint8_t> param = control_->Record("param");
    uint32_t v = 0;
    // The four-byte value ends at byte 20. A shorter or absent record yields 0, which matches
    // neither expected value, so the check fails rather than reading past the end.
    if (param.size() >= 20) std::memcpy(&v, param.data() + 16, 4);
    return v;
  };
  // Same options with the file name cut to an empty string by zeroing its first byte; the bytes
  // after it stay but no longer count.
  std::vector<uint8_t> unnamed = record_;
  for (const OptionField& f : GetParam().d->optionFields)
    if (std::string_view(f.key) == "szFileName") unnamed[f.offset] = 0;
  // Three printers times two option records makes six jobs, and the expected value depends on the
  // printer alone.
  for (const Kind& k : kinds)
    for (const std::vector<uint8_t>* options : {&record_, &unnamed}) {
      SCOPED_TRACE(std::string(k.printer) + (options == &record_ ? " with an output file" : " to the printer"));
      const std::u16string printer = platform::Utf8ToUtf16(k.printer);
      PrinterJob* job = nullptr;
      ASSERT_EQ(OpenPrinterJob(*module_, &job, printer, options->data(), nullptr), 0);
      EXPECT_EQ(outputKind(), k.fileOutput);
      ClosePrinterJob(*module_, job);  // a printer nothing delivers to may fail the close
    }
}

// The sisters' stand-ins write the transfer-layer head that pass 2 checks
// (QVR800's road runs with its pass hook in its own tests).
using SisterPngJobs = FamilyJobs;

TEST_P(SisterPngJobs, APngWithAlphaRunsTwoPasses) {
  std::vector<uint8_t> rows(4 * 4 * 4, 90);
  // Every fourth byte, from index 3, is a pixel's alpha. At 128 of 255 the whole 4 by 4 image is
  // partly transparent, which is what calls for the second pass.
  for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 128;
  const fs::path png = root_.path() / "alpha.png";
  ASSERT_TRUE(WritePng(png, PngSpec{4, 4, PNG_COLOR_TYPE_RGBA, 8, {}, {}, rows}));
  EXPECT_EQ(
      PrintPngJob(*module_, u"", record_.data(), Placement{0, 0, 600, 600}, platform::Utf8ToUtf16(png.string()), 0), 0)
      << control_->Journal();
  const std::string j = control_->Journal();
  EXPECT_NE(j.find("OpenTVMakeTransFileParam"), std::string::npos);
  size_t opens = 0;
  // Stepping on by one character finds each later match. The searched text also begins
  // OpenTVImgProcessParam, so a journal entry with that longer name counts too.
  for (size_t at = j.find("OpenTVImgProcess"); at != std::string::npos; at = j.find("OpenTVImgProcess", at + 1))
    ++opens;
  EXPECT_EQ(opens, 2u);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// Becomes the suffix of each test's name, so the table's names must be unique and use only
// letters, digits and underscores.
std::string Name(const ::testing::TestParamInfo<Family>& i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(EachModel, FamilyJobs, ::testing::ValuesIn(kFamily), Name);
// Starting at kFamily + 1 leaves out QVR800 and runs the other three models.
INSTANTIATE_TEST_SUITE_P(EachSister, SisterPngJobs, ::testing::ValuesIn(kFamily + 1, std::end(kFamily)), Name);

}  // namespace
}  // namespace qv::modelapi::test

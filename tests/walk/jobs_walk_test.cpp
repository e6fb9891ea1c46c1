// The print-job roads walked step by step: each family's job into a print
// file, and the one-call PNG and bitmap prints. At every step the road
// answers a code or a whole print file, the earlier print file stays as it
// was when the road fails, and the next job leaves no temporary.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modelapi/bitmap_job.h"
#include "modelapi/options.h"
#include "modelapi/print_job.h"
#include "platform/code_page.h"
#include "platform/gdi.h"
#include "platform/icmp.h"
#include "platform/resolver.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "png_fixture.h"
#include "qvr2/qvr2_model.h"
#include "qvr5/qvr5_model.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvr800/qvr800_model.h"
#include "qvrmax/qvrmax_model.h"
#include "qvemu/printer_emulator.h"
#include "qvtest/fault_walk.h"
#include "spooler_state.h"
#include "qvtest/loopback.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace qp = qv::platform;
namespace walk = qvtest::walk;
namespace fault = qv::platform::fault;

struct Family {
  const char* name;
  const ModelDescription* d;
  const char* stub;
  const char* libraryName;
  const char* driver;    // the model's driver name
  const char* printer;   // the printer the job names ("" for none)
  const char* filePort;  // that printer's port
};

const Family kFamilies[] = {
    {"Qvr800", &qvr800::kDescription, QV_STUB_V1, "QVR800ImgPrcs.so", "Velmora QVR800", "", ""},
    {"QvrMax", &qvrmax::kDescription, QV_QVRMAX_STUB, "QVRmaxImgPrcs.so", "Velmora QVR max", "", ""},
    {"Qvr5Sp", &qvr5sp::kDescription, QV_QVR5SP_STUB, "QVR5SPImgPrcs.so", "Velmora QVR-5 Extra Colors ORGR", "", ""},
    {"Qvr5", &qvr5::kDescription, QV_QVR5_STUB, "QVR5ImgPrcs.so", "Velmora QVR-5", "", ""},
    // QVR2's jobs always go through the spooler, which writes the output file.
    {"Qvr2", &qvr2::kDescription, QV_QVR2_STUB, "QVR2ImgPrcs.so", "Velmora QVR-2", "QVR2 F", "QVR2FPort"},
};

class JobWalk : public StubMachine {
 protected:
  void Load(const Family& f) {
    family_ = &f;
    Install(f.stub, f.libraryName);
    module_ = std::make_unique<ModelModule>(*f.d);
    module_->Attach(nullptr);
    ASSERT_TRUE(module_->LibraryLoaded());
    record_.assign(f.d->optionsSize, 0);
    DefaultOptions(*f.d, record_.data());
    const std::string out = OutputPath().string();
    for (const OptionField& o : f.d->optionFields)
      if (std::string_view(o.key) == "szFileName") std::memcpy(record_.data() + o.offset, out.c_str(), out.size() + 1);
    if (*f.printer) {
      qp::SpoolerBench::SetCallerIsAdministrator(true);
      qp::DriverInfo driver;
      driver.name = f.driver;
      ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
      qp::PortInfo port;
      port.name = f.filePort;
      qp::Spooler::AddPort(port);
      qp::PrinterInfo info;
      info.name = f.printer;
      info.driver = f.driver;
      info.port = f.filePort;
      ASSERT_TRUE(qp::Spooler::AddPrinter(info));
    }
  }
  void TearDown() override {
    if (module_) module_->Detach();
  }

  // The job's streams: held while the job runs, so the next job sweeps what
  // a killed job or a failed removal leaves.
  static walk::TempFolder JobStreams() { return {qp::Machine::LocalAppData() / "Velmora", ""}; }

  // A road that writes the print file, with the job's streams as its
  // temporaries. Through the spooler a job that answered 0 was spooled: its
  // delivery may still fail, which its capture must then tell (the print
  // file stays as it was).
  walk::Road PrintFileRoad(std::string name, std::function<int32_t()> run) {
    auto outputs = std::make_shared<walk::Outputs>(std::vector<fs::path>{OutputPath()});
    walk::Road road = walk::FileRoad(std::move(name), outputs, std::move(run), {JobStreams()});
    if (*family_->printer == 0) return road;
    road.check = [outputs, label = road.name, printer = std::string(family_->printer)](const walk::Outcome& o) {
      const auto captures = qp::SpoolerBench::Captures(printer);
      const bool failedDelivery = !captures.empty() && captures.back().ended && !captures.back().delivered;
      if (o.code == 0 && failedDelivery) {
        // A delivery whose start the store could not record has not begun:
        // its job stays ended in the queue, with no reason yet.
        walk::Outcome failed = o;
        failed.code = -1;  // the print file is judged as after a failure
        outputs->Check(label, failed);
        return;
      }
      outputs->Check(label, o);
    };
    return road;
  }

  int32_t OneJob() {
    PrinterJob* job = nullptr;
    const std::u16string printer = qp::Utf8ToUtf16(printerName_.empty() ? family_->printer : printerName_);
    if (const int32_t rc = OpenPrinterJob(*module_, &job, printer, record_.data(), nullptr); rc != 0) return rc;
    std::vector<uint8_t> band(size_t(job->width) * 4 * 4, 100);
    const int32_t rc = ProcessImageRgbaJob(*module_, job, job->width, 4, band.data(), 0, 0);
    const int32_t closed = ClosePrinterJob(*module_, job);
    return rc != 0 ? rc : closed;
  }

  const Family* family_ = nullptr;
  std::string printerName_;  // the printer the job names, when not the family's
  std::unique_ptr<ModelModule> module_;
  std::vector<uint8_t> record_;
};

class PrintJobToFile : public JobWalk, public ::testing::WithParamInterface<Family> {};

TEST_P(PrintJobToFile, Walk) {
  Load(GetParam());
  walk::Road road = PrintFileRoad(std::string(GetParam().name) + " print job to a file", [this] { return OneJob(); });
  // Step 32 of a job into a file is the open's hold on the image library: a
  // hold that failed once dropped an earlier job's load at the close, and the
  // library was gone for the next job (-1401).
  if (*GetParam().printer == 0) road.found = {32};
  // A job through the spooler (QVR2's): jobs first, so that every run,
  // the counting one too, meets a store that has its counter and a full list
  // of captures (each end then drops the oldest).
  if (*GetParam().printer != 0) {
    road.pending = walk::SpoolerClaimsLeft;
    road.prepare = [prepare = road.prepare, printer = std::string(GetParam().printer)] {
      if (prepare) prepare();
      walk::DeleteJobsInError(printer);
    };
    for (int n = 0; n < 70; ++n) ASSERT_EQ(OneJob(), 0);
  }
  walk::Walk(road);
}

// Each family's job to a printer by its network name: the close sends it to
// the printer's job port (the emulator). At every step the close answers 0
// and the printer took the whole job, or it answers a code and the printer
// has no complete job other than the whole one (a cut job never looks whole:
// its header announces more than came).
class PrintJobToPrinter : public JobWalk, public ::testing::WithParamInterface<Family> {
 protected:
  PrintJobToPrinter() : echoScope_(&echo_), resolverScope_(&resolver_) {}
  qp::TableEchoResponder echo_;
  qp::TableResolver resolver_;
  qp::ScopedEchoResponder echoScope_;
  qp::ScopedResolver resolverScope_;
};

TEST_P(PrintJobToPrinter, Walk) {
  Load(GetParam());
  const int host = 60 + int(&GetParam() - kFamilies);
  qvemu::PrinterEmulator printer(qvtest::LoopbackAddress(host), qvemu::kJobPort);
  ASSERT_EQ(printer.Start(), 0);
  echo_.SetReachable(printer.ipv4());
  resolver_.Set("walk-printer", {printer.ipv4()});
  printerName_ = "walk-printer";
  for (const OptionField& o : GetParam().d->optionFields)
    if (std::string_view(o.key) == "szFileName") record_[o.offset] = 0;

  size_t seen = 0, connections = 0;
  std::optional<uint64_t> whole;
  walk::Road road;
  road.name = std::string(GetParam().name) + " print job to a printer";
  road.errors = {EIO, ECONNRESET, ETIMEDOUT, EINTR};
  road.steady = false;
  road.scope = fault::Scope::kThread;  // the printer's own calls are no step of the road
  road.temporaries = {JobStreams()};
  road.run = [this] { return OneJob(); };
  road.check = [&](const walk::Outcome& o) {
    // A close that answered 0 has sent its job; the printer may not have
    // taken it yet (nor the connection of a run before, cut by a kill).
    const auto complete = [&] {
      const std::vector<qvemu::ReceivedJob> jobs = printer.Jobs();
      return std::any_of(jobs.begin() + std::ptrdiff_t(std::min(seen, jobs.size())), jobs.end(),
                         [](const qvemu::ReceivedJob& j) { return j.complete; });
    };
    for (int i = 0; o.code == 0 && i < 1000 && !complete(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    printer.WaitForConnections(connections + 1, std::chrono::milliseconds(o.code == 0 ? 0 : 100));
    ASSERT_TRUE(printer.WaitIdle(std::chrono::milliseconds(10000))) << road.name << ": the printer still reads";
    connections = printer.Connections().size();
    const std::vector<qvemu::ReceivedJob> jobs = printer.Jobs();
    size_t completeJobs = 0;
    for (size_t i = seen; i < jobs.size(); ++i) {
      if (!jobs[i].complete) continue;
      ++completeJobs;
      if (!whole) whole = jobs[i].hash;
      EXPECT_EQ(jobs[i].hash, *whole) << road.name << ": a complete job of other bytes at " << o.Where();
    }
    seen = jobs.size();
    // A job an earlier run cut off by a kill may still have come whole, later.
    if (o.code == 0) {
      EXPECT_GE(completeJobs, 1u) << road.name << ": a close that answered 0 at " << o.Where();
    }
  };
  walk::Walk(road);
}

std::string Name(const ::testing::TestParamInfo<Family>& i) { return i.param.name; }
void PrintTo(const Family& f, std::ostream* out) { *out << f.name; }
INSTANTIATE_TEST_SUITE_P(EachFamily, PrintJobToFile, ::testing::ValuesIn(kFamilies), Name);
INSTANTIATE_TEST_SUITE_P(EachFamily, PrintJobToPrinter, ::testing::ValuesIn(kFamilies), Name);

// The one-call prints of QVR800: a bitmap, and a PNG with alpha (two passes,
// the transfer layer between them).
TEST_F(JobWalk, OneCallBitmapPrint) {
  Load(kFamilies[0]);
  uint8_t* bits = nullptr;
  const qp::gdi::Bitmap bitmap = qp::gdi::CreateDIBSection(64, 16, 24, nullptr, &bits);
  ASSERT_NE(bitmap, nullptr);
  std::memset(bits, 90, size_t(qp::gdi::RowStride(64, 24)) * 16);
  walk::Walk(PrintFileRoad("one-call bitmap print", [&] {
    return PrintBitmapJob(*module_, u"", record_.data(), Placement{0, 0, 600, 150}, bitmap);
  }));
  qp::gdi::DeleteObject(bitmap);
}

// A PNG in one call: QVR800's of an RGB picture in one pass, QVRmax's of one
// with alpha in two (the transfer layer made from the alpha, then the colours).
TEST_F(JobWalk, OneCallPngPrint) {
  Load(kFamilies[0]);
  std::vector<uint8_t> rows(8 * 8 * 3, 90);
  const fs::path png = root_.path() / "picture.png";
  ASSERT_TRUE(WritePng(png, PngSpec{8, 8, PNG_COLOR_TYPE_RGB, 8, {}, {}, rows}));
  const std::u16string pngPath = qp::Utf8ToUtf16(png.string());
  walk::Walk(PrintFileRoad("one-call PNG print", [&] {
    return PrintPngJob(*module_, u"", record_.data(), Placement{0, 0, 120, 120}, pngPath, 0);
  }));
}

TEST_F(JobWalk, OneCallPngPrintWithAlpha) {
  Load(kFamilies[1]);
  std::vector<uint8_t> rows(8 * 8 * 4, 90);
  for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 128;
  const fs::path png = root_.path() / "alpha.png";
  ASSERT_TRUE(WritePng(png, PngSpec{8, 8, PNG_COLOR_TYPE_RGBA, 8, {}, {}, rows}));
  const std::u16string pngPath = qp::Utf8ToUtf16(png.string());
  walk::Walk(PrintFileRoad("one-call PNG print with alpha", [&] {
    return PrintPngJob(*module_, u"", record_.data(), Placement{0, 0, 120, 120}, pngPath, 0);
  }));
}

}  // namespace
}  // namespace qv::modelapi::test

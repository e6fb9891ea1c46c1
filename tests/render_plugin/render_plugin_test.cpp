// The rendering plug-in QVR800Uni, loaded by path and driven by the rendering
// host as the printer driver does, against the stand-in spooler and the real
// image-processing library; the job road's pieces are also called directly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <string>
#include <vector>

#include "driver/QVR800Uni.h"

#include "driver/messages.h"
#include "driver/platen_table.h"
#include "driver/private_devmode.h"
#include "job/imgprcs_api.h"
#include "modelfiles/model_files.h"
#include "driver/internal/oem_uni.h"
#include "platform/code_page.h"
#include "platform/dynlib.h"
#include "platform/fault_seam.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/os_version.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "platform/ui.h"
#include "render_host/render_host.h"
#include "driver/render_job.h"
#include "streamreader/stream_reader.h"

namespace qv::driver {
namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace rh = qv::renderhost;
using namespace platform::unidrv;

constexpr char kPrinter[] = "QVR800";

rh::RgbImage SmallPage(int32_t width = 96, int32_t height = 150) {
  rh::RgbImage page{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &page.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      const bool ink = (x / 8 + y / 8) % 3 != 0;
      p[0] = ink ? uint8_t(x * 2) : 255;
      p[1] = ink ? uint8_t(y) : 255;
      p[2] = ink ? 40 : 255;
    }
  return page;
}

size_t TempFilesLeft() {
  const fs::path folder = qp::Machine::LocalAppData() / "Velmora";
  size_t n = 0;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("VLT", 0) == 0) ++n;
  return n;
}

class RenderPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modelfiles::WriteModelFilesToDriverDirectory();
    fs::create_directories(qp::Machine::LocalAppData());
    qp::DriverInfo driver;
    driver.name = "Velmora QVR800";
    ASSERT_TRUE(qp::Spooler::AddPrinterDriver(driver));
    AddFilePrinter(kPrinter, "QVR800FPort", "out/job.prn");
    // Fixed memory figures, so two jobs' system records agree.
    qp::SetMachineMemoryStatus(qp::MemoryStatus{});
    // Messages as boxes (before Windows 6), so a test reads them back.
    qp::SetMachineOsVersion(qp::OsVersionInfo{qp::kProductWorkstation, 5, 1, 2600});
    qp::ClearMessageBoxes();
  }
  void TearDown() override {
    qp::ResetMachineOsVersion();
    qp::ResetMachineMemoryStatus();
  }

  // A printer of the driver on a file port of its own.
  static void AddFilePrinter(const std::string& printer, const std::string& portName, const std::string& output) {
    qp::PortInfo port;
    port.name = portName;
    port.kind = qp::PortKind::kFile;
    port.outputPath = output;
    ASSERT_TRUE(qp::Spooler::AddPort(port));
    qp::PrinterInfo info;
    info.name = printer;
    info.driver = "Velmora QVR800";
    info.port = port.name;
    ASSERT_TRUE(qp::Spooler::AddPrinter(info));
  }

  rh::RenderOptions Options() {
    rh::RenderOptions o;
    o.plugin = QV_UNI_PLUGIN;
    o.printer = kPrinter;
    o.bandHeight = 32;
    return o;
  }
  static std::vector<uint8_t> Spooled(std::vector<uint32_t>* writes = nullptr) {
    auto captures = qp::SpoolerBench::Captures(kPrinter);
    if (captures.empty()) return {};
    if (writes) *writes = captures.back().writes;
    return qp::SpoolerBench::ReadCapture(captures.back());
  }

  qp::ScopedMachineRoot root_;
};

// --- COM server ---

TEST_F(RenderPluginTest, ServerHandsOutOnlyItsClassAndCountsLiveObjectsAndLocks) {
  qp::ModuleHandle m = qp::LoadModule(std::string_view(QV_UNI_PLUGIN));
  ASSERT_NE(m, nullptr);
  // The exports as the plug-in's own header declares them.
  auto getClassObject = reinterpret_cast<decltype(&::DllGetClassObject)>(qp::FindExport(m, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<decltype(&::DllCanUnloadNow)>(qp::FindExport(m, "DllCanUnloadNow"));
  ASSERT_TRUE(getClassObject && canUnload);
  auto getClass = [&](const qp::Guid* clsid, const qp::Guid* iid, void** out) {
    QvUniGuid c, i;
    std::memcpy(&c, clsid, sizeof c);
    std::memcpy(&i, iid, sizeof i);
    return getClassObject(&c, &i, out);
  };

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClass(&kIidPrintOemUni2, &qp::com::kIidIClassFactory, &out), qp::kClassEClassNotAvailable);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(getClass(&kClsidOemRender, &kIidPrintOemUni2, &out), qp::kENoInterface);
  qp::com::IClassFactory* factory = nullptr;
  ASSERT_EQ(getClass(&kClsidOemRender, &qp::com::kIidIClassFactory, reinterpret_cast<void**>(&factory)), qp::kSOk);
  EXPECT_EQ(canUnload(), qp::kSOk);  // a factory alone is no plug-in object

  auto* outer = reinterpret_cast<qp::com::IUnknown*>(factory);
  EXPECT_EQ(factory->CreateInstance(outer, kIidPrintOemUni2, &out), qp::kClassENoAggregation);
  EXPECT_EQ(factory->CreateInstance(nullptr, kIidPrintOemDriverUni, &out), qp::kENoInterface);
  EXPECT_EQ(canUnload(), qp::kSOk);  // the refused object is gone again

  IPrintOemUni2* plugin = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidPrintOemUni2, reinterpret_cast<void**>(&plugin)), qp::kSOk);
  EXPECT_EQ(canUnload(), qp::kSFalse);
  EXPECT_EQ(plugin->Release(), 0u);
  EXPECT_EQ(canUnload(), qp::kSOk);
  factory->LockServer(1);
  EXPECT_EQ(canUnload(), qp::kSFalse);
  factory->LockServer(0);
  EXPECT_EQ(canUnload(), qp::kSOk);
  EXPECT_EQ(factory->Release(), 0u);
  qp::FreeModule(m);
}

TEST(RenderPluginObject, GetInfoAndImplementedMethods) {
  auto* plugin = new IOemUni();
  struct Case {
    uint32_t mode;
    uint32_t size;
    bool withNeeded;
    HResult hr;
    uint32_t needed, value, lastError;
  } cases[] = {
      {1, 4, true, qp::kSOk, 4, 0x4D534654, 0},
      {3, 8, true, qp::kSOk, 4, 1, 0},
      {1, 2, true, qp::kEFail, 4, 0, qp::kErrorInsufficientBuffer},
      {4, 64, true, qp::kEFail, 8, 0, 0},
      {2, 4, true, qp::kEFail, 0, 0, qp::kErrorInvalidParameter},
      {1, 4, false, qp::kEFail, 0, 0, qp::kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    qp::SetLastError(0);
    uint32_t value = 0, needed = 0;
    EXPECT_EQ(plugin->GetInfo(c.mode, &value, c.size, c.withNeeded ? &needed : nullptr), c.hr) << c.mode;
    EXPECT_EQ(needed, c.needed) << c.mode;
    EXPECT_EQ(value, c.value) << c.mode;
    EXPECT_EQ(qp::GetLastError(), c.lastError) << c.mode;
  }
  for (const char* name : {"WritePrinter", "DisableDriver", "CommandCallback", "TTYGetInfo", "DevMode"})
    EXPECT_EQ(plugin->GetImplementedMethod(name), qp::kSOk) << name;
  for (const char* name : {"PublishDriverInterface", "writeprinter", "QueryInterface", "", "WritePrinter "})
    EXPECT_EQ(plugin->GetImplementedMethod(name), qp::kSFalse) << name;
  EXPECT_EQ(plugin->Compression(nullptr, nullptr, nullptr, 0, 0, nullptr), qp::kENotImpl);
  EXPECT_EQ(plugin->DriverDMS(nullptr, nullptr, 0, nullptr), qp::kENotImpl);
  plugin->Release();
}

// --- Hooks ---

TEST(RenderPluginObject, EachHookEndsInTheDriversFunctionOfItsIndex) {
  auto* plugin = new IOemUni();
  DrvEnableData hooks{};
  ASSERT_EQ(plugin->EnableDriver(kPrinterOemIntfVersion, sizeof hooks, &hooks), qp::kSOk);
  EXPECT_EQ(hooks.iDriverVersion, 0x00010000u);
  ASSERT_EQ(hooks.c, 29u);

  std::vector<DrvFn> driverFns = rh::DriverStubs::Table(true, kIndexPaint);  // the driver lacks Paint
  DrvEnableData unidrvFns{kPrinterOemIntfVersion, uint32_t(driverFns.size()), driverFns.data()};
  DevObj dev;
  DevInfo info{};
  info.flGraphicsCaps = 0x10;
  void* pdev = nullptr;
  ASSERT_EQ(plugin->EnablePDEV(&dev, u"", 0, nullptr, 0, nullptr, sizeof info, &info, &unidrvFns, &pdev), qp::kSOk);
  dev.pdevOEM = pdev;
  EXPECT_EQ(info.flGraphicsCaps, 0x10u | kGcapsIcm);
  auto* record = static_cast<OemPdev*>(pdev);
  for (int i = 0; i < kHookCount; ++i) {
    if (hooks.pdrvfn[i].iFunc == kIndexPaint)
      EXPECT_EQ(record->pfnUnidrv[i], nullptr);
    else
      EXPECT_NE(record->pfnUnidrv[i], nullptr) << hooks.pdrvfn[i].iFunc;
  }

  SurfObj surf{&dev, {}};
  auto* brush = reinterpret_cast<BrushObj*>(0x1230);
  rh::DriverStubs::Calls().clear();
  auto fn = [&](uint32_t index) { return FindDrvFn(hooks, index); };
  EXPECT_EQ(reinterpret_cast<PfnBitBlt>(fn(kIndexBitBlt))(&surf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                          nullptr, brush, nullptr, 0xCC),
            Bool(rh::DriverStubs::Answer(kIndexBitBlt)));
  EXPECT_EQ(reinterpret_cast<PfnDitherColor>(fn(kIndexDitherColor))(&dev, 0, 0xFF, nullptr),
            uint32_t(rh::DriverStubs::Answer(kIndexDitherColor)));
  EXPECT_EQ(reinterpret_cast<PfnQueryFont>(fn(kIndexQueryFont))(&dev, 0, 0, nullptr),
            reinterpret_cast<void*>(rh::DriverStubs::Answer(kIndexQueryFont)));
  EXPECT_EQ(reinterpret_cast<PfnGradientFill>(fn(kIndexGradientFill))(&surf, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                                                      nullptr, nullptr, 0),
            Bool(rh::DriverStubs::Answer(kIndexGradientFill)));
  // RealizeBrush answers TRUE itself; a hook whose driver function is missing answers 0.
  EXPECT_EQ(reinterpret_cast<PfnRealizeBrush>(fn(kIndexRealizeBrush))(brush, &surf, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(reinterpret_cast<PfnPaint>(fn(kIndexPaint))(&surf, nullptr, brush, nullptr, 0), 0);
  const auto& calls = rh::DriverStubs::Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].index, kIndexBitBlt);
  EXPECT_EQ(calls[0].first, &surf);
  EXPECT_EQ(calls[1].index, kIndexDitherColor);
  EXPECT_EQ(calls[1].first, &dev);

  // StartDoc keeps at most 127 ANSI bytes of the document name.
  const std::u16string longName(200, u'n');
  reinterpret_cast<PfnStartDoc>(fn(kIndexStartDoc))(&surf, longName.c_str(), 7);
  EXPECT_EQ(std::strlen(record->printAreaParam.szJobName), 127u);
  EXPECT_EQ(calls.back().index, kIndexStartDoc);

  EXPECT_EQ(plugin->DisablePDEV(&dev), qp::kSOk);
  plugin->Release();
}

// --- Buffered output ---

// A device of the plug-in object with its record (the output buffer is the
// device's), on an open document of the printer.
struct BufferDevice {
  explicit BufferDevice(IOemUni* plugin, qp::PrinterHandle printer) : plugin_(plugin) {
    dev.hPrinter = printer;
    DevInfo info{};
    void* pdev = nullptr;
    EXPECT_EQ(plugin->EnablePDEV(&dev, u"", 0, nullptr, 0, nullptr, sizeof info, &info, nullptr, &pdev), qp::kSOk);
    dev.pdevOEM = pdev;
  }
  ~BufferDevice() {
    if (dev.pdevOEM) plugin_->DisablePDEV(&dev);
  }
  IOemUni* plugin_;
  DevObj dev;
};

TEST_F(RenderPluginTest, SpoolWritesLeaveInBlocksOf2048AndTheJobEndFlushesTheRest) {
  qp::PrinterHandle printer = nullptr;
  ASSERT_TRUE(qp::Spooler::OpenPrinter(kPrinter, 0, &printer));
  ASSERT_NE(qp::Spooler::StartDocPrinter(printer, qp::DocInfo{"buffered", "", "RAW"}), 0u);
  auto* plugin = new IOemUni();
  BufferDevice device(plugin, printer);
  DevObj& dev = device.dev;
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  uint32_t written = 0;
  EXPECT_EQ(plugin->WritePrinter(&dev, nullptr, 0, &written), qp::kSOk);
  EXPECT_EQ(plugin->WritePrinter(&dev, data.data(), 5000, &written), qp::kSOk);
  EXPECT_EQ(written, 5000u);
  EXPECT_EQ(IOemUni::Buffered(&dev), 904u);
  int32_t result = -1;
  EXPECT_EQ(plugin->CommandCallback(&dev, 150, 0, nullptr, &result), qp::kSOk);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(IOemUni::Buffered(&dev), 904u);
  plugin->CommandCallback(&dev, 11, 0, nullptr, &result);
  EXPECT_EQ(IOemUni::Buffered(&dev), 0u);
  EXPECT_EQ(plugin->DisablePDEV(&dev), qp::kSOk);
  dev.pdevOEM = nullptr;
  ASSERT_TRUE(qp::Spooler::EndDocPrinter(printer));
  qp::Spooler::ClosePrinter(printer);
  std::vector<uint32_t> writes;
  EXPECT_EQ(Spooled(&writes), data);
  EXPECT_EQ(writes, (std::vector<uint32_t>{2048, 2048, 904}));
  plugin->Release();
}

// A refused spool write leaves a hole: the device's output stops there (its
// waiting bytes dropped, every later write and the job end's flush send
// nothing), and the job end's flush reports it and cancels the spool job.
TEST_F(RenderPluginTest, ARefusedSpoolWriteStopsTheDevicesOutputThere) {
  qp::PrinterBehaviour behaviour;
  behaviour.faults.shortWriteAt = 0;  // the first block is only partly taken...
  behaviour.faults.shortWriteBytes = 1000;
  behaviour.faults.failWriteAt = 1;  // ...and the write of its rest fails
  ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(kPrinter, behaviour));
  qp::PrinterHandle printer = nullptr;
  ASSERT_TRUE(qp::Spooler::OpenPrinter(kPrinter, 0, &printer));
  const uint32_t jobId = qp::Spooler::StartDocPrinter(printer, qp::DocInfo{"failing", "", "RAW"});
  ASSERT_NE(jobId, 0u);
  auto* plugin = new IOemUni();
  {
    BufferDevice device(plugin, printer);
    DevObj& dev = device.dev;
    std::vector<uint8_t> first(1500, 0xAA), second(1000, 0xBB);
    uint32_t written = 0;
    ASSERT_EQ(plugin->WritePrinter(&dev, first.data(), 1500, &written), qp::kSOk);
    EXPECT_EQ(plugin->WritePrinter(&dev, second.data(), 1000, &written), qp::kEFail);
    // 1000 of the earlier 1500 bytes reached the spool; none of this call's,
    // and nothing waits any more.
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(IOemUni::Buffered(&dev), 0u);
    EXPECT_EQ(plugin->WritePrinter(&dev, first.data(), 100, &written), qp::kEFail);
    EXPECT_EQ(written, 0u);
    int32_t result = 0;
    EXPECT_EQ(plugin->CommandCallback(&dev, 11, 0, nullptr, &result), qp::kSOk);
    auto boxes = qp::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes.back().text.find(u"(-401)"), std::u16string::npos);
  }
  // The spool job was cancelled: nothing of it is delivered.
  EXPECT_FALSE(qp::Spooler::EndDocPrinter(printer));
  const auto captures = qp::SpoolerBench::Captures(kPrinter);
  ASSERT_FALSE(captures.empty());
  EXPECT_EQ(captures.back().job.id, jobId);
  EXPECT_FALSE(captures.back().ended);
  EXPECT_FALSE(captures.back().delivered);
  EXPECT_EQ(captures.back().writes, (std::vector<uint32_t>{1000}));
  plugin->Release();

  // A refused job-end flush is reported as -401 and cancels the job.
  qp::ClearMessageBoxes();
  behaviour.faults = {};
  behaviour.faults.failWriteAt = 0;
  ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(kPrinter, behaviour));
  ASSERT_NE(qp::Spooler::StartDocPrinter(printer, qp::DocInfo{"failing flush", "", "RAW"}), 0u);
  plugin = new IOemUni();
  {
    BufferDevice device(plugin, printer);
    uint32_t written = 0;
    std::vector<uint8_t> some(100, 0xCC);
    ASSERT_EQ(plugin->WritePrinter(&device.dev, some.data(), 100, &written), qp::kSOk);
    int32_t result = 0;
    EXPECT_EQ(plugin->CommandCallback(&device.dev, 11, 0, nullptr, &result), qp::kSOk);
    EXPECT_EQ(IOemUni::Buffered(&device.dev), 0u);
    auto boxes = qp::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes.back().text.find(u"(-401)"), std::u16string::npos);
  }
  EXPECT_FALSE(qp::Spooler::EndDocPrinter(printer));
  EXPECT_FALSE(qp::SpoolerBench::Captures(kPrinter).back().delivered);
  qp::Spooler::ClosePrinter(printer);
  plugin->Release();
}

// --- The job road's output callback ---

struct SpoolRecorder {
  // A driver interface whose spool writes land here.
  class Driver final : public IPrintOemDriverUni {
   public:
    explicit Driver(SpoolRecorder* r) : r_(r) {}
    HResult QueryInterface(const qp::Guid&, void**) override { return qp::kENoInterface; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HResult DrvGetDriverSetting(void*, const char*, void*, uint32_t, uint32_t*, uint32_t*) override {
      return qp::kENotImpl;
    }
    HResult DrvWriteSpoolBuf(DevObj*, const void* b, uint32_t n, uint32_t* w) override {
      r_->writes.push_back(n);
      if (r_->failAt >= 0 && long(r_->writes.size()) - 1 == r_->failAt) {
        *w = 0;
        return qp::kEFail;
      }
      r_->bytes.insert(r_->bytes.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
      *w = n;
      return qp::kSOk;
    }
    HResult DrvXMoveTo(DevObj*, int32_t, uint32_t, int32_t*) override { return qp::kENotImpl; }
    HResult DrvYMoveTo(DevObj*, int32_t, uint32_t, int32_t*) override { return qp::kENotImpl; }
    HResult DrvGetStandardVariable(DevObj*, uint32_t, void*, uint32_t, uint32_t*) override { return qp::kEFail; }
    HResult DrvGetGPDData(DevObj*, uint32_t, void*, void*, uint32_t, uint32_t*) override { return qp::kENotImpl; }
    HResult DrvUniTextOut(SurfObj*, StrObj*, FontObj*, ClipObj*, RectL*, RectL*, BrushObj*, BrushObj*, PointL*,
                          uint32_t) override {
      return qp::kENotImpl;
    }
    HResult DrvWriteAbortBuf(DevObj*, const void*, uint32_t, uint32_t) override { return qp::kENotImpl; }

   private:
    SpoolRecorder* r_;
  };
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> writes;
  long failAt = -1;
  Driver driver{this};
};

TEST_F(RenderPluginTest, StreamZeroIsPaddedAtRecordEndsAndLayerStreamsArriveInPiecesOf1024) {
  SpoolRecorder spool;
  int32_t code = 0;
  JobTempFiles* files = CreateJobTempFiles(nullptr, &spool.driver, &code);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(TempFilesLeft(), 3u);
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(WriteSpoolData(five, 5, files, 1, 0, 0), 0);
  ASSERT_EQ(WriteSpoolData(five, 4, files, 1, 0, 0), 0);
  ASSERT_EQ(WriteSpoolData(five, 3, files, 0, 0, 0), 0);
  ASSERT_EQ(WriteSpoolData(five, 2, files, 1, 0, 0), 0);
  EXPECT_EQ(spool.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0, 1, 2, 3, 4, 1, 2, 3, 1, 2, 0, 0, 0}));

  std::vector<uint8_t> layer(3000);
  for (size_t i = 0; i < layer.size(); ++i) layer[i] = uint8_t(i);
  ASSERT_EQ(WriteSpoolData(layer.data(), 3000, files, 1, 2, 0), 0);  // a record end: padded to 4
  spool.writes.clear();
  spool.bytes.clear();
  ASSERT_EQ(WriteSpoolData(nullptr, 0, files, 0, 2, 1), 0);
  EXPECT_EQ(spool.writes, (std::vector<uint32_t>{1024, 1024, 952}));
  EXPECT_EQ(spool.bytes, layer);
  EXPECT_EQ(TempFilesLeft(), 2u);

  // Finishing it again, or an unknown stream, fails with its code.
  EXPECT_EQ(WriteSpoolData(nullptr, 0, files, 0, 2, 1), kRenderFinishStreamNotOpen);
  EXPECT_EQ(WriteSpoolData(nullptr, 0, files, 0, 4, 1), kRenderFinishStreamUnknown);
  EXPECT_EQ(WriteSpoolData(five, 5, files, 0, 2, 0), kRenderTempWrite);
  EXPECT_EQ(WriteSpoolData(five, 5, files, 0, 7, 0), kRenderTempWrite);
  // A failed spool write of stream 0 is -401, and the job's output stops
  // there: every later call answers it and sends nothing.
  spool.failAt = long(spool.writes.size());
  EXPECT_EQ(WriteSpoolData(five, 5, files, 0, 0, 0), kRenderSpoolWrite);
  const size_t afterHole = spool.writes.size();
  EXPECT_EQ(WriteSpoolData(five, 5, files, 1, 0, 0), kRenderSpoolWrite);
  EXPECT_EQ(WriteSpoolData(five, 5, files, 1, 1, 0), kRenderSpoolWrite);
  EXPECT_EQ(WriteSpoolData(nullptr, 0, files, 0, 1, 1), kRenderSpoolWrite);
  EXPECT_EQ(spool.writes.size(), afterHole);
  FreeJobTempFiles(files);

  // A piece of a finished stream the spool refuses ends the copy there (-493)
  // and the job's output with it.
  spool.bytes.clear();
  spool.writes.clear();
  spool.failAt = -1;
  files = CreateJobTempFiles(nullptr, &spool.driver, &code);
  ASSERT_NE(files, nullptr);
  ASSERT_EQ(WriteSpoolData(layer.data(), 3000, files, 1, 2, 0), 0);
  spool.failAt = 1;
  EXPECT_EQ(WriteSpoolData(nullptr, 0, files, 0, 2, 1), kRenderTempCopy);
  EXPECT_EQ(spool.writes, (std::vector<uint32_t>{1024, 1024}));
  EXPECT_EQ(WriteSpoolData(five, 5, files, 1, 0, 0), kRenderTempCopy);
  EXPECT_EQ(spool.writes.size(), 2u);
  FreeJobTempFiles(files);

  // A temporary file that cannot take the data fails with -494: at the latest
  // when the stream is finished, and no byte of it reaches the spool.
  files = CreateJobTempFiles(nullptr, &spool.driver, &code);
  ASSERT_NE(files, nullptr);
  files->streams.ReplaceDescriptorForTesting(1, ::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(WriteSpoolData(five, 5, files, 0, 1, 0), 0);
  const size_t spooledBefore = spool.bytes.size();
  EXPECT_EQ(WriteSpoolData(nullptr, 0, files, 0, 1, 1), kRenderTempWrite);
  EXPECT_EQ(spool.bytes.size(), spooledBefore);
  FreeJobTempFiles(files);
  EXPECT_EQ(files, nullptr);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// A layer stream that cannot be written or read back fails the job with
// -494: that stream, the later streams and stream 0 send nothing more.
TEST_F(RenderPluginTest, ALostLayerStreamFailsTheJobBeforeAnythingMoreIsSent) {
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  const std::vector<uint8_t> chunk(kTempChunk, 7);
  struct Case {
    const char* what;
    // Injects the fault into stream 1 and answers the code of the call that met it.
    int32_t (*inject)(JobTempFiles& files, const std::vector<uint8_t>& chunk);
  } cases[] = {
      // The disk is full while a chunk is written, and has room again later.
      {"full disk",
       [](JobTempFiles& f, const std::vector<uint8_t>& c) {
         f.streams.ReplaceDescriptorForTesting(1, ::open("/dev/full", O_WRONLY | O_CLOEXEC));
         return WriteSpoolData(c.data(), uint32_t(c.size()), &f, 0, 1, 0);
       }},
      // The file cannot be read back (a descriptor open for writing only).
      {"read failure",
       [](JobTempFiles& f, const std::vector<uint8_t>& c) {
         if (WriteSpoolData(c.data(), uint32_t(c.size()), &f, 0, 1, 0) != 0) return int32_t(1);
         f.streams.ReplaceDescriptorForTesting(1, ::open(f.streams.path(1).c_str(), O_WRONLY | O_CLOEXEC));
         return WriteSpoolData(nullptr, 0, &f, 0, 1, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpoolRecorder spool;
    int32_t code = 0;
    JobTempFiles* files = CreateJobTempFiles(nullptr, &spool.driver, &code);
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(WriteSpoolData(five, 5, files, 1, 0, 0), 0);
    ASSERT_EQ(WriteSpoolData(five, 5, files, 1, 2, 0), 0);
    const size_t spooled = spool.bytes.size();
    EXPECT_EQ(c.inject(*files, chunk), kRenderTempWrite);
    EXPECT_EQ(WriteSpoolData(five, 5, files, 1, 1, 0), kRenderTempWrite);
    EXPECT_EQ(WriteSpoolData(nullptr, 0, files, 0, 1, 1),
              files->streams.IsOpen(1) ? kRenderTempWrite : kRenderFinishStream1NotOpen);
    EXPECT_EQ(WriteSpoolData(nullptr, 0, files, 0, 2, 1), kRenderTempWrite);
    EXPECT_EQ(WriteSpoolData(five, 5, files, 1, 0, 0), kRenderTempWrite);
    EXPECT_EQ(spool.bytes.size(), spooled) << "nothing after the loss reaches the spool";
    FreeJobTempFiles(files);
    EXPECT_EQ(TempFilesLeft(), 0u);
  }
}

// --- Settings ---

TEST_F(RenderPluginTest, DevmodeAndPlatenCommandMapOntoTheJobRecords) {
  struct Case {
    const char* what;
    void (*edit)(PrivateDevmode&);
    int32_t platenId;
    int32_t rc;
    uint8_t ink, tolerance, inkVolume, platenSize;
  } cases[] = {
      {"defaults", [](PrivateDevmode&) {}, 203, 0, 2, 30, 10, 3},
      {"colour and black", [](PrivateDevmode& d) { d.bColorInkOnly = d.bBlackInkOnly = 1; }, 203, 0, 3, 30, 10, 3},
      {"white only", [](PrivateDevmode& d) { d.bWhiteInkOnly = 1; }, 200, 0, 1, 30, 10, 0},
      {"colour only", [](PrivateDevmode& d) { d.bColorInkOnly = 1; }, 201, 0, 0, 30, 10, 1},
      // With white ink the job's rules keep the full ink volume; colour alone takes it.
      {"tolerance and volume",
       [](PrivateDevmode& d) {
         d.iTolerancePlusOne = 11;
         d.iInkVolumeDown = 3;
       },
       202, 0, 2, 10, 10, 2},
      {"colour volume",
       [](PrivateDevmode& d) {
         d.bColorInkOnly = 1;
         d.iInkVolumeDown = 3;
       },
       202, 0, 0, 30, 7, 2},
      // The mirror of a volume reduction at the field's extremes is its byte arithmetic.
      {"volume reduction INT32_MIN",
       [](PrivateDevmode& d) {
         d.bColorInkOnly = 1;
         d.iInkVolumeDown = INT32_MIN;
       },
       202, 0, 0, 30, 10, 2},
      {"volume reduction INT32_MAX",
       [](PrivateDevmode& d) {
         d.bColorInkOnly = 1;
         d.iInkVolumeDown = INT32_MAX;
       },
       202, kRenderSettingsCheck, 0, 0, 0, 0},
      {"platen 205", [](PrivateDevmode&) {}, 205, 0, 2, 30, 10, 7},
      {"platen 206", [](PrivateDevmode&) {}, 206, 0, 2, 30, 10, 7},
      {"no platen command", [](PrivateDevmode&) {}, 0, 0, 2, 30, 10, 7},
      {"platen 300", [](PrivateDevmode&) {}, 300, 0, 2, 30, 10, 7},
      {"bad choke", [](PrivateDevmode& d) { d.iChoke = 99; }, 203, kRenderSettingsCheck, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PrivateDevmode dm{};
    InitPrivateDevmode(&dm);
    c.edit(dm);
    OemPdev pdev;
    pdev.platenId = c.platenId;
    const int32_t rc = MakeJobRecords(pdev, dm);
    if (c.rc < 0) {
      EXPECT_EQ(rc, c.rc) << c.what;
      continue;
    }
    ASSERT_GE(rc, 0) << c.what;
    EXPECT_EQ(pdev.printAreaParam.iInk, c.ink) << c.what;
    EXPECT_EQ(pdev.imgProcessParam.iTolerance, c.tolerance + 1) << c.what;
    EXPECT_EQ(10 - pdev.imgProcessParam.iInkReduce, c.inkVolume) << c.what;
    EXPECT_EQ(PlatenSizeOfId(c.platenId), c.platenSize) << c.what;
    EXPECT_EQ(pdev.imgProcessParam.bUseModelFiles, 1) << c.what;
  }
  // Platen ids of the installed table replace the built-in platen row.
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  OemPdev pdev;
  pdev.platenId = 205;
  ASSERT_GE(MakeJobRecords(pdev, dm), 0);
  img::PlatenEntry* rows = nullptr;
  int32_t* ids = nullptr;
  int32_t count = 0;
  ASSERT_GE(ReadPlatenTable(&rows, &ids, &count), 0);
  const int32_t* at = std::find(ids, ids + count, 205);
  ASSERT_NE(at, ids + count);
  EXPECT_STREQ(pdev.printAreaParam.platen.name, rows[at - ids].name);
  EXPECT_EQ(pdev.printAreaParam.platen.width, rows[at - ids].width);
  std::free(rows);
  std::free(ids);
}

TEST_F(RenderPluginTest, DebugBlockPicksModePairsAndTakesOnlyCheckedOverrides) {
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  dm.debug.dwEnable = 1;
  dm.debug.dwEnable2 = 1;
  img::JobSettings s{};
  for (auto [index, method, quality] : {std::tuple{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 1, 2}, {4, 2, 0}}) {
    dm.debug.iModeIndex = index;
    ApplyDebugMode(dm.debug, s);
    EXPECT_EQ(s.byPrintMethod, method) << index;
    EXPECT_EQ(s.byQuality, quality) << index;
  }
  dm.debug.iModeIndex = 0;
  EXPECT_TRUE(DebugBlockActive(dm.debug));
  dm.debug.dwEnable2 = 0;
  EXPECT_FALSE(DebugBlockActive(dm.debug));
  dm.debug.dwEnable2 = 1;

  // Overrides: in range taken, out of range the job's value stays; a path only
  // for a regular file in the spool driver directory.
  const fs::path inside = qp::Machine::SpoolDriverDirectory() / "QVR800C_HR_SP.tvc";
  ASSERT_TRUE(fs::exists(inside));
  const fs::path outside = qp::Machine::TempDirectory() / "elsewhere.tvc";
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "x";
  dm.debug.imgBinarizationType = 99;
  dm.debug.imgTolerancePlusOne = 21;
  std::snprintf(dm.debug.szColorFile, sizeof dm.debug.szColorFile, "%s", outside.c_str());
  std::snprintf(dm.debug.szLutFile, sizeof dm.debug.szLutFile, "%s",
                (qp::Machine::SpoolDriverDirectory() / "QVR800N_WCMYK.tvl").c_str());
  dm.iMask = 4;
  OemPdev pdev;
  pdev.platenId = 203;
  ASSERT_GE(MakeJobRecords(pdev, dm), 0);
  OemPdev plain;
  plain.platenId = 203;
  PrivateDevmode off{};
  InitPrivateDevmode(&off);
  off.iMask = 4;
  ASSERT_GE(MakeJobRecords(plain, off), 0);
  EXPECT_EQ(pdev.imgProcessParam.bUseModelFiles, 0);
  EXPECT_EQ(pdev.imgProcessParam.BinarizationType, plain.imgProcessParam.BinarizationType);
  EXPECT_EQ(pdev.imgProcessParam.iTolerance, 21);
  EXPECT_STREQ(pdev.imgProcessParam.cCalFilePath, plain.imgProcessParam.cCalFilePath);
  EXPECT_EQ(fs::path(pdev.imgProcessParam.cProfileFilePath).filename(), "QVR800N_WCMYK.tvl");
  int32_t maskWord = 0;
  std::memcpy(&maskWord, reinterpret_cast<const uint8_t*>(&pdev.imgProcessParam) + 52, 4);
  EXPECT_EQ(maskWord, 30);
}

TEST_F(RenderPluginTest, EveryDebugOverrideTakesAValueInItsRangeAndKeepsTheJobsOtherwise) {
  using Block = DebugSettingsBlock;
  using Get = int64_t (*)(const OemPdev&);
  struct Case {
    const char* what;
    void (*set)(Block&, int32_t);
    Get get;
    int32_t good;
    int32_t bad;
  };
  const std::vector<Case> cases = {
      {"binarization", [](Block& b, int32_t v) { b.imgBinarizationType = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.BinarizationType; }, 3, 7},
      {"calibrate", [](Block& b, int32_t v) { b.img984 = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.bCalibrateCmyk; }, 1, 2},
      {"head move", [](Block& b, int32_t v) { b.area328 = v; },
       [](const OemPdev& p) -> int64_t { return p.printAreaParam.iHeadMove; }, 0, 2},
      {"compression", [](Block& b, int32_t v) { b.areaCompression = v; },
       [](const OemPdev& p) -> int64_t { return p.printAreaParam.iCompression; }, 2, 3},
      {"compress ratio", [](Block& b, int32_t v) { b.areaCompressRatio = v; },
       [](const OemPdev& p) -> int64_t { return p.printAreaParam.iCompressRatio; }, 50, 0},
      {"ink limit", [](Block& b, int32_t v) { b.imgInkLimit = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.iInkLimit; }, 250, 401},
      {"debug output", [](Block& b, int32_t v) { b.area340 = v; },
       [](const OemPdev& p) -> int64_t { return p.printAreaParam.iDebugOutput; }, 1, -1},
      {"option flag", [](Block& b, int32_t v) { b.area344 = v; },
       [](const OemPdev& p) -> int64_t { return p.printAreaParam.iOptionFlag; }, 1, 5},
      {"white", [](Block& b, int32_t v) { b.img24 = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.white.bWhite; }, 0, 2},
      {"white mode", [](Block& b, int32_t v) { b.img32[0] = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.white.iWhiteMode; }, 1, 4},
      {"choke", [](Block& b, int32_t v) { b.img32[2] = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.white.iChoke; }, 9, 11},
      {"choke copy", [](Block& b, int32_t v) { b.img32[3] = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.white.iChoke2; }, 9, -3},
      {"whiteness", [](Block& b, int32_t v) { b.img80 = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.white.iWhiteness; }, 1400, 1401},
      {"white layers", [](Block& b, int32_t v) { b.img88 = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.white.iWhiteLayers; }, 4, 3},
      {"transparent colour", [](Block& b, int32_t v) { b.imgTransColorOn = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.bTransColor; }, 1, 2},
      {"tolerance", [](Block& b, int32_t v) { b.imgTolerancePlusOne = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.iTolerance; }, 51, 52},
      {"pure cmyk", [](Block& b, int32_t v) { b.img1268[0] = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.bPureCMYK; }, 1, 2},
      {"cmyk input", [](Block& b, int32_t v) { b.img1268[1] = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.bInputCMYK; }, 1, 9},
      {"cmyk width", [](Block& b, int32_t v) { b.img1268[2] = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.iWidthCMYK; }, 96, -1},
      {"cmyk height", [](Block& b, int32_t v) { b.img1268[3] = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.iHeightCMYK; }, 150, -1},
      {"colour to white", [](Block& b, int32_t v) { b.area364 = v; },
       [](const OemPdev& p) -> int64_t { return p.printAreaParam.bColorToWhite; }, 1, 2},
      {"halftone table", [](Block& b, int32_t v) { b.img1544 = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.bInputBH13TBL; }, 1, 2},
      {"colour type", [](Block& b, int32_t v) { b.imgColorType = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.iColorType; }, 15, 16},
      {"colour size", [](Block& b, int32_t v) { b.img1812 = v; },
       [](const OemPdev& p) -> int64_t { return p.imgProcessParam.iColorSize; }, 7, 8},
      {"ink-limit divisor", [](Block& b, int32_t v) { std::memcpy(&b.img988, &v, 4); },
       [](const OemPdev& p) -> int64_t {
         int32_t v;
         std::memcpy(&v, &p.imgProcessParam.fAutoSettingFactor, 4);
         return v;
       },
       0x40000000 /* 2.0f */, 0x7FC00000 /* NaN */},
  };
  auto records = [](void (*set)(Block&, int32_t), int32_t value, uint32_t enable = 1) {
    PrivateDevmode dm{};
    InitPrivateDevmode(&dm);
    dm.debug.dwEnable = dm.debug.dwEnable2 = enable;
    // iModeIndex 0 is DTG normal: the job's own method.
    set(dm.debug, value);
    OemPdev pdev;
    pdev.platenId = 203;
    EXPECT_GE(MakeJobRecords(pdev, dm), 0);
    return pdev;
  };
  // The job's own values: the block inactive.
  const OemPdev job = records([](Block&, int32_t) {}, 0, 0);
  for (const Case& c : cases) {
    EXPECT_NE(c.get(job), int64_t(c.good)) << c.what << ": the fixture must show the change";
    EXPECT_EQ(c.get(records(c.set, c.good)), c.good) << c.what;
    EXPECT_EQ(c.get(records(c.set, c.bad)), c.get(job)) << c.what;
  }

  // Path overrides of the CMYK input and the halftone table follow the path rule.
  const fs::path inside = qp::Machine::SpoolDriverDirectory() / "QVR800C_HR_SP.tvc";
  const fs::path link = qp::Machine::SpoolDriverDirectory() / "link.tvc";
  fs::create_symlink(inside, link);
  OemPdev taken = records(
      [](Block& b, int32_t) {
        std::snprintf(b.szImg1284, sizeof b.szImg1284, "%s",
                      (qp::Machine::SpoolDriverDirectory() / "QVR800C_HR_SP.tvc").c_str());
        std::snprintf(b.szImg1548, sizeof b.szImg1548, "%s",
                      (qp::Machine::SpoolDriverDirectory() / "link.tvc").c_str());
      },
      0);
  EXPECT_EQ(fs::path(taken.imgProcessParam.cCMYKFilePath), inside);
  EXPECT_STREQ(taken.imgProcessParam.cBH13TBLFilePath, "");
  fs::remove(link);
}

// --- Whole jobs through the host ---

// The direct road: the same records straight into the library, stream 0 with
// the layer streams appended at their finish calls.
std::vector<uint8_t> DirectRoad(const OemPdev& records, const rh::RgbImage& page, int32_t bandHeight) {
  test::CollectingHost host;
  QvPrintAreaRecord area;
  QvImgProcessRecord param;
  std::memcpy(&area, &records.printAreaParam, sizeof area);
  std::memcpy(&param, &records.imgProcessParam, sizeof param);
  int32_t rc = 0;
  void* job = OpenTVImgProcessParam(area, param, page.width, &host, &test::CollectingHost::Callback, &rc);
  EXPECT_GE(rc, 0);
  for (int32_t top = 0; top < page.height; top += bandHeight) {
    const int32_t rows = std::min(bandHeight, page.height - top);
    QvBandHeader h{40, page.width, rows, 1, 24, 0, 0, 0, 0, 0, 0};
    EXPECT_GE(TVImgProcess(job, page.rgb.data() + size_t(top) * size_t(page.width) * 3, &h, top,
                           records.printAreaParam.bColorToWhite, records.imgProcessParam.bPureCMYK),
              0);
  }
  EXPECT_GE(TVEndPage(job, records.printAreaParam.bColorToWhite), 0);
  EXPECT_GE(CloseTVImgProcessParam(job), 0);
  return host.output;
}

TEST_F(RenderPluginTest, OnePageEqualsTheDirectRoadApartFromTimeStamps) {
  // A page width whose rows the driver pads (98 x 3 is not a multiple of 4).
  const rh::RgbImage page = SmallPage(98, 150);
  for (int32_t fileOutput : {1, 2}) {
    SCOPED_TRACE(fileOutput);
    PrivateDevmode dm{};
    InitPrivateDevmode(&dm);
    rh::RenderOptions o = Options();
    o.copies = 3;
    o.documentName = u"Direct and driver";
    const size_t jobsBefore = qp::SpoolerBench::Captures(kPrinter).size();
    // bFileOutput follows the port: 1 on the file port (print file), else 2.
    if (fileOutput == 2) {
      qp::PortInfo port;
      port.name = "FILE2:";
      port.kind = qp::PortKind::kFile;
      port.outputPath = "out/job2.prn";
      qp::Spooler::AddPort(port);
      qp::PrinterInfo info;
      qp::PrinterHandle h = nullptr;
      ASSERT_TRUE(qp::Spooler::OpenPrinter(kPrinter, 0, &h));
      ASSERT_TRUE(qp::Spooler::GetPrinter(h, &info));
      qp::Spooler::ClosePrinter(h);
      info.port = port.name;
      ASSERT_TRUE(qp::SpoolerBench::UpdatePrinter(info));
    }
    const rh::RenderResult r = rh::RunRenderJob(o, page);
    ASSERT_TRUE(r.failedStep.empty()) << r.failedStep;
    for (HResult hr : r.bandResults) EXPECT_EQ(hr, qp::kSOk);
    ASSERT_EQ(qp::SpoolerBench::Captures(kPrinter).size(), jobsBefore + 1);
    std::vector<uint32_t> writes;
    const std::vector<uint8_t> spooled = Spooled(&writes);
    ASSERT_FALSE(writes.empty());
    for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], 2048u) << i;

    // The records the plug-in built for this devmode and platen.
    OemPdev records;
    records.platenId = 203;
    const auto* ran = reinterpret_cast<const PrivateDevmode*>(r.devmode.data());
    std::u16string name = o.documentName;
    (void)qp::Utf16ToAnsi(name, records.printAreaParam.szJobName, sizeof records.printAreaParam.szJobName);
    ASSERT_GE(MakeJobRecords(records, *ran), 0);
    EXPECT_EQ(records.imgProcessParam.bFileOutput, fileOutput);
    records.printAreaParam.iCopies = 3;
    const std::vector<uint8_t> direct = DirectRoad(records, page, 32);
    std::string diff;
    EXPECT_TRUE(test::EqualApartFromTimeStamps(spooled, direct, &diff)) << diff;
    EXPECT_EQ(TempFilesLeft(), 0u);
  }
}

// A page wider than the platen the job was opened for is refused at its
// first band with the platen message; no print data reach the spooler. A
// page exactly as wide prints.
TEST_F(RenderPluginTest, APageWiderThanThePlatenFailsWithAMessageAndSendsNoPrintData) {
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  OemPdev records;
  records.platenId = 203;  // the host's default platen command
  ASSERT_GE(MakeJobRecords(records, dm), 0);
  const int32_t platen = records.printAreaParam.platen.width;
  ASSERT_GT(platen, 0);
  for (int32_t width : {platen, platen + 1, 14400}) {
    SCOPED_TRACE(width);
    qp::ClearMessageBoxes();
    const size_t jobsBefore = qp::SpoolerBench::Captures(kPrinter).size();
    const rh::RenderResult r = rh::RunRenderJob(Options(), SmallPage(width, 40));
    ASSERT_TRUE(r.failedStep.empty()) << r.failedStep;
    ASSERT_EQ(r.bandResults.size(), 2u);
    ASSERT_EQ(qp::SpoolerBench::Captures(kPrinter).size(), jobsBefore + 1);
    const std::vector<uint8_t> spooled = Spooled();
    const auto boxes = qp::RecordedMessageBoxes();
    if (width == platen) {
      for (HResult hr : r.bandResults) EXPECT_EQ(hr, qp::kSOk);
      EXPECT_TRUE(boxes.empty());
      EXPECT_FALSE(spooled.empty());
      continue;
    }
    EXPECT_EQ(r.bandResults[0], qp::kEFail);
    EXPECT_EQ(r.bandResults[1], qp::kEFail);
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? std::string() : qp::Utf16ToUtf8(boxes.back().text));
    EXPECT_EQ(qp::Utf16ToUtf8(boxes.front().text).rfind("Platen Size Error", 0), 0u)
        << qp::Utf16ToUtf8(boxes.front().text);
    EXPECT_TRUE(spooled.empty()) << spooled.size() << " bytes sent";
    EXPECT_EQ(TempFilesLeft(), 0u);
  }
}

// A picture with a transparent background is read as the page a rendering
// system hands the driver: the background is the white page, so its job is
// the job of the same picture on white, not on black.
TEST_F(RenderPluginTest, ATransparentBackgroundPrintsAsTheWhitePage) {
  const int32_t w = 96, h = 40;
  std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);  // black, fully transparent
  rh::RgbImage white{w, h, std::vector<uint8_t>(size_t(w) * h * 3, 255)};
  rh::RgbImage black{w, h, std::vector<uint8_t>(size_t(w) * h * 3, 0)};
  for (int32_t y = 10; y < 30; ++y)
    for (int32_t x = 20; x < 60; ++x) {
      const size_t i = size_t(y) * w + size_t(x);
      const uint8_t px[4] = {200, 30, 90, 255};
      std::memcpy(&rgba[i * 4], px, 4);
      std::memcpy(&white.rgb[i * 3], px, 3);
      std::memcpy(&black.rgb[i * 3], px, 3);
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.format = PNG_FORMAT_RGBA;
  const fs::path file = root_.path() / "transparent.png";
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), 0, nullptr));
  rh::PngPage read;
  std::string error;
  ASSERT_TRUE(read.Open(file, &error)) << error;

  // The page read from the file as the host reads it, a band at a time.
  auto job = [this](const auto& page) {
    const rh::RenderResult r = rh::RunRenderJob(Options(), page);
    EXPECT_TRUE(r.failedStep.empty()) << r.failedStep;
    return Spooled();
  };
  const std::vector<uint8_t> fromPng = job(read.Source()), onWhite = job(white), onBlack = job(black);
  std::string diff;
  EXPECT_TRUE(test::EqualApartFromTimeStamps(fromPng, onWhite, &diff)) << diff;
  EXPECT_FALSE(test::EqualApartFromTimeStamps(fromPng, onBlack, &diff));
}

TEST_F(RenderPluginTest, ThreePagesPrintOneAndResetCarriesTheJobOn) {
  const rh::RgbImage page = SmallPage();
  rh::RenderOptions o = Options();
  const rh::RenderResult one = rh::RunRenderJob(o, page);
  ASSERT_TRUE(one.failedStep.empty()) << one.failedStep;
  const std::vector<uint8_t> single = Spooled();

  o.pages = 3;
  const rh::RenderResult three = rh::RunRenderJob(o, page);
  ASSERT_TRUE(three.failedStep.empty());
  for (HResult hr : three.bandResults) EXPECT_EQ(hr, qp::kSOk);
  std::string diff;
  EXPECT_TRUE(test::EqualApartFromTimeStamps(Spooled(), single, &diff)) << diff;

  o.pages = 1;
  o.resetPdev = true;
  const rh::RenderResult reset = rh::RunRenderJob(o, page);
  ASSERT_TRUE(reset.failedStep.empty());
  EXPECT_TRUE(test::EqualApartFromTimeStamps(Spooled(), single, &diff)) << diff;
  EXPECT_EQ(TempFilesLeft(), 0u);
  EXPECT_TRUE(qp::RecordedMessageBoxes().empty());
}

TEST_F(RenderPluginTest, SeededFailuresReportTheirCodeAndLeaveNoTemporaryFile) {
  const rh::RgbImage page = SmallPage();
  struct Case {
    const char* what;
    void (*prepare)(rh::RenderOptions&);
    int32_t code;
  } cases[] = {
      {"copy count 0", [](rh::RenderOptions& o) { o.copies = 0; }, kRenderCopiesBelowOne},
      {"settings check",
       [](rh::RenderOptions& o) {
         PrivateDevmode dm{};
         InitPrivateDevmode(&dm);
         dm.iChoke = 99;
         const auto* b = reinterpret_cast<const uint8_t*>(&dm);
         o.devmode.assign(b, b + sizeof dm);
       },
       kRenderSettingsCheck},
      {"transfer-layer file missing",
       [](rh::RenderOptions& o) {
         PrivateDevmode dm{};
         InitPrivateDevmode(&dm);
         dm.iTransLayerMode = 2;
         std::snprintf(dm.szTransLayerFile, sizeof dm.szTransLayerFile, "/nonexistent/layer.tvtr");
         const auto* b = reinterpret_cast<const uint8_t*>(&dm);
         o.devmode.assign(b, b + sizeof dm);
       },
       kRenderTransLayerMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qp::ClearMessageBoxes();
    rh::RenderOptions o = Options();
    c.prepare(o);
    const rh::RenderResult r = rh::RunRenderJob(o, page);
    ASSERT_EQ(r.bandResults.size(), 5u);
    for (const HResult band : r.bandResults) EXPECT_EQ(band, qp::kEFail);
    // One message for the page, not one a band.
    const auto boxes = qp::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::u16string code = u"(" + qp::Utf8ToUtf16(std::to_string(c.code)) + u")";
    EXPECT_NE(boxes.front().text.find(code), std::u16string::npos);
    EXPECT_EQ(TempFilesLeft(), 0u);
  }
  // No private folder for the temporary files: -4, "cannot open a file".
  {
    const fs::path folder = qp::Machine::LocalAppData() / "Velmora";
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    qp::ClearMessageBoxes();
    const rh::RenderResult r = rh::RunRenderJob(Options(), page);
    ASSERT_FALSE(r.bandResults.empty());
    EXPECT_EQ(r.bandResults.front(), qp::kEFail);
    ASSERT_EQ(qp::RecordedMessageBoxes().size(), 1u);
    EXPECT_NE(qp::RecordedMessageBoxes().front().text.find(u"(-4)"), std::u16string::npos);
    fs::remove(folder);
  }
  // A missing platen table fails the first band with the reader's code.
  fs::remove(qp::Machine::SpoolDriverDirectory() / kPlatenTableFileName);
  qp::ClearMessageBoxes();
  const rh::RenderResult r = rh::RunRenderJob(Options(), page);
  ASSERT_FALSE(r.bandResults.empty());
  EXPECT_EQ(r.bandResults.front(), qp::kEFail);
  ASSERT_EQ(qp::RecordedMessageBoxes().size(), 1u);
  EXPECT_NE(qp::RecordedMessageBoxes().front().text.find(u"(-5)"), std::u16string::npos);
}

TEST_F(RenderPluginTest, BlankBandsReachTheLibraryAsNull) {
  // An all-white page and the same page flagged blank give the same job.
  rh::RgbImage white{64, 64, std::vector<uint8_t>(64 * 64 * 3, 255)};
  rh::RenderOptions o = Options();
  ASSERT_TRUE(rh::RunRenderJob(o, white).failedStep.empty());
  const std::vector<uint8_t> plain = Spooled();
  o.blankBands = true;
  rh::RgbImage garbage = SmallPage(64, 64);  // pixels the plug-in must not read
  ASSERT_TRUE(rh::RunRenderJob(o, garbage).failedStep.empty());
  std::string diff;
  EXPECT_TRUE(test::EqualApartFromTimeStamps(Spooled(), plain, &diff)) << diff;
}

TEST_F(RenderPluginTest, TransferLayerModeSendsEveryBandToTheWriterWithThePlatenSize) {
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  dm.iTransLayerMode = 1;
  const auto* b = reinterpret_cast<const uint8_t*>(&dm);
  rh::RenderOptions o = Options();
  o.devmode.assign(b, b + sizeof dm);
  o.platenCommand = 205;  // byPlatenSize 7, platen index 5
  const rh::RgbImage page = SmallPage(96, 96);
  const rh::RenderResult r = rh::RunRenderJob(o, page);
  ASSERT_TRUE(r.failedStep.empty()) << r.failedStep;
  for (HResult hr : r.bandResults) EXPECT_EQ(hr, qp::kSOk);
  // The transfer-layer head: "##", id 0, length 8, width, host byte, platen size.
  const std::vector<uint8_t> spooled = Spooled();
  const uint8_t head[] = {0x23, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 96};
  auto at = std::search(spooled.begin(), spooled.end(), std::begin(head), std::end(head));
  ASSERT_NE(at, spooled.end());
  EXPECT_EQ(at[11], 7);
  EXPECT_EQ(TempFilesLeft(), 0u);
  EXPECT_TRUE(qp::RecordedMessageBoxes().empty());
}

// The library calls of the plug-in's job road in this program, in order
// (the linker wraps them, see CMakeLists.txt).
std::vector<std::string>& LibraryCalls() {
  static std::vector<std::string> calls;
  return calls;
}

}  // namespace
}  // namespace qv::driver

extern "C" {
int32_t __real_TVEndPage(void* job, int32_t colourAsWhite);
int32_t __real_CloseTVMakeTransFileParam(void* writer);
int32_t __real_CloseTVImgProcessParam(void* job);
int32_t __wrap_TVEndPage(void* job, int32_t colourAsWhite) {
  qv::driver::LibraryCalls().push_back("TVEndPage");
  return __real_TVEndPage(job, colourAsWhite);
}
int32_t __wrap_CloseTVMakeTransFileParam(void* writer) {
  qv::driver::LibraryCalls().push_back("CloseTVMakeTransFileParam");
  return __real_CloseTVMakeTransFileParam(writer);
}
int32_t __wrap_CloseTVImgProcessParam(void* job) {
  qv::driver::LibraryCalls().push_back("CloseTVImgProcessParam");
  return __real_CloseTVImgProcessParam(job);
}
}

namespace qv::driver {
namespace {

// One device of this program's plug-in object on a RAW document of the
// printer, for tests that seed a failure between the driver's calls.
class DirectDevice {
 public:
  explicit DirectDevice(const PrivateDevmode& dm) : driver_(1), dm_(dm) {
    plugin_->AddRef();
    driver_.Attach(plugin_);
    EXPECT_EQ(plugin_->PublishDriverInterface(&driver_), qp::kSOk);
    EXPECT_TRUE(qp::Spooler::OpenPrinter(kPrinter, 0, &printer_));
    EXPECT_NE(qp::Spooler::StartDocPrinter(printer_, qp::DocInfo{"direct", "", "RAW"}), 0u);
    dev_.hPrinter = printer_;
    dev_.pOEMDM = &dm_;
    fns_ = rh::DriverStubs::Table();
    DrvEnableData unidrvFns{kPrinterOemIntfVersion, uint32_t(fns_.size()), fns_.data()};
    void* pdev = nullptr;
    EXPECT_EQ(plugin_->EnablePDEV(&dev_, u"", 0, nullptr, 0, nullptr, 0, nullptr, &unidrvFns, &pdev), qp::kSOk);
    dev_.pdevOEM = pdev;
    int32_t result = 0;
    plugin_->CommandCallback(&dev_, 203, 0, nullptr, &result);
  }
  ~DirectDevice() {
    plugin_->DisablePDEV(&dev_);
    plugin_->DisableDriver();
    plugin_->Release();
    plugin_->Release();
    qp::Spooler::AbortPrinter(printer_);
    qp::Spooler::ClosePrinter(printer_);
  }
  OemPdev& Pdev() { return *static_cast<OemPdev*>(dev_.pdevOEM); }
  HResult Band(const rh::RgbImage& page, BitmapInfoHeader* header) {
    std::vector<uint8_t> band(page.rgb);
    IpParams params;
    uint8_t* out = nullptr;
    return plugin_->ImageProcessing(&dev_, band.data(), header, nullptr, 0, &params, &out);
  }
  void PageEnd() {
    int32_t result = 0;
    plugin_->CommandCallback(&dev_, 21, 0, nullptr, &result);
  }

 private:
  IOemUni* plugin_ = new IOemUni();
  rh::DriverInterface driver_;
  PrivateDevmode dm_;
  DevObj dev_;
  qp::PrinterHandle printer_ = nullptr;
  std::vector<DrvFn> fns_;
};

TEST_F(RenderPluginTest, TheTransferLayerWriterIsClosedBeforeThePageEnds) {
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  dm.iTransLayerMode = 1;
  const rh::RgbImage page = SmallPage(64, 32);
  DirectDevice device(dm);
  BitmapInfoHeader header{40, 64, 32, 1, 24, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(device.Band(page, &header), qp::kSOk);
  ASSERT_NE(device.Pdev().transWriter, nullptr);
  LibraryCalls().clear();
  device.PageEnd();
  EXPECT_EQ(LibraryCalls(),
            (std::vector<std::string>{"CloseTVMakeTransFileParam", "TVEndPage", "CloseTVImgProcessParam"}));
  EXPECT_EQ(device.Pdev().transWriter, nullptr);
  EXPECT_TRUE(qp::RecordedMessageBoxes().empty());
}

// A driver interface that refuses spool writes of exactly 1024 bytes and hands
// every other call on.
struct RefusingPieces final : IPrintOemDriverUni {
  IPrintOemDriverUni* next = nullptr;
  HResult QueryInterface(const qp::Guid& iid, void** out) override { return next->QueryInterface(iid, out); }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HResult DrvGetDriverSetting(void* a, const char* b, void* c, uint32_t d, uint32_t* e, uint32_t* f) override {
    return next->DrvGetDriverSetting(a, b, c, d, e, f);
  }
  HResult DrvWriteSpoolBuf(DevObj* dev, const void* b, uint32_t n, uint32_t* w) override {
    if (n == 1024) {
      *w = 0;
      return qp::kEFail;
    }
    return next->DrvWriteSpoolBuf(dev, b, n, w);
  }
  HResult DrvXMoveTo(DevObj*, int32_t, uint32_t, int32_t*) override { return qp::kENotImpl; }
  HResult DrvYMoveTo(DevObj*, int32_t, uint32_t, int32_t*) override { return qp::kENotImpl; }
  HResult DrvGetStandardVariable(DevObj* d, uint32_t i, void* b, uint32_t s, uint32_t* n) override {
    return next->DrvGetStandardVariable(d, i, b, s, n);
  }
  HResult DrvGetGPDData(DevObj*, uint32_t, void*, void*, uint32_t, uint32_t*) override { return qp::kENotImpl; }
  HResult DrvUniTextOut(SurfObj*, StrObj*, FontObj*, ClipObj*, RectL*, RectL*, BrushObj*, BrushObj*, PointL*,
                        uint32_t) override {
    return qp::kENotImpl;
  }
  HResult DrvWriteAbortBuf(DevObj*, const void*, uint32_t, uint32_t) override { return qp::kENotImpl; }
};

TEST_F(RenderPluginTest, SeededJobFailuresShowTheirMessages) {
  // English texts of the string table, then "(code)".
  struct Case {
    const char* what;
    void (*edit)(PrivateDevmode&);
    void (*seed)(OemPdev&);  // after the first band; null: the band has no header
    bool pageEnd;
    int32_t code;
    const char16_t* text;
  };
  static int pipeEnds[2] = {-1, -1};
  // The library finishes each stream once, so a finish for a stream whose file
  // is gone is seeded at the callback: the second finish of a stream.
  const Case cases[] = {
      {"no band header", [](PrivateDevmode&) {}, nullptr, true, kRenderNoMemory, u"Internal Error(-3)"},
      {"stream 1 finished twice", [](PrivateDevmode&) {},
       [](OemPdev& p) {
         EXPECT_EQ(WriteSpoolData(nullptr, 0, p.tempFiles, 0, 1, 1), 0);
         TVLog(WriteSpoolData(nullptr, 0, p.tempFiles, 0, 1, 1));
       },
       false, kRenderFinishStream1NotOpen, u"Internal Error(-490)"},
      {"stream 3 finished twice", [](PrivateDevmode&) {},
       [](OemPdev& p) {
         EXPECT_EQ(WriteSpoolData(nullptr, 0, p.tempFiles, 0, 3, 1), 0);
         TVLog(WriteSpoolData(nullptr, 0, p.tempFiles, 0, 3, 1));
       },
       false, kRenderFinishStreamNotOpen, u"Internal Error(-491)"},
      // On the file port stream 1 carries the first layer.
      {"stream 1 cannot seek", [](PrivateDevmode& d) { d.bFilePort = 1; },
       [](OemPdev& p) {
         ASSERT_EQ(::pipe(pipeEnds), 0);
         // Room for the whole stream: the write must not wait for a reader.
         ASSERT_GE(::fcntl(pipeEnds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
         p.tempFiles->streams.ReplaceDescriptorForTesting(1, pipeEnds[1]);
         pipeEnds[1] = -1;  // the job closes it
       },
       true, kRenderTempReopen, u"File open failed.(-492)"},
      // Only the copy's full pieces of 1024 bytes are refused.
      {"spool refuses the copy", [](PrivateDevmode& d) { d.bFilePort = 1; },
       [](OemPdev& p) {
         static RefusingPieces refusing;
         refusing.next = p.tempFiles->oemHelp;
         p.tempFiles->oemHelp = &refusing;
       },
       true, kRenderTempCopy, u"Printer Disconnected(-493)"},
      // A layer file that cannot be read back fails the job; it is not sent cut.
      {"stream 1 cannot be read back", [](PrivateDevmode& d) { d.bFilePort = 1; },
       [](OemPdev& p) {
         p.tempFiles->streams.ReplaceDescriptorForTesting(
             1, ::open(p.tempFiles->streams.path(1).c_str(), O_WRONLY | O_CLOEXEC));
       },
       true, kRenderTempWrite, u"Internal Error(-494)"},
      {"finish for a stream without a file", [](PrivateDevmode&) {},
       [](OemPdev& p) { TVLog(WriteSpoolData(nullptr, 0, p.tempFiles, 0, 4, 1)); }, false, kRenderFinishStreamUnknown,
       u"Internal Error(-495)"},
  };
  // Wide enough that the first layer's file holds more than 1024 bytes.
  const rh::RgbImage page = SmallPage(512, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qp::ClearMessageBoxes();
    PrivateDevmode dm{};
    InitPrivateDevmode(&dm);
    c.edit(dm);
    {
      DirectDevice device(dm);
      BitmapInfoHeader header{40, 512, 64, 1, 24, 0, 0, 0, 0, 0, 0};
      const HResult first = device.Band(page, c.seed ? &header : nullptr);
      EXPECT_EQ(first, c.seed ? qp::kSOk : qp::kEFail);
      if (c.seed) c.seed(device.Pdev());
      if (c.pageEnd) device.PageEnd();
      const auto boxes = qp::RecordedMessageBoxes();
      EXPECT_EQ(boxes.size(), 1u);
      if (!boxes.empty()) {
        EXPECT_EQ(qp::Utf16ToUtf8(boxes.front().text), qp::Utf16ToUtf8(c.text));
      }
    }
    for (int& fd : pipeEnds)
      if (fd >= 0) {
        ::close(fd);
        fd = -1;
      }
    EXPECT_EQ(TempFilesLeft(), 0u);
  }
}

// A full disk in the middle of a job: the user sees one message, the -494
// of the lost output, not one for every band left; every later band and the
// page end fail.
TEST_F(RenderPluginTest, AFullDiskMidJobShowsOneMessageAndFailsThePage) {
  qp::ClearMessageBoxes();
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  dm.bFilePort = 1;
  const rh::RgbImage page = SmallPage(512, 64);
  {
    DirectDevice device(dm);
    BitmapInfoHeader header{40, 512, 64, 1, 24, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(device.Band(page, &header), qp::kSOk);
    OemPdev& p = device.Pdev();
    for (int32_t stream = 1; stream <= 3; ++stream)
      p.tempFiles->streams.ReplaceDescriptorForTesting(stream, ::open("/dev/full", O_WRONLY | O_CLOEXEC));
    const std::vector<uint8_t> chunk(kTempChunk, 7);
    EXPECT_EQ(WriteSpoolData(chunk.data(), uint32_t(chunk.size()), p.tempFiles, 1, 1, 0), kRenderTempWrite);
    for (int band = 0; band < 3; ++band) EXPECT_EQ(device.Band(page, &header), qp::kEFail) << band;
    EXPECT_EQ(EndRenderPage(p), kRenderTempWrite);
    const auto boxes = qp::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(qp::Utf16ToUtf8(boxes.front().text), "Internal Error(-494)");
  }
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// A band wider than the platen after good ones: one message, every later
// band and the page end fail, and the job is abandoned.
TEST_F(RenderPluginTest, AWideBandMidJobFailsThePageWithOneMessage) {
  qp::ClearMessageBoxes();
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  const rh::RgbImage page = SmallPage(512, 64);
  {
    DirectDevice device(dm);
    BitmapInfoHeader header{40, 512, 64, 1, 24, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(device.Band(page, &header), qp::kSOk);
    OemPdev& p = device.Pdev();
    BitmapInfoHeader wide = header;
    wide.biWidth = p.printAreaParam.platen.width + 1;
    const rh::RgbImage widePage = SmallPage(wide.biWidth, 64);
    EXPECT_EQ(device.Band(widePage, &wide), qp::kEFail);
    EXPECT_EQ(device.Band(page, &header), qp::kEFail);
    EXPECT_EQ(EndRenderPage(p), kRenderSettingsCheck);
    EXPECT_EQ(p.job, nullptr);
    const auto boxes = qp::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(qp::Utf16ToUtf8(boxes.front().text).rfind("Platen Size Error", 0), 0u);
  }
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(RenderPluginTest, AnActiveDebugBlockGetsTheDriverDirectorysModelFilesForEmptyPaths) {
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  dm.debug.dwEnable = dm.debug.dwEnable2 = 1;
  SpoolRecorder spool;
  DevObj dev;
  OemPdev pdev;
  pdev.platenId = 203;
  dev.pdevOEM = &pdev;
  dev.pOEMDM = &dm;
  // The recorder's driver answers no copy count, so the open stops with -2
  // after the records are complete.
  EXPECT_EQ(OpenRenderJob(&dev, &spool.driver, 96), kRenderCopiesBelowOne);
  const fs::path dir = qp::Machine::SpoolDriverDirectory();
  EXPECT_EQ(fs::path(pdev.imgProcessParam.cCalFilePath), dir / "QVR800C_HR_SP.tvc");
  EXPECT_EQ(fs::path(pdev.imgProcessParam.cProfileFilePath), dir / "QVR800N_WCMYK.tvl");
  EXPECT_EQ(pdev.imgProcessParam.bUseModelFiles, 0);
  AbandonRenderJob(pdev);
  EXPECT_EQ(TempFilesLeft(), 0u);
}

TEST_F(RenderPluginTest, DisablingTheDeviceMidJobClosesItAndDeletesItsFiles) {
  auto* plugin = new IOemUni();
  rh::DriverInterface driver(1);
  driver.Attach(plugin);
  ASSERT_EQ(plugin->PublishDriverInterface(&driver), qp::kSOk);
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  DevObj dev;
  dev.pOEMDM = &dm;
  qp::PrinterHandle printer = nullptr;
  ASSERT_TRUE(qp::Spooler::OpenPrinter(kPrinter, 0, &printer));
  ASSERT_NE(qp::Spooler::StartDocPrinter(printer, qp::DocInfo{"disabled", "", "RAW"}), 0u);
  dev.hPrinter = printer;
  std::vector<DrvFn> fns = rh::DriverStubs::Table();
  DrvEnableData unidrvFns{kPrinterOemIntfVersion, uint32_t(fns.size()), fns.data()};
  void* pdev = nullptr;
  ASSERT_EQ(plugin->EnablePDEV(&dev, u"", 0, nullptr, 0, nullptr, 0, nullptr, &unidrvFns, &pdev), qp::kSOk);
  dev.pdevOEM = pdev;
  int32_t result = 0;
  // A page end before PublishDriverInterface would do nothing; here it is published.
  plugin->CommandCallback(&dev, 203, 0, nullptr, &result);
  EXPECT_EQ(static_cast<OemPdev*>(pdev)->platenId, 203);
  const rh::RgbImage page = SmallPage(64, 32);
  BitmapInfoHeader header{40, 64, 32, 1, 24, 0, 0, 0, 0, 0, 0};
  IpParams params;
  uint8_t* out = nullptr;
  std::vector<uint8_t> band(page.rgb);
  ASSERT_EQ(plugin->ImageProcessing(&dev, band.data(), &header, nullptr, 0, &params, &out), qp::kSOk)
      << (qp::RecordedMessageBoxes().empty() ? std::string() : qp::Utf16ToUtf8(qp::RecordedMessageBoxes()[0].text));
  EXPECT_EQ(TempFilesLeft(), 3u);
  EXPECT_EQ(plugin->DisablePDEV(&dev), qp::kSOk);
  EXPECT_EQ(TempFilesLeft(), 0u);
  plugin->DisableDriver();
  EXPECT_EQ(driver.References(), 1u);
  plugin->Release();
  qp::Spooler::AbortPrinter(printer);
  qp::Spooler::ClosePrinter(printer);
}

TEST(RenderPluginObject, PageEndBeforeTheDriverInterfaceDoesNothing) {
  auto* plugin = new IOemUni();
  DevObj dev;
  void* pdev = nullptr;
  ASSERT_EQ(plugin->EnablePDEV(&dev, u"", 0, nullptr, 0, nullptr, 0, nullptr, nullptr, &pdev), qp::kSOk);
  dev.pdevOEM = pdev;
  int32_t result = 5;
  EXPECT_EQ(plugin->CommandCallback(&dev, 21, 0, nullptr, &result), qp::kSOk);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(static_cast<OemPdev*>(pdev)->pageEnded, 0);
  plugin->DisablePDEV(&dev);
  plugin->Release();
}

// --- Whole jobs on the driver road ---

// The print data parse, their layers decode and the job rules hold.
bool WholeJob(const std::vector<uint8_t>& bytes) {
  test::Stream s;
  std::vector<test::Layer> layers;
  std::string error;
  return test::ParseStream(bytes.data(), bytes.size(), &s, &error) && test::ReadLayers(s, &layers, &error) &&
         test::ValidateJob(s, layers).empty();
}

// One plug-in object with its driver interface, as a spooler process keeps
// it, and devices on documents of several printers.
class SharedPlugin {
 public:
  struct Device {
    PrivateDevmode dm{};
    DevObj dev;
    qp::PrinterHandle printer = nullptr;
    uint32_t jobId = 0;
  };

  SharedPlugin() : driver_(1) {
    driver_.Attach(plugin_);
    EXPECT_EQ(plugin_->PublishDriverInterface(&driver_), qp::kSOk);
  }
  ~SharedPlugin() {
    plugin_->DisableDriver();
    plugin_->Release();
  }
  // A document of the printer and a device enabled on it, platen 203.
  std::unique_ptr<Device> Start(const std::string& printer, bool filePort) {
    auto d = std::make_unique<Device>();
    InitPrivateDevmode(&d->dm);
    d->dm.bFilePort = filePort ? 1 : 0;
    EXPECT_TRUE(qp::Spooler::OpenPrinter(printer, 0, &d->printer));
    d->jobId = qp::Spooler::StartDocPrinter(d->printer, qp::DocInfo{"shared", "", "RAW"});
    EXPECT_NE(d->jobId, 0u);
    d->dev.hPrinter = d->printer;
    d->dev.pOEMDM = &d->dm;
    DrvEnableData unidrvFns{kPrinterOemIntfVersion, uint32_t(fns_.size()), fns_.data()};
    void* pdev = nullptr;
    EXPECT_EQ(plugin_->EnablePDEV(&d->dev, u"", 0, nullptr, 0, nullptr, 0, nullptr, &unidrvFns, &pdev), qp::kSOk);
    d->dev.pdevOEM = pdev;
    Command(*d, 203);
    return d;
  }
  // Rows [top, top + rows) of the page as the driver hands them: padded to 4 bytes.
  HResult Band(Device& d, const rh::RgbImage& page, int32_t top, int32_t rows, int32_t width = 0) {
    const int32_t w = width ? width : page.width;
    const size_t stride = BandStride(uint32_t(w), 24);
    std::vector<uint8_t> band(stride * size_t(rows), 255);
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(band.data() + size_t(y) * stride, page.rgb.data() + size_t(top + y) * page.width * 3,
                  size_t(std::min(w, page.width)) * 3);
    BitmapInfoHeader header{40, w, rows, 1, 24, 0, uint32_t(band.size()), 0, 0, 0, 0};
    IpParams params;
    params.ptOffset = {0, top};
    params.bBanding = 1;
    uint8_t* out = nullptr;
    return plugin_->ImageProcessing(&d.dev, band.data(), &header, nullptr, 0, &params, &out);
  }
  void Command(Device& d, uint32_t id) {
    int32_t result = 0;
    plugin_->CommandCallback(&d.dev, id, 0, nullptr, &result);
  }
  void Disable(Device& d) {
    if (d.dev.pdevOEM) plugin_->DisablePDEV(&d.dev);
    d.dev.pdevOEM = nullptr;
  }
  // The document's end; false when the spooler refused it (a cancelled job).
  bool EndDoc(Device& d) {
    Disable(d);
    const bool ended = qp::Spooler::EndDocPrinter(d.printer);
    if (!ended) qp::Spooler::AbortPrinter(d.printer);
    qp::Spooler::ClosePrinter(d.printer);
    return ended;
  }
  // A whole page: its bands, the page end, the job end, the document's end.
  bool Print(Device& d, const rh::RgbImage& page) {
    for (int32_t top = 0; top < page.height; top += 32)
      if (Band(d, page, top, std::min(32, page.height - top)) != qp::kSOk) return false;
    Command(d, 21);
    Command(d, 11);
    return EndDoc(d);
  }

 private:
  IOemUni* plugin_ = new IOemUni();
  rh::DriverInterface driver_;
  std::vector<DrvFn> fns_ = rh::DriverStubs::Table();
};

class WholeJobTest : public RenderPluginTest {
 protected:
  static bool WritePng(const fs::path& file, const rh::RgbImage& page) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(page.width);
    image.height = uint32_t(page.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, file.c_str(), 0, page.rgb.data(), 0, nullptr) != 0;
  }
  // The host program on the test's printer, from an argument vector, its output kept.
  static qp::ChildResult RunHost(const fs::path& png) {
    qp::ChildOptions options;
    options.output = qp::ChildOutput::kCapture;
    options.errors = qp::ChildOutput::kCapture;
    return qp::RunProcess({QV_RENDER_HOST, "--plugin", QV_UNI_PLUGIN, "--printer", kPrinter, "--png", png.string()},
                          options);
  }
  void SetUp() override {
    RenderPluginTest::SetUp();
    AddFilePrinter(kOtherPrinter, "QVR800BPort", "out/jobB.prn");
  }
  static std::vector<uint8_t> SpooledOn(const std::string& printer, qp::JobCapture* capture = nullptr) {
    auto captures = qp::SpoolerBench::Captures(printer);
    if (captures.empty()) return {};
    if (capture) *capture = captures.back();
    return qp::SpoolerBench::ReadCapture(captures.back());
  }
  static constexpr const char* kOtherPrinter = "QVR800 B";
};

// One plug-in object prints a document on each of two printers. The first
// job fails (its page abandoned, or a spool write refused mid-job) or its
// device is disabled between its page end and its job end; none of its bytes
// reach the second printer, whose job is the very job the object prints
// alone, and the first printer gets no job unless its job was whole.
TEST_F(WholeJobTest, OnePluginObjectOnTwoPrintersKeepsEachDevicesBytesToItsOwnJob) {
  const rh::RgbImage page = SmallPage(96, 150);
  std::vector<uint8_t> alone;
  {
    SharedPlugin host;
    auto b = host.Start(kOtherPrinter, false);
    ASSERT_TRUE(host.Print(*b, page));
    alone = SpooledOn(kOtherPrinter);
    ASSERT_TRUE(WholeJob(alone));
  }
  enum class Failure { kPageAbandoned, kJobEndNeverCame, kSpoolWriteRefused };
  for (const Failure failure : {Failure::kPageAbandoned, Failure::kJobEndNeverCame, Failure::kSpoolWriteRefused}) {
    SCOPED_TRACE(int(failure));
    qp::PrinterBehaviour behaviour;
    if (failure == Failure::kSpoolWriteRefused) behaviour.faults.failWriteAt = 1;
    ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(kPrinter, behaviour));
    SharedPlugin host;
    auto a = host.Start(kPrinter, true);  // a print file: its cut end leaves bytes waiting
    const int32_t lines = failure == Failure::kPageAbandoned ? 96 : page.height;
    for (int32_t top = 0; top < lines; top += 32) host.Band(*a, page, top, std::min(32, lines - top));
    if (failure != Failure::kPageAbandoned) host.Command(*a, 21);  // the page ends
    if (failure == Failure::kSpoolWriteRefused) host.Command(*a, 11);
    // Disabled, then the document ends. A page that ended whole left nothing
    // waiting (the job's padding fills its last block): that job is whole.
    const bool whole = failure == Failure::kJobEndNeverCame;
    EXPECT_EQ(host.EndDoc(*a), whole);
    qp::JobCapture capture;
    const std::vector<uint8_t> first = SpooledOn(kPrinter, &capture);
    EXPECT_EQ(capture.job.id, a->jobId);
    EXPECT_EQ(capture.ended, whole);
    EXPECT_EQ(capture.delivered, whole);
    if (whole) {
      EXPECT_TRUE(WholeJob(first));
    }

    auto b = host.Start(kOtherPrinter, false);
    ASSERT_TRUE(host.Print(*b, page));
    const std::vector<uint8_t> spooled = SpooledOn(kOtherPrinter, &capture);
    EXPECT_TRUE(capture.delivered);
    std::string diff;
    EXPECT_TRUE(test::EqualApartFromTimeStamps(spooled, alone, &diff)) << diff;
    EXPECT_TRUE(WholeJob(spooled));
  }
}

// A page that never ended leaves the spool no job, on both outputs (print
// file and print job), whether the host disables the device after some
// bands or after all of them, or a band wider than the platen refuses the
// page; a device reset onto a new one hands the job on and prints whole.
TEST_F(WholeJobTest, AnAbandonedPageLeavesTheSpoolNoJob) {
  const rh::RgbImage page = SmallPage(96, 150);
  for (const bool filePort : {false, true}) {
    for (const int32_t bands : {1, 5}) {
      SCOPED_TRACE(testing::Message() << (filePort ? "print file" : "print job") << ", " << bands << " bands");
      SharedPlugin host;
      auto d = host.Start(kPrinter, filePort);
      for (int32_t b = 0; b < bands; ++b)
        ASSERT_EQ(host.Band(*d, page, 32 * b, std::min(32, page.height - 32 * b)), qp::kSOk);
      EXPECT_FALSE(host.EndDoc(*d));  // disabled without the page end, then ended
      qp::JobCapture capture;
      SpooledOn(kPrinter, &capture);
      EXPECT_EQ(capture.job.id, d->jobId);
      EXPECT_FALSE(capture.delivered);
      EXPECT_FALSE(capture.ended);
      EXPECT_EQ(TempFilesLeft(), 0u);
    }
  }
  {
    SCOPED_TRACE("a band wider than the platen");
    SharedPlugin host;
    auto d = host.Start(kPrinter, false);
    ASSERT_EQ(host.Band(*d, page, 0, 32), qp::kSOk);
    EXPECT_EQ(host.Band(*d, page, 32, 32, 8401), qp::kEFail);
    host.Command(*d, 21);
    host.Command(*d, 11);
    EXPECT_FALSE(host.EndDoc(*d));
    EXPECT_FALSE(qp::SpoolerBench::Captures(kPrinter).back().delivered);
  }
  {
    SCOPED_TRACE("reset onto a new device");
    rh::RenderOptions o = Options();
    o.resetPdev = true;
    const rh::RenderResult r = rh::RunRenderJob(o, page);
    EXPECT_TRUE(r.failedStep.empty()) << r.failedStep;
    EXPECT_FALSE(r.aborted);
    qp::JobCapture capture;
    EXPECT_TRUE(WholeJob(SpooledOn(kPrinter, &capture)));
    EXPECT_TRUE(capture.delivered);
  }
}

// A spooler that refuses the n-th write, at every n of a job: nothing after
// the hole is sent, the job fails and the host aborts it, so nothing reaches
// the printer; one that takes only part of the n-th write gets the rest in
// the next and prints the job whole.
TEST_F(WholeJobTest, ASpoolerThatRefusesOrCutsTheNthWriteGetsNoCutJob) {
  const rh::RgbImage page = SmallPage(64, 40);
  const rh::RenderResult reference = rh::RunRenderJob(Options(), page);
  ASSERT_TRUE(reference.failedStep.empty() && !reference.aborted);
  qp::JobCapture capture;
  const std::vector<uint8_t> whole = SpooledOn(kPrinter, &capture);
  ASSERT_TRUE(WholeJob(whole));
  const int64_t writes = int64_t(capture.writeCount);
  ASSERT_GT(writes, 5);  // the header, the layers, the index and dot counts, the end and its padding
  const fs::path port = qp::Machine::Root() / "out/job.prn";
  for (int64_t n = 0; n < writes; ++n) {
    SCOPED_TRACE(n);
    std::error_code ec;
    fs::remove(port, ec);
    qp::PrinterBehaviour behaviour;
    behaviour.faults.failWriteAt = n;
    ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(kPrinter, behaviour));
    rh::RenderResult r = rh::RunRenderJob(Options(), page);
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.failedStep.empty());
    SpooledOn(kPrinter, &capture);
    EXPECT_EQ(capture.job.id, r.jobId);
    EXPECT_FALSE(capture.delivered);
    EXPECT_EQ(capture.writeCount, uint64_t(n + 1)) << "a write after the refused one";
    EXPECT_FALSE(fs::exists(port));

    behaviour.faults = {};
    behaviour.faults.shortWriteAt = n;
    behaviour.faults.shortWriteBytes = 100;
    ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(kPrinter, behaviour));
    r = rh::RunRenderJob(Options(), page);
    EXPECT_TRUE(r.failedStep.empty()) << r.failedStep;
    EXPECT_FALSE(r.aborted);
    const std::vector<uint8_t> spooled = SpooledOn(kPrinter, &capture);
    EXPECT_TRUE(capture.delivered);
    std::string diff;
    EXPECT_TRUE(test::EqualApartFromTimeStamps(spooled, whole, &diff)) << diff;
  }
  EXPECT_EQ(TempFilesLeft(), 0u);
}

// The rendering host as a program: a document whose spool write the spooler
// refuses is aborted and the program exits 1 (with or without a messenger,
// whatever the plug-in showed); the same document on a sound spooler exits 0.
TEST_F(WholeJobTest, TheHostProgramExitsWithAFailureForARefusedSpoolWrite) {
  const fs::path png = root_.path() / "page.png";
  ASSERT_TRUE(WritePng(png, SmallPage(96, 150)));
  qp::SetMachineOsVersion(qp::OsVersionInfo{qp::kProductWorkstation, 10, 0, 19045});  // no box: the messenger road
  EXPECT_EQ(RunHost(png).exitCode, 0u);
  qp::JobCapture capture;
  EXPECT_TRUE(WholeJob(SpooledOn(kPrinter, &capture)));
  EXPECT_TRUE(capture.delivered);
  qp::PrinterBehaviour behaviour;
  behaviour.faults.failWriteAt = 2;
  ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(kPrinter, behaviour));
  const qp::ChildResult refused = RunHost(png);
  EXPECT_EQ(refused.exitCode, 1u);
  // The run names what failed, and its last line what the status means.
  EXPECT_NE(refused.errors.find("WritePrinter failed (0x80004005)"), std::string::npos) << refused.errors;
  EXPECT_NE(refused.errors.find("qv_render_host: exit status 1: the job failed"), std::string::npos) << refused.errors;
  SpooledOn(kPrinter, &capture);
  EXPECT_FALSE(capture.delivered);
  EXPECT_FALSE(capture.ended);
}

// The rendering host killed mid-page (the seam ends it at a write, as a kill
// would) leaves its layer streams in the private folder with nobody holding
// them: the next job's own streams sweep them, so killed jobs never fill it.
TEST_F(WholeJobTest, AHostKilledMidPageLeavesNothingPastTheNextJob) {
  if (!qp::fault::ReadsEnvironment())
    GTEST_SKIP() << "the kill is planned through QV_FAULT_PLAN (QV_TEST_SEAMS builds)";
  const fs::path png = root_.path() / "page.png";
  ASSERT_TRUE(WritePng(png, SmallPage(96, 150)));
  auto run = [&](const std::string& plan) {
    qp::ChildOptions options;
    options.output = qp::ChildOutput::kDiscard;
    options.errors = qp::ChildOutput::kDiscard;
    if (!plan.empty()) options.environment.push_back(std::string(qp::fault::kPlanVariable) + "=" + plan);
    return qp::RunProcess({QV_RENDER_HOST, "--plugin", QV_UNI_PLUGIN, "--printer", kPrinter, "--png", png.string()},
                          options)
        .exitCode;
  };
  qp::SetMachineOsVersion(qp::OsVersionInfo{qp::kProductWorkstation, 10, 0, 19045});
  // The job is ended at its first, second... write until one end falls
  // mid-page, while its three layer streams exist (each earlier end left
  // none: it came before them).
  bool midPage = false;
  for (int nth = 1; nth <= 400 && !midPage; ++nth) {
    const uint32_t killed = run("calls=write;nth=" + std::to_string(nth) + ";action=end");
    ASSERT_EQ(killed, 128u + SIGKILL) << "the job ran to its end before write " << nth;
    midPage = TempFilesLeft() > 0;
  }
  ASSERT_TRUE(midPage);
  ASSERT_EQ(TempFilesLeft(), 3u) << "the killed job's three layer streams";
  EXPECT_EQ(run(""), 0u);
  EXPECT_EQ(TempFilesLeft(), 0u) << "the next job swept them";
}

// The host program hands the plug-in the device page, as the driver host's
// surface does: a picture wider and taller than the platen prints cut to the
// platen's page, as the one-call road places it, and its job is the job of
// the same picture cut by hand; the plug-in never sees a band wider than its
// platen.
TEST_F(WholeJobTest, TheHostProgramCutsAPictureLargerThanThePlatenToItsPage) {
  OemPdev records;
  records.platenId = 203;  // the host's default platen command
  PrivateDevmode dm{};
  InitPrivateDevmode(&dm);
  ASSERT_GE(MakeJobRecords(records, dm), 0);
  const int32_t width = records.printAreaParam.platen.width, height = records.printAreaParam.platen.height;
  const rh::RgbImage large = SmallPage(width + 136, height + 70);
  rh::RgbImage cut{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(&cut.rgb[size_t(y) * size_t(width) * 3], &large.rgb[size_t(y) * size_t(large.width) * 3],
                size_t(width) * 3);
  const fs::path largePng = root_.path() / "large.png", cutPng = root_.path() / "cut.png";
  ASSERT_TRUE(WritePng(largePng, large));
  ASSERT_TRUE(WritePng(cutPng, cut));
  qp::SetMachineOsVersion(qp::OsVersionInfo{qp::kProductWorkstation, 10, 0, 19045});
  const qp::ChildResult run = RunHost(largePng);
  EXPECT_EQ(run.exitCode, 0u) << run.errors;
  EXPECT_NE(run.errors.find("larger than the platen's page: printed cut to " + std::to_string(width) + " x " +
                            std::to_string(height)),
            std::string::npos)
      << run.errors;
  qp::JobCapture capture;
  const std::vector<uint8_t> cutByHost = SpooledOn(kPrinter, &capture);
  EXPECT_TRUE(capture.delivered);
  EXPECT_TRUE(WholeJob(cutByHost));
  ASSERT_EQ(RunHost(cutPng).exitCode, 0u);
  std::string diff;
  EXPECT_TRUE(test::EqualApartFromTimeStamps(cutByHost, SpooledOn(kPrinter), &diff)) << diff;
}

}  // namespace
}  // namespace qv::driver

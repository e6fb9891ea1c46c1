// The main job's second road: the sample artwork as a PNG, printed through the
// rendering plug-in by qv_render_host to a spooler printer on the file port
// "QVR800FPort", compared with the direct road (the same records straight
// into the image-processing library) apart from time stamps.
//
//   driver-road [--out DIR] [--host qv_render_host] [--plugin QVR800Uni.so] [--band LINES]   (--help says more)
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "example/example_support.h"
#include "driver/private_devmode.h"
#include "job/imgprcs_api.h"
#include "platform/checked_file.h"
#include "modelfiles/model_files.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/process.h"
#include "platform/program_options.h"
#include "platform/spooler.h"
#include "driver/render_job.h"
#include "sample_artwork.h"
#include "streamreader/stream_reader.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

namespace {

constexpr char kPrinter[] = "QVR800";
constexpr char kPort[] = "QVR800FPort";
// Both roads must carry this same name: the host gets it as `--document`, the direct road writes
// it into `szJobName`.
constexpr char kDocument[] = "sample page";
constexpr uint32_t kPlatenId = 205;  // the "14x16.5" row of the installed table

// Draws and writes the page band by band, so only `bandLines` rows are in memory at a time.
// Returns false if the file cannot be opened, libpng reports an error or closing fails.
bool WriteArtworkPng(const fs::path& file, int bandLines) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // An error in a later libpng call jumps back to this `setjmp`, which then returns nonzero, so
  // one branch serves both failed creation and failed writing.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  const int w = qv::sample::kPageWidth, h = qv::sample::kPageHeight;
  png_init_io(png, f);
  // Level 1 favours speed over file size; PNG is lossless, so the pixels the host reads are the
  // same at any level.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> band(size_t(w) * 3 * size_t(bandLines));
  for (int top = 0; top < h; top += bandLines) {
    // The last band is cut to the rows left: with 64-line bands, a page of 150 rows would give 64,
    // 64 and 22.
    const int n = std::min(bandLines, h - top);
    qv::sample::DrawBand(band.data(), w, top, n, h);
    for (int y = 0; y < n; ++y) png_write_row(png, band.data() + size_t(y) * size_t(w) * 3);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only on closing, so a full disk can first show up here.
  return std::fclose(f) == 0;
}

// The direct road with the records the plug-in's mapping gives the printer's
// default devmode on the file port, the platen command and the document name.
bool DirectRoad(int bandLines, std::vector<uint8_t>* out) {
  // Builds the records through `MakeJobRecords`, then drives the library in the order open, bands
  // from top to bottom, end page, close. The output gathers in `host` and is handed over even when
  // a step failed; only the return value tells success.
  qv::driver::PrivateDevmode dm{};
  qv::driver::InitPrivateDevmode(&dm);
  dm.bFilePort = 1;
  qv::driver::OemPdev records;
  records.platenId = int32_t(kPlatenId);
  std::snprintf(records.printAreaParam.szJobName, sizeof records.printAreaParam.szJobName, "%s", kDocument);
  if (qv::driver::MakeJobRecords(records, dm) < 0) return false;
  // Set after the mapping, so one copy stands whatever `MakeJobRecords` wrote there.
  records.printAreaParam.iCopies = 1;
  QvPrintAreaRecord area;
  QvImgProcessRecord param;
  // The library has its own record types; these byte copies rely on each pair sharing one layout.
  std::memcpy(&area, &records.printAreaParam, sizeof area);
  std::memcpy(&param, &records.imgProcessParam, sizeof param);
  qv::test::CollectingHost host;
  const int w = qv::sample::kPageWidth, h = qv::sample::kPageHeight;
  int32_t rc = 0;
  void* job = OpenTVImgProcessParam(area, param, w, &host, &qv::test::CollectingHost::Callback, &rc);
  if (rc < 0) return false;
  std::vector<uint8_t> band(size_t(w) * 3 * size_t(bandLines));
  for (int top = 0; top < h && rc >= 0; top += bandLines) {
    const int n = std::min(bandLines, h - top);
    qv::sample::DrawBand(band.data(), w, top, n, h);
    // Rebuilt for each band because the height `n` shrinks on the last one.
    QvBandHeader header{40, w, n, 1, 24, 0, 0, 0, 0, 0, 0};
    rc = TVImgProcess(job, band.data(), &header, top, records.printAreaParam.bColorToWhite,
                      records.imgProcessParam.bPureCMYK);
  }
  // The page is ended only if every band went through. Otherwise `e` keeps the band's error, so
  // the job is still closed below but the result is false.
  const int32_t e = rc >= 0 ? TVEndPage(job, records.printAreaParam.bColorToWhite) : rc;
  const int32_t c = CloseTVImgProcessParam(job);
  *out = host.output;
  return e >= 0 && c >= 0;
}

}  // namespace

// Sets up the machine folder, model files and spooler printer, runs the host, renders the direct
// road in this process and compares the two outputs. Returns 0 only if they are equal; each failed
// step prints its reason and returns 1.
int Run(fs::path out, fs::path host, fs::path plugin, int bandLines) {
  // Absolute paths name the same files for the child process, whatever folder it runs in.
  out = fs::absolute(out);
  host = fs::absolute(host);
  plugin = fs::absolute(plugin);
  const fs::path root = out / "machine";
  // This comes before the model files, memory figures and printer are set up, since they belong to
  // the machine it makes afresh.
  if (!qv::example::FreshMachine(root)) return 1;
  if (qv::modelfiles::WriteModelFilesToDriverDirectory().empty()) {
    std::fprintf(stderr, "cannot write the model files\n");
    return 1;
  }
  // Memory figures fixed in the machine root, so both roads write the same system record.
  qp::SetMachineMemoryStatus(qp::MemoryStatus{8ull << 30, 4ull << 30, 100ull << 30});
  qp::DriverInfo driver;
  driver.name = "Velmora QVR800";
  qp::PortInfo port;
  port.name = kPort;
  port.kind = qp::PortKind::kFile;
  // Kept relative, because it is joined to `root` below to find the delivered file; an absolute
  // path would replace `root` in that join.
  port.outputPath = "out/driver-road.prn";
  qp::PrinterInfo printer;
  printer.name = kPrinter;
  printer.driver = driver.name;
  printer.port = kPort;
  // The printer names its driver and port, so both are added before it; the first failure skips
  // the rest.
  if (!qp::Spooler::AddPrinterDriver(driver) || !qp::Spooler::AddPort(port) || !qp::Spooler::AddPrinter(printer)) {
    std::fprintf(stderr, "cannot set up the spooler printer\n");
    return 1;
  }

  const fs::path png = out / "sample-artwork.png";
  if (!WriteArtworkPng(png, bandLines)) {
    std::fprintf(stderr, "cannot write %s\n", png.c_str());
    return 1;
  }
  // The host runs from an argument vector: no shell reads the paths, whatever they are named.
  qp::ChildOptions quiet;
  // The host's messages are held back and shown only if it fails, which keeps a good run to one
  // line.
  quiet.output = qp::ChildOutput::kCapture;
  quiet.errors = qp::ChildOutput::kCapture;
  // Platen, document name and band height repeat what `DirectRoad` uses; a difference in any of
  // them could make the outputs differ for reasons unrelated to the plug-in.
  const qp::ChildResult hostRun = qp::RunProcess(
      {host.string(), "--plugin", plugin.string(), "--printer", kPrinter, "--png", png.string(), "--platen",
       std::to_string(kPlatenId), "--document", kDocument, "--band-height", std::to_string(bandLines)},
      quiet);
  // A host that never started has no exit status to report, so that case prints `error` instead.
  if (!hostRun.started || hostRun.exitCode != 0) {
    std::fprintf(stderr, "%s%s", hostRun.output.c_str(), hostRun.errors.c_str());
    if (hostRun.started)
      std::fprintf(stderr, "%s ended with exit status %u\n", host.c_str(), hostRun.exitCode);
    else
      std::fprintf(stderr, "%s\n", hostRun.error.c_str());
    return 1;
  }
  const fs::path delivered = root / port.outputPath;
  std::ifstream in(delivered, std::ios::binary);
  // A file that cannot be opened gives an empty vector here, not an error, and reaches the
  // comparison as zero bytes.
  const std::vector<uint8_t> driverRoad((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> directRoad;
  if (!DirectRoad(bandLines, &directRoad)) {
    std::fprintf(stderr, "the direct road failed\n");
    return 1;
  }
  std::string message;
  // Written before the comparison, so both print files are there to inspect when they differ.
  if (!qv::platform::WriteWholeFile(
          out / "direct-road.prn",
          std::string_view(reinterpret_cast<const char*>(directRoad.data()), directRoad.size()), &message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  std::string diff;
  const bool equal = qv::test::EqualApartFromTimeStamps(driverRoad, directRoad, &diff);
  std::printf("driver road: %s, %zu bytes; %s\n", delivered.c_str(), driverRoad.size(),
              equal ? "equal to the direct road apart from time stamps" : ("differs: " + diff).c_str());
  return equal ? 0 : 1;
}

int main(int argc, char** argv) {
  fs::path out = "driver-road-out", host = QV_RENDER_HOST, plugin = QV_UNI_PLUGIN;
  int bandLines = 64;
  qp::ProgramOptions args(
      "driver-road",
      "The main job's driver road: writes the sample artwork as a PNG into DIR, prints it with the render host "
      "through the rendering plug-in to a stand-in spooler printer on the file port \"QVR800FPort\" (machine "
      "root DIR/machine, made afresh), renders the same records straight through the image-processing library "
      "into DIR/direct-road.prn and says in one line whether both are equal apart from time stamps.");
  // The lower limit of 1 for `--band` matters: the band loops advance by this value and would
  // never end with 0.
  args.Path("--out", "DIR", "the output folder (default driver-road-out in the current folder)", &out)
      .Path("--host", "PATH", "the render host qv_render_host (default the built one)", &host)
      .Path("--plugin", "PATH", "the rendering plug-in QVR800Uni.so (default the built one)", &plugin)
      .Number("--band", "LINES", "lines a band on both roads, 64 by default", &bandLines, 1, qv::sample::kPageHeight)
      .Exit(1, "the roads differ, or one failed: the lines before say why (a negative code: qvcode CODE)");
  // The lambda captures by reference, so `Run` gets the values the options stored, not the
  // defaults.
  return args.Main(argc, argv, [&] { return Run(out, host, plugin, bandLines); });
}

// The main job's second road: the sample artwork as a PNG, printed through the
// rendering plug-in by qv_render_host to a spooler printer on the file port
// "QVR800FPort", compared with the direct road (the same records straight
// into the image-processing library) apart from time stamps.
//
//   driver-road --out DIR --host qv_render_host --plugin QVR800Uni.so [--band LINES]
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
#include "platform/spooler.h"
#include "driver/render_job.h"
#include "sample_artwork.h"
#include "streamreader/stream_reader.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

namespace {

constexpr char kPrinter[] = "QVR800";
constexpr char kPort[] = "QVR800FPort";
constexpr char kDocument[] = "sample page";
constexpr uint32_t kPlatenId = 205;  // the "14x16.5" row of the installed table

bool WriteArtworkPng(const fs::path& file, int bandLines) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  const int w = qv::sample::kPageWidth, h = qv::sample::kPageHeight;
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> band(size_t(w) * 3 * size_t(bandLines));
  for (int top = 0; top < h; top += bandLines) {
    const int n = std::min(bandLines, h - top);
    qv::sample::DrawBand(band.data(), w, top, n, h);
    for (int y = 0; y < n; ++y) png_write_row(png, band.data() + size_t(y) * size_t(w) * 3);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// The direct road with the records the plug-in's mapping gives the printer's
// default devmode on the file port, the platen command and the document name.
bool DirectRoad(int bandLines, std::vector<uint8_t>* out) {
  qv::driver::PrivateDevmode dm{};
  qv::driver::InitPrivateDevmode(&dm);
  dm.bFilePort = 1;
  qv::driver::OemPdev records;
  records.platenId = int32_t(kPlatenId);
  std::snprintf(records.printAreaParam.szJobName, sizeof records.printAreaParam.szJobName, "%s", kDocument);
  if (qv::driver::MakeJobRecords(records, dm) < 0) return false;
  records.printAreaParam.iCopies = 1;
  QvPrintAreaRecord area;
  QvImgProcessRecord param;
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
    QvBandHeader header{40, w, n, 1, 24, 0, 0, 0, 0, 0, 0};
    rc = TVImgProcess(job, band.data(), &header, top, records.printAreaParam.bColorToWhite,
                      records.imgProcessParam.bPureCMYK);
  }
  const int32_t e = rc >= 0 ? TVEndPage(job, records.printAreaParam.bColorToWhite) : rc;
  const int32_t c = CloseTVImgProcessParam(job);
  *out = host.output;
  return e >= 0 && c >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out = "driver-road-out", host, plugin;
  int bandLines = 64;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--out")
      out = argv[i + 1];
    else if (a == "--host")
      host = argv[i + 1];
    else if (a == "--plugin")
      plugin = argv[i + 1];
    else if (a == "--band")
      bandLines = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: %s --out DIR --host PATH --plugin PATH [--band LINES]\n", argv[0]);
      return 2;
    }
  }
  if (host.empty() || plugin.empty()) {
    std::fprintf(stderr, "usage: %s --out DIR --host PATH --plugin PATH [--band LINES]\n", argv[0]);
    return 2;
  }
  out = fs::absolute(out);
  host = fs::absolute(host);
  plugin = fs::absolute(plugin);
  const fs::path root = out / "machine";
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
  port.outputPath = "out/driver-road.prn";
  qp::PrinterInfo printer;
  printer.name = kPrinter;
  printer.driver = driver.name;
  printer.port = kPort;
  if (!qp::Spooler::AddPrinterDriver(driver) || !qp::Spooler::AddPort(port) || !qp::Spooler::AddPrinter(printer)) {
    std::fprintf(stderr, "cannot set up the spooler printer\n");
    return 1;
  }

  const fs::path png = out / "sample-artwork.png";
  if (!WriteArtworkPng(png, bandLines)) {
    std::fprintf(stderr, "cannot write %s\n", png.c_str());
    return 1;
  }
  const std::string command = "'" + host.string() + "' --plugin '" + plugin.string() + "' --printer " + kPrinter +
                              " --png '" + png.string() + "' --platen " + std::to_string(kPlatenId) + " --document '" +
                              kDocument + "' --band-height " + std::to_string(bandLines);
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "qv_render_host failed\n");
    return 1;
  }
  const fs::path delivered = root / port.outputPath;
  std::ifstream in(delivered, std::ios::binary);
  const std::vector<uint8_t> driverRoad((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> directRoad;
  if (!DirectRoad(bandLines, &directRoad)) {
    std::fprintf(stderr, "the direct road failed\n");
    return 1;
  }
  std::string message;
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

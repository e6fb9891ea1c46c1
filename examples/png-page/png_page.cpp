// The main job's PNG road: writes the sample page as a 24-bit PNG file,
// prints it with QVR800PrintFile (placed 1:1, into a print file) and prints
// the same lines as RGB bands of 600 lines with QVR800ProcessImage; the two
// print files must be equal, time stamps aside. Every line of the page is
// compared, the placement's last one included.
//
//   png-page [--out DIR] [--library PATH] [--api PATH]
#include <dlfcn.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "example/example_support.h"
#include "platform/program_options.h"
#include "example/png_rows.h"
#include "QVR800Api.h"
#include "modelapi/options.h"
#include "modelfiles/model_files.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "qvr800/qvr800_model.h"
#include "records/record_framing.h"
#include "sample_artwork.h"

namespace fs = std::filesystem;

namespace {

bool WriteSamplePng(const fs::path& path, int w, int h) {
  return qv::example::WriteRgbPng(path, w, h, 1, [&](int y, uint8_t* line) { qv::sample::DrawBand(line, w, y, 1, h); });
}

// The job time of the start and end records and the driver-settings time zeroed.
std::vector<uint8_t> WithoutTimes(std::vector<uint8_t> bytes) {
  qv::img::RecordWalker walk(bytes.data(), bytes.size());
  qv::img::RecordView r;
  while (walk.Next(&r) == 1) {
    if ((r.kind == qv::img::RecordKind::Start || r.kind == qv::img::RecordKind::End) && r.size >= 12)
      std::memset(&bytes[r.offset + 8], 0, 4);
    else if (r.kind == qv::img::RecordKind::Sharp && r.id == 0x2D && r.payloadLength >= 6)
      std::memset(&bytes[r.offset + 10], 0, 4);
  }
  return bytes;
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int Run(fs::path out, const fs::path& library, const fs::path& apiLibrary) {
  out = fs::absolute(out);
  const fs::path root = out / "png-machine";
  if (!qv::example::FreshMachine(root)) return 1;
  // Fixed memory figures: the print data carry them, and both roads must agree.
  qv::platform::MemoryStatus memory;
  memory.totalPhysical = 8ull << 30;
  memory.availablePhysical = 4ull << 30;
  memory.availableVirtual = 100ull << 30;
  qv::platform::SetMachineMemoryStatus(memory);
  const fs::path driverDir = qv::modelfiles::WriteModelFilesToDriverDirectory();
  if (driverDir.empty()) {
    std::fprintf(stderr, "cannot write the model files\n");
    return 1;
  }
  if (!qv::example::InstallLibrary(library, driverDir / "QVR800ImgPrcs.so")) return 1;
  void* dl = qv::example::OpenLibrary(apiLibrary);
  if (!dl) return 1;
  auto checkStatus = qv::example::Find<decltype(&QVR800CheckStatus)>(dl, "QVR800CheckStatus");
  auto printFile = qv::example::Find<decltype(&QVR800PrintFile)>(dl, "QVR800PrintFile");
  auto openPrinter = qv::example::Find<decltype(&QVR800OpenPrinter)>(dl, "QVR800OpenPrinter");
  auto processImage = qv::example::Find<decltype(&QVR800ProcessImage)>(dl, "QVR800ProcessImage");
  auto closePrinter = qv::example::Find<decltype(&QVR800ClosePrinter)>(dl, "QVR800ClosePrinter");
  if (!checkStatus || !printFile || !openPrinter || !processImage || !closePrinter || checkStatus() != 0) {
    std::fprintf(stderr, "QVR800Api is missing exports or its image library\n");
    return 1;
  }

  const int w = qv::sample::kPageWidth, h = qv::sample::kPageHeight;
  const fs::path pngFile = out / "sample-page-24.png";
  if (!WriteSamplePng(pngFile, w, h)) {
    std::fprintf(stderr, "cannot write %s\n", pngFile.c_str());
    return 1;
  }
  QVR800Options options;
  qv::modelapi::ParseOptionsJson(qv::modelapi::qvr800::kDescription, qv::sample::kJobJson,
                                 reinterpret_cast<uint8_t*>(&options));
  const fs::path oneCall = out / "sample-page-png.tvx3", banded = out / "sample-page-bands.tvx3";
  // Both names are checked before any job runs: one that the field cannot
  // carry stops the run with the path named.
  if (!qv::example::SetFileNameField(options.szFileName, banded) ||
      !qv::example::SetFileNameField(options.szFileName, oneCall))
    return 1;

  // One call: the PNG file placed 1:1 on the canvas.
  using Clock = std::chrono::steady_clock;
  const RECT place{0, 0, w - 1, h - 1};
  const std::u16string pngWide = qv::platform::Utf8ToUtf16(pngFile.string());
  const auto t0 = Clock::now();
  int32_t rc = printFile(u"", options, &place, pngWide.c_str(), 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (rc != 0) {
    std::fprintf(stderr, "QVR800PrintFile failed: %d\n", rc);
    return 1;
  }

  // The same lines as RGB bands.
  (void)qv::example::SetFileNameField(options.szFileName, banded);
  QVR800Job* job = nullptr;
  rc = openPrinter(&job, u"", options);
  if (rc != 0) {
    std::fprintf(stderr, "QVR800OpenPrinter failed: %d\n", rc);
    return 1;
  }
  std::vector<uint8_t> band(size_t(w) * 3 * 600);
  for (int top = 0; top < h && rc == 0; top += 600) {
    const int n = std::min(600, h - top);
    qv::sample::DrawBand(band.data(), w, top, n, h);
    rc = processImage(job, QVR800Size{w, n}, band.data(), top);
  }
  const int32_t closeRc = closePrinter(job);
  if (rc != 0 || closeRc != 0) {
    std::fprintf(stderr, "band job failed: band %d, close %d\n", rc, closeRc);
    return 1;
  }
  const std::vector<uint8_t> a = ReadAll(oneCall), b = ReadAll(banded);
  const bool equal = !a.empty() && WithoutTimes(a) == WithoutTimes(b);
  std::printf("%s: %zu bytes from %s with QVR800PrintFile, %s the RGB bands' %zu bytes (time stamps aside), %.2f s\n",
              oneCall.c_str(), a.size(), pngFile.filename().c_str(), equal ? "equal to" : "DIFFERENT from", b.size(),
              seconds);
  dlclose(dl);
  return equal ? 0 : 1;
}

int main(int argc, char** argv) {
  fs::path out = "sample-page-out";
  fs::path library = QV_SAMPLE_LIBRARY;
  fs::path apiLibrary = QV_API_LIBRARY;
  qv::platform::ProgramOptions args(
      "png-page",
      "Writes the sample page as a 24-bit PNG file into DIR, prints it in one call with QVR800PrintFile of "
      "QVR800Api (placed 1:1, into DIR/sample-page-png.tvx3), prints the same lines as RGB bands with "
      "QVR800ProcessImage and checks that both print files are equal apart from time stamps; one summary line. "
      "The machine root is DIR/png-machine, made afresh.");
  args.Path("--out", "DIR", "the output folder (default sample-page-out in the current folder)", &out)
      .Path("--library", "PATH", "the image-processing library to install (default the built one)", &library)
      .Path("--api", "PATH", "the model interface library to load (default the built QVR800Api.so)", &apiLibrary)
      .Exit(1, qv::example::kJobFailed);
  return args.Main(argc, argv, [&] { return Run(out, library, apiLibrary); });
}

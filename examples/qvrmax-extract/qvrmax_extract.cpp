// The QVRmax PNG road read back: draws a black-on-white artwork as a 24-bit
// PNG file, prints it in one call with QVRmaxPrintFile into a print file over
// the stand-in image library in stream mode (which writes every dark pixel as
// a K dot), reads the file back with QVRmaxExtractData and writes its preview
// PNG. The preview must be dark where the artwork is dark and light elsewhere.
//
//   qvrmax-extract [--out DIR] [--api PATH] [--library PATH]
#include <dlfcn.h>
#include <png.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "example/example_support.h"
#include "platform/program_options.h"
#include "example/png_rows.h"
#include "QVRmaxApi.h"
#include "modelapi/options.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "qvrmax/qvrmax_model.h"

namespace fs = std::filesystem;

namespace {

// The artwork, w x h pixels: a black disc on the left, three black bars on
// the right, white elsewhere.
bool Dark(int x, int y, int w, int h) {
  const double dx = x - w * 0.3, dy = y - h * 0.5, r = h * 0.3;
  if (dx * dx + dy * dy < r * r) return true;
  for (int bar = 0; bar < 3; ++bar) {
    const int top = h / 5 + bar * h / 4;
    if (x > w * 0.65 && x < w * 0.9 && y >= top && y < top + h / 10) return true;
  }
  return false;
}

bool WriteArtwork(const fs::path& path, int w, int h) {
  return qv::example::WriteRgbPng(path, w, h, -1, [&](int y, uint8_t* line) {
    for (int x = 0; x < w; ++x) std::memset(&line[size_t(x) * 3], Dark(x, y, w, h) ? 20 : 245, 3);
  });
}

// The picture as 8-bit RGBA rows.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  double Luminance(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    const double a = p[3] / 255.0;  // over a white ground
    auto over = [&](uint8_t c) { return c * a + 255.0 * (1 - a); };
    return 0.299 * over(p[0]) + 0.587 * over(p[1]) + 0.114 * over(p[2]);
  }
};

bool ReadPicture(const fs::path& path, Picture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out->width = int(image.width);
  out->height = int(image.height);
  out->rgba.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

}  // namespace

int Run(fs::path out, const fs::path& apiLibrary, const fs::path& library) {
  out = fs::absolute(out);
  const fs::path root = out / "machine";
  if (!qv::example::FreshMachine(root)) return 1;
  setenv("QV_STUB_MODE", "stream", 1);
  std::error_code ec;
  const fs::path driverDir = qv::platform::Machine::SpoolDriverDirectory();
  fs::create_directories(driverDir, ec);
  if (!qv::example::InstallLibrary(library, driverDir / "QVRmaxImgPrcs.so")) return 1;
  void* dl = qv::example::OpenLibrary(apiLibrary);
  if (!dl) return 1;
  auto checkStatus = qv::example::Find<decltype(&QVRmaxCheckStatus)>(dl, "QVRmaxCheckStatus");
  auto printFile = qv::example::Find<decltype(&QVRmaxPrintFile)>(dl, "QVRmaxPrintFile");
  auto extract = qv::example::Find<decltype(&QVRmaxExtractData)>(dl, "QVRmaxExtractData");
  if (!checkStatus || !printFile || !extract || checkStatus() != 0) {
    std::fprintf(stderr, "QVRmaxApi is missing exports or its image library\n");
    return 1;
  }

  // A 4 x 3 inch artwork placed 2 inches from the platen's corner.
  const int w = 2400, h = 1800, left = 1200, top = 1200;
  const fs::path artwork = out / "qvrmax-artwork.png", printData = out / "qvrmax-artwork.prn",
                 preview = out / "qvrmax-preview.png";
  if (!WriteArtwork(artwork, w, h)) {
    std::fprintf(stderr, "cannot write %s\n", artwork.c_str());
    return 1;
  }
  QVRmaxOptions options;
  qv::modelapi::DefaultOptions(qv::modelapi::qvrmax::kDescription, qv::modelapi::qvrmax::Raw(options));
  if (!qv::example::SetFileNameField(options.szFileName, printData)) return 1;
  std::strcpy(options.szJobName, "qvrmax artwork");
  options.byInk = 0;  // colour ink only
  const RECT place{left, top, left + w - 1, top + h - 1};
  const std::u16string artworkWide = qv::platform::Utf8ToUtf16(artwork.string());
  int32_t rc = printFile(u"", options, place, artworkWide.c_str(), 0);
  if (rc != 0) {
    std::fprintf(stderr, "QVRmaxPrintFile failed: %d\n", rc);
    return 1;
  }

  QVRmaxExtractDataInfo info;
  const std::u16string dataWide = qv::platform::Utf8ToUtf16(printData.string());
  const std::u16string previewWide = qv::platform::Utf8ToUtf16(preview.string());
  rc = extract(dataWide.c_str(), &info, previewWide.c_str(), QVRmaxSize{1600, 2100});
  if (rc != 0) {
    std::fprintf(stderr, "QVRmaxExtractData failed: %d\n", rc);
    return 1;
  }
  Picture picture;
  if (!ReadPicture(preview, &picture) || picture.width <= 0 || picture.height <= 0) {
    std::fprintf(stderr, "cannot read %s\n", preview.c_str());
    return 1;
  }
  // The artwork's cells in the preview: the platen (16 x 21 inches at 600
  // dpi) scaled to the picture. Dark cells must be darker than light ones.
  const double sx = picture.width / 9600.0, sy = picture.height / 12600.0;
  double darkSum = 0, lightSum = 0;
  int darkCount = 0, lightCount = 0;
  for (int y = 0; y < h; y += 25)
    for (int x = 0; x < w; x += 25) {
      // Only cells well inside a dark or a light area.
      bool same = true;
      for (int d = -12; d <= 12 && same; d += 12)
        for (int e = -12; e <= 12 && same; e += 12) same = Dark(x + d, y + e, w, h) == Dark(x, y, w, h);
      if (!same) continue;
      const int px = std::min(picture.width - 1, int((left + x) * sx));
      const int py = std::min(picture.height - 1, int((top + y) * sy));
      const double l = picture.Luminance(px, py);
      (Dark(x, y, w, h) ? darkSum : lightSum) += l;
      ++(Dark(x, y, w, h) ? darkCount : lightCount);
    }
  const double dark = darkSum / std::max(1, darkCount), light = lightSum / std::max(1, lightCount);
  const bool shows = darkCount > 0 && lightCount > 0 && dark + 60 < light;
  std::printf("%s: %d x %d preview of %s (job \"%s\", ink %d): artwork's dark areas %.0f, light areas %.0f -> %s\n",
              preview.c_str(), picture.width, picture.height, printData.filename().c_str(), info.szJobName,
              int(info.byInk), dark, light, shows ? "the dark areas show" : "the dark areas do NOT show");
  dlclose(dl);
  return shows ? 0 : 1;
}

int main(int argc, char** argv) {
  fs::path out = "qvrmax-extract-out";
  fs::path apiLibrary = QV_API_LIBRARY;
  fs::path library = QV_STUB_LIBRARY;
  qv::platform::ProgramOptions args(
      "qvrmax-extract",
      "Prints a black-on-white PNG artwork with QVRmaxPrintFile over the stand-in image library into "
      "DIR/qvrmax-artwork.prn, reads it back with QVRmaxExtractData into the preview DIR/qvrmax-preview.png and "
      "says in one line whether the preview shows the artwork's dark areas. The machine root is DIR/machine, "
      "made afresh.");
  args.Path("--out", "DIR", "the output folder (default qvrmax-extract-out in the current folder)", &out)
      .Path("--api", "PATH", "the model interface library to load (default the built QVRmaxApi.so)", &apiLibrary)
      .Path("--library", "PATH", "the image library to install (default the built stand-in)", &library)
      .Exit(1, qv::example::kJobFailed);
  return args.Main(argc, argv, [&] { return Run(out, apiLibrary, library); });
}

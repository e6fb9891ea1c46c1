// The main job: renders a built-in colour page with white underbase on the
// default 14x16.5 platen into a ".tvx3" print file through the exported C
// interface of QVR800ImgPrcs, loaded from the spool driver directory of a
// fresh machine root, and writes the page preview beside it as a PNG file.
//
//   sample-page [--out DIR] [--band LINES] [--library PATH]   (--help says more)
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "example/example_support.h"
#include "job/imgprcs_api.h"
#include "platform/checked_file.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "platform/program_options.h"
#include "sample_artwork.h"

namespace fs = std::filesystem;

namespace {

// The entry points of the loaded library and its handle. Render uses them in a fixed order:
// version first, open once, band for the strips from the top of the page down, endPage after the
// last one, then close. The pointers are usable only while handle stays open, so dlclose comes
// after the last call through them.
struct Api {
  void* handle = nullptr;
  decltype(&GetInfoVersion) version = nullptr;
  decltype(&OpenTVImgProcessJson) open = nullptr;
  decltype(&TVImgProcess) band = nullptr;
  decltype(&TVEndPage) endPage = nullptr;
  decltype(&CloseTVImgProcessParam) close = nullptr;
};

// Each pointer's type comes from the declaration in imgprcs_api.h, but dlsym looks up by name
// alone and cannot check the signature; hence the version test in Render. One missing export makes
// the whole load fail.
bool Load(const fs::path& path, Api* api) {
  api->handle = qv::example::OpenLibrary(path);
  if (!api->handle) return false;
  api->version = reinterpret_cast<decltype(api->version)>(dlsym(api->handle, "GetInfoVersion"));
  api->open = reinterpret_cast<decltype(api->open)>(dlsym(api->handle, "OpenTVImgProcessJson"));
  api->band = reinterpret_cast<decltype(api->band)>(dlsym(api->handle, "TVImgProcess"));
  api->endPage = reinterpret_cast<decltype(api->endPage)>(dlsym(api->handle, "TVEndPage"));
  api->close = reinterpret_cast<decltype(api->close)>(dlsym(api->handle, "CloseTVImgProcessParam"));
  return api->version && api->open && api->band && api->endPage && api->close;
}

// The host side: stream 0 goes to the file at once, layer streams are kept
// apart until their finish call and then appended.
struct Host {
  std::vector<uint8_t> file;
  std::vector<uint8_t> layers[4];
  // The callback given to open, with the Host itself passed as user. A finish call takes no data:
  // it moves the collected layer into the file, so layers stand there in the order they are
  // finished.
  static int32_t Write(const uint8_t* data, uint32_t length, void* user, int32_t pad, int32_t stream, int32_t finish) {
    auto* h = static_cast<Host*>(user);
    if (stream < 0 || stream > 3) return -1;
    std::vector<uint8_t>& out = stream == 0 ? h->file : h->layers[stream];
    if (finish) {
      // Stream 0 is the file itself, so there is nothing to append.
      if (stream == 0) return -1;
      h->file.insert(h->file.end(), out.begin(), out.end());
      out.clear();
      return 0;
    }
    out.insert(out.end(), data, data + length);
    // Pads the whole destination, not just this piece, to a multiple of four: 10 bytes held become
    // 12. For a layer that is counted from the layer's own start.
    if (pad)
      while (out.size() % 4) out.push_back(0);
    return 0;
  }
};

// Record 0x65 (the preview PNG) and record 0x53 (dot counts) of the file.
bool FindRecords(const std::vector<uint8_t>& f, std::vector<uint8_t>* png, uint32_t dots[8]) {
  // Becomes true for the dot counts only; a missing preview leaves png empty and does not change
  // the result.
  bool found = false;
  // The bound keeps the eight header bytes readable in both branches below.
  for (size_t i = 0; i + 8 <= f.size();) {
    if (f[i] == 0x23 && f[i + 1] == 0x23) {
      const uint16_t id = static_cast<uint16_t>(f[i + 2] << 8 | f[i + 3]);
      // Id 0x31 takes a fixed 8 bytes after its header instead of a length read from it. Other ids
      // hold a big-endian length in bytes 4 to 7.
      const uint32_t len =
          id == 0x31 ? 8u : (uint32_t{f[i + 4]} << 24 | uint32_t{f[i + 5]} << 16 | uint32_t{f[i + 6]} << 8 | f[i + 7]);
      // A record that runs past the end stops the scan before anything of it is copied.
      if (i + 8 + len > f.size()) break;
      if (id == 0x65) png->assign(f.begin() + i + 8, f.begin() + i + 8 + len);
      if (id == 0x53 && len == 136) {
        for (int k = 0; k < 8; ++k) {
          // Eight entries of 16 bytes fill 128 of the 136. The first four bytes of an entry are
          // skipped and its three big-endian counts are added up.
          const uint8_t* e = &f[i + 8 + 16 * k];
          dots[k] = 0;
          for (int s = 0; s < 3; ++s)
            dots[k] += uint32_t{e[4 + 4 * s]} << 24 | uint32_t{e[5 + 4 * s]} << 16 | uint32_t{e[6 + 4 * s]} << 8 |
                       e[7 + 4 * s];
        }
        found = true;
      }
      // The next record starts on a multiple of four after the data: a length of 5 advances by 8 +
      // 8.
      i += 8 + ((len + 3) & ~3u);
    } else if (f[i] == 0x1B) {
      i += (f[i + 4] == 0x40) ? 32 : 16;
    } else {
      // Steps over unknown bytes one at a time until a record mark or 0x1B turns up.
      ++i;
    }
  }
  return found;
}

}  // namespace

// A view without a copy: it holds only while the vector lives and is not changed.
std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int Render(const fs::path& out, int bandLines, const fs::path& library) {
  // A fresh machine: model files and the library in its spool driver directory.
  const fs::path root = fs::absolute(out / "machine");
  if (!qv::example::FreshMachine(root)) return 1;
  const fs::path driverDir = qv::modelfiles::WriteModelFilesToDriverDirectory();
  if (driverDir.empty()) {
    std::fprintf(stderr, "cannot write the model files\n");
    return 1;
  }
  const fs::path installed = driverDir / "QVR800ImgPrcs.so";
  if (!qv::example::InstallLibrary(library, installed)) return 1;
  Api api;
  if (!Load(installed, &api) || api.version() != 1) {
    std::fprintf(stderr, "QVR800ImgPrcs is missing exports or answers another version\n");
    return 1;
  }

  const int w = qv::sample::kPageWidth, h = qv::sample::kPageHeight;
  const char* json = qv::sample::kJobJson;
  Host host;
  int32_t rc = 0;
  // Time spent in the library only (drawing the artwork is not counted).
  using Clock = std::chrono::steady_clock;
  Clock::duration inLibrary{};
  auto t0 = Clock::now();
  void* job = api.open(json, w, &host, &Host::Write, &rc);
  inLibrary += Clock::now() - t0;
  // Both null and the all-ones pointer mean that no job exists, so close must not be called here.
  if (job == nullptr || job == reinterpret_cast<void*>(~uintptr_t{0})) {
    std::fprintf(stderr, "open failed: %d\n", rc);
    return 1;
  }
  std::vector<uint8_t> band(static_cast<size_t>(w) * 3 * bandLines);
  // A failing band ends the loop. With 64 lines, 155 full bands cover 9920 lines and the last one
  // has the remaining 4.
  for (int top = 0; top < h && rc == 0; top += bandLines) {
    const int n = std::min(bandLines, h - top);
    qv::sample::DrawBand(band.data(), w, top, n, h);
    // Carries n rather than bandLines, so the short last band is not read beyond the lines just
    // drawn.
    QvBandHeader header{40, w, n, 1, 24, 0, 0, 0, 0, 0, 0};
    t0 = Clock::now();
    rc = api.band(job, band.data(), &header, top, 0, 0);
    inLibrary += Clock::now() - t0;
  }
  t0 = Clock::now();
  // The page is ended only when all bands went through, but the job is closed either way. closeRc
  // stays separate so that it cannot hide an earlier error.
  if (rc == 0) rc = api.endPage(job, 0);
  const int32_t closeRc = api.close(job);
  inLibrary += Clock::now() - t0;
  const double seconds = std::chrono::duration<double>(inLibrary).count();
  if (rc != 0 || closeRc != 0) {
    std::fprintf(stderr, "job failed: band/end %d, close %d\n", rc, closeRc);
    return 1;
  }

  const fs::path printFile = out / "sample-page.tvx3";
  const fs::path previewFile = out / "sample-page.png";
  std::vector<uint8_t> png;
  uint32_t dots[8] = {};
  const bool counted = FindRecords(host.file, &png, dots);
  std::string message;
  if (!qv::platform::WriteWholeFile(printFile, AsText(host.file), &message) ||
      !qv::platform::WriteWholeFile(previewFile, AsText(png), &message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    dlclose(api.handle);
    return 1;
  }
  const int layers = host.file.size() > 40 ? host.file[2432 + 13] : 0;
  // The counts are picked by their place in the record: W is entry 0, and K, M, C and Y are
  // entries 4 to 7.
  std::printf("%s: %zu bytes, %d layers, dots K %u C %u M %u Y %u W %u, preview %zu bytes, %.2f s\n", printFile.c_str(),
              host.file.size(), layers, dots[4], dots[6], dots[5], dots[7], dots[0], png.size(), seconds);
  dlclose(api.handle);
  // Without a dot-count record the run counts as failed, although both files are already written.
  return counted ? 0 : 1;
}

int main(int argc, char** argv) {
  fs::path out = "sample-page-out";
  fs::path library = QV_SAMPLE_LIBRARY;
  int bandLines = 64;
  qv::platform::ProgramOptions args(
      "sample-page",
      "Renders the built-in sample page (colour artwork with a white underbase on the 14x16.5 platen) through "
      "the exported interface of QVR800ImgPrcs into DIR/sample-page.tvx3, with the page preview "
      "DIR/sample-page.png beside it, on a fresh machine root DIR/machine; prints one summary line.");
  // The lower limit of 1 matters: with 0 lines a band, the loop in Render would never advance.
  args.Path("--out", "DIR", "the output folder (default sample-page-out in the current folder)", &out)
      .Number("--band", "LINES", "lines a band handed to the library, 64 by default", &bandLines, 1,
              qv::sample::kPageHeight)
      .Path("--library", "PATH", "the image-processing library to install and load (default the built one)", &library)
      .Exit(1, qv::example::kJobFailed);
  return args.Main(argc, argv, [&] { return Render(out, bandLines, library); });
}

// Small print files made through the image library's exported C interface,
// loaded by name as a host loads it: the settings as JSON, a page of colour
// gradients with a white patch and a white margin, the streams the library
// hands back joined as a host joins them. The library reads its model files
// from the machine root's driver folder (the caller writes them there).
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "job/imgprcs_api.h"
#include "streamreader/stream_reader.h"

namespace qvtest {

class ImgPrcsPages {
 public:
  explicit ImgPrcsPages(const char* library) : handle_(dlopen(library, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) return;
    open_ = reinterpret_cast<decltype(open_)>(dlsym(handle_, "OpenTVImgProcessJson"));
    band_ = reinterpret_cast<decltype(band_)>(dlsym(handle_, "TVImgProcess"));
    endPage_ = reinterpret_cast<decltype(endPage_)>(dlsym(handle_, "TVEndPage"));
    close_ = reinterpret_cast<decltype(close_)>(dlsym(handle_, "CloseTVImgProcessParam"));
  }
  ~ImgPrcsPages() {
    if (handle_) dlclose(handle_);
  }
  ImgPrcsPages(const ImgPrcsPages&) = delete;
  ImgPrcsPages& operator=(const ImgPrcsPages&) = delete;

  bool loaded() const { return open_ && band_ && endPage_ && close_; }
  std::string error() const { return handle_ ? "missing export" : dlerror(); }

  // The print file of one page (width x height pixels, bands of 32 lines);
  // empty when a call fails (*rc: the failing call's code).
  std::vector<uint8_t> Print(const std::string& json, int32_t width = 240, int32_t height = 160,
                             int32_t* rc = nullptr) {
    int32_t code = 0;
    if (!rc) rc = &code;
    *rc = -1;
    if (!loaded()) return {};
    qv::test::CollectingHost host;
    void* job = open_(json.c_str(), width, &host, &qv::test::CollectingHost::Callback, rc);
    if (!job || job == reinterpret_cast<void*>(~uintptr_t{0})) return {};
    constexpr int32_t kBand = 32;
    std::vector<uint8_t> rgb(size_t(width) * 3 * kBand);
    for (int32_t top = 0; top < height && *rc == 0; top += kBand) {
      const int32_t n = top + kBand <= height ? kBand : height - top;
      for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < width; ++x) {
          uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
          const int32_t line = top + y;
          const bool margin = x < width / 10 || line < height / 10;
          const bool white = x > width / 2 && line < height / 2;
          p[0] = margin || white ? 255 : uint8_t(x * 255 / width);
          p[1] = margin || white ? 255 : uint8_t(line * 255 / height);
          p[2] = margin || white ? 255 : uint8_t((x + line) & 0xFF);
        }
      QvBandHeader header{40, width, n, 1, 24, 0, 0, 0, 0, 0, 0};
      *rc = band_(job, rgb.data(), &header, top, 0, 0);
    }
    if (*rc == 0) *rc = endPage_(job, 0);
    const int32_t closed = close_(job);
    if (*rc == 0) *rc = closed;
    return *rc == 0 ? host.output : std::vector<uint8_t>{};
  }

 private:
  void* handle_ = nullptr;
  decltype(&OpenTVImgProcessJson) open_ = nullptr;
  decltype(&TVImgProcess) band_ = nullptr;
  decltype(&TVEndPage) endPage_ = nullptr;
  decltype(&CloseTVImgProcessParam) close_ = nullptr;
};

}  // namespace qvtest

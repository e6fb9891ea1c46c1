// A stand-in for QVR800AdUi: AdvancedDlg writes the record it received to
// "adui-call.bin" beside itself, then confirms with new tolerance and
// saturation values, as a user pressing OK would.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "QVR800AdUi.h"

extern "C" __attribute__((visibility("default"))) int32_t AdvancedDlg(AdvancedSettings* s, int32_t language) {
  Dl_info info{};
  if (!s || !dladdr(reinterpret_cast<void*>(&AdvancedDlg), &info) || !info.dli_fname) return 0;
  std::string path = info.dli_fname;
  path = path.substr(0, path.rfind('/') + 1) + "adui-call.bin";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(s, sizeof *s, 1, f);
    std::fwrite(&language, sizeof language, 1, f);
    std::fclose(f);
  }
  s->iTolerancePlusOne = 40;
  s->iSaturation = 7;
  return 1;
}

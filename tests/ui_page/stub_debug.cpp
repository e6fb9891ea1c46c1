// A stand-in for the optional debug-dialog library: VLTVDebugDlg switches the
// block on with mode index 3 and writes the parameters it received to
// "ddlg-call.bin" beside itself.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/private_devmode.h"

extern "C" __attribute__((visibility("default"))) int32_t VLTVDebugDlg(qv::driver::DebugSettingsBlock* block,
                                                                       int32_t* params) {
  Dl_info info{};
  if (!block || !params || !dladdr(reinterpret_cast<void*>(&VLTVDebugDlg), &info) || !info.dli_fname) return 0;
  std::string path = info.dli_fname;
  path = path.substr(0, path.rfind('/') + 1) + "ddlg-call.bin";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(params, sizeof(int32_t), 10, f);
    std::fclose(f);
  }
  block->dwEnable = 1;
  block->iModeIndex = 3;
  return 1;
}

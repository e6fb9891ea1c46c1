// A stand-in for the optional debug-dialog library: VLTVDebugDlg switches the
// block on with mode index 3 and writes the parameters it received to
// "ddlg-call.bin" in the machine root's temporary folder (never beside
// itself: it lies in the build tree).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "driver/private_devmode.h"
#include "platform/machine.h"

extern "C" __attribute__((visibility("default"))) int32_t VLTVDebugDlg(qv::driver::DebugSettingsBlock* block,
                                                                       int32_t* params) {
  if (!block || !params) return 0;
  const std::filesystem::path folder = qv::platform::Machine::TempDirectory();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (std::FILE* f = std::fopen((folder / "ddlg-call.bin").c_str(), "wb")) {
    std::fwrite(params, sizeof(int32_t), 10, f);
    std::fclose(f);
  }
  block->dwEnable = 1;
  block->iModeIndex = 3;
  return 1;
}

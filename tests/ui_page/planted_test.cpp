// The debug library is found by its bare name in the program's folder and the
// system directory only: one planted in the current folder is never loaded.
// This program lives in a folder of its own, without the library beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "driver/settings_page.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "platform/ui/testing.h"
#include "ui_host/ui_host.h"

namespace qv::driver {
namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace ut = qv::platform::uitest;

TEST(SettingsPageDebugLibrary, OnlyTheProgramAndSystemDirectoriesAreSearched) {
  ut::Reset();
  qp::ScopedMachineRoot root;
  modelfiles::WriteModelFilesToDriverDirectory();
  ASSERT_FALSE(fs::exists(fs::read_symlink("/proc/self/exe").parent_path() / "QVR800ddlg.so"));
  const fs::path planted = root.path() / "cwd";
  fs::create_directories(planted);
  fs::copy_file(QV_DDLG_STUB, planted / "QVR800ddlg.so");
  const fs::path before = fs::current_path();
  fs::current_path(planted);
  auto sheet = std::make_unique<uihost::DocumentSheet>("QVR800", kUiModuleName);
  ASSERT_EQ(uihost::AddSettingsPageGlue(*sheet, 1033), 1);
  qp::WindowHandle page = sheet->Pages()[0].window;
  auto debugDefault = [&] {
    ut::SetKeyDown(qp::kVkLShift, true);
    ut::SetKeyDown(qp::kVkControl, true);
    ut::Click(qp::GetDlgItem(page, kIdDefault));
    ut::ResetKeys();
  };
  const fs::path callRecord = qp::Machine::TempDirectory() / "ddlg-call.bin";
  debugDefault();
  EXPECT_EQ(+sheet->Devmode().debug.iModeIndex, 0);
  EXPECT_FALSE(fs::exists(callRecord)) << "the planted library was called";
  // In the system directory it is found.
  fs::copy_file(QV_DDLG_STUB, qp::Machine::SystemDirectory() / "QVR800ddlg.so");
  debugDefault();
  EXPECT_EQ(+sheet->Devmode().debug.iModeIndex, 3);
  EXPECT_TRUE(fs::exists(callRecord));
  sheet.reset();
  fs::current_path(before);
  ut::Reset();
}

}  // namespace
}  // namespace qv::driver

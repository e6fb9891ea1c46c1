// qvr800view [FILE] | qvr800view --save FILE: loads QVR800QDlg.so from the
// program's own folder and shows the viewer. Without --save it calls mode 0
// (the viewer reads FILE from this process's command line, or shows the Open
// dialog); with --save it calls mode 1 for FILE. Prints the result and ends
// with it as the exit status (a usage error is 64, as 2 is the dialog's
// Close; a library that cannot be loaded 70). --help says more.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "QVR800QDlg.h"
#include "platform/code_page.h"
#include "platform/dynlib.h"
#include "platform/program_options.h"

namespace {
constexpr int kExitUsage = 64;
constexpr int kExitNoLibrary = 70;
}  // namespace

int main(int argc, char** argv) {
  QuickArgs args{};
  std::filesystem::path save;
  std::string file;
  qv::platform::ProgramOptions options(
      "qvr800view",
      "Shows a print file in the print-data viewer (QVR800QDlg.so beside this program): the job's settings and "
      "its preview on the platen. Without FILE the viewer's Open dialog asks for one. QVR_UI_BACKEND=gtk shows "
      "the window on the display.");
  options.Argument("FILE", "the print file to show", &file, false)
      .Path("--save", "FILE", "check FILE and offer it for saving (the viewer's mode 1) instead of showing it", &save)
      .UsageStatus(kExitUsage)
      .Exit(0, "the viewer ended without a choice")
      .Exit(1, "the file was saved (Save)")
      .Exit(2, "the viewer was closed (Close)")
      .Exit(kExitNoLibrary, "QVR800QDlg.so cannot be loaded or has no QVR800Quick")
      .Note(
          "The first line printed is the viewer's result; a negative result is a failure code, which "
          "qvcode CODE explains, and the exit status is then 256 plus the code (255 for -1).");
  int status = 0;
  if (!options.Parse(argc, argv, &status)) return status;
  if (!save.empty()) {
    if (!file.empty()) return options.UsageError("FILE and --save exclude one another");
    const std::u16string path = qv::platform::Utf8ToUtf16(save.string());
    if (path.size() >= sizeof args.szPath / sizeof args.szPath[0])
      return options.UsageError("the path is too long: " + save.string());
    args.nMode = 1;
    std::copy(path.begin(), path.end(), args.szPath);
  }
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path library = self.parent_path() / "QVR800QDlg.so";
  qv::platform::ModuleHandle module = qv::platform::LoadModule(library.string());
  if (!module) {
    std::fprintf(stderr, "qvr800view: cannot load %s\n", library.c_str());
    return options.End(kExitNoLibrary);
  }
  auto quick = reinterpret_cast<QVR800QuickFn>(qv::platform::FindExportByOrdinal(module, 1));
  if (!quick) {
    std::fprintf(stderr, "qvr800view: QVR800Quick missing\n");
    qv::platform::FreeModule(module);
    return options.End(kExitNoLibrary);
  }
  const int32_t result = quick(&args);
  qv::platform::FreeModule(module);
  std::printf("%d\n", result);
  std::fflush(stdout);
  if (result < 0) std::fprintf(stderr, "qvr800view: the viewer failed with %d (qvcode %d tells why)\n", result, result);
  return result & 0xFF;
}

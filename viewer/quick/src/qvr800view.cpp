// qvr800view [FILE] | qvr800view --save FILE: loads QVR800QDlg.so from the
// program's own folder and shows the viewer. Without --save it calls mode 0
// (the viewer reads FILE from this process's command line, or shows the Open
// dialog); with --save it calls mode 1 for FILE. Prints the result and ends
// with it as the exit status.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "QVR800QDlg.h"
#include "platform/code_page.h"
#include "platform/dynlib.h"

int main(int argc, char** argv) {
  QuickArgs args{};
  if (argc >= 2 && std::strcmp(argv[1], "--save") == 0) {
    if (argc != 3) {
      std::fprintf(stderr, "usage: qvr800view [FILE] | qvr800view --save FILE\n");
      return 64;
    }
    const std::u16string path = qv::platform::Utf8ToUtf16(argv[2]);
    if (path.size() >= 260) {
      std::fprintf(stderr, "qvr800view: path too long\n");
      return 64;
    }
    args.nMode = 1;
    std::copy(path.begin(), path.end(), args.szPath);
  }
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path library = self.parent_path() / "QVR800QDlg.so";
  qv::platform::ModuleHandle module = qv::platform::LoadModule(library.string());
  if (!module) {
    std::fprintf(stderr, "qvr800view: cannot load %s\n", library.c_str());
    return 70;
  }
  auto quick = reinterpret_cast<QVR800QuickFn>(qv::platform::FindExportByOrdinal(module, 1));
  if (!quick) {
    std::fprintf(stderr, "qvr800view: QVR800Quick missing\n");
    qv::platform::FreeModule(module);
    return 70;
  }
  const int32_t result = quick(&args);
  qv::platform::FreeModule(module);
  std::printf("%d\n", result);
  std::fflush(stdout);
  return result & 0xFF;
}

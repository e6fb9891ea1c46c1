// qv_ui_host: shows the document property sheet of a printer with the main
// settings page, for a person (QVR_UI_BACKEND=gtk) or a script (headless).
//   qv_ui_host [--printer NAME] [--language LANGID (0: the installed one)] [--devmode IN] [--out FILE]
// With --out, the private devmode after the sheet closes is written there
// (2552 bytes). Exit code 0 when the sheet was applied with OK, 1 when
// cancelled, 2 for bad arguments.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/settings_page.h"
#include "platform/ui/property_sheet.h"
#include "ui_host/ui_host.h"

int main(int argc, char** argv) {
  std::string printer = "QVR800", in, out;
  int language = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = (a == "--printer" || a == "--language" || a == "--devmode" || a == "--out") ? next() : nullptr;
    if (!v) {
      std::fprintf(stderr, "usage: qv_ui_host [--printer NAME] [--language LANGID] [--devmode IN] [--out FILE]\n");
      return 2;
    }
    if (a == "--printer") printer = v;
    if (a == "--language") language = std::atoi(v);
    if (a == "--devmode") in = v;
    if (a == "--out") out = v;
  }
  qv::uihost::DocumentSheet sheet(printer, qv::driver::kUiModuleName);
  if (!in.empty()) {
    std::ifstream f(in, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() != sizeof(qv::driver::PrivateDevmode)) {
      std::fprintf(stderr, "qv_ui_host: %s is not a private devmode of %zu bytes\n", in.c_str(),
                   sizeof(qv::driver::PrivateDevmode));
      return 2;
    }
    std::memcpy(&sheet.Devmode(), bytes.data(), bytes.size());
  }
  qv::uihost::AddSettingsPageGlue(sheet, language);
  const intptr_t code = sheet.Run();
  if (!out.empty()) {
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(&sheet.Devmode()), sizeof(qv::driver::PrivateDevmode));
  }
  return code == qv::platform::kIdcOk ? 0 : 1;
}

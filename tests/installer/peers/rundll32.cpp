// The rundll32 stand-in (rundll32 in the system directory): its command line
// is "<program> <library>,<entry> <rest>". The library is a bare file name
// loaded from the system directory only; <entry>W is called with the rest as
// UTF-16 (else <entry> with it as ANSI). Exit codes: 0 called, 2 bad command
// line, 3 library not loaded, 4 no such entry.
#include <unistd.h>

#include <string>

#include "peers.h"
#include "platform/code_page.h"
#include "platform/dynlib.h"
#include "platform/file_version.h"
#include "platform/machine.h"
#include "platform/process.h"

namespace qp = qv::platform;

int main() {
  const std::u16string line = qp::GetCommandLineW();
  qvtest::installer::AppendJournal(
      {"rundll32", uint32_t(::getpid()), qp::RunningProgramPath().string(), qp::Utf16ToUtf8(line)});
  // Skip the program word.
  size_t i = line.find(u' ');
  if (i == std::u16string::npos) return 2;
  while (i < line.size() && line[i] == u' ') ++i;
  const size_t space = line.find(u' ', i);
  const std::u16string target = line.substr(i, space == std::u16string::npos ? std::u16string::npos : space - i);
  std::u16string rest = space == std::u16string::npos ? u"" : line.substr(space + 1);
  const size_t comma = target.find(u',');
  if (comma == std::u16string::npos) return 2;
  const std::u16string library = target.substr(0, comma);
  const std::string entry = qp::Utf16ToUtf8(target.substr(comma + 1));
  if (library.empty() || entry.empty() || library.find_first_of(u"/\\") != std::u16string::npos) return 2;
  const std::string path = (qp::Machine::SystemDirectory() / qp::Utf16ToUtf8(library)).string();
  qp::ModuleHandle module = qp::LoadModule(std::string_view(path));
  if (!module) return 3;
  using WideEntry = void (*)(void*, void*, const char16_t*, int);
  using AnsiEntry = void (*)(void*, void*, const char*, int);
  constexpr int kSwShowDefault = 10;
  if (auto wide = reinterpret_cast<WideEntry>(qp::FindExport(module, (entry + "W").c_str()))) {
    wide(nullptr, module, rest.c_str(), kSwShowDefault);
  } else if (auto ansi = reinterpret_cast<AnsiEntry>(qp::FindExport(module, entry.c_str()))) {
    const std::string text = qp::Utf16ToAnsi(rest);
    ansi(nullptr, module, text.c_str(), kSwShowDefault);
  } else {
    qp::FreeModule(module);
    return 4;
  }
  qp::FreeModule(module);
  return 0;
}

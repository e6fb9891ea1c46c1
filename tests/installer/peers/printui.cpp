// The PrintUI stand-in library (printui.so in the system directory). Built
// twice: with PrintUIEntryW, and without it (QV_PRINTUI_WITHOUT_ENTRY).
#include <unistd.h>

#include <chrono>
#include <thread>

#include "peers.h"
#include "platform/code_page.h"
#include "platform/export.h"
#include "platform/file_version.h"

namespace qi = qvtest::installer;
namespace qp = qv::platform;

#ifndef QV_PRINTUI_WITHOUT_ENTRY
// Stands in for the PrintUI entry point: it journals the call, reads the mode, and then returns,
// waits or installs accordingly. Journalling comes before the mode check, so calls that do nothing
// are recorded too. A null command line is treated as empty, and the install result is not passed
// back.
extern "C" QV_EXPORT void PrintUIEntryW(void* /*window*/, void* /*instance*/, const char16_t* commandLine,
                                        int /*show*/) {
  const std::u16string line = commandLine ? commandLine : u"";
  // Read before this call is appended; otherwise "noop-first" would count the call itself and
  // never skip one.
  const std::vector<qi::JournalEntry> before = qi::ReadJournal();
  size_t earlierCalls = 0;
  for (const auto& e : before) earlierCalls += e.event == "PrintUIEntryW";
  qi::AppendJournal({"PrintUIEntryW", uint32_t(::getpid()), qp::RunningProgramPath().string(), qp::Utf16ToUtf8(line)});
  const qi::PrintUiMode mode = qi::GetPrintUiMode();
  if (mode.mode == "noop" || (mode.mode == "noop-first" && earlierCalls == 0)) return;
  if (mode.mode == "delay") std::this_thread::sleep_for(std::chrono::milliseconds(mode.delayMs));
  qi::InstallFromInf(line);
}
#else
extern "C" QV_EXPORT int PrintUIVersion() { return 1; }
#endif

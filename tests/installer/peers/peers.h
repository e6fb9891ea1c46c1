// The printer-setup stand-ins of the test machine: the PrintUI library
// (printui.so in the system directory, entry PrintUIEntryW) and the rundll32
// program (rundll32 in the system directory). Their mode and journal live in
// Machine::StateDirectory("printui"), so tests set them up and read them back
// across processes.
//
// Modes of PrintUIEntryW: "normal" (install the driver the INF names), "noop"
// (do nothing), "noop-first" (the first call of the machine does nothing,
// later ones install), "delay" (wait delayMs, then install).
// Journal: one JSON line an event: {"event": "PrintUIEntryW" | "rundll32",
// "process": pid, "program": the running program's path, "commandLine": the
// text given (UTF-8)}.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest::installer {

struct PrintUiMode {
  std::string mode = "normal";
  uint32_t delayMs = 0;
};
void SetPrintUiMode(const PrintUiMode& mode);
PrintUiMode GetPrintUiMode();

struct JournalEntry {
  std::string event;
  uint32_t process = 0;
  std::string program;
  std::string commandLine;
};
void AppendJournal(const JournalEntry& entry);
std::vector<JournalEntry> ReadJournal();

// The PrintUI command: "/ia /m <model> /f <inf> /h <arch>" (quoted words
// allowed). Installs the driver when the INF exists and names the model for
// x64; gives what it did ("installed", "no-inf", "no-model", "bad-arguments").
std::string InstallFromInf(std::u16string_view arguments);

// Whether the INF text names model in a section for x64 ("[<x>.NTamd64]"
// holding a line that starts with the quoted model name).
bool InfNamesModel(std::u16string_view text, std::u16string_view model);

}  // namespace qvtest::installer

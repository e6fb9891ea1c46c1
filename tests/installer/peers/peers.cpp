// Mode, journal and INF handling of the printer-setup stand-ins.
#include "peers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/code_page.h"
#include "platform/driver_store.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/spooler.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;
using nlohmann::json;

namespace qvtest::installer {

namespace {

fs::path Dir() { return qp::Machine::StateDirectory("printui"); }

// Splits at spaces and tabs. A quote counts only at the start of a word, so /m "Velmora QVR800"
// gives two words, the second without its quotes.
std::vector<std::u16string> Words(std::u16string_view text) {
  std::vector<std::u16string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    // Trailing blanks end here instead of adding an empty last word.
    if (i >= text.size()) break;
    std::u16string word;
    if (text[i] == u'"') {
      size_t close = text.find(u'"', i + 1);
      // An unclosed quote takes the rest of the text; i then passes the end and the outer loop
      // stops.
      if (close == std::u16string_view::npos) close = text.size();
      word = std::u16string(text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      while (i < text.size() && text[i] != u' ' && text[i] != u'\t') word += text[i++];
    }
    words.push_back(word);
  }
  return words;
}

// Folds ASCII letters only, which is enough for switches and section names.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return s;
}

}  // namespace

void SetPrintUiMode(const PrintUiMode& mode) {
  fs::create_directories(Dir());
  std::ofstream(Dir() / "mode.json", std::ios::trunc) << json{{"mode", mode.mode}, {"delayMs", mode.delayMs}}.dump();
}

PrintUiMode GetPrintUiMode() {
  std::ifstream in(Dir() / "mode.json");
  PrintUiMode mode;
  // Without a mode file the defaults apply: "normal" and no delay.
  if (!in) return mode;
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // also leads to the defaults.
  json j = json::parse(in, nullptr, false);
  if (!j.is_object()) return mode;
  mode.mode = j.value("mode", "normal");
  mode.delayMs = j.value("delayMs", 0u);
  return mode;
}

void AppendJournal(const JournalEntry& e) {
  fs::create_directories(Dir());
  const std::string line =
      json{{"event", e.event}, {"process", e.process}, {"program", e.program}, {"commandLine", e.commandLine}}.dump() +
      "\n";
  // O_APPEND together with the exclusive lock keeps lines from several processes apart; closing
  // the descriptor releases the lock. If the open fails, the event is dropped silently.
  int fd = ::open((Dir() / "journal.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  [[maybe_unused]] ssize_t w = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::vector<JournalEntry> ReadJournal() {
  std::vector<JournalEntry> out;
  std::ifstream in(Dir() / "journal.jsonl");
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    // Lines that do not parse as an object are skipped; the rest keep their order in the file.
    if (!j.is_object()) continue;
    out.push_back({j.value("event", ""), j.value("process", 0u), j.value("program", ""), j.value("commandLine", "")});
  }
  return out;
}

bool InfNamesModel(std::u16string_view text, std::u16string_view model) {
  bool inX64Section = false;
  // The closing quote is part of the match, so model "QVR80" does not match a line for "QVR800".
  // Unlike section names, the model is compared case-sensitively.
  const std::u16string quoted = u"\"" + std::u16string(model) + u"\"";
  size_t start = 0;
  // A last line without a newline sets end to the text size, so start moves one past it and the
  // loop ends.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string line(text.substr(start, end - start));
    while (!line.empty() && (line.back() == u'\r' || line.back() == u' ')) line.pop_back();
    size_t first = line.find_first_not_of(u" \t");
    std::u16string_view l =
        first == std::u16string::npos ? std::u16string_view() : std::u16string_view(line).substr(first);
    if (!l.empty() && l[0] == u'[') {
      const std::u16string section = Lower(std::u16string(l));
      // The suffix is 9 characters, so a length above 10 demands at least one character between
      // the bracket and the dot: "[V.NTamd64]" passes, "[.NTamd64]" does not. Any other header
      // switches matching off again.
      inX64Section = section.size() > 10 && section.compare(section.size() - 9, 9, u".ntamd64]") == 0;
    } else if (inX64Section && l.substr(0, quoted.size()) == quoted) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string InstallFromInf(std::u16string_view arguments) {
  const std::vector<std::u16string> words = Words(arguments);
  std::u16string model, inf, arch;
  bool install = false;
  // Switches may come in any order and the last of a repeated one wins. A switch lacking its value
  // and unknown words are ignored.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::u16string w = Lower(words[i]);
    if (w == u"/ia")
      install = true;
    else if (w == u"/m" && i + 1 < words.size())
      model = words[++i];
    else if (w == u"/f" && i + 1 < words.size())
      inf = words[++i];
    else if (w == u"/h" && i + 1 < words.size())
      arch = words[++i];
  }
  if (!install || model.empty() || inf.empty() || Lower(arch) != u"x64") return "bad-arguments";
  std::u16string text;
  if (!qp::ReadWideTextFile(inf, 1 << 20, &text)) return "no-inf";
  if (!InfNamesModel(text, model)) return "no-model";
  qp::DriverInfo driver;
  driver.name = qp::Utf16ToUtf8(model);
  driver.environment = "Windows x64";
  driver.driverPath = "unidrv.dll";
  // Registered first, so a refusal by the spooler leaves the driver store untouched.
  if (!qp::Spooler::AddPrinterDriver(driver)) return "spooler-refused";
  // Made absolute, since a relative INF path holds only for this process's current directory.
  qp::DriverStore::AddPackage(fs::absolute(qp::PathFromWide(inf)), nullptr);
  return "installed";
}

}  // namespace qvtest::installer

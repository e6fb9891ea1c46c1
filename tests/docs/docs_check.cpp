// Checks the documents' factual claims against the tree:
//   - every backticked path or file name in docs/*.md and README.md resolves: a path with a
//     slash from the tree's root, an include path in double quotes (`"platform/machine.h"`,
//     or bare when its first folder is no top folder of the tree) to a header under an
//     include/ folder at exactly that path; and every relative Markdown link names an
//     existing file;
//   - the Deliverables table of docs/architecture.md names exactly the deliverables the
//     build marks with qv_deliverable(), and every target name (qv_...) in any cell of a row
//     is a target of the build;
//   - the fuzz table of docs/build-and-tests.md names exactly the targets of tests/fuzz/targets;
//   - docs/platform.md lists exactly the platform parts the build puts into libqvplatform.so;
//   - every "Departures" table parses as "| behaviour | why |" with both cells non-empty;
//   - every file of the product's folders (C and C++ sources, code tables, export lists,
//     resource sources) is named by docs/feature-index.md or docs/architecture.md, or is a
//     helper of a named file: a file of the same name in the same area (the folder above
//     its src/, include/ or export/: a source's header), or a deliverable's own file named
//     after it (the export list, resources and C header of `QVR5Api.so`).
//
// Usage: qv_docs_check <source dir> <build dir> <manifest>
// The manifest is written by tests/docs/CMakeLists.txt at the end of the configure:
// "built <file name>", "deliverable <file name>", "platform <part>", "target <name>", and
// "optional <file name>"
// for a deliverable this build leaves out (no Node.js, no GTK 3).
// Every finding is printed as "<document>:<line>: <what>" and the program exits 1.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Names that count as paths by the rule below but are not in the tree or the build's
// outputs, each with the reason it still holds.
const std::map<std::string, std::string, std::less<>> kRunTimeNames = {
    // Outputs of running the main job (scripts/main-job.sh), not of the build.
    {"build/sample-page/sample-page.tvx3", "the main job's print file"},
    {"sample-page.png", "the main job's preview, beside its print file"},
    {"sample-page-png.tvx3", "the main job's PNG road, beside its print file"},
    {"build/qvrmax-extract/qvrmax-preview.png", "the main job's QVRmax preview"},
    // Screenshots the GTK tests write into <build>/artifacts when they run.
    {"artifacts", "the GTK screenshot tests' output folder in the build tree"},
    {"qvr800view.png", "the viewer screenshot test's artefact in <build>/artifacts"},
    // Places of the stand-ins' run-time state under the machine root.
    {"hosts.json", "the resolver's table, <root>/.state/net/hosts.json"},
    {"unread", "a USB device's unread bytes, a folder of the USB stand-in's state"},
};

// Words with a '/' that are not paths.
const std::set<std::string, std::less<>> kNotPaths = {
    "Get/SetFileAttributesW",  // two host calls written as one
    "BM_PickLog/QVR2",         // a benchmark's name and argument
};

// Names in the Deliverables table that look like targets (qv_...) but are not.
const std::set<std::string, std::less<>> kNotTargets = {
    "qv_ui_gtk_backend_create",  // the GTK backend library's one export
    "qv_add_resources",          // the CMake function that runs the resource compiler
};

// Extensions that make a bare word a file name.
const std::set<std::string, std::less<>> kFileExtensions = {
    ".h",    ".hpp",   ".c",  ".cpp", ".cmake",   ".md", ".sh",   ".exports", ".def",  ".qvrc",
    ".json", ".jsonl", ".js", ".mjs", ".desktop", ".so", ".node", ".png",     ".tvx3", ".txt"};

struct Finding {
  std::string where;
  std::string what;
};

class Checker {
 public:
  Checker(fs::path source, fs::path build) : source_(std::move(source)), build_(std::move(build)) {}

  bool LoadManifest(const fs::path& manifest) {
    std::ifstream in(manifest);
    if (!in) return false;
    std::string kind, value;
    while (in >> kind) {
      std::getline(in >> std::ws, value);
      if (kind == "built")
        built_.insert(value);
      else if (kind == "deliverable")
        deliverables_.insert(value);
      else if (kind == "platform")
        platformParts_.insert(value);
      else if (kind == "optional")
        optional_.insert(value);
      else if (kind == "target")
        targets_.insert(value);
    }
    return true;
  }

  void IndexTree() {
    for (auto it = fs::recursive_directory_iterator(source_); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), source_).generic_string();
      const std::string name = it->path().filename().string();
      if (it.depth() == 0 && (name == ".git" || name.rfind("build", 0) == 0)) {
        it.disable_recursion_pending();
        continue;
      }
      if (name == "node_modules") {
        it.disable_recursion_pending();
        continue;
      }
      tree_.push_back("/" + rel);
      names_.insert(name);
    }
  }

  std::vector<fs::path> Documents() const {
    std::vector<fs::path> docs;
    for (const auto& entry : fs::directory_iterator(source_ / "docs"))
      if (entry.path().extension() == ".md") docs.push_back(entry.path());
    std::sort(docs.begin(), docs.end());
    docs.push_back(source_ / "README.md");
    return docs;
  }

  void CheckDocument(const fs::path& doc) {
    const auto lines = ReadLines(doc);
    const std::string name = fs::relative(doc, source_).generic_string();
    static const std::regex kLink(R"(\]\(([^)#\s]+)(#[^)]*)?\))");
    bool in_code_block = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const std::string where = name + ":" + std::to_string(i + 1);
      if (line.rfind("```", 0) == 0) in_code_block = !in_code_block;
      if (in_code_block) continue;
      for (const auto& span : BacktickSpans(line)) {
        std::istringstream words(span);
        std::string word;
        while (words >> word) {
          for (const auto& candidate : ExpandBraces(word)) {
            if (const auto include = IncludePath(candidate)) {
              if (!IsIncludePath(*include)) Report(where, "unresolved include path `" + candidate + "`");
              continue;
            }
            if (!CountsAsPath(candidate)) continue;
            if (!Resolves(candidate)) Report(where, "unresolved path `" + candidate + "`");
          }
        }
      }
      for (auto it = std::sregex_iterator(line.begin(), line.end(), kLink); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1];
        if (target.find("://") != std::string::npos) continue;
        if (!fs::exists(doc.parent_path() / target)) Report(where, "link to a missing file `" + target + "`");
      }
    }
    CheckDepartures(name, lines);
  }

  void CheckDeliverables() {
    const fs::path doc = source_ / "docs/architecture.md";
    const auto lines = ReadLines(doc);
    std::set<std::string> listed;
    for (const auto& [line, cells] : SectionTable(lines, "## Deliverables")) {
      const auto names = BacktickSpans(cells.front());
      if (names.empty()) continue;
      const std::string& shipped = names.front();
      listed.insert(shipped);
      const std::string where = "docs/architecture.md:" + std::to_string(line);
      if (!deliverables_.contains(shipped) && !optional_.contains(shipped))
        Report(where, "Deliverables row `" + shipped + "` is no deliverable of the build (qv_deliverable)");
      // Every cell: each target name (qv_...) is a target of the build, unless the row's
      // deliverable is one this build leaves out (its targets are left out with it).
      if (optional_.contains(shipped)) continue;
      for (const auto& cell : cells)
        for (const auto& span : BacktickSpans(cell)) {
          std::istringstream words(span);
          for (std::string word; words >> word;) {
            while (!word.empty() && (word.back() == ',' || word.back() == ';' || word.back() == ')')) word.pop_back();
            if (!IsTargetName(word) || kNotTargets.contains(word)) continue;
            if (!targets_.contains(word))
              Report(where, "Deliverables row `" + shipped + "` names `" + word + "`, which is no target of the build");
          }
        }
    }
    for (const auto& shipped : deliverables_)
      if (!listed.contains(shipped))
        Report("docs/architecture.md", "the Deliverables table lacks the deliverable `" + shipped + "`");
  }

  void CheckFuzzTable() {
    const auto lines = ReadLines(source_ / "docs/build-and-tests.md");
    std::set<std::string> targets;
    for (const auto& entry : fs::directory_iterator(source_ / "tests/fuzz/targets"))
      if (entry.path().extension() == ".cpp") targets.insert(entry.path().stem().string());
    std::set<std::string> listed;
    for (const auto& [line, cells] : SectionTable(lines, "## Fuzz targets")) {
      for (const auto& target : BacktickSpans(cells.front())) {
        listed.insert(target);
        if (!targets.contains(target))
          Report("docs/build-and-tests.md:" + std::to_string(line),
                 "fuzz table names `" + target + "`, which is not in tests/fuzz/targets");
      }
    }
    for (const auto& target : targets)
      if (!listed.contains(target))
        Report("docs/build-and-tests.md", "the fuzz table lacks the target `" + target + "`");
  }

  // platform.md names the parts in the parenthesised list after `qv_platform_<part>`,
  // and every part stands as `platform/<part>` in platform.md or platform-ui.md.
  void CheckPlatformParts() {
    const auto lines = ReadLines(source_ / "docs/platform.md");
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    static const std::regex kList(R"(`qv_platform_<part>` \(([a-z, \n]+)\))");
    std::smatch match;
    if (!std::regex_search(text, match, kList)) {
      Report("docs/platform.md", "no list of the platform parts after `qv_platform_<part>` (...)");
      return;
    }
    std::set<std::string> listed;
    std::string list = match[1];
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream words(list);
    for (std::string part; words >> part;) listed.insert(part);
    const std::string ui_text = [&] {
      std::string all;
      for (const auto& line : ReadLines(source_ / "docs/platform-ui.md")) all += line + "\n";
      return all;
    }();
    for (const auto& part : platformParts_) {
      if (!listed.contains(part)) Report("docs/platform.md", "the list of platform parts lacks `" + part + "`");
      const std::string named = "`platform/" + part + "`";
      if (text.find(named) == std::string::npos && ui_text.find(named) == std::string::npos)
        Report("docs/platform.md", "no section names the platform part " + named);
    }
    for (const auto& part : listed)
      if (!platformParts_.contains(part))
        Report("docs/platform.md", "lists `" + part + "`, which is no platform part of the build");
  }

  // Every file of the product's folders is named by the feature index or the map, or is a
  // helper of a named file (see the top of this file).
  void CheckFilesNamed() {
    static const std::vector<std::string> kFolders = {"platform",  "imaging", "printerlib", "bidi",
                                                      "modelapi",  "driver",  "viewer",     "messenger",
                                                      "installer", "node",    "tools"};
    static const std::set<std::string, std::less<>> kExtensions = {".c",   ".cc",  ".cpp", ".cxx",     ".h",   ".hh",
                                                                   ".hpp", ".hxx", ".inc", ".inl",     ".ipp", ".def",
                                                                   ".js",  ".mjs", ".cjs", ".exports", ".qvrc"};
    std::set<std::string, std::less<>> named;
    std::set<std::string, std::less<>> deliverableStems;
    for (const char* doc : {"docs/feature-index.md", "docs/architecture.md"}) {
      for (const auto& line : ReadLines(source_ / doc))
        for (const auto& span : BacktickSpans(line)) {
          std::istringstream words(span);
          for (std::string word; words >> word;)
            for (auto candidate : ExpandBraces(word)) {
              while (!candidate.empty() && (candidate.back() == ',' || candidate.back() == ')')) candidate.pop_back();
              named.insert(candidate);
            }
        }
    }
    for (const auto& [line, cells] : SectionTable(ReadLines(source_ / "docs/architecture.md"), "## Deliverables")) {
      const auto names = BacktickSpans(cells.front());
      if (names.empty()) continue;
      std::string stem = fs::path(names.front()).stem().string();
      if (stem.rfind("lib", 0) == 0) stem = stem.substr(3);
      deliverableStems.insert(stem);
    }
    // A named file's area (the folder above its src/, include/ or export/) and name.
    // A file outside src/, include/ and export/ belongs to the nearest folder above it
    // that holds an include/ folder (node/bidi/frame/frame.cpp to node/bidi).
    auto key = [this](const std::string& path) {
      std::string area;
      bool found = false;
      const fs::path p(path);
      fs::path above;
      for (const auto& part : p.parent_path()) {
        if (part == "src" || part == "include" || part == "export") {
          found = true;
          break;
        }
        above /= part;
      }
      if (found) {
        area = above.generic_string();
      } else {
        const fs::path dir = p.parent_path();
        area = dir.generic_string();
        for (fs::path up = dir; !up.empty() && up != up.parent_path(); up = up.parent_path())
          if (fs::is_directory(source_ / up / "include")) {
            area = up.generic_string();
            break;
          }
      }
      return area + "|" + p.stem().string();
    };
    std::set<std::string, std::less<>> namedKeys;
    for (const auto& n : named)
      if (n.find('/') != std::string::npos && fs::is_regular_file(source_ / n)) namedKeys.insert(key(n));
    for (const auto& folder : kFolders) {
      const fs::path root = source_ / folder;
      if (!fs::is_directory(root)) continue;
      std::vector<std::string> files;
      for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && it->path().filename() == "node_modules") {
          it.disable_recursion_pending();
          continue;
        }
        if (it->is_regular_file() && kExtensions.contains(it->path().extension().string()))
          files.push_back(fs::relative(it->path(), source_).generic_string());
      }
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        if (named.contains(file) || namedKeys.contains(key(file))) continue;
        if (deliverableStems.contains(fs::path(file).stem().string())) continue;
        Report(file,
               "named by no row of docs/feature-index.md nor by docs/architecture.md, and no helper of a named file");
      }
    }
  }

  int Finish() const {
    for (const auto& f : findings_) std::cout << f.where << ": " << f.what << "\n";
    if (!findings_.empty()) {
      std::cout << findings_.size() << " stale claim(s) in the documents\n";
      return 1;
    }
    return 0;
  }

 private:
  static std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::vector<std::string> BacktickSpans(std::string_view line) {
    std::vector<std::string> spans;
    size_t pos = 0;
    while ((pos = line.find('`', pos)) != std::string_view::npos) {
      const size_t end = line.find('`', pos + 1);
      if (end == std::string_view::npos) break;
      spans.emplace_back(line.substr(pos + 1, end - pos - 1));
      pos = end + 1;
    }
    return spans;
  }

  // Splits a table row on the '|' that are not escaped, without the outer ones.
  static std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < row.size(); ++i) {
      if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
        cell += '|';
        ++i;
      } else if (row[i] == '|') {
        cells.push_back(Trim(cell));
        cell.clear();
      } else {
        cell += row[i];
      }
    }
    if (!Trim(cell).empty()) cells.push_back(Trim(cell));  // a row without its closing '|'
    return cells;
  }

  static std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
  }

  // The body rows (line number, cells) of the tables in the section under `heading`.
  static std::vector<std::pair<size_t, std::vector<std::string>>> SectionTable(const std::vector<std::string>& lines,
                                                                               std::string_view heading) {
    std::vector<std::pair<size_t, std::vector<std::string>>> rows;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.rfind("## ", 0) == 0) inside = line.rfind(heading, 0) == 0;
      if (!inside || line.rfind("|", 0) != 0) continue;
      if (i == 0 || lines[i - 1].rfind("|", 0) != 0) continue;            // header row
      if (line.find_first_not_of("|-: ") == std::string::npos) continue;  // separator
      rows.emplace_back(i + 1, Cells(line));
    }
    return rows;
  }

  void CheckDepartures(const std::string& name, const std::vector<std::string>& lines) {
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const std::string where = name + ":" + std::to_string(i + 1);
      if (line.rfind("## ", 0) == 0) inside = line == "## Departures";
      if (!inside || line.rfind("|", 0) != 0) continue;
      const bool first = i == 0 || lines[i - 1].rfind("|", 0) != 0;
      const auto cells = Cells(line);
      if (first) {
        if (cells != std::vector<std::string>{"behaviour", "why"})
          Report(where, "a Departures table's header is not `| behaviour | why |`");
        continue;
      }
      if (line.find_first_not_of("|-: ") == std::string::npos) {
        if (cells.size() != 2) Report(where, "a Departures table's separator has not two columns");
        continue;
      }
      if (cells.size() != 2)
        Report(where, "a Departures row has " + std::to_string(cells.size()) + " cells, not behaviour | why");
      else if (cells[0].empty() || cells[1].empty())
        Report(where, "a Departures row has an empty cell");
    }
  }

  // "a/{h,cpp}" stands for "a/h" and "a/cpp": one brace group is expanded.
  static std::vector<std::string> ExpandBraces(const std::string& word) {
    const auto open = word.find('{');
    const auto close = word.find('}', open);
    if (open == std::string::npos || close == std::string::npos) return {word};
    std::vector<std::string> out;
    std::istringstream alternatives(word.substr(open + 1, close - open - 1));
    for (std::string alt; std::getline(alternatives, alt, ',');)
      out.push_back(word.substr(0, open) + alt + word.substr(close + 1));
    return out;
  }

  // A word counts as a path when it contains '/' or ends in a file extension of the tree
  // or its build. Placeholders, patterns, calls, options and absolute or home paths
  // (places on the running machine, not in the tree) do not count.
  static bool CountsAsPath(std::string_view word) {
    while (!word.empty() && (word.back() == '.' || word.back() == ',' || word.back() == ';' || word.back() == ')'))
      word.remove_suffix(1);
    if (word.empty() || kNotPaths.contains(word)) return false;
    if (word.find_first_of("<>*{}()[]$%~=,:\"'\\") != std::string_view::npos) return false;
    if (word.front() == '/' || word.front() == '-') return false;
    if (word.find("...") != std::string_view::npos) return false;
    if (word.find('/') != std::string_view::npos) return true;
    const auto dot = word.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;  // ".h" names an extension
    return kFileExtensions.contains(word.substr(dot));
  }

  // An include path is marked as the code writes it, in double quotes
  // (`"platform/machine.h"`); gives the path without them.
  static std::optional<std::string> IncludePath(std::string_view word) {
    while (!word.empty() && (word.back() == '.' || word.back() == ',' || word.back() == ';' || word.back() == ')'))
      word.remove_suffix(1);
    if (word.size() < 3 || word.front() != '"' || word.back() != '"') return std::nullopt;
    const std::string_view inner = word.substr(1, word.size() - 2);
    if (inner.find('/') == std::string_view::npos || !(inner.ends_with(".h") || inner.ends_with(".hpp")))
      return std::nullopt;
    if (inner.find_first_of("<>*{}$\"'") != std::string_view::npos) return std::nullopt;
    return std::string(inner);
  }

  // A header the tree has under an include/ folder at exactly that path.
  bool IsIncludePath(const std::string& path) const {
    const std::string suffix = "/include/" + path;
    return std::any_of(tree_.begin(), tree_.end(), [&](const std::string& p) { return p.ends_with(suffix); });
  }

  // qv_ and lower-case letters, digits and underscores, no placeholder.
  static bool IsTargetName(std::string_view word) {
    if (!word.starts_with("qv_") || word.size() < 4) return false;
    return word.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string_view::npos;
  }

  bool Resolves(std::string word) const {
    while (!word.empty() && (word.back() == '.' || word.back() == ',' || word.back() == ';')) word.pop_back();
    while (word.size() > 1 && word.back() == '/') word.pop_back();
    if (kRunTimeNames.contains(word)) return true;
    const auto slash = word.find('/');
    const std::string first = word.substr(0, slash);
    // .state/... are the machine root's state files, made at run time.
    if (first == ".state") return true;
    if (kRunTimeNames.contains(first)) return true;
    // build/, build-asan/... are build trees; build/X is X in this build tree, a built
    // target's file, or a folder the build mirrors from the tree (build/bench/ in a build
    // without benchmarks).
    if (first == "build" || first.rfind("build-", 0) == 0) {
      if (slash == std::string::npos) return true;
      const std::string rest = word.substr(slash + 1);
      return fs::exists(build_ / rest) || built_.contains(fs::path(rest).filename().string()) ||
             fs::is_directory(source_ / rest);
    }
    if (fs::exists(source_ / word)) return true;
    if (slash == std::string::npos) return names_.contains(word) || built_.contains(word);
    // A path with a slash is written from the tree's root. One whose first folder is
    // none of the tree's top folders cannot be read as such, so it may stand for an
    // include path without its quotes (`records/handle.h`).
    if (fs::is_directory(source_ / first)) return false;
    return IsIncludePath(word);
  }

  void Report(std::string where, std::string what) { findings_.push_back({std::move(where), std::move(what)}); }

  fs::path source_;
  fs::path build_;
  std::vector<std::string> tree_;
  std::set<std::string, std::less<>> names_;
  std::set<std::string, std::less<>> built_;
  std::set<std::string, std::less<>> deliverables_;
  std::set<std::string, std::less<>> platformParts_;
  std::set<std::string, std::less<>> optional_;
  std::set<std::string, std::less<>> targets_;
  std::vector<Finding> findings_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qv_docs_check <source dir> <build dir> <manifest>\n";
    return 2;
  }
  try {
    Checker checker(argv[1], argv[2]);
    if (!checker.LoadManifest(argv[3])) {
      std::cerr << "cannot read the manifest " << argv[3] << "\n";
      return 2;
    }
    checker.IndexTree();
    for (const auto& doc : checker.Documents()) checker.CheckDocument(doc);
    checker.CheckDeliverables();
    checker.CheckFuzzTable();
    checker.CheckPlatformParts();
    checker.CheckFilesNamed();
    return checker.Finish();
  } catch (const std::exception& e) {
    std::cerr << "qv_docs_check: " << e.what() << "\n";
    return 2;
  }
}

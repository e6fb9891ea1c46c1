// Every file the product opens, makes or places by a path goes through the file door
// (platform/file_door.h, docs/platform.md "The file door"): no other open anywhere in
// the product's folders. There is no baseline: the door's own sources and each
// exception are named with the reason they may open or place a file themselves.
#include <set>

#include "rules.h"

namespace qv::conventions {

namespace {

const std::string kOpens = "opens a file beside the file door";
const std::string kOpenAdvice = "open it through platform/file_door.h";
const std::string kPlaces = "places a file by hand beside the file door";
const std::string kPlaceAdvice = "place it through platform/file_door.h (written beside and renamed whole)";

using Names = std::set<std::string, std::less<>>;

// Types whose objects open a file by a path.
const Names kStreamTypes = {"ifstream",      "ofstream", "fstream",        "wifstream",
                            "wofstream",     "wfstream", "basic_ifstream", "basic_ofstream",
                            "basic_fstream", "filebuf",  "wfilebuf",       "basic_filebuf"};
// Free calls that open or make a file by a path, whatever their arguments.
const Names kOpenCalls = {"fopen",
                          "fopen64",
                          "freopen",
                          "freopen64",
                          "openat",
                          "openat2",
                          "open64",
                          "creat",
                          "creat64",
                          "mkstemp",
                          "mkstemps",
                          "mkostemp",
                          "mkostemps",
                          "tmpfile",
                          "mkdtemp",
                          "tmpfile64",
                          "tmpnam",
                          "tmpnam_r",
                          "tempnam",
                          "gzopen",
                          "posix_spawn_file_actions_addopen",
                          "png_image_begin_read_from_file",
                          "png_image_write_to_file",
                          "gdk_pixbuf_save",
                          "gdk_pixbuf_savev",
                          "cairo_surface_write_to_png",
                          "g_file_set_contents",
                          "g_file_set_contents_full",
                          "copy_file"};
// Free calls that cut or place a file by its path.
const Names kPlaceCalls = {"rename", "renameat", "renameat2",  "link",
                           "linkat", "truncate", "truncate64", "create_hard_link"};
// Calls of the file system library that copy, cut or place a file whatever they are called by.
const Names kFilesystemCalls = {"copy", "resize_file", "rename"};
// System call numbers of the calls above.
const Names kSyscalls = {"SYS_open",     "SYS_openat",    "SYS_openat2", "SYS_creat",  "SYS_rename",
                         "SYS_renameat", "SYS_renameat2", "SYS_link",    "SYS_linkat", "SYS_truncate"};

bool IsFilesystem(const std::string& qualifier) {
  return qualifier == "fs" || qualifier == "filesystem" || qualifier == "std::filesystem" ||
         qualifier == "::std::filesystem" || qualifier == "stdfs";
}

void Check(Tree&, const std::string&, const SourceFile& source, std::vector<Hit>& hits) {
  const std::vector<Token>& tokens = source.tokens;
  for (const Statement& s : source.statements) {
    const std::string* what = nullptr;
    for (size_t i = s.begin; i < s.end && what == nullptr; ++i) {
      const Token& t = tokens[i];
      if (!t.IsIdentifier()) {
        continue;
      }
      if (t.Is("O_TMPFILE")) {
        // A file made without a name is a temporary beside the door's held ones.
        what = &kOpens;
        continue;
      }
      if (kStreamTypes.count(t.text) != 0) {
        NameUse use = UseAt(tokens, s.begin, s.end, i);
        if (!use.member && (use.qualifier.empty() || use.qualifier == "std" || use.qualifier == "::std")) {
          what = &kOpens;
        }
        continue;
      }
      const bool open = t.Is("open");
      if (!open && kOpenCalls.count(t.text) == 0 && kPlaceCalls.count(t.text) == 0 &&
          kFilesystemCalls.count(t.text) == 0 && !t.Is("syscall")) {
        continue;
      }
      NameUse use = UseAt(tokens, s.begin, s.end, i);
      if (use.member || use.declared) {
        continue;
      }
      // A maker taken by its address ("auto open = &std::fopen") opens as a call does.
      if (!use.called && !(kOpenCalls.count(t.text) != 0 && use.Global())) {
        continue;
      }
      if (!use.called) {
        what = &kOpens;
        continue;
      }
      const bool freeCall = use.Global();
      if (IsFilesystem(use.qualifier) && kFilesystemCalls.count(t.text) != 0) {
        what = t.Is("rename") ? &kPlaces : &kOpens;
      } else if (IsFilesystem(use.qualifier) && (t.Is("copy_file") || t.Is("create_hard_link"))) {
        what = t.Is("copy_file") ? &kOpens : &kPlaces;
      } else if (!freeCall) {
        continue;
      } else if (open) {
        // A member named open is no open: ::open, or open with the O_ flags of one.
        bool flags = use.qualifier == "::";
        for (auto [first, last] : CallArguments(tokens, i, s.end)) {
          for (size_t k = first; k < last && !flags; ++k) {
            flags = tokens[k].IsIdentifier() && tokens[k].text.rfind("O_", 0) == 0;
          }
        }
        if (flags) {
          what = &kOpens;
        }
      } else if (t.Is("syscall")) {
        auto args = CallArguments(tokens, i, s.end);
        if (!args.empty() && args[0].second == args[0].first + 1 && kSyscalls.count(tokens[args[0].first].text) != 0) {
          what =
              tokens[args[0].first].text.find("open") != std::string::npos || tokens[args[0].first].text == "SYS_creat"
                  ? &kOpens
                  : &kPlaces;
        }
      } else if (kOpenCalls.count(t.text) != 0) {
        what = &kOpens;
      } else if (kPlaceCalls.count(t.text) != 0 && CallArguments(tokens, i, s.end).size() >= 2) {
        what = &kPlaces;
      }
    }
    if (what != nullptr) {
      hits.push_back(
          Hit{s.line, *what, source.Display(s), source.Canonical(s), what == &kOpens ? kOpenAdvice : kPlaceAdvice});
    }
  }
}

}  // namespace

Rule FileDoorRule() {
  Rule rule;
  rule.name = "file_door";
  rule.summary =
      "every file the product opens, makes or places by a path goes through platform/file_door.h: no fopen, file "
      "stream, open/openat/creat (called or by syscall), temporary-file maker, rename, link or whole-file helper "
      "beside it";
  rule.exceptions = {
      // The door itself: its sources (file_door.cpp, checked_file.cpp, held_file.cpp, temp_file.cpp) make every
      // system call through this header, behind the fault seam.
      {"platform/core/include/platform/internal/sys_calls.h", "",
       "the system calls of the door, the lock and the socket, each behind the fault seam"},
      // Files that open a file themselves.
      {"platform/sync/src/sync.cpp", "",
       "named objects are shared memory: each is a file mapped by every holder, made and opened under the private "
       "namespace folder's descriptor without following links"},
      {"platform/sync/src/sync_namespace.cpp", "",
       "the namespace folder's own lock, opened under its checked descriptor"},
      {"imaging/records/src/debug_copy.cpp", "",
       "the debug copy appends under a folder descriptor it checked itself, never following a link, and only when the "
       "debug setting asks for it"},
      {"node/bidi/log.cpp", "",
       "the Node logger's log file is a live log, written in place as lines come so that a reader can follow it, "
       "opened without waiting and cut only under its own lock, so a second logger of the same file keeps its lines"},
      {"tools/resgen/resgen.cpp", "",
       "a build tool: reads the tree's resource sources and writes the generated table the build asked for, and a "
       "failure fails the build"},
      {"platform/core/src/file_door.cpp", "O_TMPFILE",
       "the door's unnamed spill file, made without a name where the file system can"},
      {"platform/core/src/machine.cpp", "mkdtemp",
       "ScopedMachineRoot makes the throwaway machine root of a test's process under the system's temporary folder "
       "and removes it whole with its scope"},
      {"installer/src/parking.cpp", "fs::rename",
       "a damaged parking record is set aside under its second name for a person to look at: the installer's state, "
       "never a temporary"},
      {"platform/process/src/process.cpp", "posix_spawn_file_actions_addopen",
       "a child's discarded output is /dev/null, opened by the spawn in the child, never a file a user names"},
      {"platform/ui/gtk/gtk_backend.cpp", "gdk_pixbuf_save",
       "the screenshot hooks, which only tests turn on, save the window's picture to the path the test names"},
  };
  rule.check = Check;
  return rule;
}

}  // namespace qv::conventions

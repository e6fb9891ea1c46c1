// The messenger's service: the named-object loop, the request file, the boxes,
// the viewer and Save As.
#include "messenger/messenger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/code_page.h"
#include "platform/dynlib.h"
#include "platform/file_door.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "platform/ui/common_dialogs.h"
#include "QVR800QDlg.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

namespace qv::messenger {

namespace {

constexpr uint32_t kPathChars = driver::kMessengerFolderBytes;
constexpr size_t kQuickPathUnits = sizeof(QuickArgs::szPath) / sizeof(char16_t);
// The viewer's export as its own header declares it.
using QuickEntry = QVR800QuickFn;

// A folder the system reports (UTF-16) as an "A" function answers it: its
// ANSI path form (platform/paths.h, so a folder in any script is the same
// folder) in a buffer of capacity bytes. A folder that cannot be carried there
// answers empty, and the line on stderr names it.
std::string AnsiFolder(const char16_t* wide, uint32_t capacity, const char* what) {
  std::string ansi;
  if (qp::Utf16ToAnsiPath(wide, &ansi) && ansi.size() < capacity) return ansi;
  qp::ReportPathNotCarried(std::string("messenger: ") + what, qp::Utf16ToUtf8(wide), capacity);
  return {};
}

// The Windows directory as the system reports it, ANSI, in a 260-byte buffer
// (261 where the starting-folder rule reads it).
std::string WindowsDirectoryA(uint32_t capacity = kPathChars) {
  char16_t wide[1024] = {};
  if (qp::GetWindowsDirectoryW(wide, 1024) == 0) return {};
  return AnsiFolder(wide, capacity, "Windows directory");
}

std::string CurrentDirectoryA() {
  char16_t wide[1024] = {};
  if (qp::GetCurrentDirectoryW(1024, wide) == 0 || wide[0] == 0) return {};
  return AnsiFolder(wide, 261, "current directory");
}

bool DocumentsFolderA(std::string* out) {
  char16_t wide[1024] = {};
  if (qp::GetDocumentsFolderW(wide, 1024) == 0) return false;
  *out = AnsiFolder(wide, 1024, "documents folder");
  return !out->empty();
}

std::u16string_view Text(uint16_t id) { return qp::FindString(kModule, id, kTextLanguage); }

void ShowBox(std::u16string_view text) { qp::MessageBox(nullptr, text, Text(kIdsBoxCaption), kBoxStyle); }

// Dialog 129 with a text, owned by the foreground window.
void ShowMessageDialog(const std::string& text) {
  qp::DialogBox(kModule, kIddMessage, qp::GetForegroundWindow(), MessageDlgProc,
                reinterpret_cast<qp::LParam>(text.c_str()));
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// The current directory lies in the Windows directory: the Windows
// directory's full name without regard to case, ending there or at a separator.
// Whole components: a plain prefix would take sibling folders such as
// "C:\Windows.old" for the Windows directory.
bool InWindowsDirectory(const std::string& current, const std::string& windows) {
  if (windows.empty() || current.size() < windows.size()) return false;
  for (size_t i = 0; i < windows.size(); ++i)
    if (Lower(current[i]) != Lower(windows[i])) return false;
  return current.size() == windows.size() || current[windows.size()] == '\\' || current[windows.size()] == '/' ||
         windows.back() == '\\' || windows.back() == '/';
}

// The print file a request names counts only as the user's own regular file
// (not a link) whose real path lies in the temporary folder or in the
// plug-in's private folder.
bool IsOwnPrintFile(const std::string& ansiPath) {
  if (ansiPath.empty()) return false;
  const fs::path path = qp::PathFromAnsi(ansiPath);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  for (const fs::path& base : {qp::Machine::TempDirectory(), qp::Machine::LocalAppData() / "Velmora"}) {
    std::error_code bec;
    const fs::path realBase = fs::canonical(base, bec);
    if (bec) continue;
    auto r = real.begin();
    bool inside = true;
    for (auto b = realBase.begin(); b != realBase.end(); ++b, ++r)
      if (r == real.end() || *r != *b) {
        inside = false;
        break;
      }
    if (inside && r != real.end()) return true;
  }
  return false;
}

// Runs the viewer on the block; its result, 0 for a missing export, and
// *loaded false when the library cannot be loaded.
int32_t RunViewer(QuickArgs* args, bool* loaded) {
  qp::ModuleHandle viewer = qp::LoadModule(std::string_view(kViewerLibrary));
  *loaded = viewer != nullptr;
  if (!viewer) return 0;
  int32_t result = 0;
  if (auto quick = reinterpret_cast<QuickEntry>(qp::FindExport(viewer, kViewerEntry))) result = quick(args);
  qp::FreeModule(viewer);
  return result;
}

bool FileExists(const std::string& ansi) {
  std::error_code ec;
  return fs::exists(qp::PathFromAnsi(ansi), ec) || fs::is_symlink(qp::PathFromAnsi(ansi), ec);
}

// One Save As dialog with the messenger's settings on the buffer.
bool AskSaveName(std::vector<char>& buffer) {
  static const char kFilter[] = "QVR800 Print File (*.tvx3)\0*.tvx3\0All Files\0*.*\0";
  qp::OpenFileNameA request;
  request.owner = nullptr;
  request.filter = kFilter;
  request.file = buffer.data();
  request.maxFile = uint32_t(buffer.size());
  request.defaultExtension = "tvx3";
  request.flags = kSaveAsFlags;
  request.hook = SaveAsHookProc;
  return qp::GetSaveFileNameA(&request);
}

void HoldName(std::vector<char>& buffer, const std::string& name) {
  std::fill(buffer.begin(), buffer.end(), '\0');
  std::memcpy(buffer.data(), name.data(), std::min(name.size(), buffer.size() - 1));
}

}  // namespace

std::vector<std::string> SplitRequestStrings(const char* body, size_t size, size_t count) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    if (at >= size) {
      out.emplace_back();
      continue;
    }
    const size_t length = strnlen(body + at, size - at);
    out.emplace_back(body + at, length);
    at += length + 1;
  }
  return out;
}

std::string SuggestedSaveName(const std::string& documentName) {
  std::string name = documentName;
  const size_t cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > kSuggestionStem) name.resize(kSuggestionStem);
  return name + ".tvx3";
}

bool FinalSaveName(const std::string& chosen, std::string* out) {
  std::string name = chosen;
  if (name.rfind("\\\\?\\", 0) == 0) name.erase(0, 4);
  const size_t folder = name.find_last_of("\\/");
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && (folder == std::string::npos || dot > folder)) name.resize(dot);
  if (name.size() > kSaveStem) return false;
  *out = name + ".tvx3";
  return true;
}

void CentreOnDesktop(qp::WindowHandle window) {
  const qp::Rect desktop = qp::GetDesktopRect();
  const qp::Rect r = qp::GetWindowRect(window);
  const int x = desktop.Width() / 2 - r.Width() / 2;
  const int y = desktop.Height() / 2 - r.Height() / 2;
  qp::SetWindowPos(window, qp::kHwndTopMost, x, y, 0, 0, qp::kSwpNoSize);
  qp::BringWindowToTop(window);
  qp::SetActiveWindow(window);
  qp::SetFocus(window);
}

intptr_t SaveAsHookProc(qp::WindowHandle window, uint32_t message, uintptr_t, intptr_t) {
  if (message == qp::kWmInitDialog) CentreOnDesktop(qp::GetParent(window));
  return 0;
}

intptr_t MessageDlgProc(qp::WindowHandle window, uint32_t message, uintptr_t w, intptr_t l) {
  if (message == qp::kWmInitDialog) {
    const char* text = reinterpret_cast<const char*>(l);
    qp::SetDlgItemText(window, kIdcMessageText, qp::AnsiToUtf16(text ? text : ""));
    CentreOnDesktop(window);
    return false;
  }
  if (message == qp::kWmCommand) {
    const uint16_t command = qp::LowWord(w);
    if (command == qp::kIdcOk) {
      qp::EndDialog(window, intptr_t(w));
      return true;
    }
    if (command == qp::kIdcCancel) {
      qp::EndDialog(window, intptr_t(w));
      return false;
    }
  }
  return false;
}

bool ReadRequestFile(driver::MessengerRequest* request) {
  std::memset(request, 0, sizeof *request);
  const std::string windows = WindowsDirectoryA();  // empty when it cannot be carried (named on stderr)
  // Through the file door: a regular file only (never a link), never waited on.
  qp::InputFile in;
  if (windows.empty() ||
      !in.Open(qp::PathFromAnsi(windows + "\\" + driver::kMessengerRequestFile), qp::InputKind::kSystemText, false))
    return false;
  auto* bytes = reinterpret_cast<unsigned char*>(request);
  size_t got = 0;
  while (got < sizeof *request) {
    const ssize_t n = in.Read(bytes + got, sizeof *request - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  return true;
}

int SavePrintFile(const char* strings, size_t size) {
  const std::vector<std::string> s =
      SplitRequestStrings(strings, std::min(size, sizeof(driver::MessengerRequest::payload)), 6);
  const std::string& printFile = s[0];
  if (!IsOwnPrintFile(printFile)) {
    ShowBox(Text(kIdsBadData));
    return 0;
  }
  const std::u16string printFileWide = qp::AnsiPathToUtf16(printFile);

  int32_t result = 1;  // as after a save choice when the viewer is skipped or missing
  bool notSaved = false;
  if (printFileWide.size() < kQuickPathUnits) {
    QuickArgs args{};
    args.nMode = 1;
    args.nCallerFlag = 1;
    std::copy(printFileWide.begin(), printFileWide.end(), args.szPath);
    bool loaded = false;
    result = RunViewer(&args, &loaded);
    if (!loaded) {
      ShowMessageDialog(s[2]);
      result = 1;
    } else if (args.nCallerFlag != 1) {
      result = 0;
    }
  }

  if ((result & 0xFF) == 1) {
    const std::string windows = WindowsDirectoryA(261);
    std::string documents;
    if (InWindowsDirectory(CurrentDirectoryA(), windows) && DocumentsFolderA(&documents))
      qp::SetCurrentDirectoryW(qp::AnsiPathToUtf16(documents));

    std::vector<char> buffer(kSaveAsBufferBytes, '\0');
    HoldName(buffer, SuggestedSaveName(s[1]));
    bool chosen = AskSaveName(buffer);
    while (chosen) {
      const std::string name(buffer.data());
      std::string target;
      if (!FinalSaveName(name, &target)) {
        ShowMessageDialog(s[3]);
      } else if (target != name && FileExists(target)) {
        // A file the dialog never asked about is not replaced: the dialog
        // opens again on that name, so its own prompt asks.
        HoldName(buffer, target);
        chosen = AskSaveName(buffer);
        continue;
      } else if (qp::CopyFileW(printFileWide, qp::AnsiPathToUtf16(target), false)) {
        break;
      } else {
        ShowMessageDialog(s[3]);
        HoldName(buffer, target);
      }
      chosen = AskSaveName(buffer);
    }
    if (!chosen && qp::CommDlgExtendedError() != 0) {
      ShowMessageDialog(s[5]);
      notSaved = true;  // the dialog failed: no choice of the user's
    }
  }

  // A print file whose save failed (the messenger's Save As dialog itself, or
  // the viewer's for a transfer-layer file) is the only copy of the data: it
  // stays where it is (the user was told).
  if (result == QVR800QDLG_NOT_SAVED) notSaved = true;
  if (!notSaved && !qp::DeleteFileW(printFileWide)) ShowMessageDialog(s[4]);

  std::string documents;
  if (qp::GetDriveTypeOfPathW(qp::AnsiPathToUtf16(CurrentDirectoryA())) == qp::kDriveRemovable &&
      DocumentsFolderA(&documents))
    qp::SetCurrentDirectoryW(qp::AnsiPathToUtf16(documents));
  return 0;
}

int RunMessengerLoop() {
  qp::SetLastError(qp::kErrorSuccess);
  qp::ScopedSyncHandle residency(qp::CreateMutex(driver::kMessengerPresenceMutex));
  if (!residency || qp::GetLastError() == qp::kErrorAlreadyExists) return 1;
  qp::ScopedSyncHandle communication(qp::CreateMutex(driver::kMessengerCommunicationMutex));
  qp::ScopedSyncHandle terminal(qp::CreateEvent(driver::kMessengerTerminalEvent));
  if (terminal) qp::ResetEvent(terminal.get());
  qp::ScopedSyncHandle message(qp::CreateEvent(driver::kMessengerMessageEvent));
  if (message) qp::ResetEvent(message.get());
  qp::ScopedSyncHandle answer(qp::CreateEvent(driver::kMessengerAnswerEvent));
  if (answer) qp::ResetEvent(answer.get());
  // Without every object no request could be served or answered.
  if (!communication || !terminal || !message || !answer) return 1;

  bool end = false;
  while (!end) {
    const qp::SyncHandle both[] = {message.get(), terminal.get()};
    if (qp::WaitForMultipleObjects(2, both, false, qp::kInfinite) == qp::kWaitFailed) break;
    if (qp::WaitForSingleObject(terminal.get(), 0) == qp::kWaitObject0) {
      qp::ResetEvent(terminal.get());
      end = true;
    }
    if (qp::WaitForSingleObject(message.get(), 0) != qp::kWaitObject0) continue;
    qp::ResetEvent(message.get());
    driver::MessengerRequest request;
    qp::WaitForSingleObject(communication.get(), qp::kInfinite);
    const bool read = ReadRequestFile(&request);
    qp::ReleaseMutex(communication.get());
    if (!read || (request.kind != driver::kRequestKindMessage && request.kind != driver::kRequestKindPrintFile)) {
      ShowBox(Text(kIdsBadData));
    } else if (request.kind == driver::kRequestKindMessage) {
      ShowBox(qp::AnsiToUtf16(std::string_view(request.payload, strnlen(request.payload, sizeof request.payload))));
    } else {
      SavePrintFile(request.payload, sizeof request.payload);
    }
    qp::SetEvent(answer.get());
  }
  return 1;
}

bool CQVMsgApp::InitInstance() {
  // The common controls need no start-up in this dialog model.
  RunMessengerLoop();
  return false;
}

}  // namespace qv::messenger

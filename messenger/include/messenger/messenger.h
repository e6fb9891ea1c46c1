// The messenger qvr800msg: the resident program of the user's session that
// serves the rendering plug-in's requests. One copy runs (its residency mutex,
// never owned, says so); it waits for the message or the terminal event,
// reads the 2024-byte request file under the communication mutex, releases
// the mutex, serves the request (kind 1: a system-modal box; kind 2: the print
// file in the viewer, then Save As) and sets the return event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/messenger_request.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"

namespace qv::messenger {

// The module whose resources the messenger's dialogs use.
inline constexpr char kModule[] = "qvr800msg.exe";
inline constexpr uint16_t kIddMessage = 129;
inline constexpr uint16_t kIdcMessageText = 1000;
inline constexpr uint16_t kIdiMessenger = 130;

// The box texts, strings of the module's table in language kTextLanguage.
inline constexpr uint16_t kTextLanguage = 1033;
inline constexpr uint16_t kIdsBoxCaption = 200;  // "QV Printer Driver"
inline constexpr uint16_t kIdsBadData = 201;     // "Vista Data Error"
inline constexpr uint32_t kBoxStyle = 0x1010;    // stop icon, OK alone, system-modal
inline constexpr char kViewerLibrary[] = "QVR800QDlg.dll";
inline constexpr char kViewerEntry[] = "QVR800Quick";
inline constexpr uint32_t kSaveAsFlags = 0x88002E;
inline constexpr uint32_t kSaveAsBufferBytes = 32768;
inline constexpr size_t kSuggestionStem = 251;
inline constexpr size_t kSaveStem = 254;  // with ".tvx3": 259 characters at most

// The whole service; 1 once the loop ends (also when another copy runs or an
// object cannot be made: then at once).
int RunMessengerLoop();
// True when the request file was read into the zeroed record (a short file
// leaves the rest zero), false when it cannot be opened: missing, a link, or
// not a regular file.
bool ReadRequestFile(driver::MessengerRequest* request);
// Serves a kind-2 body (size bytes, at most the record's 2020); always 0.
int SavePrintFile(const char* strings, size_t size);
// Save As hook: on WM_INITDIALOG centres the dialog's window; 0 for every message.
intptr_t SaveAsHookProc(platform::WindowHandle window, uint32_t message, uintptr_t w, intptr_t l);
// Dialog 129: the creation parameter is the ANSI text to show.
intptr_t MessageDlgProc(platform::WindowHandle window, uint32_t message, uintptr_t w, intptr_t l);

// The pieces of a kind-2 request, each ending at its zero or at the end of
// the body (a string that would begin beyond it is empty).
std::vector<std::string> SplitRequestStrings(const char* body, size_t size, size_t count);
// The Save As suggestion of a document name: its file-name part without
// drive, folder or extension, cut to 251 characters, + ".tvx3".
std::string SuggestedSaveName(const std::string& documentName);
// The name a chosen name is saved under: "\\?\" dropped, the file-name part's
// extension replaced by ".tvx3" (a dotted folder is kept). False when what is
// left before ".tvx3" exceeds 254 characters (the name is refused, never cut).
bool FinalSaveName(const std::string& chosen, std::string* out);
// Places a window in the middle of the desktop, topmost, keeping its size,
// brought to the top, activated and given the focus.
void CentreOnDesktop(platform::WindowHandle window);

// The program's application object: InitInstance runs the loop and answers false.
class CQVMsgApp : public platform::Application {
 public:
  CQVMsgApp() : Application(kModule) {}

 protected:
  bool InitInstance() override;
};

}  // namespace qv::messenger

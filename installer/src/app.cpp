// The installer's application object, texts, boxes, progress dialog and the
// message pump.
#include <cstdio>
#include <string>

#include "installer/install_job.h"
#include "platform/code_page.h"
#include "platform/resources.h"
#include "platform/system_messages.h"
#include "platform/ui.h"

namespace qv::installer {

namespace qp = qv::platform;

namespace {

// Each char becomes one UTF-16 unit, which is right for ASCII only; the callers here pass the
// digits and sign of std::to_string.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

CPminstApp& TheApp() {
  static auto* app = new CPminstApp();
  return *app;
}

// Drops the program name and the blanks around it: `"C:\my dir\x.exe" 1041` gives `1041`. A quoted
// name runs to the next quote, and without a closing quote the whole line counts as the name and
// the result is empty. The result points into the caller's text and must not outlive it.
std::u16string_view ArgumentsOf(std::u16string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
  if (i < line.size() && line[i] == u'"') {
    const size_t close = line.find(u'"', i + 1);
    i = close == std::u16string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != u' ' && line[i] != u'\t') ++i;
  }
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
  return line.substr(i);
}

// Reads blanks, one sign and digits, and stops at the first other character: "1041x" gives 1041,
// while "", "abc" and "0" give kDefaultLanguage. "-1" wraps to 0xFFFFFFFF, an id
// LoadInstallerString rejects.
uint32_t ParseLanguageId(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                             text[i] == u'\v' || text[i] == u'\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // 64 bits wide, so the clamped value times ten plus a digit cannot overflow, however many digits
  // follow.
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - u'0'), INT64_C(0x7FFFFFFF));  // saturates as a long does
  if (negative) value = -value;
  if (value == 0) return kDefaultLanguage;
  return uint32_t(int32_t(value));
}

// A 400 x 200 dialog on a desktop from 0,0 to 1920,1080 gets left 960 - 200 = 760 and top 540 -
// 100 = 440.
qp::Rect PlaceOnDesktop(const qp::Rect& desktop, int width, int height) {
  int left = (desktop.left + desktop.right) / 2 - width / 2;
  int top = (desktop.top + desktop.bottom) / 2 - height / 2;
  // A dialog larger than the desktop starts at its left and top edge, so its
  // caption stays on the desktop.
  if (left + width > desktop.right) left = desktop.right - width;
  if (top + height > desktop.bottom) top = desktop.bottom - height;
  // Last, so that left and top win: a width of 2000 on 1920 gives -40, then -80 from the right
  // edge, then 0 here.
  if (left < desktop.left) left = desktop.left;
  if (top < desktop.top) top = desktop.top;
  return {left, top, left + width, top + height};
}

bool LoadInstallerString(uint32_t id, char16_t* buffer, int capacity) {
  if (!buffer || capacity <= 0) return false;
  // Cleared before anything can fail, because callers ignore the result and show the buffer as it
  // is; a missing text then shows as empty.
  std::fill_n(buffer, capacity, u'\0');
  const uint32_t language = TheApp().language();
  // An id outside the 16-bit language ids has no table (it must not alias one).
  if (language > 0xFFFF) return false;
  return qp::LoadString(kModule, id, uint16_t(language), buffer, capacity) > 0;
}

void ShowApiError(std::u16string_view step, int32_t code, std::u16string_view detail) {
  char16_t caption[128] = {};
  const std::u16string text = u"ERROR!   " + std::u16string(step) + u" = " + Ascii(std::to_string(code));
  // At most 127 units, so the zeroed array keeps its terminator.
  const size_t n = std::min<size_t>(text.size(), 127);
  std::copy_n(text.data(), n, caption);
  qp::MessageBox(nullptr, qp::FormatSystemMessage(uint32_t(code)) + std::u16string(detail), caption,
                 qp::kMbIconInformation | qp::kMbOk);
}

// Zero and positive codes show nothing. A missing monitor DLL gets one text with the code; other
// failures get a second paragraph below it.
void ShowInstallError(int code) {
  if (code >= 0) return;
  char16_t caption[64], first[256], second[256];
  LoadInstallerString(kIdsErrorCaption, caption, 64);
  std::u16string text;
  if (code == kMissingMonitorDll) {
    LoadInstallerString(kIdsDllMissing, first, 256);
    text = std::u16string(first) + u"  (" + Ascii(std::to_string(code)) + u")  ";
  } else {
    LoadInstallerString(kIdsInstallFailed, first, 256);
    LoadInstallerString(kIdsInstallAgain, second, 256);
    text = std::u16string(first) + u"  (" + Ascii(std::to_string(code)) + u")  " + u"\n\n" + second;
  }
  qp::MessageBox(nullptr, text, caption, qp::kMbIconError | qp::kMbOk);
}

// Empties the queue without waiting for new messages, so the wait loops of the job can call it
// between their steps.
void PumpMessages() {
  qp::Msg msg;
  while (qp::PeekMessage(&msg, true)) {
    if (msg.message == qp::kWmQuit) {
      // The peek has already taken the quit message off the queue, so it is posted again; without
      // the break the loop would fetch it again for ever.
      qp::PostQuitMessage(0);  // left for whoever runs the loop
      break;
    }
    if (!TheApp().PreTranslateMessage(msg)) {
      qp::TranslateMessage(msg);
      qp::DispatchMessage(msg);
    }
  }
  TheApp().OnIdle(0);
  TheApp().OnIdle(1);
}

// --- Progress dialog.

CCopyingDlg::CCopyingDlg(CInstallJob* job) : DialogClass(kModule, kIddCopying, nullptr), job_(job) {}

CCopyingDlg::~CCopyingDlg() = default;

bool CCopyingDlg::OnInitDialog() {
  DialogClass::OnInitDialog();
  qp::SendMessage(Item(kIdcCopyingIcon), qp::kStmSetImage, qp::kImageIcon, qp::LParam(kIdiProgram));
  char16_t text[256];
  LoadInstallerString(kIdsCopying, text, 256);
  qp::SetWindowText(Item(kIdcCopyingText), text);
  // Centred on the desktop and clamped to it, the size kept, then shown.
  const qp::Rect r = qp::GetWindowRect(handle());
  qp::MoveWindow(handle(), PlaceOnDesktop(qp::GetDesktopRect(), r.Width(), r.Height()));
  qp::ShowWindow(handle(), true);
  return true;
}

// The job forgets its pointer before the object goes. The dialog must come from new, and nothing
// may touch it after the delete.
void CCopyingDlg::OnWindowDestroyed() {
  if (job_) job_->ForgetProgressDialog(this);
  delete this;
}

// Does nothing while a dialog is open. Once created, the dialog is freed by OnWindowDestroyed;
// only a failed Create is cleaned up here.
void CInstallJob::ShowCopyingDialog() {
  if (progress_) return;
  auto* dialog = new CCopyingDlg(this);
  progress_ = dialog;
  if (!dialog->Create()) {  // no template: no dialog
    progress_ = nullptr;
    delete dialog;
    return;
  }
  // A disabled window takes no mouse or keyboard input, so the user cannot close it while
  // PumpMessages runs.
  qp::EnableWindow(dialog->handle(), false);
}

void CInstallJob::CloseCopyingDialog() {
  if (!progress_) return;
  qp::EnableWindow(progress_->handle(), true);
  qp::DestroyWindow(progress_->handle());  // the dialog deletes itself and is forgotten
}

void CInstallJob::ForgetProgressDialog(CCopyingDlg* dialog) {
  if (progress_ == dialog) progress_ = nullptr;
}

// The dialog points back to this job, so it has to be gone before the job is.
CInstallJob::~CInstallJob() {
  if (progress_) CloseCopyingDialog();
}

// --- Application.

bool CPminstApp::InitInstance() {
  // Set before the job runs, because LoadInstallerString takes the language from the application
  // object for each text.
  language_ = ParseLanguageId(arguments_);
  CInstallJob job;
  job.RunInstall();
  if (job.failed()) exitCode_ = 1;
  return false;  // no message loop
}

int CPminstApp::ExitInstance() { return exitCode_ > 0 ? exitCode_ : 0; }

}  // namespace qv::installer

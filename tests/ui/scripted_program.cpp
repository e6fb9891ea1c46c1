// A small program with a dialog, a message box and a save dialog, driven from
// outside by the script file QVR_UI_SCRIPT names. It prints what the user did.
#include <cstdio>
#include <string>

#include "QvRegisterGalleryResources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/window.h"

namespace qp = qv::platform;

namespace {

// Runs the gallery dialog, then a yes/no box, then a save dialog, and prints each answer as a
// "name value" line on standard output. Proc copies the controls into g_seen when OK or Cancel
// arrives, since main prints only after DialogBox has returned. If neither arrives, the initial
// values are printed.
struct Seen {
  int platen = -1, saturation = 0, eco = 0, radio = 0;
} g_seen;

intptr_t Proc(qp::WindowHandle d, uint32_t message, qp::WParam w, qp::LParam) {
  if (message == qp::kWmInitDialog) {
    qp::WindowHandle platen = qp::GetDlgItem(d, 1031);
    qp::SendMessage(platen, qp::kCbAddString, 0, qp::LParam(u"Standard"));
    qp::SendMessage(platen, qp::kCbAddString, 0, qp::LParam(u"Large"));
    // Minimum in the low word, maximum in the high word: 0 to 100, so a slide to 250 ends at 100.
    qp::SendMessage(qp::GetDlgItem(d, 1041), qp::kTbmSetRange, 0, qp::LParam(0) | qp::LParam(100) << 16);
    return 1;
  }
  if (message == qp::kWmCommand && (qp::LowWord(w) == qp::kIdcOk || qp::LowWord(w) == qp::kIdcCancel)) {
    g_seen.platen = int(qp::SendMessage(qp::GetDlgItem(d, 1031), qp::kCbGetCurSel));
    g_seen.saturation = int(qp::SendMessage(qp::GetDlgItem(d, 1041), qp::kTbmGetPos));
    g_seen.eco = qp::IsDlgButtonChecked(d, 1020);
    for (int id : {1011, 1012, 1013})
      if (qp::IsDlgButtonChecked(d, id)) g_seen.radio = id;
    qp::EndDialog(d, qp::LowWord(w));
    return 1;
  }
  return 0;
}

// Cuts each UTF-16 unit to one char, so only ASCII names come out unchanged.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

}  // namespace

int main() {
  QvRegisterGalleryResources();
  intptr_t end = qp::DialogBox("QvGallery.dll", 100, nullptr, Proc);
  std::printf("end %d\nplaten %d\nsaturation %d\neco %d\nradio %d\n", int(end), g_seen.platen, g_seen.saturation,
              g_seen.eco, g_seen.radio);
  std::printf("box %d\n", qp::MessageBox(nullptr, u"Save the settings?", u"QVR800", qp::kMbYesNo));
  qp::FileDialogRequest save;
  save.filter = u"QVR800 Trans File (*.tvtr)|*.tvtr|";
  save.defaultExtension = u".tvtr";
  qp::FileDialogResult r = qp::GetSaveFileName(save);
  // Narrow's temporary lives until printf returns, which keeps the c_str() pointer valid.
  std::printf("file %s\n", r.ok ? Narrow(r.name).c_str() : "-");
  return 0;
}

// The screenshot check of the GTK backend: shows the gallery dialog (every
// control kind) on the display, takes a screenshot from the display server,
// and checks that it is not blank and that every visible control's rect holds
// drawn pixels. Run under Xvfb by xvfb_run.sh; the PNG stays as an artifact.
//
//   qv_ui_gallery_screenshot <output.png>
#include <cstdio>
#include <map>
#include <string>

#include "QvRegisterGalleryResources.h"
#include "screenshot_check.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace qp = qv::platform;

namespace {

// Set by main before the dialog opens, because the dialog procedure has no parameter for the
// output path.
std::string g_png;
// Starts at -1, so a dialog that fails to open or closes before the capture still counts as a
// failure in main, which accepts only 0.
int g_failures = -1;

struct Swatch {
  const char16_t* name;
  qp::ColorRef color;
};
constexpr Swatch kSwatches[] = {{u"White", qp::Rgb(255, 255, 255)},
                                {u"Light red", qp::Rgb(230, 80, 70)},
                                {u"Green", qp::Rgb(60, 170, 80)},
                                {u"Blue", qp::Rgb(40, 90, 200)}};

// Paints in layers: the background over the whole item, then the colour box with its frame, then
// the name to the right of it. Each brush made here is deleted once used; the stock black brush is
// not.
void DrawSwatch(const qp::DrawItem* di) {
  const bool selected = di->itemState & qp::kOdsSelected;
  qp::GdiHandle back = qp::CreateSolidBrush(qp::GetSysColor(selected ? qp::kColorHighlight : qp::kColorWindow));
  qp::FillRect(di->dc, di->rect, back);
  qp::DeleteObject(back);
  // An item id of -1 means there is no item to draw, so only the background is painted.
  if (int(di->itemId) < 0) return;
  qp::Rect box{di->rect.left + 3, di->rect.top + 3, di->rect.left + 27, di->rect.bottom - 3};
  qp::GdiHandle swatch = qp::CreateSolidBrush(qp::ColorRef(di->itemData));
  qp::FillRect(di->dc, box, swatch);
  qp::DeleteObject(swatch);
  qp::FrameRect(di->dc, box, qp::GetStockObject(qp::kBlackBrush));
  // The message carries no buffer length, so this must stay longer than the longest entry in
  // kSwatches plus its terminator.
  char16_t text[64] = {};
  qp::SendMessage(di->item, qp::kCbGetLbText, di->itemId, qp::LParam(text));
  qp::SetBkMode(di->dc, qp::kTransparent);
  qp::SetTextColor(di->dc, qp::GetSysColor(selected ? qp::kColorHighlightText : qp::kColorWindowText));
  qp::DrawText(di->dc, text, {box.right + 6, di->rect.top, di->rect.right, di->rect.bottom},
               qp::kDtSingleLine | qp::kDtVCenter);
}

intptr_t Proc(qp::WindowHandle d, uint32_t message, qp::WParam w, qp::LParam l) {
  switch (message) {
    case qp::kWmInitDialog: {
      qp::WindowHandle platen = qp::GetDlgItem(d, 1031);
      for (const char16_t* p : {u"Standard 16 x 20", u"Large 16 x 21", u"Medium 14 x 16", u"Youth 10 x 12"})
        qp::SendMessage(platen, qp::kCbAddString, 0, qp::LParam(p));
      qp::SendMessage(platen, qp::kCbSetCurSel, 0);
      qp::WindowHandle colours = qp::GetDlgItem(d, 1051);
      for (const Swatch& s : kSwatches) {
        // The colour is attached at the index the combo box returned, so name and colour stay
        // paired wherever the string was placed.
        auto at = qp::SendMessage(colours, qp::kCbAddString, 0, qp::LParam(s.name));
        qp::SendMessage(colours, qp::kCbSetItemData, qp::WParam(at), qp::LParam(s.color));
      }
      qp::SendMessage(colours, qp::kCbSetCurSel, 1);
      qp::WindowHandle saturation = qp::GetDlgItem(d, 1041);
      // Minimum in the low word, maximum in the high word: -50 becomes 0xFFCE and 50 becomes
      // 0x320000, together 0x32FFCE. Without the uint16_t cast, the sign bits of -50 would
      // overwrite the maximum.
      qp::SendMessage(saturation, qp::kTbmSetRange, 0, qp::LParam(uint16_t(-50)) | qp::LParam(50) << 16);
      qp::SendMessage(saturation, qp::kTbmSetTicFreq, 10);
      qp::SendMessage(saturation, qp::kTbmSetPos, 1, 15);
      qp::CheckDlgButton(d, 1011, qp::kBstChecked);
      qp::CheckDlgButton(d, 1020, qp::kBstChecked);
      qp::Rect r = qp::GetWindowRect(d);
      qp::MoveWindow(d, {80, 60, 80 + r.Width(), 60 + r.Height()});
      // Delays the capture by 1.5 seconds, giving the message loop time to draw the controls
      // first.
      qp::SetTimer(d, 1, 1500);
      return 1;
    }
    case qp::kWmDrawItem: DrawSwatch(reinterpret_cast<const qp::DrawItem*>(l)); return 1;
    case qp::kWmTimer: {
      // Timers repeat, so this one is stopped before the capture to prevent a second one.
      qp::KillTimer(d, 1);
      g_failures = qv::uitest::CaptureAndCheck(d, g_png);
      qp::EndDialog(d, qp::kIdcOk);
      return 1;
    }
    case qp::kWmCommand:
      // Closing the dialog this way before the timer fires leaves g_failures at -1, and the run
      // fails.
      if (qp::LowWord(w) == qp::kIdcOk || qp::LowWord(w) == qp::kIdcCancel) return qp::EndDialog(d, qp::LowWord(w)), 1;
      return 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_ui_gallery_screenshot <output.png>\n");
    return 2;
  }
  g_png = argv[1];
  QvRegisterGalleryResources();
  qp::DialogBox("QvGallery.dll", 100, nullptr, Proc);
  if (g_failures != 0) std::printf("FAILED (%d)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}

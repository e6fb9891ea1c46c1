// The GTK backend's input and window rules on a display, one check after the
// other in one program (run under Xvfb by xvfb_run.sh):
// - the viewer's printer list comes up with no row selected, keeps none when
//   its list takes the focus, so OK chooses nothing; a click on a row (sent
//   through the X server) chooses that row;
// - a real pointer move over a track bar reaches the mouse hook with the
//   track bar under it, and the next move, over a label, at once too;
// - a plain right-aligned static draws its text at its right edge;
// - windows are as large as the model's: the messenger's dialog 129 with its
//   longest text, and the Save As window its hook placed (620 x 440).
//
//   qv_ui_backend_check [screenshot folder]
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QvRegisterGalleryResources.h"
#include "QvRegisterQVR800QDlgResources.h"
#include "RegisterQvr800msgResources.h"
#include "messenger/messenger.h"
#include "platform/code_page.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "viewer/dialogs.h"
#include "viewer/printer_choice.h"
#include "viewer/text.h"

namespace qp = qv::platform;
namespace ut = qv::platform::uitest;
using Clock = std::chrono::steady_clock;

namespace {

int g_failures = 0;
std::string g_shots;  // a folder for the screenshots of the dialogs shown, or none

void Expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  g_failures += !ok;
}

int Ms(Clock::time_point since) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The GTK window of a dialog, by its title.
GtkWindow* FindWindow(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (gtk_widget_get_mapped(GTK_WIDGET(w)) && gtk_window_get_title(w) && title == gtk_window_get_title(w)) found = w;
  }
  g_list_free(all);
  return found;
}

GtkWidget* FindTreeView(GtkWidget* w) {
  if (GTK_IS_TREE_VIEW(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = children; l && !found; l = l->next) found = FindTreeView(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

// The steps of a modal dialog, each run once the loop is idle and `wait` ms
// after the step before; the last one ends the dialog.
struct Step {
  int wait;
  std::function<void(qp::WindowHandle)> run;
};
void RunSteps(std::vector<Step> steps) {
  struct State {
    std::vector<Step> steps;
    size_t next = 0;
    Clock::time_point since = Clock::now();
  };
  auto state = std::make_shared<State>();
  state->steps = std::move(steps);
  ut::SetModalDriver([state](qp::WindowHandle d) {
    if (state->next >= state->steps.size() || Ms(state->since) < state->steps[state->next].wait)
      return false;  // wait for the screen
    state->steps[state->next++].run(d);
    state->since = Clock::now();
    return true;
  });
}

int SelectedRows(GtkWidget* view) {
  return view ? gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(view))) : -1;
}

void PrinterList() {
  QvRegisterQVR800QDlgResources();
  qv::viewer::text::BindModule(qv::viewer::kViewerModule);
  const char16_t* names[] = {u"Shop QVR800", u"Front desk QVR800", u"Studio QVR800"};
  auto makeModel = [&](qv::viewer::CPrinterDlg& model) {
    for (const char16_t* name : names) model.AddCandidate(name, 0x40000400);
  };
  {
    qv::viewer::CPrinterDlg model(false);
    makeModel(model);
    qv::viewer::CPrinterListWindow list(model);
    RunSteps({{600,
               [](qp::WindowHandle d) {
                 qp::WindowHandle box = qp::GetDlgItem(d, qv::viewer::kPrinterList);
                 GtkWidget* view = FindTreeView(GTK_WIDGET(FindWindow(qp::Utf16ToUtf8(qp::GetWindowText(d)))));
                 Expect(view != nullptr, "printer list: the list is a tree view on screen");
                 Expect(qp::SendMessage(box, qp::kLbGetCurSel) == -1 && SelectedRows(view) == 0,
                        "printer list: no row selected once it is up");
                 if (view) gtk_widget_grab_focus(view);  // as Tab or the window's first focus gives it
               }},
              {300, [](qp::WindowHandle d) {
                 qp::WindowHandle box = qp::GetDlgItem(d, qv::viewer::kPrinterList);
                 GtkWidget* view = FindTreeView(GTK_WIDGET(FindWindow(qp::Utf16ToUtf8(qp::GetWindowText(d)))));
                 Expect(view && gtk_widget_is_focus(view), "printer list: the list has the focus");
                 Expect(qp::SendMessage(box, qp::kLbGetCurSel) == -1 && SelectedRows(view) == 0,
                        "printer list: still no row selected with the focus on it");
                 ut::Click(qp::GetDlgItem(d, qp::kIdcOk));
               }}});
    const intptr_t end = list.DoModal();
    Expect(end == qp::kIdcOk && model.selectedName().empty(),
           "printer list: OK without a click chooses no printer (\"Printer not selected.\")");
  }
  {
    // A person's click on the second row chooses it.
    qv::viewer::CPrinterDlg model(false);
    makeModel(model);
    qv::viewer::CPrinterListWindow list(model);
    RunSteps({{600,
               [](qp::WindowHandle d) {
                 GtkWidget* view = FindTreeView(GTK_WIDGET(FindWindow(qp::Utf16ToUtf8(qp::GetWindowText(d)))));
                 if (!view) return;
                 GdkRectangle cell;
                 GtkTreePath* path = gtk_tree_path_new_from_indices(1, -1);
                 gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), path, nullptr, &cell);
                 gtk_tree_path_free(path);
                 int ox = 0, oy = 0;
                 gdk_window_get_origin(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view)), &ox, &oy);
                 const std::string click = "xdotool mousemove --sync " + std::to_string(ox + cell.x + 20) + " " +
                                           std::to_string(oy + cell.y + cell.height / 2) + " click 1";
                 Expect(std::system(click.c_str()) == 0, "printer list: xdotool clicked the second row");
               }},
              {400, [](qp::WindowHandle d) { ut::Click(qp::GetDlgItem(d, qp::kIdcOk)); }}});
    list.DoModal();
    Expect(model.selectedName() == names[1], "printer list: a click on the second row chooses its printer");
  }
}

// The mouse hook's moves.
std::vector<qp::MouseHookInfo> g_moves;
qp::HookHandle g_hook = nullptr;
qp::LResult RecordMove(int code, qp::WParam message, const qp::MouseHookInfo* info) {
  if (code == qp::kHcAction && message == qp::kWmMouseMove) g_moves.push_back(*info);
  return qp::CallNextHook(g_hook, code, message, info);
}

void PumpFor(int ms) {
  const Clock::time_point start = Clock::now();
  while (Ms(start) < ms) {
    qp::Msg msg;
    while (qp::PeekMessage(&msg, true)) qp::DispatchMessage(msg);
    g_usleep(2000);
  }
}

// Waits (pumping the dialog) for a hook move over `window`; the ms it took, -1 when none came.
int WaitForMoveOver(qp::WindowHandle window, int limitMs) {
  const Clock::time_point start = Clock::now();
  while (Ms(start) < limitMs) {
    for (const qp::MouseHookInfo& m : g_moves)
      if (m.window == window) return Ms(start);
    PumpFor(2);
  }
  return -1;
}

void Warp(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                  x, y);
  gdk_display_flush(display);
}

intptr_t GalleryProc(qp::WindowHandle, uint32_t message, qp::WParam, qp::LParam) {
  return message == qp::kWmInitDialog;
}

void GalleryPointerAndAlignment() {
  QvRegisterGalleryResources();
  qp::WindowHandle d = qp::CreateDialog("QvGallery.dll", 100, nullptr, GalleryProc);
  if (!d) return Expect(false, "gallery: no dialog");
  // A plain right-aligned static, made once the dialog is on screen.
  qp::WindowCreate c;
  c.kind = qp::WindowKind::kStatic;
  c.parent = d;
  c.id = 1099;
  c.text = u"Right :";
  c.rect = {130, 244, 330, 260};
  c.style = qp::kWsVisible | 0x02;
  qp::WindowHandle right = qp::CreateWindow(c);
  qp::ShowWindow(d, true);
  g_hook = qp::SetMouseHook(&RecordMove);
  PumpFor(600);  // the window maps and draws
  GtkWindow* win = FindWindow("Control gallery");
  if (!win) return Expect(false, "gallery: no window on screen");
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(win)), &ox, &oy);
  auto centre = [&](int id) {
    const qp::Rect r = qp::GetWindowRect(qp::GetDlgItem(d, id));
    return qp::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  for (int id : {1041, 1040}) {  // the track bar, then the label beside it
    const qp::Point at = centre(id);
    g_moves.clear();
    Warp(ox + at.x, oy + at.y);
    const int ms = WaitForMoveOver(qp::GetDlgItem(d, id), 250);
    Expect(ms >= 0, "pointer over control " + std::to_string(id) + ": the hook saw it within " + std::to_string(ms) +
                        " ms (limit 250)");
    if (ms >= 0) {
      const qp::Point client = qp::ScreenToClient(d, g_moves.back().point);
      Expect(std::abs(client.x - at.x) <= 1 && std::abs(client.y - at.y) <= 1,
             "pointer over control " + std::to_string(id) + ": the hook's point is where the pointer is");
    }
  }
  qp::uitest::ShownTextLayout t;
  const bool shown = qp::uitest::ReadShownText(right, &t);
  Expect(shown && t.room.right - t.text.right <= 2 && t.text.left - t.room.left > 100,
         "right-aligned static: its text at its right edge (" + std::to_string(t.text.left - t.room.left) +
             " px from the left, " + std::to_string(t.room.right - t.text.right) + " px from the right)");
  qp::UnhookMouseHook(g_hook);
  qp::DestroyWindow(d);
}

// The native window's size against the model's window rect.
void ExpectWindowSize(GtkWindow* w, int width, int height, const std::string& what) {
  if (!w) return Expect(false, what + ": no window on screen");
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
  const int gw = native ? gdk_window_get_width(native) : 0, gh = native ? gdk_window_get_height(native) : 0;
  Expect(gw == width && gh == height, what + ": " + std::to_string(gw) + " x " + std::to_string(gh) + " on screen, " +
                                          std::to_string(width) + " x " + std::to_string(height) + " its template's");
}

intptr_t NoHook(qp::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

void WindowSizes() {
  RegisterQvr800msgResources();
  qp::WindowHandle d = qp::CreateDialog(qv::messenger::kModule, 129, nullptr, GalleryProc);
  if (!d) return Expect(false, "messenger dialog: no dialog");
  const qp::Rect r = qp::GetWindowRect(d);  // the template's size, before the screen has it
  // A text of the driver's, longer than one line of the static.
  qp::SetWindowText(qp::GetDlgItem(d, 1000),
                    u"The print file could not be deleted. Restart the PC and delete it from the temporary folder.");
  qp::ShowWindow(d, true);
  PumpFor(600);
  ExpectWindowSize(FindWindow("Velmora QV Printer"), r.Width(), r.Height(), "messenger dialog 129");
  if (!g_shots.empty()) qp::uitest::CaptureScreen(g_shots + "/messenger-dialog.png", d, nullptr, nullptr);
  qp::DestroyWindow(d);

  // The Save As window, as its hook placed it; read once it is up, then cancelled.
  g_timeout_add(
      1200,
      [](gpointer) -> gboolean {
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
            ExpectWindowSize(GTK_WINDOW(l->data), qp::kFileDialogWidth, qp::kFileDialogHeight, "Save As window");
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
          }
        g_list_free(all);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  qp::FileDialogRequest save;
  save.save = true;
  save.filter = u"Print files (*.tvx3)|*.tvx3|";
  save.flags = qp::kOfnEnableHook;
  save.hook = &NoHook;
  save.initialName = u"job.tvx3";
  qp::GetSaveFileName(save);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) g_shots = argv[1];
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
    std::printf("xdotool is not installed\n");
    return 77;
  }
  PrinterList();
  GalleryPointerAndAlignment();
  WindowSizes();
  std::printf("%s\n", g_failures ? "FAILED" : "ok");
  return g_failures ? 1 : 0;
}

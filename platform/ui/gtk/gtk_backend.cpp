// The GTK 3 backend of the dialog model: each dialog a window, each control a
// widget at its rect on a fixed layout; owner-drawn rows and bitmaps painted
// by replaying the GDI recorder's calls with cairo; message boxes, the colour
// chooser and the file dialogs as GTK dialogs. Widget events go back into the
// model as the model's own calls (a click is BM_CLICK, a choice CB_SETCURSEL
// with CBN_SELCHANGE, a slider move TBM_SETPOS with WM_HSCROLL), so dialogs
// behave the same headless and on screen. A dialog's own paint DC (WM_PAINT)
// is replayed under its controls; mouse presses, moves and releases on it,
// scroll-bar requests and the system menu (right button or Alt+Space) go back
// as the model's messages.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#if defined(GDK_WINDOWING_X11) && defined(QV_UI_X11_MOVES)
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#endif

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/resources.h"
#include "platform/ui/backend.h"
#include "platform/ui/gdi.h"
#include "platform/ui/list_view.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "platform/ui/window_services.h"

namespace qv::platform {
namespace {

std::string Utf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16(const char* s) {
  std::u16string out;
  if (!s) return out;
  glong n = 0;
  gunichar2* w = g_utf8_to_utf16(s, -1, nullptr, &n, nullptr);
  if (w) out.assign(reinterpret_cast<const char16_t*>(w), size_t(n));
  g_free(w);
  return out;
}

void SetSource(cairo_t* cr, ColorRef c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// Replays one DC record onto cairo, with (dx, dy) added to every coordinate.
void Replay(cairo_t* cr, const DcRecord& record, double dx, double dy) {
  for (const GdiCall& c : record.calls) {
    const double x = c.rect.left + dx, y = c.rect.top + dy, w = c.rect.Width(), h = c.rect.Height();
    switch (c.op) {
      case GdiCall::kFillRect:
        if (c.nullBrush) break;
        SetSource(cr, c.color);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        break;
      case GdiCall::kFrameRect:
        if (c.nullBrush) break;
        SetSource(cr, c.color);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
        cairo_stroke(cr);
        break;
      case GdiCall::kDrawFocusRect: {
        static const double dash[] = {1, 1};
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
        cairo_stroke(cr);
        cairo_restore(cr);
        break;
      }
      case GdiCall::kDrawText: {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        std::string text = Utf8(c.text);
        pango_layout_set_text(layout, text.c_str(), -1);
        PangoFontDescription* font = pango_font_description_from_string("Sans 9");
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(layout, &tw, &th);
        double tx = x + 2, ty = y;
        if (c.format & kDtCenter)
          tx = x + (w - tw) / 2;
        else if (c.format & kDtRight)
          tx = x + w - tw - 2;
        if (c.format & kDtVCenter) ty = y + (h - th) / 2;
        if (c.bkMode == kOpaque) {
          SetSource(cr, c.bkColor);
          cairo_rectangle(cr, tx, ty, tw, th);
          cairo_fill(cr);
        }
        SetSource(cr, c.textColor);
        cairo_move_to(cr, tx, ty);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        break;
      }
      case GdiCall::kLine: {
        // One pixel wide, the last point left out (as the host draws lines).
        SetSource(cr, c.color);
        const int x0 = c.rect.left, y0 = c.rect.top, x1 = c.rect.right, y1 = c.rect.bottom;
        if (y0 == y1) {
          cairo_rectangle(cr, std::min(x0, x1 + (x1 < x0)) + dx, y0 + dy, std::abs(x1 - x0), 1);
          cairo_fill(cr);
        } else if (x0 == x1) {
          cairo_rectangle(cr, x0 + dx, std::min(y0, y1 + (y1 < y0)) + dy, 1, std::abs(y1 - y0));
          cairo_fill(cr);
        } else {
          cairo_set_line_width(cr, 1);
          cairo_move_to(cr, x0 + dx + 0.5, y0 + dy + 0.5);
          cairo_line_to(cr, x1 + dx + 0.5, y1 + dy + 0.5);
          cairo_stroke(cr);
        }
        break;
      }
      case GdiCall::kRectangle:
        SetSource(cr, c.color);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
        cairo_stroke(cr);
        break;
      case GdiCall::kStretchBlt: {
        if (c.pixels.size() != size_t(w) * size_t(h) * 4) break;
        cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<unsigned char*>(c.pixels.data()),
                                                                     CAIRO_FORMAT_RGB24, int(w), int(h), int(w) * 4);
        cairo_set_source_surface(cr, image, x, y);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        cairo_surface_destroy(image);
        break;
      }
      default: break;
    }
  }
}

class GtkBackend;
GtkBackend* g_backend = nullptr;
constexpr uint32_t kCloseCommand = 0xF060;  // the system menu's Close
constexpr int kLineHeight = 13;             // a line of the 8-point dialog font
constexpr uint32_t kSsRight = 0x02;         // a static's text to the right
constexpr int kTextLine = 12;               // a drawn line of text, whatever font draws it

// Every line of a control's text as tall as a line of the dialog font,
// whichever font draws its characters: the fonts that draw Japanese, Korean
// and Chinese have a far larger leading (a line of 17 px at 8 points), which
// pushed one-line texts out of their rects. The glyphs themselves keep to the
// line.
void KeepLineHeight(GtkWidget* label) {
  if (!label || !GTK_IS_LABEL(label)) return;
  if (gtk_label_get_attributes(GTK_LABEL(label))) return;  // set before: a label keeps them across texts
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(kTextLine * PANGO_SCALE));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

struct Binding {
  WindowHandle window;
  GtkBackend* backend;
};

// A dialog's layout: its controls at their rects, and the size it asks for
// only its own (the dialog's client size). A plain fixed layout asks for the
// union of its children's natural sizes, which for a wrapping label is its
// whole text on one line: such windows came out wider than their templates.
struct QvLayout {
  GtkFixed parent;
};
struct QvLayoutClass {
  GtkFixedClass parent;
};
G_DEFINE_TYPE(QvLayout, qv_layout, GTK_TYPE_FIXED)
static void qv_layout_init(QvLayout*) {}
static void qv_layout_class_init(QvLayoutClass* k) {
  // Nothing of its own: the widget's size request (the client size) is all.
  auto none = +[](GtkWidget*, gint* minimum, gint* natural) { *minimum = *natural = 0; };
  GTK_WIDGET_CLASS(k)->get_preferred_width = none;
  GTK_WIDGET_CLASS(k)->get_preferred_height = none;
}
GtkWidget* NewLayout(int width, int height) {
  GtkWidget* layout = GTK_WIDGET(g_object_new(qv_layout_get_type(), nullptr));
  gtk_widget_set_size_request(layout, std::max(1, width), std::max(1, height));
  return layout;
}

// The rows of a list as a tree model of row numbers 0 .. count - 1, nothing
// else: a row's text or picture is asked of the dialog model when the row is
// drawn (a cell data function), so a list of any length costs nothing until
// it is shown, and then only the rows on the screen. A change of the rows
// makes a new model (the row count is all it holds).
struct QvRows {
  GObject parent;
  int count;
  int stamp;
};
struct QvRowsClass {
  GObjectClass parent;
};
static void qv_rows_tree_model_init(GtkTreeModelIface* iface);
G_DEFINE_TYPE_WITH_CODE(QvRows, qv_rows, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, qv_rows_tree_model_init))
static void qv_rows_init(QvRows* rows) {
  rows->count = 0;
  rows->stamp = int(g_random_int());
}
static void qv_rows_class_init(QvRowsClass*) {}
QvRows* Rows(GtkTreeModel* model) { return reinterpret_cast<QvRows*>(model); }
int RowOf(const GtkTreeIter* iter) { return GPOINTER_TO_INT(iter->user_data); }
gboolean SetRow(GtkTreeModel* model, GtkTreeIter* iter, int row) {
  if (row < 0 || row >= Rows(model)->count) {
    iter->stamp = 0;
    return FALSE;
  }
  iter->stamp = Rows(model)->stamp;
  iter->user_data = GINT_TO_POINTER(row);
  return TRUE;
}
static void qv_rows_tree_model_init(GtkTreeModelIface* iface) {
  iface->get_flags = [](GtkTreeModel*) {
    return GtkTreeModelFlags(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
  };
  iface->get_n_columns = [](GtkTreeModel*) { return 1; };
  iface->get_column_type = [](GtkTreeModel*, gint) { return G_TYPE_INT; };
  iface->get_iter = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) -> gboolean {
    if (gtk_tree_path_get_depth(path) != 1) return FALSE;
    return SetRow(model, iter, gtk_tree_path_get_indices(path)[0]);
  };
  iface->get_path = [](GtkTreeModel*, GtkTreeIter* iter) { return gtk_tree_path_new_from_indices(RowOf(iter), -1); };
  iface->get_value = [](GtkTreeModel*, GtkTreeIter* iter, gint, GValue* value) {
    g_value_init(value, G_TYPE_INT);
    g_value_set_int(value, RowOf(iter));
  };
  iface->iter_next = [](GtkTreeModel* model, GtkTreeIter* iter) { return SetRow(model, iter, RowOf(iter) + 1); };
  iface->iter_previous = [](GtkTreeModel* model, GtkTreeIter* iter) { return SetRow(model, iter, RowOf(iter) - 1); };
  iface->iter_children = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) -> gboolean {
    return parent ? FALSE : SetRow(model, iter, 0);
  };
  iface->iter_has_child = [](GtkTreeModel*, GtkTreeIter*) -> gboolean { return FALSE; };
  iface->iter_n_children = [](GtkTreeModel* model, GtkTreeIter* iter) { return iter ? 0 : Rows(model)->count; };
  iface->iter_nth_child = [](GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) -> gboolean {
    return parent ? FALSE : SetRow(model, iter, n);
  };
  iface->iter_parent = [](GtkTreeModel*, GtkTreeIter*, GtkTreeIter*) -> gboolean { return FALSE; };
}
GtkTreeModel* NewRows(int count) {
  auto* rows = static_cast<QvRows*>(g_object_new(qv_rows_get_type(), nullptr));
  rows->count = std::max(0, count);
  return GTK_TREE_MODEL(rows);
}

// The text of a row of a combo box or list box, as the model has it.
std::string RowText(WindowHandle list, int row) {
  const bool combo = GetWindowKind(list) == WindowKind::kComboBox;
  const LResult length = SendMessage(list, combo ? kCbGetLbTextLen : kLbGetTextLen, WParam(row));
  if (length < 0) return {};
  std::u16string text(size_t(length) + 1, u'\0');
  SendMessage(list, combo ? kCbGetLbText : kLbGetText, WParam(row), reinterpret_cast<LParam>(text.data()));
  text.resize(size_t(length));
  return Utf8(text);
}

constexpr int kListRowHeight = 18;  // a row of a drop-down list as the model draws it
constexpr int kDropDownRows = 12;   // rows a drop-down list shows before it scrolls

// A message box's icon, drawn here so that it shows whatever icon theme the
// machine has: the stop sign (a red disc with a white cross), the warning (a
// yellow triangle with "!"), the information and question marks (a blue disc
// with "i" or "?").
constexpr uint32_t kMbIconQuestionMark = 0x20;
constexpr int kBoxIconSize = 32;
gboolean DrawBoxIcon(GtkWidget*, cairo_t* cr, gpointer kind) {
  const auto icon = uint32_t(reinterpret_cast<uintptr_t>(kind));
  const double s = kBoxIconSize, c = s / 2;
  const char* mark = icon == kMbIconInformation ? "i" : icon == kMbIconQuestionMark ? "?" : "!";
  if (icon == kMbIconWarning) {
    cairo_move_to(cr, c, 1);
    cairo_line_to(cr, s - 1, s - 2);
    cairo_line_to(cr, 1, s - 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.99, 0.80, 0.0);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.55, 0.42, 0.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  } else {
    cairo_arc(cr, c, c, c - 1, 0, 2 * G_PI);
    if (icon == kMbIconError)
      cairo_set_source_rgb(cr, 0.83, 0.06, 0.11);
    else
      cairo_set_source_rgb(cr, 0.0, 0.47, 0.84);
    cairo_fill(cr);
  }
  if (icon == kMbIconError) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const double d = s * 0.2;
    cairo_move_to(cr, c - d, c - d);
    cairo_line_to(cr, c + d, c + d);
    cairo_move_to(cr, c + d, c - d);
    cairo_line_to(cr, c - d, c + d);
    cairo_stroke(cr);
    return TRUE;
  }
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_text(layout, mark, -1);
  PangoFontDescription* font = pango_font_description_from_string("Sans Bold 15");
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  if (icon == kMbIconWarning)
    cairo_set_source_rgb(cr, 0, 0, 0);
  else
    cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, c - tw / 2.0, (icon == kMbIconWarning ? c + 3 : c) - th / 2.0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  return TRUE;
}

class GtkBackend final : public UiBackend {
 public:
  void Show(WindowHandle dialog) override {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    std::string title = Utf8(GetWindowText(dialog));
    gtk_window_set_title(GTK_WINDOW(win), title.c_str());
    const uint32_t style = GetWindowStyle(dialog);
    gtk_window_set_resizable(GTK_WINDOW(win), (style & kWsThickFrame) != 0);
    Rect r = GetWindowRect(dialog);
    GtkWidget* fixed = NewLayout(r.Width(), r.Height());
    FitToWorkArea(dialog, win, fixed, r);
    // The dialog's own paint DC, under its controls (the layout draws its
    // children after this handler).
    g_signal_connect(fixed, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer d) -> gboolean {
                       g_backend->DrawPaint(static_cast<WindowHandle>(d), cr);
                       return FALSE;
                     }),
                     dialog);
    // A resizable dialog hears its new client size (WM_SIZE).
    g_signal_connect(fixed, "size-allocate", G_CALLBACK(&GtkBackend::OnSizeAllocate), dialog);
    gtk_widget_add_events(win, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    auto button = +[](GtkWidget* widget, GdkEventButton* e, gpointer d) -> gboolean {
      auto* dialog = static_cast<WindowHandle>(d);
      if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return FALSE;
      if (e->button == 1) {
        uitest::PressMouse(dialog,
                           g_backend->ClientPointAt(dialog, int(std::floor(e->x_root)), int(std::floor(e->y_root))),
                           e->type == GDK_BUTTON_PRESS);
        return TRUE;
      }
      if (e->button == 3 && e->type == GDK_BUTTON_PRESS) {
        g_backend->PopUpSystemMenu(dialog, widget, reinterpret_cast<GdkEvent*>(e));
        return TRUE;
      }
      return FALSE;
    };
    g_signal_connect(win, "button-press-event", G_CALLBACK(button), dialog);
    g_signal_connect(win, "button-release-event", G_CALLBACK(button), dialog);
    // Minimized and restored by the window manager: WM_SIZE 1 or 0.
    g_signal_connect(
        win, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer d) -> gboolean {
          if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
            uitest::SetIconic(static_cast<WindowHandle>(d), (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
          return FALSE;
        }),
        dialog);
    // A window that accepts files takes a drop of file names (WM_DROPFILES).
    if (GetWindowExStyle(dialog) & kWsExAcceptFiles) {
      gtk_drag_dest_set(win, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
      gtk_drag_dest_add_uri_targets(win);
      g_signal_connect(
          win, "drag-data-received",
          G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer d) {
            std::vector<std::u16string> paths;
            if (gchar** uris = gtk_selection_data_get_uris(data)) {
              for (gchar** u = uris; *u; ++u)
                if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
                  paths.push_back(Utf16(file));
                  g_free(file);
                }
              g_strfreev(uris);
            }
            if (!paths.empty()) uitest::DropFiles(static_cast<WindowHandle>(d), std::move(paths));
          }),
          dialog);
    }
    g_signal_connect(win, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       PostMessage(static_cast<WindowHandle>(d), kWmClose);
                       return TRUE;
                     }),
                     dialog);
    // Pointer moves reach the mouse hook from the backend's event handler
    // (PointerAt), whichever widget takes them.
    // Keys: Enter clicks the default button, Esc cancels; shift and control
    // go into the model's key state.
    auto keys = +[](GtkWidget*, GdkEventKey* e, gpointer d) -> gboolean {
      const bool down = e->type == GDK_KEY_PRESS;
      switch (e->keyval) {
        case GDK_KEY_Shift_L: uitest::SetKeyDown(kVkLShift, down); return FALSE;
        case GDK_KEY_Shift_R: uitest::SetKeyDown(kVkRShift, down); return FALSE;
        case GDK_KEY_Control_L: uitest::SetKeyDown(kVkLControl, down); return FALSE;
        case GDK_KEY_Control_R: uitest::SetKeyDown(kVkRControl, down); return FALSE;
      }
      if (!down) return FALSE;
      auto* dialog = static_cast<WindowHandle>(d);
      if (e->keyval == GDK_KEY_space && (e->state & GDK_MOD1_MASK)) {
        g_backend->PopUpSystemMenu(dialog, g_backend->widgets_[dialog], reinterpret_cast<GdkEvent*>(e));
        return TRUE;
      }
      // Escape and Enter through the dialog's key filter, then the dialog
      // manager (Escape cancels, Enter is the default button).
      if (e->keyval == GDK_KEY_Escape) {
        uitest::PressKey(dialog, kVkEscape);
        return TRUE;
      }
      if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) {
        uitest::PressKey(dialog, kVkReturn);
        return TRUE;
      }
      return FALSE;
    };
    g_signal_connect(win, "key-press-event", G_CALLBACK(keys), dialog);
    g_signal_connect(win, "key-release-event", G_CALLBACK(keys), dialog);
    widgets_[dialog] = win;
    fixed_[dialog] = fixed;
    for (WindowHandle c : GetChildren(dialog)) Create(c, LayoutFor(c));
    if (IsPropertySheet(dialog)) AddSheetTabs(dialog, fixed);
    if (uint16_t icon = GetWindowIcon(dialog, true)) {
      Bitmap b;
      if (LoadBitmapResource(GetWindowModule(dialog), icon, &b))
        if (GdkPixbuf* p = Pixbuf(b)) {
          gtk_window_set_icon(GTK_WINDOW(win), p);
          g_object_unref(p);
        }
    }
    Paint(dialog);
    gtk_widget_show_all(win);
    for (WindowHandle c : GetChildren(dialog)) Sync(c);
    Pump();
    if (std::getenv("QVR_UI_TRANSCRIPT")) {
      // Once mapped and drawn, where everything is on the screen.
      g_timeout_add(
          500,
          [](gpointer d) -> gboolean {
            g_backend->TranscriptShown(static_cast<WindowHandle>(d));
            return G_SOURCE_REMOVE;
          },
          dialog);
    }
  }

  void Changed(WindowHandle w) override {
    if (!widgets_.count(w)) return;
    if (fixed_.count(w) && !painting_) SchedulePaint(w);  // the dialog itself: its paint DC again
    if (!syncing_) Sync(w);
  }

  void WaitCursor(bool shown) override {
    GdkDisplay* display = gdk_display_get_default();
    GdkCursor* cursor = shown && display ? gdk_cursor_new_from_name(display, "wait") : nullptr;
    for (auto& [dialog, layout] : fixed_)
      if (auto it = widgets_.find(dialog); it != widgets_.end())
        if (GdkWindow* native = gtk_widget_get_window(it->second)) gdk_window_set_cursor(native, cursor);
    if (cursor) g_object_unref(cursor);
    if (display) gdk_display_flush(display);  // shown now, without running other events
  }

  void UpdateNow(WindowHandle w) override {
    if (!fixed_.count(w)) return;
    Paint(w);
    Pump();
  }

  void Created(WindowHandle w) override {
    const WindowHandle parent = GetParent(w);
    if (widgets_.count(w) || !widgets_.count(parent) || GetWindowKind(parent) != WindowKind::kDialog) return;
    auto f = fixed_.find(parent);
    GtkWidget* layout = f != fixed_.end() ? LayoutFor(w) : widgets_[parent];
    Create(w, layout);
    if (auto it = widgets_.find(w); it != widgets_.end()) gtk_widget_show_all(it->second);
    Sync(w);
  }

  void Destroyed(WindowHandle w) override {
    auto it = widgets_.find(w);
    if (it == widgets_.end()) return;
    GtkWidget* widget = it->second;
    widgets_.erase(it);
    bitmaps_.erase(w);
    lists_.erase(w);
    labels_.erase(w);
    if (auto s = sentinels_.find(w); s != sentinels_.end()) {
      g_object_unref(s->second);
      sentinels_.erase(s);
    }
    tabs_.erase(w);
    paints_.erase(w);
    if (auto d = dropDowns_.find(w); d != dropDowns_.end()) {
      if (d->second.popover) gtk_widget_destroy(d->second.popover);
      ForgetDrawnRows(d->second);
      dropDowns_.erase(d);
    }
    rowsShown_.erase(w);
    marks_.erase(w);
    fits_.erase(w);
    if (fixed_.erase(w)) {
      gtk_widget_destroy(widget);
      Pump();
    }
  }

  bool Pump() override {
    bool any = false;
    while (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
      any = true;
    }
    return any;
  }

  int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t style) override {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (style & 0xF0) {
      case kMbIconError: type = GTK_MESSAGE_ERROR; break;
      case kMbIconWarning: type = GTK_MESSAGE_WARNING; break;
      case kMbIconInformation: type = GTK_MESSAGE_INFO; break;
    }
    GtkButtonsType buttons = (style & 0xF) == kMbOkCancel ? GTK_BUTTONS_OK_CANCEL
                             : (style & 0xF) == kMbYesNo  ? GTK_BUTTONS_YES_NO
                                                          : GTK_BUTTONS_OK;
    std::string t = Utf8(text), c = Utf8(caption);
    GtkWidget* box = gtk_message_dialog_new(Parent(owner), GTK_DIALOG_MODAL, type, buttons, "%s", t.c_str());
    gtk_window_set_title(GTK_WINDOW(box), c.c_str());
    // The box's icon beside its text (GTK's own message boxes show none).
    GtkWidget* icon = nullptr;
    if (const uint32_t kind = style & 0xF0;
        kind == kMbIconError || kind == kMbIconWarning || kind == kMbIconInformation || kind == kMbIconQuestionMark) {
      GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
      if (GtkWidget* row = gtk_widget_get_parent(area); row && GTK_IS_BOX(row)) {
        icon = gtk_drawing_area_new();
        gtk_widget_set_size_request(icon, kBoxIconSize, kBoxIconSize);
        gtk_widget_set_valign(icon, GTK_ALIGN_START);
        g_signal_connect(icon, "draw", G_CALLBACK(DrawBoxIcon), reinterpret_cast<gpointer>(uintptr_t(kind)));
        gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(row), icon, 0);
        gtk_widget_show(icon);
      }
    }
    // The caption is drawn by the box itself, so it shows without a window
    // manager too; a system-modal box stays above every other window.
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), c.c_str());
    gtk_widget_show(bar);
    gtk_window_set_titlebar(GTK_WINDOW(box), bar);
    const bool keepAbove = (style & kMbSystemModal) != 0;
    if (keepAbove) gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    if (!owner)
      gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);  // as the system places a box of no window
    if (const char* transcript = std::getenv("QVR_UI_TRANSCRIPT"); transcript && *transcript) {
      struct Shown {
        GtkWidget* box;
        GtkWidget* bar;
        GtkWidget* icon;
        std::u16string caption;
        bool keepAbove;
      };
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, 400,
          [](gpointer data) -> gboolean {
            auto* s = static_cast<Shown*>(data);
            auto rectOf = [](GtkWidget* w) {
              Rect r;
              if (!w || !gtk_widget_get_realized(w)) return r;
              GtkAllocation a;
              gtk_widget_get_allocation(w, &a);
              int ox = 0, oy = 0;
              gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
              if (gtk_widget_get_has_window(w)) a.x = a.y = 0;
              return Rect{ox + a.x, oy + a.y, ox + a.x + a.width, oy + a.y + a.height};
            };
            GtkWidget* text = nullptr;
            GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(s->box));
            GList* children = gtk_container_get_children(GTK_CONTAINER(area));
            if (children) text = GTK_WIDGET(children->data);
            g_list_free(children);
            uitest::ShownMessageBox shown;
            shown.caption = s->caption;
            shown.keepAbove = s->keepAbove;
            shown.window = rectOf(s->box);
            shown.title = rectOf(s->bar);
            shown.text = rectOf(text);
            shown.ok = rectOf(gtk_dialog_get_widget_for_response(GTK_DIALOG(s->box), GTK_RESPONSE_OK));
            shown.icon = rectOf(s->icon);
#ifdef GDK_WINDOWING_X11
            if (GdkWindow* native = gtk_widget_get_window(s->box); native && GDK_IS_X11_WINDOW(native))
              shown.nativeWindow = gdk_x11_window_get_xid(native);
#endif
            uitest::TranscriptShownMessageBox(shown);
            return G_SOURCE_REMOVE;
          },
          new Shown{GTK_WIDGET(g_object_ref(box)), GTK_WIDGET(g_object_ref(bar)),
                    icon ? GTK_WIDGET(g_object_ref(icon)) : nullptr, std::u16string(caption), keepAbove},
          [](gpointer data) {
            auto* s = static_cast<Shown*>(data);
            g_object_unref(s->box);
            g_object_unref(s->bar);
            if (s->icon) g_object_unref(s->icon);
            delete s;
          });
    }
    // Screenshot checks: QVR_UI_GTK_BOX_SHOT names a PNG that takes the screen
    // with the box on it, after which the box is answered OK.
    if (const char* shot = std::getenv("QVR_UI_GTK_BOX_SHOT"); shot && *shot) {
      struct Pending {
        GtkWidget* box;
        std::string path;
      };
      g_timeout_add(
          700,
          [](gpointer data) -> gboolean {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GdkWindow* root = gdk_get_default_root_window();
            if (GdkPixbuf* pixels =
                    gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root))) {
              gdk_pixbuf_save(pixels, p->path.c_str(), "png", nullptr, nullptr);
              g_object_unref(pixels);
            }
            gtk_dialog_response(GTK_DIALOG(p->box), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
          },
          new Pending{box, shot});
    }
    int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    Pump();
    switch (response) {
      case GTK_RESPONSE_OK: return kIdOk;
      case GTK_RESPONSE_YES: return kIdYes;
      case GTK_RESPONSE_NO: return kIdNo;
      case GTK_RESPONSE_CANCEL: return kIdCancel;
    }
    return (style & 0xF) == kMbYesNo ? kIdNo : (style & 0xF) == kMbOkCancel ? kIdCancel : kIdOk;
  }

  bool ChooseColor(const ChooseColorRequest& request, ColorRef* chosen) override {
    GtkWidget* d = gtk_color_chooser_dialog_new("Color", Parent(request.owner));
    GdkRGBA rgba{(request.initial & 0xFF) / 255.0, ((request.initial >> 8) & 0xFF) / 255.0,
                 ((request.initial >> 16) & 0xFF) / 255.0, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(d), &rgba);
    std::array<ColorRef, 16> custom = CustomColors();
    std::vector<GdkRGBA> palette;
    for (ColorRef c : custom)
      palette.push_back({(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1});
    gtk_color_chooser_add_palette(GTK_COLOR_CHOOSER(d), GTK_ORIENTATION_HORIZONTAL, 8, int(palette.size()),
                                  palette.data());
    int response = gtk_dialog_run(GTK_DIALOG(d));
    bool ok = response == GTK_RESPONSE_OK;
    if (ok && chosen) {
      gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(d), &rgba);
      *chosen = Rgb(uint8_t(rgba.red * 255 + 0.5), uint8_t(rgba.green * 255 + 0.5), uint8_t(rgba.blue * 255 + 0.5));
    }
    gtk_widget_destroy(d);
    Pump();
    return ok;
  }

  FileDialogResult FileDialog(const FileDialogRequest& request) override {
    std::string title = request.title.empty() ? (request.save ? "Save As" : "Open") : Utf8(request.title);
    GtkWidget* d = gtk_file_chooser_dialog_new(
        title.c_str(), Parent(request.owner),
        request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
        request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    // Where the model's hook placed the dialog's window, at its size: the
    // chooser sizes itself when it maps, so the size is set again after.
    if (request.placement.Width() > 0) {
      gtk_window_set_default_size(GTK_WINDOW(d), request.placement.Width(), request.placement.Height());
      gtk_window_move(GTK_WINDOW(d), request.placement.left, request.placement.top);
      g_signal_connect_data(
          d, "map", G_CALLBACK(+[](GtkWidget* w, gpointer p) {
            const Rect* r = static_cast<const Rect*>(p);
            gtk_window_resize(GTK_WINDOW(w), r->Width(), r->Height());
          }),
          new Rect(request.placement), [](gpointer p, GClosure*) { delete static_cast<Rect*>(p); }, G_CONNECT_AFTER);
    }
    if (request.keepAbove) gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    // "Description|pattern;pattern|..." pairs.
    std::vector<std::string> parts;
    std::string all = Utf8(request.filter), part;
    for (char ch : all) {
      if (ch == '|') {
        parts.push_back(part);
        part.clear();
      } else
        part += ch;
    }
    if (!part.empty()) parts.push_back(part);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, parts[i].c_str());
      std::string pattern;
      for (char ch : parts[i + 1] + ";") {
        if (ch == ';') {
          if (!pattern.empty()) gtk_file_filter_add_pattern(f, pattern.c_str());
          pattern.clear();
        } else {
          pattern += ch;
        }
      }
      gtk_file_chooser_add_filter(chooser, f);
    }
    if (request.save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, (request.flags & kOfnOverwritePrompt) != 0);
      if (!request.initialName.empty()) gtk_file_chooser_set_current_name(chooser, Utf8(request.initialName).c_str());
    } else if (!request.initialName.empty()) {
      gtk_file_chooser_set_filename(chooser, Utf8(request.initialName).c_str());
    }
    FileDialogResult r;
    if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(chooser);
      r.ok = name != nullptr;
      r.name = Utf16(name);
      // A place with no local path (a network location) is no name the
      // caller can open: an error, never the user's cancel.
      if (!name) r.error = kFnErrInvalidFilename;
      g_free(name);
    }
    gtk_widget_destroy(d);
    Pump();
    return r;
  }

  bool CaptureScreen(const std::string& path, WindowHandle dialog, Bitmap* pixels, Point* origin) override {
    for (int i = 0; i < 50; ++i) {
      Pump();
      g_usleep(2000);
    }
    GdkWindow* root = gdk_get_default_root_window();
    int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
    if (!shot) return false;
    bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    if (pixels) {
      pixels->width = gdk_pixbuf_get_width(shot);
      pixels->height = gdk_pixbuf_get_height(shot);
      pixels->pixels.assign(size_t(pixels->width) * pixels->height, 0);
      const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
      const guchar* p = gdk_pixbuf_get_pixels(shot);
      for (int y = 0; y < pixels->height; ++y)
        for (int x = 0; x < pixels->width; ++x) {
          const guchar* q = p + y * stride + x * channels;
          pixels->pixels[size_t(y) * pixels->width + x] =
              0xFF000000u | uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
        }
    }
    g_object_unref(shot);
    if (origin) *origin = ClientOrigin(dialog);
    return saved;
  }

  bool ShownText(WindowHandle c, uitest::ShownTextLayout* out) override {
    auto w = widgets_.find(c);
    if (w == widgets_.end() || fixed_.count(c)) return false;
    GtkWidget* label = nullptr;
    if (auto l = labels_.find(c); l != labels_.end())
      label = l->second;
    else if (GTK_IS_BUTTON(w->second) && GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(w->second))))
      label = gtk_bin_get_child(GTK_BIN(w->second));
    if (!label || !gtk_widget_get_mapped(label)) return false;
    GtkWidget* top = gtk_widget_get_toplevel(label);
    GdkWindow* native = gtk_widget_get_window(top);
    if (!native) return false;
    int ox = 0, oy = 0;
    gdk_window_get_origin(native, &ox, &oy);
    // The control's rect as the model has it, where its widget was put.
    int cx = 0, cy = 0;
    gtk_widget_translate_coordinates(w->second, top, 0, 0, &cx, &cy);
    const Rect r = GetWindowRect(c);
    out->room = {ox + cx, oy + cy, ox + cx + r.Width(), oy + cy + r.Height()};
    // The laid-out text: its layout's logical rect at the label's offsets
    // (widget-window coordinates, so through the label's own allocation).
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    int lx = 0, ly = 0;
    gtk_label_get_layout_offsets(GTK_LABEL(label), &lx, &ly);
    GtkAllocation a;
    gtk_widget_get_allocation(label, &a);
    int tx = 0, ty = 0;
    gtk_widget_translate_coordinates(label, top, 0, 0, &tx, &ty);
    tx += lx - a.x + logical.x;
    ty += ly - a.y + logical.y;
    out->text = {ox + tx, oy + ty, ox + tx + logical.width, oy + ty + logical.height};
    out->ellipsized = pango_layout_is_ellipsized(layout);
    out->missingGlyphs = pango_layout_get_unknown_glyphs_count(layout);
    GdkRGBA colour;
    GtkStyleContext* style = gtk_widget_get_style_context(label);
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
    auto channel = [](double v) { return uint32_t(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    out->color = channel(colour.red) | channel(colour.green) << 8 | channel(colour.blue) << 16;
    return true;
  }

 private:
  GtkWindow* Parent(WindowHandle owner) {
    WindowHandle d = GetDialogOf(owner);
    auto it = widgets_.find(d);
    return it != widgets_.end() ? GTK_WINDOW(it->second) : nullptr;
  }

  // A sunken static's face: the dialog is asked for its brush as the host
  // system asks before painting a static.
  void DrawStaticFace(WindowHandle c, GtkWidget* area, cairo_t* cr) {
    WindowHandle dialog = GetParent(c);
    if (!dialog) return;
    auto* brush = reinterpret_cast<GdiHandle>(SendMessage(dialog, kWmCtlColorStatic, 0, LParam(c)));
    ColorRef colour = 0;
    if (!brush || !BrushColor(brush, &colour)) return;
    SetSource(cr, colour);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area));
    cairo_fill(cr);
  }

  // A dialog larger than the work area of the screen it opens on keeps its
  // layout, in a window that fits there: its controls scroll, and the row of
  // push buttons at its foot (OK, Cancel, Apply) stays on the screen in a
  // strip under the scrolled part. Without it the buttons of a sheet taller
  // than the screen lay below its edge, and nothing could close or apply it.
  struct Fit {
    int stripTop = 0;  // client y where the strip begins (the client height: no strip)
    GtkWidget* scroller = nullptr;
    GtkWidget* strip = nullptr;  // a layout of the controls from stripTop down
  };
  static GdkRectangle WorkAreaAt(int x, int y) {
    GdkRectangle work{0, 0, 1 << 15, 1 << 15};
    GdkDisplay* display = gdk_display_get_default();
    if (GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr)
      gdk_monitor_get_workarea(monitor, &work);
    return work;
  }
  // Where the strip begins: a little above the lowest row of the dialog's own
  // push buttons, when they lie in its lower half; else no strip.
  static int StripTopOf(WindowHandle dialog, int clientHeight) {
    int lowest = -1;
    for (WindowHandle c : GetChildren(dialog))
      if (GetWindowKind(c) == WindowKind::kButton && IsWindowVisible(c))
        lowest = std::max(lowest, uitest::ReadState(c, uitest::StateRows::kWithout).rect.top);
    if (lowest < clientHeight / 2) return clientHeight;
    int top = lowest;
    for (WindowHandle c : GetChildren(dialog))
      if (GetWindowKind(c) == WindowKind::kButton && IsWindowVisible(c)) {
        const int t = uitest::ReadState(c, uitest::StateRows::kWithout).rect.top;
        if (t >= lowest - 8) top = std::min(top, t);
      }
    return std::max(0, top - 7);
  }
  void FitToWorkArea(WindowHandle dialog, GtkWidget* win, GtkWidget* fixed, const Rect& r) {
    const GdkRectangle work = WorkAreaAt(r.left, r.top);
    const int width = r.Width(), height = r.Height();
    if (width <= work.width && height <= work.height) {
      gtk_window_move(GTK_WINDOW(win), r.left, r.top);
      gtk_container_add(GTK_CONTAINER(win), fixed);
      return;
    }
    Fit& fit = fits_[dialog];
    // A resizable dialog lays its controls out anew at each size (its buttons
    // move): all of it scrolls, and its window can be made larger.
    fit.stripTop = (GetWindowStyle(dialog) & kWsThickFrame) ? height : StripTopOf(dialog, height);
    const int shownWidth = std::min(width, work.width), shownHeight = std::min(height, work.height);
    const int stripHeight = height - fit.stripTop;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    fit.scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // Across only when the dialog is wider than the screen; else the window
    // takes the width of the vertical bar too.
    const bool across = width > work.width;
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(fit.scroller), across ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(fit.scroller), FALSE);
    gtk_widget_set_size_request(fit.scroller, across ? shownWidth : -1, std::max(1, shownHeight - stripHeight));
    gtk_widget_set_size_request(fixed, width, std::max(1, fit.stripTop));
    gtk_container_add(GTK_CONTAINER(fit.scroller), fixed);
    gtk_box_pack_start(GTK_BOX(box), fit.scroller, TRUE, TRUE, 0);
    if (stripHeight > 0) {
      fit.strip = NewLayout(shownWidth, stripHeight);
      gtk_box_pack_start(GTK_BOX(box), fit.strip, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(win), box);
    // The whole window inside the work area.
    const int x = std::clamp(r.left, work.x, work.x + work.width - shownWidth);
    const int y = std::clamp(r.top, work.y, work.y + work.height - shownHeight);
    gtk_window_move(GTK_WINDOW(win), x, y);
  }
  // The layout a control of a dialog goes in: the strip for those below its top.
  GtkWidget* LayoutFor(WindowHandle c) {
    const WindowHandle dialog = GetParent(c);
    auto fit = fits_.find(dialog);
    if (fit != fits_.end() && fit->second.strip && StripShift(c) > 0) return fit->second.strip;
    return fixed_[dialog];
  }
  // How far up a control whose client top is `top` is placed in its layout:
  // the strip's top for the controls in it, else nothing.
  int StripShift(WindowHandle c, int top) {
    auto fit = fits_.find(GetParent(c));
    if (fit == fits_.end() || !fit->second.strip) return 0;
    return top >= fit->second.stripTop ? fit->second.stripTop : 0;
  }
  // The same for a control whose state was not read yet; a dialog that fits
  // its screen (no strip) reads nothing.
  int StripShift(WindowHandle c) {
    auto fit = fits_.find(GetParent(c));
    if (fit == fits_.end() || !fit->second.strip) return 0;
    return StripShift(c, uitest::ReadState(c, uitest::StateRows::kWithout).rect.top);
  }
  // The dialog's client point under a screen point: through the scrolled
  // layout, or the strip under it.
  Point ClientPointAt(WindowHandle dialog, int rootX, int rootY) {
    auto w = widgets_.find(dialog);
    auto f = fixed_.find(dialog);
    if (w == widgets_.end() || f == fixed_.end() || !gtk_widget_get_window(w->second)) return {};
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(w->second), &ox, &oy);
    if (auto fit = fits_.find(dialog); fit != fits_.end() && fit->second.strip) {
      int sx = 0, sy = 0;
      gtk_widget_translate_coordinates(fit->second.strip, w->second, 0, 0, &sx, &sy);
      if (rootY - oy >= sy) return {rootX - ox - sx, rootY - oy - sy + fit->second.stripTop};
    }
    int lx = 0, ly = 0;
    gtk_widget_translate_coordinates(f->second, w->second, 0, 0, &lx, &ly);
    return {rootX - ox - lx, rootY - oy - ly};
  }
  // Where the dialog's client area (its layout's corner) lies on the screen.
  Point ClientOrigin(WindowHandle dialog) {
    auto w = widgets_.find(dialog);
    auto f = fixed_.find(dialog);
    Point origin;
    if (w == widgets_.end() || f == fixed_.end() || !gtk_widget_get_window(w->second)) return origin;
    gdk_window_get_origin(gtk_widget_get_window(w->second), &origin.x, &origin.y);
    int lx = 0, ly = 0;
    gtk_widget_translate_coordinates(f->second, w->second, 0, 0, &lx, &ly);
    return {origin.x + lx, origin.y + ly};
  }

  // A one-line static (or an end-ellipsis one) keeps to its rect on one line;
  // taller ones wrap.
  static void KeepToRect(GtkWidget* label, const uitest::ControlState& s) {
    if ((s.style & kSsEndEllipsis) || s.rect.Height() < 2 * kLineHeight) {
      gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
      gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    } else {
      gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    }
  }

  void Create(WindowHandle c, GtkWidget* fixed) {
    const uitest::ControlState s = uitest::ReadState(c, uitest::StateRows::kWithout);
    std::string text = Utf8(s.text);
    GtkWidget* w = nullptr;
    if (s.kind == WindowKind::kDialog) {
      // A child dialog (a property sheet's page): a layout of its own.
      w = NewLayout(s.rect.Width(), s.rect.Height());
      gtk_fixed_put(GTK_FIXED(fixed), w, s.rect.left, s.rect.top);
      widgets_[c] = w;
      for (WindowHandle child : GetChildren(c)) Create(child, w);
      return;
    }
    const uint32_t staticType = s.style & 0x1F;
    switch (s.kind) {
      case WindowKind::kStatic:
        if (staticType == kSsBitmap) {
          w = gtk_drawing_area_new();
          Bitmap b;
          if (LoadBitmapResource(ModuleOf(c), ImageOf(c), &b)) bitmaps_[c] = std::move(b);
          g_signal_connect(w, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer p) -> gboolean {
                             g_backend->DrawBitmap(static_cast<WindowHandle>(p), cr);
                             return TRUE;
                           }),
                           c);
        } else if (s.style & kSsSunken) {
          // A sunken frame; inside, the face (the brush the dialog answers to
          // WM_CTLCOLORSTATIC; none: the dialog's own face shows through) and
          // over it the static's text, aligned and broken as a static's.
          w = gtk_frame_new(nullptr);
          gtk_frame_set_shadow_type(GTK_FRAME(w), GTK_SHADOW_IN);
          GtkWidget* overlay = gtk_overlay_new();
          GtkWidget* face = gtk_drawing_area_new();
          g_signal_connect(face, "draw", G_CALLBACK(+[](GtkWidget* area, cairo_t* cr, gpointer p) -> gboolean {
                             g_backend->DrawStaticFace(static_cast<WindowHandle>(p), area, cr);
                             return FALSE;
                           }),
                           c);
          gtk_container_add(GTK_CONTAINER(overlay), face);
          GtkWidget* label = gtk_label_new(text.c_str());
          const float x = staticType == kSsCenter ? 0.5f : staticType == kSsRight ? 1.0f : 0.0f;
          gtk_label_set_xalign(GTK_LABEL(label), x);
          gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
          gtk_label_set_justify(GTK_LABEL(label), staticType == kSsCenter  ? GTK_JUSTIFY_CENTER
                                                  : staticType == kSsRight ? GTK_JUSTIFY_RIGHT
                                                                           : GTK_JUSTIFY_LEFT);
          gtk_widget_set_margin_start(label, 1);
          gtk_widget_set_margin_end(label, 1);
          KeepToRect(label, s);
          gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label);
          gtk_container_add(GTK_CONTAINER(w), overlay);
          labels_[c] = label;
        } else if (staticType == kSsEtchedHorz) {
          w = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
        } else if (staticType == kSsGrayFrame) {
          // A grey outline; what the dialog paints inside shows through.
          w = gtk_drawing_area_new();
          g_signal_connect(w, "draw", G_CALLBACK(+[](GtkWidget* area, cairo_t* cr, gpointer) -> gboolean {
                             SetSource(cr, GetSysColor(kColorBtnShadow));
                             cairo_set_line_width(cr, 1);
                             cairo_rectangle(cr, 0.5, 0.5, gtk_widget_get_allocated_width(area) - 1,
                                             gtk_widget_get_allocated_height(area) - 1);
                             cairo_stroke(cr);
                             return FALSE;
                           }),
                           nullptr);
        } else {
          w = gtk_label_new(text.c_str());
          const bool centred = staticType == kSsCenter, right = staticType == kSsRight;
          gtk_label_set_xalign(GTK_LABEL(w), centred ? 0.5f : right ? 1.0f : 0.0f);
          gtk_label_set_yalign(GTK_LABEL(w), 0.5);
          gtk_label_set_justify(GTK_LABEL(w), centred ? GTK_JUSTIFY_CENTER
                                              : right ? GTK_JUSTIFY_RIGHT
                                                      : GTK_JUSTIFY_LEFT);
          KeepToRect(w, s);
          labels_[c] = w;
        }
        break;
      case WindowKind::kScrollBar: {
        const bool vertical = (s.style & kSbsVert) != 0;
        w = gtk_scrollbar_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL,
                              gtk_adjustment_new(0, 0, 1, 1, 1, 1));
        // Every request goes to the model as the bar's own scroll request;
        // the position comes back through Sync.
        g_signal_connect(w, "change-value",
                         G_CALLBACK(+[](GtkRange*, GtkScrollType type, gdouble value, gpointer p) -> gboolean {
                           if (g_backend->syncing_) return TRUE;
                           uint16_t request = kSbThumbTrack;
                           switch (type) {
                             case GTK_SCROLL_STEP_BACKWARD:
                             case GTK_SCROLL_STEP_UP:
                             case GTK_SCROLL_STEP_LEFT: request = kSbLineUp; break;
                             case GTK_SCROLL_STEP_FORWARD:
                             case GTK_SCROLL_STEP_DOWN:
                             case GTK_SCROLL_STEP_RIGHT: request = kSbLineDown; break;
                             case GTK_SCROLL_PAGE_BACKWARD:
                             case GTK_SCROLL_PAGE_UP:
                             case GTK_SCROLL_PAGE_LEFT: request = kSbPageUp; break;
                             case GTK_SCROLL_PAGE_FORWARD:
                             case GTK_SCROLL_PAGE_DOWN:
                             case GTK_SCROLL_PAGE_RIGHT: request = kSbPageDown; break;
                             case GTK_SCROLL_START: request = kSbTop; break;
                             case GTK_SCROLL_END: request = kSbBottom; break;
                             default: break;
                           }
                           uitest::Scroll(static_cast<WindowHandle>(p), request, int(value + 0.5));
                           return TRUE;
                         }),
                         c);
        g_signal_connect(w, "button-release-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer p) -> gboolean {
                           uitest::Scroll(static_cast<WindowHandle>(p), kSbEndScroll);
                           return FALSE;
                         }),
                         c);
        break;
      }
      case WindowKind::kGroupBox: w = gtk_frame_new(text.c_str()); break;
      case WindowKind::kButton:
        w = gtk_button_new_with_label(text.c_str());
        if (s.style & kBsDefPushButton) {
          gtk_widget_set_can_default(w, TRUE);
          gtk_style_context_add_class(gtk_widget_get_style_context(w), "suggested-action");
        }
        Connect(w, "clicked", c);
        break;
      case WindowKind::kCheckBox:
        w = (s.style & kBsPushLike) ? gtk_toggle_button_new_with_label(text.c_str())
                                    : gtk_check_button_new_with_label(text.c_str());
        Connect(w, "clicked", c);
        break;
      case WindowKind::kRadio: {
        // One hidden member a group, so that no radio of it need be on.
        if ((s.style & kWsGroup) || !sentinel_) {
          sentinel_ = gtk_radio_button_new(nullptr);
          g_object_ref_sink(sentinel_);
          sentinels_[c] = sentinel_;
        }
        w = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(sentinel_), text.c_str());
        groupOf_[c] = sentinel_;
        Connect(w, "clicked", c);
        break;
      }
      case WindowKind::kComboBox: w = NewDropDown(c, (s.style & kCbsOwnerDrawFixed) != 0); break;
      case WindowKind::kListBox: {
        // Rows in a tree view without headers, in a window with a vertical
        // scroll bar; each row's text is read when it is drawn.
        GtkWidget* view = gtk_tree_view_new();
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
        KeepSelectionToUser(view);
        AddRowColumn(GTK_TREE_VIEW(view), c, false, std::max(1, s.rect.Width() - 24));
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed",
                         G_CALLBACK(+[](GtkTreeSelection* selection, gpointer p) {
                           if (g_backend->syncing_) return;
                           GtkTreeModel* model = nullptr;
                           GtkTreeIter iter;
                           if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return;
                           GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
                           const int row = gtk_tree_path_get_indices(path)[0];
                           gtk_tree_path_free(path);
                           uitest::Select(static_cast<WindowHandle>(p), row);
                         }),
                         c);
        w = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(w), FALSE);  // the bar always shows
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(w), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(w), view);
        lists_[c] = view;
        break;
      }
      case WindowKind::kListView: {
        // The columns are made at each change of the view (Sync).
        GtkWidget* view = gtk_tree_view_new();
        KeepSelectionToUser(view);
        gtk_tree_view_set_grid_lines(GTK_TREE_VIEW(view), GTK_TREE_VIEW_GRID_LINES_NONE);
        w = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
        // Scroll bars beside the rows, as the model's client area leaves room for.
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(w), FALSE);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(w), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(w), view);
        lists_[c] = view;
        break;
      }
      case WindowKind::kEdit:
        w = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
        gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
        g_signal_connect(w, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer p) {
                           if (g_backend->syncing_) return;
                           SetWindowText(static_cast<WindowHandle>(p), Utf16(gtk_entry_get_text(GTK_ENTRY(e))));
                         }),
                         c);
        break;
      case WindowKind::kUpDown: w = gtk_label_new("\u25B4\u25BE"); break;
      case WindowKind::kTrackbar:
        w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
        g_signal_connect(w, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer p) {
                           if (g_backend->syncing_) return;
                           uitest::Slide(static_cast<WindowHandle>(p), int(gtk_range_get_value(range) + 0.5));
                         }),
                         c);
        break;
      default: w = gtk_label_new(text.c_str()); break;
    }
    // Drop-down lists take the height of one row; their template height is the list's.
    int height = s.kind == WindowKind::kComboBox ? std::min(s.rect.Height(), 26) : s.rect.Height();
    gtk_widget_set_size_request(w, s.rect.Width(), height);
    gtk_fixed_put(GTK_FIXED(fixed), w, s.rect.left, s.rect.top - StripShift(c, s.rect.top));
    widgets_[c] = w;
  }

  // A property sheet's tabs: one toggle button a page above the page area; a
  // click selects the page through the sheet's own PSM_SETCURSEL.
  void AddSheetTabs(WindowHandle sheet, GtkWidget* fixed) {
    int x = 7;
    std::vector<GtkWidget*>& tabs = tabs_[sheet];
    for (int i = 0; i < SheetPageCount(sheet); ++i) {
      GtkWidget* tab = gtk_toggle_button_new_with_label(Utf8(SheetPageTitle(sheet, i)).c_str());
      gtk_widget_set_size_request(tab, 110, 22);
      gtk_fixed_put(GTK_FIXED(fixed), tab, x, 6);
      x += 112;
      g_object_set_data(G_OBJECT(tab), "qv-sheet", sheet);
      g_signal_connect(tab, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer index) {
                         if (g_backend->syncing_) return;
                         auto* sheet = static_cast<WindowHandle>(g_object_get_data(G_OBJECT(b), "qv-sheet"));
                         SendMessage(sheet, kPsmSetCurSel, WParam(reinterpret_cast<uintptr_t>(index)), 0);
                         g_backend->SyncSheetTabs(sheet);
                       }),
                       reinterpret_cast<gpointer>(uintptr_t(i)));
      tabs.push_back(tab);
    }
  }
  void SyncSheetTabs(WindowHandle sheet) {
    auto it = tabs_.find(sheet);
    if (it == tabs_.end()) return;
    ++syncing_;
    const int current = SheetCurrentIndex(sheet);
    for (size_t i = 0; i < it->second.size(); ++i)
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(it->second[i]), int(i) == current);
    --syncing_;
  }

  // A list shows no selection until the user picks a row. GTK puts a tree
  // view's cursor, and with it the selection, on the first row whenever the
  // view takes the focus (the window's first focus, Tab, the grab of a
  // click); no such selection is the user's. Rows the model selects (Sync)
  // and rows the user clicks or moves to with the keys are taken.
  static void KeepSelectionToUser(GtkWidget* view) {
    g_signal_connect(view, "grab-focus", G_CALLBACK(+[](GtkWidget*, gpointer) { ++g_backend->focusing_; }), nullptr);
    g_signal_connect_after(view, "grab-focus", G_CALLBACK(+[](GtkWidget*, gpointer) { --g_backend->focusing_; }),
                           nullptr);
    gtk_tree_selection_set_select_function(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
        [](GtkTreeSelection*, GtkTreeModel*, GtkTreePath*, gboolean, gpointer) -> gboolean {
          return g_backend->syncing_ > 0 || g_backend->focusing_ == 0;
        },
        nullptr, nullptr);
  }

  static std::string ModuleOf(WindowHandle c) { return GetWindowModule(c); }
  static uint16_t ImageOf(WindowHandle c) { return GetWindowImage(c); }

  void Connect(GtkWidget* w, const char* signal, WindowHandle c) {
    g_signal_connect(w, signal, G_CALLBACK(+[](GtkWidget* widget, gpointer p) {
                       if (g_backend->syncing_) return;
                       auto* window = static_cast<WindowHandle>(p);
                       if (GTK_IS_RADIO_BUTTON(widget) && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget)))
                         return;
                       SendMessage(window, kBmClick);
                       g_backend->Sync(window);
                     }),
                     c);
  }

  void DrawBitmap(WindowHandle c, cairo_t* cr) {
    auto it = bitmaps_.find(c);
    if (it == bitmaps_.end()) return;
    const Bitmap& b = it->second;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.width, b.height);
    cairo_surface_flush(s);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    const int stride = cairo_image_surface_get_stride(s) / 4;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) data[y * stride + x] = b.pixels[size_t(y) * b.width + x];
    cairo_surface_mark_dirty(s);
    Rect r = GetClientRect(c);
    cairo_scale(cr, double(r.Width()) / b.width, double(r.Height()) / b.height);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(s);
  }

  // A row of an owner-drawn list as its dialog draws it now (WM_DRAWITEM).
  static GdkPixbuf* RenderRow(WindowHandle combo, int item, int width, int height, uint32_t state) {
    DcRecord record;
    if (!DrawOwnerDrawnItem(combo, item, {0, 0, width, height}, state, &record)) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    int top = record.calls.empty() ? 0 : record.calls.front().rect.top;
    Replay(cr, record, 0, -top);
    cairo_destroy(cr);
    GdkPixbuf* p = gdk_pixbuf_get_from_surface(s, 0, 0, width, height);
    cairo_surface_destroy(s);
    return p;
  }

  // A column of a list's tree view whose cells are the list's rows, asked of
  // the model as they are drawn: the owner's drawing of the row (owner-drawn
  // lists) or its text. Fixed sizes, so the view measures no row it does not
  // show (fixed-height mode).
  static void AddRowColumn(GtkTreeView* view, WindowHandle list, bool ownerDrawn, int width) {
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, width);
    GtkCellRenderer* cell = ownerDrawn ? gtk_cell_renderer_pixbuf_new() : gtk_cell_renderer_text_new();
    if (ownerDrawn) {
      gtk_cell_renderer_set_fixed_size(cell, width, kListRowHeight);
      gtk_cell_renderer_set_padding(cell, 0, 0);
    } else {
      g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    }
    gtk_tree_view_column_pack_start(column, cell, TRUE);
    gtk_tree_view_column_set_cell_data_func(
        column, cell,
        [](GtkTreeViewColumn* col, GtkCellRenderer* cell, GtkTreeModel*, GtkTreeIter* iter, gpointer p) {
          auto* list = static_cast<WindowHandle>(p);
          if (!IsWindow(list)) return;
          const int row = RowOf(iter);
          if (GTK_IS_CELL_RENDERER_PIXBUF(cell)) {
            GtkWidget* view = gtk_tree_view_column_get_tree_view(col);
            const bool selected =
                view && gtk_tree_selection_iter_is_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), iter);
            int width = 0;
            gtk_cell_renderer_get_fixed_size(cell, &width, nullptr);
            GdkPixbuf* picture = g_backend->ShownRow(list, row, std::max(1, width), selected);
            g_object_set(cell, "pixbuf", picture, nullptr);
          } else {
            g_object_set(cell, "text", RowText(list, row).c_str(), nullptr);
          }
        },
        list, nullptr);
    gtk_tree_view_append_column(view, column);
    gtk_tree_view_set_fixed_height_mode(view, TRUE);
  }

  // A drop-down list: a button that shows the selection field (the owner's
  // drawing of it, or the selected row's text) and a drop arrow; a click
  // drops the rows down in a popover, a click on a row chooses it. Only the
  // field is drawn while the list is closed, whatever the rows.
  struct DropDown {
    bool ownerDrawn = false;
    GtkWidget* button = nullptr;
    GtkWidget* field = nullptr;  // owner-drawn: a drawing area; else a label
    GtkWidget* popover = nullptr;
    GtkWidget* scroller = nullptr;
    GtkWidget* view = nullptr;
    uint64_t viewSerial = 0;  // the rows the view's model counts
    bool viewFilled = false;
    // The rows drawn since the list dropped down, so the frames of its
    // opening and a move of the highlight draw no row twice; at most a few
    // screens of them, forgotten at each drop-down.
    std::map<std::pair<int, bool>, GdkPixbuf*> drawn;
    int cursor = -1;          // the row highlighted when the list drops down
    bool fieldShown = false;  // the field shows shownSelection of the rows of shownSerial
    int shownSelection = 0;
    uint64_t shownSerial = 0;
  };
  GtkWidget* NewDropDown(WindowHandle c, bool ownerDrawn) {
    DropDown& d = dropDowns_[c];
    d.ownerDrawn = ownerDrawn;
    d.button = gtk_button_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(d.button), "qv-drop-down");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    if (ownerDrawn) {
      d.field = gtk_drawing_area_new();
      g_signal_connect(d.field, "draw", G_CALLBACK(+[](GtkWidget* area, cairo_t* cr, gpointer p) -> gboolean {
                         g_backend->DrawDropDownField(static_cast<WindowHandle>(p), area, cr);
                         return TRUE;
                       }),
                       c);
    } else {
      d.field = gtk_label_new("");
      gtk_label_set_xalign(GTK_LABEL(d.field), 0.0f);
      gtk_label_set_ellipsize(GTK_LABEL(d.field), PANGO_ELLIPSIZE_END);
      gtk_label_set_single_line_mode(GTK_LABEL(d.field), TRUE);
    }
    gtk_box_pack_start(GTK_BOX(box), d.field, TRUE, TRUE, 0);
    GtkWidget* arrow = gtk_drawing_area_new();
    gtk_widget_set_size_request(arrow, 9, -1);
    g_signal_connect(arrow, "draw", G_CALLBACK(+[](GtkWidget* area, cairo_t* cr, gpointer) -> gboolean {
                       const double w = gtk_widget_get_allocated_width(area);
                       const double h = gtk_widget_get_allocated_height(area);
                       GtkStyleContext* style = gtk_widget_get_style_context(area);
                       GdkRGBA colour;
                       gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
                       gdk_cairo_set_source_rgba(cr, &colour);
                       cairo_move_to(cr, w / 2 - 4, h / 2 - 2);
                       cairo_line_to(cr, w / 2 + 4, h / 2 - 2);
                       cairo_line_to(cr, w / 2, h / 2 + 2);
                       cairo_close_path(cr);
                       cairo_fill(cr);
                       return TRUE;
                     }),
                     nullptr);
    gtk_box_pack_end(GTK_BOX(box), arrow, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(d.button), box);
    g_signal_connect(d.button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer p) {
                       if (g_backend->syncing_) return;
                       g_backend->DropDownRows(static_cast<WindowHandle>(p));
                     }),
                     c);
    return d.button;
  }
  static void ForgetDrawnRows(DropDown& d) {
    for (auto& [key, picture] : d.drawn)
      if (picture) g_object_unref(picture);
    d.drawn.clear();
  }
  // An owner-drawn row as the list shows it (borrowed: the drop-down keeps it).
  GdkPixbuf* ShownRow(WindowHandle list, int row, int width, bool selected) {
    auto it = dropDowns_.find(list);
    if (it == dropDowns_.end()) return nullptr;
    DropDown& d = it->second;
    if (auto drawn = d.drawn.find({row, selected}); drawn != d.drawn.end()) return drawn->second;
    if (d.drawn.size() >= 8 * kDropDownRows) ForgetDrawnRows(d);
    GdkPixbuf* picture = RenderRow(list, row, width, kListRowHeight, selected ? kOdsSelected : 0);
    d.drawn[{row, selected}] = picture;
    return picture;
  }
  void DrawDropDownField(WindowHandle c, GtkWidget* area, cairo_t* cr) {
    if (!IsWindow(c)) return;
    const int w = gtk_widget_get_allocated_width(area), h = gtk_widget_get_allocated_height(area);
    const int selection = int(SendMessage(c, kCbGetCurSel));
    DcRecord record;
    if (!DrawOwnerDrawnItem(c, selection, {0, 0, w, h}, kOdsComboBoxEdit | (selection >= 0 ? kOdsSelected : 0),
                            &record))
      return;
    Replay(cr, record, 0, 0);
  }
  // Drops the rows down: the view counts the rows the model has now (a new
  // model only when they changed) and shows the selection.
  void DropDownRows(WindowHandle c) {
    auto it = dropDowns_.find(c);
    if (it == dropDowns_.end() || !IsWindow(c) || !IsWindowEnabled(c)) return;
    DropDown& d = it->second;
    const uitest::ControlState s = uitest::ReadState(c, uitest::StateRows::kWithout);
    const int width = std::max(40, s.rect.Width());
    if (!d.popover) {
      d.popover = gtk_popover_new(d.button);
      gtk_popover_set_position(GTK_POPOVER(d.popover), GTK_POS_BOTTOM);
      gtk_popover_set_modal(GTK_POPOVER(d.popover), TRUE);
      d.scroller = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(d.scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
      gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(d.scroller), FALSE);
      d.view = gtk_tree_view_new();
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(d.view), FALSE);
      gtk_tree_view_set_enable_search(GTK_TREE_VIEW(d.view), FALSE);
      gtk_tree_view_set_hover_selection(GTK_TREE_VIEW(d.view), TRUE);
      gtk_tree_view_set_activate_on_single_click(GTK_TREE_VIEW(d.view), TRUE);
      AddRowColumn(GTK_TREE_VIEW(d.view), c, d.ownerDrawn, std::max(1, width - 24));
      g_signal_connect(d.view, "row-activated",
                       G_CALLBACK(+[](GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer p) {
                         auto* combo = static_cast<WindowHandle>(p);
                         const int row = gtk_tree_path_get_indices(path)[0];
                         auto d = g_backend->dropDowns_.find(combo);
                         if (d != g_backend->dropDowns_.end()) gtk_popover_popdown(GTK_POPOVER(d->second.popover));
                         if (IsWindow(combo)) uitest::Select(combo, row);
                         if (IsWindow(combo)) g_backend->Sync(combo);
                       }),
                       c);
      gtk_container_add(GTK_CONTAINER(d.scroller), d.view);
      gtk_container_add(GTK_CONTAINER(d.popover), d.scroller);
      g_signal_connect_after(d.popover, "map", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                               auto d = g_backend->dropDowns_.find(static_cast<WindowHandle>(p));
                               if (d != g_backend->dropDowns_.end()) ShowDropDownCursor(d->second);
                             }),
                             c);
    }
    ForgetDrawnRows(d);  // drawn anew as this drop-down shows them
    if (!d.viewFilled || d.viewSerial != s.rowsSerial) {
      GtkTreeModel* rows = NewRows(s.rowCount);
      gtk_tree_view_set_model(GTK_TREE_VIEW(d.view), rows);
      g_object_unref(rows);
      d.viewSerial = s.rowsSerial;
      d.viewFilled = true;
    }
    const int shown = std::clamp(s.rowCount, 1, kDropDownRows);
    gtk_widget_set_size_request(d.scroller, width, shown * (kListRowHeight + 2) + 2);
    gtk_widget_show_all(d.scroller);
    d.cursor = s.selection >= 0 && s.selection < s.rowCount ? s.selection : -1;
    gtk_popover_popup(GTK_POPOVER(d.popover));
    ShowDropDownCursor(d);
  }
  // The selection is the highlighted row, in the middle of the list, and the
  // keys move from it (Return chooses, Escape closes). Again once the popover
  // is mapped: its focus, given then, would put the cursor on the first row.
  static void ShowDropDownCursor(DropDown& d) {
    gtk_widget_grab_focus(d.view);
    if (d.cursor < 0) return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(d.cursor, -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(d.view), path, nullptr, FALSE);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(d.view), path, nullptr, TRUE, 0.5f, 0.0f);
    gtk_tree_path_free(path);
  }
  // The field again when the selection or the rows changed; an open list
  // counts the rows anew.
  void SyncDropDown(WindowHandle c, const uitest::ControlState& s) {
    auto it = dropDowns_.find(c);
    if (it == dropDowns_.end()) return;
    DropDown& d = it->second;
    if (!d.fieldShown || d.shownSelection != s.selection || d.shownSerial != s.rowsSerial) {
      d.fieldShown = true;
      d.shownSelection = s.selection;
      d.shownSerial = s.rowsSerial;
      if (d.ownerDrawn) {
        gtk_widget_queue_draw(d.field);
      } else {
        const std::string text = s.selection >= 0 ? RowText(c, s.selection) : std::string();
        if (text != gtk_label_get_text(GTK_LABEL(d.field))) gtk_label_set_text(GTK_LABEL(d.field), text.c_str());
      }
    } else if (d.ownerDrawn) {
      gtk_widget_queue_draw(d.field);  // what the owner draws may follow its dialog's state
    }
    if (d.popover && gtk_widget_get_visible(d.popover) && d.viewSerial != s.rowsSerial) DropDownRows(c);
  }

  // A button's text only when it changed: GTK makes the button's label anew at every set.
  static void SetButtonLabel(GtkWidget* button, const std::string& text) {
    const char* shown = gtk_button_get_label(GTK_BUTTON(button));
    if (!shown || text != shown) gtk_button_set_label(GTK_BUTTON(button), text.c_str());
  }

  // A report list view's columns and rows, made anew (when they changed).
  static void SyncListViewRows(GtkTreeView* view, const uitest::ControlState& s) {
    while (GtkTreeViewColumn* col = gtk_tree_view_get_column(view, 0)) gtk_tree_view_remove_column(view, col);
    const int n = int(s.columns.size());
    std::vector<GType> types(size_t(std::max(n, 1)), G_TYPE_STRING);
    GtkListStore* store = gtk_list_store_newv(int(types.size()), types.data());
    for (const auto& row : s.cells) {
      GtkTreeIter iter;
      gtk_list_store_append(store, &iter);
      for (int k = 0; k < n && k < int(row.size()); ++k)
        gtk_list_store_set(store, &iter, k, Utf8(row[size_t(k)]).c_str(), -1);
    }
    gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
    g_object_unref(store);
    for (int k = 0; k < n; ++k) {
      GtkTreeViewColumn* col = gtk_tree_view_column_new_with_attributes(
          Utf8(s.columns[size_t(k)]).c_str(), gtk_cell_renderer_text_new(), "text", k, nullptr);
      gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(col, std::max(1, s.columnWidths[size_t(k)]));
      gtk_tree_view_append_column(view, col);
    }
  }

 public:
  void Sync(WindowHandle c) {
    auto it = widgets_.find(c);
    if (it == widgets_.end()) return;
    GtkWidget* w = it->second;
    ++syncing_;
    // Never the rows: a list's rows are read when they change, or drawn when shown.
    const uitest::ControlState s = uitest::ReadState(c, uitest::StateRows::kWithout);
    std::string text = Utf8(s.text);
    if (auto f = fixed_.find(c); f != fixed_.end()) {
      gtk_window_set_title(GTK_WINDOW(w), text.c_str());
      // A fixed-size window is as large as the dialog the model has (in a
      // window that fits the screen: its scrolled part).
      if (!(s.style & kWsThickFrame)) {
        auto fit = fits_.find(c);
        const int height = fit != fits_.end() ? fit->second.stripTop : s.rect.Height();
        gtk_widget_set_size_request(f->second, std::max(1, s.rect.Width()), std::max(1, height));
      }
    } else if (s.kind == WindowKind::kDialog) {
      gtk_widget_set_visible(w, s.visible);
      for (WindowHandle child : GetChildren(c)) Sync(child);
      SyncSheetTabs(GetParent(c));
    } else {
      gtk_widget_set_visible(w, s.visible);
      gtk_widget_set_sensitive(w, s.enabled);
      switch (s.kind) {
        case WindowKind::kStatic:
          if (auto l = labels_.find(c); l != labels_.end() && text != gtk_label_get_text(GTK_LABEL(l->second)))
            gtk_label_set_text(GTK_LABEL(l->second), text.c_str());
          gtk_widget_queue_draw(w);
          gtk_widget_set_size_request(w, std::max(1, s.rect.Width()), std::max(1, s.rect.Height()));
          break;
        case WindowKind::kScrollBar: {
          GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(w));
          const int page = std::max(1, s.page);
          gtk_adjustment_configure(a, s.position, s.rangeMin, std::max(s.rangeMax + 1, s.rangeMin + page), 1, page,
                                   page);
          break;
        }
        case WindowKind::kGroupBox: gtk_frame_set_label(GTK_FRAME(w), text.c_str()); break;
        case WindowKind::kEdit:
          if (text != gtk_entry_get_text(GTK_ENTRY(w))) gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
          break;
        case WindowKind::kButton: SetButtonLabel(w, text); break;
        case WindowKind::kCheckBox:
          SetButtonLabel(w, text);
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), s.check != 0);
          break;
        case WindowKind::kRadio: {
          SetButtonLabel(w, text);
          if (s.check) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
          } else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(groupOf_[c]), TRUE);
          }
          break;
        }
        case WindowKind::kComboBox: SyncDropDown(c, s); break;
        case WindowKind::kListBox: {
          GtkTreeView* view = GTK_TREE_VIEW(lists_[c]);
          // A new count of rows only when they changed; the shown ones are drawn from the model.
          if (auto shown = rowsShown_.find(c); shown == rowsShown_.end() || shown->second != s.rowsSerial) {
            GtkTreeModel* rows = NewRows(s.rowCount);
            gtk_tree_view_set_model(view, rows);
            g_object_unref(rows);
            rowsShown_[c] = s.rowsSerial;
          }
          GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
          gtk_tree_selection_unselect_all(selection);
          if (s.selection >= 0 && s.selection < s.rowCount) {
            GtkTreePath* path = gtk_tree_path_new_from_indices(s.selection, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
          }
          break;
        }
        case WindowKind::kListView: {
          GtkTreeView* view = GTK_TREE_VIEW(lists_[c]);
          gtk_tree_view_set_grid_lines(
              view, (s.listExStyle & kLvsExGridLines) ? GTK_TREE_VIEW_GRID_LINES_BOTH : GTK_TREE_VIEW_GRID_LINES_NONE);
          // Columns and rows again only when they changed.
          if (auto shown = rowsShown_.find(c); shown != rowsShown_.end() && shown->second == s.rowsSerial) break;
          rowsShown_[c] = s.rowsSerial;
          SyncListViewRows(view, uitest::ReadState(c));
          break;
        }
        case WindowKind::kTrackbar: {
          gtk_range_set_range(GTK_RANGE(w), s.rangeMin, std::max(s.rangeMax, s.rangeMin + 1));
          gtk_range_set_value(GTK_RANGE(w), s.position);
          // The marks again only when the range, the frequency or the style changed.
          const std::array<int, 4> marks{s.rangeMin, s.rangeMax, s.ticFrequency, int(s.style)};
          if (auto shown = marks_.find(c); shown == marks_.end() || shown->second != marks) {
            marks_[c] = marks;
            gtk_scale_clear_marks(GTK_SCALE(w));
            if (s.style & kTbsAutoTicks)
              for (int v = s.rangeMin; v <= s.rangeMax; v += std::max(1, s.ticFrequency)) {
                gtk_scale_add_mark(GTK_SCALE(w), v, GTK_POS_BOTTOM, nullptr);
                if (s.style & kTbsBoth) gtk_scale_add_mark(GTK_SCALE(w), v, GTK_POS_TOP, nullptr);
              }
          }
          if ((s.style & kTbsFixedLength) && s.thumbLength > 0) SetThumbLength(w, s.thumbLength);
          break;
        }
        default: break;
      }
      // The text's label (a button's own is made again when its text changes).
      if (auto l = labels_.find(c); l != labels_.end())
        KeepLineHeight(l->second);
      else if (GTK_IS_BUTTON(w))
        KeepLineHeight(gtk_bin_get_child(GTK_BIN(w)));
      else if (GTK_IS_FRAME(w))
        KeepLineHeight(gtk_frame_get_label_widget(GTK_FRAME(w)));
      if (s.kind != WindowKind::kComboBox || gtk_widget_get_parent(w))
        gtk_fixed_move(GTK_FIXED(gtk_widget_get_parent(w)), w, s.rect.left, s.rect.top - StripShift(c, s.rect.top));
      // Controls the dialog moves and sizes at run time (the view's bars and labels).
      if (s.kind != WindowKind::kComboBox)
        gtk_widget_set_size_request(w, std::max(1, s.rect.Width()), std::max(1, s.rect.Height()));
    }
    --syncing_;
  }

  int syncing_ = 0;
  int painting_ = 0;
  int focusing_ = 0;  // a list's grab of the focus runs

  // A pointer move over one of the dialogs' windows, whatever widget it is
  // over (a scale or a list takes its moves for itself): the mouse hook chain
  // and then the window under it, at the point in the dialog's client
  // coordinates, from an idle call of the highest priority, so the model
  // runs outside the event's delivery. On X11 the moves are read as the
  // server sends them (GDK holds the last move back until its frame clock
  // or a later event lets it go, so moves came one event late); elsewhere
  // from GDK's events.
  void PointerAt(GdkWindow* window, int rootX, int rootY) {
    if (!window) return;
    GdkWindow* top = gdk_window_get_toplevel(window);
    gpointer owner = nullptr;
    gdk_window_get_user_data(top, &owner);
    if (!owner) return;
    for (const auto& [dialog, layout] : fixed_) {
      auto w = widgets_.find(dialog);
      if (w == widgets_.end() || w->second != owner) continue;
      const Point at = ClientPointAt(dialog, rootX, rootY);
      if (moveDialog_ == dialog && moveAt_.x == at.x && moveAt_.y == at.y) return;  // the same move again
      const bool scheduled = moveDialog_ != nullptr && movePending_;
      moveDialog_ = dialog;
      moveAt_ = at;
      movePending_ = true;
      if (!scheduled)
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer) -> gboolean {
              GtkBackend* b = g_backend;
              b->movePending_ = false;
              if (IsWindow(b->moveDialog_) && b->fixed_.count(b->moveDialog_))
                uitest::MoveMouse(b->moveDialog_, b->moveAt_);
              return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
      return;
    }
  }
  WindowHandle moveDialog_ = nullptr;  // the latest move: its dialog and client point
  Point moveAt_;
  bool movePending_ = false;

  struct NewSize {
    WindowHandle dialog;
    int width;
    int height;
  };
  static void OnSizeAllocate(GtkWidget*, GdkRectangle* a, gpointer d) {
    auto* dialog = static_cast<WindowHandle>(d);
    const Rect c = GetClientRect(dialog);
    if (a->width == c.Width() && a->height == c.Height()) return;
    g_idle_add(
        [](gpointer p) -> gboolean {
          std::unique_ptr<NewSize> s(static_cast<NewSize*>(p));
          if (IsWindow(s->dialog) && g_backend->widgets_.count(s->dialog))
            uitest::Resize(s->dialog, s->width, s->height);
          return G_SOURCE_REMOVE;
        },
        new NewSize{dialog, a->width, a->height});
  }

  // The dialog's paint DC: WM_PAINT now, its record kept for the draw.
  void Paint(WindowHandle dialog) {
    auto f = fixed_.find(dialog);
    if (f == fixed_.end()) return;
    paintPending_.erase(dialog);
    if (IsDrawingFrozen(dialog)) return;  // WM_SETREDRAW 0: the last paint stays; resuming redraws
    ++syncing_;
    ++painting_;
    SendMessage(dialog, kWmPaint, 0, 0);
    --syncing_;
    --painting_;
    DcRecord record;
    if (LatestPaint(dialog, &record)) paints_[dialog] = std::move(record);
    for (WindowHandle c : GetChildren(dialog)) Sync(c);  // what the paint moved or showed
    gtk_widget_queue_draw(f->second);
  }
  void SchedulePaint(WindowHandle dialog) {
    if (!paintPending_.insert(dialog).second) return;
    g_idle_add(
        [](gpointer d) -> gboolean {
          auto* dialog = static_cast<WindowHandle>(d);
          if (IsWindow(dialog) && g_backend->paintPending_.count(dialog)) g_backend->Paint(dialog);
          return G_SOURCE_REMOVE;
        },
        dialog);
  }
  void DrawPaint(WindowHandle dialog, cairo_t* cr) {
    auto it = paints_.find(dialog);
    if (it == paints_.end()) return;
    Replay(cr, it->second, 0, 0);
    for (const GdiCall& c : it->second.calls) {
      if (c.op != GdiCall::kDrawIcon) continue;
      Bitmap b;
      if (!LoadBitmapResource(GetWindowModule(dialog), uint16_t(c.mode), &b)) continue;
      if (GdkPixbuf* p = Pixbuf(b)) {
        GdkPixbuf* icon = gdk_pixbuf_scale_simple(p, 16, 16, GDK_INTERP_BILINEAR);
        gdk_cairo_set_source_pixbuf(cr, icon, c.rect.left, c.rect.top);
        cairo_paint(cr);
        g_object_unref(icon);
        g_object_unref(p);
      }
    }
  }
  static GdkPixbuf* Pixbuf(const Bitmap& b) {
    if (b.width < 1 || b.height < 1 || b.pixels.size() < size_t(b.width) * b.height) return nullptr;
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, b.width, b.height);
    guchar* px = gdk_pixbuf_get_pixels(p);
    const int stride = gdk_pixbuf_get_rowstride(p);
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        const uint32_t v = b.pixels[size_t(y) * b.width + x];  // 0xAARRGGBB
        guchar* q = px + y * stride + x * 4;
        q[0] = guchar(v >> 16);
        q[1] = guchar(v >> 8);
        q[2] = guchar(v);
        q[3] = guchar(v >> 24);
      }
    return p;
  }
  // A fixed thumb length: the slider's size along the bar.
  static void SetThumbLength(GtkWidget* scale, int length) {
    auto* css = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(scale), "qv-thumb"));
    if (!css) {
      css = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(scale), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
      g_object_set_data_full(G_OBJECT(scale), "qv-thumb", css, g_object_unref);
    }
    const std::string rule = "slider { min-width: " + std::to_string(std::max(1, length / 2)) + "px; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  }

  // The system menu as a menu of the window: Close, then the items the
  // dialog appended; a choice is WM_SYSCOMMAND with the item's id.
  void PopUpSystemMenu(WindowHandle dialog, GtkWidget* anchor, GdkEvent* event) {
    GtkWidget* menu = gtk_menu_new();
    auto add = [&](const std::string& label, uint32_t id) {
      GtkWidget* item = label.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(label.c_str());
      if (!label.empty()) {
        g_object_set_data(G_OBJECT(item), "qv-dialog", dialog);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* i, gpointer id) {
                           auto* d = static_cast<WindowHandle>(g_object_get_data(G_OBJECT(i), "qv-dialog"));
                           const auto command = uint32_t(reinterpret_cast<uintptr_t>(id));
                           if (!IsWindow(d)) return;
                           if (command == kCloseCommand)
                             PostMessage(d, kWmClose);
                           else
                             PostMessage(d, kWmSysCommand, WParam(command), 0);
                         }),
                         reinterpret_cast<gpointer>(uintptr_t(id)));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    };
    add("Close", kCloseCommand);
    for (const SystemMenuItem& item : GetSystemMenuItems(dialog)) add(Utf8(item.text), item.id);
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), anchor, nullptr);
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                       g_idle_add(
                           [](gpointer w) -> gboolean {
                             gtk_widget_destroy(GTK_WIDGET(w));
                             return G_SOURCE_REMOVE;
                           },
                           m);
                     }),
                     nullptr);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
  }

  // Where the dialog and its controls are on the screen, as drawn.
  void TranscriptShown(WindowHandle dialog) {
    auto it = widgets_.find(dialog);
    if (it == widgets_.end() || !gtk_widget_get_realized(it->second)) return;
    Pump();
    uitest::ShownDialog shown;
    shown.id = GetDlgCtrlID(dialog);
    shown.caption = GetWindowText(dialog);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(it->second), &ox, &oy);
#ifdef GDK_WINDOWING_X11
    if (GdkWindow* native = gtk_widget_get_window(it->second); native && GDK_IS_X11_WINDOW(native))
      shown.nativeWindow = gdk_x11_window_get_xid(native);
#endif
    const Rect client = GetClientRect(dialog);
    shown.client = {ox, oy, ox + client.Width(), oy + client.Height()};
    for (WindowHandle c : GetChildren(dialog)) {
      auto w = widgets_.find(c);
      if (w == widgets_.end()) continue;
      uitest::ShownControl control;
      control.id = GetDlgCtrlID(c);
      control.kind = WindowKindName(GetWindowKind(c));
      control.text = GetWindowText(c);
      control.visible = gtk_widget_get_mapped(w->second);
      GtkAllocation a;
      gtk_widget_get_allocation(w->second, &a);
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(w->second, it->second, 0, 0, &x, &y);
      control.rect = {ox + x, oy + y, ox + x + a.width, oy + y + a.height};
      shown.controls.push_back(std::move(control));
    }
    if (auto p = paints_.find(dialog); p != paints_.end())
      for (const GdiCall& c : p->second.calls)
        if (c.op == GdiCall::kStretchBlt)
          shown.blits.push_back({ox + c.rect.left, oy + c.rect.top, ox + c.rect.right, oy + c.rect.bottom});
    uitest::TranscriptShownDialog(shown);
  }

 private:
  std::map<WindowHandle, GtkWidget*> widgets_;            // dialogs: their window; controls: their widget
  std::map<WindowHandle, GtkWidget*> fixed_;              // dialogs: their layout
  std::map<WindowHandle, std::vector<GtkWidget*>> tabs_;  // property sheets: their tabs
  std::map<WindowHandle, Bitmap> bitmaps_;
  std::map<WindowHandle, GtkWidget*> sentinels_;
  std::map<WindowHandle, GtkWidget*> groupOf_;
  std::map<WindowHandle, GtkWidget*> lists_;   // a list box's tree view (inside its scrolled window)
  std::map<WindowHandle, GtkWidget*> labels_;  // a text static's label (a sunken one's inside its frame)
  GtkWidget* sentinel_ = nullptr;
  std::map<WindowHandle, DcRecord> paints_;  // dialogs: the latest paint DC
  std::set<WindowHandle> paintPending_;
  std::map<WindowHandle, DropDown> dropDowns_;        // combo boxes
  std::map<WindowHandle, uint64_t> rowsShown_;        // list boxes and views: the rows their view holds
  std::map<WindowHandle, std::array<int, 4>> marks_;  // track bars: what their marks were made for
  std::map<WindowHandle, Fit> fits_;                  // dialogs larger than the screen's work area
};

// On X11: every pointer move as the server sends it (core or XInput 2
// events), before GDK queues it. False when the display is not X11.
bool WatchServerMoves() {
#if defined(GDK_WINDOWING_X11) && defined(QV_UI_X11_MOVES)
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  static int xiOpcode = -1;
  int event = 0, error = 0;
  if (!XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "XInputExtension", &xiOpcode, &event, &error)) xiOpcode = -1;
  gdk_window_add_filter(
      nullptr,
      [](GdkXEvent* raw, GdkEvent*, gpointer) -> GdkFilterReturn {
        const auto* x = static_cast<const XEvent*>(raw);
        ::Window window = 0;
        double rx = 0, ry = 0;
        if (x->type == MotionNotify) {
          window = x->xmotion.window;
          rx = x->xmotion.x_root;
          ry = x->xmotion.y_root;
        } else if (x->type == GenericEvent && x->xcookie.extension == xiOpcode && x->xcookie.evtype == XI_Motion &&
                   x->xcookie.data) {
          const auto* e = static_cast<const XIDeviceEvent*>(x->xcookie.data);
          window = e->event;
          rx = e->root_x;
          ry = e->root_y;
        } else {
          return GDK_FILTER_CONTINUE;
        }
        if (g_backend)
          g_backend->PointerAt(gdk_x11_window_lookup_for_display(gdk_display_get_default(), window),
                               int(std::floor(rx)), int(std::floor(ry)));
        return GDK_FILTER_CONTINUE;
      },
      nullptr);
  return true;
#else
  return false;
#endif
}

}  // namespace
}  // namespace qv::platform

extern "C" QV_EXPORT qv::platform::UiBackend* qv_ui_gtk_backend_create() {
  try {
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    // Dialog layouts are in dialog units of an 8-point font: widgets keep to
    // their rects with a font and padding of that size.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "* { font-family: Sans; font-size: 8pt; }"
                                    "button { padding: 1px 6px; min-height: 0; }"
                                    "combobox button, button.qv-drop-down { padding: 0 4px; min-height: 0; }"
                                    "check, radio { min-width: 12px; min-height: 12px; margin: 0 4px 0 0; }"
                                    // A track bar with its tick marks inside its rect, so
                                    // the tick labels under it stay clear.
                                    "scale { padding: 0 6px; min-height: 0; }"
                                    "scale trough { min-height: 3px; }"
                                    "scale slider { min-width: 9px; min-height: 13px; margin: -6px 0;"
                                    " border: 1px solid #7d7d7d; border-radius: 2px;"
                                    " background-image: none; background-color: #fbfbfa; }"
                                    "scale marks.bottom { margin-top: 1px; }"
                                    "scale mark indicator { min-height: 3px; min-width: 1px; }"
                                    // A report view's column titles in the text colour, not dimmed.
                                    "treeview.view header button { color: #2e3436; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    if (!qv::platform::g_backend) {
      qv::platform::g_backend = new qv::platform::GtkBackend();
      if (!qv::platform::WatchServerMoves())
        gdk_event_handler_set(
            [](GdkEvent* e, gpointer) {
              if (e->type == GDK_MOTION_NOTIFY && qv::platform::g_backend)
                qv::platform::g_backend->PointerAt(e->motion.window, int(std::floor(e->motion.x_root)),
                                                   int(std::floor(e->motion.y_root)));
              gtk_main_do_event(e);
            },
            nullptr, nullptr);
    }
    return qv::platform::g_backend;
  } catch (...) {
    return nullptr;
  }
}

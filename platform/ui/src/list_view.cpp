// The report-style list view.
#include "platform/ui/list_view.h"

#include <algorithm>

#include "internal.h"
#include "platform/ui/window_services.h"

namespace qv::platform {

namespace {

// Keeps the columns and cell texts of a report list inside its Window and answers queries from
// there. Public functions first resolve the handle, so a dead window or one of another kind gets a
// neutral answer instead of being touched. Successful changes end in Touched, which lets a backend
// see that its copy is out of date. Rows may hold fewer cells than there are columns, and a
// missing cell reads as empty text.
Window* View(WindowHandle view) { return IsWindow(view) && view->kind == WindowKind::kListView ? view : nullptr; }

void Touched(Window* w) {
  // Counted up before the notification, so a backend that compares serials while being notified
  // already sees the new one.
  ++w->rowsSerial;
  ui_internal::NotifyChanged(w);
}

}  // namespace

bool ListViewSetExtendedStyle(WindowHandle view, uint32_t exStyle) {
  Window* w = View(view);
  if (!w) return false;
  w->listExStyle = exStyle;
  Touched(w);
  return true;
}

uint32_t ListViewGetExtendedStyle(WindowHandle view) {
  Window* w = View(view);
  return w ? w->listExStyle : 0;
}

int ListViewInsertColumn(WindowHandle view, int index, std::u16string_view title, int width) {
  Window* w = View(view);
  if (!w || index < 0) return kLvNone;
  // An index past the end appends, and the returned position is the one really used.
  const int at = std::min<int>(index, int(w->columns.size()));
  w->columns.insert(w->columns.begin() + at, {std::u16string(title), std::max(0, width)});
  // Rows that reach the new column get an empty cell, so later texts stay under their own titles.
  // Inserting at 1 turns {a, b} into {a, empty, b}; a row {a} is left short.
  for (auto& row : w->cells)
    if (int(row.size()) > at) row.insert(row.begin() + at, std::u16string());
  Touched(w);
  return at;
}

int ListViewColumnCount(WindowHandle view) {
  Window* w = View(view);
  return w ? int(w->columns.size()) : 0;
}

std::u16string ListViewColumnTitle(WindowHandle view, int column) {
  Window* w = View(view);
  return w && column >= 0 && column < int(w->columns.size()) ? w->columns[size_t(column)].title : std::u16string();
}

int ListViewTextWidth(std::u16string_view text) { return int(text.size()) * kListViewCharWidth; }

bool ListViewSetColumnWidth(WindowHandle view, int column, int width) {
  Window* w = View(view);
  if (!w || column < 0 || column >= int(w->columns.size())) return false;
  // Fits the widest cell of the column plus padding. The title is not measured, so a list without
  // rows shrinks the column to the padding alone.
  if (width == kLvscwAutoSize) {
    int widest = 0;
    for (const auto& row : w->cells)
      if (column < int(row.size())) widest = std::max(widest, ListViewTextWidth(row[size_t(column)]));
    width = widest + kListViewCellPadding;
  }
  w->columns[size_t(column)].width = std::max(0, width);
  Touched(w);
  return true;
}

int ListViewGetColumnWidth(WindowHandle view, int column) {
  Window* w = View(view);
  return w && column >= 0 && column < int(w->columns.size()) ? w->columns[size_t(column)].width : kLvNone;
}

int ListViewInsertRow(WindowHandle view, int index, std::u16string_view item) {
  Window* w = View(view);
  if (!w || index < 0) return kLvNone;
  const int at = std::min<int>(index, int(w->cells.size()));
  // A new row has its item cell and no more; ListViewSetText adds the rest as needed.
  w->cells.insert(w->cells.begin() + at, std::vector<std::u16string>{std::u16string(item)});
  Touched(w);
  return at;
}

bool ListViewSetText(WindowHandle view, int row, int column, std::u16string_view text) {
  Window* w = View(view);
  // A sub-item exists only under a column; the item always does.
  if (!w || row < 0 || row >= int(w->cells.size()) || column < 0 || (column > 0 && column >= int(w->columns.size())))
    return false;
  auto& cells = w->cells[size_t(row)];
  // Fills the gap with empty cells: setting column 3 of a one-cell row makes four cells, with 1
  // and 2 empty.
  if (int(cells.size()) <= column) cells.resize(size_t(column) + 1);
  cells[size_t(column)] = std::u16string(text);
  Touched(w);
  return true;
}

std::u16string ListViewGetText(WindowHandle view, int row, int column) {
  Window* w = View(view);
  if (!w || row < 0 || row >= int(w->cells.size()) || column < 0) return {};
  const auto& cells = w->cells[size_t(row)];
  return column < int(cells.size()) ? cells[size_t(column)] : std::u16string();
}

int ListViewRowCount(WindowHandle view) {
  Window* w = View(view);
  return w ? int(w->cells.size()) : 0;
}

bool ListViewDeleteAllRows(WindowHandle view) {
  Window* w = View(view);
  if (!w) return false;
  // The columns and their widths stay.
  w->cells.clear();
  Touched(w);
  return true;
}

namespace ui_internal {
Rect ListViewClientRect(const Window* w) {
  const int inside = std::max(0, w->rect.Height() - 2 * kListViewBorder);
  // The scroll bar takes up width once header and rows together are taller than the inside; an
  // exact fit needs none. The returned height still includes the header.
  const bool bar = kListViewHeaderHeight + int(w->cells.size()) * kListViewRowHeight > inside;
  const int width = std::max(0, w->rect.Width() - 2 * kListViewBorder - (bar ? GetSystemMetrics(kSmCxVScroll) : 0));
  return {0, 0, width, inside};
}
}  // namespace ui_internal

}  // namespace qv::platform

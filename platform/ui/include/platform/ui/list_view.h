// The report-style list view of the dialog model: titled columns, rows whose
// first cell is the item and whose other cells are its sub-items, grid lines
// and full-row selection as extended styles, and a column fitted to its
// contents. Headless the state is recorded; a backend shows the same state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

namespace qv::platform {

inline constexpr uint32_t kLvsExGridLines = 0x00000001;
inline constexpr uint32_t kLvsExFullRowSelect = 0x00000020;
// A column width that fits the column to the widest of its cells.
inline constexpr int kLvscwAutoSize = -1;
// What a fitted column adds to its widest text (pixels), and the width a
// character of the dialog font takes when the model measures text.
inline constexpr int kListViewCellPadding = 12;
inline constexpr int kListViewCharWidth = 6;
// The client area of a report view: its rect less a 2-pixel sunken border on
// each side and, once the header (20 pixels) and the rows (18 pixels each)
// are taller than the inside, the vertical scroll bar (17 pixels). The
// model's GetClientRect answers it for a list view.
inline constexpr int kListViewBorder = 2;
inline constexpr int kListViewHeaderHeight = 20;
inline constexpr int kListViewRowHeight = 18;

bool ListViewSetExtendedStyle(WindowHandle view, uint32_t exStyle);
uint32_t ListViewGetExtendedStyle(WindowHandle view);
// A column or row that is not there: a failed insert, a missing column's width.
inline constexpr int kLvNone = -1;
// Inserts a column before `index` (at the end when beyond): its index, or kLvNone.
int ListViewInsertColumn(WindowHandle view, int index, std::u16string_view title, int width);
int ListViewColumnCount(WindowHandle view);
std::u16string ListViewColumnTitle(WindowHandle view, int column);
// kLvscwAutoSize fits it to its contents; false for a column that does not exist.
bool ListViewSetColumnWidth(WindowHandle view, int column, int width);
int ListViewGetColumnWidth(WindowHandle view, int column);  // kLvNone when missing
// Inserts a row with its item text before `index` (at the end when beyond):
// its index, or kLvNone.
int ListViewInsertRow(WindowHandle view, int index, std::u16string_view item);
// The text of a row's cell (column 0 the item, others its sub-items).
bool ListViewSetText(WindowHandle view, int row, int column, std::u16string_view text);
std::u16string ListViewGetText(WindowHandle view, int row, int column);
int ListViewRowCount(WindowHandle view);
bool ListViewDeleteAllRows(WindowHandle view);
// The width of a text as the model measures it (the dialog font's character width).
int ListViewTextWidth(std::u16string_view text);

}  // namespace qv::platform

// The details list.
#include "viewer/detail_list.h"

#include "platform/ui/list_view.h"

namespace qv::viewer {

namespace ui = qv::platform;

// Columns go in before the early return, so that a list without a reader still has its titles.
void FillDetailList(ui::WindowHandle list, const CTvpFile* file) {
  ui::ListViewSetExtendedStyle(list, ui::kLvsExGridLines | ui::kLvsExFullRowSelect);
  const std::vector<std::u16string> titles = DetailColumns();
  for (size_t i = 0; i < titles.size(); ++i) ui::ListViewInsertColumn(list, int(i), titles[i], kDetailColumnWidth);
  if (!file) return;
  for (const DetailRow& r : DetailRows(file)) {
    // The current row count is the insert position, so each row goes to the end and the order of
    // DetailRows is kept.
    const int row = ui::ListViewInsertRow(list, ui::ListViewRowCount(list), r.label);
    ui::ListViewSetText(list, row, 1, r.value);
  }
  // Fitted last, because auto-size measures the texts the column holds at that moment.
  ui::ListViewSetColumnWidth(list, 0, ui::kLvscwAutoSize);
}

}  // namespace qv::viewer

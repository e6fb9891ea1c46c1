// The details list of the viewer's details dialog: a report list view with
// grid lines and full-row select, the columns "Item" and "Value" (100 pixels
// each), one row per job setting (viewer/job_details.h) and the item column
// fitted to its contents.
#pragma once

#include "platform/ui/window.h"
#include "viewer/job_details.h"

namespace qv::viewer {

inline constexpr int kDetailColumnWidth = 100;

// Without a reader only the column titles.
void FillDetailList(platform::WindowHandle list, const CTvpFile* file);

}  // namespace qv::viewer

#!/usr/bin/env bash
# Opens the main job's print file in the viewer's window for a person to look
# at: builds what is missing, writes build/sample-page/sample-page.tvx3 when it
# is not there yet, and runs qvr800view on it with the GTK backend on the
# current display. view-sample.sh [FILE] shows FILE instead.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "view-sample.sh: no display (DISPLAY is not set)" >&2
  exit 1
fi
if [[ ! -x build/viewer/quick/qvr800view || ! -x build/examples/sample-page/sample-page ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$(nproc)" --target qvr800view QVR800QDlg qv_ui_gtk sample-page
fi
file=${1:-}
if [[ -z "$file" ]]; then
  file=build/sample-page/sample-page.tvx3
  [[ -f "$file" ]] || build/examples/sample-page/sample-page --out build/sample-page >/dev/null
fi
rc=0
QVR_UI_BACKEND=gtk build/viewer/quick/qvr800view "$(realpath "$file")" || rc=$?
echo "qvr800view ended with $rc"

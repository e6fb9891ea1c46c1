#!/usr/bin/env bash
# scripts/view-sample.sh [FILE]
# Opens the main job's print file in the viewer's window for a person to look at:
# builds what is missing, writes build/sample-page/sample-page.tvx3 when it is not
# there yet, and runs qvr800view on it with the GTK backend on the current display.
# FILE (relative to the current folder) is shown instead. QV_VIEW_PROGRAM names
# another viewer program to run. Exit status: the viewer's, 1 without a display,
# 2 for a FILE that is not there.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
if [[ $# -gt 1 ]]; then
  echo "view-sample.sh: one FILE at most (view-sample.sh --help)" >&2
  exit 2
fi
# The caller's name, taken in the caller's folder before anything else.
file=""
if [[ $# -eq 1 ]]; then
  if [[ ! -f "$1" ]]; then
    echo "view-sample.sh: $1: no such file in $(pwd)" >&2
    exit 2
  fi
  file=$(realpath -- "$1")
fi
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "view-sample.sh: no display (DISPLAY is not set)" >&2
  exit 1
fi
viewer=${QV_VIEW_PROGRAM:-build/viewer/quick/qvr800view}
if [[ -z "${QV_VIEW_PROGRAM:-}" && ( ! -x $viewer || ! -x build/examples/sample-page/sample-page ) ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "${QV_JOBS:-$(nproc)}" --target qvr800view QVR800QDlg qv_ui_gtk sample-page
fi
if [[ -z "$file" ]]; then
  file=$(pwd)/build/sample-page/sample-page.tvx3
  [[ -f "$file" ]] || build/examples/sample-page/sample-page --out build/sample-page >/dev/null
fi
rc=0
QVR_UI_BACKEND=gtk "$viewer" "$file" || rc=$?
case $rc in
  0) meaning="no choice was made" ;;
  1) meaning="saved" ;;
  2) meaning="closed" ;;
  64) meaning="a usage error" ;;
  70) meaning="the viewer's library cannot be loaded" ;;
  *) meaning="a failure: qvcode $((rc - 256)) tells what it means" ;;
esac
echo "qvr800view ended with $rc ($meaning)"

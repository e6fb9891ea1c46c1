#!/usr/bin/env bash
# scripts/main-job.sh
# Builds the system (build/, QV_JOBS parallel jobs) and runs the main job (README.md): it
# prints four lines, one a road: the sample page, its PNG road, the driver's road and the
# QVRmax road read back. Exit status 0 when every road did what its line says, else the
# failing step's.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  "") ;;
  *) echo "main-job.sh: no arguments are taken (main-job.sh --help)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${QV_JOBS:-$(nproc)}"
# Writes a generated model file set into a fresh machine root, renders the built-in sample
# page (colour artwork with white underbase, 14x16.5 platen) through the QVR800ImgPrcs
# exports into build/sample-page/sample-page.tvx3 and writes its preview PNG beside it.
build/examples/sample-page/sample-page --out build/sample-page
# Writes the same page as a 24-bit PNG, prints it in one call with QVR800PrintFile (placed
# 1:1 into a print file) and checks it equals every line of the page passed as RGB bands through
# QVR800ProcessImage (time stamps aside).
build/examples/png-page/png-page --out build/sample-page
# The second road: the same artwork as a PNG, printed with qv_render_host through the
# rendering plug-in QVR800Uni.so to a spooler printer on the file port "QVR800FPort";
# reports whether the delivered file equals the direct road's apart from time stamps.
build/examples/driver-road/driver-road --out build/driver-road \
  --host build/tools/render_host/qv_render_host --plugin build/driver/render/QVR800Uni.so
# Beside it, the QVRmax road read back: a black-on-white PNG printed with QVRmaxPrintFile over
# the stand-in image library in stream mode, then QVRmaxExtractData of that print file; the
# preview PNG (build/qvrmax-extract/qvrmax-preview.png) shows the artwork's dark areas.
build/examples/qvrmax-extract/qvrmax-extract --out build/qvrmax-extract

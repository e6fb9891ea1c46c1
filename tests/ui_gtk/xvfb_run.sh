#!/bin/sh
# Runs a program on a private Xvfb display with the GTK backend of the dialog
# model: xvfb_run.sh <program> [args...]. Exits 77 (skipped) without Xvfb.
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed"; exit 77; }
dir=$(mktemp -d) || exit 1
# Xvfb picks a free display itself and writes its number to the descriptor.
Xvfb -displayfd 5 -screen 0 ${QV_XVFB_SCREEN:-1024x640x24} -nolisten tcp -noreset 5>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if [ ! -s "$dir/display" ]; then
  echo "Xvfb did not start:"; cat "$dir/xvfb.log"; kill $xvfb 2>/dev/null; rm -rf "$dir"; exit 1
fi
display=":$(head -n 1 "$dir/display")"
DISPLAY=$display QVR_UI_BACKEND=gtk GDK_BACKEND=x11 NO_AT_BRIDGE=1 "$@"
rc=$?
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
rm -rf "$dir"
exit $rc

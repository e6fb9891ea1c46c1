#!/usr/bin/env bash
# The install step as a user runs it: cmake --install into a prefix named with
# an apostrophe and a blank; the programs run from PREFIX/bin, the messenger's
# autostart entry names the program there, and DrvSetup installs the driver
# from PREFIX/share/qvr/driver-package on a fresh machine root (the host's
# PrintUI is the test stand-in).
#   install_test.sh BUILD_DIR PRINTUI_STAND_IN
set -u
build=$1 printui=$2
# shellcheck source=../scripts/test_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/test_lib.sh"
prefix="$base/o'brien prefix"
cmake --install "$build" --prefix "$prefix" >"$base/install.log" 2>&1 || { cat "$base/install.log" >&2; exit 1; }

for f in lib/qvr/libqvplatform.so lib/qvr/QVR800ImgPrcs.so lib/qvr/QVR800Uni.so lib/qvr/QVR800Ui.so \
  lib/qvr/QVR800AdUi.so lib/qvr/QVR800Api.so lib/qvr/QVRmaxApi.so lib/qvr/QVR2Api.so lib/qvr/QVR5SPApi.so \
  lib/qvr/QVR5Api.so lib/qvr/QVR800QDlg.so lib/qvr/qvbidiprv.so lib/qvr/qvlib.so \
  bin/qvr800view bin/qvr800msg bin/qv_render_host bin/qv_ui_host bin/qv_modelfiles_gen bin/qvcode \
  bin/print-job-settings etc/xdg/autostart/qvr800msg.desktop share/doc/qvr/codes.md \
  share/qvr/driver-package/DrvSetup share/qvr/driver-package/QVR800.inf \
  share/qvr/driver-package/FPort/QVR800Fportmon.dll share/qvr/driver-package/FPort/QVR800Fportui.dll \
  share/qvr/driver-package/QVR800Uni.so share/qvr/driver-package/libqvplatform.so; do
  [ -e "$prefix/$f" ] || fail "cmake --install put no $f"
done
grep -qx "Exec=qvr800msg" "$prefix/etc/xdg/autostart/qvr800msg.desktop" || fail "the autostart entry does not run qvr800msg"

# The programs from PREFIX/bin, on the installed libraries alone.
export QVR_MACHINE_ROOT="$base/machine"
export QVR_UI_BACKEND=headless
out=$("$prefix/bin/qvcode" -20) || fail "qvcode -20 from the prefix: $out"
[[ "$out" == *"kErrCloseInvalid"* ]] || fail "qvcode -20 said: $out"
for program in qvr800view qvr800msg qv_render_host qv_ui_host qvcode; do
  "$prefix/bin/$program" --help >/dev/null 2>&1 || fail "$program --help from the prefix"
done
"$prefix/bin/qv_modelfiles_gen" >/dev/null || fail "qv_modelfiles_gen from the prefix"
out=$("$prefix/bin/print-job-settings") || fail "print-job-settings from the prefix"

# DrvSetup in the package folder: the monitor, the driver and the file printer.
mkdir -p "$QVR_MACHINE_ROOT/Windows/System32"
cp "$printui" "$QVR_MACHINE_ROOT/Windows/System32/printui.so"
(cd "$prefix/share/qvr/driver-package" && ./DrvSetup) || fail "DrvSetup in the installed package exited $?"
store="$QVR_MACHINE_ROOT/.state/spooler/spooler.json"
for name in '"QVR800FPort"' '"Velmora QVR800"' '"Velmora QVR800 FileOutput"'; do
  grep -q "$name" "$store" 2>/dev/null || fail "DrvSetup left no $name in the spooler"
done

[ "$failed" = 0 ] && echo "install: the prefix works"
exit "$failed"

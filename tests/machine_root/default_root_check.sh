#!/bin/bash
# default_root_check.sh WORK COMMAND [ARG...] [--and COMMAND [ARG...]]...
#
# Runs each command with QVR_MACHINE_ROOT unset and the default machine root
# (QVR_DEFAULT_MACHINE_ROOT) aimed at WORK/machine, a damaged store made fresh
# here: a spooler, registry, USB and system state that no reader can take, as
# another program may leave at the real default root. Every command must pass
# and WORK/machine must end as it began: nothing read from the damaged store,
# nothing created or changed there. Prints one line per finding and exits 1
# on any.
set -u
work=$1
shift
machine=$work/machine
rm -rf "$work"
mkdir -p "$machine/.state/spooler" "$machine/.state/registry" "$machine/.state/usb" "$machine/.state/system"
printf '{"printers": [' >"$machine/.state/spooler/spooler.json"
printf '{"HKLM' >"$machine/.state/registry/hklm.json"
printf '[{' >"$machine/.state/usb/devices.json"
printf 'not json' >"$machine/.state/system/os-version.json"

snapshot() { (cd "$machine" && find . -printf '%y %p %s %m\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before=$(snapshot)

failed=0
run() {
  env -u QVR_MACHINE_ROOT QVR_DEFAULT_MACHINE_ROOT="$machine" "$@" >"$work/last.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then
    echo "with the default root damaged: $* failed (exit $rc):"
    tail -n 20 "$work/last.log"
    failed=1
  fi
}
command=()
for arg in "$@"; do
  if [ "$arg" = "--and" ]; then
    run "${command[@]}"
    command=()
  else
    command+=("$arg")
  fi
done
[ ${#command[@]} -gt 0 ] && run "${command[@]}"

after=$(snapshot)
if [ "$before" != "$after" ]; then
  echo "the default machine root changed during the run:"
  diff <(echo "$before") <(echo "$after") | grep '^[<>]'
  failed=1
fi
[ $failed -eq 0 ] && echo "the default machine root was not used"
exit $failed

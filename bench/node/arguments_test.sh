#!/usr/bin/env bash
# The Node bench drivers check their arguments before anything runs: --help
# succeeds; a missing argument, a file that is not there, a number that is none
# and an argument too many each end with exit status 2 and a message.
#   arguments_test.sh NODE
set -u
node=$1
here=$(cd "$(dirname "$0")" && pwd)
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
touch "$base/a.node" "$base/b.so"
failed=0
expect() {  # status text args...
  local status=$1 text=$2 out rc
  shift 2
  out=$(cd "$base" && "$node" "$@" 2>&1)
  rc=$?
  if [ "$rc" != "$status" ] || [[ "$out" != *"$text"* ]]; then
    echo "FAIL: node $*: exit $rc, expected $status with '$text':" >&2
    echo "$out" >&2
    failed=1
  fi
}
for driver in calls_per_second event_loop_under_load listener_loop_latency log_delivery printer_locks qvlib_bench \
  real_carriage_speed; do
  script="$here/$driver.js"
  expect 0 "usage: node bench/node/$driver.js" "$script" --help
  expect 0 "Exit status:" "$script" -h
  expect 2 "missing <" "$script"
  expect 2 "nothere.node: no such file in $base" "$script" nothere.node b.so
done
expect 2 '[seconds]: "abc" is not a number from 0.1 to 3600' "$here/calls_per_second.js" a.node b.so abc
expect 2 'unexpected argument "4"' "$here/calls_per_second.js" a.node b.so 2 4
expect 2 '[chunks]: "0" is not a whole number' "$here/listener_loop_latency.js" a.node b.so 0
expect 2 '[entries...]: "1e3x" is not a whole number' "$here/log_delivery.js" a.node b.so 1000 1e3x
expect 2 '[MB]: "2.5" is not a whole number' "$here/qvlib_bench.js" a.node b.so 2.5
expect 2 '<build/tests/node>: b.so is not a folder' "$here/real_carriage_speed.js" a.node b.so
[ "$failed" = 0 ] && echo "node bench drivers: arguments checked"
exit "$failed"

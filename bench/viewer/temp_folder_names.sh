#!/usr/bin/env bash
# The viewer benchmarks under a temporary folder named with an apostrophe and
# a blank: each writes the main job's print file there, measures once and
# leaves the folder as it found it.
#   temp_folder_names.sh QV_VIEWER_QUICK_BENCH QV_VIEWER_BENCH
set -u
quick=$1 viewer=$2
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
failed=0
tmp="$base/o'brien tmp"
mkdir -p "$tmp"
run() {
  local bench=$1 filter=$2 out
  out=$(TMPDIR="$tmp" "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.01 2>&1)
  if [ $? -ne 0 ] || ! grep -q "^${filter%%/*}" <<<"$out" || grep -q "ERROR OCCURRED" <<<"$out"; then
    echo "FAIL: $(basename "$bench") $filter under $tmp:" >&2
    echo "$out" >&2
    failed=1
  fi
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "FAIL: $(basename "$bench") left in $tmp: $(ls -A "$tmp")" >&2
    failed=1
    rm -rf "${tmp:?}"/*
  fi
}
run "$quick" "BM_PaintPreview/100"
run "$viewer" "MainJobForm/0"
[ "$failed" = 0 ] && echo "viewer benchmarks: temporary folder names passed"
exit "$failed"

#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS] [TARGET...]
# Builds the libFuzzer targets of tests/fuzz with clang, ASan and UBSan
# (build-fuzz/), runs each for SECONDS (default 60) from its seeds, several at
# a time with bounded memory, and minimises every new crash into
# tests/fuzz/crashes/<target>/ with a .note of what it showed. Prints
# executions and coverage per target; exits 1 when a target found something.
# FUZZ_JOBS sets how many targets run at once (default: half the processors,
# at most 4); FUZZ_RSS_MB the memory limit of one target (default 2048; the
# print-data reader 3072: its own limit of 1.5 GiB a file, which the target
# runs with as the exports do, plus the sanitizer's shadow and quarantine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
usage() {
  cat <<'USAGE'
Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
  SECONDS  how long each target runs, a whole number above 0 (default 60)
  TARGET   names of tests/fuzz/targets/*.cpp without the ending (default: all)
Environment: FUZZ_JOBS (targets at once, default half the processors, at most 4),
FUZZ_RSS_MB (memory limit of one target, default 2048), FUZZ_BUILD_DIR (default build-fuzz).
Exits 0 when nothing was found, 1 when a target found something, 2 on a usage error.
USAGE
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
esac
seconds=60
if [ $# -gt 0 ]; then
  if ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -eq 0 ]; then
    echo "fuzz.sh: SECONDS must be a whole number above 0, not '$1'" >&2
    usage >&2
    exit 2
  fi
  seconds=$1
  shift
fi
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
work=$build/fuzz-work
rss=${FUZZ_RSS_MB:-2048}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -gt 4 ] && jobs=4
[ "$jobs" -lt 1 ] && jobs=1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
for t in "${targets[@]}"; do
  if [ ! -f "tests/fuzz/targets/$t.cpp" ]; then
    echo "fuzz.sh: no fuzz target '$t' (see tests/fuzz/targets/)" >&2
    usage >&2
    exit 2
  fi
done

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${QV_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

run_one() {  # run_one <target>: fuzz, then minimise what it found
  local t=$1 dir=$work/$1
  local rss_t=$rss
  [ "$t" = tvp_reader ] && [ "$rss_t" -lt 3072 ] && rss_t=3072
  rm -rf "$dir/artifacts"; mkdir -p "$dir/corpus" "$dir/artifacts"
  local seeds=$root/tests/fuzz/corpus/$t crashes=$root/tests/fuzz/crashes/$t
  local dirs=("$dir/corpus" "$seeds")
  [ -d "$crashes" ] && dirs+=("$crashes")
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb="$rss_t" -malloc_limit_mb="$rss" \
    -timeout=25 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "${dirs[@]}" >"$dir/log" 2>&1 || true
  for a in "$dir"/artifacts/*; do
    [ -f "$a" ] || continue
    mkdir -p "$crashes"
    local name; name=$(basename "$a")
    "$build/tests/fuzz/fuzz_$t" -minimize_crash=1 -runs=20000 -rss_limit_mb="$rss_t" -malloc_limit_mb="$rss" \
      -exact_artifact_path="$crashes/$name" "$a" >"$dir/minimise-$name.log" 2>&1 || true
    [ -f "$crashes/$name" ] || cp "$a" "$crashes/$name"
    local what; what=$(grep -m1 -E 'SUMMARY|ERROR: libFuzzer' "$dir/log" | sed 's/^==[0-9]*==//' || true)
    echo "${what:-fault found by fuzz_$t} (found $(date -u +%F))" >"$crashes/$name.note"
  done
}
export -f run_one
export root build work seconds rss
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-20s %12s %8s %8s  %s\n' target executions cov features findings
for t in "${targets[@]}"; do
  log=$work/$t/log
  execs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  found=$(find "$work/$t/artifacts" -type f | wc -l)
  printf '%-20s %12s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
  if [ "$found" -gt 0 ]; then
    status=1
    grep -m3 -E 'ERROR|SUMMARY' "$log" | sed 's/^/    /'
  fi
done
exit $status

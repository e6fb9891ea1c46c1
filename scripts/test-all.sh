#!/usr/bin/env bash
# Builds and runs every test: the plain build, then AddressSanitizer +
# UndefinedBehaviorSanitizer, then ThreadSanitizer over the tests labelled "threads".
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
run() {  # run <build dir> <ctest args...> -- <cmake args...>
  local dir=$1; shift
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 "${ctest_args[@]}")
}
run build -- -DQV_BUILD_BENCH=ON -DQV_WERROR=ON  # the plain build stays warning-free
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build-asan -- -DQV_SANITIZE=address,undefined -DQV_BUILD_BENCH=OFF
if grep -rqs 'LABELS threads' --include=CMakeLists.txt . ; then
  TSAN_OPTIONS=halt_on_error=1 run build-tsan -L threads -- -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF
fi

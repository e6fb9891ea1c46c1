#!/usr/bin/env bash
# scripts/test-all.sh [STEP...]
# Builds and tests the tree, one step after another (all six by default, in this order):
#   format              the C and C++ sources match .clang-format (scripts/format.sh --check)
#   plain  build/       every target with benchmarks, warnings as errors; all tests
#   user   build/       the plain build's tests again as a user who is not root (run as root:
#                       QV_TEST_USER, default nobody, which is given build/; a normal user's
#                       plain step is this run already)
#   asan   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer; all tests
#   tsan   build-tsan/  ThreadSanitizer; the tests labelled "threads"
#   clang  build-clang/ clang, every target with warnings as errors; compiled, not run
# Stops at the first step that fails. QV_JOBS caps the parallel jobs of every build and
# ctest run (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QV_JOBS:-$(nproc)}
case "$jobs" in
  ''|*[!0-9]*|0) echo "test-all.sh: QV_JOBS must be a positive number, not '$jobs'" >&2; exit 2 ;;
esac
all_steps=(format plain user asan tsan clang)
usage() {
  echo "Usage: scripts/test-all.sh [STEP...]   steps: ${all_steps[*]} (default: all)"
}
steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=("${all_steps[@]}")
for s in "${steps[@]}"; do
  case "$s" in
    plain|user|asan|tsan|clang|format) ;;
    -h|--help) usage; exit 0 ;;
    *) echo "test-all.sh: unknown step '$s'" >&2; usage >&2; exit 2 ;;
  esac
done

configure_and_build() {  # configure_and_build <build dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
run_tests() {  # run_tests <build dir> <ctest args...>
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@")
}

for s in "${steps[@]}"; do
  echo "== test-all: $s"
  case "$s" in
    plain)
      configure_and_build build -DQV_BUILD_BENCH=ON -DQV_WERROR=ON -DQV_TEST_SEAMS=ON
      run_tests build ;;
    user)
      # No test may rest on root's rights unless it says so and skips with the
      # reason: the plain suite runs once more as a user who is not root.
      [ -f build/CTestTestfile.cmake ] || { echo "test-all.sh: the user step needs the plain step's build/" >&2; exit 2; }
      if [ "$(id -u)" -ne 0 ]; then
        echo "already the user $(id -un): the plain step ran its tests as a normal user"
        continue
      fi
      runner=${QV_TEST_USER:-nobody}
      uid=$(id -u "$runner") gid=$(id -g "$runner")
      if ! setpriv --reuid="$uid" --regid="$gid" --clear-groups test -r CMakeLists.txt; then
        echo "test-all.sh: the user $runner cannot read this checkout ($(pwd)); make it readable or name another user in QV_TEST_USER" >&2
        exit 1
      fi
      # The tests write their logs and outputs beside themselves in build/.
      chown -R "$uid:$gid" build
      home=$(mktemp -d)
      chown "$uid:$gid" "$home"
      (cd build && setpriv --reuid="$uid" --regid="$gid" --clear-groups env HOME="$home" \
         ctest --output-on-failure -j "$jobs" --timeout 300) || { rm -rf "$home"; exit 1; }
      rm -rf "$home" ;;
    asan)
      export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
      configure_and_build build-asan -DQV_SANITIZE=address,undefined -DQV_BUILD_BENCH=OFF -DQV_TEST_SEAMS=ON
      run_tests build-asan
      unset ASAN_OPTIONS UBSAN_OPTIONS ;;
    tsan)
      export TSAN_OPTIONS=halt_on_error=1
      configure_and_build build-tsan -DQV_SANITIZE=thread -DQV_BUILD_BENCH=OFF -DQV_TEST_SEAMS=ON
      run_tests build-tsan -L threads
      unset TSAN_OPTIONS ;;
    clang)
      configure_and_build build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQV_BUILD_BENCH=ON -DQV_WERROR=ON ;;
    format)
      bash scripts/format.sh --check ;;
  esac
done

#!/usr/bin/env bash
# scripts/format.sh [--check] [FILE...]
# Lays out the tree's C and C++ sources (.c .cpp .h .hpp .inc: the files git tracks and the
# new ones it does not ignore, or FILE..., relative to the current folder) by the tree's
# .clang-format with clang-format 14. With --check it changes nothing, lists the files it
# would change and exits 1 if there are any; a FILE that is not there is named (exit 2).
set -euo pipefail
check=0
case "${1:-}" in
  --check) check=1; shift ;;
  -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
# The caller's names, taken in the caller's folder before the script moves to the tree.
files=()
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "format.sh: $f: no such file in $(pwd)" >&2
    exit 2
  fi
  files+=("$(realpath -- "$f")")
done
cd "$(dirname "$0")/.."
style="file:$(pwd)/.clang-format"
tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
  for t in clang-format-14 clang-format; do command -v "$t" >/dev/null 2>&1 && { tool=$t; break; }; done
fi
[ -n "$tool" ] || { echo "format.sh: clang-format is not installed (scripts/install-deps.sh)" >&2; exit 2; }
if [ ${#files[@]} -eq 0 ]; then
  # Tracked and untracked-but-not-ignored files alike, so a new file is checked before it is
  # added; deleted but still tracked files are left out. NUL-separated, so a name in any
  # script or with spaces comes through as it is (git quotes such names otherwise).
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && files+=("$f")
  done < <(git ls-files -z --cached --others --exclude-standard \
    '*.c' '*.cpp' '*.h' '*.hpp' '*.inc' ':!:tests/fuzz/crashes/**' ':!:tests/fuzz/corpus/**' | sort -zu)
fi
if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "${QV_JOBS:-$(nproc)}" "$tool" -i --style="$style"
  exit 0
fi
# clang-format's own failures (a file it cannot read or parse) are shown, never taken for a
# clean layout.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "${QV_JOBS:-$(nproc)}" "$tool" --style="$style" --dry-run \
  >"$report" 2>&1 || status=$?
bad=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' "$report" | sort -u)
if [ "$status" -ne 0 ]; then
  echo "format.sh: $tool failed (exit $status):" >&2
  grep -v "warning: code should be clang-formatted" "$report" | grep -v '^ ' | head -20 >&2 || true
  exit 2
fi
if [ -n "$bad" ]; then
  echo "format.sh: these files are not laid out by .clang-format (run scripts/format.sh):" >&2
  echo "$bad" | sed "s|^$(pwd)/||; s/^/  /" >&2
  exit 1
fi
echo "format.sh: ${#files[@]} files laid out by .clang-format"

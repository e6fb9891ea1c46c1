#!/usr/bin/env bash
# scripts/format.sh [--check] [FILE...]
# Lays out the tree's C and C++ sources (.c .cpp .h .hpp .inc: the files git tracks and the
# new ones it does not ignore, or FILE...) by .clang-format with clang-format 14. With --check
# it changes nothing, lists the files it would change and exits 1 if there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  --check) check=1; shift ;;
  -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
  for t in clang-format-14 clang-format; do command -v "$t" >/dev/null 2>&1 && { tool=$t; break; }; done
fi
[ -n "$tool" ] || { echo "format.sh: clang-format is not installed (scripts/install-deps.sh)" >&2; exit 2; }
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  # Tracked and untracked-but-not-ignored files alike, so a new file is checked before it is
  # added; deleted but still tracked files are left out. NUL-separated, so a name in any
  # script or with spaces comes through as it is (git quotes such names otherwise).
  files=()
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && files+=("$f")
  done < <(git ls-files -z --cached --others --exclude-standard \
    '*.c' '*.cpp' '*.h' '*.hpp' '*.inc' ':!:tests/fuzz/crashes/**' ':!:tests/fuzz/corpus/**' | sort -zu)
fi
if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$tool" -i --style=file
  exit 0
fi
bad=$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$tool" --style=file --dry-run 2>&1 \
  | sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "format.sh: these files are not laid out by .clang-format (run scripts/format.sh):" >&2
  echo "$bad" | sed 's/^/  /' >&2
  exit 1
fi
echo "format.sh: $(printf '%s\n' "${files[@]}" | wc -l) files laid out by .clang-format"

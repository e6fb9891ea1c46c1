#!/usr/bin/env bash
# The scripts of scripts/ as a person runs them from a folder of their own:
# --help of each; view-sample.sh and format.sh take a relative FILE in the
# caller's folder (never the tree's file of that name) and name a FILE that is
# not there. The viewer is a stand-in that records its argument.
#   scripts_test.sh SOURCE_DIR
set -u
tree=$1
# shellcheck source=test_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh"

for script in "$tree"/scripts/*.sh; do
  name=$(basename "$script")
  for help in --help -h; do
    out=$(cd "$base" && bash "$script" "$help" 2>&1) || fail "$name $help exits $?"
    [ -n "$out" ] || fail "$name $help prints nothing"
  done
done

jobs="$base/o'brien jobs"
mkdir -p "$jobs"
viewer="$base/viewer.sh"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/seen"\nexit 2\n' "$base" >"$viewer"
chmod +x "$viewer"
view() { (cd "$jobs" && DISPLAY=:99 QV_VIEW_PROGRAM="$viewer" bash "$tree/scripts/view-sample.sh" "$@" 2>&1); }
# A relative name, and one the tree holds too: the caller's file is shown.
printf 'tvx3' >"$jobs/mine.tvx3"
printf 'readme' >"$jobs/README.md"
for name in mine.tvx3 README.md ./README.md; do
  rm -f "$base/seen"
  out=$(view "$name")
  [ "$(cat "$base/seen" 2>/dev/null)" = "$jobs/${name#./}" ] ||
    fail "view-sample.sh $name showed '$(cat "$base/seen" 2>/dev/null)', not $jobs/${name#./}"
  case "$out" in *"qvr800view ended with 2 (closed)"*) ;; *) fail "view-sample.sh $name ended: $out" ;; esac
done
rm -f "$base/seen"
out=$(view missing.tvx3)
rc=$?
[ "$rc" = 2 ] || fail "view-sample.sh missing.tvx3 exits $rc"
case "$out" in *"missing.tvx3: no such file in $jobs"*) ;; *) fail "view-sample.sh missing.tvx3 said: $out" ;; esac
[ ! -e "$base/seen" ] || fail "view-sample.sh ran the viewer for a missing file"

# format.sh: a relative name from another folder, laid out by the tree's style.
printf 'int  main( ){return 0;}\n' >"$jobs/a.cpp"
out=$(cd "$jobs" && bash "$tree/scripts/format.sh" --check a.cpp 2>&1)
rc=$?
[ "$rc" = 1 ] || fail "format.sh --check a.cpp exits $rc: $out"
case "$out" in *"$jobs/a.cpp"*) ;; *) fail "format.sh --check a.cpp did not name it: $out" ;; esac
(cd "$jobs" && bash "$tree/scripts/format.sh" a.cpp) || fail "format.sh a.cpp failed"
[ "$(cat "$jobs/a.cpp")" = "int main() { return 0; }" ] || fail "format.sh a.cpp wrote: $(cat "$jobs/a.cpp")"
(cd "$jobs" && bash "$tree/scripts/format.sh" --check a.cpp >/dev/null 2>&1) || fail "format.sh --check after laying out"
out=$(cd "$jobs" && bash "$tree/scripts/format.sh" --check missing.cpp 2>&1)
rc=$?
[ "$rc" = 2 ] || fail "format.sh --check missing.cpp exits $rc"
case "$out" in *"missing.cpp: no such file in $jobs"*) ;; *) fail "format.sh missing.cpp said: $out" ;; esac

[ "$failed" = 0 ] && echo "scripts: relative names and --help passed"
exit "$failed"

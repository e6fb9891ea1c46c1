#!/usr/bin/env bash
# qvr800view on the main job's print file, headless, driven by UI scripts:
# Save answers 1, Close 2, a "##" file -1 (Save As cancelled), a file that
# does not load 2 in mode 1 without a box; mode 0 loads the argument.
set -euo pipefail
view=$1 sample=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sample" --out "$dir" >/dev/null
job=$dir/sample-page.tvx3
run() {  # script-text expected args...
  local script=$1 expected=$2
  shift 2
  printf '%s\n' "$script" >"$dir/run.script"
  local out rc=0
  out=$(QVR_UI_SCRIPT=$dir/run.script QVR_UI_TRANSCRIPT=$dir/t.json "$view" "$@") || rc=$?
  if [[ "$out" != "$expected" ]]; then
    echo "qvr800view $*: printed '$out', expected '$expected'" >&2
    exit 1
  fi
  [[ $rc == $((expected & 255)) ]] || { echo "qvr800view $*: exit $rc" >&2; exit 1; }
}
before=$(sha256sum "$job")
run "click 4045" 1 --save "$job"
run "click 2" 2 --save "$job"
run "post 0x10 0 0" 2 --save "$job"
printf '##\0\0\0\0' >"$dir/trans.tvx3"
run "file cancel" -1 --save "$dir/trans.tvx3"
head -c 3000 "$job" >"$dir/cut.tvx3"
rm -f "$dir/t.json"
run "" 2 --save "$dir/cut.tvx3"
if [[ -f $dir/t.json ]] && grep -q messagebox "$dir/t.json"; then echo "mode 1 showed a box" >&2; exit 1; fi
# Mode 0: the argument is loaded (the window's title is its path).
rm -f "$dir/t.json"
run "click 2" 2 "$job"
grep -q "\"caption\":\"$job\"" "$dir/t.json" || { echo "mode 0 did not show $job" >&2; exit 1; }
[[ "$(sha256sum "$job")" == "$before" ]]
echo "qvr800view ok"

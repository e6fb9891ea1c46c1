#!/usr/bin/env bash
# check_exports.sh <shared library> <export list>: the library's defined dynamic
# symbols must be exactly the names of the list. "c++: <pattern>" lines are globs
# over demangled names: every other defined symbol must match one of them, and
# every pattern must match at least one symbol.
set -euo pipefail
lib=$1 list=$2
entries=$(sed -e 's/#.*$//' "$list")
want=$(echo "$entries" | grep -v '^[[:space:]]*c++:' | sed -e 's/[[:space:]]//g' | grep -v '^$' | sort -u || true)
mapfile -t patterns < <(echo "$entries" | sed -n 's/^[[:space:]]*c++:[[:space:]]*//p' | sed 's/[[:space:]]*$//')
defined() {
  nm -D --defined-only "$@" "$lib" | sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' | sed 's/@.*$//' \
    | grep -vE '^(_init|_fini|_edata|_end|__bss_start)$'
}
have=$(defined | sort -u)
if [ ${#patterns[@]} -gt 0 ]; then
  # Pair each raw name with its demangled form; names a pattern matches leave the
  # exact comparison.
  mapfile -t raw < <(defined)
  mapfile -t demangled < <(defined -C)
  declare -A used=()
  rest=""
  for i in "${!raw[@]}"; do
    matched=0
    for p in "${patterns[@]}"; do
      # shellcheck disable=SC2053
      if [[ ${demangled[$i]} == $p ]]; then matched=1; used[$p]=1; break; fi
    done
    [ $matched = 1 ] || rest+="${raw[$i]}"$'\n'
  done
  have=$(printf '%s' "$rest" | grep -v '^$' | sort -u || true)
  for p in "${patterns[@]}"; do
    if [ -z "${used[$p]:-}" ]; then echo "pattern matches nothing: $p"; exit 1; fi
  done
fi
if [ "$want" != "$have" ]; then
  echo "exports of $lib differ from $list"
  diff <(echo "$want") <(echo "$have") | sed -e 's/^</missing:/' -e 's/^>/extra:  /' | grep -E '^(missing|extra)'
  exit 1
fi
echo "$(nm -D --defined-only "$lib" | wc -l) exports match $list"

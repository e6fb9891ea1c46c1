#!/usr/bin/env bash
# check_exports.sh <shared library> <export list>: the library's defined dynamic
# symbols must be exactly the names of the list.
set -euo pipefail
lib=$1 list=$2
want=$(sed -e 's/#.*$//' -e 's/[[:space:]]//g' "$list" | grep -v '^$' | sort -u)
have=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*$//' \
       | grep -vE '^(_init|_fini|_edata|_end|__bss_start)$' | sort -u)
if [ "$want" != "$have" ]; then
  echo "exports of $lib differ from $list"
  diff <(echo "$want") <(echo "$have") | sed -e 's/^</missing:/' -e 's/^>/extra:  /' | grep -E '^(missing|extra)'
  exit 1
fi
echo "$(echo "$have" | wc -l) exports match $list"

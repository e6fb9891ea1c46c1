#!/usr/bin/env bash
# exit_destructors.sh <shared object>...: lists every static object of the given
# libraries whose destructor runs at exit (each __cxa_atexit registration: the
# function that registers it and the destructor it passes) and fails when one
# is found. What a module's pool thread can reach must outlive the process, so
# such a static is made a heap object that is never destroyed, or trivially
# destructible. The C++ runtime's own registrations (linked statically into
# qvlib) are not ours to change and are left out.
set -euo pipefail
found=0
for lib in "$@"; do
  list=$(objdump -d -C --no-show-raw-insn "$lib" | awk -v lib="$(basename "$lib")" '
    /^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<") + 1); sub(/>:$/, "", fn); n = 0; next }
    /(call|jmp)[ \t].*<__cxa_atexit/ && fn !~ /@plt$/ {
      dtor = "?"
      for (i = n; i > 0 && i > n - 10; --i)
        if (w[i] ~ /,%rdi[ \t]+#.*</) { dtor = w[i]; sub(/^[^<]*</, "", dtor); sub(/>[^>]*$/, "", dtor); break }
      print lib ": " fn " registers " dtor
    }
    { w[++n] = $0 }')
  # The C++ runtime: its sources end in .cc, its functions live in std.
  list=$(grep -v -E ': (_GLOBAL__sub_I_[A-Za-z0-9_]+\.cc|std::[^ ]+) registers ' <<<"$list" || true)
  if [[ -n "$list" ]]; then
    echo "$list"
    found=1
  fi
done
if [[ $found -ne 0 ]]; then
  echo "statics with a destructor run at exit (see docs/node.md, module lifetime)" >&2
  exit 1
fi

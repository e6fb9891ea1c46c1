#!/usr/bin/env bash
# The main job's roads under an output folder (and so a machine root) named in
# Latin-1, Polish, Greek (with a space), Cyrillic and CJK letters, and under
# one named with what a shell reads (an apostrophe, ";", "$(...)"); then png-page
# and the driver road under folders too long for the model-file and output-file
# fields, and under a folder named with a backslash, which must stop with the
# path named.
set -u
sample=$1 png=$2 road=$3 host=$4 plugin=$5 qvrmax=$6
# shellcheck source=../scripts/test_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/test_lib.sh"

# One folder holding every script at once, so each program runs once.
name="j$(printf '\xc3\xbc')rgen/$(printf '\xc5\x81')ukasz/$(printf '\xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7 \xce\xa0')"
name="$name/$(printf '\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd')/$(printf '\xe5\xb1\xb1\xe7\x94\xb0')"
out="$base/home/$name/job"
"$sample" --out "$out" >/dev/null || fail "sample-page under $name"
"$png" --out "$out" >/dev/null || fail "png-page under $name"
test -s "$out/sample-page-png.tvx3" || fail "png-page under $name wrote no print file"
"$road" --out "$out/road" --host "$host" --plugin "$plugin" >/dev/null || fail "driver-road under $name"
"$qvrmax" --out "$out/qvrmax" >/dev/null || fail "qvrmax-extract under $name"
test -s "$out/qvrmax/qvrmax-artwork.prn" || fail "qvrmax-extract under $name wrote no print file"

# A folder named as a shell would read it (an apostrophe, a ";", "$(...)",
# backquotes and blanks): every road runs under it, and nothing in its name runs.
shell_name="o'brien/a';touch PWNED;'b \$(touch PWNED) \`touch PWNED\`"
out="$base/$shell_name/job"
(cd "$base" && "$sample" --out "$out" >/dev/null) || fail "sample-page under $shell_name"
(cd "$base" && "$png" --out "$out" >/dev/null) || fail "png-page under $shell_name"
(cd "$base" && "$road" --out "$out/road" --host "$host" --plugin "$plugin" >/dev/null) ||
  fail "driver-road under $shell_name"
(cd "$base" && "$qvrmax" --out "$out/qvrmax" >/dev/null) || fail "qvrmax-extract under $shell_name"
test -s "$out/road/machine/out/driver-road.prn" || fail "driver-road under $shell_name delivered no print file"
found=$(find "$base" -name PWNED)
[ -z "$found" ] || fail "a name ran as a command: $found"

# A folder of exactly `bytes` bytes below $base (components under 255 bytes).
long_folder() {
  local path="$base/long" need
  need=$(($1 - ${#path}))
  while [ "$need" -gt 152 ]; do
    path="$path/$(head -c 150 /dev/zero | tr '\0' 'd')"
    need=$((need - 151))
  done
  printf '%s/%s' "$path" "$(head -c $((need - 1)) /dev/zero | tr '\0' 'd')"
}

# Expects the command to fail and name the path on stderr.
expect_named() {
  local path=$1 err
  shift
  err=$("$@" 2>&1 >/dev/null) && fail "$(basename "$1") succeeded where $path cannot be carried"
  case "$err" in
    *"the path \"$path\" does not fit a 260-byte ANSI field"*) ;;
    *) fail "$(basename "$1") did not name $path: $err" ;;
  esac
}
# The output file fits its field, the longest model-file path does not: on
# the direct road and on the driver's.
out=$(LC_ALL=C long_folder 200)
expect_named "$out/png-machine/Windows/System32/spool/drivers/x64/3/QVR800N.tvia" "$png" --out "$out"
expect_named "$out/road/machine/Windows/System32/spool/drivers/x64/3/QVR800N.tvia" \
  "$road" --out "$out/road" --host "$host" --plugin "$plugin"
# The output file itself does not fit.
out=$(LC_ALL=C long_folder 245)
expect_named "$out/sample-page-bands.tvx3" "$png" --out "$out"

# A folder whose native name holds a backslash: an ANSI field would carry it
# as a separator and name another file, so the run stops with the path named
# (the image library still loads from below it).
out="$base/back\\slash/job"
err=$("$png" --out "$out" 2>&1 >/dev/null) && fail "png-page succeeded under a folder named with a backslash"
case "$err" in
  *"the path \"$out/"*"\" holds a backslash, which an ANSI field carries as a folder separator"*) ;;
  *) fail "png-page did not name the path under $out: $err" ;;
esac

[ "$failed" = 0 ] && echo "main job: names in any script passed"
exit "$failed"

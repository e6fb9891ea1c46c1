# What the shell tests share, sourced after their arguments are read: a
# scratch folder removed at exit ($base) and the failures so far ($failed):
# `fail MESSAGE` notes one, and the test ends with `exit "$failed"`.
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

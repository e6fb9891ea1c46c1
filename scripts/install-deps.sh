#!/usr/bin/env bash
# scripts/install-deps.sh
# Installs every Debian 12 package the build, the tests and the benchmarks need (apt-get, as
# root or through sudo), then the pinned Node.js packages of node/ (npm ci). Exit status 0
# when all are there, else apt-get's or npm's.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  "") ;;
  *) echo "install-deps.sh: no arguments are taken (install-deps.sh --help)" >&2; exit 2 ;;
esac
packages=(
  build-essential cmake ninja-build pkg-config git
  clang clang-format
  zlib1g-dev libpng-dev nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsnmp-dev snmpd snmp
  nodejs npm libnode-dev
  libgtk-3-dev xvfb xdotool fonts-dejavu-core
  # Japanese, Korean and Chinese dialogs: without it they show boxes for
  # missing glyphs, and the text-fit test and the screenshot checks fail.
  fonts-noto-cjk
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A machine that has Node.js from another source keeps it.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}"); missing=("${missing[@]/libnode-dev/}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done
if [ ${#filtered[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${filtered[@]}"
fi
# The Node-API modules' build inputs (node-addon-api headers), pinned by
# node/package-lock.json; the build itself downloads nothing.
if command -v npm >/dev/null 2>&1; then
  (cd "$(dirname "$0")/../node" && npm ci --no-audit --no-fund)
fi

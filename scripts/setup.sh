#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
#   scripts/setup.sh [--fuzz]
# --fuzz also takes clang with libFuzzer and the sanitizer runtimes, which
# only ./fuzz.sh needs.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev googletest
          libbenchmark-dev libtinyxml-dev zlib1g-dev libsndfile1-dev libpng-dev lld
          liblua5.4-dev)  # Lua 5.4: only the script benchmark's baseline
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# ccache only speeds rebuilds; take it when it can be had.
dpkg-query -W -f='${Status}' ccache 2>/dev/null | grep -q "install ok installed" || missing+=(ccache)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

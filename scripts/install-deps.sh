#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fuzzers, the
# benchmarks and the box (lighttpd, curl; sqlite3 for the end-to-end test)
# need; packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config g++ clang libclang-rt-14-dev
  libboost-all-dev libjsoncpp-dev libcrypto++-dev libsqlite3-dev libfcgi-dev
  libspdlog-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  lighttpd curl sqlite3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

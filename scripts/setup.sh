#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build, package and test Morvane and to run its
# demo, as root: installs the packages that are missing, nothing else. It never
# installs, starts, stops or reconfigures a database server and never changes a
# password, so it is safe on a production server. The demo needs no server (it uses
# the embedded engine of firebird3.0-server-core); the server the tests use is
# prepared by scripts/start-firebird.sh, which scripts/test.sh calls.
# Idempotent: a second run installs nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libpugixml-dev libsimpleini-dev nlohmann-json3-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb procps netcat-openbsd dpkg-dev file e2fsprogs util-linux desktop-file-utils
  man-db groff-base logrotate
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

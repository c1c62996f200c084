#!/usr/bin/env bash
# Installs the Debian packages the build needs, but only those that are missing:
# a machine that has them all pays one dpkg query and nothing else.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev fonts-dejavu-core
  tzdata
  libpugixml-dev
  libsystemd-dev   # the system log stand-in writes to the journal
  clang libclang-rt-14-dev
  socat            # bench_router: the relay anchor between a pty and a TCP station
  dpkg-dev file    # make package: dpkg-shlibdeps computes the dependencies, CPack finds binaries with file
  help2man         # the programs' manual pages, made from their --help
  lintian          # the package test checks the packages with it
)

# --test-fonts: also the fonts a desktop usually has, for the test run with other font sets
# (scripts/test-font-sets.sh); the build itself needs none of them.
if [ "${1:-}" = "--test-fonts" ]; then
  packages+=(fonts-noto-core fonts-dejavu-extra fonts-droid-fallback fontconfig)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "setup: these packages are missing and this user cannot install them: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

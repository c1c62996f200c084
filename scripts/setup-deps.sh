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
  libssl-dev openssl  # TLS on the links; the tests make their certificates with it
  testssl.sh stunnel4  # the TLS tests: a scanner of the listener, and the recipe for a station not ours
  clang libclang-rt-14-dev
  socat            # bench_router: the relay anchor between a pty and a TCP station
  dpkg-dev file    # make package: dpkg-shlibdeps computes the dependencies, CPack finds binaries with file
  help2man         # the programs' manual pages, made from their --help
  groff-base       # the test of the manual pages renders them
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

as_root=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then as_root=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ] && [ ${#as_root[@]} -eq 0 ]; then
    echo "setup: these packages are missing and this user cannot install them: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# promtool, Prometheus's checker: the metrics tests lint QorRelay's page and test the example alert
# rules with it (and skip, saying so, without it). Debian has it only inside the prometheus package,
# whose server would start as a service when installed, so the one program is taken out of the
# package into /usr/local/bin. Not having it is no reason to stop.
if ! command -v promtool >/dev/null 2>&1 && { [ "$(id -u)" -eq 0 ] || [ ${#as_root[@]} -gt 0 ]; }; then
  tmp=$(mktemp -d)
  if (cd "$tmp" && apt-get download -q prometheus >/dev/null 2>&1) &&
     dpkg-deb -x "$tmp"/prometheus_*.deb "$tmp/x" &&
     "${as_root[@]}" install -m 755 "$tmp/x/usr/bin/promtool" /usr/local/bin/promtool; then
    echo "setup: promtool taken out of Debian's prometheus package into /usr/local/bin"
  else
    echo "setup: promtool could not be fetched; the tests that use it will be skipped" >&2
  fi
  rm -rf "$tmp"
fi
exit 0

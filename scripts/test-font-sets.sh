#!/usr/bin/env bash
# Runs the test suite of a build once for each of three font sets, so no test can come to depend on
# the fonts of the machine it was written on: the machine's own fonts after the set-up has added a
# desktop's usual ones (Noto, DejaVu with its extra faces, Droid's fallback), only the fonts the
# project's set-up brings (DejaVu), and none at all (a minimal server; every glyph then falls back).
# Each set is a fontconfig configuration of its own under BUILD/font-sets/.
#   scripts/test-font-sets.sh [BUILD]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)

bash scripts/setup-deps.sh --test-fonts || exit 1

mkdir -p "$build/font-sets"
sets=$(cd "$build/font-sets" && pwd)  # absolute: tests run programs from folders of their own
# fontconfig FILE DIR...: a configuration that finds fonts in the DIRs only.
fontconfig() {
  local file=$1
  shift
  mkdir -p "$(dirname "$file")"
  {
    echo '<?xml version="1.0"?>'
    echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
    echo '<fontconfig>'
    for dir in "$@"; do echo "  <dir>$dir</dir>"; done
    echo "  <cachedir>$(dirname "$file")/cache</cachedir>"
    echo '</fontconfig>'
  } >"$file"
}
fontconfig "$sets/dejavu/fonts.conf" /usr/share/fonts/truetype/dejavu
fontconfig "$sets/none/fonts.conf"

failed=()
# run SLUG NAME [FONTCONFIG_FILE]: the suite with that font set, its output in BUILD/font-sets/SLUG.log
# (printed whole when it fails); the package and installation tests have no window and are left out.
run() {
  local slug=$1 name=$2 config=${3:-}
  echo "=== font set: $name"
  local env=()
  [ -n "$config" ] && env=(env FONTCONFIG_FILE="$config")
  if "${env[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" \
       -E '^(Install|Package|InstalledKit)[A-Za-z]*\.' >"$sets/$slug.log" 2>&1; then
    grep -E '^[0-9]+% tests passed' "$sets/$slug.log"
  else
    cat "$sets/$slug.log"
    failed+=("$name")
  fi
}
run machine "the machine's fonts ($(fc-match -f '%{family[0]}' sans-serif 2>/dev/null) first)"
run dejavu "DejaVu only" "$sets/dejavu/fonts.conf"
run none "no font at all" "$sets/none/fonts.conf"

if [ ${#failed[@]} -ne 0 ]; then
  echo "font sets: the suite failed with: ${failed[*]}"
  exit 1
fi
echo "font sets: the suite passed with all three"

#!/usr/bin/env bash
# Replays every libFuzzer target of a fuzz build over its seed corpus once (each file one run, no
# fuzzing): a quick check, for CI, that no seed crashes, leaks or trips the sanitizers.
#   fuzz/replay.sh [BUILD_DIR]     (default: build-fuzz)
set -uo pipefail
build=${1:-build-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
# Leaks inside the system libraries Qt draws text with are not ours (targets with widgets meet them).
export LSAN_OPTIONS="suppressions=$here/../scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
failed=()
ran=0
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  seeds=("$here/corpus/$name"/*)
  [ -e "${seeds[0]}" ] || { echo "fuzz replay: $name has no seed corpus"; failed+=("$name"); continue; }
  log=$(mktemp)
  if "$exe" -runs=1 -timeout=10 -rss_limit_mb=2048 "${seeds[@]}" >"$log" 2>&1; then
    echo "fuzz replay: $name: ${#seeds[@]} seeds ok"
  else
    echo "fuzz replay: $name FAILED; its output:"
    tail -n 40 "$log"
    failed+=("$name")
  fi
  rm -f "$log"
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "fuzz replay: no fuzz targets in $build/fuzz (run make fuzz)"
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz replay: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz replay: $ran targets, every seed ran clean"

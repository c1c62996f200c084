#!/usr/bin/env bash
# Fuzzes every libFuzzer target of a fuzz build for a number of seconds each, one after the other,
# starting from its seed corpus and keeping what it learns in fuzz/corpus-run/<target>. Every target
# runs even when one before it found something; each finding is named with its target and the path
# of the input that reproduces it, and the script then exits 1. CI runs it for 30 s a target.
#   fuzz/run.sh [BUILD_DIR [SECONDS]]     (defaults: build-fuzz, 600)
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
# Leaks inside the system libraries Qt draws text with are not ours (targets with widgets meet them).
export LSAN_OPTIONS="suppressions=$here/../scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
failed=()
ran=0
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  work="$here/corpus-run/$name"
  artifacts="$here/artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  log=$(mktemp)
  echo "fuzz: $name for ${seconds}s"
  "$exe" "$work" "$here/corpus/$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$artifacts" -print_final_stats=1 >"$log" 2>&1
  status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name: ${runs:-?} runs, no finding"
  else
    # libFuzzer names the input it stopped on ("Test unit written to PATH"); a crash of the
    # process itself may leave none, and then its output is all there is.
    reproducer=$(sed -n 's/.*Test unit written to //p' "$log" | tail -n 1)
    echo "fuzz: $name FOUND something after ${runs:-?} runs (exit status $status); its output ends:"
    tail -n 40 "$log"
    echo "fuzz: $name: reproducer: ${reproducer:-none written}"
    [ -n "$reproducer" ] && echo "fuzz: $name: replay it with: $exe $reproducer"
    failed+=("$name${reproducer:+ ($reproducer)}")
  fi
  rm -f "$log"
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "fuzz: no fuzz targets in $build/fuzz (run make fuzz)"
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${#failed[@]} of $ran targets:"
  printf '    %s\n' "${failed[@]}"
  exit 1
fi
echo "fuzz: $ran targets, ${seconds}s each, no finding"

#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a number of seconds each, starting from the seed
# corpus and keeping what it learns in fuzz/corpus-run/<target>.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
# Leaks inside the system libraries Qt draws text with are not ours (targets with widgets meet them).
export LSAN_OPTIONS="suppressions=$here/../scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  work="$here/corpus-run/$name"
  mkdir -p "$work" "$here/artifacts"
  echo "fuzz: $name for ${seconds}s"
  "$exe" "$work" "$here/corpus/$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -artifact_prefix="$here/artifacts/" -print_final_stats=1
done

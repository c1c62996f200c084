#!/usr/bin/env bash
# QorRelay's start as a service runs it (-hide --log -, no display): the time from its start to its
# log line "QorRelay started" (settings read, links listening), and its private memory
# (Private_Dirty) a second later, for one or more builds of the program side by side, taken in turns
# so that a drift of the machine falls on all of them.
#
#   bench/relay_start.sh [-n RUNS] QORRELAY [QORRELAY...]
#
# Each QORRELAY is a program file; a file "QORRELAY.env" beside it, when there is one, is sourced
# before it runs (LD_LIBRARY_PATH for an older build's runtime library, say). The settings file has
# the serial line off and the three TCP/IP links listening on loopback ports. The first program is
# the anchor: each other one is given as a ratio against it.
set -euo pipefail
runs=15
if [ "${1:-}" = -n ]; then runs=$2; shift 2; fi
[ $# -ge 1 ] || { echo "usage: $0 [-n RUNS] QORRELAY [QORRELAY...]" >&2; exit 2; }
build=$(cd "$(dirname "$0")/.." && pwd)/build
export QOR_REGISTRY=${QOR_REGISTRY:-$build/registry.reg}
unset DISPLAY WAYLAND_DISPLAY
folder=$(mktemp -d /tmp/qor-relay-start-XXXXXX)
trap 'rm -rf "$folder"' EXIT
base=$((20000 + ($$ % 2000) * 10))

# one PROGRAM RUN: prints "MILLISECONDS KB"
one() {
  local program=$1 run=$2
  local ini=$folder/line$run.ini
  printf '[QorRelay]\nActivateRS232=false\nActivateTCPIPIn=true\nActivateTCPIPOut=true\nActivateTCPIPCmdInt=true\nConfirmClose=false\n[RouterInNetLink]\nLocalComputerAndPortName=127.0.0.1:%d\n[RouterOutNetLink]\nLocalComputerAndPortName=127.0.0.1:%d\n[CmdInterfaceNetLink]\nLocalComputerAndPortName=127.0.0.1:%d\n' \
    $((base + 1)) $((base + 2)) $((base + 3)) >"$ini"
  local fifo=$folder/out
  rm -f "$fifo"
  mkfifo "$fifo"
  local start end pid kb
  start=$(date +%s%N)
  (
    [ -f "$program.env" ] && . "$program.env"
    exec "$program" "$ini" -hide --log - >"$fifo" 2>/dev/null
  ) &
  pid=$!
  exec 7<"$fifo"
  local line
  while read -r line <&7 && [[ $line != *"QorRelay started"* ]]; do :; done
  end=$(date +%s%N)
  sleep 1
  kb=$(awk '/^Private_Dirty:/ {print $2}' /proc/$pid/smaps_rollup 2>/dev/null || echo 0)
  kill -TERM $pid
  wait $pid 2>/dev/null || true
  exec 7<&-
  echo "$(((end - start) / 1000000)) $kb"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A ms kb
for ((r = 0; r < runs; r++)); do
  for program in "$@"; do
    read -r m k < <(one "$program" "$r")
    ms[$program]+="$m "
    kb[$program]+="$k "
  done
done
printf '%-50s %14s %16s\n' "QorRelay -hide --log - (median of $runs)" "started ms" "private MB"
anchor_ms= anchor_kb=
for program in "$@"; do
  m=$(tr ' ' '\n' <<<"${ms[$program]}" | grep . | median)
  k=$(tr ' ' '\n' <<<"${kb[$program]}" | grep . | median)
  printf '%-50s %14d %16.1f\n' "$program" "$m" "$(awk -v k="$k" 'BEGIN {print k / 1024}')"
  if [ -z "$anchor_ms" ]; then
    anchor_ms=$m anchor_kb=$k
  else
    awk -v m="$m" -v am="$anchor_ms" -v k="$k" -v ak="$anchor_kb" -v p="$program" \
      'BEGIN {printf "  %s / the first: start %.2f, private memory %.2f\n", p, m / am, k / ak}'
  fi
done

#!/usr/bin/env bash
# A message and its echo between two messenger stations on loopback:
#   station A (PORT) listens and echoes each command back to the sender its message names;
#   station B (PORT+1) listens and prints what comes back;
#   `postrider send` gives A two messages that name B as their sender (--from), and waits for each
#   acknowledgement.
# The last line says ROUND TRIP OK when both echoes reached B (exit 0), else ROUND TRIP FAILED (exit 1).
# Run from the checkout after `make test` (or `make build`), or from an installation
# (share/doc/qor/examples/), where it uses the installed postrider. POSTRIDER names another build's tool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${POSTRIDER:-}" ]; then
  tool=$POSTRIDER
elif [ -x "$here/../build/tools/postrider/postrider" ]; then
  tool=$here/../build/tools/postrider/postrider
  export QOR_REGISTRY=${QOR_REGISTRY:-$here/../build/registry.reg}
else
  tool=postrider
fi
port=${1:-5101}
a="127.0.0.1:$port" b="127.0.0.1:$((port + 1))"
texts=('Cmd;cam=1' 'Status;line=4')

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to five seconds for a line in a file.
wait_for() {
  for _ in $(seq 50); do
    grep -qF -- "$2" "$1" && return 0
    sleep 0.1
  done
  return 1
}

"$tool" listen ":$port" --echo >"$work/a.out" 2>"$work/a.err" &
pids+=($!)
"$tool" listen ":$((port + 1))" >"$work/b.out" 2>"$work/b.err" &
pids+=($!)
for s in a b; do
  if ! wait_for "$work/$s.err" "listening on"; then
    cat "$work/$s.err" >&2
    echo "ROUND TRIP FAILED: station ${s^^} does not listen"
    exit 1
  fi
done
echo "station A listens on $a and echoes; station B listens on $b"

for text in "${texts[@]}"; do
  echo "send to A, from B: $text"
  "$tool" send "$a" "$text" --from "$b" --timeout 5
done

ok=1
for text in "${texts[@]}"; do
  wait_for "$work/b.out" "$a"$'\t'"$text" || ok=0
done
sed 's/^/A received from /' "$work/a.out"
sed 's/^/B received from /' "$work/b.out"
cat "$work/a.err" "$work/b.err" | grep -v "listening on" >&2 || true
if [ "$ok" = 1 ]; then
  echo "ROUND TRIP OK: ${#texts[@]} messages to A, ${#texts[@]} echoes back at B"
else
  echo "ROUND TRIP FAILED: not every echo reached B"
  exit 1
fi

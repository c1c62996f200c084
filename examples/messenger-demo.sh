#!/usr/bin/env bash
# Two messenger clients on loopback: one listens and echoes, the other sends and waits for the
# acknowledgement. Run after `make test` (or `make build`) from the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
export QOR_REGISTRY=${QOR_REGISTRY:-$PWD/build/registry.reg}
tool=build/tools/postrider/postrider
port=${1:-5101}

"$tool" listen ":$port" --echo &
listener=$!
trap 'kill $listener 2>/dev/null || true' EXIT
sleep 0.5
"$tool" send "127.0.0.1:$port" 'Cmd;cam=1' --from ":$((port + 1))" --timeout 5
"$tool" send "127.0.0.1:$port" 'Status;line=4' --timeout 5
sleep 0.2

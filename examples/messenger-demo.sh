#!/usr/bin/env bash
# Two messenger clients on loopback: one listens and echoes, the other sends and waits for the
# acknowledgement. Run from the checkout after `make test` (or `make build`), or from an installation
# (share/doc/qor/examples/), where it uses the installed postrider.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$here/../build/tools/postrider/postrider" ]; then
  tool=$here/../build/tools/postrider/postrider
  export QOR_REGISTRY=${QOR_REGISTRY:-$here/../build/registry.reg}
else
  tool=postrider
fi
port=${1:-5101}

"$tool" listen ":$port" --echo &
listener=$!
trap 'kill $listener 2>/dev/null || true' EXIT
sleep 0.5
"$tool" send "127.0.0.1:$port" 'Cmd;cam=1' --from ":$((port + 1))" --timeout 5
"$tool" send "127.0.0.1:$port" 'Status;line=4' --timeout 5
sleep 0.2

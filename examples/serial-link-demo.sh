#!/usr/bin/env bash
# A PLC on a pseudo-terminal line and SerialLink3 driven from the command line: plcsim plays the PLC
# (serial-plc.txt) on a pair it maps to COM5, qorinvoke points the control at COM5, hears the PLC's
# command and answers it, and plcsim exits 0 when the answer has come. Run from the checkout after
# `make test` (or a build), or from an installation (share/doc/qor/examples/) as a user who may
# write the machine's registry, where the mapping goes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# PLCSIM and QORINVOKE name other builds of the two programs (the tests pass their own).
if [ -n "${PLCSIM:-}" ] && [ -n "${QORINVOKE:-}" ]; then
  plcsim=$PLCSIM
  qorinvoke=$QORINVOKE
elif [ -x "$here/../build/tools/plcsim/plcsim" ]; then
  plcsim=$here/../build/tools/plcsim/plcsim
  qorinvoke=$here/../build/tools/qorinvoke/qorinvoke
  export QOR_REGISTRY=${QOR_REGISTRY:-$here/../build/registry.reg}
else
  plcsim=plcsim
  qorinvoke=qorinvoke
fi
port=${1:-5}

"$plcsim" pty --map "$port" --script "$here/serial-plc.txt" &
plc=$!
trap 'kill $plc 2>/dev/null || true' EXIT
sleep 0.5
"$qorinvoke" SerialLink3.SerialLink3X \
  "put ConfigXML = '<LCS name=\"SerialLink3\"><NTP_INT name=\"PortNo\" value=\"$port\"/></LCS>'" \
  'wait 1.5' \
  'get PortOpen' \
  'call Send("Ack;cam=1")'
wait $plc

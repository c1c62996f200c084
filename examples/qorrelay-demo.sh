#!/usr/bin/env bash
# The main job on this machine alone: a PLC (plcsim on a pseudo-terminal, protocol 1, mapped to
# COM7) sends "Cmd;cam=1"; QorRelay, started without a window, routes it by its routing table to a
# station (postrider listen --echo on loopback); the station's echo comes back through QorRelay onto
# the serial line; then a GetVersion on QorRelay's command interface. Ends with one line saying
# whether the round trip worked and its time; exits non-zero when it did not.
#
#   examples/qorrelay-demo.sh [BUILD_DIR]      (default: build/ beside this folder)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$here/build}}
relay=$build/src/router/QorRelay
plcsim=$build/tools/plcsim/plcsim
postrider=$build/tools/postrider/postrider
for program in "$relay" "$plcsim" "$postrider"; do
  [ -x "$program" ] || { echo "demo: $program is not built (run make build)" >&2; exit 2; }
done

tmp=$(mktemp -d /tmp/qorrelay-demo.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# The build's components, in a registry of the demo's own (plcsim maps COM7 there).
export QOR_REGISTRY=$tmp/registry.reg
cp "$build/registry.reg" "$QOR_REGISTRY"
unset DISPLAY WAYLAND_DISPLAY  # QorRelay as a service runs it: no window on any screen

# Ports nobody listens on, on loopback, below the system's ephemeral range (32768 and up): the ports
# programs and tests are given by the system (and may hold bound without listening) are never there.
free_port() {
  local p
  while :; do
    p=$((10000 + RANDOM % 22000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
station=$(free_port); out=$(free_port); cmd=$(free_port); reply=$(free_port); metrics=$(free_port)
now_ms() { date +%s%3N; }
wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local until=$(( $(now_ms) + $1 * 1000 )); shift
  until "$@"; do [ "$(now_ms)" -lt "$until" ] || return 1; sleep 0.05; done
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

echo "== a station: postrider listen 127.0.0.1:$station --echo"
"$postrider" listen "127.0.0.1:$station" --echo >"$tmp/station.log" 2>&1 &
pids+=($!)

echo "== a PLC: plcsim on a pseudo-terminal, protocol 1, as COM7"
mkfifo "$tmp/plc.in"
"$plcsim" pty --map 7 --protocol 1 <"$tmp/plc.in" >"$tmp/plc.log" 2>"$tmp/plc.err" &
pids+=($!)
exec 3>"$tmp/plc.in"
wait_for 5 grep -q 'COM7' "$tmp/plc.err" || { echo "demo: plcsim did not start"; cat "$tmp/plc.err"; exit 1; }

cat >"$tmp/line1.ini" <<INI
[QorRelay]
ActivateRS232=true
ActivateTCPIPOut=true
ActivateTCPIPCmdInt=true
RouteMsgWORoutingInfo=false
SendUnknownCmdResponse=true
ConfirmClose=false

[SerialLink]
PortNo=7
PortParametres=9600;8;pNone;1
ProtocolNo=1

[RouterOutNetLink]
LocalComputerAndPortName=127.0.0.1:$out
RemoteComputerAndPortName=127.0.0.1:$station

[CmdInterfaceNetLink]
LocalComputerAndPortName=127.0.0.1:$cmd
RemoteComputerAndPortName=
ListenAddress=127.0.0.1
AllowedPeers=127.0.0.1

[Metrics]
ListenAddress=127.0.0.1:$metrics

[RouteGrid]
Routes\size=1
Routes\1\Key=cam=1
Routes\1\Destination=127.0.0.1:$station
INI
echo "== the settings file"
sed 's/^/   /' "$tmp/line1.ini"

echo "== QorRelay $tmp/line1.ini -hide --log -   (no display: offscreen)"
"$relay" "$tmp/line1.ini" -hide --log - >"$tmp/relay.log" 2>"$tmp/relay.err" &
relay_pid=$!
pids+=($relay_pid)
wait_for 10 listening "$out" && wait_for 10 listening "$cmd" ||
  { echo "demo: QorRelay did not start"; cat "$tmp/relay.err"; exit 1; }
sleep 0.3  # the serial line opens with the settings; give the port a moment

echo "== the PLC sends Cmd;cam=1"
echo 'Cmd;cam=1' >&3
ok=0
wait_for 10 grep -q '<- .*Cmd.*cam=1' "$tmp/plc.log" && ok=1
echo "== what the PLC saw (plcsim)"
sed 's/^/   /' "$tmp/plc.log"

echo "== GetVersion on the command interface (postrider send 127.0.0.1:$cmd GetVersion)"
"$postrider" listen "127.0.0.1:$reply" >"$tmp/reply.log" 2>&1 &
pids+=($!)
wait_for 5 listening "$reply"
"$postrider" send "127.0.0.1:$cmd" "GetVersion" --from "127.0.0.1:$reply" --timeout 5 >/dev/null
version_ok=0
wait_for 5 grep -q 'GetVersionResponse' "$tmp/reply.log" && version_ok=1
grep -v 'listening' "$tmp/reply.log" | sed 's/^/   answer: /'

echo "== QorRelay's metrics (GET http://127.0.0.1:$metrics/metrics), the samples that are not 0"
metrics_ok=0
if exec 4<>"/dev/tcp/127.0.0.1/$metrics"; then
  printf 'GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&4
  timeout 5 cat <&4 >"$tmp/metrics.txt"
  exec 4<&-
  grep -q '^qorrelay_station_ack_seconds_count{link="out",station="127.0.0.1:'"$station"'"} 1' "$tmp/metrics.txt" &&
    metrics_ok=1
  grep '^qorrelay_' "$tmp/metrics.txt" | grep -v ' 0$' | grep -v '_bucket' | sed 's/^/   /'
fi

echo "== QorRelay stops on SIGTERM"
kill -TERM "$relay_pid"
wait "$relay_pid"
relay_status=$?
echo "== QorRelay's event log"
sed 's/^/   /' "$tmp/relay.log"
[ -s "$tmp/relay.err" ] && { echo "== QorRelay's standard error"; sed 's/^/   /' "$tmp/relay.err"; }

# The round trip's time from plcsim's own stamps: the frame sent and the echo received.
ms_of() { awk -F'[:.]' '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }' <<<"$1"; }
sent=$(grep -m1 -- '-> Cmd' "$tmp/plc.log" | cut -d' ' -f1)
back=$(grep -m1 -- '<- Cmd' "$tmp/plc.log" | cut -d' ' -f1)
if [ "$ok" = 1 ] && [ "$version_ok" = 1 ] && [ "$metrics_ok" = 1 ] && [ "$relay_status" = 0 ]; then
  echo "ROUND TRIP OK: PLC -> QorRelay -> station -> QorRelay -> PLC in $(( $(ms_of "$back") - $(ms_of "$sent") )) ms; GetVersion answered; the metrics count the acknowledgement; QorRelay stopped cleanly"
  exit 0
fi
echo "ROUND TRIP FAILED: echo back on the line: $ok, GetVersion answered: $version_ok, metrics: $metrics_ok, QorRelay's exit status: $relay_status"
exit 1

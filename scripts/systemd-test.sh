#!/usr/bin/env bash
# The Debian package under a real systemd (make systemd-test): a Debian root made with debootstrap
# from the mirror apt already uses (kept in BUILD/systemd-root and reused while it is there), booted
# with systemd-nspawn as PID 1 on a throw-away layer (--volatile=overlay: every run starts from the
# same clean root), and driven with nsenter. In it: the packages just built installed with apt (the
# unit, the user and /etc/qor come with it, nothing enabled), docs/qorrelay.md's service steps run as
# they stand in the file, a PLC line made with socat, a station, and the checks: the hardened unit's
# exposure score, the round trip, the journal, reload, a killed process restarted, stop, an upgrade
# over a damaged registry restarting the instance, removal stopping it, and what purge leaves.
#
#   scripts/systemd-test.sh [BUILD]
#
# Without root, debootstrap, systemd-nspawn or the mirror it says why and skips (exit 0, a line
# "systemd-test: SKIPPED: ..."). Any failed check ends it with exit 1 and what the container showed.
set -uo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(cd "${1:-build}" && pwd) || exit 1
root=$build/systemd-root
work=$build/systemd-test
log=$work/container.log

say() { echo "systemd-test: $*"; }
skip() {
  say "SKIPPED: $*"
  exit 0
}

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap and systemd-nspawn)"
. /etc/os-release
suite=${VERSION_CODENAME:-}
[ "${ID:-}" = debian ] && [ -n "$suite" ] || skip "this is not a Debian machine (/etc/os-release)"

# The tools, installed when missing.
missing=()
for tool in debootstrap:debootstrap systemd-nspawn:systemd-container nsenter:util-linux; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -ne 0 ]; then
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
    skip "cannot install ${missing[*]} with apt-get"
fi

# The Debian mirror apt uses: the first main archive of the sources (deb822 or one-line form).
mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      /^[[:space:]]*$/ { if (uri != "" && ok) { print uri; exit } uri = ""; ok = 0; next }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) ok = 1 }
      END { if (uri != "" && ok) print uri }' "$f" | head -n 1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '$1 == "deb" && $0 !~ /\[/ && $3 == suite { print $2; exit }' "$f"
  done
}
url=$(mirror | head -n 1)
[ -n "$url" ] || skip "no Debian mirror for $suite in apt's sources"

# The packages of this build.
say "making the packages"
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null) || { say "FAILED: cpack"; exit 1; }
deb=$(ls "$build"/qor_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { say "FAILED: no qor package in $build"; exit 1; }
# The runtime the programs and controls link, a package of its own that qor depends on.
runtime_deb=$(ls "$build"/libqor-runtime1_*_*.deb 2>/dev/null | head -n 1)
[ -n "$runtime_deb" ] || { say "FAILED: no libqor-runtime1 package in $build"; exit 1; }
# What the package must not exceed: systemd-analyze security's exposure of the installed unit.
max_exposure=1.3

# The root: debootstrap once, then what the package needs from the mirror, so each run installs the
# package without downloading. A root left half-made by an interrupted run is made again.
if [ ! -f "$root/.qor-root-complete" ]; then
  rm -rf "$root"
  say "making a Debian $suite root from $url in $root (a few minutes, once)"
  if ! debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,sudo,socat,procps \
      "$suite" "$root" "$url" >"$build/systemd-root.log" 2>&1; then
    tail -n 5 "$build/systemd-root.log"
    rm -rf "$root"
    skip "debootstrap could not make the root from $url (log: $build/systemd-root.log)"
  fi
  touch "$root/.qor-root-complete"
fi
# What this package depends on, without versions; the first of alternatives; the runtime comes from
# this build, not from the mirror.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/\|.*//; s/\(.*\)//; s/[[:space:]]//g' |
  grep -v -e '^$' -e '^libqor-runtime1$')
# logrotate too, for the package's rotation of the log files.
depends="$depends logrotate"
if ! chroot "$root" dpkg-query -W $depends >/dev/null 2>&1; then
  say "installing the package's dependencies in the root"
  chroot "$root" apt-get update -q >>"$build/systemd-root.log" 2>&1 &&
    DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q --no-install-recommends $depends \
      >>"$build/systemd-root.log" 2>&1 ||
    skip "cannot install the package's dependencies from $url in the root (log: $build/systemd-root.log)"
fi

# What the container sees in /qor-test: the packages, the tools to play the PLC and the station with
# (from the package itself), the docs' block, and the settings file.
rm -rf "$work"
mkdir -p "$work/share"
cp "$deb" "$work/share/qor.deb"
cp "$runtime_deb" "$work/share/libqor-runtime1.deb"
# The next version of the same package, for the upgrade: its control file's version raised.
mkdir -p "$work/upgrade"
dpkg-deb -R "$deb" "$work/upgrade/tree" &&
  sed -i -E 's/^(Version: .*)$/\1+upgrade1/' "$work/upgrade/tree/DEBIAN/control" &&
  dpkg-deb -b "$work/upgrade/tree" "$work/share/qor-upgrade.deb" >/dev/null ||
  { say "FAILED: cannot make the upgrade package"; exit 1; }
echo "$max_exposure" >"$work/share/max-exposure"
awk '/^## Running as a service/ { on = 1 } on && /^```sh$/ { inblock = 1; next } inblock && /^```$/ { exit }
     inblock { print }' "$source_dir/docs/qorrelay.md" >"$work/share/service-steps.sh"
[ -s "$work/share/service-steps.sh" ] || { say "FAILED: no shell block under 'Running as a service' in docs/qorrelay.md"; exit 1; }
cat >"$work/share/line1.ini" <<'INI'
[QorRelay]
ActivateRS232=true
ActivateTCPIPOut=true
RouteMsgWORoutingInfo=false
ConfirmClose=false

[SerialLink]
PortNo=7
PortParametres=9600;8;pNone;1
ProtocolNo=1

[RouterOutNetLink]
LocalComputerAndPortName=127.0.0.1:7711
RemoteComputerAndPortName=127.0.0.1:7790

[Metrics]
ListenAddress=127.0.0.1:9731

[RouteGrid]
Routes\size=1
Routes\1\Key=cam=1
Routes\1\Destination=127.0.0.1:7790
INI
# A second instance that keeps its log in a file: no line, no links.
cat >"$work/share/line2.ini" <<'INI'
[QorRelay]
ActivateRS232=false
ConfirmClose=false
INI

# A relay with TLS on its output link: a plant CA and two certificates (the relay's, the station's) made
# as docs/security.md makes them; a text in on a plain TCP/IP input goes to the TLS station, its echo comes
# back over TLS and goes on to the input's remote station.
(
  set -e
  mkdir -p "$work/share/tls" && cd "$work/share/tls" && umask 077
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout plant-ca.key -out plant-ca.pem \
    -days 30 -subj "/CN=Plant CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
  for name in relay oven-01; do
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$name.key" -out "$name.csr" \
      -subj "/CN=$name"
    printf '%s\n' "subjectAltName=DNS:$name,IP:127.0.0.1" "basicConstraints=CA:FALSE" \
      "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth,clientAuth" >"$name.ext"
    openssl x509 -req -in "$name.csr" -CA plant-ca.pem -CAkey plant-ca.key -CAcreateserial -days 30 \
      -extfile "$name.ext" -out "$name.pem"
  done
  chmod 0644 ./*.pem ./*.key  # copied into place with the owners and modes the docs give
) >"$work/tls.log" 2>&1 || { say "FAILED: cannot make the test certificates (see $work/tls.log)"; exit 1; }
cat >"$work/share/tls1.ini" <<'INI'
[QorRelay]
ActivateRS232=false
ActivateTCPIPIn=true
ActivateTCPIPOut=true
RouteMsgWORoutingInfo=false
ConfirmClose=false

[RouterInNetLink]
LocalComputerAndPortName=127.0.0.1:7840
RemoteComputerAndPortName=127.0.0.1:7843

[RouterOutNetLink]
LocalComputerAndPortName=127.0.0.1:7841
Tls=on
TlsCertificate=/etc/qor/tls/relay.pem
TlsKey=/etc/qor/tls/relay.key
TlsCa=/etc/qor/tls/plant-ca.pem
AllowedPeers=cert:oven-01

[RouteGrid]
Routes\size=1
Routes\1\Key=cam=5
Routes\1\Destination=127.0.0.1:7842
INI

# Boot. The container shares this machine's network (a station on its loopback is the container's).
leader=""
nspawn_pid=""
stop_container() {
  [ -n "$leader" ] && nsenter -t "$leader" -a systemctl poweroff >/dev/null 2>&1
  if [ -n "$nspawn_pid" ]; then
    for _ in $(seq 1 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nspawn_pid" 2>/dev/null
    wait "$nspawn_pid" 2>/dev/null
  fi
}
trap stop_container EXIT
say "booting the root with systemd-nspawn"
systemd-nspawn --register=no --keep-unit --volatile=overlay --console=passive \
  --bind-ro="$work/share:/qor-test" -D "$root" -b >"$log" 2>&1 &
nspawn_pid=$!
# The container's PID 1 is the nspawn process's child or grandchild running systemd.
for _ in $(seq 1 200); do
  for pid in $(pgrep -P "$nspawn_pid") $(for c in $(pgrep -P "$nspawn_pid"); do pgrep -P "$c"; done); do
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = systemd ] && leader=$pid && break 2
  done
  kill -0 "$nspawn_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$leader" ] || { say "FAILED: the container did not boot"; cat "$log"; exit 1; }
# A command in the container, as its root with a clean environment.
in_container() {
  nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
state=""
for _ in $(seq 1 300); do
  state=$(in_container systemctl is-system-running 2>/dev/null)
  case "$state" in running | degraded) break ;; esac
  sleep 0.2
done
say "booted: systemd in the container is ${state:-not answering}"

# Runs the checks as one script in the container; each prints "ok: ..." or "NOT OK: ...".
cat >"$work/share/checks.sh" <<'CHECKS'
#!/usr/bin/env bash
set -u
cd /root
ok() { echo "ok: $*"; }
notok() { echo "NOT OK: $*"; failed=1; }
failed=0
expect() { local what=$1; shift; if "$@"; then ok "$what"; else notok "$what"; fi; }
waitfor() {  # waitfor SECONDS COMMAND...
  local until=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $until ] || return 1; sleep 0.2; done
}
journal() { journalctl -q -o cat -u qorrelay@line1 --no-pager; }
export -f journal
mainpid() { systemctl show -p MainPID --value qorrelay@line1; }

expect "the package installs with apt" \
  bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /qor-test/qor.deb /qor-test/libqor-runtime1.deb >/root/apt.log 2>&1'
expect "the unit is installed, neither enabled nor started" bash -c \
  'systemctl cat qorrelay@.service >/dev/null && [ "$(systemctl is-enabled qorrelay@line1 2>&1)" = disabled ] && ! pgrep -x QorRelay >/dev/null'
expect "the user qorrelay is a system user without a login or a home, in dialout" bash -c \
  'IFS=: read -r _ _ uid _ _ home shell < <(getent passwd qorrelay) && [ "$uid" -lt 1000 ] && [ "$home" = / ] &&
   [ "$shell" = /usr/sbin/nologin ] && id -nG qorrelay | grep -qw dialout'
expect "/etc/qor holds the example settings as a conffile, writable to the service's group" bash -c \
  'dpkg-query -W -f="\${Conffiles}" qor | grep -q " /etc/qor/example.ini " &&
   [ "$(stat -c %G:%a /etc/qor)" = qorrelay:2775 ]'

echo "127.0.1.1 $(hostname)" >>/etc/hosts  # as the installer writes it; sudo looks its host up

# The PLC's line: a pseudo-terminal pair made with socat, its device mapped to COM7 in the machine's
# registry, the PLC's side read by plcsim.
line() {
  rm -f /dev/ttyPLC1 /root/plc
  socat pty,raw,echo=0,link=/dev/ttyPLC1,group=dialout,perm=0660 pty,raw,echo=0,link=/root/plc \
    >/root/socat.log 2>&1 &
  socat_pid=$!
  waitfor 5 test -e /root/plc || notok "socat made the line"
  plcsim monitor /root/plc >>/root/plc.log 2>&1 &
  monitor_pid=$!
}
line
plcsim map 7 /dev/ttyPLC1 >/dev/null
# The station the routing table names.
postrider listen 127.0.0.1:7790 --echo >/root/station.log 2>&1 &
# A text to a station that is not listening yet waits its turn and holds those behind it: the checks
# send only once the station listens.
waitfor 10 grep -q listening /root/station.log || notok "the station listens"

# The docs' steps, as they stand, in a folder with the settings file.
cp /qor-test/line1.ini /root/
expect "the documented service steps run" bash -e /qor-test/service-steps.sh
expect "the instance runs" waitfor 15 systemctl is-active --quiet qorrelay@line1
exposure=$(systemd-analyze security --no-pager qorrelay@line1.service 2>/dev/null |
  sed -n -E 's/.*Overall exposure level for qorrelay@line1.service: ([0-9.]+).*/\1/p')
echo "systemd-analyze security qorrelay@line1.service: ${exposure:-no score}"
expect "the unit's exposure is at most $(cat /qor-test/max-exposure)" \
  awk -v e="${exposure:-99}" -v m="$(cat /qor-test/max-exposure)" 'BEGIN { exit !(e <= m) }'
expect "systemd-analyze verify finds nothing wrong with the unit" \
  bash -c '! systemd-analyze verify --man=no qorrelay@line1.service 2>&1 | grep .'
waitfor 10 bash -c 'journal | grep -q "RS-232"' || true
sleep 1

# The round trip: the PLC's command to the station and its echo back on the line.
printf '\002Cmd;cam=1\003' >/root/plc
expect "the PLC's command comes back from the station" waitfor 10 grep -q '<- Cmd  cam=1' /root/plc.log
expect "the station got it" grep -q 'Cmd;cam=1' /root/station.log
expect "the journal holds the event log's lines" waitfor 5 bash -c 'journal | grep -q "Cmd;cam=1"'

# The metrics page, as Prometheus would ask for it, from the sandboxed service.
metrics() {
  exec 3<>/dev/tcp/127.0.0.1/9731 || return 1
  printf 'GET /metrics HTTP/1.0\r\n\r\n' >&3
  timeout 5 cat <&3
  exec 3<&-
}
export -f metrics
expect "the metrics page counts the round trip" waitfor 5 bash -c \
  'metrics | grep -q "^qorrelay_messages_received_total{link=\"serial\"} 1\$" &&
   metrics | grep -q "^qorrelay_serial_line_up{link=\"serial\"} 1\$"'

# The unit asks for 65,536 descriptors; the relay gets that, or as many as the machine lets the
# container have (a sandbox may hold its processes below it; systemd cannot raise a hard limit it lacks).
expect "the relay has descriptors enough for a busy plant (LimitNOFILE)" bash -c \
  'want=$(systemctl show -p LimitNOFILE --value qorrelay@line1) &&
   cap=$(awk "/^Max open files/ {print \$5}" /proc/1/limits) &&
   got=$(awk "/^Max open files/ {print \$4}" /proc/$(systemctl show -p MainPID --value qorrelay@line1)/limits) &&
   [ "$want" -ge 65536 ] && [ "$got" -ge "$(( want < cap ? want : cap ))" ] && [ "$got" -gt 1024 ]'
expect "the stop grace (at most 25 s) fits the unit's stop time-out" bash -c \
  '[ "$(systemctl show -p TimeoutStopUSec --value qorrelay@line1)" = 30s ]'
expect "systemctl status shows the relay's status line" waitfor 5 bash -c \
  'systemctl show -p StatusText --value qorrelay@line1 | grep -q "^RS-232 open COM7 (/dev/ttyPLC1) · in 2 · out 2"'
expect "journalctl -p warning holds the problems only" bash -c \
  '! journalctl -q -o cat -u qorrelay@line1 -p warning --no-pager | grep -q "Cmd;cam=1"'

systemctl reload qorrelay@line1
expect "reload reads the settings again" waitfor 10 bash -c 'journal | grep -q "Reloading"'
expect "the relay is ready again after the reload" bash -c \
  '[ "$(systemctl show -p ActiveState --value qorrelay@line1)" = active ]'

before=$(mainpid)
kill -KILL "$before"
expect "a killed relay is started again" waitfor 20 bash -c \
  "systemctl is-active --quiet qorrelay@line1 && [ \"\$(systemctl show -p MainPID --value qorrelay@line1)\" != $before ] && [ \"\$(systemctl show -p MainPID --value qorrelay@line1)\" != 0 ]"
# The PLC's side of the line stays open all along, as a virtual COM port's or a terminal server's
# does: the killed relay's hold on the line died with it, and the new one takes the line by itself.
# A PLC repeats what is not answered: until the new relay has its line open. Each round trip with a
# command of its own, so that an earlier one's echo does not count.
again() {
  local command=${1:-Again} until=$((SECONDS + 20))
  while [ $SECONDS -lt $until ]; do
    printf '\002%s;cam=1\003' "$command" >/root/plc
    waitfor 2 grep -q "<- $command  cam=1" /root/plc.log && return 0
  done
  return 1
}
expect "the restarted relay routes" again
# One owner per line all the same: a second relay on the line, as the service's user, is refused it.
mkdir -p /tmp/second
printf '[QorRelay]\nActivateRS232=true\nConfirmClose=false\n[SerialLink]\nPortNo=7\n' >/tmp/second/line.ini
chown -R qorrelay /tmp/second
expect "a second relay on the same line is refused it" bash -c \
  'timeout 5 sudo -u qorrelay env HOME=/tmp/second QT_QPA_PLATFORM=offscreen QorRelay /tmp/second/line.ini -hide --log - \
     >/tmp/second/log 2>&1; grep -q "Cannot open the line COM7 (/dev/ttyPLC1): .*port in use by another program" /tmp/second/log'

# A relay whose loop hangs (stopped) stops pinging the watchdog: killed and started again.
mkdir -p /run/systemd/system/qorrelay@line1.service.d
printf '[Service]\nWatchdogSec=3s\n' >/run/systemd/system/qorrelay@line1.service.d/watchdog.conf
systemctl daemon-reload
systemctl restart qorrelay@line1
hung=$(mainpid)
kill -STOP "$hung"
expect "a hung relay is killed by the watchdog and started again" waitfor 40 bash -c \
  "systemctl is-active --quiet qorrelay@line1 && [ \"\$(systemctl show -p MainPID --value qorrelay@line1)\" != $hung ] && [ \"\$(systemctl show -p MainPID --value qorrelay@line1)\" != 0 ]"
expect "the journal says the watchdog fired" bash -c 'journalctl -q -u qorrelay@line1 --no-pager | grep -q -i watchdog'
expect "the relay the watchdog started again routes, the PLC's side never restarted" again AfterWatchdog
rm -r /run/systemd/system/qorrelay@line1.service.d
systemctl daemon-reload
systemctl restart qorrelay@line1

# A mistake a restart cannot mend: a misspelt instance fails at once, stays failed (no restart every
# RestartSec), and its reason is an error in the journal and in its status.
systemctl start qorrelay@lnie1 2>/dev/null
expect "a misspelt instance ends failed" waitfor 10 bash -c \
  '[ "$(systemctl show -p ActiveState --value qorrelay@lnie1)" = failed ]'
sleep 6
expect "a misspelt instance is not started again" bash -c \
  '[ "$(systemctl show -p ActiveState --value qorrelay@lnie1)" = failed ] &&
   [ "$(systemctl show -p NRestarts --value qorrelay@lnie1)" = 0 ] &&
   [ "$(systemctl show -p ExecMainStatus --value qorrelay@lnie1)" = 78 ]'
expect "its reason is an error in the journal" bash -c \
  'journalctl -q -o cat -u qorrelay@lnie1 -p err --no-pager | grep -q "^QorRelay: /etc/qor/lnie1.ini: the settings file cannot be read"'
expect "systemctl status shows the reason" bash -c \
  'systemctl status --no-pager -n 5 qorrelay@lnie1 | grep -q "lnie1.ini: the settings file cannot be read"'
systemctl reset-failed qorrelay@lnie1

# The shared folders the sandbox leaves no one: as the relay's user, in the relay's view of the
# files, its log folder can be written and /run/lock and /dev/shm cannot.
expect "the relay cannot write /run/lock or /dev/shm" bash -c \
  'pid=$(systemctl show -p MainPID --value qorrelay@line1) &&
   as_relay() { nsenter -t "$pid" -m -S "$(id -u qorrelay)" -G "$(id -g qorrelay)" "$@" 2>/dev/null; } &&
   as_relay touch /var/log/qorrelay/qor-probe && as_relay rm /var/log/qorrelay/qor-probe &&
   ! as_relay touch /run/lock/qor-probe && ! as_relay touch /dev/shm/qor-probe'

# A log file (--log in a drop-in, as docs/qorrelay.md says): unwritable for a while (a file of
# another owner, as logrotate's create without an owner makes), given back, and the relay writes it
# again, saying what is missing; then rotated by hand with the package's logrotate file.
cp /qor-test/line2.ini /etc/qor/line2.ini && chgrp qorrelay /etc/qor/line2.ini && chmod 0664 /etc/qor/line2.ini
mkdir -p /etc/systemd/system/qorrelay@line2.service.d
printf '[Service]\nExecStart=\nExecStart=/usr/bin/QorRelay /etc/qor/%%i.ini -hide --log /var/log/qorrelay/%%i.log\n' \
  >/etc/systemd/system/qorrelay@line2.service.d/log-file.conf
systemctl daemon-reload
systemctl start qorrelay@line2
logfile=/var/log/qorrelay/line2.log
expect "the instance with a log file writes it" waitfor 10 grep -q "QorRelay started" "$logfile"
expect "the log file's lines end in CR LF" bash -c "head -n 1 $logfile | grep -q \$'\\r\$'"
chown root:root "$logfile"
chmod 0640 "$logfile"
systemctl reload qorrelay@line2
expect "a log file it cannot write is said in the journal as a warning" waitfor 10 bash -c \
  'journalctl -q -o cat -u qorrelay@line2 -p warning --no-pager | grep -q "line2.log: the event log cannot be written: Permission denied"'
chown qorrelay:qorrelay "$logfile"
systemctl reload qorrelay@line2
expect "given back, the file is written again, the gap said in it" waitfor 10 bash -c \
  "grep -q 'This file misses [0-9]* lines* of the event log' $logfile"
expect "and in the journal" bash -c \
  'journalctl -q -o cat -u qorrelay@line2 --no-pager | grep -q "line2.log: the event log is written again"'
expect "logrotate rotates the log file" logrotate -f /etc/logrotate.d/qorrelay
systemctl reload qorrelay@line2
expect "the lines after the rotation go into the new file" waitfor 10 bash -c \
  "grep -q Reloading $logfile && ! grep -q 'QorRelay started' $logfile && grep -q 'QorRelay started' $logfile.1 &&
   [ \"\$(stat -c %U:%G:%a $logfile)\" = qorrelay:qorrelay:640 ]"
systemctl stop qorrelay@line2
rm -r /etc/systemd/system/qorrelay@line2.service.d /etc/qor/line2.ini
systemctl daemon-reload

systemctl stop qorrelay@line1
expect "stop ends it cleanly" bash -c '[ "$(systemctl show -p Result --value qorrelay@line1)" = success ]'
expect "its last line says it stopped" bash -c 'journal | grep -q "QorRelay stopped (signal SIGTERM)"'

# The example settings file as it comes answers GetStatus where docs/monitoring.md asks (line1 is
# stopped: the example uses the same station ports).
install -m 0664 -g qorrelay /etc/qor/example.ini /etc/qor/example1.ini
systemctl start qorrelay@example1
postrider listen 127.0.0.1:7799 >/root/answers.log 2>&1 &
answers_pid=$!
waitfor 10 grep -q listening /root/answers.log || notok "the listener for the answers listens"
expect "the example settings file answers the GetStatus of docs/monitoring.md" waitfor 15 bash -c \
  'postrider send 127.0.0.1:7730 GetStatus --from 127.0.0.1:7799 >/dev/null 2>&1; sleep 0.5
   grep -q "GetStatusResponse;Version=" /root/answers.log'
kill "$answers_pid"
systemctl stop qorrelay@example1
rm -f /etc/qor/example1.ini

# TLS on an instance's output link under the hardened unit: the key readable by the service only.
install -d -m 0755 /etc/qor/tls
install -o qorrelay -g qorrelay -m 0640 /qor-test/tls/relay.key /etc/qor/tls/relay.key
install -m 0644 /qor-test/tls/relay.pem /qor-test/tls/plant-ca.pem /etc/qor/tls/
install -m 0600 /qor-test/tls/oven-01.key /root/oven-01.key
install -m 0664 -g qorrelay /qor-test/tls1.ini /etc/qor/tls1.ini
postrider listen 127.0.0.1:7842 --echo --tls-cert /qor-test/tls/oven-01.pem --tls-key /root/oven-01.key \
  --tls-ca /qor-test/tls/plant-ca.pem >/root/tls-station.log 2>&1 &
tls_station=$!
postrider listen 127.0.0.1:7843 >/root/tls-answers.log 2>&1 &
tls_answers=$!
waitfor 10 bash -c 'grep -q listening /root/tls-station.log && grep -q listening /root/tls-answers.log' ||
  notok "the TLS station and the answers' listener listen"
systemctl start qorrelay@tls1
expect "an instance with TLS on its output link starts" waitfor 15 systemctl is-active --quiet qorrelay@tls1
expect "its text goes to the station over TLS and the echo comes back over TLS" waitfor 15 bash -c \
  'postrider send 127.0.0.1:7840 "Cmd;cam=5" --from 127.0.0.1:7843 >/dev/null 2>&1; sleep 0.5
   grep -q "Cmd;cam=5" /root/tls-answers.log &&
   journalctl -q -o cat -u qorrelay@tls1 --no-pager | grep -q "<- oven-01 (127.0.0.1);Cmd;cam=5"'
systemctl stop qorrelay@tls1
kill "$tls_station" "$tls_answers"
rm -rf /etc/qor/tls1.ini /etc/qor/tls

systemctl start qorrelay@line1
expect "it starts again" waitfor 15 systemctl is-active --quiet qorrelay@line1

# A registry line an older writer made of a device path with a newline, as the upgrade finds it;
# plcsim refuses to write another.
printf '\n[HKEY_LOCAL_MACHINE\\Hardware\\SerialPorts\\COM9]\n@="dir with space\nand newline"\n' \
  >>/var/lib/qor/registry.reg
expect "plcsim map refuses a device path with a newline" bash -c \
  '! plcsim map 9 "$(printf "dir with space\nand newline")" 2>/dev/null'
before=$(mainpid)
expect "the upgrade installs over the damaged registry" \
  bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q /qor-test/qor-upgrade.deb >>/root/apt.log 2>&1'
expect "the upgrade restarted the instance" waitfor 15 bash -c \
  "systemctl is-active --quiet qorrelay@line1 && [ \"\$(systemctl show -p MainPID --value qorrelay@line1)\" != $before ]"
expect "the upgrade left a registry every line of which reads" bash -c \
  '! grep -q "newline" /var/lib/qor/registry.reg && ! plcsim map 8 /dev/ttyS7 2>&1 | grep -q "skipped" && plcsim unmap 8'
kill "$monitor_pid" "$socat_pid"
wait "$monitor_pid" "$socat_pid" 2>/dev/null
line
expect "the upgraded relay routes" again Upgraded

DEBIAN_FRONTEND=noninteractive apt-get remove -y -q qor >>/root/apt.log 2>&1
expect "removing the package stops the instance" bash -c '! systemctl is-active --quiet qorrelay@line1'
expect "no relay is left running" bash -c '! pgrep -x QorRelay >/dev/null'

# Purge leaves only what docs/installing.md names: the administrator's settings files in /etc/qor,
# the machine's registry while it holds someone else's values (here the COM7 mapping), the user.
kill "$monitor_pid" "$socat_pid" 2>/dev/null
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q qor libqor-runtime1 >>/root/apt.log 2>&1
left=$(find / -xdev \( -iname '*qor*' -o -ipath '*qor*/*' \) 2>/dev/null |
  grep -v -E '^/(qor-test|proc|sys|run|tmp)(/|$)|^/\.qor-root-complete$' | sort | tr '\n' ' ')
echo "left after purge: $left"
expect "purge leaves only the settings file, the registry with the port mapping and its lock" \
  test "$left" = "/etc/qor /etc/qor/line1.ini /var/lib/qor /var/lib/qor/registry.reg /var/lib/qor/registry.reg.lock "
expect "purge leaves no link that enabled an instance" bash -c '! ls /etc/systemd/system/*.wants/qorrelay@* 2>/dev/null'

if [ $failed -ne 0 ]; then
  echo "--- journal of qorrelay@line1"; journal | tail -n 40
  echo "--- systemctl status"; systemctl status --no-pager qorrelay@line1 | tail -n 20
  echo "--- the PLC saw"; cat -v /root/plc.log
  echo "--- socat"; cat /root/socat.log; ls -l /dev/ttyPLC1 /root/plc
  echo "--- processes"; ps -ef | grep -E 'plcsim|socat|postrider|QorRelay' | grep -v grep
  echo "--- the station"; cat /root/station.log
  echo "--- apt"; tail -n 20 /root/apt.log
fi
exit $failed
CHECKS
chmod +x "$work/share/checks.sh"

in_container bash /qor-test/checks.sh | tee "$work/checks.log"
status=${PIPESTATUS[0]}
oks=$(grep -c '^ok: ' "$work/checks.log")
bad=$(grep -c '^NOT OK: ' "$work/checks.log")
if [ "$status" -ne 0 ] || [ "$bad" -ne 0 ] || [ "$oks" -eq 0 ]; then
  grep '^NOT OK: ' "$work/checks.log" | sed 's/^/systemd-test: /'
  say "FAILED: $bad of $((oks + bad)) checks (the container's boot log: $log)"
  exit 1
fi
say "$oks passed, 0 failed"

#!/usr/bin/env bash
# The service package under the real systemd: a minimal Debian root of this machine's release, booted with
# systemd as PID 1 in a container without a network of its own. The freshly built wavepost-service .deb is
# installed there with apt and set up with the README's commands as the README writes them (as root without
# sudo, as the README says for a minimal Debian); the simulated server and modem run as units inside. Then
# systemd and the journal are asked what happened: readiness and the status line, the priority of the
# README's example lines, reloads, the watchdog, a killed service's restart on the same pseudo-terminal,
# SIGUSR1's counts, the stop, removal and purge.
#
# The root is made once with debootstrap from the mirror apt uses and kept in WAVEPOST_CONTAINER_CACHE
# (/var/cache/wavepost-test by default), outside the source tree; it is made again when missing or when its
# recipe (release, packages) changes. Each run boots it under a throw-away overlay, so runs start clean.
# Skipped (status 77), with the reason, only where no container can be booted here: no systemd-nspawn or
# debootstrap, no root, or a kernel or sandbox that refuses the container's namespaces.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
readme=$source_dir/README.md
cache=${WAVEPOST_CONTAINER_CACHE:-/var/cache/wavepost-test}

skip() {
  echo "SKIP: $*"
  exit 77
}
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2> /dev/null || skip "booting a container needs root, or sudo without a password"
  exec sudo -n WAVEPOST_CONTAINER_CACHE="$cache" bash "$0" "$@"
fi
for tool in systemd-nspawn debootstrap nsenter cpack dpkg-deb apt-get python3 flock; do
  command -v "$tool" > /dev/null || skip "$tool is not available here (scripts/install-deps installs it)"
done

started_at=$(date +%s)
# The test's own output, for lines that name a command whose output goes elsewhere.
exec 3>&1
work=$(mktemp -d /tmp/wavepost-container.XXXXXX)
chmod 755 "$work"
nspawn_pid=
leader=
failures=0
cleanup() {
  set +e
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2> /dev/null; then
    # nspawn asks the container's systemd to halt; what does not end in time is killed.
    kill -TERM "$nspawn_pid"
    for _ in $(seq 100); do
      kill -0 "$nspawn_pid" 2> /dev/null || break
      sleep 0.2
    done
    kill -KILL "$nspawn_pid" 2> /dev/null
    wait "$nspawn_pid" 2> /dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }
say() { printf '   %s\n' "$*"; }
fail() {
  echo "FAIL: $*"
  [ -f "$work/nspawn.log" ] && { echo "---- nspawn and the container's console (last lines) ----"; tail -n 30 "$work/nspawn.log"; }
  exit 1
}
# A check that fails is reported and the run goes on to the next step, so that one run shows every check;
# the test fails at the end.
check_failed() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# ---- The root: this machine's release, from the mirror apt uses ----------------------------------------
(cd "$build_dir" && cpack -G DEB -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/packages") \
  > "$work/cpack.log" 2>&1 || { tail -n 30 "$work/cpack.log"; fail "cpack could not build the .debs"; }
deb=$(find "$work/packages" -maxdepth 1 -name 'wavepost-service_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no wavepost-service .deb"
chmod 644 "$deb"
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$arch" = "$(dpkg --print-architecture)" ] || skip "the package is for $arch, this machine runs $(dpkg --print-architecture)"

release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || fail "/etc/os-release names no release (VERSION_CODENAME)"
mirror=$(apt-get indextargets --no-release-info --format '$(SITE) $(RELEASE)' 'Created-By: Packages' \
  | awk -v release="$release" '$2 == release { print $1; exit }')
[ -n "$mirror" ] || fail "apt's sources name no mirror for $release"
# Everything the package depends on is in the root already: the container has no network, and apt installs
# the .deb from what is there.
mapfile -t depends < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/^ *//; s/[ (|].*//' | grep .)
includes=$(printf '%s\n' systemd dbus "${depends[@]}" | sort -u | paste -sd, -)
recipe="release=$release variant=minbase include=$includes"
root=$cache/$release-root
mkdir -p "$cache"
exec 9> "$cache/lock"
flock -w 1200 9 || fail "another run held $cache/lock for 20 minutes"
step "The root: $root"
if [ -x "$root/lib/systemd/systemd" ] && [ "$(cat "$root.recipe" 2> /dev/null)" = "$recipe" ]; then
  say "kept from an earlier run ($recipe)"
else
  say "debootstrap --variant=minbase --include=$includes $release $mirror"
  rm -rf "$root" "$root.new" "$root.recipe"
  built_at=$(date +%s)
  debootstrap --variant=minbase --include="$includes" "$release" "$root.new" "$mirror" \
    > "$work/debootstrap.log" 2>&1 || { tail -n 30 "$work/debootstrap.log"; fail "debootstrap could not make the root"; }
  mv "$root.new" "$root"
  printf '%s\n' "$recipe" > "$root.recipe"
  say "made in $(($(date +%s) - built_at)) s"
fi
flock -u 9

# The package and the simulator reach the container through a read-only folder.
mkdir "$work/share"
cp "$deb" "$build_dir/tools/nexora-sim" "$work/share/"

# ---- Boot ---------------------------------------------------------------------------------------------
step "Boot: systemd-nspawn --boot --private-network --register=no --keep-unit --volatile=overlay"
systemd-nspawn --quiet -D "$root" --boot --private-network --register=no --keep-unit --volatile=overlay \
  --bind-ro="$work/share:/mnt/wavepost" --console=read-only > "$work/nspawn.log" 2>&1 &
nspawn_pid=$!
# The container's PID 1: nspawn's child, systemd, PID 1 in a namespace of its own (the last NSpid). Read
# without a process per file: this looks at every process, ten times a second.
find_leader() {
  local status key value name ppid nspid
  for status in /proc/[0-9]*/status; do
    name= ppid= nspid=
    { while read -r key value; do
      case $key in
        Name:) name=$value ;;
        PPid:) ppid=$value ;;
        NSpid:) nspid=${value##*[[:space:]]} ;;
      esac
    done < "$status"; } 2> /dev/null || continue
    if [ "$ppid" = "$nspawn_pid" ] && [ "$name" = systemd ] && [ "$nspid" = 1 ]; then
      status=${status%/status}
      leader=${status#/proc/}
      return 0
    fi
  done
  return 1
}
for _ in $(seq 300); do
  find_leader && break
  kill -0 "$nspawn_pid" 2> /dev/null || break
  sleep 0.1
done
if [ -z "$leader" ]; then
  kill -0 "$nspawn_pid" 2> /dev/null || wait "$nspawn_pid" || true
  nspawn_pid=
  if grep -qiE 'Operation not permitted|Permission denied|not supported|Function not implemented|Read-only file system' \
    "$work/nspawn.log"; then
    cat "$work/nspawn.log"
    skip "this machine does not let systemd-nspawn create the container (see its lines above)"
  fi
  fail "the container's systemd did not start"
fi
in_ct() {
  nsenter --target "$leader" --all --root --wd -- env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
}
# systemctl talks to it through its private socket, which it makes early in its start.
for _ in $(seq 600); do
  [ -S "/proc/$leader/root/run/systemd/private" ] && break
  kill -0 "$nspawn_pid" 2> /dev/null || fail "the container ended while booting"
  sleep 0.1
done
state=$(timeout 120 nsenter --target "$leader" --all --root --wd -- systemctl is-system-running --wait 2>&1) || true
case $state in
  running | degraded) ;;
  *) fail "the container's systemd did not finish booting: '$state'" ;;
esac
say "systemd $(in_ct systemctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p') as PID 1 (host PID $leader): $state"
[ "$state" = running ] || say "failed units: $(in_ct systemctl --failed --plain --no-legend | awk '{print $1}' | paste -sd' ' -)"
# systemd's own account of each notification ("Got notification message ... (READY=1, STATUS=...)").
in_ct systemd-analyze log-level debug

# ---- The journal, read as JSON ------------------------------------------------------------------------
cat > "$work/journal.py" << 'PY'
import argparse, json, sys
# One line per entry: <PRIORITY> IDENTIFIER[PID]: MESSAGE (a MESSAGE of bytes is decoded leniently).
# --tag and --unit select as journalctl's -t and -u do; --with-unit puts the unit journald filed the entry
# under and a blank before each line.
parser = argparse.ArgumentParser()
parser.add_argument("--tag")
parser.add_argument("--unit")
parser.add_argument("--with-unit", action="store_true")
args = parser.parse_args()
for raw in sys.stdin:
    entry = json.loads(raw)
    if args.tag and entry.get("SYSLOG_IDENTIFIER") != args.tag:
        continue
    if args.unit and entry.get("_SYSTEMD_UNIT") != args.unit and not (
            entry.get("UNIT") == args.unit and entry.get("_PID") == "1"):
        continue
    message = entry.get("MESSAGE", "")
    if isinstance(message, list):
        message = bytes(message).decode("utf-8", "replace")
    line = "<%s> %s[%s]: %s" % (entry.get("PRIORITY", "?"), entry.get("SYSLOG_IDENTIFIER", "?"),
                                entry.get("_PID", "?"), message.replace("\n", " | "))
    print(entry.get("_SYSTEMD_UNIT", "-") + " " + line if args.with_unit else line)
PY
# The entries after a cursor (- for all), selected by journal.py's options. The selection is made here, not
# by journalctl: systemd 252's --after-cursor with a match skips the first entry that matches.
# A line a service writes is selected by its tag, not its unit: journald takes the unit from the writer's
# control group when the stream connects, and in a container on a hybrid cgroup hierarchy it may see
# init.scope there instead. systemd's own lines about a unit name it themselves.
journal() {
  local cursor=$1
  shift
  local options=(--no-pager -o json)
  [ "$cursor" = - ] || options+=(--after-cursor="$cursor")
  in_ct journalctl "${options[@]}" | python3 "$work/journal.py" "$@"
}
# The cursor after the journal's last entry: what comes later is the next step's.
mark() {
  in_ct journalctl --no-pager -o json -n 1 | python3 -c 'import json, sys; print(json.loads(sys.stdin.readline())["__CURSOR"])'
}
# Waits up to $1 seconds for the command to succeed.
wait_for() {
  local limit=$1
  shift
  local deadline=$(($(date +%s%N) + limit * 1000000000))
  until "$@"; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.5
  done
}
# Entries after a cursor (- for all) that match a regular expression; kept as proof.
journal_has() {
  local cursor=$1 pattern=$2
  shift 2
  journal "$cursor" "$@" | grep -E -- "$pattern" > "$work/match" || return 1
}
prove() { sed 's/^/     journal: /' "$work/match" | head -n "${1:-3}"; }
# A README command that reads the journal by unit (-u wavepost) must show the line found by tag, unless
# journald filed that line under another unit (see above): then that is said, and the command is not blamed.
readme_journal_shows() {
  local output=$1 cursor=$2 text=$3 unit
  if grep -qF -- "$text" "$output"; then
    sed 's/^/     /' "$output" | tail -n 1
    return 0
  fi
  unit=$(journal "$cursor" --tag wavepost --with-unit | grep -F -- "$text" | tail -n 1 | cut -d' ' -f1)
  if [ -n "$unit" ] && [ "$unit" != wavepost.service ]; then
    say "(journald filed the line under $unit, not wavepost.service: journalctl -u wavepost cannot show it here)"
    return 0
  fi
  return 1
}
unit_property() { in_ct systemctl show -P "$2" "$1"; }

# A README command for the service, which must stand in the README word for word; run inside as root the
# way the README says for a box without sudo.
readme_run() {
  local command=$1
  shift
  grep -qF -- "$command" "$readme" || fail "the README does not write the command: $command"
  command=${command//sudo -u wavepost /runuser -u wavepost -- }
  command=${command//sudo /}
  say "# $command" >&3
  in_ct "$@" bash -c "cd /mnt/wavepost && $command"
}

# ---- Install -------------------------------------------------------------------------------------------
step "Install: the README's step 1 with $(basename "$deb")"
readme_run "sudo apt install ./$(basename "$deb")" DEBIAN_FRONTEND=noninteractive > "$work/install.log" 2>&1 < /dev/null \
  || { cat "$work/install.log"; fail "apt could not install the package in the container"; }
say "$(grep -E '^(Setting up|Unpacking) wavepost-service' "$work/install.log" | tail -n 1)"
in_ct id wavepost | grep -q '(dialout)' || fail "the package made no user wavepost in dialout"
[ "$(in_ct systemctl is-enabled wavepost)" = disabled ] || fail "the package enabled the service"
say "user: $(in_ct id wavepost); unit: $(in_ct systemctl is-enabled wavepost)"

# ---- The simulated server and modem, as units ------------------------------------------------------------
step "The simulated server and modem, as systemd-run units"
in_ct install -m 755 /mnt/wavepost/nexora-sim /usr/local/bin/nexora-sim
# The README's settings name nexora.example.net:3607; here that is the simulated server.
in_ct bash -c 'echo "127.0.0.1 nexora.example.net" >> /etc/hosts'
password=site-password
in_ct systemd-run --quiet --unit=sim-server -p SyslogIdentifier=sim-server /usr/local/bin/nexora-sim server --address 127.0.0.1 --port 3607 \
  --password "$password" --send-to 9.8.7 --rate 2/s
# The modem's terminal belongs to the user who opens its master: the service's user, as a serial device
# would be reachable to it.
start_modem() {
  local cursor
  cursor=$(mark)
  in_ct systemd-run --quiet --unit=sim-modem -p User=wavepost -p SyslogIdentifier=sim-modem /usr/local/bin/nexora-sim modem --from 1.2.3 --rate 2/s
  if ! wait_for 20 journal_has "$cursor" '\]: pty /dev/pts/[0-9]+ ' --tag sim-modem; then
    in_ct systemctl status --no-pager --lines=20 sim-modem || true
    fail "the simulated modem did not open a terminal"
  fi
  pty=$(sed -nE 's/.*\]: pty (\/dev\/pts\/[0-9]+) .*/\1/p' "$work/match" | head -n 1)
  # What udev would make for a USB adapter: its stable name, pointing at the device.
  in_ct bash -c "mkdir -p /dev/serial/by-id && ln -sfn $pty /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
  say "modem on $pty, as /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
}
start_modem
if ! wait_for 20 journal_has - '\]: listening 127\.0\.0\.1:3607$' --tag sim-server; then
  in_ct systemctl status --no-pager --lines=20 sim-server || true
  fail "the simulated server does not listen on 3607"
fi
prove 1

# ---- The README's steps 2 to 5 -------------------------------------------------------------------------
step "Settings, password, port link and check: the README's steps 2 to 5"
# The settings file as the README writes it, between its <<'INI' and INI.
awk '/^sudo install .* \/var\/lib\/wavepost\/wavepost.ini <<'"'"'INI'"'"'$/ { inside = 1; next } /^INI$/ { inside = 0 } inside' \
  "$readme" > "$work/share/settings.ini"
grep -qx 'IP Address=nexora.example.net' "$work/share/settings.ini" || fail "no settings block found in the README"
retry=$(sed -n 's/^Retry Seconds=//p' "$work/share/settings.ini")
[ -n "$retry" ] || fail "the README's settings set no [COM] Retry Seconds"
readme_run 'sudo install -o wavepost -g wavepost -m 600 /dev/stdin /var/lib/wavepost/wavepost.ini' \
  < "$work/share/settings.ini" || fail "the README's settings command failed"
readme_run 'printf '\''%s\n'\'' "$NEXORA_PASSWORD" | sudo -u wavepost /opt/wavepost/wavepost-passwd --folder /var/lib/wavepost' \
  NEXORA_PASSWORD="$password" || fail "the README's password command failed"
readme_run 'sudo install -d -o wavepost -g wavepost -m 750 /var/lib/wavepost/ports' || fail "the README's ports command failed"
readme_run 'sudo ln -sfn /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 /var/lib/wavepost/ports/com1' \
  || fail "the README's link command failed"
say "$(in_ct stat -c '%U:%G %a %n' /var/lib/wavepost/wavepost.ini /var/lib/wavepost/ports | paste -sd';' -)"
readme_run 'sudo -u wavepost /opt/wavepost/wavepost-service --check --folder /var/lib/wavepost' > "$work/check.log" 2>&1 \
  || { cat "$work/check.log"; fail "--check as the service's user calls the README's settings not usable"; }
say "$(tail -n 1 "$work/check.log")"

# ---- Start ---------------------------------------------------------------------------------------------
step "Start: systemctl returns once the program says READY, with a status line"
grep -qF 'sudo systemctl enable --now wavepost' "$readme" || fail "the README does not write: sudo systemctl enable --now wavepost"
cursor=$(mark)
say "# systemctl enable --now wavepost"
in_ct systemctl enable --now wavepost > "$work/enable.log" 2>&1 || { cat "$work/enable.log"; fail "systemctl enable --now failed"; }
# Asked at once, without a wait: a notify service is active only after READY=1.
active=$(unit_property wavepost ActiveState)/$(unit_property wavepost SubState)
status=$(unit_property wavepost StatusText)
main_pid=$(unit_property wavepost MainPID)
say "right after systemctl returned: $active, MainPID $main_pid, Status: \"$status\""
[ "$active" = active/running ] || check_failed "systemctl returned with the service $active"
if journal_has "$cursor" "^<7> systemd\[1\]: wavepost\.service: Got notification message from PID $main_pid \(READY=1" --unit wavepost.service; then
  prove 1
else
  check_failed "systemd got no READY=1 from the program before systemctl returned"
fi
journal_has "$cursor" '\]: Started wavepost\.service' --unit wavepost.service && prove 1 || check_failed "systemd did not log the start"
[[ $status =~ ^Nexora:\ (logged\ in|not\ logged\ in)\ since\ [0-9]{2}:[0-9]{2}\;\ COM1\ (open|out)\;\ relayed\ [0-9]+\ up,\ [0-9]+\ down\;\ dropped\ [0-9]+$ ]] \
  || check_failed "the status line does not name the links and the counts: \"$status\""
journal_has "$cursor" '\]: [0-9/]+ [0-9:]+ Wavepost [^ ]+ started: ' --tag wavepost && prove 1 || check_failed "no start line"

step "Relaying both ways; the status line counts it"
relaying() {
  journal_has "$1" '\]: rx radio 1\.2\.3 ' --tag sim-server && journal_has "$1" '\]: rx radio 9\.8\.7 ' --tag sim-modem
}
status_counts() {
  status=$(unit_property wavepost StatusText)
  [[ $status =~ ^Nexora:\ logged\ in\ since\ .*\;\ COM1\ open\;\ relayed\ [1-9][0-9]*\ up,\ [1-9][0-9]*\ down ]]
}
if wait_for 20 relaying "$cursor"; then
  journal_has "$cursor" '\]: rx radio 1\.2\.3 ' --tag sim-server && prove 1
  journal_has "$cursor" '\]: rx radio 9\.8\.7 ' --tag sim-modem && prove 1
else
  check_failed "no frame went each way after the start"
fi
wait_for 5 status_counts || check_failed "the status line does not count frames both ways: \"$status\""
say "Status: \"$status\""

# ---- The port's outage and return --------------------------------------------------------------------------
step "The modem unplugged and back under the same stable name"
cursor=$(mark)
in_ct systemctl stop sim-modem
if wait_for 10 journal_has "$cursor" '^<3> wavepost\[[0-9]+\]: .* <ERROR> Serial Port COM1 lost$' --tag wavepost; then
  prove 1
else
  check_failed "the lost modem gave no '<ERROR> Serial Port COM1 lost' at priority 3"
fi
in_ct systemctl reset-failed sim-modem 2> /dev/null || true
start_modem
if wait_for $((retry + 5)) journal_has "$cursor" '^<5> wavepost\[[0-9]+\]: .* Serial Port COM1 reopened$' --tag wavepost; then
  prove 1
else
  check_failed "the modem's return gave no 'Serial Port COM1 reopened' at priority 5 within $retry s"
fi

# ---- Reloads -------------------------------------------------------------------------------------------
step "Reload that applies a change: a wrong password, then the right one (the README's 'Wrong password')"
store_password() {
  readme_run 'printf '\''%s\n'\'' "$NEXORA_PASSWORD" | sudo -u wavepost /opt/wavepost/wavepost-passwd --folder /var/lib/wavepost' \
    NEXORA_PASSWORD="$1" > /dev/null || fail "the README's password command failed"
}
reload() {
  grep -qF 'sudo systemctl reload wavepost' "$readme" || fail "the README does not write: sudo systemctl reload wavepost"
  say "# systemctl reload wavepost"
  in_ct systemctl reload wavepost || check_failed "systemctl reload returned $?"
}
cursor=$(mark)
store_password wrong-password
reload
if wait_for 10 journal_has "$cursor" '\]: login [0-9]+ password wrong answer BADPASS' --tag sim-server; then
  prove 1
else
  check_failed "the reloaded password did not reach the server"
fi
journal_has "$cursor" '^<6> wavepost\[[0-9]+\]: .* Settings reloaded from /var/lib/wavepost/wavepost\.ini: .*Password' --tag wavepost \
  && prove 1 || check_failed "no 'Settings reloaded' line at priority 6 naming the password"
wait_for 5 journal_has "$cursor" '^<4> wavepost\[[0-9]+\]: .* Invalid Password!$' --tag wavepost \
  || check_failed "the refused password gave no 'Invalid Password!' at priority 4"
readme_run 'journalctl -u wavepost -p warning -g Password' > "$work/password.log" 2>&1 || true
readme_journal_shows "$work/password.log" "$cursor" 'Invalid Password!' \
  || check_failed "journalctl -u wavepost -p warning -g Password shows no 'Invalid Password!'"
cursor=$(mark)
store_password "$password"
reload
if wait_for 10 journal_has "$cursor" '^<5> wavepost\[[0-9]+\]: .* Connected$' --tag wavepost; then
  prove 1
  journal_has "$cursor" '\]: login [0-9]+ password ok' --tag sim-server && prove 1
else
  check_failed "the right password, reloaded, gave no login ('Connected' at priority 5)"
fi
[ "$(unit_property wavepost ActiveState)" = active ] || check_failed "the service is not active after the reloads"

step "Reload that refuses a broken file and stays active"
cursor=$(mark)
main_pid=$(unit_property wavepost MainPID)
in_ct runuser -u wavepost -- sed -i 's/^TCP Port=3607$/TCP Port=99999/' /var/lib/wavepost/wavepost.ini
reload
if wait_for 5 journal_has "$cursor" '^<4> wavepost\[[0-9]+\]: .* <WARNING> Settings not reloaded from /var/lib/wavepost/wavepost\.ini \(\[Server\] TCP Port .*99999.*\): the settings in use stay$' --tag wavepost; then
  prove 1
else
  check_failed "the broken file gave no '<WARNING> Settings not reloaded' at priority 4"
fi
status=$(unit_property wavepost StatusText)
say "$(unit_property wavepost ActiveState), MainPID $(unit_property wavepost MainPID), Status: \"$status\""
[ "$(unit_property wavepost ActiveState)" = active ] && [ "$(unit_property wavepost MainPID)" = "$main_pid" ] \
  || check_failed "the refused reload did not leave the same process active"
[[ $status =~ \;\ settings\ not\ reloaded\ at\ [0-9]{2}:[0-9]{2}:\ .*99999 ]] || check_failed "the status line does not say the reload was refused"
in_ct runuser -u wavepost -- sed -i 's/^TCP Port=99999$/TCP Port=3607/' /var/lib/wavepost/wavepost.ini
cursor=$(mark)
reload
wait_for 5 journal_has "$cursor" '\]: .* Settings reloaded from /var/lib/wavepost/wavepost\.ini: nothing changed$' --tag wavepost \
  && prove 1 || check_failed "the mended file's reload did not say 'nothing changed'"

# ---- The README's table of journal levels ------------------------------------------------------------------
step "One line of each level in the README's table, at that level, under the tag wavepost"
for pair in 'err 3 <ERROR> Serial Port COM1 lost' 'warning 4 Invalid Password!' 'notice 5 Connected' \
  'info 6 Attempting to connect to Nexora [nexora.example.net]...'; do
  read -r level priority line <<< "$pair"
  grep -E "^\| \`$level\` \|" "$readme" | grep -qF -- "\`$line\`" || fail "the README's row for $level does not show \`$line\`"
  journal - --tag wavepost | awk -v line="$line" 'index($0, line) && substr($0, length($0) - length(line) + 1) == line' \
    > "$work/level" || true
  if grep -q "^<$priority> wavepost\[" "$work/level"; then
    say "$level: $(grep -m 1 "^<$priority> wavepost\[" "$work/level")"
  else
    check_failed "'$line' is not in the journal at $level ($priority) under the tag wavepost: $(head -n 1 "$work/level")"
  fi
  ! grep -qv "^<$priority> " "$work/level" || check_failed "'$line' is also at another level: $(grep -v "^<$priority> " "$work/level" | head -n 1)"
done

# ---- SIGUSR1 -------------------------------------------------------------------------------------------
step "SIGUSR1 writes the counts (the README's one-liner)"
cursor=$(mark)
readme_run 'sudo systemctl kill -s USR1 wavepost; sleep 1; journalctl -u wavepost -g STATS -n 1' > "$work/stats.log" 2>&1 || true
if journal_has "$cursor" '^<6> wavepost\[[0-9]+\]: .* <STATS> modem\.in=[0-9]+ modem\.relayed=[1-9][0-9]* .*logins=[1-9].* uptime=[0-9]+$' --tag wavepost; then
  prove 1
else
  check_failed "SIGUSR1 gave no <STATS> line at priority 6 counting the relayed frames and the login"
fi
readme_journal_shows "$work/stats.log" "$cursor" '<STATS> modem.in=' || check_failed "the README's one-liner did not show the <STATS> line"

# ---- The watchdog ----------------------------------------------------------------------------------------
port_and_login_back() {
  journal_has "$1" '\]: login [0-9]+ password ok' --tag sim-server && port_open_and_logged_in
}
port_open_and_logged_in() {
  status=$(unit_property wavepost StatusText)
  [[ $status =~ ^Nexora:\ logged\ in\ .*\;\ COM1\ open\; ]]
}
# After a check that left the port out, a new terminal for the modem, so that the next step starts from a
# working port.
replug_if_out() {
  status=$(unit_property wavepost StatusText)
  [[ $status =~ COM1\ open ]] && return 0
  say "(the port is out: the modem is started again on a new terminal for the next step)"
  in_ct systemctl stop sim-modem
  in_ct systemctl reset-failed sim-modem 2> /dev/null || true
  start_modem
  wait_for $((retry + 5)) port_open_and_logged_in || fail "the port did not come back on a new terminal: \"$status\""
}
step "Watchdog: the main process stopped (SIGSTOP) is killed with SIGABRT and restarted"
cursor=$(mark)
old_pid=$(unit_property wavepost MainPID)
say "# systemctl kill -s STOP --kill-who=main wavepost   (PID $old_pid, WatchdogSec=$(unit_property wavepost WatchdogUSec))"
in_ct systemctl kill -s STOP --kill-who=main wavepost
if wait_for 50 journal_has "$cursor" '\]: wavepost\.service: Watchdog timeout' --unit wavepost.service; then
  prove 1
  journal_has "$cursor" "\]: wavepost\.service: Killing process $old_pid .* with signal SIGABRT" --unit wavepost.service && prove 1 \
    || check_failed "systemd did not kill the stopped process with SIGABRT"
  wait_for 10 journal_has "$cursor" '\]: wavepost\.service: Main process exited, code=(dumped|killed), status=6/ABRT' --unit wavepost.service \
    && prove 1 || check_failed "the main process did not end by SIGABRT"
  if wait_for 25 journal_has "$cursor" '\]: Started wavepost\.service' --unit wavepost.service; then
    journal_has "$cursor" '\]: wavepost\.service: Scheduled restart job' --unit wavepost.service && prove 1
    new_pid=$(unit_property wavepost MainPID)
    say "restarted as PID $new_pid"
    if wait_for $((retry + 5)) port_and_login_back "$cursor"; then
      say "Status: \"$status\""
      journal_has "$cursor" '\]: login [0-9]+ password ok' --tag sim-server && prove 1
    else
      journal_has "$cursor" '^<[0-3]> wavepost\[' --tag wavepost && prove 3
      check_failed "the restarted service did not have its port and its login back within $((retry + 5)) s: \"$status\""
    fi
  else
    check_failed "systemd did not restart the service after the watchdog kill"
  fi
else
  in_ct systemctl kill -s CONT --kill-who=main wavepost 2> /dev/null || true
  check_failed "systemd saw no watchdog timeout for the stopped process"
fi
replug_if_out

# ---- A killed service comes back on the same terminal ---------------------------------------------------------
step "systemctl kill -s KILL: the next start relays again through the same terminal within its retry interval"
modem_pid=$(unit_property sim-modem MainPID)
cursor=$(mark)
old_pid=$(unit_property wavepost MainPID)
say "# systemctl kill -s KILL wavepost   (modem PID $modem_pid on $pty)"
in_ct systemctl kill -s KILL wavepost
wait_for 10 journal_has "$cursor" '\]: wavepost\.service: Main process exited, code=killed, status=9/KILL' --unit wavepost.service && prove 1 || check_failed "systemd did not see the main process killed"
if wait_for 25 journal_has "$cursor" '\]: Started wavepost\.service' --unit wavepost.service; then
  prove 1
  restart_cursor=$(mark)
  new_pid=$(unit_property wavepost MainPID)
  journal_has "$cursor" "\]: .* Wavepost [^ ]+ started: .*COM1 = /var/lib/wavepost/ports/com1 -> .* -> $pty " --tag wavepost \
    && prove 1 || check_failed "the restarted program does not name the same terminal $pty"
  if wait_for $((retry + 5)) relaying "$restart_cursor"; then
    journal_has "$restart_cursor" '\]: rx radio 1\.2\.3 ' --tag sim-server && prove 1
    journal_has "$restart_cursor" '\]: rx radio 9\.8\.7 ' --tag sim-modem && prove 1
  else
    journal_has "$cursor" '^<[0-3]> wavepost\[' --tag wavepost && prove 3
    check_failed "after the kill the restarted service (PID $new_pid) relayed nothing within $retry s (+5): \"$(unit_property wavepost StatusText)\""
  fi
  [ "$(unit_property sim-modem MainPID)" = "$modem_pid" ] || check_failed "the modem was restarted meanwhile: not the same terminal"
else
  check_failed "systemd did not restart the killed service"
fi
replug_if_out

# ---- Stop ----------------------------------------------------------------------------------------------
step "Stop: STOPPING, <STATS>, 'Wavepost stopped', status 0"
wait_for 15 port_open_and_logged_in || true
cursor=$(mark)
main_pid=$(unit_property wavepost MainPID)
say "# systemctl stop wavepost"
in_ct systemctl stop wavepost || check_failed "systemctl stop returned $?"
journal_has "$cursor" "^<7> systemd\[1\]: wavepost\.service: Got notification message from PID $main_pid \(STOPPING=1" --unit wavepost.service \
  && prove 1 || check_failed "systemd got no STOPPING=1 from the program"
journal "$cursor" --tag wavepost | grep -E "^<[0-9]> wavepost\[$main_pid\]: " > "$work/stop.log" || true
grep -E '<STATS> modem\.in=|Wavepost stopped$' "$work/stop.log" > "$work/match" || true
prove 2
if [ "$(wc -l < "$work/match")" -ne 2 ] || ! head -n 1 "$work/match" | grep -q '<STATS> modem\.in=' \
  || ! tail -n 1 "$work/match" | grep -q 'Wavepost stopped$'; then
  check_failed "the stop did not end with one <STATS> line and then 'Wavepost stopped'"
fi
result="$(unit_property wavepost ActiveState) Result=$(unit_property wavepost Result) ExecMainStatus=$(unit_property wavepost ExecMainStatus)"
say "$result"
[ "$result" = "inactive Result=success ExecMainStatus=0" ] || check_failed "the stopped service is $result"

# ---- Remove and purge ----------------------------------------------------------------------------------------
step "Remove: the service stops; settings, ports/, the user and /var/lib/wavepost stay"
in_ct systemctl start wavepost || check_failed "the service did not start again before the removal"
# A file of the site's own in /opt/wavepost, which neither removal nor purge may touch.
in_ct install -m 644 /dev/null /opt/wavepost/wavepost.ini
cursor=$(mark)
say "# apt remove wavepost-service"
in_ct DEBIAN_FRONTEND=noninteractive apt-get remove -y -q wavepost-service > "$work/remove.log" 2>&1 \
  || { cat "$work/remove.log"; check_failed "apt remove failed"; }
journal_has "$cursor" '\]: .* Wavepost stopped$' --tag wavepost && prove 1 || check_failed "the removal did not stop the service"
[ "$(unit_property wavepost ActiveState)" = inactive ] || check_failed "the service is $(unit_property wavepost ActiveState) after removal"
in_ct test ! -e /opt/wavepost/wavepost-service || check_failed "the program is still there after removal"
for kept in /var/lib/wavepost/wavepost.ini /var/lib/wavepost/ports/com1 /opt/wavepost/wavepost.ini; do
  in_ct test -e "$kept" -o -L "$kept" || check_failed "removal took $kept"
done
in_ct id wavepost > /dev/null 2>&1 || check_failed "removal took the user wavepost"
say "kept: $(in_ct ls -A /var/lib/wavepost | paste -sd' ' -), /opt/wavepost/wavepost.ini, $(in_ct id wavepost)"

step "Purge: the user and /var/lib/wavepost go; the site's own file in /opt/wavepost stays"
# The simulated modem runs as the user wavepost, which deluser would not remove while it runs.
in_ct systemctl stop sim-modem sim-server
say "# apt purge wavepost-service"
in_ct DEBIAN_FRONTEND=noninteractive apt-get purge -y -q wavepost-service > "$work/purge.log" 2>&1 \
  || { cat "$work/purge.log"; check_failed "apt purge failed"; }
grep -vE '^(Reading|Building|The following|  wavepost-service|0 upgraded|\(Reading|Purging|Removing|After this)' "$work/purge.log" \
  | sed 's/^/     apt: /' || true
! in_ct id wavepost > /dev/null 2>&1 || check_failed "purging left the user wavepost"
! in_ct getent group wavepost > /dev/null || check_failed "purging left the group wavepost"
in_ct test ! -e /var/lib/wavepost || check_failed "purging left /var/lib/wavepost"
in_ct test ! -e /lib/systemd/system/wavepost.service || check_failed "purging left the unit"
in_ct test -e /opt/wavepost/wavepost.ini || check_failed "purging took the site's own /opt/wavepost/wavepost.ini"
! in_ct dpkg-query -W -f='${Status}' wavepost-service 2> /dev/null | grep -qE 'installed|config-files' \
  || check_failed "dpkg still knows the package"
say "left: $(in_ct find /opt/wavepost | paste -sd' ' -)"

step "Done in $(($(date +%s) - started_at)) s"
[ "$failures" -eq 0 ] || { echo "FAIL: $failures check(s) failed (above)"; exit 1; }
echo "service_container_test: $(basename "$deb") under systemd $(in_ct systemctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p'): every check passed"

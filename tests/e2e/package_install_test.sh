#!/usr/bin/env bash
# The .debs of this build on this machine (an arm64 build's run through QEMU): the service's package
# depends on no window toolkit or X library, the window's on the service's; the service's installs alone
# with apt-get, creates the service's user (in the group dialout) and its state folder, installs the unit
# without enabling it; its program, as that user, says its version, logs in to the simulated server and
# relays a frame each way with the simulated modem; removal keeps the user and the settings, purging
# removes both and leaves nothing behind. The README's commands for the service (the settings file, the
# password, the ports folder, --check as the service's user) run as the README writes them, and SIGUSR1
# writes the counts.
# The README's commands use sudo: as root on a machine without it, the test installs it for the run and
# removes it again.
# Skipped, with the reason, only where the package cannot be built or installed (no dpkg/apt/cpack, no
# root), or where it would touch an installation that the test did not make.
set -euo pipefail
build_dir=$1
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md

skip() {
  echo "SKIP: $*"
  exit 77
}
for tool in dpkg dpkg-deb dpkg-query apt-get cpack setpriv file; do
  command -v "$tool" > /dev/null || skip "$tool is not available here: the .deb cannot be built and installed"
done
as_root=()
# setpriv runs the program itself as the user (runuser would stand between it and a signal).
as_wavepost=(setpriv --reuid=wavepost --regid=wavepost --init-groups --)
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2> /dev/null || skip "installing a package needs root, or sudo without a password"
  as_root=(sudo -n)
  as_wavepost=(sudo -n -u wavepost)
fi
for package in wavepost wavepost-service; do
  if dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -qE 'installed|config-files'; then
    skip "a $package package is on this machine already; the test will not replace or purge it"
  fi
done
getent passwd wavepost > /dev/null && skip "the user wavepost exists already; the test will not remove it"
[ ! -e /var/lib/wavepost ] || skip "/var/lib/wavepost exists already; the test will not remove it"
[ ! -e /opt/wavepost ] || skip "/opt/wavepost exists already; the test will not replace it"

work=$(mktemp -d)
chmod 755 "$work"
installed=0
sudo_installed=0
program_pid=
server_pid=
modem_pid=
cleanup() {
  set +e
  for pid in "$program_pid" "$modem_pid" "$server_pid"; do
    [ -n "$pid" ] && [ "$pid" -gt 0 ] && kill -TERM "$pid" 2> /dev/null
  done
  wait 2> /dev/null
  if [ $installed -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=300 wavepost-service \
      > /dev/null 2>&1
  fi
  if [ $sudo_installed -eq 1 ]; then
    # sudo's removal asks whether root can still get in; here root is who removes it.
    SUDO_FORCE_REMOVE=yes DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 sudo \
      > /dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do
    [ -f "$f" ] || continue
    echo "---- $(basename "$f") ----"
    tail -n 40 "$f"
  done
  exit 1
}
apt() {
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}
# A command for the service as the README writes it: it must stand there word for word, and runs so.
readme_command() {
  grep -qF -- "$1" "$readme" || fail "the README does not write the command: $1"
  bash -c "$1"
}
[ -f "$readme" ] || fail "no README at $readme"

# The packages, built from this build into the test's own folder.
(cd "$build_dir" && cpack -G DEB -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/packages") \
  > "$work/cpack.log" 2>&1 || fail "cpack could not build the .debs"
deb=$(find "$work/packages" -maxdepth 1 -name 'wavepost-service_*.deb' | head -n 1)
window_deb=$(find "$work/packages" -maxdepth 1 -name 'wavepost_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no wavepost-service .deb"
[ -n "$window_deb" ] || fail "cpack made no wavepost .deb"
chmod 644 "$deb" "$window_deb"
version=$(dpkg-deb -f "$deb" Version)

# The architecture the programs were built for, by their ELF header, is the packages'.
case $(file -b "$build_dir/bin/wavepost-service") in
  *"ARM aarch64"*) arch=arm64 ;;
  *x86-64*) arch=amd64 ;;
  *) fail "wavepost-service is built for an architecture this test does not know: $(file -b "$build_dir/bin/wavepost-service")" ;;
esac
for package in "$deb" "$window_deb"; do
  [ "$(dpkg-deb -f "$package" Architecture)" = "$arch" ] \
    || fail "$(basename "$package") is for $(dpkg-deb -f "$package" Architecture), its programs for $arch"
  [ "$(basename "$package")" = "$(dpkg-deb -f "$package" Package)_${version}_${arch}.deb" ] \
    || fail "$(basename "$package") is not named PACKAGE_VERSION_ARCH.deb"
done
# A box without a screen installs no desktop: nothing of Qt Gui or Widgets, X, OpenGL or fonts.
depends=$(dpkg-deb -f "$deb" Depends)
echo "wavepost-service Depends: $depends"
for library in libqt6gui6 libqt6widgets6 qt6-qpa-plugins libx11 libxcb libgl libegl libopengl libfontconfig libfreetype; do
  ! grep -qE "(^|[ ,])$library" <<< "$depends" || fail "wavepost-service depends on $library: $depends"
done
for library in libqt6core6 libqt6network6 libqt6serialport6 adduser; do
  grep -qE "(^|[ ,])$library( |,|$)" <<< "$depends" || fail "wavepost-service does not depend on $library: $depends"
done
window_depends=$(dpkg-deb -f "$window_deb" Depends)
grep -qF "wavepost-service (= $version)" <<< "$window_depends" \
  || fail "wavepost does not depend on wavepost-service (= $version): $window_depends"
for library in libqt6widgets6 qt6-qpa-plugins; do
  grep -qE "(^|[ ,])$library( |,|$)" <<< "$window_depends" || fail "wavepost does not depend on $library: $window_depends"
done

dpkg-deb -c "$deb" > "$work/contents.log"
grep -qE ' \./(usr/)?lib/systemd/system/wavepost\.service$' "$work/contents.log" || fail "the unit is not in the package"
! grep -qE ' \./opt/wavepost/wavepost$' "$work/contents.log" || fail "the window's program is in the service's package"
dpkg-deb -I "$deb" > "$work/control.log"
for script in postinst prerm postrm; do
  grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " "$work/control.log" \
    || fail "the package has no executable $script"
done

# Install.
installed=1
apt install "$deb" > "$work/install.log" 2>&1 || fail "apt-get install refused the package"
[ -x /opt/wavepost/wavepost-service ] || fail "wavepost-service is not installed"
[ ! -e /opt/wavepost/wavepost ] || fail "the service's package installed the window's program"
case $(file -b /opt/wavepost/wavepost-service) in
  *"ARM aarch64"*) [ "$arch" = arm64 ] || fail "the installed program is not the package's architecture" ;;
  *x86-64*) [ "$arch" = amd64 ] || fail "the installed program is not the package's architecture" ;;
esac
out=$(env -u DISPLAY -u WAYLAND_DISPLAY /opt/wavepost/wavepost-service --version 2>&1) \
  || fail "the installed program's --version failed: $out"
[ "$out" = "wavepost $version" ] || fail "the installed program says '$out', not 'wavepost $version'"
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd wavepost) || fail "the user wavepost was not created"
[ "$uid" -lt 1000 ] || fail "wavepost is not a system user (uid $uid)"
[ "$home" = /var/lib/wavepost ] || fail "the user's home is $home"
[ "$shell" = /usr/sbin/nologin ] || fail "the user can log in ($shell)"
id -nG wavepost | tr ' ' '\n' | grep -qx dialout || fail "wavepost is not in the group dialout"
[ "$(stat -c '%U:%G %a' /var/lib/wavepost)" = "wavepost:wavepost 750" ] \
  || fail "/var/lib/wavepost is $(stat -c '%U:%G %a' /var/lib/wavepost)"
unit=/lib/systemd/system/wavepost.service
[ -f "$unit" ] || fail "the unit is not installed"
grep -qx 'ExecStart=/opt/wavepost/wavepost-service --folder /var/lib/wavepost' "$unit" \
  || fail "the unit does not run the installed wavepost-service"
if command -v systemd-analyze > /dev/null; then
  systemd-analyze verify "$unit" > "$work/verify.log" 2>&1 || fail "systemd-analyze verify refuses the installed unit"
fi
[ ! -e /etc/systemd/system/multi-user.target.wants/wavepost.service ] || fail "the package enabled the service"

if ! command -v sudo > /dev/null; then
  apt install sudo > "$work/sudo.log" 2>&1 || fail "sudo, which the README's commands use, could not be installed"
  sudo_installed=1
fi

# The service's command as the service's user, without a password.
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${as_wavepost[@]}" \
  /opt/wavepost/wavepost-service --folder /var/lib/wavepost > "$work/run.log" 2>&1 < /dev/null || code=$?
[ $code -eq 2 ] || fail "without a password the program ended with $code, not 2"
grep -qF 'no server password is stored in /var/lib/wavepost/wavepost.ini; store one with: /opt/wavepost/wavepost-passwd /var/lib/wavepost/wavepost.ini' \
  "$work/run.log" || fail "the program did not say how to store the password"

# The README's warning: the password tool run as root makes a file that the service cannot read, and
# --check as the service's user says so.
printf 'site-password\n' | "${as_root[@]}" /opt/wavepost/wavepost-passwd --folder /var/lib/wavepost \
  > "$work/passwd-root.log" 2>&1 || fail "wavepost-passwd could not store the password as root"
[ "$(stat -c '%U %a' /var/lib/wavepost/wavepost.ini)" = "root 600" ] || fail "run as root, wavepost-passwd did not make a file of root's"
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${as_wavepost[@]}" \
  /opt/wavepost/wavepost-service --folder /var/lib/wavepost > "$work/run-root-file.log" 2>&1 < /dev/null || code=$?
[ $code -eq 2 ] || fail "with a settings file of root's the program ended with $code, not 2"
grep -qF 'the settings file /var/lib/wavepost/wavepost.ini cannot be used (Cannot read the settings file: Permission denied)' \
  "$work/run-root-file.log" || fail "the program did not say that it cannot read the settings file of root's"
code=0
readme_command 'sudo -u wavepost /opt/wavepost/wavepost-service --check --folder /var/lib/wavepost' \
  > "$work/check-root-file.log" 2>&1 || code=$?
[ $code -eq 1 ] || fail "--check as the user wavepost on a settings file of root's ended with $code, not 1"
grep -qF 'Permission denied' "$work/check-root-file.log" || fail "--check did not say that the file cannot be read"
"${as_root[@]}" rm /var/lib/wavepost/wavepost.ini

# The README's steps, with the simulated server's address: the settings file, the password, the ports folder,
# the check. Then a login and a frame each way: the simulated server on 127.0.0.1, the simulated modem on a
# pseudo-terminal that the service's user opens, linked as ports/com1 in the service's folder.
cp "$build_dir/tools/nexora-sim" "$work/nexora-sim"
chmod 755 "$work/nexora-sim"
"$work/nexora-sim" server --port 0 --password site-password --send-to 9.8.7 --rate 5/s --count 3 \
  --payload-size 10 > "$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 300); do
  port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the simulated server did not listen"
readme_command 'sudo install -o wavepost -g wavepost -m 600 /dev/stdin /var/lib/wavepost/wavepost.ini' <<INI \
  || fail "the README's command could not write the service's settings"
[COM]
Port=1
Settings=9600,n,8,1
Flow Control=False
Retry Seconds=10
[Server]
IP Address=127.0.0.1
TCP Port=$port
INI
export NEXORA_PASSWORD=site-password
readme_command 'printf '\''%s\n'\'' "$NEXORA_PASSWORD" | sudo -u wavepost /opt/wavepost/wavepost-passwd --folder /var/lib/wavepost' \
  > "$work/passwd.log" 2>&1 || fail "wavepost-passwd could not store the password as the user wavepost"
unset NEXORA_PASSWORD
[ "$(stat -c '%U %a' /var/lib/wavepost/wavepost.ini)" = "wavepost 600" ] || fail "the settings file is not the user's own"
readme_command 'sudo install -d -o wavepost -g wavepost -m 750 /var/lib/wavepost/ports' \
  || fail "the README's command could not make ports/"
[ "$(stat -c '%U %a' /var/lib/wavepost/ports)" = "wavepost 750" ] || fail "ports/ is not the user's own"
readme_command 'sudo -u wavepost /opt/wavepost/wavepost-service --check --folder /var/lib/wavepost' \
  > "$work/check.log" 2>&1 || fail "--check as the user wavepost calls the README's settings not usable"
[ "$(tail -n 1 "$work/check.log")" = '/var/lib/wavepost/wavepost.ini: no problems; the settings are usable' ] \
  || fail "--check as the user wavepost ended with '$(tail -n 1 "$work/check.log")'"
# The same as root without sudo, as the README writes it for that case.
if [ "$(id -u)" -eq 0 ]; then
  readme_command 'runuser -u wavepost -- /opt/wavepost/wavepost-service --check --folder /var/lib/wavepost' \
    > "$work/check-runuser.log" 2>&1 || fail "--check through runuser calls the settings not usable"
  cmp -s "$work/check.log" "$work/check-runuser.log" || fail "--check through runuser says other than through sudo"
fi
# Frames sent before the login are dropped by the relay; a few a second for long enough that later ones
# come after it, however slow an emulated start is.
"${as_wavepost[@]}" "$work/nexora-sim" modem --link /var/lib/wavepost/ports/com1 --from 1.2.3 --rate 2/s \
  --count 120 > "$work/modem.log" 2>&1 &
modem_pid=$!
for _ in $(seq 300); do
  grep -q '^pty ' "$work/modem.log" && break
  sleep 0.1
done
grep -q '^pty ' "$work/modem.log" || fail "the simulated modem did not open its terminal"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${as_wavepost[@]}" \
  /opt/wavepost/wavepost-service --folder /var/lib/wavepost > "$work/service.log" 2>&1 < /dev/null &
program_pid=$!
relayed=0
for _ in $(seq 600); do
  if grep -q '^login 2602 password ok' "$work/server.log" && grep -q '^rx radio 1\.2\.3 ' "$work/server.log" \
    && grep -q '^rx radio 9\.8\.7 ' "$work/modem.log"; then
    relayed=1
    break
  fi
  kill -0 "$program_pid" 2> /dev/null || break
  sleep 0.1
done
[ $relayed -eq 1 ] || fail "the installed program did not log in and relay a frame each way"
grep -q 'Connected$' "$work/service.log" || fail "the installed program did not log the connection"
# The counts on SIGUSR1, which the README's one-liner sends through systemd (not running here): a <STATS>
# line that counts the frame the modem sent and the server received.
grep -qF 'sudo systemctl kill -s USR1 wavepost; sleep 1; journalctl -u wavepost -g STATS -n 1' "$readme" \
  || fail "the README does not give the counts' one-liner"
kill -USR1 "$program_pid"
stats=
for _ in $(seq 100); do
  stats=$(grep -E '<STATS> modem\.in=' "$work/service.log" || true)
  [ -n "$stats" ] && break
  sleep 0.1
done
[ -n "$stats" ] || fail "SIGUSR1 wrote no <STATS> line"
grep -qE ' modem\.relayed=[1-9][0-9]* .* logins=[1-9]' <<< "$stats" || fail "the <STATS> line does not count the relayed frame and the login: $stats"
[ "$program_pid" -gt 0 ] && kill -0 "$program_pid" 2> /dev/null || fail "the installed program ended before SIGTERM"
kill -TERM "$program_pid"
code=0
wait "$program_pid" || code=$?
program_pid=
[ $code -eq 0 ] || fail "the installed program ended with $code on SIGTERM"
for pid in "$modem_pid" "$server_pid"; do
  [ "$pid" -gt 0 ] && kill -TERM "$pid" 2> /dev/null
done
wait "$modem_pid" "$server_pid" 2> /dev/null || true
modem_pid=
server_pid=

# Removal keeps the user and the settings; purging removes them and leaves nothing of the package.
apt remove wavepost-service > "$work/remove.log" 2>&1 || fail "apt-get remove failed"
[ ! -e /opt/wavepost/wavepost-service ] || fail "the program is still there after removal"
getent passwd wavepost > /dev/null || fail "removal (not purge) removed the user"
[ -f /var/lib/wavepost/wavepost.ini ] || fail "removal (not purge) removed the settings"
apt purge wavepost-service > "$work/purge.log" 2>&1 || fail "apt-get purge failed"
installed=0
! getent passwd wavepost > /dev/null || fail "purging left the user wavepost"
! getent group wavepost > /dev/null || fail "purging left the group wavepost"
[ ! -e /var/lib/wavepost ] || fail "purging left /var/lib/wavepost"
[ ! -e "$unit" ] || fail "purging left the unit"
[ ! -e /opt/wavepost ] || fail "purging left /opt/wavepost"
for state in /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked; do
  ! find "$state" -name 'wavepost.service*' 2> /dev/null | grep -q . || fail "purging left systemd state in $state"
done
! dpkg-query -W -f='${Status}' wavepost-service 2> /dev/null | grep -qE 'installed|config-files' || fail "dpkg still knows the package"
echo "package_install_test: the $arch packages: $(basename "$deb") installed, logged in and relayed; $(basename "$window_deb") checked"

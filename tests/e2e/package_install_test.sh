#!/usr/bin/env bash
# The .deb of this build on this machine: it installs with apt-get, creates the service's user (in the
# group dialout) and its state folder, installs the unit without enabling it, the program runs headless
# as that user; removal keeps the user and the settings, purging removes both and leaves nothing behind.
# Skipped, with the reason, only where the package cannot be built or installed (no dpkg/apt/cpack, no
# root), or where it would touch an installation that the test did not make.
set -euo pipefail
build_dir=$1

skip() {
  echo "SKIP: $*"
  exit 77
}
for tool in dpkg dpkg-deb dpkg-query apt-get cpack setpriv; do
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
if dpkg-query -W -f='${Status}' wavepost 2> /dev/null | grep -qE 'installed|config-files'; then
  skip "a wavepost package is on this machine already; the test will not replace or purge it"
fi
getent passwd wavepost > /dev/null && skip "the user wavepost exists already; the test will not remove it"
[ ! -e /var/lib/wavepost ] || skip "/var/lib/wavepost exists already; the test will not remove it"
[ ! -e /opt/wavepost ] || skip "/opt/wavepost exists already; the test will not replace it"

work=$(mktemp -d)
chmod 755 "$work"
installed=0
program_pid=
cleanup() {
  set +e
  [ -z "$program_pid" ] || kill -TERM "$program_pid" 2> /dev/null
  if [ $installed -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -qq -o DPkg::Lock::Timeout=300 wavepost \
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

# The package, built from this build into the test's own folder.
(cd "$build_dir" && cpack -G DEB -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/packages") \
  > "$work/cpack.log" 2>&1 || fail "cpack could not build the .deb"
deb=$(find "$work/packages" -maxdepth 1 -name 'wavepost_*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
chmod 644 "$deb"
dpkg-deb -c "$deb" > "$work/contents.log"
grep -qE ' \./(usr/)?lib/systemd/system/wavepost\.service$' "$work/contents.log" || fail "the unit is not in the package"
dpkg-deb -I "$deb" > "$work/control.log"
for script in postinst prerm postrm; do
  grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " "$work/control.log" \
    || fail "the package has no executable $script"
done

# Install.
installed=1
apt install "$deb" > "$work/install.log" 2>&1 || fail "apt-get install refused the package"
[ -x /opt/wavepost/wavepost ] || fail "the program is not installed"
[ -x /opt/wavepost/wavepost-service ] || fail "wavepost-service is not installed"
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

# The service's command as the service's user: first without a password, then with one.
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${as_wavepost[@]}" \
  /opt/wavepost/wavepost-service --folder /var/lib/wavepost > "$work/run.log" 2>&1 < /dev/null || code=$?
[ $code -eq 2 ] || fail "without a password the program ended with $code, not 2"
grep -qF 'no server password is stored in /var/lib/wavepost/wavepost.ini; store one with: /opt/wavepost/wavepost-passwd /var/lib/wavepost/wavepost.ini' \
  "$work/run.log" || fail "the program did not say how to store the password"
printf 'site-password\n' | "${as_wavepost[@]}" /opt/wavepost/wavepost-passwd --folder /var/lib/wavepost \
  > "$work/passwd.log" 2>&1 || fail "wavepost-passwd could not store the password as the user wavepost"
[ "$(stat -c '%U %a' /var/lib/wavepost/wavepost.ini)" = "wavepost 600" ] || fail "the settings file is not the user's own"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${as_wavepost[@]}" \
  /opt/wavepost/wavepost-service --folder /var/lib/wavepost > "$work/service.log" 2>&1 < /dev/null &
program_pid=$!
for _ in $(seq 100); do
  grep -q 'Attempting to connect to Nexora \[127\.0\.0\.1\]\.\.\.$' "$work/service.log" && break
  kill -0 "$program_pid" 2> /dev/null || break
  sleep 0.1
done
grep -q 'Attempting to connect to Nexora' "$work/service.log" || fail "the installed program did not start its links"
[ "$program_pid" -gt 0 ] && kill -0 "$program_pid" 2> /dev/null || fail "the installed program ended before SIGTERM"
kill -TERM "$program_pid"
code=0
wait "$program_pid" || code=$?
program_pid=
[ $code -eq 0 ] || fail "the installed program ended with $code on SIGTERM"

# Removal keeps the user and the settings; purging removes them and leaves nothing of the package.
apt remove wavepost > "$work/remove.log" 2>&1 || fail "apt-get remove failed"
[ ! -e /opt/wavepost/wavepost ] || fail "the program is still there after removal"
getent passwd wavepost > /dev/null || fail "removal (not purge) removed the user"
[ -f /var/lib/wavepost/wavepost.ini ] || fail "removal (not purge) removed the settings"
apt purge wavepost > "$work/purge.log" 2>&1 || fail "apt-get purge failed"
installed=0
! getent passwd wavepost > /dev/null || fail "purging left the user wavepost"
! getent group wavepost > /dev/null || fail "purging left the group wavepost"
[ ! -e /var/lib/wavepost ] || fail "purging left /var/lib/wavepost"
[ ! -e "$unit" ] || fail "purging left the unit"
[ ! -e /opt/wavepost ] || fail "purging left /opt/wavepost"
for state in /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked; do
  ! find "$state" -name 'wavepost.service*' 2> /dev/null | grep -q . || fail "purging left systemd state in $state"
done
! dpkg-query -W -f='${Status}' wavepost 2> /dev/null | grep -qE 'installed|config-files' || fail "dpkg still knows the package"
echo "package_install_test: 1 passed, 0 failed"

#!/usr/bin/env bash
# The systemd unit as `cmake --install` writes it (here into a prefix of the test's own, beside the
# program it names): systemd-analyze verify accepts it, it runs wavepost-service on /var/lib/wavepost
# as the user wavepost with the hardening it promises, and docs/security.md gives its current score.
set -euo pipefail
source_dir=$1
build_dir=$2
if ! command -v systemd-analyze > /dev/null; then
  echo "SKIP: systemd-analyze is not installed (Debian package systemd, which scripts/install-deps installs)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  [ ! -f "$work/out" ] || cat "$work/out"
  exit 1
}

prefix=$work/opt/wavepost
for component in headless service; do
  cmake --install "$build_dir" --component "$component" --prefix "$prefix" > "$work/out" 2>&1 \
    || fail "cmake --install --component $component"
done
unit=$prefix/lib/systemd/system/wavepost.service
[ -f "$unit" ] || fail "the unit was not installed to $unit"

systemd-analyze verify "$unit" > "$work/out" 2>&1 || fail "systemd-analyze verify refuses the unit"
[ ! -s "$work/out" ] || fail "systemd-analyze verify has remarks"

expect() {
  grep -qxF "$1" "$unit" || fail "the unit lacks the line '$1'"
}
expect "ExecStart=$prefix/wavepost-service --folder /var/lib/wavepost"
expect "User=wavepost"
expect "SupplementaryGroups=dialout"
expect "Restart=on-failure"
expect "StateDirectory=wavepost"
# The journal tag the README's examples show: "wavepost[PID]:".
expect "SyslogIdentifier=wavepost"
expect "NoNewPrivileges=yes"
expect "ProtectSystem=strict"
expect "ProtectHome=yes"
expect "PrivateTmp=yes"
expect "CapabilityBoundingSet="
expect "AmbientCapabilities="
expect "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK"
expect "WantedBy=multi-user.target"
# Serial devices stay reachable: no device policy, and no ProtectClock=yes, which before systemd 253 implies
# an allow-list of the clock alone.
! grep -qE '^(PrivateDevices=yes|DevicePolicy=|DeviceAllow=|ProtectClock=yes)' "$unit" \
  || fail "the unit hides the serial devices"

systemd-analyze security --offline=true "$unit" > "$work/out" 2>&1 || true
score=$(sed -n 's/.*Overall exposure level for wavepost.service: \([0-9.]*\).*/\1/p' "$work/out")
[ -n "$score" ] || fail "systemd-analyze security gave no score"
awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "exposure level $score is above 2.0"
grep -qF "exposure level: $score" "$source_dir/docs/security.md" \
  || fail "docs/security.md does not give the current score ($score)"
echo "service_unit_test: exposure level $score; 1 passed, 0 failed"

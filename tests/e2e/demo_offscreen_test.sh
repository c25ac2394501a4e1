#!/usr/bin/env bash
# scripts/demo without a display, stopped after a few seconds: frames reach the simulated server and the
# simulated modem, the program ran offscreen, and nothing that the demo started is left running.
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/output.txt

fail() {
  echo "FAIL: $*"
  echo "---- demo output ----"
  cat "$out"
  exit 1
}

code=0
env -u DISPLAY -u WAYLAND_DISPLAY "$source_dir/scripts/demo" --seconds 10 \
  --build-dir "$build_dir" --dir "$work/demo" > "$out" 2>&1 < /dev/null || code=$?
[ $code -eq 0 ] || fail "the demo ended with code $code"

grep -q '^demo: no display' "$out" || fail "the demo did not say that it runs offscreen"
grep -qE '^server +\| login 2602 password ok answer OK$' "$out" || fail "the program did not log in"
grep -qE '^server +\| rx radio (1\.2\.3|4\.5\.6) ' "$out" || fail "no radio frame reached the server"
grep -qE '^modem +\| rx radio 9\.8\.7 ' "$out" || fail "no server frame reached the modem"
! grep -qE '\| (bad-crc|short|oversized) ' "$out" || fail "a frame arrived damaged"
grep -qE '^server +\| summary ' "$out" || fail "the simulated server did not end cleanly"
grep -qE '^modem +\| summary ' "$out" || fail "the simulated modem did not end cleanly"

# Nothing started is left: neither the processes it named nor any process that mentions its folder.
pids=$(grep -oE '\(.*pid [0-9]+\)' "$out" | grep -oE '[0-9]+\)$' | tr -d ')')
[ "$(echo "$pids" | wc -w)" -eq 3 ] || fail "the demo did not name its three processes"
for pid in $pids; do
  cmdline=$(tr '\0' ' ' 2>/dev/null < "/proc/$pid/cmdline" || true)
  if [[ $cmdline == *wavepost* || $cmdline == *nexora-sim* ]]; then
    fail "process $pid is still running: $cmdline"
  fi
done
for file in /proc/[0-9]*/cmdline; do
  cmdline=$(tr '\0' ' ' 2>/dev/null < "$file" || true)
  if [[ $cmdline == *"$work/demo"* ]]; then
    fail "a process still refers to the demo folder: $cmdline"
  fi
done
[ ! -e "$work/demo/ports/com1" ] && [ ! -L "$work/demo/ports/com1" ] || fail "the port link is left behind"

echo "demo_offscreen_test: 1 passed, 0 failed"

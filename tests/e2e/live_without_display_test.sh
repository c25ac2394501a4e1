#!/usr/bin/env bash
# ./run --live on a machine without a display: scripts/live starts the program with --headless and says
# so, instead of Qt ending on "could not connect to display". Run on a copy of this build's program with
# no settings file, so it ends at once with its no-password message.
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  echo "---- stdout ----"; cat "$work/out"
  echo "---- stderr ----"; cat "$work/err"
  exit 1
}

mkdir -p "$work/build/bin"
cp "$build_dir/bin/wavepost" "$build_dir/bin/libsealbox32.so" "$work/build/bin/"
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$source_dir/scripts/live" --build-dir "$work/build" \
  > "$work/out" 2> "$work/err" < /dev/null || code=$?

[ $code -eq 2 ] || fail "expected exit status 2 (no password), got $code"
grep -q "^live: no display .*--headless;" "$work/out" || fail "the script did not say that it runs --headless"
grep -qF "wavepost: no server password is stored in $work/build/bin/wavepost.ini; store one with:" "$work/err" \
  || fail "the program did not say where to store the password"
! grep -qi "display" "$work/err" || fail "the program looked for a display"
[ ! -e "$work/build/bin/wavepost.ini" ] || fail "the program wrote a settings file"
echo "live_without_display_test: 1 passed, 0 failed"

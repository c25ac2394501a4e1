#!/usr/bin/env bash
# The manual pages as the build wrote them: groff formats each without a warning, man reads each as
# lintian does without one, and every option the programs' --help names is described in their page.
set -euo pipefail
build_dir=$1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

check_page() {
  local page=$1 program=$2 file="$build_dir/man/$1.1" output
  if [ ! -f "$file" ]; then
    fail "$file is not built (target man_pages)"
    return
  fi
  # Every warning groff has, and the macros' own checks.
  output=$(groff -ww -z -man "$file" 2>&1) || fail "groff could not format $page.1"
  [ -z "$output" ] || fail "groff warns on $page.1:"$'\n'"$output"
  # As lintian reads a page: man's warnings at 80 columns, UTF-8 out.
  output=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 > /dev/null) \
    || fail "man could not read $page.1"
  [ -z "$output" ] || fail "man warns on $page.1:"$'\n'"$output"
  # The compressed page installed is the same page.
  cmp -s <(gzip -dc "$file.gz") "$file" || fail "$page.1.gz does not hold $page.1"

  if [ ! -x "$program" ]; then
    fail "$program is not built"
    return
  fi
  local options
  # The long options (the usage's examples also show other programs' short ones).
  options=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help | grep -oE -- '(^|[^[:alnum:]-])--[a-z][a-z-]*' \
    | grep -oE -- '--[a-z][a-z-]*' | sort -u)
  [ -n "$options" ] || fail "$program --help names no option"
  for option in $options; do
    # In roff each hyphen of an option is written \-.
    grep -qF -- "${option//-/\\-}" "$file" || fail "$page.1 does not describe $option, which $program --help names"
  done
}

check_page wavepost "$build_dir/bin/wavepost"
check_page wavepost-service "$build_dir/bin/wavepost-service"
check_page wavepost-passwd "$build_dir/tools/wavepost-passwd"
[ $failures -eq 0 ] || exit 1
echo "man_pages_test: the three pages clean"

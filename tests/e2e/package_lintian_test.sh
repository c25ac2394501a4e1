#!/usr/bin/env bash
# Debian's package checker on the .debs of this build (wavepost-service and wavepost): not one error (E:)
# or warning (W:) line. An override
# in the package (packaging/debian/lintian-overrides) carries its reason beside it. Skipped only where
# lintian is not installed (scripts/install-deps installs it).
set -euo pipefail
build_dir=$1

if ! command -v lintian > /dev/null; then
  echo "SKIP: lintian is not installed here (scripts/install-deps installs it)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$build_dir" && cpack -G DEB -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/packages") \
  > "$work/cpack.log" 2>&1 || { tail -n 40 "$work/cpack.log"; fail "cpack could not build the .debs"; }

# Each package with its manual pages, where man looks for them.
check_package() {
  local deb=$1
  shift
  dpkg-deb -c "$deb" > "$work/contents"
  for page in "$@"; do
    grep -qE " \./usr/share/man/man1/$page\.1\.gz$" "$work/contents" || fail "$(basename "$deb") holds no $page.1.gz"
  done
  # Every tag, informational ones included, is shown; only errors and warnings fail.
  lintian --fail-on none --display-info --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log"; fail "lintian could not check $(basename "$deb")"; }
  cat "$work/lintian.log"
  if grep -qE '^[EW]: ' "$work/lintian.log"; then
    fail "lintian reports errors or warnings on $(basename "$deb")"
  fi
  echo "package_lintian_test: lintian accepts $(basename "$deb")"
}

service_deb=$(find "$work/packages" -maxdepth 1 -name 'wavepost-service_*.deb' | head -n 1)
window_deb=$(find "$work/packages" -maxdepth 1 -name 'wavepost_*.deb' | head -n 1)
[ -n "$service_deb" ] || fail "cpack made no wavepost-service .deb"
[ -n "$window_deb" ] || fail "cpack made no wavepost .deb"
check_package "$service_deb" wavepost-service wavepost-passwd
check_package "$window_deb" wavepost

#!/usr/bin/env bash
# Builds the Debian package from a built tree (default: build), has lintian
# check it (an error or a warning fails), and unpacks it into a throw-away
# root to check that the files land where the README says. Touches neither
# the system's files nor its dpkg database.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
version=$(sed -n 's/^project(qdl55 VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
deb="$build/qdl55_${version}_$(dpkg --print-architecture).deb"

rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
lintian --fail-on error,warning "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
failed=0
for f in usr/bin/qdl55 usr/bin/qdl55tool usr/bin/qdl55-start \
         usr/lib/qdl55/qdl55lgo usr/lib/qdl55/qdl55-window.so usr/lib/qdl55/qdl55-sequencer.so \
         usr/share/qdl55/QDL55.HLP usr/share/qdl55/tone0.dat usr/share/qdl55/DEMO.tmb \
         usr/share/applications/qdl55.desktop usr/share/doc/qdl55/copyright usr/share/doc/qdl55/changelog.gz \
         usr/share/bash-completion/completions/qdl55tool; do
  [ -f "$root/$f" ] || { echo "package: $f is missing" >&2; failed=1; }
done
# Every program in bin/ has its manual page; the desktop entry's icon is there.
for program in "$root"/usr/bin/*; do
  page="$root/usr/share/man/man1/$(basename "$program").1.gz"
  [ -f "$page" ] || { echo "package: no manual page for $(basename "$program")" >&2; failed=1; }
done
icon=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/qdl55.desktop")
ls "$root"/usr/share/icons/hicolor/*/apps/"$icon".png >/dev/null 2>&1 ||
  { echo "package: no icon $icon under share/icons/hicolor" >&2; failed=1; }
# The stripped tool still runs from the unpacked tree, on the packaged library.
if ! "$root/usr/bin/qdl55tool" list "$root/usr/share/qdl55/DEMO.tmb" | grep -q '  1  PIANO'; then
  echo "package: the unpacked qdl55tool does not list the demo library" >&2
  failed=1
fi
[ $failed -eq 0 ] || exit 1
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installs $(du -sk "$root/usr" | cut -f1) KiB"

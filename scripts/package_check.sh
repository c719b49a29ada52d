#!/usr/bin/env bash
# Builds the Debian package in a configured tree (default: build) the way
# scripts/package.sh does, the target package_deb (the programs, then cpack),
# has lintian check it (an error or a warning fails), and unpacks it into a
# throw-away root to check that the files land where the README says and that
# the unpacked editor finds them from any folder. Touches neither the system's
# files nor its dpkg database.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
version=$(sed -n 's/^project(qdl55 VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
deb="$build/qdl55_${version}_$(dpkg --print-architecture).deb"

rm -f "$deb"
cmake --build "$build" -j"$(nproc)" --target package_deb >"$build/package.log" || { tail -30 "$build/package.log"; exit 1; }
lintian --fail-on error,warning "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
failed=0
# The store's database library comes from the links, as every other one does.
dpkg-deb -f "$deb" Depends | grep -q 'libsqlite3-0' ||
  { echo "package: Depends does not name libsqlite3-0: $(dpkg-deb -f "$deb" Depends)" >&2; failed=1; }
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

# The unpacked editor, headless in a folder without its files: the title
# picture, the main screen, the Tone line and the help as in the launcher's
# work folder, and nothing written to the folder; Edit tone file leaves its
# tone file in the folder and the packaged one as it was; a file in neither
# place is named with both places.
for variable in $(env | sed -n 's/^\(QDL55_[A-Z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
runs="$root/runs"
mkdir -p "$runs/empty" "$runs/edit" "$runs/bare"
headless() {  # folder video keys program
  printf '%s\n' "$3" >"$runs/keys.txt"
  (cd "$1" && QDL55_SCREEN=headless QDL55_VIDEO=$2 QDL55_KEYS="$runs/keys.txt" QDL55_MODULE_STATE=none \
     XDG_DATA_HOME="$runs/data" XDG_STATE_HOME="$runs/state" "$4" >"$runs/out" 2>"$runs/err")
}
closing="Quodal 1.10 has terminated."
screens() {  # run
  echo "snap:$runs/$1-logo.png enter snap:$runs/$1-main.png n \"piano\" enter 0 enter + + enter" \
       "snap:$runs/$1-tone.png f1 snap:$runs/$1-help.png space space alt-f q y"
}
for run in empty work; do
  program="$root/usr/bin/qdl55"
  [ $run = work ] && program="$root/usr/bin/qdl55-start"
  headless "$runs/empty" vga "$(screens $run)" "$program" && status=0 || status=$?
  if [ $status -ne 0 ] || [ "$(cat "$runs/out")" != "$closing" ] || [ -s "$runs/err" ]; then
    echo "package: $(basename "$program") in an empty folder ended with $status: $(cat "$runs/out" "$runs/err")" >&2
    failed=1
  fi
  if [ -n "$(ls -A "$runs/empty")" ]; then
    echo "package: the unpacked editor wrote into the folder: $(ls -A "$runs/empty")" >&2
    failed=1
  fi
done
for screen in logo main tone help; do
  cmp -s "$runs/empty-$screen.png" "$runs/work-$screen.png" ||
    { echo "package: the $screen screen in an empty folder is not the work folder's" >&2; failed=1; }
done
headless "$runs/edit" hercules \
  'alt-t e 0 enter "1" enter "mine" enter "ty" enter "0" enter alt-f q' "$root/usr/bin/qdl55" || true
if ! cmp -s "$root/usr/share/qdl55/tone0.dat" "$build/tones/tone0.dat" ||
   [ "$(head -c 11 "$runs/edit/tone0.dat" 2>/dev/null | tail -c 4)" != MINE ]; then
  echo "package: Edit tone file did not leave tone0.dat in the folder and the packaged one as it was" >&2
  failed=1
fi
mv "$root/usr/share/qdl55/QDL55.HLP" "$runs/QDL55.HLP"
headless "$runs/bare" hercules 'f1 space alt-f q' "$root/usr/bin/qdl55" || true
mv "$runs/QDL55.HLP" "$root/usr/share/qdl55/QDL55.HLP"
told="qdl55: QDL55.HLP is neither in the current folder ($(cd "$runs/bare" && pwd -P)) nor in"
told="$told $(cd "$root/usr/share/qdl55" && pwd -P)"
if [ "$(cat "$runs/err")" != "$told" ]; then
  echo "package: a help file in neither place gave \"$(cat "$runs/err")\", not \"$told\"" >&2
  failed=1
fi

[ $failed -eq 0 ] || exit 1
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installs $(du -sk "$root/usr" | cut -f1) KiB"

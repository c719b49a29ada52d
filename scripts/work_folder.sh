#!/usr/bin/env bash
# Prepares the folder the editor works in: logo program, help file, data files.
# Usage: work_folder.sh BUILD_DIR WORK_DIR. Files the user already has are kept.
set -euo pipefail
build=$1
work=$2
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work"

# The logo program is always the build's: it is the program's, not the user's.
# A link, so that run on its own in a window it finds the build's window module.
ln -sfT "$(cd "$build" && pwd)/logo/qdl55lgo" "$work/qdl55lgo"
install -m 644 "$top/data/QDL55.HLP" "$work/QDL55.HLP"
for f in "$top"/data/*.dat "$top"/data/*.tmb; do
  [ -e "$f" ] || continue
  [ -e "$work/$(basename "$f")" ] || install -m 644 "$f" "$work/"
done
# The demo library is written by the build, from the library's own format code.
if [ -e "$build/data/DEMO.tmb" ] && [ ! -e "$work/DEMO.tmb" ]; then
  install -m 644 "$build/data/DEMO.tmb" "$work/DEMO.tmb"
fi
# Placeholder names for the internal tones, written by the build. A tone0.dat
# of the user's, in any letter case, is kept.
if [ -e "$build/tones/tone0.dat" ] && ! ls -A "$work" | grep -qix 'tone0\.dat'; then
  install -m 644 "$build/tones/tone0.dat" "$work/tone0.dat"
fi

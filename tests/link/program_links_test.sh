#!/bin/sh
# What each program brings in. No program loads SDL2, X11 or RtMidi at its
# start: the window and the sequencer ports are modules, loaded when they are
# used, and a headless run or the tool with the built-in module loads neither.
# qdl55tool opens no screen, so neither the window module nor the screen's
# code; it draws its sheets off the screen with the painter and the editor's
# drawing conventions, and holds nothing else of the editor's shell.
# qdl55lgo has no MIDI interface, so no MIDI backend at all, and keeps no
# history: the editor and the tool link the store (SQLite), it does not. Arguments: the
# editor, the tool, the logo program, the window and the sequencer module,
# the library of the drawing conventions, the libraries of the screen's code,
# a separator "--", and the libraries of the MIDI hardware and the store.
set -u
editor=$1 tool=$2 logo=$3 window_module=$4 sequencer_module=$5 drawing=$6
shift 6
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The host libraries a program loads at its start, its own and theirs.
loads() { ldd "$1" | awk '{print $1}'; }
# The host libraries a program names itself.
needs() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# The functions a binary or library defines itself (no inline copies).
defines() { nm -C --defined-only "$1" 2>/dev/null | awk '$2 == "T" { $1 = ""; $2 = ""; print }' | sort -u; }
# The names a module exports.
exports() { nm -D --defined-only "$1" | awk '{ print $3 }'; }

# The runs below take the machine settings they give, none of the caller's.
for variable in $(env | sed -n 's/^\(QDL55_[A-Z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
counts=""
: >"$scratch/empty.txt"
# Every object a run loads, by the dynamic loader's own account; the run's
# output goes to run.txt.
loaded_by_run() {
    (cd "$scratch" && env LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/ld" QDL55_MODULE_STATE=none QDL55_STORE=none "$@" >run.txt 2>&1)
    code=$?
    sed -n 's/.*file=\([^ ]*\) .*generating link map.*/\1/p' "$scratch"/ld.* | sed 's|.*/||' | sort -u
    rm -f "$scratch"/ld.*
    return $code
}

for program in "$editor" "$tool" "$logo"; do
    for lib in $(loads "$program" | grep -E '^lib(SDL2|X11|xcb|rtmidi|jack|asound|pulse)'); do
        fail "$(basename "$program") loads $lib at its start"
    done
done
for program in "$editor" "$tool"; do
    needs "$program" | grep -q '^libsqlite3' || fail "$(basename "$program") does not link SQLite (the store)"
done
needs "$logo" | grep -q '^libsqlite3' && fail "qdl55lgo links SQLite"
# libasound comes with SDL2's sound; the logo itself must not ask for it.
for lib in $(needs "$logo" | grep -E '^lib(rtmidi|jack|asound)'); do fail "qdl55lgo needs $lib"; done
needs "$window_module" | grep -q '^libSDL2' || fail "$(basename "$window_module") does not link SDL2"
needs "$sequencer_module" | grep -q '^librtmidi' || fail "$(basename "$sequencer_module") does not link RtMidi"
# Each exports its entry and none of the PC's code it holds.
for module in "$window_module:qdl55_window_module" "$sequencer_module:qdl55_sequencer_module"; do
    file=${module%:*} entry=${module#*:}
    exports "$file" | grep -qx "$entry" || fail "$(basename "$file") does not export $entry"
    leaked=$(nm -DC --defined-only "$file" | grep -c ' platform::')
    [ "$leaked" = 0 ] || fail "$(basename "$file") exports $leaked names of platform::"
done
# A program can load only a module whose file name it holds.
grep -q "$(basename "$window_module")" "$tool" && fail "qdl55tool can load the window module"
grep -q "$(basename "$sequencer_module")" "$logo" && fail "qdl55lgo can load the sequencer module"

# Runs that end at their first key wait (the logo program needs colour), and
# the tool's read from the built-in module.
headless="QDL55_SCREEN=headless QDL55_KEYS=$scratch/empty.txt"
modules='^(lib(SDL2|X11|rtmidi|jack|asound|pulse)|qdl55-)'
for run in "$editor:hercules" "$logo:vga"; do
    program=${run%:*} name=$(basename "${run%:*}")
    objects=$(loaded_by_run env $headless QDL55_VIDEO="${run#*:}" "$program")
    code=$?
    [ $code = 124 ] || fail "$name headless ended with $code, not at its key wait: $(cat "$scratch/run.txt")"
    for object in $(echo "$objects" | grep -E "$modules"); do fail "$name headless loads $object"; done
    counts="$counts $name headless: $(echo "$objects" | wc -l) objects,"
done
objects=$(loaded_by_run "$tool" read 1 -o part.syx) || fail "qdl55tool read 1: $(cat "$scratch/run.txt")"
for object in $(echo "$objects" | grep -E "$modules"); do fail "qdl55tool with the built-in module loads $object"; done
counts="$counts qdl55tool read: $(echo "$objects" | wc -l) objects,"
# A window of SDL's dummy driver needs no display; on an adapter the editor
# does not take it ends at once.
objects=$(loaded_by_run env QDL55_SCREEN=window SDL_VIDEODRIVER=dummy QDL55_VIDEO=cga "$editor") ||
    fail "the editor in a window ended with an error: $(cat "$scratch/run.txt")"
for want in "$(basename "$window_module")" libSDL2-2.0.so.0; do
    echo "$objects" | grep -qx "$want" || fail "the editor in a window did not load $want"
done
counts="$counts qdl55 window: $(echo "$objects" | wc -l) objects"

tool_symbols=$scratch/tool_symbols logo_symbols=$scratch/logo_symbols room=$scratch/room
defines "$tool" > "$tool_symbols"
defines "$logo" > "$logo_symbols"
shell_names() { nm -C --defined-only "$1" | sed -n 's/^[0-9a-f]* [A-Za-z] \(shell::.*\)/\1/p' | sort -u; }
shell_names "$drawing" > "$room"
[ -s "$room" ] || fail "$drawing defines no shell:: names"
others=$(shell_names "$tool" | comm -23 - "$room")
[ -z "$others" ] || fail "qdl55tool holds shell:: names besides the drawing conventions: $(echo "$others" | head -3 | tr '\n' ';')"
against=$tool_symbols name=qdl55tool
for library in "$@"; do
    if [ "$library" = -- ]; then against=$logo_symbols name=qdl55lgo; continue; fi
    defines "$library" > "$room"
    [ -s "$room" ] || fail "$library defines no functions (not a library?)"
    common=$(comm -12 "$against" "$room" | head -3)
    [ -z "$common" ] || fail "$name links code of $(basename "$library"):$(echo "$common" | tr '\n' ';')"
done
[ $failed = 0 ] && echo "loaded:$counts"
exit $failed

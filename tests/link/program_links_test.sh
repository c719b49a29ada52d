#!/bin/sh
# What each program brings in: qdl55tool has no screen, so neither the window
# system nor any drawing code; qdl55lgo has no MIDI interface, so no MIDI
# backend. Arguments: the two programs, then the libraries of drawing code,
# a separator "--", and the libraries of the MIDI hardware.
set -u
tool=$1 logo=$2
shift 2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The host libraries a program loads, its own and theirs.
loads() { ldd "$1" | awk '{print $1}'; }
# The host libraries a program names itself.
needs() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# The functions a binary or library defines itself (no inline copies).
defines() { nm -C --defined-only "$1" 2>/dev/null | awk '$2 == "T" { $1 = ""; $2 = ""; print }' | sort -u; }

for lib in $(loads "$tool" | grep -E '^lib(SDL2|X11|png)'); do fail "qdl55tool loads $lib"; done
for lib in $(loads "$logo" | grep -E '^lib(rtmidi|jack)'); do fail "qdl55lgo loads $lib"; done
# libasound comes with SDL2's sound; the logo itself must not ask for it.
for lib in $(needs "$logo" | grep -E '^lib(rtmidi|jack|asound)'); do fail "qdl55lgo needs $lib"; done

tool_symbols=$(mktemp) logo_symbols=$(mktemp) room=$(mktemp)
trap 'rm -f "$tool_symbols" "$logo_symbols" "$room"' EXIT
defines "$tool" > "$tool_symbols"
defines "$logo" > "$logo_symbols"
nm -C "$tool" | grep -q ' shell::' && fail "qdl55tool holds shell:: symbols: $(nm -C "$tool" | grep -c ' shell::')"
against=$tool_symbols name=qdl55tool
for library in "$@"; do
    if [ "$library" = -- ]; then against=$logo_symbols name=qdl55lgo; continue; fi
    defines "$library" > "$room"
    [ -s "$room" ] || fail "$library defines no functions (not a library?)"
    common=$(comm -12 "$against" "$room" | head -3)
    [ -z "$common" ] || fail "$name links code of $(basename "$library"):$(echo "$common" | tr '\n' ';')"
done
[ $failed = 0 ] && echo "qdl55tool: $(loads "$tool" | wc -l) libraries, qdl55lgo: $(loads "$logo" | wc -l)"
exit $failed

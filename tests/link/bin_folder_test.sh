#!/bin/sh
# The links the run and test commands leave in bin/: made by
# scripts/bin_folder.sh, here into a scratch folder. Each names the build's
# program, and through it the programs find what they find when started by
# their own path: the window module beside the build's file, and the editor
# its logo program in a work folder prepared as the run command does.
# Arguments: the project folder, the build folder, the editor, the tool and
# the logo program as built.
set -u
top=$1 build=$2 editor=$3 tool=$4 logo=$5
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for variable in $(env | sed -n 's/^\(QDL55_[A-Z0-9_]*\)=.*/\1/p'); do unset "$variable"; done
export QDL55_MODULE_STATE=none QDL55_STORE=none
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bin="$scratch/bin"

"$top/scripts/bin_folder.sh" "$build" "$bin" || fail "bin_folder.sh ended with $?"
[ "$(ls "$bin" | tr '\n' ' ')" = "qdl55 qdl55lgo qdl55tool " ] || fail "bin holds: $(ls "$bin" | tr '\n' ' ')"
for pair in "qdl55 $editor" "qdl55tool $tool" "qdl55lgo $logo"; do
    set -- $pair
    [ -L "$bin/$1" ] || fail "bin/$1 is not a link"
    [ "$(readlink -f "$bin/$1")" = "$(readlink -f "$2")" ] || fail "bin/$1 names $(readlink -f "$bin/$1"), not $2"
    out=$(PATH="$bin:$PATH" "$1" --version) || fail "$1 --version through the link ended with $?"
    [ "$out" = "$1 $(echo "$out" | cut -d' ' -f2)" ] || fail "$1 --version through the link: $out"
done

# A second run replaces the links and keeps what else is in the folder.
: >"$bin/mine"
ln -sfT /nowhere "$bin/qdl55tool"
"$top/scripts/bin_folder.sh" "$build" "$bin" || fail "bin_folder.sh ended with $? the second time"
[ "$(readlink -f "$bin/qdl55tool")" = "$(readlink -f "$tool")" ] || fail "a second run left bin/qdl55tool naming $(readlink "$bin/qdl55tool")"
[ -e "$bin/mine" ] || fail "a second run removed a file of the user's"

# The window module, found from the program's own file: on an adapter neither
# program takes, both end at once, after the window opened.
window="QDL55_SCREEN=window SDL_VIDEODRIVER=dummy QDL55_VIDEO=cga"
out=$(cd "$scratch" && env $window "$bin/qdl55" 2>&1)
code=$?
[ $code -eq 0 ] && echo "$out" | grep -q "not supported" || fail "bin/qdl55 in a window ended with $code: $out"
out=$(cd "$scratch" && env $window "$bin/qdl55lgo" 2>&1)
code=$?
[ $code -eq 255 ] && echo "$out" | grep -q "EGA required" || fail "bin/qdl55lgo in a window ended with $code: $out"

# The editor through the link in a work folder: the logo takes the first key
# (without it the editor ends at once with exit code 1), the menu quits.
"$top/scripts/work_folder.sh" "$build" "$scratch/work" || fail "work_folder.sh ended with $?"
printf 'x alt-f q\n' >"$scratch/keys.txt"
out=$(cd "$scratch/work" && QDL55_SCREEN=headless QDL55_KEYS="$scratch/keys.txt" "$bin/qdl55" 2>&1)
code=$?
[ $code -eq 0 ] && [ "$out" = "Quodal 1.10 has terminated." ] || fail "bin/qdl55 in the work folder ended with $code: $out"

exit $failed

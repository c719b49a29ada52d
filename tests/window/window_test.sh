#!/usr/bin/env bash
# The window front-end end to end, under Xvfb: real X key events typed into
# the demo's window must give the same picture as the same keys headless; the
# picture must follow a resize and full screen and back; Esc ends the demo with 0, the window's close
# request with 3; without any display the demo says so in one line, code 1.
# The editor's logo, a program of its own, shows in the editor's window and
# takes the key typed there.
#
#   window_test.sh GRAPHICS_DEMO WINDOW_COMPARE WINDOW_CLOSE QDL55 QDL55LGO
set -uo pipefail

demo=$1
compare=$2
close_tool=$3
editor=$4
logo=$5

for tool in Xvfb xdotool xwd; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (Debian packages xvfb, xdotool, x11-apps)"
    exit 77
  fi
done

work=$(mktemp -d)
# The runs keep their state and data here, none of the user's.
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" QDL55_MODULE_STATE=none QDL55_STORE=none
xvfb_pid=
demo_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT

passes=0
failures=0
pass() {
  echo "ok: $*"
  passes=$((passes + 1))
}
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs "${@:2}" every 50 ms until it succeeds, for at most $1 seconds: the
# bound is there for a program that is broken, not for a slow machine.
poll() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

ended() { ! kill -0 "$1" 2>/dev/null; }

# Waits up to $2 seconds for process $1 to end; leaves its exit code in $exit_code.
wait_exit() {
  local pid=$1
  if ! poll "$2" ended "$pid"; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    exit_code=timeout
  else
    wait "$pid"
    exit_code=$?
  fi
  demo_pid=
}

show_log() {
  echo "--- demo's standard error:"
  cat "$work/err"
}

# The same keys, as xdotool names them and as a key script does, in two
# rounds: the BIOS buffer holds 15 keys, and a slow demo may not keep up.
x_keys_1=(a b z 1 2 shift+p shift+1 minus ctrl+c alt+x)
script_keys_1='a b z 1 2 P ! - ctrl-c alt-x'
x_keys_2=(F1 F10 Up Right Prior BackSpace Return)
script_keys_2='f1 f10 up right pgup backspace enter'

# --- No display at all.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER QDL55_SCREEN=window "$demo" >"$work/out" 2>"$work/err"
code=$?
lines=$(wc -l <"$work/err")
if [ "$code" -ne 1 ] || [ "$lines" -ne 1 ]; then
  fail "without a display: exit code $code (want 1), $lines lines on standard error (want 1)"
  show_log
else
  pass "without a display: $(cat "$work/err")"
fi

# --- The headless reference picture.
printf '%s snap:%s %s snap:%s esc\n' "$script_keys_1" "$work/round1.png" "$script_keys_2" "$work/round2.png" \
  >"$work/keys.txt"
QDL55_SCREEN=headless QDL55_KEYS="$work/keys.txt" "$demo" >"$work/out" 2>"$work/err"
code=$?
if [ "$code" -ne 0 ] || [ ! -s "$work/round1.png" ] || [ ! -s "$work/round2.png" ]; then
  fail "headless run: exit code $code, snapshots: $(cd "$work" && ls ./*.png 2>/dev/null)"
  show_log
  exit 1
fi

# --- An X server of our own, on a display number it picks itself.
exec 3>"$work/display"
# No auto-repeat: on a loaded machine xdotool can hold a key down past the
# repeat delay, and the server would type it again. No reset when the last
# client leaves: a program starting during one cannot connect.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -r -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
if ! poll 10 test -s "$work/display"; then
  echo "FAIL: Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# Leaves in $window the visible window named $1 of process $demo_pid.
find_window() {
  window=$(xdotool search --all --onlyvisible --pid "$demo_pid" --name "$1" 2>/dev/null | head -n1)
  [ -n "$window" ]
}

# Starts program $1 (the demo unless given) in the window named $2. The window
# is looked for by the new process's id too: the server may not yet have taken
# down the window of the program that ended before it.
start_demo() {
  QDL55_SCREEN=window "${1:-$demo}" >"$work/out" 2>"$work/err" &
  demo_pid=$!
  if ! poll 20 find_window "^${2:-graphics_demo}\$"; then
    echo "FAIL: the demo's window did not appear"
    show_log
    exit 1
  fi
}

# Whether a dump of the window agrees with snapshot $1; the report goes to compare.txt.
window_agrees() {
  xwd -id "$window" -silent >"$work/window.xwd" && "$compare" "$work/window.xwd" "$1" >"$work/compare.txt" 2>&1
}
# Waits up to ten seconds for the window to agree with snapshot $1 (the demo
# draws at its own pace); the last comparison's report stays in compare.txt.
window_matches() { poll 10 window_agrees "$1"; }

# --- Keys typed into the window.
start_demo
xdotool windowfocus --sync "$window"
for round in 1 2; do
  keys_name="x_keys_$round[@]"
  xdotool key --delay 30 "${!keys_name}"
  if window_matches "$work/round$round.png"; then
    pass "typed keys, round $round: $(tail -n1 "$work/compare.txt")"
  else
    fail "after round $round of keys the window does not show the headless picture:"
    cat "$work/compare.txt"
    show_log
  fi
done

# A window wider than 4:3: the picture keeps its shape, black bars beside it.
xdotool windowsize --sync "$window" 1100 700
if window_matches "$work/round2.png"; then
  pass "resized: $(head -n1 "$work/compare.txt")"
else
  fail "after the resize the window does not show the picture in 4:3:"
  cat "$work/compare.txt"
fi

# Alt-Enter on an X server without a window manager: full screen is the whole
# display with the picture letterboxed in it, and a second Alt-Enter puts the
# window back where it was, in the size it had.
geometry() {
  local WIDTH HEIGHT X Y WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "${WIDTH}x${HEIGHT} at $X,$Y"
}
has_geometry() { [ "$(geometry)" = "$1" ]; }
# Waits up to ten seconds for the window to have geometry $1.
geometry_becomes() { poll 10 has_geometry "$1"; }
windowed=$(geometry)
display_size=$(xdotool getdisplaygeometry | tr ' ' x)
xdotool key alt+Return
if ! geometry_becomes "$display_size at 0,0"; then
  fail "after Alt-Enter the window is $(geometry), not the display's $display_size at 0,0"
elif window_matches "$work/round2.png"; then
  pass "full screen: $(head -n1 "$work/compare.txt")"
else
  fail "in full screen the window does not show the picture in 4:3:"
  cat "$work/compare.txt"
fi
xdotool key alt+Return
if ! geometry_becomes "$windowed"; then
  fail "after a second Alt-Enter the window is $(geometry), not $windowed as before"
elif window_matches "$work/round2.png"; then
  pass "back from full screen: $(head -n1 "$work/compare.txt")"
else
  fail "back from full screen the window does not show the picture in 4:3:"
  cat "$work/compare.txt"
fi

xdotool key Escape
wait_exit "$demo_pid" 10
if [ "$exit_code" != 0 ]; then
  fail "after Esc the demo ended with $exit_code (want 0)"
  show_log
else
  pass "Esc ends the demo with 0"
fi

# --- Hercules: 720 x 348 in two colours, in the same 4:3 frame, here of a
# window taller than 4:3 (black bars above and below).
printf '%s snap:%s esc\n' "$script_keys_1" "$work/hercules.png" >"$work/keys.txt"
QDL55_VIDEO=hercules QDL55_SCREEN=headless QDL55_KEYS="$work/keys.txt" "$demo" >"$work/out" 2>"$work/err" ||
  fail "headless run on Hercules: exit code $?"
QDL55_VIDEO=hercules start_demo
xdotool windowsize --sync "$window" 760 860
xdotool windowfocus --sync "$window"
xdotool key --delay 30 "${x_keys_1[@]}"
if window_matches "$work/hercules.png"; then
  pass "Hercules: $(head -n1 "$work/compare.txt")"
else
  fail "on Hercules the window does not show the headless picture:"
  cat "$work/compare.txt"
  show_log
fi
xdotool key Escape
wait_exit "$demo_pid" 10
if [ "$exit_code" != 0 ]; then
  fail "on Hercules, after Esc the demo ended with $exit_code (want 0)"
  show_log
fi

# --- The window's close button: a quit request the program's key read returns.
start_demo
"$close_tool" "$window"
wait_exit "$demo_pid" 10
if [ "$exit_code" != 3 ]; then
  fail "after the close request the demo ended with $exit_code (want 3)"
  show_log
else
  pass "the close request ends the demo with 3"
fi

# --- The speaker: a square wave of the tone's pitch, as long as the tone lasts.
# SDL's disk driver stands in for a sound card: it takes the samples in real
# time and writes them to a file (16-bit, mono, at the rate the window asked).
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" start_demo
xdotool windowfocus --sync "$window"
xdotool key s Escape   # the demo takes Esc once the tone has ended
wait_exit "$demo_pid" 10
measure=$(od -An -v -td2 -w2 "$work/sound.raw" 2>/dev/null | awk '
  { s = $1 + 0
    if (s != 0) { n++; if (s > peak) peak = s; if (last != 0 && (s > 0) != (last > 0)) flips++; last = s } }
  END { if (n == 0) { print "silent"; exit }
        printf "%.0f Hz %.0f ms amplitude %d\n", flips / 2 / (n / 44100), n / 44.1, peak }')
read -r hz _ ms _ _ amplitude <<<"$measure"
if [ "$exit_code" != 0 ] || [ "$measure" = silent ] || [ "$hz" -lt 430 ] || [ "$hz" -gt 450 ] ||
   [ "$ms" -lt 200 ] || [ "$ms" -gt 500 ] || [ "$amplitude" -lt 1000 ]; then
  fail "the tone of 440 Hz for 300 ms came out as: $measure (demo exit code $exit_code)"
  show_log
else
  pass "the speaker: $measure"
fi

# --- The editor's logo: a program the editor starts, drawing in the editor's
# window and waiting there for its key; Enter ends it, the main screen follows.
mkdir "$work/editor"
cp "$logo" "$work/editor/qdl55lgo"
echo "snap:$work/logo.png enter snap:$work/main.png alt-f q" >"$work/keys.txt"
(cd "$work/editor" && QDL55_SCREEN=headless QDL55_KEYS="$work/keys.txt" "$editor" >"$work/out" 2>"$work/err") ||
  fail "the editor headless: exit code $?"
pushd "$work/editor" >/dev/null
start_demo "$editor" qdl55
popd >/dev/null
xdotool windowfocus --sync "$window"
# The logo empties the type-ahead buffer as its key wait begins, as a DOS
# program does, so an Enter typed while it still polls after drawing is lost:
# Enter is typed again until the main screen shows, which ignores Enter.
enters=0
logo_took_enter() {
  xdotool key Return
  enters=$((enters + 1))
  for _ in $(seq 10); do
    window_agrees "$work/main.png" && return 0
    sleep 0.05
  done
  return 1
}
if window_matches "$work/logo.png"; then
  if poll 10 logo_took_enter; then
    pass "the logo in the editor's window took Enter (typed $enters times): $(tail -n1 "$work/compare.txt")"
  else
    fail "after Enter the editor's window does not show its main screen:"
    cat "$work/compare.txt"
    show_log
  fi
else
  fail "the editor's window does not show the logo:"
  cat "$work/compare.txt"
  show_log
fi
xdotool key alt+f q
wait_exit "$demo_pid" 10
if [ "$exit_code" != 0 ] || [ "$(wc -l <"$work/out")" -ne 1 ]; then
  fail "File, Quit ended the editor with $exit_code (want 0) and $(wc -l <"$work/out") lines (want its closing line)"
  show_log
else
  pass "File, Quit ends the editor with 0 and its closing line"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]

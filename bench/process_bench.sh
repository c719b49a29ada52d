#!/usr/bin/env bash
# Whole-process figures of the editor: start to the first key wait (headless,
# Hercules) and the shared objects a run loads, peak memory of a headless
# session through every box and menu, peak memory under a flood on MIDI IN and
# CPU with a device at its end of input (in a window without a display), CPU
# used while it waits for a key in a window under Xvfb, the time from a change
# on the frame buffer to its frame in the window, and a window session
# (bench/window_session.sh).
# Usage: bench/process_bench.sh [build folder] [runs] [flood]
# (with "flood", only the flood on MIDI IN)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-50}
qdl55="$build/editor/qdl55"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/data/DEMO.tmb" "$build/tones/tone0.dat" "$top/data/QDL55.HLP" "$work/"
cd "$work"
# The built-in module's file in the user's state folder is the user's.
export QDL55_MODULE_STATE=none QDL55_STORE=none
only=${3:-}

# Nanoseconds on a CPU, summed over the threads of process $1.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
# The flood's peak memory after 30 s, and its CPU from the second to the 30th.
# The address space is capped so that a flood that is not held off fails the
# run instead of taking the machine's memory.
flood() {
  SDL_VIDEODRIVER=dummy QDL55_VIDEO=hercules QDL55_MIDI=device:/dev/zero \
    /usr/bin/prlimit --as=$((4 << 30)) "$qdl55" >/dev/null 2>&1 &
  local pid=$!
  sleep 2
  local before after
  before=$(cpu_ns $pid)
  sleep 28
  after=$(cpu_ns $pid)
  peak=$(awk '/^VmHWM/ { print $2 }' /proc/$pid/status 2>/dev/null || true)
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  if [ -n "$peak" ] && [ -n "$after" ]; then
    echo "peak memory after 30 s of QDL55_MIDI=device:/dev/zero, waiting for a key: $((peak / 1024)).$(( (peak % 1024) * 10 / 1024 )) MB (target 30 MB)"
    # used ns of 28 s, in thousandths of a per cent: used / 28 / 10^9 * 10^5.
    local milli=$(((after - before) / 280000))
    echo "CPU during that flood, seconds 2 to 30: $((milli / 1000)).$(printf '%03d' $((milli % 1000)))% of one core (target 5 %)"
  else
    echo "QDL55_MIDI=device:/dev/zero: the editor ended within 30 s (over the 4 GB cap?)"
  fi
}
if [ "$only" = flood ]; then
  flood
  exit 0
fi

# Start to the first key wait: with no keys the program ends there (code 124).
# The clock is the shell's own (microseconds): a date(1) run for each reading
# would be timed too, and costs about as much as the editor's start.
: >empty.txt
times=()
for ((i = 0; i < runs; i++)); do
  start=${EPOCHREALTIME/[.,]/}
  QDL55_SCREEN=headless QDL55_VIDEO=hercules QDL55_KEYS=empty.txt "$qdl55" 2>/dev/null && code=0 || code=$?
  end=${EPOCHREALTIME/[.,]/}
  [ "$code" -eq 124 ] || { echo "start-up run ended with $code, not 124" >&2; exit 1; }
  times+=($((end - start)))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start to first key wait (headless, Hercules), $runs runs: median $((sorted[runs / 2] / 1000)).$(printf '%03d' $((sorted[runs / 2] % 1000))) ms, min $((sorted[0] / 1000)).$(printf '%03d' $((sorted[0] % 1000))) ms (target 2 ms)"
# The shared objects the dynamic loader maps for a run: headless, and in a
# window of SDL's dummy driver (no display needed) on an adapter the editor
# does not take, so that it ends at once.
objects() { { LD_DEBUG=files "$@" 2>&1 >/dev/null || true; } | grep -c 'generating link map'; }
echo "shared objects loaded: headless $(QDL55_SCREEN=headless QDL55_VIDEO=hercules QDL55_KEYS=empty.txt objects "$qdl55"), in a window $(SDL_VIDEODRIVER=dummy QDL55_VIDEO=cga objects "$qdl55")"

# Peak memory through every box, every menu, help, a library and the MIDI link.
cat >session.txt <<'KEYS'
f1 esc
alt-f esc alt-m esc alt-t esc alt-o esc
n enter enter enter enter enter enter
l enter enter enter enter enter
p enter enter enter enter enter enter enter enter enter enter
v enter enter enter enter enter enter enter enter enter enter
e enter enter enter enter enter enter enter enter enter enter
alt-f o "DEMO" enter
alt-f l enter
alt-t t "0" enter esc
alt-m r "1" enter
alt-m r "9" enter space
alt-m s "2" enter
alt-o a "3" enter l + enter enter enter alt-o s
alt-f a "copy" enter
alt-f s
alt-f n "newlib" enter
alt-t a "5" enter "1" enter "name" enter "type" enter enter
alt-t e "0" enter "2" enter "other" enter "type" enter enter
alt-o l
alt-f q y
KEYS
for video in hercules vga; do
  [ "$video" = vga ] && { [ -x "$build/logo/qdl55lgo" ] && cp "$build/logo/qdl55lgo" . || continue; }
  # Each session on the files as they were (the session makes files of its own).
  rm -f ./*.tmb tone5.dat
  cp "$build/data/DEMO.tmb" "$build/tones/tone0.dat" .
  # In colour mode the logo comes first and waits for its key.
  { [ "$video" = vga ] && echo enter; cat session.txt; } >keys.txt
  QDL55_SCREEN=headless QDL55_VIDEO=$video QDL55_KEYS=keys.txt /usr/bin/time -f '%M' -o rss.txt "$qdl55" >/dev/null
  echo "peak memory, headless session through every box and menu ($video): $(($(cat rss.txt) / 1024)).$(( ($(cat rss.txt) % 1024) * 10 / 1024 )) MB (target 20 MB)"
done

# MIDI IN that never ends or has ended, while the editor waits for a key in a
# window of SDL's dummy driver (no display needed).
flood
for midi in device:/dev/null module; do
  SDL_VIDEODRIVER=dummy QDL55_VIDEO=hercules QDL55_MIDI=$midi "$qdl55" >/dev/null 2>&1 &
  pid=$!
  sleep 2
  before=$(cpu_ns $pid)
  sleep 10
  after=$(cpu_ns $pid)
  kill $pid
  wait $pid 2>/dev/null || true
  milli=$(((after - before) / 100000))
  echo "CPU while waiting for a key with QDL55_MIDI=$midi (dummy window, 10 s): $((milli / 1000)).$(printf '%03d' $((milli % 1000)))% of one core"
done

# CPU while waiting for a key in the window for 10 s.
if command -v xvfb-run >/dev/null; then
  cat >idle.sh <<IDLE
#!/usr/bin/env bash
QDL55_VIDEO=hercules "$qdl55" >/dev/null 2>&1 &
pid=\$!
sleep 2
# Nanoseconds on a CPU, summed over the program's threads.
ticks() { cat /proc/\$pid/task/*/schedstat | awk '{ s += \$1 } END { printf "%.0f\\n", s }'; }
before=\$(ticks)
sleep 10
after=\$(ticks)
kill \$pid
wait \$pid 2>/dev/null || true
echo "\$before \$after"
IDLE
  chmod +x idle.sh
  read -r before after < <(xvfb-run -a -s "-screen 0 1024x768x24" ./idle.sh)
  used=$((after - before))
  # used ns of 10 s, in thousandths of a per cent: used / 10^10 * 10^5.
  milli=$((used / 100000))
  echo "CPU while waiting for a key in the window (Xvfb, 10 s): $((milli / 1000)).$(printf '%03d' $((milli % 1000)))% of one core, $((used / 1000000)) ms on a CPU (target 0.5 %)"
  # A change on the frame buffer to its frame in the window.
  [ -x "$build/bench/window_latency" ] &&
    QDL55_VIDEO=vga xvfb-run -a -s "-screen 0 1024x768x24" "$build/bench/window_latency"
  xvfb-run -a -s "-screen 0 1024x768x24" "$top/bench/window_session.sh" "$qdl55" "$build/logo/qdl55lgo"
else
  echo "xvfb-run not installed: no window figures"
fi

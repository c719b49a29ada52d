#!/usr/bin/env bash
# The editor in a window on an X server of its own (run it under xvfb-run):
# CPU per key presented, threads and peak memory of a session that also goes
# full screen and back, and CPU while the logo waits for its key.
# Usage: xvfb-run -a -s "-screen 0 1024x768x24" bench/window_session.sh QDL55 QDL55LGO [keys]
set -euo pipefail
qdl55=$1
logo=$2
pairs=${3:-100}
for tool in xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool not installed: no window session figures"; exit 0; }
done
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# Nanoseconds on a CPU, summed over the threads of process $1.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
status_field() { awk -v f="$2:" '$1 == f { print $2 }' /proc/"$1"/status; }
mb() { echo "$(($1 / 1024)).$((($1 % 1024) * 10 / 1024)) MB"; }
# The CPU of process $1 once it has stopped using any for a tenth of a second.
settled_cpu_ns() {
  local last now
  last=$(cpu_ns "$1")
  for _ in $(seq 50); do
    sleep 0.1
    now=$(cpu_ns "$1")
    [ "$now" = "$last" ] && break
    last=$now
  done
  echo "$now"
}
start_editor() {
  "$qdl55" >/dev/null 2>&1 &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^qdl55$' | head -n1)
  [ -n "$window" ] || { echo "the editor's window did not appear" >&2; exit 1; }
  xdotool windowfocus --sync "$window"
}
stop_editor() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

# Keys that each open or close the File menu: a box drawn or the screen under
# it put back, and a frame presented for each.
keys=()
for ((i = 0; i < pairs; i++)); do keys+=(alt+f Escape); done
QDL55_VIDEO=hercules start_editor
sleep 1
before=$(settled_cpu_ns "$pid")
xdotool key --delay 20 "${keys[@]}"
after=$(settled_cpu_ns "$pid")
count=${#keys[@]}
us=$(((after - before) / count / 1000))
echo "CPU per key presented in the window (Xvfb, $count keys opening and closing a menu): $((us / 1000)).$(printf '%03d' $((us % 1000))) ms (target 1 ms)"
echo "threads of the editor in the window: $(status_field "$pid" Threads)"
for _ in 1 2; do
  xdotool key alt+Return
  sleep 1
done
echo "peak memory of the window session, full screen and back included: $(mb "$(status_field "$pid" VmHWM)") (target 40 MB)"
stop_editor

# The logo waits for its key: the editor serves its keyboard meanwhile.
cp "$logo" ./qdl55lgo
QDL55_VIDEO=vga start_editor
sleep 2
logo_pid=$(cat /proc/"$pid"/task/*/children)
logo_pid=${logo_pid%% *}   # the one child: the logo
before=$(cpu_ns "$pid")
logo_before=$(cpu_ns "$logo_pid")
sleep 10
after=$(cpu_ns "$pid")
logo_after=$(cpu_ns "$logo_pid")
percent() { local milli=$((($2 - $1) / 100000)); echo "$((milli / 1000)).$(printf '%03d' $((milli % 1000)))%"; }
echo "CPU while the logo waits for its key (Xvfb, 10 s): the editor $(percent "$before" "$after"), the logo $(percent "$logo_before" "$logo_after") of one core"
stop_editor

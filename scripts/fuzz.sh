#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) in
# build-fuzz and runs each for a bounded time from its seed corpus in
# fuzz/corpus/<target>. Usage: scripts/fuzz.sh [seconds per target, default 20]
# A finding ends the script with an error; its input is in build-fuzz/findings.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build="$top/build-fuzz"
targets=(library tones help timbre_read picture key_script midi_assembler module_state machine_settings json_import syx_import)

cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQDL55_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}" >"$build/build.log" || { tail -30 "$build/build.log"; exit 1; }

mkdir -p "$build/findings"
status=0
for t in "${targets[@]}"; do
  # New inputs go into a scratch copy: the seeds in the repository stay small.
  corpus=$(mktemp -d)
  cp "$top/fuzz/corpus/$t/"* "$corpus/"
  max_len=4096
  [ "$t" = library ] && max_len=10240     # a full library of 160 records and a bit
  [ "$t" = timbre_read ] && max_len=600   # the interface's receive buffer holds 1024 bytes
  [ "$t" = json_import ] && max_len=16384  # a few records, or many problems
  [ "$t" = syx_import ] && max_len=12000   # more timbres than a library holds
  # The import checks its own bound on memory; a single allocation past this
  # one is a finding even before it is used.
  limits=()
  case "$t" in json_import|syx_import) limits=(-malloc_limit_mb=16) ;; esac
  echo "== $t: $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -max_len="$max_len" ${limits[@]+"${limits[@]}"} \
      -artifact_prefix="$build/findings/$t-" -print_final_stats=1 "$corpus" 2>"$build/findings/$t.log"; then
    echo "$t: finding, see $build/findings/$t.log"
    tail -40 "$build/findings/$t.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/findings/$t.log" || true
  fi
  rm -rf "$corpus"
done
exit $status

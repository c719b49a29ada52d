#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: a normal build, then the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# MIDI tests under ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/packages.sh" --test
jobs=$(nproc)

# BUILD_TESTING=ON: also when the folder was configured without the tests before.
BUILD_DIR="$top/build" "$top/scripts/build.sh" -DQDL55_WERROR=ON -DBUILD_TESTING=ON
"$top/scripts/bin_folder.sh" "$top/build" "$top/bin"   # as the run command leaves them
ctest --test-dir "$top/build" --output-on-failure -j"$jobs"

BUILD_DIR="$top/build-asan" BUILD_TYPE=Debug "$top/scripts/build.sh" -DQDL55_WERROR=ON \
  -DBUILD_TESTING=ON -DQDL55_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-asan" --output-on-failure -j"$jobs"

# The MIDI link and the platform's devices once more under ThreadSanitizer:
# the interrupt thread, the cable's thread, the module and the signals' thread
# meet the program there.
cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DQDL55_WERROR=ON -DBUILD_TESTING=ON \
  -DQDL55_SANITIZE=thread >/dev/null
cmake --build "$top/build-tsan" -j"$jobs" --target midi_tests jack_tests platform_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$top/build-tsan" --output-on-failure -j"$jobs" -L 'threads'

# Last, the fuzz targets from their seed corpora, 20 s each (about three
# minutes with the build), so that CI stays within its time.
"$top/scripts/fuzz.sh" 20

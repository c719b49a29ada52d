#!/usr/bin/env bash
# Sets everything up, checks the layout of the C++ files, and runs the whole
# test suite: a normal build, then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# MIDI tests under ThreadSanitizer.
#
# Each stage says what it does in a few lines: a build shows its compiler's
# messages (its progress goes to build.log in its folder), a test run the
# tests that failed or did not run, each failure with its whole output, and
# ctest's summary (every line goes to ctest.log in its folder).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/packages.sh" --test
jobs=$(nproc)

stage() { echo "== $*"; }

# First, in seconds, the layout: every C++ file of the tree as the root's
# .clang-format lays it out, checked with the clang-format the packages script
# installs. A drifted file fails the run with its name, before any build.
stage "format: clang-format $(clang-format --version | sed -n 's/.*version \([0-9.]*\).*/\1/p')"
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  sources=$(git -C "$top" ls-files -- '*.cpp' '*.h')
else   # an unpacked source tarball
  sources=$(cd "$top" && find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||')
fi
# One clang-format for all files; each drift it finds names the file first.
status=0
output=$(cd "$top" && tr '\n' '\0' <<<"$sources" | xargs -0 clang-format --dry-run -Werror 2>&1) || status=$?
drifted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$output" | sort -u)
if [ -n "$drifted" ]; then
  echo "Not laid out as the root's .clang-format says (clang-format -i FILE lays it out):" >&2
  sed 's/^/  /' <<<"$drifted" >&2
  exit 1
elif [ $status -ne 0 ]; then   # clang-format itself failed: its own words
  echo "$output" >&2
  exit 1
fi

# Builds with scripts/build.sh into $1, the other arguments going to cmake.
build() {
  local folder=$1
  shift
  mkdir -p "$folder"
  BUILD_DIR="$folder" "$top/scripts/build.sh" "$@" >"$folder/build.log"
}
# Runs ctest in $1 with the other arguments; the lines of passed tests are
# left out and the dots that pad a test's name cut to one blank.
run_tests() {
  local folder=$1
  shift
  ctest --test-dir "$folder" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$folder/ctest.log" |
    sed -E '/^ *Start +[0-9]+: /d; /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/d; s/ \.{3,}/ /'
}

# BUILD_TESTING=ON: also when the folder was configured without the tests before.
stage "build: build (log in build/build.log)"
build "$top/build" -DQDL55_WERROR=ON -DBUILD_TESTING=ON
"$top/scripts/bin_folder.sh" "$top/build" "$top/bin"   # as the run command leaves them
stage "tests: build"
run_tests "$top/build"

stage "build: build-asan, AddressSanitizer and UndefinedBehaviorSanitizer (log in build-asan/build.log)"
BUILD_TYPE=Debug build "$top/build-asan" -DQDL55_WERROR=ON -DBUILD_TESTING=ON -DQDL55_SANITIZE=address,undefined
stage "tests: build-asan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests "$top/build-asan"

# The MIDI link and the platform's devices once more under ThreadSanitizer:
# the interrupt thread, the cable's thread, the module and the signals' thread
# meet the program there.
stage "build: build-tsan, ThreadSanitizer, the MIDI and platform tests (log in build-tsan/build.log)"
cmake -S "$top" -B "$top/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DQDL55_WERROR=ON -DBUILD_TESTING=ON \
  -DQDL55_SANITIZE=thread >/dev/null
cmake --build "$top/build-tsan" -j"$jobs" --target midi_tests jack_tests platform_tests >"$top/build-tsan/build.log"
stage "tests: build-tsan, label threads"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_tests "$top/build-tsan" -L 'threads'

# Last, the fuzz targets from their seed corpora, 20 s each (about three
# minutes with the build), so that CI stays within its time.
stage "fuzz: 20 s a target (build log in build-fuzz/build.log)"
"$top/scripts/fuzz.sh" 20

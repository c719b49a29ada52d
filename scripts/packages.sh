#!/usr/bin/env bash
# The Debian packages the editor is built and tested with. Installs the missing
# ones when run as root; otherwise prints the apt-get line and stops.
set -euo pipefail

# jackd2 with libjack-jackd2-dev: librtmidi-dev alone pulls in JACK 1's libjack-dev,
# which cannot stay beside the JACK server the tests run; this pair satisfies it.
build_packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev libsqlite3-dev jackd2 libjack-jackd2-dev
                librtmidi-dev googletest libgtest-dev libgmock-dev libbenchmark-dev console-setup-linux)
test_packages=(xvfb xdotool x11-apps clang groff-base)   # clang: the fuzz targets; groff: manual pages
test_packages+=(clang-format)   # the layout check of the test command (scripts/test.sh)
test_packages+=(lintian)   # the Debian package's check in CI (scripts/package_check.sh)

# libFuzzer comes with the compiler-rt runtime of the clang that builds the fuzz
# targets (clang++ on PATH, or else the one the package clang brings): Debian
# ships it in libclang-rt-N-dev since that package exists, in
# libclang-common-N-dev before. Prints nothing when apt does not know clang yet.
fuzzer_runtime() {
  local major=""
  if command -v clang++ >/dev/null 2>&1; then
    major=$(clang++ -dumpversion | cut -d. -f1)
  else
    major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  [ -n "$major" ] || return 0
  # A name apt only sees in another package's dependencies shows no Package: line.
  if apt-cache show "libclang-rt-$major-dev" 2>/dev/null | grep -q '^Package:'; then
    echo "libclang-rt-$major-dev"
  else
    echo "libclang-common-$major-dev"
  fi
}

updated=no
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ $updated = no ]; then
    apt-get update -qq || true
    updated=yes
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

wanted=("${build_packages[@]}")
if [ "${1:-}" = "--test" ]; then
  runtime=$(fuzzer_runtime)
  wanted+=("${test_packages[@]}" ${runtime:+"$runtime"})
fi
install_missing "${wanted[@]}"
# Once clang is in, its own version names the runtime, also when apt did not
# know clang before its lists were updated.
if [ "${1:-}" = "--test" ]; then
  runtime=$(fuzzer_runtime)
  install_missing ${runtime:+"$runtime"}
fi

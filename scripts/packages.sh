#!/usr/bin/env bash
# The Debian packages the editor is built and tested with. Installs the missing
# ones when run as root; otherwise prints the apt-get line and stops.
set -euo pipefail

build_packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev librtmidi-dev
                googletest libgtest-dev libgmock-dev libbenchmark-dev console-setup-linux)
test_packages=(xvfb xdotool x11-apps clang libclang-rt-14-dev groff-base)   # libclang-rt: libFuzzer; groff: manual pages

wanted=("${build_packages[@]}")
if [ "${1:-}" = "--test" ]; then wanted+=("${test_packages[@]}"); fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq --no-install-recommends "${missing[@]}"

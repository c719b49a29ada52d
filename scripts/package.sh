#!/usr/bin/env bash
# Makes the Debian package from a fresh clone: the missing Debian packages
# (as the run command), a build of the programs and their files only, then
# cpack. Prints the package's path last. BUILD_DIR as for scripts/build.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/scripts/packages.sh"
BUILD_DIR="$build" BUILD_TARGET=package_deb "$top/scripts/build.sh"
version=$(sed -n 's/^project(qdl55 VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
echo "$build/qdl55_${version}_$(dpkg --print-architecture).deb"

#!/usr/bin/env bash
# Sets everything up and starts the editor in a window, in the work folder ./work.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/packages.sh"
BUILD_TARGET=programs "$top/scripts/build.sh"   # no tests, no benchmarks
"$top/scripts/bin_folder.sh" "$top/build" "$top/bin"
echo "qdl55, qdl55tool, qdl55lgo: in $top/bin (export PATH=\"$top/bin:\$PATH\")" >&2
"$top/scripts/work_folder.sh" "$top/build" "$top/work"
cd "$top/work"
exec "$top/build/editor/qdl55"

#!/usr/bin/env bash
# Links the programs of a build into a folder that can go on PATH: the run and
# test commands leave them in the project's bin/. Usage: bin_folder.sh BUILD_DIR BIN_DIR
# Through a link each program still finds its modules in the build: it looks
# beside the file the link names.
set -euo pipefail
build=$(cd "$1" && pwd)
bin=$2
mkdir -p "$bin"
for program in editor/qdl55 cli/qdl55tool logo/qdl55lgo; do
  if [ ! -x "$build/$program" ]; then
    echo "bin_folder.sh: $build/$program is not built" >&2
    exit 1
  fi
  ln -sfT "$build/$program" "$bin/$(basename "$program")"
done

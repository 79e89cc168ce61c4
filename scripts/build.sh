#!/usr/bin/env bash
# Configures and builds Tonalyx into build/ (or the folder given as $1).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONALYX_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"

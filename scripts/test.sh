#!/usr/bin/env bash
# Sets up the machine, builds Tonalyx and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
build=${TONALYX_BUILD:-$here/build}
bash "$here/scripts/build.sh" "$build" "$@"
bash "$here/scripts/sound-server.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900

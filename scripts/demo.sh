#!/usr/bin/env bash
# Sets up the machine, builds Tonalyx and runs it on the bundled demo recording.
# The demo recording is synthesized by the build (tools/make_demo) into build/demo/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build"
exec "$here/build/cli/tonalyx-cli" -x "$here/build/demo/demo.wav"

#!/usr/bin/env bash
# Sets up the machine, builds Tonalyx and runs it on the bundled demo recording:
# the desktop application when a display is there, a scan printing the trace otherwise.
# The demo recording is synthesized by the build (tools/make_demo) into build/demo/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$here/build"
demo=$here/build/demo/demo.wav
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$here/build/ui/tonalyx" ]; then
    # A desktop normally has its own sound server; start a silent one only when none answers.
    bash "$here/scripts/sound-server.sh"
    exec "$here/build/ui/tonalyx" "$demo"
fi
echo "No display: scanning the demo recording without sound."
exec "$here/build/cli/tonalyx-cli" -x "$demo"

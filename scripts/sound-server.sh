#!/usr/bin/env bash
# Starts a PulseAudio server with a null sink when none answers, so that play runs
# are paced in real time without a sound card. Prints nothing when one already runs.
set -euo pipefail
if pactl info >/dev/null 2>&1; then
    exit 0
fi
pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
    --load="module-null-sink sink_name=tonalyx_null" \
    --load=module-native-protocol-unix >/dev/null 2>&1 || true
for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && exit 0
    sleep 0.1
done
echo "sound-server: PulseAudio did not start" >&2
exit 1

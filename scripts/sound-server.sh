#!/usr/bin/env bash
# Makes sure a PulseAudio server answers, so that play runs are paced in real time
# without a sound card: when none runs, starts one with a null sink "tonalyx_null"
# (its monitor "tonalyx_null.monitor" can be recorded with parec; the sink does not
# rewind, so the monitor holds exactly what was played). Prints nothing
# when a server already runs.
#
# PortAudio reaches the server through ALSA's "pulse" plugin (libasound2-plugins).
# Debian's pulseaudio package makes ALSA's default device the server while it runs
# (/etc/alsa/conf.d/99-pulse.conf). Where that file is missing, this script writes
# an ALSA configuration of its own and, with --print-env, prints the variable that
# points ALSA at it:   eval "$(scripts/sound-server.sh --print-env)"
# The user's own ~/.asoundrc is never touched.
set -euo pipefail

sink=tonalyx_null
print_env=0
[ "${1:-}" = "--print-env" ] && print_env=1

start_server() {
    command -v pulseaudio >/dev/null || { echo "sound-server: pulseaudio is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
    # -n: no system default script, only the modules named here.
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
        --load="module-null-sink sink_name=$sink norewinds=1 sink_properties=device.description=Tonalyx_null_output" \
        --load=module-native-protocol-unix >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "sound-server: PulseAudio did not start" >&2
    exit 1
}

pactl info >/dev/null 2>&1 || start_server

if [ ! -e /etc/alsa/conf.d/99-pulse.conf ] && [ ! -e /usr/share/alsa/alsa.conf.d/99-pulse.conf ]; then
    conf_dir=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}
    conf="$conf_dir/tonalyx-alsa-$(id -u).conf"
    cat >"$conf" <<'ALSA'
# Written by Tonalyx's scripts/sound-server.sh: the system configuration, then the
# PulseAudio server as ALSA's default device.
</usr/share/alsa/alsa.conf>
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA
    [ "$print_env" = 1 ] && echo "export ALSA_CONFIG_PATH=$conf"
fi
exit 0

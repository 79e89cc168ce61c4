#!/bin/bash
# Installs what the chord evaluation set needs (not the build or the tests): the two
# synthesis chains, their instruments, sox, ffmpeg (the hard set's MP3 round trip) and
# Queen Mary's DSP library for the key baseline of bench_chord_recall. Runs apt-get as root
# or through sudo.
set -euo pipefail
packages=(fluidsynth fluid-soundfont-gm timidity freepats sox ffmpeg python3 libqm-dsp-dev)
if [ "$(id -u)" -eq 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"
else
    sudo apt-get update
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"
fi

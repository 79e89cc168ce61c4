#!/usr/bin/env bash
# Installs every Debian package that building, testing and using Tonalyx needs.
# Idempotent and non-interactive; runs apt-get as root or through sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev lld
    qt6-base-dev qt6-base-dev-tools libgl-dev
    portaudio19-dev libasound2-plugins
    libfftw3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    ffmpeg
    pulseaudio pulseaudio-utils
    xvfb xauth x11-utils xdotool openbox desktop-file-utils appstream
    xdg-utils
    python3-mir-eval python3-jsonschema
    slurm-wlm munge
    pybind11-dev python3-pybind11 python3-numpy python3-venv python3-setuptools python3-pip
    vamp-plugin-sdk vamp-examples raptor2-utils
    libqm-dsp-dev libaubio-dev librubberband-dev chordii
    poppler-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    run=()
elif command -v sudo >/dev/null; then
    run=(sudo -n)
else
    echo "setup: need root or sudo to install: ${missing[*]}" >&2
    exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

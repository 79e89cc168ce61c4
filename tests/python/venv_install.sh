#!/usr/bin/env bash
# The module installs offline from the checkout into a fresh virtual environment, as the
# README says: /usr/bin/python3 -m venv --system-site-packages V && V/bin/pip install
# --no-build-isolation . (pip's index is turned off, so nothing can be fetched). The
# checkout is copied first (without its build folders), since pip builds in the tree;
# the copy's setup.py configures and builds the module from nothing. Then the installed
# module, imported from outside the tree, must give the command line's .lab of the demo.
#
# Usage: venv_install.sh SOURCE BUILD CLI
set -euo pipefail
source=$1
build=$2
cli=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tonalyx-venv-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/checkout"
tar -C "$source" --exclude='./build*' --exclude=./.git --exclude='./python/*.egg-info' -cf - . |
    tar -C "$work/checkout" -xf -
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
start=$(date +%s)
# The folder's name in the tests' output shows the build that ran.
if ! (cd "$work/checkout" && PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
    "$work/venv/bin/pip" install --no-build-isolation --no-deps . >"$work/pip.log" 2>&1); then
    cat "$work/pip.log"
    echo "FAIL pip install --no-build-isolation . did not install"
    exit 1
fi
echo "ok   installed in $(($(date +%s) - start)) s"

"$cli" -x "$build/demo/demo.wav" -rb -n --improved --lab "$work/cli.lab" >/dev/null 2>&1
cd "$work"
env -u PYTHONPATH "$work/venv/bin/python" - "$work" "$build/demo/demo.wav" <<'PY'
import os, sys
import tonalyx
work, demo = sys.argv[1], sys.argv[2]
where = os.path.realpath(tonalyx.__file__)
assert where.startswith(os.path.realpath(work + "/venv/")), "imported from " + where
got = tonalyx.analyse(demo)
with open(os.path.join(work, "cli.lab")) as lab:
    assert got.lab == lab.read(), "the installed module's .lab differs from the command line's"
print("ok   the installed module (%s) gives the command line's .lab of the demo: %d segments"
      % (where, len(got.labels)))
PY

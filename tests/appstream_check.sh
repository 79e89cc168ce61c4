#!/usr/bin/env bash
# Validates the AppStream file the build made, as software centres and distributions do.
# Exit 77 (skipped) only when the validator is not installed.
set -u
metainfo=$1
if ! command -v appstreamcli >/dev/null 2>&1; then
    echo "skipped: appstreamcli is not installed (Debian package appstream, see scripts/setup.sh)"
    exit 77
fi
if [ ! -f "$metainfo" ]; then
    echo "no AppStream file at $metainfo"
    exit 1
fi
exec appstreamcli validate --no-net --no-color "$metainfo"

#!/usr/bin/env bash
# The cluster demo as CI runs it: a real one-node Slurm with munge on this machine, the
# synthesised corpus in shards of a job array, merged and compared with one run. Afterwards
# no daemon of it may be left, nor its folder (which held the munge key).
# Usage: cluster_demo_check.sh DEMO_SCRIPT SHARDS   (TONALYX_CLI, TONALYX_MAKE_DEMO set)
set -euo pipefail
demo=$1
shards=$2
# The demo's temporary folder goes into a folder of this run, so that its daemons can be
# told from any other Slurm or munge on the machine by the paths on their command lines.
base=$(mktemp -d "${TMPDIR:-/tmp}/tonalyx-cluster-test.XXXXXX")
trap 'rm -rf "$base"' EXIT
# munged wants every folder above its socket searchable by all.
chmod 0711 "$base"
status=0
TMPDIR=$base bash "$demo" "" "$shards" || status=$?
leftover=$(pgrep -a -f "$base" || true)
# A job step's command line names no path, but its environment holds the demo's SLURM_CONF.
for pid in $(pgrep -f '^slurmstepd' || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null |
        awk -v conf="SLURM_CONF=$base/" 'index($0, conf) == 1 { found = 1 } END { exit !found }'; then
        leftover+=$'\n'"$(ps -o pid=,args= -p "$pid" || true)"
    fi
done
if [ -n "$leftover" ]; then
    echo "cluster_demo_check: daemons left running:" >&2
    echo "$leftover" >&2
    status=1
fi
if [ -n "$(ls -A "$base")" ]; then
    echo "cluster_demo_check: the demo left files behind: $(ls -A "$base")" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "cluster_demo_check: passed" || echo "cluster_demo_check: FAILED ($status)" >&2
exit "$status"

#!/usr/bin/env bash
# Proves the guide's job-array recipe on a real Slurm cluster of one node, started on this
# machine: each array task scores one shard of a corpus into its own score file, --merge joins
# them, and the merged file must hold exactly the score lines of one tonalyx-cli run over the
# whole corpus (in any order).
#
# Usage: scripts/cluster-demo.sh [CORPUS] [SHARDS]
#   CORPUS  a folder of recordings with their .lab (or .cho) references beside them; default
#           (or ""): a small corpus synthesised from the demo song with make_demo and ffmpeg
#   SHARDS  the number of array tasks (default 3)
# Environment: TONALYX_CLI (default build/cli/tonalyx-cli), TONALYX_MAKE_DEMO (default
# build/tools/make_demo), TONALYX_CLUSTER_SECONDS (overall limit, default 150).
#
# Needs root (munged and the Slurm daemons run as root here, SlurmUser=root) and the Debian
# packages slurm-wlm and munge (scripts/setup.sh). Nothing is written to /etc: munge's key
# and socket, slurm.conf and the daemons' state live in one temporary folder, which is
# removed at the end. Exit status 0 when the merged shards equal the single run.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
limit=${TONALYX_CLUSTER_SECONDS:-150}

fail() {
    echo "cluster-demo: $*" >&2
    exit 1
}

case "$limit" in '' | *[!0-9]*) fail "TONALYX_CLUSTER_SECONDS takes whole seconds (not \"$limit\")" ;; esac
# The whole run under one limit: the clean-up below runs on the TERM that timeout sends.
if [ -z "${TONALYX_CLUSTER_TIMED:-}" ]; then
    TONALYX_CLUSTER_TIMED=1 exec timeout --kill-after=20 "$limit" bash "$0" "$@"
fi

[ $# -le 2 ] || fail "usage: scripts/cluster-demo.sh [CORPUS] [SHARDS]"
corpus=${1:-}
shards=${2:-3}
case "$shards" in '' | *[!0-9]* | 0*) fail "SHARDS takes a number from 1 to 1000 (not \"$shards\")" ;; esac
if [ "${#shards}" -gt 4 ] || [ "$shards" -gt 1000 ]; then
    fail "SHARDS takes a number from 1 to 1000 (not \"$shards\")"
fi
cli=${TONALYX_CLI:-$here/build/cli/tonalyx-cli}
make_demo=${TONALYX_MAKE_DEMO:-$here/build/tools/make_demo}
[ -x "$cli" ] || fail "no tonalyx-cli at $cli: build first (bash scripts/build.sh build) or set TONALYX_CLI"
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
if [ -n "$corpus" ]; then
    [ -d "$corpus" ] || fail "the corpus $corpus is no folder"
    corpus=$(cd "$corpus" && pwd)
fi

[ "$(id -u)" -eq 0 ] || fail "needs root: munged and the Slurm daemons run as root here (SlurmUser=root)"
for tool in munged slurmctld slurmd sbatch squeue sinfo scontrol scancel python3 timeout; do
    command -v "$tool" >/dev/null || fail "no $tool on PATH: install slurm-wlm and munge (bash scripts/setup.sh)"
done

started=$(date +%s)
work=""
job=""
status=1
stuck=""

# A daemon is ended through its pid file, and only while that pid still runs the daemon named.
stop_daemon() {
    local name=$1 pidfile=$2 pid
    [ -s "$pidfile" ] || return 0
    pid=$(head -n 1 "$pidfile")
    case "$pid" in '' | *[!0-9]*) return 0 ;; esac
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 100); do
        [ -d "/proc/$pid" ] || return 0
        sleep 0.1
    done
    echo "cluster-demo: $name ($pid) did not stop on TERM; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 20); do
        [ -d "/proc/$pid" ] || return 0
        sleep 0.1
    done
    stuck+=" $name ($pid)"
}

cleanup() {
    local code=$?
    trap - EXIT INT TERM
    [ -n "$work" ] || exit "$code"
    # Tasks still queued or running are cancelled while the daemons can still end them.
    if [ -n "$job" ] && [ -S "$work/munge/socket" ]; then
        scancel "$job" 2>/dev/null || true
        for _ in $(seq 50); do
            [ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ] && break
            sleep 0.2
        done
    fi
    stop_daemon slurmd "$work/slurmd.pid"
    stop_daemon slurmctld "$work/slurmctld.pid"
    stop_daemon munged "$work/munge/munged.pid"
    if [ "$status" -ne 0 ]; then
        for log in slurmctld.log slurmd.log munge/munged.log; do
            [ -s "$work/$log" ] || continue
            echo "--- last lines of $log" >&2
            tail -n 15 "$work/$log" >&2
        done
    fi
    rm -rf "$work"
    if [ -n "$stuck" ]; then
        echo "cluster-demo: still running after KILL:$stuck" >&2
        status=1
    fi
    if [ "$code" -eq 0 ] && [ "$status" -ne 0 ]; then code=1; fi
    local daemons="daemons stopped"
    [ -z "$stuck" ] || daemons="NOT all daemons stopped"
    echo "cluster-demo: $([ "$code" -eq 0 ] && echo passed || echo FAILED)," \
        "$(($(date +%s) - started)) s in all, $daemons" >&2
    exit "$code"
}
trap cleanup EXIT
trap 'echo "cluster-demo: interrupted" >&2; exit 130' INT
trap 'echo "cluster-demo: stopped by SIGTERM (the time limit of ${limit} s, or a kill)" >&2; exit 143' TERM
work=$(mktemp -d "${TMPDIR:-/tmp}/tonalyx-cluster.XXXXXX")

# --- The corpus -------------------------------------------------------------------------
if [ -z "$corpus" ]; then
    [ -x "$make_demo" ] || fail "no make_demo at $make_demo: build first or set TONALYX_MAKE_DEMO"
    command -v ffmpeg >/dev/null || fail "no ffmpeg on PATH (bash scripts/setup.sh)"
    corpus=$work/corpus
    "$make_demo" "$corpus" --lab >/dev/null
    rm "$corpus/demo.cho"
    mkdir "$corpus/variants"
    # Versions of the demo that keep its timing (so its .lab holds) but score differently:
    # quieter, darker, thinner, mono, another rate and format, with noise.
    variant() {
        local name=$1
        shift
        ffmpeg -nostdin -loglevel error -i "$corpus/demo.wav" "$@" "$corpus/variants/$name.wav"
        cp "$corpus/demo.lab" "$corpus/variants/$name.lab"
    }
    variant quiet -af volume=0.25
    variant dark -af lowpass=f=1200
    variant thin -af highpass=f=300
    variant mono -ac 1
    variant rate48k -ar 48000
    variant float -c:a pcm_f32le
    variant noisy -filter_complex \
        "anoisesrc=color=pink:amplitude=0.05:seed=7[n];[0:a][n]amix=inputs=2:duration=first:normalize=0"
fi

# --- munge: its own key, socket and pid file -------------------------------------------
# munged wants every folder above its socket searchable by all; the key stays in a folder
# of its own that only root can enter.
chmod 0711 "$work"
mkdir -m 0755 "$work/munge"
mkdir -m 0700 "$work/secret"
(umask 077 && dd if=/dev/urandom of="$work/secret/munge.key" bs=1024 count=1 status=none)
chmod 0400 "$work/secret/munge.key"
munged --socket="$work/munge/socket" --key-file="$work/secret/munge.key" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
    --seed-file="$work/munge/munged.seed" ||
    fail "munged did not start: $(tail -n 3 "$work/munge/munged.log" 2>/dev/null)"

# --- Slurm: free ports, the node as slurmd -C sees it ----------------------------------
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s:
    x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
node=$(hostname -s)
# CPUs, sockets, cores, threads and memory as slurmd finds them, so the node is not drained
# for claiming more than it has.
hardware=$(slurmd -C | head -n 1 | sed -e 's/^NodeName=[^ ]* //')
case "$hardware" in CPUs=*) ;; *) fail "slurmd -C did not describe the node: $hardware" ;; esac
mkdir "$work/state" "$work/spool" "$work/scores" "$work/out" "$work/cache"
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=tonalyx
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
# No systemd as process 1 and no cgroups to lean on: plain process tracking.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
ReturnToService=2
MpiDefault=none
# No mail from this node: jobs ask for none.
MailProg=/bin/true
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
# Finished tasks stay visible to scontrol long enough to read their states.
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=demo Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -f "$SLURM_CONF" -i || fail "slurmctld did not start"
slurmd -f "$SLURM_CONF" -N "$node" || fail "slurmd did not start"
for _ in $(seq 150); do
    state=$(sinfo -h -n "$node" -o %T 2>/dev/null || true)
    case "$state" in idle | mixed | allocated) break ;; esac
    sleep 0.2
done
case "$state" in idle | mixed | allocated) ;; *) fail "the node did not come up (state: ${state:-none})" ;; esac
echo "cluster-demo: one-node cluster up on $node (slurmctld :$ctld_port, slurmd :$slurmd_port, node $state)"

# --- The job array ----------------------------------------------------------------------
# Values reach the task as arguments, never as text of the script.
cat >"$work/shard.sh" <<'EOF'
#!/bin/bash
# One task of the array: the shard SLURM_ARRAY_TASK_ID of N, scored into its own file.
set -euo pipefail
cli=$1 corpus=$2 shards=$3 scores=$4
exec "$cli" -e cluster "$corpus" --recursive --eval "$corpus" -rb \
    --shard "$SLURM_ARRAY_TASK_ID/$shards" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    --scores-format csv-header -v "$scores/scores-$SLURM_ARRAY_TASK_ID.csv"
EOF
# The score lines name recordings relative to the current folder: the tasks and the single
# run below run in the same one, with the same conversion cache.
export XDG_CACHE_HOME=$work/cache
job=$(sbatch --parsable --array="1-$shards" --cpus-per-task=1 --chdir="$work" --job-name=tonalyx-shards \
    --output="$work/out/task-%a.out" --error="$work/out/task-%a.err" \
    "$work/shard.sh" "$cli" "$corpus" "$shards" "$work/scores")
job=${job%%;*}
echo "cluster-demo: submitted job array $job (tasks 1-$shards)"
# Without an accounting database, squeue lists the tasks until they end.
while [ -n "$(squeue -h -j "$job" -o %i 2>/dev/null)" ]; do
    sleep 0.3
done
# Every task must have completed with exit code 0.
tasks=$(scontrol -o show job "$job")
done_ok=$(grep -c 'JobState=COMPLETED .*ExitCode=0:0' <<<"$tasks" || true)
if [ "$done_ok" -ne "$shards" ]; then
    grep -o 'ArrayTaskId=[^ ]* .*JobState=[^ ]*\|ExitCode=[^ ]*' <<<"$tasks" >&2 || true
    for f in "$work"/out/task-*.err; do
        [ -s "$f" ] && { echo "--- $f" >&2; tail -n 5 "$f" >&2; }
    done
    fail "$done_ok of $shards tasks completed with exit code 0"
fi
echo "cluster-demo: all $shards tasks completed"

shard_files=()
for k in $(seq "$shards"); do
    f=$work/scores/scores-$k.csv
    # A shard without recordings (more shards than recordings) writes no file.
    [ -e "$f" ] && shard_files+=("$f")
done
[ ${#shard_files[@]} -gt 0 ] || fail "no task wrote a score file"
(cd "$work" && "$cli" --merge "${shard_files[@]}" >"$work/merged.csv" 2>"$work/merge.err") ||
    fail "--merge failed: $(cat "$work/merge.err")"

# --- The same corpus in one process -----------------------------------------------------
(cd "$work" && "$cli" -e cluster "$corpus" --recursive --eval "$corpus" -rb --jobs 1 \
    --scores-format csv-header -v "$work/whole.csv" >"$work/whole.out" 2>"$work/whole.err") ||
    fail "the single run failed: $(tail -n 3 "$work/whole.err")"

# A csv-header score line: "score","experiment","file","parameters","seconds","root",
# "root_seconds","majmin","majmin_seconds". None is a time stamp or a host's name: every
# field must be equal, only the order of the lines may differ (one header line first).
header_merged=$(head -n 1 "$work/merged.csv")
header_whole=$(head -n 1 "$work/whole.csv")
[ "$header_merged" = "$header_whole" ] || fail "the headers differ: $header_merged / $header_whole"
tail -n +2 "$work/merged.csv" | LC_ALL=C sort >"$work/merged.sorted"
tail -n +2 "$work/whole.csv" | LC_ALL=C sort >"$work/whole.sorted"
lines=$(wc -l <"$work/whole.sorted")
[ "$lines" -gt 0 ] || fail "the single run wrote no score line"
# The synthesised corpus: every recording scored, once.
if [ "$corpus" = "$work/corpus" ]; then
    recordings=$(find "$corpus" -type f -name '*.wav' | wc -l)
    [ "$lines" -eq "$recordings" ] || fail "$lines score lines for $recordings recordings"
fi
if ! diff -u "$work/whole.sorted" "$work/merged.sorted" >"$work/diff.txt"; then
    cat "$work/diff.txt" >&2
    fail "the merged shards differ from the single run"
fi
echo "cluster-demo: merged ${#shard_files[@]} shard files: $lines score lines, the same as the single run"
grep 'chord symbol recall' "$work/merge.err" | sed 's/^/cluster-demo: merged /' || true
echo "cluster-demo: --- merged score file"
cat "$work/merged.csv"
status=0

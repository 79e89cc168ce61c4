#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and runs them
# for 2 x SECONDS in all (default 60): a quarter each to the WAV reader and the text
# readers, half to the whole scan path. Exits non-zero when a target finds a crash, a
# broken invariant, a leak, a timeout or an oversized allocation; the input that did it
# is kept in the target's artifacts folder printed below.
#
# Environment:
#   TONALYX_FUZZ_BUILD    build folder (default build-fuzz)
#   TONALYX_FUZZ_TARGETS  the targets to run (default: fuzz_wave_file fuzz_text_files fuzz_scan)
#   TONALYX_FUZZ_JOBS     N > 1: each target fuzzes on N cores at once (libFuzzer -fork=N),
#                         merging what the workers find into the one corpus
#
# A long run on all cores, for example an hour of the scan path on every core:
#   TONALYX_FUZZ_TARGETS=fuzz_scan TONALYX_FUZZ_JOBS=$(nproc) bash scripts/fuzz.sh 3600
# (the scan then gets the whole 2 x 3600 s, since it runs alone: a target that runs alone
# gets all of the time). Without fork mode, -jobs=N -workers=N does the same with
# separate corpora per worker. The corpora stay in the build folder's fuzz-corpus/ and
# grow from run to run.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TONALYX_FUZZ_BUILD:-$here/build-fuzz}
targets=${TONALYX_FUZZ_TARGETS:-fuzz_wave_file fuzz_text_files fuzz_scan}
jobs=${TONALYX_FUZZ_JOBS:-1}
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
    -DTONALYX_FUZZ=ON -DTONALYX_WERROR=ON -DTONALYX_UI=OFF -DTONALYX_TESTS=OFF -DTONALYX_BENCH=OFF >/dev/null
# shellcheck disable=SC2086 # one word per target
cmake --build "$build" --target $targets

# Shares of the 2 x SECONDS, in quarters, of the targets that run.
share() {
    case $1 in
    fuzz_scan) echo 2 ;;
    *) echo 1 ;;
    esac
}
quarters=0
for name in $targets; do
    quarters=$((quarters + $(share "$name")))
done

run_target() {
    local name=$1 seeds=$2 dict=$3 max_len=$4
    shift 4
    local corpus=$build/fuzz-corpus/$name artifacts=$build/fuzz-artifacts/$name
    local time=$((2 * seconds * $(share "$name") / quarters))
    local parallel=()
    if [ "$jobs" -gt 1 ]; then
        parallel=(-fork="$jobs")
    fi
    mkdir -p "$corpus" "$artifacts"
    echo "== fuzzing $name for $time s on $jobs core(s) (corpus $corpus, findings in $artifacts)"
    "$build/tests/fuzz/$name" -max_total_time="$time" -timeout=10 -malloc_limit_mb=64 \
        -max_len="$max_len" -dict="$dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "${parallel[@]}" "$@" "$corpus" "$seeds"
}

for name in $targets; do
    case $name in
    fuzz_wave_file)
        run_target fuzz_wave_file "$here/tests/fuzz/corpus/wave_file" "$here/tests/fuzz/wave_file.dict" 8192
        ;;
    fuzz_text_files)
        run_target fuzz_text_files "$here/tests/fuzz/corpus/text_files" "$here/tests/fuzz/text_files.dict" 8192
        ;;
    fuzz_scan)
        # A run writes its score line or its "no score" warning to standard error:
        # -close_fd_mask=3 silences the target and keeps libFuzzer's and the sanitizers' reports.
        run_target fuzz_scan "$here/tests/fuzz/corpus/scan" "$here/tests/fuzz/scan.dict" 16384 -close_fd_mask=3
        ;;
    *)
        echo "unknown fuzz target $name" >&2
        exit 2
        ;;
    esac
done

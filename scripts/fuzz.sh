#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and runs each
# for the given number of seconds (default 60). Exits non-zero when a target finds a
# crash, a broken invariant, a leak, a timeout or an oversized allocation; the input
# that did it is kept in the target's artifacts folder printed below.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TONALYX_FUZZ_BUILD:-$here/build-fuzz}
instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" \
    -DTONALYX_FUZZ=ON -DTONALYX_WERROR=ON -DTONALYX_UI=OFF -DTONALYX_TESTS=OFF -DTONALYX_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_wave_file fuzz_text_files

run_target() {
    local name=$1 seeds=$2 dict=$3
    local corpus=$build/fuzz-corpus/$name artifacts=$build/fuzz-artifacts/$name
    mkdir -p "$corpus" "$artifacts"
    echo "== fuzzing $name for $seconds s (corpus $corpus, findings in $artifacts)"
    "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=64 \
        -max_len=8192 -dict="$dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "$corpus" "$seeds"
}

run_target fuzz_wave_file "$here/tests/fuzz/corpus/wave_file" "$here/tests/fuzz/wave_file.dict"
run_target fuzz_text_files "$here/tests/fuzz/corpus/text_files" "$here/tests/fuzz/text_files.dict"

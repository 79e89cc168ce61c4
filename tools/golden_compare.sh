#!/usr/bin/env bash
# Proves that a refactor changed no output byte of tonalyx-cli: builds the CLI of a base
# commit beside the one under test, runs both on the same recordings, parameter sets and
# modes, and compares every output (standard output, standard error, exit status and every
# file a run writes) byte for byte.
#
#   bash tools/golden_compare.sh [BASE_COMMIT] [NEW_BUILD_DIR] [NEW_SOURCE_DIR]
#
# BASE_COMMIT defaults to origin/main (else main); NEW_BUILD_DIR to build/ of the checkout under
# test, which is NEW_SOURCE_DIR (or $TONALYX_GOLDEN_NEW_SRC), by default the checkout holding
# this script. Environment: TONALYX_GOLDEN_CACHE (base builds and the evaluation set, default
# ~/.cache/tonalyx-golden), TONALYX_GOLDEN_JOBS (parallel cases, default all cores),
# TONALYX_GOLDEN_BASE_BUILD (an existing build folder to use as the base instead of building
# BASE_COMMIT: with the new build itself, it checks that the outputs are deterministic),
# TONALYX_GOLDEN_KEEP=1 (keep the scratch folder even when nothing differs).
# Exit status: 0 when every output is identical, 1 when any differs, 2 when it could not run.
set -euo pipefail

started=$SECONDS
script_dir=$(cd "$(dirname "$0")/.." && pwd)
new_src=${3:-${TONALYX_GOLDEN_NEW_SRC:-$script_dir}}
new_src=$(cd "$new_src" && pwd)
cache=${TONALYX_GOLDEN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tonalyx-golden}
jobs=${TONALYX_GOLDEN_JOBS:-$(nproc)}

fail() {
    echo "golden: $*" >&2
    exit 2
}

if [ $# -ge 1 ] && [ -n "$1" ]; then
    base_ref=$1
elif git -C "$new_src" rev-parse --verify -q 'origin/main^{commit}' >/dev/null; then
    base_ref=origin/main
else
    base_ref=main
fi
new_build=${2:-$new_src/build}
mkdir -p "$new_build"
new_build=$(cd "$new_build" && pwd)
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# ---------------------------------------------------------------------------------------------
# The two programs.

echo "golden: building the new tonalyx-cli in $new_build (from $new_src)"
if ! bash "$new_src/scripts/build.sh" "$new_build" >"$cache/new-build.log" 2>&1; then
    tail -n 30 "$cache/new-build.log" >&2
    fail "the build of $new_src failed (log: $cache/new-build.log)"
fi
new_cli=$new_build/cli/tonalyx-cli
[ -x "$new_cli" ] || fail "$new_cli was not built"

if [ -n "${TONALYX_GOLDEN_BASE_BUILD:-}" ]; then
    base_build=$(cd "$TONALYX_GOLDEN_BASE_BUILD" && pwd)
    echo "golden: base is the existing build $base_build (BASE_COMMIT not built)"
else
    # The base is looked for in the checkout under test, then in the one holding this script
    # (a clone under test may not have the commits of the checkout it came from).
    repo=
    for candidate in "$new_src" "$script_dir"; do
        if sha=$(git -C "$candidate" rev-parse --verify -q "$base_ref^{commit}"); then
            repo=$candidate
            break
        fi
    done
    [ -n "$repo" ] || fail "$base_ref is no commit of $new_src or $script_dir"
    base_dir=$cache/base-$sha
    base_build=$base_dir/build
    mkdir -p "$base_dir"
    # Two comparisons started at once must not build the same commit into one folder.
    exec 9>"$base_dir/.lock"
    flock 9
    if [ -f "$base_dir/built" ] && [ -x "$base_build/cli/tonalyx-cli" ]; then
        echo "golden: base $base_ref ($sha), cached build $base_build"
    else
        echo "golden: building base $base_ref ($sha) in $base_build"
        src=$base_dir/src
        # A comparison stopped half-way leaves a worktree behind; its registration goes first.
        rm -rf "$src" "$base_build"
        git -C "$repo" worktree prune
        git -C "$repo" worktree add -q --detach "$src" "$sha" || fail "cannot check out $sha"
        # Only what a scan needs: no desktop program, tests or benchmarks, so a base builds fast.
        if ! { cmake -S "$src" -B "$base_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                 -DTONALYX_UI=OFF -DTONALYX_TESTS=OFF -DTONALYX_BENCH=OFF &&
               cmake --build "$base_build" -j "$(nproc)" --target tonalyx-cli make_demo &&
               "$base_build/tools/make_demo" "$base_build/demo"; } >"$base_dir/build.log" 2>&1; then
            tail -n 30 "$base_dir/build.log" >&2
            git -C "$repo" worktree remove --force "$src" || true
            git -C "$repo" worktree prune
            fail "the build of $sha failed (log: $base_dir/build.log)"
        fi
        # The built programs are all that is reused; the checkout would only pile up.
        git -C "$repo" worktree remove --force "$src"
        git -C "$repo" worktree prune
        echo "$sha" >"$base_dir/built"
    fi
    exec 9>&-
fi
base_cli=$base_build/cli/tonalyx-cli
[ -x "$base_cli" ] || fail "$base_cli is missing"
for f in demo.wav demo.cho; do
    [ -f "$base_build/demo/$f" ] || fail "$base_build/demo/$f is missing"
    [ -f "$new_build/demo/$f" ] || fail "$new_build/demo/$f is missing"
done

# ---------------------------------------------------------------------------------------------
# The inputs.

# The generator's format cycle puts, per index: 000 44.1 kHz stereo, 004 48 kHz, 006 22.05 kHz,
# 008 mono, 026 24-bit, 028 detuned in the development half (fluidsynth); 010 24-bit, 012
# detuned, 014 44.1 kHz, 036 48 kHz, 038 22.05 kHz, 056 mono in the held-out half (timidity).
pieces=(000 004 006 008 026 028 010 012 014 036 038 056)
batch_pieces=(000 008 012 038)
set_pieces=58
set_seed=15
generator=$new_src/tools/make_evaluation_set.py
[ -f "$generator" ] || fail "$generator is missing"
# The set follows from the generator, its seed and the synthesisers; a changed generator
# gets a set of its own.
set_dir=$cache/evaluation-$(sha1sum "$generator" | cut -c1-12)-s$set_seed-n$set_pieces
if [ ! -f "$set_dir/manifest.tsv" ]; then
    if ! command -v fluidsynth >/dev/null || ! command -v timidity >/dev/null || ! command -v soxi >/dev/null ||
        [ ! -f /usr/share/sounds/sf2/FluidR3_GM.sf2 ] || [ ! -f /etc/timidity/freepats.cfg ]; then
        echo "golden: installing the synthesisers (scripts/setup-evaluation.sh)"
        bash "$new_src/scripts/setup-evaluation.sh" >"$cache/setup-evaluation.log" 2>&1 ||
            fail "scripts/setup-evaluation.sh failed (log: $cache/setup-evaluation.log)"
    fi
    echo "golden: generating $set_pieces evaluation pieces (seed $set_seed) into $set_dir"
    rm -rf "$set_dir.new"
    python3 "$generator" "$set_dir.new" --pieces "$set_pieces" --hard 0 --seed "$set_seed" >"$cache/evaluation.log" 2>&1 ||
        fail "the evaluation set could not be generated (log: $cache/evaluation.log)"
    # Only the pieces compared are kept: the whole set is some 600 MB.
    find "$set_dir.new/dev" "$set_dir.new/heldout" -type f | while IFS= read -r f; do
        keep=0
        for p in "${pieces[@]}" "${batch_pieces[@]}"; do
            case $(basename "$f") in "$p"-*) keep=1 ;; esac
        done
        [ "$keep" = 1 ] || rm -f "$f"
    done
    rm -rf "$set_dir.new/midi" "$set_dir.new/rates"
    rm -rf "$set_dir"
    mv "$set_dir.new" "$set_dir"
fi
command -v sox >/dev/null || fail "sox is missing: run scripts/setup-evaluation.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/tonalyx-golden.XXXXXX")
# A comparison that stops early leaves no scratch behind; the end decides whether to keep it.
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir -p "$inputs/pieces" "$inputs/demo" "$inputs/bad" "$inputs/batch" "$work/params" "$work/cases" \
         "$work/run" "$work/out" "$work/report"

piece_path() {
    local found
    found=$(find "$set_dir/dev" "$set_dir/heldout" -name "$1-*.wav" | sort | head -n 1)
    [ -n "$found" ] || fail "no piece $1 in $set_dir"
    echo "$found"
}
piece_names=()
for p in "${pieces[@]}"; do
    wav=$(piece_path "$p")
    ln -s "$wav" "$inputs/pieces/"
    ln -s "${wav%.wav}.lab" "$inputs/pieces/"
    piece_names+=("$(basename "$wav" .wav)")
done
for p in "${batch_pieces[@]}"; do
    wav=$(piece_path "$p")
    ln -s "$wav" "${wav%.wav}.lab" "$inputs/batch/"
done
# The base's demo is the input of both programs; the new build's is compared with it below.
cp "$base_build/demo/demo.wav" "$base_build/demo/demo.cho" "$inputs/demo/"

# Inputs that must fail, or take the conversion path, with the same texts.
echo "this is no recording" >"$inputs/bad/notwav.wav"
: >"$inputs/bad/empty.wav"
# -R and -D: the same bytes on every run (no random dither).
sox -R -D "$inputs/demo/demo.wav" -b 8 -e unsigned-integer "$inputs/bad/eight.wav" trim 0 3
# A header that promises more data than the file holds.
head -c 300000 "$inputs/demo/demo.wav" >"$inputs/bad/truncated.wav"
bad_inputs=(in/bad/notwav.wav in/bad/empty.wav in/bad/missing.wav in/bad/eight.wav in/bad/truncated.wav)

# Parameter sets. The reader takes blanks, tabs and '=' between name and value, comments and
# every line end, so the files use all of them.
printf '# block length and weights\ndetector_SamplesPerBuffer 8192\r\nchordmap_ChordTransitionFactor = 2.5\nmidiref_BassBiasExp\t1.3\n/ another comment\nkeydetector_HistoryWeight=0.5\nchord_ToneWeightBoostFactor 0.45\n' \
    >"$work/params/file-block"
printf '# the improved values, karaoke and tuning (used in both modes)\nimproved_SwitchPenalty 0.35\nimproved_TypeWeight 0.6\nimproved_ScanFixedLag 1\ndetector_KaraokeMode 1\ndetector_CentTuning 12\n' \
    >"$work/params/folder-tuned"
printf 'detector_ImprovedMode 1\nimproved_HarmonicCount 1\nimproved_DecisionLag 6\nimproved_BassWeight 0.3\n' \
    >"$work/params/param-improved"

# ---------------------------------------------------------------------------------------------
# The cases: one file each, its first line the kind, its second the parameter set, then one
# argument per line (an empty line is an empty argument).

case_count=0
add_case() { # ID KIND PSET ARGS...
    local id=$1
    shift
    printf '%s\n' "$@" >"$work/cases/$id"
    case_count=$((case_count + 1))
}

# Arguments selecting a parameter set: built-in only, the file in the working folder only, a
# folder named as the working folder (file, then the per-user store, which is empty here).
pset_args() {
    case $1 in
    builtin) echo "-rb" ;;
    file-block) echo "-rf" ;;
    folder-tuned | param-improved) echo "params" ;;
    esac
}

matrix_input() { # NAME PATH REFERENCE(or "")
    local name=$1 in=$2 ref=$3 pset mode marg extra id
    for pset in builtin file-block folder-tuned param-improved; do
        for mode in default improved; do
            # The parameter turns the improved mode on by itself: --improved would repeat it.
            [ "$pset" = param-improved ] && [ "$mode" = improved ] && continue
            marg=()
            [ "$mode" = improved ] && marg=(--improved)
            extra=$(pset_args "$pset")
            id=$name.$pset.$mode
            add_case "$id.trace" plain "$pset" -x "$in" "$extra" "${marg[@]}"
            add_case "$id.tracefile" plain "$pset" -x "$in" "$extra" -o trace.txt "${marg[@]}"
            add_case "$id.reports" plain "$pset" -x "$in" "$extra" -n --lab out.lab --json out.json --csv out.csv "${marg[@]}"
            add_case "$id.json-stdout" plain "$pset" -x "$in" "$extra" -n --json - "${marg[@]}"
            add_case "$id.score" plain "$pset" -e golden "$in" "$extra" -v scores.csv "${marg[@]}"
            add_case "$id.score-header" plain "$pset" -e golden "$in" "$extra" -v scores.csv --scores-format csv-header "${marg[@]}"
            add_case "$id.scored-trace" plain "$pset" -x "$in" "$extra" -s -v scores.csv "${marg[@]}"
            add_case "$id.strict" plain "$pset" -e golden "$in" "$extra" -v "" --strict "${marg[@]}"
            if [ -n "$ref" ]; then
                add_case "$id.eval" plain "$pset" -e golden "$in" "$extra" -v "" --eval "$ref" "${marg[@]}"
            fi
        done
    done
}

matrix_input demo in/demo/demo.wav ""
for name in "${piece_names[@]}"; do
    matrix_input "$name" "in/pieces/$name.wav" "in/pieces/$name.lab"
done

for bad in "${bad_inputs[@]}"; do
    name=bad-$(basename "$bad" .wav)
    for mode in default improved; do
        marg=()
        [ "$mode" = improved ] && marg=(--improved)
        add_case "$name.$mode.trace" plain builtin -x "$bad" -rb "${marg[@]}"
        add_case "$name.$mode.reports" plain builtin -x "$bad" -rb -n --lab out.lab --json out.json --csv out.csv "${marg[@]}"
        add_case "$name.$mode.score" plain builtin -e golden "$bad" -rb -v scores.csv "${marg[@]}"
    done
done

first_piece=in/pieces/${piece_names[0]}.wav
add_case usage.none plain builtin
add_case usage.help plain builtin --help
add_case usage.h plain builtin -h
add_case usage.version plain builtin --version
add_case usage.unknown-option plain builtin -w "$first_piece"
add_case usage.no-wave plain builtin -x
add_case usage.no-experiment-id plain builtin -e
add_case usage.no-param-file plain builtin -x "$first_piece" -rf
add_case usage.test-failure plain builtin -x "$first_piece" -q
add_case usage.two-on-stdout plain builtin -x "$first_piece" -n --lab - --json -
add_case usage.missing-eval plain builtin -e golden "$first_piece" -v "" --eval in/pieces/missing.lab
add_case usage.missing-reference plain builtin -x "$first_piece" -n -s -v "" --reference in/pieces/missing.cho
add_case usage.cho-reference plain builtin -x in/demo/demo.wav -n -s -v "" --reference in/demo/demo.cho
add_case usage.bad-jobs plain builtin -x in/batch --jobs zero

for mode in default improved; do
    marg=()
    [ "$mode" = improved ] && marg=(--improved)
    add_case "batch.$mode.scan" batch-parallel builtin -x in/batch -rb --output-dir out --outputs lab,json,csv,trace --jobs 2 "${marg[@]}"
    # One job: the scoring file's lines then come in a fixed order.
    add_case "batch.$mode.score" batch builtin -e golden in/batch -rb --eval in/batch --output-dir labs \
        -v scores.csv --scores-format csv-header --jobs 1 "${marg[@]}"
done

# ---------------------------------------------------------------------------------------------
# Running and comparing one case (in a job of its own).

base_version=$("$base_cli" --version 2>/dev/null | head -n 1 | sed -n 's/^tonalyx-cli //p')
new_version=$("$new_cli" --version 2>/dev/null | head -n 1 | sed -n 's/^tonalyx-cli //p')

echo "golden: normalised before comparing (everything else must be identical):"
echo "  - the process id and counter in the name of ffmpeg's converted copy (converted-copy line on stderr)"
echo "  - in batch progress and summary lines on stderr, the wall-clock seconds and the real-time factor;"
echo "    with --jobs 2 also the order of the progress lines and their counters"
if [ "$base_version" != "$new_version" ]; then
    echo "  - the version ($base_version vs $new_version) in --version, JSON \"version\" and CSV \"# program:\""
fi

# Texts that legitimately differ between two runs or two commits, masked in both outputs alike.
normalise() { # OUTDIR KIND VERSION
    local out=$1 kind=$2 version=$3 f n
    if [ -f "$out/stderr" ]; then
        # The converted copy is named after the process.
        sed -i -E '/converted with ffmpeg into /s#(into [^ ]*)-[0-9]+-[0-9]+\.wav#\1-<pid>-<n>.wav#' "$out/stderr"
        # A batch (a single file with --scores-format is one too) times its work.
        sed -i -E -e 's#^(\[[0-9]+/[0-9]+\] .*: done, [0-9:]+ of audio in )[0-9.]+ s#\1<wall> s#' \
            -e 's#^([0-9]+ files, [0-9]+ failed, [0-9:]+ of audio in )[0-9.]+ s \([0-9]+x real time#\1<wall> s (<rate>x real time#' \
            "$out/stderr"
        # Two jobs finish in either order; the summary after the progress is in input order.
        if [ "$kind" = batch-parallel ] && n=$(grep -n -m 1 '^Summary:$' "$out/stderr" | cut -d: -f1) && [ -n "$n" ]; then
            { head -n $((n - 1)) "$out/stderr" | sed -E 's#^\[[0-9]+/#[*/#' | LC_ALL=C sort
              tail -n +"$n" "$out/stderr"; } >"$out/stderr.sorted"
            mv "$out/stderr.sorted" "$out/stderr"
        fi
    fi
    if [ "$base_version" != "$new_version" ]; then
        local v=${version//./\\.}
        sed -i -E "1s#^tonalyx-cli $v\$#tonalyx-cli <version>#" "$out/stdout"
        find "$out" -type f ! -name rc ! -name args -print0 | while IFS= read -r -d '' f; do
            sed -i -E -e "s#^    \"version\": \"$v\",\$#    \"version\": \"<version>\",#" \
                -e "s#^\\# program: tonalyx-cli $v\$#\\# program: tonalyx-cli <version>#" "$f"
        done
    fi
}

run_side() { # ID SIDE CLI VERSION
    local id=$1 side=$2 cli=$3 version=$4 run out kind pset
    local -a lines args
    mapfile -t lines <"$work/cases/$id"
    kind=${lines[0]}
    pset=${lines[1]}
    args=("${lines[@]:2}")
    # Both programs run in the same folder, one after the other, so that paths in the
    # outputs are the same.
    run=$work/run/$id
    out=$work/out/$side/$id
    rm -rf "$run" "$out"
    mkdir -p "$run/home/.config" "$run/home/.cache" "$run/tmp" "$out/files"
    ln -s "$inputs" "$run/in"
    case $pset in
    file-block) cp "$work/params/$pset" "$run/detect.params" ;;
    folder-tuned | param-improved) mkdir "$run/params" && cp "$work/params/$pset" "$run/params/detect.params" ;;
    esac
    printf '%s\n' "${args[@]}" >"$out/args"
    (cd "$run" && find . -type f -print0 | xargs -0 -r md5sum | LC_ALL=C sort) >"$out/before"
    (cd "$run" && HOME=$run/home XDG_CONFIG_HOME=$run/home/.config XDG_CACHE_HOME=$run/home/.cache TMPDIR=$run/tmp \
        timeout 300 "$cli" "${args[@]}" </dev/null >"$out/stdout" 2>"$out/stderr"
        echo $? >"$out/rc")
    # Every file that the run wrote or changed is an output.
    (cd "$run" && find . -type f -print0 | xargs -0 -r md5sum | LC_ALL=C sort) >"$out/after"
    LC_ALL=C comm -13 "$out/before" "$out/after" | sed 's/^[0-9a-f]*  //' | while IFS= read -r f; do
        mkdir -p "$out/files/$(dirname "$f")"
        cp "$run/$f" "$out/files/$f"
    done
    rm -f "$out/before" "$out/after"
    rm -rf "$run"
    normalise "$out" "$kind" "$version"
}

compare_outputs() { # NAME BASE NEW REPORT: prints "compared differing" counts
    local name=$1 b=$2 n=$3 report=$4 item compared=0 differ=0
    while IFS= read -r item; do
        compared=$((compared + 1))
        if [ ! -f "$b/$item" ]; then
            differ=$((differ + 1))
            echo "differs: $name: $item is written only by the new program" >>"$report"
        elif [ ! -f "$n/$item" ]; then
            differ=$((differ + 1))
            echo "differs: $name: $item is written only by the base program" >>"$report"
        elif ! cmp -s "$b/$item" "$n/$item"; then
            differ=$((differ + 1))
            { echo "differs: $name: $item: $(cmp "$b/$item" "$n/$item" 2>&1 | head -n 1 | sed 's/.* differ: /differ at /')"
              diff "$b/$item" "$n/$item" | head -n 8 | sed 's/^/    /'; } >>"$report"
        fi
    done < <({ (cd "$b" && find . -type f ! -name args); (cd "$n" && find . -type f ! -name args); } |
             sed 's#^\./##' | LC_ALL=C sort -u)
    echo "$compared $differ"
}

run_case() { # ID
    local id=$1
    run_side "$id" base "$base_cli" "$base_version"
    run_side "$id" new "$new_cli" "$new_version"
    : >"$work/report/$id"
    compare_outputs "$id" "$work/out/base/$id" "$work/out/new/$id" "$work/report/$id" >"$work/report/$id.count"
}

export work inputs base_cli new_cli base_version new_version
export -f run_case run_side normalise compare_outputs

echo "golden: $case_count cases, each run by both programs ($jobs at a time)"
# A case that cannot be run leaves no count behind, which the sums below report as missing.
(cd "$work/cases" && ls) | xargs -P "$jobs" -I{} bash -c 'run_case "$1"' _ {} || true

# The demo that each build made.
mkdir -p "$work/out/base/make_demo" "$work/out/new/make_demo"
cp "$base_build/demo/demo.wav" "$base_build/demo/demo.cho" "$work/out/base/make_demo/"
cp "$new_build/demo/demo.wav" "$new_build/demo/demo.cho" "$work/out/new/make_demo/"
: >"$work/report/make_demo"
compare_outputs make_demo "$work/out/base/make_demo" "$work/out/new/make_demo" "$work/report/make_demo" \
    >"$work/report/make_demo.count"

compared=0
differ=0
missing=0
while IFS= read -r id; do
    if [ ! -s "$work/report/$id.count" ]; then
        echo "differs: $id: the case did not run to its end"
        missing=$((missing + 1))
        continue
    fi
    read -r c d <"$work/report/$id.count"
    compared=$((compared + c))
    differ=$((differ + d))
    cat "$work/report/$id"
done < <( (cd "$work/cases" && ls; echo make_demo) | LC_ALL=C sort)
differ=$((differ + missing))

if [ "$differ" -gt 0 ] || [ "${TONALYX_GOLDEN_KEEP:-0}" = 1 ]; then
    trap - EXIT
    echo "golden: outputs kept in $work/out (base/ and new/, one folder per case; args holds the command line)"
else
    rm -rf "$work"
    trap - EXIT
fi
echo "golden: base $base_build, new $new_build, $((SECONDS - started)) s"
echo "golden: $compared outputs compared, $differ differ"
[ "$differ" -eq 0 ]

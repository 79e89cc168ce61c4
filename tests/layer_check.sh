#!/usr/bin/env bash
# Holds the one-way layers (docs/architecture.md, "Layers"); run by CTest as the test
# layer_boundaries.
#
# Usage: layer_check.sh BUILD SOURCE TARGET:HEADER...
#
# Each TARGET is a one-line source outside the normal build (tests/CMakeLists.txt makes
# them), compiled with the include folders of one library, that includes HEADER of a
# folder that library may not see: the compile must fail because HEADER is not found.
# Then no compile command of the build may have the source tree (or a folder of it other
# than tests/) as an include folder, and no source may include "../" its way out of its
# folder.
set -uo pipefail
build=$1
source=$2
shift 2
failed=0

for check in "$@"; do
    target=${check%%:*}
    header=${check#*:}
    if [ ! -f "$source/$header" ]; then
        echo "FAIL $target: $header is not in the source tree (a check that cannot fail)"
        failed=1
        continue
    fi
    if output=$(cmake --build "$build" --target "$target" 2>&1); then
        echo "FAIL $target: a source that includes \"$header\" compiled"
        failed=1
    elif grep -qF -e "$header: No such file or directory" -e "'$header' file not found" <<<"$output"; then
        echo "ok   $target: \"$header\" is not seen"
    else
        echo "FAIL $target: the compile failed, but not for want of \"$header\":"
        echo "$output"
        failed=1
    fi
done

commands=$build/compile_commands.json
if [ -f "$commands" ]; then
    leaks=$(grep -oE -- '-(I|iquote|isystem|idirafter) ?[^ "]+' "$commands" | sed -E 's/^-(I|iquote|isystem|idirafter) ?//' |
        sort -u | while read -r folder; do
            case $folder in
            "$build" | "$build"/*) ;;
            "$source/tests") ;;
            "$source" | "$source"/*) echo "$folder" ;;
            esac
        done)
    if [ -n "$leaks" ]; then
        echo "FAIL include folders in the source tree (only tests/ may be one):"
        echo "$leaks"
        failed=1
    else
        echo "ok   no include folder in the source tree but tests/"
    fi
else
    echo "FAIL no $commands to look at"
    failed=1
fi

if climbs=$(cd "$source" && grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*/)?\.\./' \
    --include='*.cpp' --include='*.h' core engine beats audio platform run ui cli tools bench tests); then
    echo "FAIL includes that climb out of their folder:"
    echo "$climbs"
    failed=1
else
    echo "ok   no include climbs out of its folder"
fi

exit $failed

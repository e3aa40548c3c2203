#!/usr/bin/env bash
# Builds the committed HEAD twice, in two fresh clones at paths of different
# lengths, one after the other (so at different times), the second with
# another umask and time zone, and checks that what is released comes out
# byte for byte the same: the Debian packages (script/package), the Windows
# zip (script/windows) and every file of the page (script/web --build,
# build/web/ less CMake's own files). Where two differ, diffoscope says
# where. Uncommitted changes are not part of what is built.
#
#   tests/packaging/reproducible_test.sh [--keep]
#
# --keep leaves the two clones (the folder is named at the end). The
# Windows builds take freeglut from this checkout's build/freeglut-windows
# when it is there (script/windows made it), instead of building it twice.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD

keep=0
while [ $# -gt 0 ]; do
    case "$1" in
        --keep) keep=1 ;;
        -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "reproducible_test: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

say() { echo "reproducible: $*" >&2; }

commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    say "the checkout has uncommitted changes; they are not built (HEAD is)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velsidra-reproducible.XXXXXX")
cleanup() { [ "$keep" -eq 1 ] && say "kept $tmp" || rm -rf "$tmp"; }
trap cleanup EXIT

first=$tmp/a
second=$tmp/second-build/in-a-folder-with-a-longer-name
# The release builds, in a clone at DIR with the umask and TZ given.
build_in()
{
    local dir=$1 mask=$2 zone=$3
    git clone -q --no-checkout "$src" "$dir"
    git -C "$dir" checkout -q --detach "$commit"
    if [ -f "$src/build/freeglut-windows/debian-source-version" ]; then
        mkdir -p "$dir/build"
        cp -a "$src/build/freeglut-windows" "$dir/build/"
    fi
    local step
    for step in package windows "web --build"; do
        # shellcheck disable=SC2086 # "web --build" is a command and its option
        if ! (cd "$dir" && umask "$mask" && TZ=$zone script/$step) >"$dir.${step%% *}.log" 2>&1; then
            tail -n 30 "$dir.${step%% *}.log" >&2
            say "script/$step failed in $dir"
            return 1
        fi
    done
}
say "building $commit in $first"
build_in "$first" 0022 UTC
say "building it again in $second"
build_in "$second" 0002 Pacific/Auckland

failures=0
# Compares one released file of the two builds, given as a path relative to
# the clone.
same()
{
    local path=$1
    if [ ! -f "$first/$path" ] || [ ! -f "$second/$path" ]; then
        say "FAIL: $path is missing from a build"
        failures=$((failures + 1))
    elif cmp -s "$first/$path" "$second/$path"; then
        echo "same: $path $(sha256sum <"$first/$path" | cut -d' ' -f1)"
    else
        say "FAIL: $path differs between the two builds; diffoscope says:"
        diffoscope --text - "$first/$path" "$second/$path" 2>&1 | head -n 200 >&2 || true
        failures=$((failures + 1))
    fi
}

# The files of the first build that match PATTERN, relative to the clone.
released()
{
    local f
    # shellcheck disable=SC2086 # the pattern is to be expanded, in the clone
    (cd "$first" && for f in $1; do [ ! -f "$f" ] || echo "$f"; done)
}
debs=
for package in velsidra velsidra-tools; do
    deb=$(released "build/package/${package}_*.deb")
    [ -n "$deb" ] || { say "FAIL: the first build made no $package package"; failures=$((failures + 1)); }
    debs="$debs $deb"
done
zips=$(released "build/windows/velsidra-*-windows-x86_64.zip")
[ -n "$zips" ] || { say "FAIL: the first build made no Windows zip"; failures=$((failures + 1)); }
for f in $debs $zips; do
    same "$f"
done
# The page: every file the web build leaves at the top of build/web but
# CMake's own, whatever the page is made of.
page=0
while IFS= read -r f; do
    case $f in
        CMakeCache.txt | Makefile | cmake_install.cmake | CTestTestfile.cmake | \
            compile_commands.json | build.ninja | .ninja_* | CPack*.cmake) continue ;;
    esac
    same "build/web/$f"
    page=$((page + 1))
done < <(find "$first/build/web" "$second/build/web" -maxdepth 1 -type f -printf '%f\n' |
    LC_ALL=C sort -u)
[ "$page" -gt 0 ] || { say "FAIL: the web build left no page files"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { say "$failures release file(s) not reproducible"; exit 1; }
say "the two builds of $commit gave the same bytes"

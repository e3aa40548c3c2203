#!/usr/bin/env bash
# Builds the committed HEAD's release folder (script/release) in two fresh
# clones at paths of different lengths, one after the other (so at
# different times), the second with another umask and time zone, and
# checks that the two come out byte for byte the same: SHA256SUMS, and
# each file (the Debian packages for amd64 and arm64, the Windows zip, the
# page, the source archive). Where two differ, diffoscope says where.
# Uncommitted changes are not part of what is built.
#
#   tests/packaging/reproducible_test.sh [--against DIR] [--keep]
#
# --against DIR takes the release folder DIR, made by script/release from
# HEAD in this checkout, as the first build, so HEAD is built only once
# more (script/test passes its build/release). --keep leaves the clones
# (the folder is named at the end). The Windows builds take freeglut from
# this checkout's build/freeglut-windows when it is there (script/windows
# made it), instead of building it again.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD

keep=0
against=
while [ $# -gt 0 ]; do
    case "$1" in
        --keep) keep=1 ;;
        --against)
            [ $# -ge 2 ] || { echo "reproducible_test: --against needs a folder (see --help)" >&2; exit 2; }
            against=$(realpath "$2")
            shift
            ;;
        -h | --help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "reproducible_test: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

say() { echo "reproducible: $*" >&2; }

commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    say "the checkout has uncommitted changes; they are not built (HEAD is)"
if [ -n "$against" ]; then
    # git reads the archive's first block only; xz may be cut off there.
    made_from=$({ xz -dc "$against"/velsidra-*.tar.xz 2>/dev/null || true; } | git get-tar-commit-id) ||
        { say "FAIL: $against holds no source archive naming its commit"; exit 1; }
    [ "$made_from" = "$commit" ] ||
        { say "FAIL: $against was made from $made_from, not HEAD ($commit)"; exit 1; }
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/velsidra-reproducible.XXXXXX")
cleanup() { [ "$keep" -eq 1 ] && say "kept $tmp" || rm -rf "$tmp"; }
trap cleanup EXIT

second=$tmp/second-build/in-a-folder-with-a-longer-name
# The release folder, in a clone at DIR with the umask and TZ given.
build_in()
{
    local dir=$1 mask=$2 zone=$3
    git clone -q --no-checkout "$src" "$dir"
    git -C "$dir" checkout -q --detach "$commit"
    if [ -f "$src/build/freeglut-windows/debian-source-version" ]; then
        mkdir -p "$dir/build"
        cp -a "$src/build/freeglut-windows" "$dir/build/"
    fi
    if ! (cd "$dir" && umask "$mask" && TZ=$zone script/release) >"$dir.log" 2>&1; then
        tail -n 30 "$dir.log" >&2
        say "script/release failed in $dir"
        return 1
    fi
}
if [ -n "$against" ]; then
    first_release=$against
    say "comparing $against with $commit built again in $second"
else
    first=$tmp/a
    first_release=$first/build/release
    say "building $commit in $first"
    build_in "$first" 0022 UTC
    say "building it again in $second"
fi
build_in "$second" 0002 Pacific/Auckland
second_release=$second/build/release

failures=0
# Compares one file of the two release folders, by its name.
same()
{
    local name=$1
    if [ ! -f "$first_release/$name" ] || [ ! -f "$second_release/$name" ]; then
        say "FAIL: $name is missing from a build"
        failures=$((failures + 1))
    elif cmp -s "$first_release/$name" "$second_release/$name"; then
        echo "same: $name $(sha256sum <"$first_release/$name" | cut -d' ' -f1)"
    else
        say "FAIL: $name differs between the two builds; diffoscope says:"
        diffoscope --text - "$first_release/$name" "$second_release/$name" 2>&1 | head -n 200 >&2 || true
        failures=$((failures + 1))
    fi
}

names=$(find "$first_release" "$second_release" -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort -u)
# Every kind of file, so a script that made nothing is not passed as the
# same nothing twice.
for want in SHA256SUMS 'velsidra_*_amd64.deb' 'velsidra-tools_*_amd64.deb' 'velsidra_*_arm64.deb' \
    'velsidra-tools_*_arm64.deb' '*-windows-x86_64.zip' '*.html' '*.tar.xz'; do
    # shellcheck disable=SC2254 # the pattern is meant to match
    case $'\n'"$names"$'\n' in
        *$'\n'$want$'\n'*) ;;
        *) say "FAIL: the release folders hold no $want"; failures=$((failures + 1)) ;;
    esac
done
while IFS= read -r name; do
    same "$name"
done <<<"$names"

[ "$failures" -eq 0 ] || { say "$failures release file(s) not reproducible"; exit 1; }
say "the two builds of $commit gave the same release folder"

#!/usr/bin/env bash
# Two script/run at once in a fresh clone of the committed HEAD, which has
# no build yet: one takes the snapshot on a display of the test's own Xvfb
# (DISPLAY set, as on a desktop), the other with no display on velsidra-snap's
# private one. Both must succeed and write their PNG, of the size asked,
# and print its path and nothing else; the one that came second says it
# waited for the other's build. Then one that fails prints no path.
#
#   tests/scripts/run_twice_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
. "$(dirname "$0")/common.sh"
fresh_clone "$source_dir" "$work"

exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 800x600x24 -nolisten tcp 2>"$work/xvfb.err" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true' EXIT
read -r -t 20 -u "$displayfd" display || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.err")" >&2; exit 1; }

env DISPLAY=":$display" GALLIUM_DRIVER=llvmpipe script/run --verbose --keys "Left w" --size 300x200 \
    --out "$work/on-display.png" >"$work/a.out" 2>"$work/a.err" &
a=$!
env -u DISPLAY GALLIUM_DRIVER=llvmpipe script/run --keys Up --size 200x100 --out "$work/private.png" \
    >"$work/b.out" 2>"$work/b.err" &
b=$!
status_a=0 status_b=0
wait "$a" || status_a=$?
wait "$b" || status_b=$?

check() {
    local name=$1 status=$2 out=$3 err=$4 png=$5 size=$6
    [ "$status" -eq 0 ] || fail "$name: status $status: $(cat "$err")"
    [ "$(cat "$out")" = "$png" ] || fail "$name: printed '$(cat "$out")', not '$png'"
    [ -f "$png" ] || { fail "$name: wrote no $png"; return; }
    file "$png" | grep -q "PNG image data, $size," || fail "$name: $(file "$png")"
}
check "with DISPLAY" "$status_a" "$work/a.out" "$work/a.err" "$work/on-display.png" "300 x 200"
check "without" "$status_b" "$work/b.out" "$work/b.err" "$work/private.png" "200 x 100"
grep -q "using DISPLAY :$display" "$work/a.err" || fail "with DISPLAY: not taken on :$display: $(cat "$work/a.err")"
cat "$work/a.err" "$work/b.err" | grep -q "waiting for build/tools" || fail "neither said it waited for the other"

# A snapshot that fails names no picture (the build is there by now).
status=0
env -u DISPLAY script/run --keys NoSuchKey --out "$work/never.png" >"$work/c.out" 2>"$work/c.err" || status=$?
[ "$status" -ne 0 ] || fail "an unknown key: status 0"
[ ! -s "$work/c.out" ] || fail "an unknown key: printed '$(cat "$work/c.out")'"
[ ! -e "$work/never.png" ] || fail "an unknown key: wrote never.png"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "two script/run at once: both wrote their picture"

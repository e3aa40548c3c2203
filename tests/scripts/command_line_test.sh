#!/usr/bin/env bash
# Every script in script/, in a fresh clone of the committed HEAD, asked for
# help or given a bad command line: -h and --help print the script's own
# usage and nothing else, status 0; a bad option or value gives one line
# naming it, status 2. Neither installs, builds or writes anything: no
# installing or building tool is run, and the clone, build/ included, stays
# as cloned.
#
#   tests/scripts/command_line_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
. "$(dirname "$0")/common.sh"
fresh_clone "$source_dir" "$work"
stand_in_tools "$work"

# run STATUS TEXT SCRIPT ARG...: with STATUS 0, TEXT is in the usage on
# standard output and standard error is empty; otherwise standard error is
# one line holding TEXT and standard output is empty.
run() {
    local want=$1 text=$2 status=0
    shift 2
    local what="$*"
    "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
    if [ "$status" -ne "$want" ]; then
        fail "$what: status $status, not $want: $(head -c 300 "$work/err")"
    elif [ "$want" -eq 0 ]; then
        grep -qF -- "$text" "$work/out" || fail "$what: '$text' not in its usage: $(head -n 3 "$work/out")"
        [ ! -s "$work/err" ] || fail "$what: said on standard error: $(cat "$work/err")"
    else
        [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: not one line: $(cat "$work/err")"
        grep -qF -- "$text" "$work/err" || fail "$what: '$text' not named in: $(cat "$work/err")"
        [ ! -s "$work/out" ] || fail "$what: said on standard output: $(cat "$work/out")"
    fi
    nothing_done "$what" "$work"
}

scripts=()
for s in script/*; do
    [ -f "$s" ] && [ -x "$s" ] && scripts+=("$s")
done
[ ${#scripts[@]} -ge 11 ] || fail "only ${#scripts[@]} scripts found: ${scripts[*]}"

for s in "${scripts[@]}"; do
    # Its own usage, which names it.
    run 0 "$s" "$s" -h
    run 0 "$s" "$s" --help
    run 2 "'--no-such-option'" "$s" --no-such-option
done

# Help wins over what else is given, a bad option too.
run 0 script/run script/run --size 10x10 --help
run 0 script/web script/web --port abc -h

# Values, each named in its line.
run 2 "--port needs a number" script/web --port
run 2 "'abc'" script/web --port abc
run 2 "'70000'" script/web --port=70000
run 2 "'65536'" script/web --build --port 65536
run 2 "''" script/web --port=
run 2 "'-1'" script/web --port -1
run 2 "'0x50'" script/web --port 0x50
run 2 "'99999999999999999999'" script/web --port 99999999999999999999
run 2 "unexpected argument 'extra'" script/web extra
run 2 "--port makes no sense with --build" script/web --build --port 1
run 2 "--port makes no sense with --build" script/web --port=1 --build
run 2 "'10'" script/run --size 10
run 2 "'4097x10'" script/run --size=4097x10
run 2 "'0'" script/run --timeout 0
# Decimal seconds only, as velsidra-snap takes them.
run 2 "'1e2'" script/run --timeout 1e2
run 2 "'0x10'" script/run --timeout 0x10
run 2 "'inf'" script/run --timeout inf
run 2 "'3600.5'" script/run --timeout=3600.5
# Without a display: one line, and not 1, which is the viewer's Esc.
DISPLAY= run 3 "--run needs a display" script/arm64 --run
run 2 "--keys needs a value" script/run --keys
run 2 "'stray'" script/run stray
run 2 "'0'" script/bench --pairs 0
run 2 "'x'" script/bench --presses=x
run 2 "--json needs a value" script/bench --json
run 2 "'/no/such/floor'" script/bench --floor /no/such/floor
run 2 "'/no/such/build'" script/lint /no/such/build
# Builds lint cannot check, outside the clone: one compiled for another
# machine, one that compiled none of ours.
mkdir -p "$work/cross" "$work/none"
printf '[\n{\n  "directory": "/x",\n  "command": "/usr/bin/aarch64-linux-gnu-g++ -c %s",\n  "file": "%s"\n}\n]\n' \
    "$PWD/app/main.cpp" "$PWD/app/main.cpp" >"$work/cross/compile_commands.json"
echo '[]' >"$work/none/compile_commands.json"
run 2 "is a cross or Emscripten build; lint needs a native one" script/lint "$work/cross"
run 2 "compiled none of our sources" script/lint "$work/none"
run 2 "--check and --quick cannot be given together" script/bench --check --quick
run 2 "--check takes no value" script/bench --check=1
run 2 "'/no/such/velsidra'" script/make-icon /no/such/velsidra
run 2 "'no;such'" script/bootstrap 'no;such'
run 2 "'sid'" script/test-in sid
run 2 "'--kep'" script/test-in trixie --kep
run 2 "'extra'" script/test extra
run 2 "'abc'" script/fuzz abc
run 2 "'0'" script/fuzz 0
run 2 "'1.5'" script/fuzz 1.5
run 2 "unexpected argument 'extra'" script/fuzz 5 extra
# What was typed is repeated escaped: one line, and nothing sent to the
# terminal; a backslash is doubled, so none is taken for one.
run 2 "'1x1\\nscript/run: wrote build/run/velsidra.png'" \
    script/run --size $'1x1\nscript/run: wrote build/run/velsidra.png'
run 2 "'\\x1b[2J\\t\\\\n'" script/web --port $'\x1b[2J\t\\n'
run 2 "'/no/such\\n/floor'" script/bench --floor $'/no/such\n/floor'
run 2 "'\\u009b31m'" script/make-icon $'\xc2\x9b31m'
run 2 "'sid\\r'" script/test-in $'sid\r'

# A release is made from a commit: each kind of change not committed is
# refused in one line, status 1, before anything is installed or built.
while read -r what change; do
    eval "$change"
    status=0
    script/release >"$work/out" 2>"$work/err" </dev/null || status=$?
    git reset -q --hard
    git clean -qdf
    if [ "$status" -ne 1 ]; then
        fail "script/release with $what: status $status, not 1: $(head -c 300 "$work/err")"
    else
        [ "$(wc -l <"$work/err")" -eq 1 ] || fail "script/release with $what: not one line: $(cat "$work/err")"
        grep -qF "changes not committed" "$work/err" ||
            fail "script/release with $what: the changes not named: $(cat "$work/err")"
        [ ! -s "$work/out" ] || fail "script/release with $what: said on standard output: $(cat "$work/out")"
    fi
    nothing_done "script/release with $what" "$work"
done <<'TABLE'
a-tracked-file-edited echo >>README.md
a-change-staged echo >>LICENSE && git add LICENSE
a-tracked-file-removed rm CMakeLists.txt
an-untracked-file : >new-file.txt
TABLE

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "every script: help and bad options, ${#scripts[@]} scripts"

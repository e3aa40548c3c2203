#!/usr/bin/env bash
# script/lint's verdict, in a fresh clone of the committed HEAD, on a tiny
# build of one source file (harness/shown/shown.cpp): clean as committed,
# and failing, with the tool and the file named, once a fault is planted in
# that file for each of its tools: code not formatted for clang-format, a
# finding for clang-tidy, one for cppcheck. Without the three tools (which
# script/bootstrap installs for script/test) it skips.
#
#   tests/scripts/lint_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
. "$(dirname "$0")/common.sh"
for tool in clang-format clang-tidy cppcheck c++; do
    command -v "$tool" >/dev/null || { echo "no $tool here: script/bootstrap installs it"; exit 77; }
done
fresh_clone "$source_dir" "$work"
file=harness/shown/shown.cpp
build=$work/tiny
mkdir -p "$build"
cat >"$build/compile_commands.json" <<EOF
[
{
  "directory": "$build",
  "command": "$(command -v c++) -I$PWD/harness/shown -std=c++17 -Wall -Wextra -Wpedantic -o shown.o -c $PWD/$file",
  "file": "$PWD/$file"
}
]
EOF

# lint_case WHAT STATUS TEXT [PLANTED [FORMAT]]: with PLANTED appended to
# the file (formatted first when FORMAT is given, so that only the tool
# meant finds it), lint ends with STATUS, and its output holds TEXT.
lint_case() {
    local what=$1 want=$2 text=$3 planted=${4-} status=0
    if [ -n "$planted" ]; then
        printf '%s\n' "$planted" >>"$file"
        [ -z "${5-}" ] || clang-format -i "$file"
    fi
    script/lint "$build" >"$work/out" 2>&1 </dev/null || status=$?
    [ "$status" -eq "$want" ] || fail "$what: status $status, not $want: $(tail -n 5 "$work/out")"
    grep -qF -- "$text" "$work/out" || fail "$what: no '$text' in: $(tail -n 5 "$work/out")"
    if [ "$want" -ne 0 ] && grep -q '^lint: clean$' "$work/out"; then fail "$what: said clean"; fi
    git checkout -q -- "$file"
}

lint_case "as committed" 0 "lint: clean"
lint_case "not formatted" 1 "code should be clang-formatted" $'int  half( int n ) { return n/2; }'
lint_case "a clang-tidy finding" 1 "clang-tidy found something in: $file" \
    $'int half(int n)\n{\n    if (n > 0)\n        return n / 2;\n    return 0;\n}' format
lint_case "a cppcheck finding" 1 "[variableScope]" \
    $'int scoped(int n)\n{\n    int twice;\n    if (n > 0) {\n        twice = n * 2;\n        return twice;\n    }\n    return 0;\n}' \
    format

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "script/lint: clean as committed, and each tool's finding fails it"

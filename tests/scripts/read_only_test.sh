#!/usr/bin/env bash
# Every script that builds or writes, in a fresh clone of the committed HEAD
# that cannot be written: one line naming the folder that cannot be written,
# a non-zero status, and nothing installed or built. File modes do not stop
# root, so as root the clone is a read-only bind mount in a mount namespace
# of the test's own; where no such namespace can be made (a chroot, whose
# root is no mount point; a container without CAP_SYS_ADMIN), the cases run
# as nobody on a clone without write permission, as they do for any other
# user. nobody may not be able to enter the build folder (a checkout in
# root's home), so that clone and this script's copy are in a folder of the
# test's own in the temporary folder. Where even that cannot be arranged,
# the test says why in one line and exits 77, a skip.
#
#   tests/scripts/read_only_test.sh SOURCE_DIR WORK_DIR [--as-nobody]
#     --as-nobody   as root, the cases as nobody even where a mount namespace
#                   could be made, as they run where none can
set -euo pipefail
. "$(dirname "$0")/common.sh"

skip() {
    echo "SKIPPED: $*"
    exit 77
}

if [ "$1" != --inside ]; then
    work=$2
    as_nobody=0
    case "${3-}" in "") ;; --as-nobody) as_nobody=1 ;; *) echo "unknown option '$3'" >&2; exit 2 ;; esac
    if [ "$(id -u)" -eq 0 ] && [ $as_nobody -eq 0 ] &&
        unshare --mount --propagation private true 2>/dev/null; then
        fresh_clone "$1" "$work"
        mkdir -p "$work/outside"
        exec unshare --mount --propagation private bash -c \
            'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec bash "$2" --inside "$3"' \
            - "$work/clone" "$0" "$work"
    fi
    if [ "$(id -u)" -eq 0 ]; then
        id nobody >/dev/null 2>&1 || skip "no user nobody to run the cases as"
        command -v setpriv >/dev/null || skip "setpriv is missing, to run the cases as nobody"
        work=$(mktemp -d "${TMPDIR:-/tmp}/velsidra-read-only.XXXXXX")
        trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
        chmod 755 "$work"
        fresh_clone "$1" "$work"
        mkdir -p "$work/test" "$work/outside"
        cp "$0" "$(dirname "$0")/common.sh" "$work/test/"
        chmod -R a+rX "$work"
        chmod -R a-w "$work/clone"
        chown nobody "$work/outside"
        as_nobody=(env HOME="$work/outside" setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
        "${as_nobody[@]}" test -r "$work/test/read_only_test.sh" -a -x "$work/clone/script" ||
            skip "nobody cannot read $work, to run the cases from there (its mount?)"
        status=0
        "${as_nobody[@]}" bash "$work/test/read_only_test.sh" --inside "$work" || status=$?
        exit "$status"
    fi
    fresh_clone "$1" "$work"
    mkdir -p "$work/outside"
    chmod -R a-w "$work/clone"
    trap 'chmod -R u+w "$work/clone"' EXIT
else
    work=$2
fi
cd "$work/clone"
stand_in_tools "$work/outside"
if touch probe 2>/dev/null; then
    echo "FAIL: the clone can still be written" >&2
    exit 1
fi

cases=(
    "script/run"
    "script/run --keys Left"
    "script/web --build"
    "script/bench --quick"
    "script/package"
    "script/update-references"
    "script/make-icon"
    "script/windows"
    "script/arm64"
    "script/release"
    "script/test"
    "script/lint"
    "script/fuzz 1"
)
for c in "${cases[@]}"; do
    read -ra command <<<"$c"
    status=0
    "${command[@]}" >"$work/outside/out" 2>"$work/outside/err" </dev/null || status=$?
    [ "$status" -ne 0 ] || fail "$c: status 0"
    [ "$(wc -l <"$work/outside/err")" -eq 1 ] || fail "$c: not one line: $(cat "$work/outside/err")"
    grep -qF "cannot write to the folder $work/clone" "$work/outside/err" ||
        fail "$c: does not name the folder: $(cat "$work/outside/err")"
    nothing_done "$c" "$work/outside"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "read-only checkout: ${#cases[@]} cases"

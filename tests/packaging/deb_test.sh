#!/usr/bin/env bash
# Makes the Debian package from the build with CPack into a temporary folder,
# unpacks it there (nothing is installed into the system), checks that its
# Depends are exactly the packages providing the libraries the unpacked
# viewer links, and runs the unpacked viewer on a private Xvfb: its window
# comes up, Esc with the pointer over it ends it with status 1.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source "$2/script/lib/private-xvfb.sh"

tmp=$(mktemp -d)
viewer_pid=
cleanup()
{
    [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
    stop_private_xvfb
    rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; exit 1; }
debs=("$tmp"/pkg/velsidra_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || { echo "expected one .deb, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
root=$tmp/root
dpkg-deb -x "$deb" "$root"
viewer=$root/usr/bin/velsidra
[ -x "$viewer" ] || { echo "the package has no usr/bin/velsidra" >&2; exit 1; }
for f in usr/share/applications/velsidra.desktop usr/share/man/man1/velsidra.1; do
    [ -f "$root/$f" ] || fail "the package lacks $f"
done

# The package that owns a library file, trying the path as ldd gives it and
# as it is once links and the merged /usr are resolved.
owner_of()
{
    local path=$1 real
    real=$(readlink -f "$path")
    for p in "$path" "$real" "${path#/usr}" "${real#/usr}" "/usr${path#/usr}" "/usr${real#/usr}"; do
        dpkg -S "$p" 2>/dev/null | head -n1 | cut -d: -f1 && return 0
    done
    return 1
}

# Depends as a set of clauses, each a set of alternative package names.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
mapfile -t clauses < <(echo "$depends" | tr ',' '\n' | sed -E 's/\([^)]*\)//g; s/:[a-z0-9]+//g; s/ //g')

# Every library the unpacked programs link directly must come from a package
# that Depends names, and every clause of Depends must be needed by one.
providers=()
for elf in "$root"/usr/bin/*; do
    ldd "$elf" >"$tmp/ldd" || { fail "ldd $elf"; continue; }
    while read -r soname; do
        path=$(awk -v s="$soname" '$1 == s && $2 == "=>" {print $3}' "$tmp/ldd")
        if [ -z "$path" ] || [ "$path" = "not" ]; then
            fail "$(basename "$elf") links $soname, which ldd cannot find"
            continue
        fi
        if ! pkg=$(owner_of "$path"); then
            fail "no package owns $path ($soname)"
            continue
        fi
        providers+=("$pkg")
        found=0
        for c in "${clauses[@]}"; do
            [[ "|$c|" == *"|$pkg|"* ]] && found=1
        done
        [ "$found" -eq 1 ] || fail "$(basename "$elf") links $soname from $pkg, which Depends does not name"
    done < <(objdump -p "$elf" | awk '$1 == "NEEDED" {print $2}')
done
for c in "${clauses[@]}"; do
    needed=0
    for pkg in "${providers[@]}"; do
        [[ "|$c|" == *"|$pkg|"* ]] && needed=1
    done
    [ "$needed" -eq 1 ] || fail "Depends names '$c', which provides none of the linked libraries"
done

# The unpacked viewer, on its own X server.
start_private_xvfb "$tmp"
GALLIUM_DRIVER=llvmpipe "$viewer" >"$tmp/stdout" 2>"$tmp/stderr" &
viewer_pid=$!
window=$(wait_for_window Velsidra "$viewer_pid") || { cat "$tmp/stderr" >&2; exit 1; }
# No window manager runs, so keys go to the window under the pointer.
xdotool mousemove --window "$window" 180 180
xdotool key Escape
for ((i = 0; i < 100; i++)); do
    kill -0 "$viewer_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$viewer_pid" 2>/dev/null; then
    fail "the viewer is still running 10 s after Esc"
else
    status=0
    wait "$viewer_pid" || status=$?
    viewer_pid=
    [ "$status" -eq 1 ] || fail "Esc ended the viewer with status $status, not 1"
fi
grep -qx 'Arrow keys control viewpoint.' "$tmp/stdout" ||
    fail "the viewer did not print its help; stdout: $(cat "$tmp/stdout")"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "deb: $(basename "$deb") checks passed"

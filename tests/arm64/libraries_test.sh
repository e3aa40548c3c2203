#!/usr/bin/env bash
# What the arm64 viewer loads under qemu-user: every shared library mapped
# into it comes from the arm64 root, Mesa's llvmpipe included, even when
# the environment points GL and the loader at this machine's own libraries
# (and a preload). It draws on a private Xvfb and says nothing on standard
# error.
# Usage: libraries_test.sh VIEWER ARM64_ROOT
set -euo pipefail
viewer=$1
root=$(readlink -f "$2")
source "$(dirname "$0")/../packaging/checks.sh"

tmp=$(mktemp -d)
pids=()
cleanup()
{
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    sleep 0.1
done
[ -s "$tmp/display" ] || { echo "Xvfb did not start: $(cat "$tmp/xvfb.log")" >&2; exit 1; }
display=:$(head -n1 "$tmp/display")

host_lib=/usr/lib/$(dpkg-architecture -qDEB_BUILD_MULTIARCH)
DISPLAY=$display GALLIUM_DRIVER=llvmpipe LIBGL_DRIVERS_PATH=$host_lib/dri \
    LD_LIBRARY_PATH=$host_lib LD_PRELOAD=$host_lib/libGL.so.1 \
    "$viewer" >"$tmp/out" 2>"$tmp/err" &
viewer_pid=$!
pids=("$viewer_pid" "${pids[@]}")

# Loaded once both llvmpipe's LLVM and Mesa's driver from the root are
# mapped (the driver is mapped first and loads LLVM).
mapped() { awk '$6 ~ /^\// {print $6}' "/proc/$viewer_pid/maps" 2>/dev/null | sort -u; }
mesa_driver="^$root/.*/(dri/[a-z]+_dri\.so|libgallium)"
for _ in $(seq 600); do
    mapped >"$tmp/maps"
    grep -q '/libLLVM' "$tmp/maps" && grep -Eq "$mesa_driver" "$tmp/maps" && break
    kill -0 "$viewer_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended early: $(cat "$tmp/err")"
grep -q '/libLLVM' "$tmp/maps" || fail "llvmpipe (libLLVM) was never loaded: $(cat "$tmp/err")"
grep -Eq "$mesa_driver" "$tmp/maps" ||
    fail "no Mesa driver from the root was loaded"
# qemu-user maps the guest's files into its own process, beside the
# libraries of the emulator itself where it is a dynamically linked host
# program (Debian 12's qemu-user is; qemu-user-static is not). The guest's
# are the AArch64 ELF files: each must come from the root. Any other must be
# one of the emulator's own, as its loader lists them, never something the
# guest was steered to.
elf_machine() { od -An -tu2 -j18 -N2 "$1" 2>/dev/null | tr -d ' '; }
emulator=$(readlink -f "/proc/$viewer_pid/exe")
emulator_libraries=$(ldd "$emulator" 2>/dev/null | grep -oE '/[^ ]+' | xargs -r readlink -f | sort -u || true)
libraries=$(grep -E '\.so(\.[0-9.]+)?$' "$tmp/maps" || true)
guest=0 own=0
while read -r lib; do
    [ -n "$lib" ] || continue
    if [ "$(elf_machine "$lib")" = 183 ]; then
        guest=$((guest + 1))
        [[ "$lib" == "$root/"* ]] || fail "a library not from the arm64 root was loaded: $lib"
    else
        own=$((own + 1))
        grep -qxF "$(readlink -f "$lib")" <<<"$emulator_libraries" ||
            fail "a library that is neither AArch64 nor the emulator's own was mapped: $lib"
    fi
done <<<"$libraries"
echo "$guest AArch64 libraries mapped (the guest's), $own of the emulator's own ($emulator)"
[ "$guest" -gt 0 ] || fail "no AArch64 library was mapped"
[ ! -s "$tmp/err" ] || fail "the viewer said on standard error: $(cat "$tmp/err")"

finish "arm64 libraries"

#!/usr/bin/env bash
# The arm64 package as a board would get it, unpacked into a temporary
# folder (nothing is installed): the fields and files of the amd64 package
# made from the same install rules (less velsidra-snap, which the arm64
# build leaves out), Architecture arm64, a stripped AArch64 program for
# Debian's arm64 loader, and Depends that are exactly the arm64 packages
# providing the libraries that program links. Then the unpacked program
# runs under qemu-user as far as opening the display, which is not there.
# Usage: package_test.sh ARM64_DEB ARM64_ROOT ROOT_DPKG_ADMINDIR BUILD_DIR
set -euo pipefail
deb=$1
root=$2
admindir=$3
build=$4
source "$(dirname "$0")/../packaging/checks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -f "$deb" ] || { echo "no arm64 package at $deb (script/arm64 makes it)" >&2; exit 1; }

# The amd64 package from this build, by the same rules.
cpack -G DEB -B "$tmp/amd64" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; exit 1; }
amd64=$(ls "$tmp"/amd64/velsidra_*.deb)

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$deb" Architecture)" = arm64 ] ||
    fail "Architecture is '$(field "$deb" Architecture)', not arm64"
[ "$(basename "$deb")" = "velsidra_$(field "$amd64" Version)_arm64.deb" ] ||
    fail "the package is named $(basename "$deb"), not velsidra_$(field "$amd64" Version)_arm64.deb"
for f in Package Version Section Priority Maintainer Description; do
    [ "$(field "$deb" "$f")" = "$(field "$amd64" "$f")" ] ||
        fail "$f differs from the amd64 package's: '$(field "$deb" "$f")' against '$(field "$amd64" "$f")'"
done

# The same files, by name and mode.
files() { dpkg-deb -c "$1" | awk '{print $1, $6}' | grep -v 'velsidra-snap' | sort; }
if ! diff <(files "$amd64") <(files "$deb") >"$tmp/files.diff"; then
    fail "the files differ from the amd64 package's (< amd64, > arm64):
$(cat "$tmp/files.diff")"
fi

unpacked=$tmp/root
dpkg-deb -x "$deb" "$unpacked"
program=$unpacked/usr/bin/velsidra
[ -f "$program" ] || { fail "the package has no usr/bin/velsidra"; finish "arm64 package"; }
described=$(file -b "$program")
echo "file: $described"
for want in 'ELF 64-bit LSB' 'ARM aarch64' 'dynamically linked' \
    'interpreter /lib/ld-linux-aarch64.so.1' ', stripped'; do
    [[ "$described" == *"$want"* ]] || fail "file does not say '$want' of usr/bin/velsidra"
done
header=$(readelf -h "$program")
grep -Eq '^ *Class: +ELF64$' <<<"$header" || fail "readelf: not ELF64"
grep -Eq '^ *Machine: +AArch64$' <<<"$header" || fail "readelf: the machine is not AArch64"

# Depends as a set of clauses, each a set of alternative package names.
depends=$(field "$deb" Depends)
echo "Depends: $depends"
read_depends "$depends"
# Each library the program links, and the arm64 package in the root that
# ships it.
mapfile -t needed < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ ${#needed[@]} -gt 0 ] || fail "readelf finds no libraries the program links"
for soname in "${needed[@]}"; do
    path=$root/usr/lib/aarch64-linux-gnu/$soname
    if [ ! -e "$path" ]; then
        fail "the program links $soname, which the arm64 root does not have"
        continue
    fi
    pkg=$(dpkg-query --admindir="$admindir" -S "$(readlink -f "$path")" 2>/dev/null |
        head -n1 | cut -d: -f1) || true
    [ -n "$pkg" ] || { fail "no arm64 package in the root ships $soname"; continue; }
    check_linked_from "the program" "$soname" "$pkg"
done
check_every_clause_needed

# The packaged program itself on arm64's loader and libraries: without a
# display freeglut says so and the viewer ends with status 1.
qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64)
status=0
env -u DISPLAY "$qemu" -L "$root" "$program" >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 1 ] || fail "without a display the packaged program ended with $status, not 1: $(cat "$tmp/err")"
grep -q 'failed to open display' "$tmp/err" ||
    fail "without a display the packaged program did not say so: $(cat "$tmp/err")"

finish "arm64 package $(basename "$deb")"

#!/usr/bin/env bash
# The two arm64 packages as a board would get them, unpacked into a
# temporary folder (nothing is installed): lintian (pedantic) finds no error
# or warning in them; each has the fields and files of the amd64 package
# made from the same install rules, Architecture arm64, stripped AArch64
# programs for Debian's arm64 loader, and Depends that are exactly the arm64
# packages providing the libraries its own programs link (the viewer's no
# more than GL, GLU, GLUT and the C and C++ runtimes, the tools' with the
# viewer of their very version besides). Then the unpacked programs run
# under qemu-user: the viewer as far as opening the display, which is not
# there, and velsidra-snap to say its version.
# Usage: package_test.sh VIEWER_DEB TOOLS_DEB ARM64_ROOT ROOT_DPKG_ADMINDIR BUILD_DIR
set -euo pipefail
viewer_deb=$1
tools_deb=$2
root=$3
admindir=$4
build=$5
source "$(dirname "$0")/../packaging/checks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for deb in "$viewer_deb" "$tools_deb"; do
    [ -f "$deb" ] || { echo "no arm64 package at $deb (script/arm64 makes it)" >&2; exit 1; }
done

# The amd64 packages from this build, by the same rules.
cpack -G DEB -B "$tmp/amd64" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; exit 1; }

# lintian: errors and warnings fail, the rest is shown.
mkdir "$tmp/lintian"
status=0
TMPDIR=$tmp/lintian lintian --pedantic --display-info --display-experimental "$viewer_deb" \
    "$tools_deb" >"$tmp/lintian.txt" 2>"$tmp/lintian.err" || status=$?
cat "$tmp/lintian.txt"
if [ "$status" -eq 1 ] || { [ "$status" -ne 0 ] && ! grep -q '^E: ' "$tmp/lintian.txt"; }; then
    fail "lintian could not check the packages (status $status): $(cat "$tmp/lintian.err")"
fi
while read -r line; do fail "lintian: $line"; done < <(lintian_findings "$tmp/lintian.txt")

field() { dpkg-deb -f "$1" "$2"; }
files() { dpkg-deb -c "$1" | awk '{print $1, $6}' | sort; }
version=$(field "$viewer_deb" Version)
unpacked=$tmp/root
qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64)

# Each package's library dependencies, from what its programs link, read
# from the arm64 root's packages.
check_arm64_depends()
{
    local deb=$1 program soname path pkg
    read_depends "$(field "$deb" Depends)"
    while read -r program; do
        mapfile -t needed < <(readelf -d "$unpacked/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
        [ ${#needed[@]} -gt 0 ] || fail "readelf finds no libraries $program links"
        for soname in "${needed[@]}"; do
            path=$root/usr/lib/aarch64-linux-gnu/$soname
            if [ ! -e "$path" ]; then
                fail "$program links $soname, which the arm64 root does not have"
                continue
            fi
            pkg=$(dpkg-query --admindir="$admindir" -S "$(readlink -f "$path")" 2>/dev/null |
                head -n1 | cut -d: -f1) || true
            [ -n "$pkg" ] || { fail "no arm64 package in the root ships $soname"; continue; }
            check_linked_from "$program" "$soname" "$pkg"
        done
    done < <(dpkg-deb -c "$deb" | awk '$1 ~ /^-..x/ {print $6}')
}

while read -r deb package; do
    deb=${!deb}
    amd64=$(ls "$tmp/amd64/${package}_"*.deb)
    [ "$(field "$deb" Package)" = "$package" ] || fail "$(basename "$deb") is package '$(field "$deb" Package)'"
    [ "$(field "$deb" Architecture)" = arm64 ] ||
        fail "$package: Architecture is '$(field "$deb" Architecture)', not arm64"
    [ "$(basename "$deb")" = "${package}_$(field "$amd64" Version)_arm64.deb" ] ||
        fail "the package is named $(basename "$deb"), not ${package}_$(field "$amd64" Version)_arm64.deb"
    for f in Package Version Section Priority Maintainer Description Recommends; do
        [ "$(field "$deb" "$f")" = "$(field "$amd64" "$f")" ] ||
            fail "$package: $f differs from the amd64 package's: '$(field "$deb" "$f")' against '$(field "$amd64" "$f")'"
    done
    # The same files, by name and mode.
    if ! diff <(files "$amd64") <(files "$deb") >"$tmp/files.diff"; then
        fail "$package: the files differ from the amd64 package's (< amd64, > arm64):
$(cat "$tmp/files.diff")"
    fi
    dpkg-deb -x "$deb" "$unpacked"

    while read -r program; do
        described=$(file -b "$unpacked/$program")
        echo "$program: $described"
        for want in 'ELF 64-bit LSB' 'ARM aarch64' 'dynamically linked' \
            'interpreter /lib/ld-linux-aarch64.so.1' ', stripped'; do
            [[ "$described" == *"$want"* ]] || fail "file does not say '$want' of $program"
        done
        header=$(readelf -h "$unpacked/$program")
        grep -Eq '^ *Class: +ELF64$' <<<"$header" || fail "readelf: $program is not ELF64"
        grep -Eq '^ *Machine: +AArch64$' <<<"$header" || fail "readelf: $program's machine is not AArch64"
    done < <(dpkg-deb -c "$deb" | awk '$1 ~ /^-..x/ {print $6}')

    echo "$package Depends: $(field "$deb" Depends)"
    check_arm64_depends "$deb"
    if [ "$package" = velsidra-tools ]; then
        [[ ",$(field "$deb" Depends | tr -d ' ')," == *",velsidra(=$version),"* ]] ||
            fail "velsidra-tools does not depend on velsidra (= $version): $(field "$deb" Depends)"
        depends_providers+=(velsidra)
    fi
    check_every_clause_needed
    [ "$package" != velsidra ] || check_only_gl_and_runtimes velsidra
done <<'TABLE'
viewer_deb velsidra
tools_deb velsidra-tools
TABLE

program=$unpacked/usr/bin/velsidra
# The packaged viewer itself on arm64's loader and libraries: without a
# display freeglut says so and the viewer ends with status 1.
if [ -f "$program" ]; then
    status=0
    env -u DISPLAY "$qemu" -L "$root" "$program" >"$tmp/out" 2>"$tmp/err" || status=$?
    [ "$status" -eq 1 ] ||
        fail "without a display the packaged program ended with $status, not 1: $(cat "$tmp/err")"
    grep -q 'failed to open display' "$tmp/err" ||
        fail "without a display the packaged program did not say so: $(cat "$tmp/err")"
fi
# The packaged velsidra-snap on arm64's libraries, saying its version.
said=$("$qemu" -L "$root" "$unpacked/usr/bin/velsidra-snap" --version 2>&1) ||
    fail "velsidra-snap --version under qemu failed: $said"
[ "$said" = "velsidra-snap $version" ] || fail "velsidra-snap --version says '$said', not 'velsidra-snap $version'"

finish "arm64 packages $(basename "$viewer_deb") $(basename "$tools_deb")"

#!/usr/bin/env bash
# Checks the Debian package as Debian would, unpacked in a temporary folder
# (nothing is installed into the system): lintian (pedantic, every tag
# shown) finds no error and no warning; its Depends are exactly the packages
# providing the libraries the unpacked programs link; it recommends Xvfb for
# velsidra-snap; its man pages and changelog are gzipped as Debian does, the
# pages render cleanly and the changelog's latest entry is the package's
# version; its icons are transparent around the picture; it has a
# machine-readable copyright file. Then the build's velsidra-snap runs the
# unpacked viewer on a private Xvfb: its window shows a first frame, and Esc
# ends it with status 1.
#
# The package checked is DEB when given (the one script/package makes from
# its own build, with Debian's build flags: what is shipped), else one CPack
# makes from BUILD_DIR. A build without Debian's flags (VELSIDRA_DEBIAN_BUILDFLAGS)
# is not hardened, so there lintian's hardening tags are shown but let pass.
# Usage: VELSIDRA_SNAP=PATH deb_test.sh BUILD_DIR [DEB]   (PATH: the build's velsidra-snap)
set -euo pipefail
build=$1
snap=${VELSIDRA_SNAP:?must name the velsidra-snap to run the viewer with}
given=${2:-}
source "$(dirname "$0")/checks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

hardened=1
if [ -n "$given" ]; then
    [ -f "$given" ] || { echo "no such package: $given" >&2; exit 1; }
    deb=$given
else
    cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
        { cat "$tmp/cpack.log" >&2; exit 1; }
    debs=("$tmp"/pkg/velsidra_*.deb)
    [ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] ||
        { echo "expected one .deb, got: ${debs[*]}" >&2; exit 1; }
    deb=${debs[0]}
    grep -qx 'VELSIDRA_DEBIAN_BUILDFLAGS:BOOL=ON' "$build/CMakeCache.txt" || hardened=0
fi
echo "checking $deb"

# lintian: errors and warnings fail; info and pedantic tags are printed to
# be read (none is expected).
# Its temporary files go into $tmp, removed on exit: lintian leaves one
# (mldbm-elf-*) behind in TMPDIR every run.
mkdir "$tmp/lintian"
status=0
TMPDIR=$tmp/lintian lintian --pedantic --display-info --display-experimental "$deb" >"$tmp/lintian.txt" \
    2>"$tmp/lintian.err" || status=$?
echo "lintian: $(wc -l <"$tmp/lintian.txt") tag(s)"
cat "$tmp/lintian.txt"
# Its status: 1 a run-time error, 2 a tag of those --fail-on names (errors).
if [ "$status" -eq 1 ] || { [ "$status" -ne 0 ] && ! grep -q '^E: ' "$tmp/lintian.txt"; }; then
    fail "lintian could not check the package (status $status): $(cat "$tmp/lintian.err")"
fi
while read -r line; do
    if [ "$hardened" -eq 0 ] && [[ "$line" == *": hardening-"* ]]; then
        echo "let pass (this build has not Debian's flags; script/package's has): $line"
    else
        fail "lintian: $line"
    fi
done < <(grep -E '^[EW]: ' "$tmp/lintian.txt" || true)

root=$tmp/root
dpkg-deb -x "$deb" "$root"
viewer=$root/usr/bin/velsidra
[ -x "$viewer" ] || { echo "the package has no usr/bin/velsidra" >&2; exit 1; }
[ -x "$root/usr/bin/velsidra-snap" ] || fail "the package has no usr/bin/velsidra-snap"
for f in usr/share/applications/velsidra.desktop usr/share/doc/velsidra/copyright \
    usr/share/doc/velsidra/changelog.gz \
    usr/share/man/man1/velsidra.1.gz usr/share/man/man1/velsidra-snap.1.gz; do
    [ -f "$root/$f" ] || fail "the package lacks $f"
done

check_icons "$root/usr/share"

changelog=$root/usr/share/doc/velsidra/changelog.gz
if [ -f "$changelog" ]; then
    check_debian_gzip "$changelog"
    gzip -dc "$changelog" >"$tmp/changelog"
    logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>&1) || logged="(unreadable: $logged)"
    [ "$logged" = "$(dpkg-deb -f "$deb" Version)" ] ||
        fail "the changelog's latest entry is $logged, the package is $(dpkg-deb -f "$deb" Version)"
fi

# velsidra-snap needs an X server where there is no display.
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
[[ ",$(echo "$recommends" | tr -d ' ')," == *",xvfb,"* ]] || fail "Recommends does not name xvfb"

for page in "$root"/usr/share/man/man1/*; do
    [[ "$page" == *.1.gz ]] || fail "$(basename "$page") is not a gzipped man page"
    check_debian_gzip "$page"
    check_man_page "$page"
done

# Copyright: a header paragraph that names the format as this system's own
# dpkg does, then at least one paragraph for the files with its copyright
# and licence.
copyright=$root/usr/share/doc/velsidra/copyright
if [ -f "$copyright" ]; then
    [ "$(head -n1 "$copyright")" = "$(grep -m1 '^Format: ' /usr/share/doc/dpkg/copyright)" ] ||
        fail "copyright: the first line is not dpkg's Format line: $(head -n1 "$copyright")"
    for field in Upstream-Name Files Copyright License; do
        grep -q "^$field: [^ ]" "$copyright" || fail "copyright has no $field field"
    done
    awk 'BEGIN {RS = ""} /^Files: / && /\nCopyright: / && /\nLicense: / {found = 1}
         END {exit !found}' "$copyright" ||
        fail "copyright has no paragraph with Files, Copyright and License together"
fi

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
read_depends "$depends"

# Every library the unpacked programs link directly must come from a package
# that Depends names, and every clause of Depends must be needed by one.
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
        check_linked_from "$(basename "$elf")" "$soname" "$pkg"
    done < <(objdump -p "$elf" | awk '$1 == "NEEDED" {print $2}')
done
check_every_clause_needed

# The unpacked viewer, through velsidra-snap on its own Xvfb. The viewer's
# standard output goes to a file, through a script that execs it (so snap
# still waits for the viewer's own exit status).
cat >"$tmp/viewer" <<WRAPPER
#!/bin/sh
exec "$viewer" "\$@" >"$tmp/stdout"
WRAPPER
chmod +x "$tmp/viewer"
if ! env -u DISPLAY GALLIUM_DRIVER=llvmpipe "$snap" --viewer "$tmp/viewer" --out "$tmp/shot.png" \
    >"$tmp/snap.log" 2>&1; then
    fail "velsidra-snap could not run the unpacked viewer to Esc and status 1: $(cat "$tmp/snap.log")"
else
    file -b "$tmp/shot.png" | grep -q '^PNG image data, 360 x 360,' ||
        fail "the snapshot is not the viewer's 360 x 360 window: $(file -b "$tmp/shot.png")"
fi
grep -qx 'Arrow keys control viewpoint.' "$tmp/stdout" ||
    fail "the viewer did not print its help; stdout: $(cat "$tmp/stdout")"

finish "deb $(basename "$deb")"

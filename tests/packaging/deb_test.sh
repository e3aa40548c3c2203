#!/usr/bin/env bash
# Checks the two Debian packages as Debian would, unpacked in a temporary
# folder (nothing is installed into the system): velsidra, the viewer, and
# velsidra-tools, velsidra-snap. For each: lintian (pedantic, every tag
# shown) finds no error and no warning; both tarballs are xz; its Depends
# are exactly the packages providing the libraries its own programs link
# (the viewer's no more than GL, GLU, GLUT and the C and C++ runtimes), the
# tools' with the viewer of their very version besides; only the tools
# recommend Xvfb; no file is in both, and every file the install rules
# install is in one; each has its man pages and changelog
# gzipped as Debian does (the pages render cleanly, the changelog's latest
# entry is the package's version) and a machine-readable copyright file.
# The viewer's has its desktop entry, transparent icons and AppStream
# metadata (validated, composed, naming the desktop entry, its release the
# package's). Then each unpacked tool says the package's version, and
# velsidra-snap runs the unpacked viewer on a private Xvfb: its window shows a first
# frame, and Esc ends it with status 1.
#
# The packages checked are VIEWER_DEB and TOOLS_DEB when given (those
# script/package makes from its own build, with Debian's build flags: what
# is shipped), else the two CPack makes from BUILD_DIR. A build without
# Debian's flags (VELSIDRA_DEBIAN_BUILDFLAGS) is not hardened, so there
# lintian's hardening tags are shown but let pass.
# Usage: deb_test.sh BUILD_DIR [VIEWER_DEB TOOLS_DEB]
set -euo pipefail
build=$1
viewer_deb=${2:-}
tools_deb=${3:-}
source "$(dirname "$0")/checks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
app_id=org.example.velsidra

hardened=1
if [ -n "$viewer_deb" ] || [ -n "$tools_deb" ]; then
    for deb in "$viewer_deb" "$tools_deb"; do
        [ -f "$deb" ] || { echo "no such package: '$deb' (give both, the viewer's first)" >&2; exit 1; }
    done
else
    cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
        { cat "$tmp/cpack.log" >&2; exit 1; }
    viewer_deb=$(ls "$tmp"/pkg/velsidra_*.deb)
    tools_deb=$(ls "$tmp"/pkg/velsidra-tools_*.deb)
    grep -qx 'VELSIDRA_DEBIAN_BUILDFLAGS:BOOL=ON' "$build/CMakeCache.txt" || hardened=0
fi
echo "checking $viewer_deb and $tools_deb"
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$viewer_deb" Package)" = velsidra ] ||
    fail "the viewer's package is named '$(field "$viewer_deb" Package)', not velsidra"
[ "$(field "$tools_deb" Package)" = velsidra-tools ] ||
    fail "the tools' package is named '$(field "$tools_deb" Package)', not velsidra-tools"
version=$(field "$viewer_deb" Version)
[ "$(field "$tools_deb" Version)" = "$version" ] ||
    fail "velsidra-tools is version $(field "$tools_deb" Version), velsidra $version"

# lintian on both at once, as they would be uploaded: errors and warnings
# fail; info and pedantic tags are printed to be read (none is expected).
# Its temporary files go into $tmp, removed on exit: lintian leaves one
# (mldbm-elf-*) behind in TMPDIR every run.
mkdir "$tmp/lintian"
status=0
TMPDIR=$tmp/lintian lintian --pedantic --display-info --display-experimental "$viewer_deb" \
    "$tools_deb" >"$tmp/lintian.txt" 2>"$tmp/lintian.err" || status=$?
echo "lintian: $(wc -l <"$tmp/lintian.txt") tag(s)"
cat "$tmp/lintian.txt"
# Its status: 1 a run-time error, 2 a tag of those --fail-on names (errors).
if [ "$status" -eq 1 ] || { [ "$status" -ne 0 ] && ! grep -q '^E: ' "$tmp/lintian.txt"; }; then
    fail "lintian could not check the packages (status $status): $(cat "$tmp/lintian.err")"
fi
while read -r line; do
    if [ "$hardened" -eq 0 ] && [[ "$line" == *": hardening-"* ]]; then
        echo "let pass (this build has not Debian's flags; script/package's has): $line"
    else
        fail "lintian: $line"
    fi
done < <(lintian_findings "$tmp/lintian.txt")

# Both packages unpacked into one tree, as installing both would leave it.
root=$tmp/root
for deb in "$viewer_deb" "$tools_deb"; do
    members=$(ar t "$deb" | tr '\n' ' ')
    [ "$members" = "debian-binary control.tar.xz data.tar.xz " ] ||
        fail "$(basename "$deb"): the members are '$members', not debian-binary and xz tarballs"
    dpkg-deb -x "$deb" "$root"
done
# No file in both: dpkg would refuse the second package.
shared=$(comm -12 <(dpkg-deb -c "$viewer_deb" | awk '$1 !~ /^d/ {print $6}' | sort) \
    <(dpkg-deb -c "$tools_deb" | awk '$1 !~ /^d/ {print $6}' | sort))
[ -z "$shared" ] || fail "files in both packages: $shared"

# Everything the install rules install is in one of the two: a rule
# without its component would install a file that no package ships.
DESTDIR=$tmp/installed cmake --install "$build" --prefix /usr >"$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; exit 1; }
unshipped=$(comm -23 <(cd "$tmp/installed" && find . ! -type d | sort) \
    <(cat <(dpkg-deb -c "$viewer_deb") <(dpkg-deb -c "$tools_deb") | awk '$1 !~ /^d/ {print $6}' | sort))
[ -z "$unshipped" ] || fail "installed, but in neither package: $unshipped"

# What each package must have, and what it must leave to the other.
while read -r deb has lacks; do
    listing=$(dpkg-deb -c "${!deb}" | awk '{print $6}' | sed 's|^\./||')
    for f in ${has//,/ }; do
        grep -qxF "$f" <<<"$listing" || fail "$(basename "${!deb}") lacks $f"
    done
    for f in ${lacks//,/ }; do
        ! grep -qxF "$f" <<<"$listing" || fail "$(basename "${!deb}") has $f, which is the other package's"
    done
done <<TABLE
viewer_deb usr/bin/velsidra,usr/share/man/man1/velsidra.1.gz,usr/share/applications/$app_id.desktop,usr/share/metainfo/$app_id.metainfo.xml,usr/share/doc/velsidra/copyright,usr/share/doc/velsidra/changelog.gz usr/bin/velsidra-snap,usr/share/man/man1/velsidra-snap.1.gz
tools_deb usr/bin/velsidra-snap,usr/share/man/man1/velsidra-snap.1.gz,usr/share/doc/velsidra-tools/copyright,usr/share/doc/velsidra-tools/changelog.gz usr/bin/velsidra,usr/share/man/man1/velsidra.1.gz,usr/share/applications/$app_id.desktop
TABLE

check_icons "$root/usr/share"

released=
for package in velsidra-tools velsidra; do
    changelog=$root/usr/share/doc/$package/changelog.gz
    [ -f "$changelog" ] || continue
    check_debian_gzip "$changelog"
    gzip -dc "$changelog" >"$tmp/changelog"
    logged=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>&1) || logged="(unreadable: $logged)"
    [ "$logged" = "$version" ] ||
        fail "$package's changelog's latest entry is $logged, the package is $version"
    released=$(date -u -d "$(dpkg-parsechangelog -l "$tmp/changelog" -S Date)" +%F) ||
        fail "$package's changelog has no readable date"
done
check_metainfo "$root" /usr "$version" "$released"

# velsidra-snap needs an X server where there is no display; the viewer
# needs nothing of the kind.
recommends=$(field "$tools_deb" Recommends)
echo "velsidra-tools Recommends: $recommends"
[[ ",$(echo "$recommends" | tr -d ' ')," == *",xvfb,"* ]] || fail "velsidra-tools does not recommend xvfb"
for relation in Recommends Suggests Pre-Depends; do
    [ -z "$(field "$viewer_deb" "$relation")" ] ||
        fail "velsidra has $relation: $(field "$viewer_deb" "$relation")"
done

for page in "$root"/usr/share/man/man1/*; do
    [[ "$page" == *.1.gz ]] || fail "$(basename "$page") is not a gzipped man page"
    check_debian_gzip "$page"
    check_man_page "$page"
done

# Copyright: a header paragraph that names the format as this system's own
# dpkg does, then at least one paragraph for the files with its copyright
# and licence.
for package in velsidra velsidra-tools; do
    copyright=$root/usr/share/doc/$package/copyright
    [ -f "$copyright" ] || continue
    [ "$(head -n1 "$copyright")" = "$(grep -m1 '^Format: ' /usr/share/doc/dpkg/copyright)" ] ||
        fail "$package's copyright: the first line is not dpkg's Format line: $(head -n1 "$copyright")"
    for f in Upstream-Name Files Copyright License; do
        grep -q "^$f: [^ ]" "$copyright" || fail "$package's copyright has no $f field"
    done
    awk 'BEGIN {RS = ""} /^Files: / && /\nCopyright: / && /\nLicense: / {found = 1}
         END {exit !found}' "$copyright" ||
        fail "$package's copyright has no paragraph with Files, Copyright and License together"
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

# Every library a package's programs link directly must come from a package
# that its Depends names, and every clause of its Depends must be needed by
# one (the tools' clause for the viewer aside, which must be exact).
check_depends()
{
    local deb=$1 depends elf soname path pkg
    depends=$(field "$deb" Depends)
    echo "$(field "$deb" Package) Depends: $depends"
    read_depends "$depends"
    while read -r elf; do
        elf=$root/$elf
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
    done < <(dpkg-deb -c "$deb" | awk '$1 ~ /^-..x/ {print $6}')
}

check_depends "$tools_deb"
# velsidra-snap runs the viewer beside it: that very version.
[[ ",$(field "$tools_deb" Depends | tr -d ' ')," == *",velsidra(=$version),"* ]] ||
    fail "velsidra-tools does not depend on velsidra (= $version): $(field "$tools_deb" Depends)"
depends_providers+=(velsidra)
check_every_clause_needed

check_depends "$viewer_deb"
check_every_clause_needed
check_only_gl_and_runtimes velsidra

# Each unpacked tool says its package's version.
while read -r tool; do
    name=$(basename "$tool")
    said=$("$root/$tool" --version 2>&1) || fail "$name --version failed: $said"
    [ "$said" = "$name $version" ] || fail "$name --version says '$said', not '$name $version'"
done < <(dpkg-deb -c "$tools_deb" | awk '$1 ~ /^-..x/ {print $6}')

# The unpacked viewer, through the unpacked velsidra-snap on its own Xvfb.
# The viewer's standard output goes to a file, through a script that execs
# it (so snap still waits for the viewer's own exit status).
viewer=$root/usr/bin/velsidra
cat >"$tmp/viewer" <<WRAPPER
#!/bin/sh
exec "$viewer" "\$@" >"$tmp/stdout"
WRAPPER
chmod +x "$tmp/viewer"
if ! env -u DISPLAY GALLIUM_DRIVER=llvmpipe "$root/usr/bin/velsidra-snap" --viewer "$tmp/viewer" \
    --out "$tmp/shot.png" >"$tmp/snap.log" 2>&1; then
    fail "velsidra-snap could not run the unpacked viewer to Esc and status 1: $(cat "$tmp/snap.log")"
else
    file -b "$tmp/shot.png" | grep -q '^PNG image data, 360 x 360,' ||
        fail "the snapshot is not the viewer's 360 x 360 window: $(file -b "$tmp/shot.png")"
fi
grep -qx 'Arrow keys control viewpoint.' "$tmp/stdout" ||
    fail "the viewer did not print its help; stdout: $(cat "$tmp/stdout")"

finish "debs $(basename "$viewer_deb") $(basename "$tools_deb")"

#!/usr/bin/env bash
# The release folder script/release made, checked as a maintainer uploading
# it and a learner downloading from it would: SHA256SUMS names every file
# and `sha256sum -c` passes; each file is there once, for VERSION: the
# packages for amd64 and arm64 (each saying in
# its control what its name says; the viewer's on both, and no arm64
# package that amd64 lacks), the Windows zip, the page, and the
# source archive; the source archive holds exactly the tree of the commit
# it names, and the viewer alone builds from it where only GL, GLU and GLUT
# are found, linking nothing else.
#
#   release_test.sh SOURCE_DIR VERSION WORK_DIR [RELEASE_DIR]
set -euo pipefail
source_dir=$1 version=$2 work=$3 release=${4:-}
source "$(dirname "$0")/checks.sh"

if [ -z "$release" ]; then
    echo "no release folder given: script/test passes the one script/release made (-DVELSIDRA_RELEASE=DIR)"
    exit 77
fi
[ -d "$release" ] || { echo "FAIL: no release folder $release" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"

# --- SHA256SUMS --------------------------------------------------------------

if [ ! -f "$release/SHA256SUMS" ]; then
    fail "no SHA256SUMS"
else
    (cd "$release" && sha256sum --check --strict --quiet SHA256SUMS) >"$work/sums.log" 2>&1 ||
        fail "sha256sum -c SHA256SUMS: $(head -c 600 "$work/sums.log")"
    listed=$(sed -E 's/^[0-9a-f]{64}  //' "$release/SHA256SUMS" | LC_ALL=C sort)
    present=$(find "$release" -mindepth 1 -maxdepth 1 ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort)
    [ "$listed" = "$present" ] ||
        fail "SHA256SUMS lists: $(tr '\n' ' ' <<<"$listed"); the folder holds: $(tr '\n' ' ' <<<"$present")"
fi

# --- What is there -------------------------------------------------------------

shopt -s nullglob
for arch in amd64 arm64; do
    debs=("$release"/*_"${version}_$arch".deb)
    [ ${#debs[@]} -gt 0 ] || fail "no $arch package for $version"
    names=()
    for deb in "${debs[@]}"; do
        file=$(basename "$deb")
        read -r package deb_version deb_arch < <(dpkg-deb -f "$deb" Package Version Architecture |
            sed 's/^[^:]*: //' | tr '\n' ' ') || true
        [ "$file" = "${package}_${deb_version}_$deb_arch.deb" ] ||
            fail "$file says it is ${package}_${deb_version}_$deb_arch"
        names+=("$package")
    done
    printf '%s\n' "${names[@]}" | LC_ALL=C sort >"$work/$arch.packages"
done
for arch in amd64 arm64; do
    grep -qx velsidra "$work/$arch.packages" || fail "no velsidra package, the viewer's, for $arch"
done
only_arm64=$(LC_ALL=C comm -13 "$work/amd64.packages" "$work/arm64.packages")
[ -z "$only_arm64" ] || fail "arm64 packages with no amd64 one: $(tr '\n' ' ' <<<"$only_arm64")"
others=("$release"/*.deb)
[ ${#others[@]} -eq $(($(wc -l <"$work/amd64.packages") + $(wc -l <"$work/arm64.packages"))) ] ||
    fail "packages of another version or architecture: $(find "$release" -maxdepth 1 -name '*.deb' -printf '%f ')"
shopt -u nullglob

zip=$release/velsidra-$version-windows-x86_64.zip
if [ ! -f "$zip" ]; then
    fail "no velsidra-$version-windows-x86_64.zip"
else
    unzip -tq "$zip" >"$work/zip.log" 2>&1 || fail "unzip -t: $(cat "$work/zip.log")"
    unzip -Z1 "$zip" | grep -qx "velsidra-$version-windows-x86_64/velsidra.exe" ||
        fail "the zip has no velsidra-$version-windows-x86_64/velsidra.exe: $(unzip -Z1 "$zip" | tr '\n' ' ')"
fi

page=$release/velsidra-$version.html
if [ ! -f "$page" ]; then
    fail "no velsidra-$version.html"
else
    # One file: the program is in it, nothing is fetched beside it.
    head -c 100 "$page" | grep -qi '^<!doctype html>' || fail "velsidra-$version.html is not an HTML page"
    grep -q 'WebAssembly' "$page" || fail "velsidra-$version.html holds no program"
    if grep -Eo '(src|href)="[^"#]+"' "$page" | grep -Ev '^(src|href)="(https?:|data:)' >"$work/page.links"; then
        fail "velsidra-$version.html loads files beside it: $(tr '\n' ' ' <"$work/page.links")"
    fi
fi

# --- The source archive --------------------------------------------------------

source_name=velsidra-$version
archive=$release/$source_name.tar.xz
if [ ! -f "$archive" ]; then
    fail "no $source_name.tar.xz"
    finish "release folder"
fi
xz -dc "$archive" >"$work/source.tar" || { fail "$source_name.tar.xz is not xz data"; finish "release folder"; }
commit=$(git get-tar-commit-id <"$work/source.tar") ||
    { fail "$source_name.tar.xz names no commit (not made by git archive)"; finish "release folder"; }
outside=$(tar -tf "$work/source.tar" | grep -v "^$source_name/" || true)
[ -z "$outside" ] || fail "the source archive has paths outside $source_name/: $(tr '\n' ' ' <<<"$outside" | head -c 300)"
mkdir "$work/source"
tar -xf "$work/source.tar" -C "$work/source"
tree=$work/source/$source_name

# Every file's mode and contents as git names them (git hash-object), and
# no file more or less, against the commit the archive says it is of.
if git -C "$source_dir" cat-file -e "$commit^{commit}" 2>/dev/null; then
    git -C "$source_dir" ls-tree -r "$commit" | sed 's/ blob / /; s/\t/ /' >"$work/committed"
    (
        cd "$tree"
        find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
            if [ -L "$f" ]; then
                echo "120000 $(printf %s "$(readlink "$f")" | git hash-object --stdin) $f"
            elif [ -x "$f" ]; then
                echo "100755 $(git hash-object --no-filters "$f") $f"
            else
                echo "100644 $(git hash-object --no-filters "$f") $f"
            fi
        done
    ) >"$work/archived"
    LC_ALL=C sort -k3 "$work/committed" -o "$work/committed"
    diff "$work/committed" "$work/archived" >"$work/tree.diff" ||
        fail "the source archive is not commit $commit's tree (< committed, > archived): $(head -c 800 "$work/tree.diff")"
else
    echo "commit $commit is not in $source_dir: the archive's files are not compared with it"
fi

# The viewer alone from the archive, as script/test builds it: the harness's
# packages hidden from CMake, so it can need none of them.
if (cd "$tree" && cmake --preset viewer-only -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON &&
    cmake --build --preset viewer-only -j 2) >"$work/build.log" 2>&1; then
    viewer=$tree/build/viewer-only/velsidra
    if [ ! -x "$viewer" ]; then
        fail "the viewer-only build of the archive made no velsidra"
    else
        objdump -p "$viewer" | awk '$1 == "NEEDED" { print $2 }' >"$work/needed"
        while read -r lib; do
            case "$lib" in
            libglut.so.* | libGLU.so.* | libGL.so.* | libOpenGL.so.* | libGLX.so.* | \
                libstdc++.so.* | libm.so.* | libgcc_s.so.* | libc.so.*) ;;
            *) fail "the viewer built from the archive links $lib" ;;
            esac
        done <"$work/needed"
        grep -q '^libglut\.so\.' "$work/needed" || fail "the viewer built from the archive does not link GLUT"
    fi
else
    fail "the viewer-only build of the archive failed: $(tail -n 20 "$work/build.log")"
fi

finish "release folder"

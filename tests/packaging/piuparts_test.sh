#!/usr/bin/env bash
# Debian's piuparts on the packages of this machine's architecture in
# PACKAGE_DIR, all of them at once: installed in a fresh minimal root of
# the Debian release this machine runs, from the mirror its apt takes
# packages from, then removed and purged, with nothing left behind. The
# root is made once, as a tarball piuparts starts from. It needs root, and
# the mirror within reach; elsewhere it says why not and is skipped.
#
#   piuparts_test.sh WORK_DIR [PACKAGE_DIR]
set -euo pipefail
work=$1 packages=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
say() { echo "piuparts_test: $*" >&2; }
# shellcheck source=../../script/apt_sources.sh
. "$here/../../script/apt_sources.sh"

skip() {
    echo "$*"
    exit 77
}
[ -n "$packages" ] || skip "no package folder given (script/test passes build/package: -DVELSIDRA_PACKAGE_DIR=DIR)"
[ "$(id -u)" -eq 0 ] || skip "piuparts makes a root of its own, which needs root"
for tool in piuparts mmdebstrap; do
    command -v "$tool" >/dev/null || skip "no $tool here (script/bootstrap --test installs it)"
done

arch=$(dpkg --print-architecture)
debs=()
while IFS= read -r deb; do
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] && debs+=("$deb")
done < <(find "$packages" -maxdepth 1 -name '*.deb' | LC_ALL=C sort)
[ ${#debs[@]} -gt 0 ] || { echo "FAIL: no $arch .deb in $packages" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
release=$(host_release)
sources_text=$(debian_sources "$release")
mapfile -t sources <<<"$sources_text"
mirror=$(echo "${sources[0]}" | cut -d' ' -f2)
/usr/lib/apt/apt-helper download-file "$mirror/dists/$release/InRelease" "$work/InRelease" \
    >"$work/reach.log" 2>&1 || skip "the Debian mirror $mirror cannot be reached: $(tail -n 1 "$work/reach.log")"

# The base as Debian's own minimal system, with this machine's mirror for
# the release, its updates and its security fixes in its sources.
if ! mmdebstrap --quiet --variant=minbase "$release" "$work/base.tar.gz" "${sources[@]}" \
    >"$work/base.log" 2>&1; then
    cat "$work/base.log" >&2
    echo "FAIL: mmdebstrap could not make the $release base" >&2
    exit 1
fi

echo "piuparts on $release: $(printf '%s ' "${debs[@]##*/}")"
status=0
piuparts --basetgz="$work/base.tar.gz" --distribution="$release" --keep-sources-list \
    --tmpdir="$work" --log-file="$work/piuparts.log" "${debs[@]}" >"$work/out.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    # What went wrong is near the end, before piuparts' own clean-up.
    grep -E 'FAIL|ERROR|left|not owned' "$work/piuparts.log" | head -n 60 >&2 || true
    tail -n 40 "$work/piuparts.log" >&2
    echo "FAIL: piuparts, status $status (its whole log: $work/piuparts.log)" >&2
    exit 1
fi
tail -n 3 "$work/piuparts.log"

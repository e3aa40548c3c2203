# Sourced by the packaging tests: counting failures, and the checks both the
# installed tree and the unpacked package need.
#
#   fail TEXT...           reports one failed check and counts it
#   finish WHAT            exits 1 if any check failed, else says WHAT passed
#   check_man_page PAGE    PAGE (.1 or .1.gz) renders with no warning from
#                          man; its text goes to PAGE's name + .txt in $tmp
#   check_debian_gzip GZ   GZ is compressed as Debian ships man pages:
#                          gzip -9 with no file name and no time stamp (-n)
#   check_icons SHARE      SHARE/icons/hicolor has the icon at every size,
#                          each an RGBA PNG of its folder's size, clear at
#                          the corners and with a picture in the middle
#   check_metainfo TREE PREFIX VERSION DATE
#                          TREE/PREFIX/share/metainfo (PREFIX absolute, as
#                          /usr) has one AppStream file, which
#                          appstreamcli validates (pedantic) with no error
#                          or warning (but that it names no homepage); its
#                          id names the file and the desktop
#                          entry in share/applications it launches; its
#                          release is VERSION of DATE (YYYY-MM-DD); and
#                          appstreamcli compose finds it in the tree
#   lintian_findings FILE  the errors and warnings in lintian's output FILE,
#                          but its report of the metainfo's validation
#                          failing: check_metainfo validates it and lets
#                          pass only the missing homepage (the project has
#                          none), which Debian 13's lintian reports so
#   read_depends TEXT      takes a Depends field for the two checks below
#   check_linked_from WHO SONAME PKG
#                          WHO links SONAME, shipped by PKG: Depends must
#                          name PKG
#   check_every_clause_needed
#                          every clause of Depends names a package that
#                          check_linked_from was given
#   check_only_gl_and_runtimes PKG
#                          every package Depends names is GL, GLU, GLUT or
#                          the C or C++ runtime (libc6, libstdc++6,
#                          libgcc-s1): what the viewer may pull

failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

finish()
{
    [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
    echo "$1: all checks passed"
}

check_man_page()
{
    local page=$1 text
    text=$tmp/$(basename "$page" .gz).txt
    # No hyphenation, so the phrases looked for are never broken across
    # lines (groff 1.23, in Debian 13, hyphenates where 1.22 did not).
    if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --nh --warnings -E UTF-8 -l "$page" >"$text" \
        2>"$text.err" || [ -s "$text.err" ]; then
        fail "man --warnings $(basename "$page"): $(cat "$text.err")"
    fi
}

check_debian_gzip()
{
    local gz=$1 header
    gzip -t "$gz" 2>/dev/null || { fail "$(basename "$gz") is not gzip data"; return; }
    # Bytes 3 to 8 of the header: flags (no FNAME: 00), time stamp (zero),
    # extra flags (02: best compression).
    header=$(od -An -tx1 -j3 -N6 "$gz" | tr -d ' \n')
    [ "$header" = 000000000002 ] ||
        fail "$(basename "$gz") is not compressed with gzip -n -9 (header bytes 3-8: $header)"
}

check_icons()
{
    local share=$1 size icon corners middle
    for size in 16 32 48 128 256; do
        icon=$share/icons/hicolor/${size}x${size}/apps/velsidra.png
        if [ ! -f "$icon" ]; then
            fail "no icons/hicolor/${size}x${size}/apps/velsidra.png"
            continue
        fi
        file -b "$icon" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA," ||
            fail "${size}x${size} icon is not an RGBA PNG of that size: $(file -b "$icon")"
        # ImageMagick's own convert: a different one may come first on PATH.
        # On the alpha channel alone: the greatest of the four corners, and
        # the mean of the middle ninth.
        read -r corners middle < <(/usr/bin/convert "$icon" -alpha extract -format \
            '%[fx:max(max(p{0,0},p{w-1,0}),max(p{0,h-1},p{w-1,h-1}))] ' \
            -write info: -gravity center -crop 34%x34%+0+0 +repage -format '%[fx:mean]\n' info:)
        [ "$corners" = 0 ] || fail "${size}x${size} icon: the corners are not transparent (alpha $corners)"
        awk -v m="$middle" 'BEGIN {exit !(m > 0.5)}' ||
            fail "${size}x${size} icon: the middle is mostly transparent (mean alpha $middle)"
    done
}

lintian_findings() {
    grep -E '^[EW]: ' "$1" | grep -Ev '^W: velsidra: appstream-metadata-validation-failed ' || true
}

check_metainfo()
{
    local tree=$1 prefix=$2 version=$3 date=$4 share files file id launchable release out status
    share=$tree$prefix/share
    files=("$share"/metainfo/*.metainfo.xml)
    if [ ! -f "${files[0]}" ] || [ ${#files[@]} -ne 1 ]; then
        fail "want one share/metainfo/*.metainfo.xml, found: $(ls "$share/metainfo" 2>&1 | tr '\n' ' ')"
        return
    fi
    file=${files[0]}
    # Errors and warnings fail; infos and pedantic notes are shown. The
    # project has no home page to name, for which alone Debian 13's
    # appstream warns: that one warning is let pass, and only it.
    status=0
    out=$(appstreamcli validate --pedantic --no-net --no-color "$file" 2>&1) || status=$?
    echo "appstreamcli validate: $out"
    homepage='^ *W: [^ ]+: url-homepage-missing$'
    others=$(grep -Ev "$homepage" <<<"$out" || true)
    if grep -Eq '^ *[EW]: ' <<<"$others" || { [ "$status" -ne 0 ] && ! grep -Eq "$homepage" <<<"$out"; }; then
        fail "appstreamcli validate --pedantic: $out"
    fi
    id=$(sed -n 's|^ *<id>\(.*\)</id> *$|\1|p' "$file")
    launchable=$(sed -n 's|^ *<launchable type="desktop-id">\(.*\)</launchable> *$|\1|p' "$file")
    release=$(sed -n 's|^ *<release version="\([^"]*\)" date="\([^"]*\)"/> *$|\1 \2|p' "$file")
    [ "$(basename "$file")" = "$id.metainfo.xml" ] ||
        fail "the metainfo file is $(basename "$file"), its id '$id'"
    [ "$launchable" = "$id.desktop" ] ||
        fail "the metainfo launches '$launchable', not the desktop entry named after its id, $id.desktop"
    [ -f "$share/applications/$launchable" ] ||
        fail "the metainfo launches $launchable, which is not in share/applications: $(ls "$share/applications")"
    [ "$release" = "$version $date" ] ||
        fail "the metainfo's release is '$release', not '$version $date'"
    # What a software centre's catalogue is made from: the tree composed
    # into one, offline, which must hold the component, launchable and icon.
    local composed=$tmp/composed
    rm -rf "$composed"
    if ! out=$(appstreamcli compose --no-net --no-color --origin=velsidra \
        --prefix="$prefix" --result-root="$composed" "$tree" 2>&1); then
        fail "appstreamcli compose: $out"
        return
    fi
    local catalog
    catalog=$(find "$composed" -name 'velsidra.xml.gz' | head -n1)
    if [ -z "$catalog" ]; then
        fail "appstreamcli compose made no catalogue: $out"
        return
    fi
    zcat "$catalog" >"$composed/catalog.xml"
    grep -q "<id>$id</id>" "$composed/catalog.xml" ||
        fail "appstreamcli compose did not take the component $id: $out"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$composed/catalog.xml" ||
        fail "the composed catalogue does not launch $id.desktop"
    grep -q '<icon type="cached"' "$composed/catalog.xml" ||
        fail "the composed catalogue has no icon for $id: $out"
}

# Depends as clauses, each its alternative package names joined by |,
# versions and architectures dropped.
read_depends()
{
    mapfile -t depends_clauses < <(echo "$1" | tr ',' '\n' |
        sed -E 's/\([^)]*\)//g; s/:[a-z0-9]+//g; s/ //g')
    depends_providers=()
}

check_linked_from()
{
    local who=$1 soname=$2 pkg=$3 c
    depends_providers+=("$pkg")
    for c in "${depends_clauses[@]}"; do
        [[ "|$c|" == *"|$pkg|"* ]] && return 0
    done
    fail "$who links $soname from $pkg, which Depends does not name"
}

check_every_clause_needed()
{
    local c pkg
    for c in "${depends_clauses[@]}"; do
        for pkg in "${depends_providers[@]}"; do
            [[ "|$c|" == *"|$pkg|"* ]] && continue 2
        done
        fail "Depends names '$c', which provides none of the linked libraries"
    done
}

check_only_gl_and_runtimes()
{
    local who=$1 c pkg
    for c in "${depends_clauses[@]}"; do
        for pkg in ${c//|/ }; do
            [[ "$pkg" =~ ^(libc6|libstdc\+\+6|libgcc-s1|libgl1|libglu1-mesa|libglu1|libglut3(\.[0-9]+)?)$ ]] ||
                fail "$who depends on $pkg, which is none of GL, GLU, GLUT, libc, libstdc++ or libgcc"
        done
    done
}

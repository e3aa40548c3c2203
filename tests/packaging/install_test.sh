#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install` and
# checks what lands there: the programs, the desktop entry (validated) and
# the AppStream metadata that names it (validated, composed, its release the
# changelog's latest entry as dpkg-parsechangelog reads it), the icons
# (transparent around the picture, at every size) and each program's man
# page (gzipped, rendered with man's warnings on, saying what it must).
# Usage: install_test.sh BUILD_DIR PROGRAM...
set -euo pipefail
build=$1
shift
programs=()
for p in "$@"; do [ -n "$p" ] && programs+=("$p"); done
source "$(dirname "$0")/checks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
# Software centres know the viewer by this id; the desktop entry is named
# after it.
app_id=org.example.velsidra
changelog=$(dirname "$0")/../../data/changelog

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; exit 1; }

for p in "${programs[@]}"; do
    [ -x "$prefix/bin/$p" ] || fail "bin/$p is not installed or not executable"
done

# Desktop entry: valid, without even a hint (two main categories would
# list it twice in menus), and saying what the launcher needs.
desktop=$prefix/share/applications/$app_id.desktop
if [ ! -f "$desktop" ]; then
    fail "no share/applications/$app_id.desktop: $(ls "$prefix/share/applications" 2>&1)"
else
    if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
        fail "desktop-file-validate: $out"
    fi
    while read -r key pattern; do
        value=$(sed -n "s/^$key=//p" "$desktop")
        [[ "$value" =~ $pattern ]] || fail "desktop entry: $key='$value' does not match /$pattern/"
    done <<'TABLE'
Type ^Application$
Name ^Velsidra$
Terminal ^false$
Exec ^velsidra$
Icon ^velsidra$
Categories ^Graphics;3DGraphics;$
TABLE
fi

version=$(dpkg-parsechangelog -l "$changelog" -S Version)
date=$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F)
check_metainfo "$tmp" /prefix "$version" "$date"
[ -f "$prefix/share/metainfo/$app_id.metainfo.xml" ] || fail "no share/metainfo/$app_id.metainfo.xml"

check_icons "$prefix/share"

# Man pages: one per program, gzipped, rendering without a single warning,
# each with the lines (a table of regular expressions) and the phrases
# (looked for with running text joined, since it wraps) it must have.
velsidra_lines='^NAME
^SYNOPSIS
^KEYS
^EXIT STATUS
^SEE ALSO
^ +Left and Right
^ +Up and Down
^ +R +Make each turn larger
^ +r +Make each turn smaller
^ +w +Switch between filled and wireframe
^ +Esc +Quit
^ +0 +The window was closed through the window manager
^ +1 +The program was ended with Esc'
velsidra_phrases='defines no options of its own, and this is intended
also the status GLUT gives when it cannot go on, with its message on standard error
on Xwayland under weston (as on a Wayland desktop), under the openbox window manager
hands the whole command line to GLUT
velsidra --help is no option either: it opens the window
-geometry WxH+X+Y, but it has no effect
always opens at (10, 60) with a drawing area of 360 × 360
When standard output is not a terminal
are written when the viewer exits'
velsidra_snap_lines='^NAME
^SYNOPSIS
^OPTIONS
^EXIT STATUS
^ENVIRONMENT
^ +--keys "KEY \.\.\."
^ +--size WxH
^ +--out FILE\.png
^ +--viewer PATH
^ +--timeout SECONDS
^ +--verbose
^ +--help, -h
^ +--version
^ +0 +The picture was written
^ +2 +The command line was wrong
^ +3 +The viewer could not be run
^ +4 +The file could not be written
^ +DISPLAY'
velsidra_snap_phrases='starts a private Xvfb(1)
Escape is refused
presses Esc and checks that the viewer exits with status 1
is the xvfb package installed?'
for p in "${programs[@]}"; do
    page=$prefix/share/man/man1/$p.1.gz
    if [ ! -f "$page" ]; then
        fail "no share/man/man1/$p.1.gz"
        continue
    fi
    check_debian_gzip "$page"
    check_man_page "$page"
    text=$tmp/$p.1.txt
    var=${p//-/_}
    lines=${var}_lines
    phrases=${var}_phrases
    [ -n "${!lines:-}" ] || { fail "no checks for the man page of $p"; continue; }
    # Justified lines get their extra spaces where the paragraph before left
    # off, so a change elsewhere can move them: runs of spaces after the
    # indent count as one.
    sed -E 's/([^ ]) {2,}/\1 /g' "$text" >"$text.single"
    while read -r pattern; do
        grep -Eq -- "$pattern" "$text.single" || fail "$p(1) lacks /$pattern/"
    done <<<"${!lines}"
    flat=$(tr -s ' \n' '  ' <"$text")
    while read -r phrase; do
        [[ "$flat" == *"$phrase"* ]] || fail "$p(1) lacks '$phrase'"
    done <<<"${!phrases}"
done

finish "install under $prefix"

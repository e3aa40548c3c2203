#!/usr/bin/env bash
# Installs the build into a temporary prefix with `cmake --install` and
# checks what lands there: the programs, the desktop entry (validated), the
# icons (PNGs of the size their folder names) and the man page (rendered
# with man's warnings on).
# Usage: install_test.sh BUILD_DIR PROGRAM...
set -euo pipefail
build=$1
shift
programs=()
for p in "$@"; do [ -n "$p" ] && programs+=("$p"); done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; exit 1; }

for p in "${programs[@]}"; do
    [ -x "$prefix/bin/$p" ] || fail "bin/$p is not installed or not executable"
done

# Desktop entry: valid (hints are left out: being listed under both
# Education and Graphics is deliberate), and saying what the launcher needs.
desktop=$prefix/share/applications/velsidra.desktop
if [ ! -f "$desktop" ]; then
    fail "no share/applications/velsidra.desktop"
else
    if ! out=$(desktop-file-validate --no-hints "$desktop" 2>&1) || [ -n "$out" ]; then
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
Categories (^|;)Education;
Categories (^|;)Graphics;
TABLE
fi

# Icons: one per hicolor size, each a PNG of exactly that size.
icons=("$prefix"/share/icons/hicolor/*/apps/velsidra.png)
[ -e "${icons[0]}" ] || fail "no icons under share/icons/hicolor"
for icon in "${icons[@]}"; do
    [ -e "$icon" ] || continue
    size=$(basename "$(dirname "$(dirname "$icon")")")
    n=${size%%x*}
    file -b "$icon" | grep -q "^PNG image data, $n x $n," ||
        fail "$icon is not a ${size} PNG: $(file -b "$icon")"
done

# Man page: renders without a single warning and covers the keys, the exit
# status and where the command line goes.
man1=$prefix/share/man/man1/velsidra.1
if [ ! -f "$man1" ]; then
    fail "no share/man/man1/velsidra.1"
else
    if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man1" >"$tmp/man.txt" \
        2>"$tmp/man.err" || [ -s "$tmp/man.err" ]; then
        fail "man --warnings: $(cat "$tmp/man.err")"
    fi
    while read -r pattern; do
        grep -Eq -- "$pattern" "$tmp/man.txt" || fail "man page lacks /$pattern/"
    done <<'TABLE'
^NAME
^SYNOPSIS
^KEYS
^EXIT STATUS
^ +Left and Right
^ +Up and Down
^ +R +Make each turn larger
^ +r +Make each turn smaller
^ +w +Switch between filled and wireframe
^ +Esc +Quit
^ +1 +The program was ended with Esc
TABLE
    # Running text wraps, so phrases are looked for with the lines joined.
    flat=$(tr -s ' \n' '  ' <"$tmp/man.txt")
    for phrase in "no options of its own" "whole command line is handed to GLUT"; do
        [[ "$flat" == *"$phrase"* ]] || fail "man page lacks '$phrase'"
    done
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "install: all checks passed under $prefix"

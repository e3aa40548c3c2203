#!/usr/bin/env bash
# The documents against the tree they describe: the folder tables of
# docs/developing.md name every folder of the checkout that holds committed
# files (every top-level one, every harness library, every folder of
# tests/) and no folder that is not there; its recipes are there, each
# naming only committed files, and the key recipe every file that copies
# the viewer's help text; and every relative link in the README and docs/
# leads to a committed file.
#
#   tests/docs/docs_test.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: docs_test.sh SOURCE_DIR}
cd "$source_dir" || exit 1
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "skipped: no git, or $source_dir is not a git checkout: its committed files are not known"
    exit 77
fi
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

committed=$(git ls-files)
# The folders the tables must name: each top-level folder, and each folder
# one level into harness/ and tests/.
wanted=$( {
    printf '%s\n' "$committed" | sed -n 's|^\([^/]*\)/.*|\1/|p'
    printf '%s\n' "$committed" | sed -n 's|^\(harness/[^/]*\)/.*|\1/|p'
    printf '%s\n' "$committed" | sed -n 's|^\(tests/[^/]*\)/.*|\1/|p'
} | sort -u)
# What the tables name: the first cell of each row, when it is a folder
# (`name/`, or "`tests/` itself").
named=$(sed -n 's/^| `\([^`]*\/\)`[^|]*|.*/\1/p' docs/developing.md | sort -u)
[ -n "$named" ] || fail "docs/developing.md has no folder table"
# A folder whose every part has its own row (harness/) needs none itself.
while read -r folder; do
    grep -qxF "$folder" <<<"$named" || grep -q "^$folder." <<<"$named" ||
        fail "docs/developing.md's folder tables leave out $folder"
done <<<"$wanted"
while read -r folder; do
    [ -n "$folder" ] || continue
    grep -qxF "$folder" <<<"$wanted" || fail "docs/developing.md names $folder, which holds no committed file"
done <<<"$named"

# The recipes, by heading. What a recipe names as a file is a code span
# without spaces that holds a slash or ends in a source file's extension.
recipe_text() {
    awk -v heading="### $1" '$0 == heading { on = 1; next } on && /^#/ { exit } on' docs/developing.md
}
recipe_files() {
    grep -oE '`[^` ]+`' | tr -d '`' | grep -E '/|\.(c|cpp|h|mjs|js|html|sh|cmake|txt|in|json|md|supp)$'
}
for recipe in "Add a test" "Add a display stack" "Change or add a key"; do
    if ! grep -qxF "### $recipe" docs/developing.md; then
        fail "docs/developing.md has no recipe \"$recipe\""
        continue
    fi
    files=$(recipe_text "$recipe" | recipe_files)
    [ -n "$files" ] || fail "the recipe \"$recipe\" names no file"
    while read -r file; do
        [ -n "$file" ] || continue
        file=${file%/}
        grep -qxF "$file" <<<"$committed" || grep -q "^$file/" <<<"$committed" ||
            fail "the recipe \"$recipe\" names $file, which is no committed file or folder"
    done <<<"$files"
done
# A key's help text is printed by the viewer and copied where it is checked:
# the key recipe names every file that holds it.
key_files=$(recipe_text "Change or add a key" | recipe_files)
while read -r file; do
    [ -n "$file" ] || continue
    grep -qxF "$file" <<<"$key_files" ||
        fail "$file holds the viewer's help text, and the recipe \"Change or add a key\" does not name it"
done < <(git grep -l -F 'to toggle wireframe mode' -- ':!docs/' ':!tests/docs/')

# Relative links, code spans left out: [text](path) or [text](path#part).
for doc in README.md docs/*.md; do
    links=$(sed 's/`[^`]*`//g' "$doc" | grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\((.*)\)$/\1/')
    while read -r link; do
        case "$link" in '' | *://* | mailto:* | '#'*) continue ;; esac
        target=$(realpath -m --relative-to=. "$(dirname "$doc")/${link%%#*}")
        if ! grep -qxF "$target" <<<"$committed" && ! grep -q "^$target/" <<<"$committed"; then
            fail "$doc links to $link, which is no committed file"
        fi
    done <<<"$links"
done

[ "$failures" -eq 0 ] || exit 1
echo "the folder tables name the $(wc -l <<<"$wanted") folders of the tree; the recipes name committed files; every link leads to a committed file"

# Sourced by the script tests: a fresh clone of the committed HEAD to run the
# scripts in, stand-ins that note any attempt to install or build, and the
# check that the clone is as it was cloned.

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
failures=0

# fresh_clone SOURCE WORK: clones SOURCE's HEAD into WORK/clone (WORK made
# afresh) and enters it. The lock variable of a script that runs this test
# names the source's folders, not the clone's.
fresh_clone() {
    rm -rf "$2"
    mkdir -p "$2"
    git clone --quiet "$1" "$2/clone"
    cd "$2/clone"
    unset VELSIDRA_LOCKS
}

# Puts stand-ins for the tools that install or build first on PATH: each
# notes its name in WORK/called and fails.
stand_in_tools() {
    local work=$1 tool
    mkdir -p "$work/tools"
    for tool in apt-get sudo dpkg-query cmake ctest make npm node emcc mmdebstrap; do
        printf '#!/bin/sh\necho %s >>"%s/called"\nexit 1\n' "$tool" "$work" >"$work/tools/$tool"
        chmod +x "$work/tools/$tool"
    done
    export PATH="$work/tools:$PATH"
}

# nothing_done WHAT WORK: fails WHAT if it ran any of the stand-ins or
# changed the clone, its ignored files (build/) included; then puts the
# clone back for the next case.
nothing_done() {
    local what=$1 work=$2
    if [ -s "$work/called" ]; then
        fail "$what: ran $(sort -u "$work/called" | tr '\n' ' ')"
        rm -f "$work/called"
    fi
    local changed
    changed=$(git -c safe.directory="$PWD" status --porcelain --ignored)
    if [ -n "$changed" ]; then
        fail "$what: changed the checkout: $changed"
        git clean -qdffx || true
        git checkout -q -- . || true
    fi
}

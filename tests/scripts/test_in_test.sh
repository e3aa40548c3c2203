#!/usr/bin/env bash
# script/test-in, in a fresh clone of the committed HEAD, on a tiny root
# instead of a Debian one: a stand-in mmdebstrap makes it of a shell, env
# and mktemp, with stand-ins for what test-in runs in it (update-ca-
# certificates, git, bash for script/test), each of which notes its
# environment and makes a temporary file as the real ones do. The caller's
# TMPDIR names a folder that exists only outside the root, and a variable
# of the caller's own is set: each command in the root must get the
# environment test-in states, and nothing of the caller's. It needs root
# (chroot, mount) and a mount namespace of its own, so that nothing it
# mounts reaches this machine; without them it skips.
#
#   tests/scripts/test_in_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
. "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || { echo "needs root: script/test-in uses chroot and mount"; exit 77; }
unshare --mount --propagation private true 2>/dev/null ||
    { echo "cannot make a mount namespace here (no CAP_SYS_ADMIN)"; exit 77; }
fresh_clone "$source_dir" "$work"

# The root's programs: this machine's own, with the libraries they load.
tiny=$work/tiny
mkdir -p "$tiny/root" "$tiny/etc" "$tiny/tmp" "$tiny/usr/sbin" "$tiny/usr/bin"
chmod 1777 "$tiny/tmp"
for program in /bin/sh /usr/bin/env /usr/bin/mktemp; do
    cp --parents -L "$program" "$tiny"
    ldd "$program" | grep -oE '/[^ ]+' | while read -r library; do
        cp --parents -L "$library" "$tiny"
    done
done
for name in usr/sbin/update-ca-certificates usr/bin/git usr/bin/bash; do
    cat >"$tiny/$name" <<EOF
#!/bin/sh
{ echo "== ${name##*/} \$*"; /usr/bin/env; } >>/seen
/usr/bin/mktemp >/dev/null || { echo "${name##*/}: mktemp failed" >>/seen; exit 1; }
EOF
    chmod +x "$tiny/$name"
done
mkdir -p "$work/tools"
cat >"$work/tools/mmdebstrap" <<EOF
#!/bin/sh
# The root is the second word that is not an option.
set -e
suite=
for a; do
    case \$a in -*) ;; *) if [ -z "\$suite" ]; then suite=\$a; else cp -a '$tiny/.' "\$a/"; exit 0; fi ;; esac
done
exit 1
EOF
chmod +x "$work/tools/mmdebstrap"

mkdir -p "$work/outside"
status=0
PATH=$work/tools:$PATH TMPDIR=$work/outside VELSIDRA_CALLER_ONLY=1 CI=yes \
    unshare --mount --propagation private script/test-in bookworm --keep \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "status $status: $(cat "$work/err")"
grep -q "script/test passed" "$work/err" || fail "no pass said: $(cat "$work/err")"
shopt -s nullglob
kept=(build/chroots/bookworm.*)
[ ${#kept[@]} -eq 1 ] || fail "kept ${#kept[@]} chroots, not one: ${kept[*]}"
seen=${kept[0]}/seen
[ -f "$seen" ] || fail "nothing ran in the root"

# Each command's environment, but for what its shell sets itself.
stated=(HOME=/root LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
environment() {
    awk -v want="$1" '/^== / { inside = $2 == want; next } inside' "$seen" |
        grep -vE '^(PWD|OLDPWD|SHLVL|_)=' | LC_ALL=C sort
}
expect() {
    local command=$1 got wanted
    shift
    if ! grep -q "^== $command " "$seen"; then
        fail "$command did not run in the root"
        return
    fi
    got=$(environment "$command")
    wanted=$(printf '%s\n' "${stated[@]}" "$@" | LC_ALL=C sort)
    [ "$got" = "$wanted" ] || fail "$command's environment in the root: $got"$'\n'"not: $wanted"
}
if [ -d /usr/local/share/ca-certificates ]; then
    expect update-ca-certificates
else
    echo "no /usr/local/share/ca-certificates here: test-in has no certificates to add"
fi
expect git
grep -q "^== git -C /root/velsidra checkout --quiet --detach $(git rev-parse HEAD)$" "$seen" ||
    fail "git was not asked to check out HEAD: $(grep '^== git' "$seen")"
if [ -s /etc/ssl/certs/ca-certificates.crt ]; then
    expect bash CI=yes NODE_EXTRA_CA_CERTS=/usr/local/share/velsidra-test-in/host-ca.crt
else
    expect bash CI=yes
fi
if grep -q "mktemp failed" "$seen"; then fail "$(grep "mktemp failed" "$seen")"; fi
rm -rf --one-file-system "${kept[@]}"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "script/test-in: every command in the root with its stated environment alone"

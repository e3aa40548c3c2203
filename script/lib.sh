# shellcheck shell=bash
# What the scripts in script/ share; sourced, never run. Each script starts
#
#   #!/usr/bin/env bash
#   # What it does, then its usage: this comment is what --help prints.
#   set -euo pipefail
#   . "$(dirname "$0")/lib.sh"
#   want_help "$@"        # -h or --help anywhere: the usage, status 0
#   ...check every option, with bad_option for a bad one...
#   need_writable build   # and any other folder it writes
#   lock_builds NAME ...  # the folders build/NAME it builds in
#
# and only then installs, builds or writes anything, so that asking for help
# or mistyping an option never does. It gives $root (the checkout) and $me.

me=script/${0##*/}
root=$(cd "$(dirname "$0")/.." && pwd)

# The calling script's header comment, from the line after #! to the first
# line that is not a comment.
usage() {
  sed -n '2,$ { /^#/!q; s/^# \{0,1\}//; p; }' "$0"
}

want_help() {
  local a
  for a in "$@"; do
    case "$a" in -h | --help)
      usage
      exit 0
      ;;
    esac
  done
}

# shown TEXT: TEXT as a message repeats it, on one line and with nothing
# a terminal would act on: \n, \t and \r by name, the other control
# characters of ASCII (and DEL) as \xHH, those of Unicode's C1 range as
# \uHHHH, and the backslash as \\, so that it reads back as what was given.
# As velsidra-snap and velsidra-compare show what they repeat.
shown() {
  local LC_ALL=C
  local text=$1 out='' c next i
  case $text in *[[:cntrl:]]* | *\\* | *$'\xc2'*) ;; *)
    printf '%s' "$text"
    return
    ;;
  esac
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
    $'\n') out+='\n' ;;
    $'\t') out+='\t' ;;
    $'\r') out+='\r' ;;
    \\) out+="\\\\" ;;
    [[:cntrl:]])
      printf -v c '\\x%02x' "'$c"
      out+=$c
      ;;
    $'\xc2')
      next=${text:i+1:1}
      case $next in [$'\x80'-$'\x9f'])
        printf -v c '\\u%04x' "'$next"
        out+=$c
        i=$((i + 1))
        continue
        ;;
      esac
      out+=$c
      ;;
    *) out+=$c ;;
    esac
  done
  printf '%s' "$out"
}

# One line on standard error; what it repeats of the command line is shown
# escaped.
say() { echo "$me: $(shown "$*")" >&2; }

# One line naming what is wrong with the command line, status 2.
bad_option() {
  say "$* (see $me --help)"
  exit 2
}

# For a script that takes no arguments.
no_arguments() {
  want_help "$@"
  case "${1-}" in -*) bad_option "unknown option '$1'" ;; esac
  [ $# -eq 0 ] || bad_option "unexpected argument '$1'"
}

# Each folder named (absolute, or relative to the checkout) must be
# writable, or where it would be made must be: otherwise one line naming
# it, status 1, instead of whatever CMake or the first tool to write there
# would say.
need_writable() {
  local d path probe
  for d in "$@"; do
    case "$d" in /*) path=$d ;; *) path=$root/$d ;; esac
    probe=$path
    while [ ! -e "$probe" ]; do probe=$(dirname "$probe"); done
    if [ ! -d "$probe" ] || [ ! -w "$probe" ] || [ ! -x "$probe" ]; then
      if [ "$probe" = "$path" ]; then
        say "cannot write to the folder $probe"
      else
        say "cannot write to the folder $probe, to make ${path#"$probe"/} in it"
      fi
      exit 1
    fi
  done
}

# Takes the lock of each folder build/NAME, held until the script ends (or
# unlock_builds), so that two scripts building in one folder take turns
# instead of breaking each other's build. Every script takes all its locks
# in one call, which takes them in one order, so two scripts never wait on
# each other. The lock files stay in build/.locks: removing one while held
# would let the next script lock a new file beside the old lock. A script
# run by one that holds a lock finds it in VELSIDRA_LOCKS (the lock files'
# paths, one a line) and goes on.
lock_fds=()
lock_files=()
lock_builds() {
  local name file fd
  mkdir -p "$root/build/.locks"
  while IFS= read -r name; do
    file=$root/build/.locks/${name//\//_}.lock
    case $'\n'"${VELSIDRA_LOCKS-}"$'\n' in *$'\n'"$file"$'\n'*) continue ;; esac
    exec {fd}>>"$file"
    if ! flock -n "$fd"; then
      say "waiting for build/$name, which another script is using"
      flock "$fd"
    fi
    lock_fds+=("$fd")
    lock_files+=("$file")
    VELSIDRA_LOCKS=${VELSIDRA_LOCKS:+$VELSIDRA_LOCKS$'\n'}$file
  done < <(printf '%s\n' "$@" | LC_ALL=C sort -u)
  export VELSIDRA_LOCKS
}

# Lets go of this script's locks, before it starts something that runs on
# (a server, a viewer window) and would otherwise hold them.
unlock_builds() {
  local fd file mine held=()
  for fd in "${lock_fds[@]}"; do exec {fd}>&-; done
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    for mine in "${lock_files[@]}"; do [ "$mine" = "$file" ] && continue 2; done
    held+=("$file")
  done <<<"${VELSIDRA_LOCKS-}"
  VELSIDRA_LOCKS=$(printf '%s\n' "${held[@]}")
  lock_fds=() lock_files=()
}

# The viewer and the tools, as script/run, script/bench,
# script/update-references and script/make-icon use them: one preset,
# optimised with symbols, in build/tools. Installs what script/run needs
# and the packages named (build_tools [PACKAGE...]); the benchmark is built
# where what it needs is installed. The caller holds the lock on
# build/tools (lock_builds tools).
tools_build=$root/build/tools
build_tools() {
  "$root/script/bootstrap" --run "$@"
  # Asked anew each time, so a benchmark left out for want of its library
  # is built once the library is there.
  (cd "$root" && cmake --preset tools -UVELSIDRA_BENCH >/dev/null &&
    cmake --build --preset tools -j "$(nproc)" >/dev/null)
}

# velsidra-snap as the tests run it: on llvmpipe, which the reference
# pictures were drawn with, and on a private 24-bit Xvfb, never a desktop.
snap_as_tests() {
  env -u DISPLAY GALLIUM_DRIVER=llvmpipe "$tools_build/velsidra-snap" "$@"
}

# run_ctest BUILD_DIR CTEST_ARGUMENTS...: ctest as given, then each test it
# skipped with the reason that test printed, which ctest does not show. Its
# status is ctest's.
run_ctest() {
  local build=$1 status=0 summary
  shift
  summary=$(mktemp)
  ctest "$@" | tee "$summary" || status=$?
  local skipped
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$summary")
  rm -f "$summary"
  [ -n "$skipped" ] || return "$status"
  echo "Why each of these was skipped:"
  awk -v names="$skipped" '
    BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; i++) want[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); next }
    /^Output:$/ { inside = name in want; said = 0; next }
    /^<end of output>$/ {
      if (inside && !said) print "  " name ": (it printed no reason)"
      inside = 0; next
    }
    inside && !/^-+$/ && !/^\[/ && !/^Running main\(\)/ && !/^Note: Google Test filter/ && !/^$/ {
      print "  " name ": " $0; said = 1
    }' "$root/$build/Testing/Temporary/LastTest.log"
  return "$status"
}

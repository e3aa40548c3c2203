#!/usr/bin/env bash
# The Windows build as shipped (the zip script/windows makes), run under
# Wine on a private Xvfb (with a window manager) and a fresh Wine prefix:
#   - the executable needs no DLL beyond Windows' own and what the zip holds;
#   - it prints its help lines (CR LF line ends allowed) and Esc ends it
#     with status 1, saying nothing on standard error;
#   - the reference pictures, by reference_test driving velsidra-snap with
#     the Windows viewer in place of the Linux one.
# The prefix is made once (wineboot takes seconds) and one persistent
# wineserver serves every run; at the end the server and every process it
# ran are ended, and the test fails if any process of the prefix is left.
#
# usage: wine_test.sh ZIP REFERENCE_TEST SOURCE_DIR WORK_DIR
set -euo pipefail
zip=$1 reference_test=$2 source_dir=$3 work=$4

source "$source_dir/script/lib/private-xvfb.sh"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo "--- $*" >&2; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/wineprefix

# Every process that carries this prefix in its environment and is still
# alive (zombies have ended already), other than this shell. Only bash
# builtins read the environments, so no child of this scan is counted.
prefix_processes()
{
  local dir pid entry state rest
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" = $$ ] && continue
    read -r _ _ state rest 2>/dev/null <"$dir/stat" || continue
    [ "$state" = Z ] && continue
    while IFS= read -r -d '' entry; do
      if [ "$entry" = "WINEPREFIX=$prefix" ]; then
        echo "$pid"
        break
      fi
    done 2>/dev/null <"$dir/environ" || true
  done
}

finish()
{
  local status=$?
  set +e
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null
    local i
    for ((i = 0; i < 100; i++)); do
      [ -z "$(prefix_processes)" ] && break
      sleep 0.1
    done
    local left
    left=$(prefix_processes)
    if [ -n "$left" ]; then
      echo "FAIL: Wine processes left after wineserver -k, ended now:" >&2
      local pid
      for pid in $left; do
        echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
        kill -KILL "$pid" 2>/dev/null
      done
      status=1
    fi
  fi
  if [ -n "${wm_pid:-}" ]; then
    kill "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
  fi
  stop_private_xvfb
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

step "unpacking $(basename "$zip")"
mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$zip")
exe=$(find "$work/unpacked" -name velsidra.exe | head -n1)
[ -n "$exe" ] || { echo "FAIL: no velsidra.exe in $zip" >&2; exit 1; }
for f in README.txt freeglut-COPYING.txt; do
  [ -s "$(dirname "$exe")/$f" ] || fail "the zip has no $f beside velsidra.exe"
done

step "the DLLs it imports"
# What every Windows has; anything else must be in the zip beside the exe.
system_dlls=" advapi32.dll gdi32.dll glu32.dll kernel32.dll msvcrt.dll opengl32.dll user32.dll winmm.dll "
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$dlls" ] || fail "objdump found no imported DLLs in $exe"
for dll in $dlls; do
  lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
  if [[ "$system_dlls" != *" $lower "* ]] &&
     [ -z "$(find "$(dirname "$exe")" -maxdepth 1 -iname "$dll")" ]; then
    fail "velsidra.exe needs $dll, which is neither Windows' own nor in the zip"
  fi
done

# Wine and the window manager keep their files in the work folder, not in
# the user's home.
export HOME=$work/home
mkdir -p "$HOME"

# A screen with room for the window where Wine puts it, resized too.
start_private_xvfb "$work" 1280x1024x24

# A window manager, as on any desktop: Wine 10 acts on a resize of its
# window only when a window manager made it (without one the viewer is
# never told, and shows its old frame in the larger window). velsidra-snap
# resizes the window as a window manager would on a person's behalf.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for ((i = 0; i < 100; i++)); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || {
  echo "FAIL: openbox did not start; its log:" >&2
  cat "$work/openbox.log" >&2
  exit 1
}

# No menu entries or file associations for what the prefix installs.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d"

step "making the Wine prefix"
started=$SECONDS
# No Mono or Gecko: their install dialogs would wait for a click.
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mscoree,mshtml=" wineboot --init
wineserver -w
# freeglut hands DISPLAY to CreateDC as a Windows device name; Wine would
# pass on the X display's name, which CreateDC refuses with a warning. The
# prefix's own environment names the screen device instead (X is still
# reached through the Unix DISPLAY).
wine reg add 'HKCU\Environment' /v DISPLAY /d DISPLAY /f >/dev/null
wineserver -w
echo "prefix made in $((SECONDS - started)) s" >&2
# One server for all the runs below, so none waits for Wine to start up.
wineserver -p

wrapper=$work/velsidra-under-wine
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$exe" >"$wrapper"
chmod +x "$wrapper"

step "help lines and Esc"
expected=$'Arrow keys control viewpoint.\nPress "w" to toggle wireframe mode.\nPress "R" or "r" to increase or decrease rate of movement (respectively).'
"$wrapper" >"$work/out.txt" 2>"$work/err.txt" &
viewer=$!
if window=$(wait_for_window Velsidra "$viewer"); then
  # The keyboard to the window, as velsidra-snap does, whatever the window
  # manager's focus rules.
  xdotool windowfocus --sync "$window" mousemove --window "$window" 100 100 key Escape
  for ((i = 0; i < 200; i++)); do
    kill -0 "$viewer" 2>/dev/null || break
    sleep 0.1
  done
fi
if kill -0 "$viewer" 2>/dev/null; then
  fail "the viewer was still running 20 s after Esc"
  kill -KILL "$viewer"
fi
status=0
wait "$viewer" || status=$?
[ "$status" -eq 1 ] || fail "exit status after Esc was $status, not 1"
if [ "$(sed 's/\r$//' "$work/out.txt")" != "$expected" ]; then
  fail "the help lines differ; it printed:"
  od -c "$work/out.txt" | head -n 20 >&2
fi
if [ -s "$work/err.txt" ]; then
  fail "it wrote to standard error:"
  cat "$work/err.txt" >&2
fi

step "reference pictures"
VELSIDRA_TEST_VIEWER=$wrapper VELSIDRA_TEST_FRESH_DIR=$work/reference-check \
  GALLIUM_DRIVER=llvmpipe "$reference_test" --gtest_filter='Snapshots/*' ||
  fail "the pictures under Wine differ from tests/reference/ (above)"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all windows checks passed" >&2

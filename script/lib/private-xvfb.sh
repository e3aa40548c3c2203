# Sourced by bash scripts that need their own X server: starts a private Xvfb
# (24-bit, display number chosen by the server) and ends it by PID on exit.
#
#   start_private_xvfb DIR [SCREEN]
#                             sets DISPLAY and XVFB_PID; DIR holds its files;
#                             SCREEN is WxHxDEPTH (default 640x480x24)
#   wait_for_window NAME PID  prints the id of the window titled NAME, failing
#                             if process PID dies or 20 s pass first
#   stop_private_xvfb         ends the server (also run from the EXIT trap
#                             the caller sets, if it wants one)

start_private_xvfb()
{
    local dir=$1 screen=${2:-640x480x24}
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
        3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local i
    for ((i = 0; i < 200; i++)); do
        if grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; then
            DISPLAY=":$(head -n1 "$dir/display")"
            export DISPLAY
            return 0
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.05
    done
    echo "Xvfb did not start; its log:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
}

stop_private_xvfb()
{
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}

wait_for_window()
{
    local name=$1 pid=$2 id i
    for ((i = 0; i < 200; i++)); do
        id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || { echo "process $pid ended before its window showed" >&2; return 1; }
        sleep 0.1
    done
    echo "no window named $name after 20 s" >&2
    return 1
}

#!/usr/bin/env bash
# Runs a test program on an X server of its own with two RandR monitors side by side
# (1440x900 and 1920x1080), Qt scaling the second by 2, as a laptop beside a HiDPI screen.
# Usage: on-two-monitors.sh <program> [arguments...]
set -euo pipefail
work=$(mktemp -d /tmp/zk-two-monitors-XXXXXX)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# -noreset: each xrandr call is a client of its own, and a reset would forget the monitors.
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 3360x1080x24 >"$work/xvfb.log" 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
if [ ! -s "$work/display" ]; then
    echo "on-two-monitors: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
xrandr --setmonitor left 1440/381x900/238+0+0 screen
xrandr --setmonitor right 1920/508x1080/286+1440+0 none
export QT_SCREEN_SCALE_FACTORS="1;2"
export QT_QPA_PLATFORM=xcb
"$@"

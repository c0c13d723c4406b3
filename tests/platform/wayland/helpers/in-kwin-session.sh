#!/usr/bin/env bash
# Runs a command as a client of a headless KWin session (its virtual backend) with its
# XWayland, as the app runs in a Plasma Wayland session: WAYLAND_DISPLAY and DISPLAY name
# them, XDG_SESSION_TYPE says Wayland. KWin gives every client the interfaces it keeps for
# programs its desktop entries name (tests only). Stops the session when the command ends.
# Usage: tests/platform/wayland/helpers/in-kwin-session.sh command [args...]
set -euo pipefail

work=$(mktemp -d /tmp/zk-kwin-XXXXXX)
runtime="$work/runtime"
mkdir -m 0700 "$runtime" "$work/home" "$work/bin"
# The installed binary carries a file capability that a container may not grant; a copy
# runs. KWin's own Qt platform is only for a program of that name.
cp /usr/bin/kwin_wayland "$work/bin/kwin_wayland"
kwin_pid=
# The session runs in a process group of its own (KWin, its XWayland, its D-Bus), all of
# which end with it.
cleanup() {
    local group
    group=$(cat "$work/group" 2>/dev/null || true)
    if [ -n "$group" ]; then
        kill -TERM -- "-$group" 2>/dev/null || true
        sleep 0.5
        # KWin's children inherit the signals it blocks.
        kill -KILL -- "-$group" 2>/dev/null || true
    fi
    if [ -n "$kwin_pid" ]; then wait "$kwin_pid" 2>/dev/null || true; fi
    # KWin starts its session's program in a session of its own.
    session=$(cat "$work/session" 2>/dev/null || true)
    if [ -n "$session" ]; then kill -KILL "$session" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# KWallet's first-use wizard would take the focus.
mkdir -p "$work/home/.config"
printf '[Wallet]\nFirst Use=false\nEnabled=false\n' >"$work/home/.config/kwalletrc"

setsid sh -c 'echo $$ >"$0/group"; exec "$@"' "$work" \
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u DISPLAY HOME="$work/home" XDG_RUNTIME_DIR="$runtime" \
    XDG_CONFIG_HOME="$work/home/.config" KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
    dbus-run-session -- "$work/bin/kwin_wayland" --virtual --xwayland --width 1600 --height 1000 \
    --socket wayland-zk --no-lockscreen "sh -c 'echo \$\$ > $work/session; echo \$DISPLAY > $runtime/display; exec sleep 100000'" \
    >"$work/kwin.log" 2>&1 &
kwin_pid=$!
display=
for _ in $(seq 1 150); do
    display=$(cat "$runtime/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    kill -0 "$kwin_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "in-kwin-session: KWin or its XWayland did not start:" >&2
    cat "$work/kwin.log" >&2
    exit 1
fi
for _ in $(seq 1 50); do
    DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
export DISPLAY="$display" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$runtime/wayland-zk"
unset SWAYSOCK
echo "in-kwin-session: DISPLAY=$DISPLAY WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
set +e
"$@"
status=$?
set -e
exit $status

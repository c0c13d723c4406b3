#!/usr/bin/env bash
# Runs a command as a client of a headless sway session (wlroots' headless backend, the
# pixman renderer) through its XWayland, as the app runs in a user's Wayland session:
# DISPLAY names XWayland, WAYLAND_DISPLAY and XDG_SESSION_TYPE say Wayland, SWAYSOCK
# reaches the compositor. sway refuses to run as root: as root it runs as nobody, and
# XWayland lets this user in. Stops the session when the command ends.
# Usage: tests/e2e/in-sway-session.sh command [args...]
set -euo pipefail

work=$(mktemp -d /tmp/zk-sway-XXXXXX)
chmod 0755 "$work"
runtime="$work/runtime"
mkdir -m 0700 "$runtime" "$work/home"
as=()
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$runtime" "$work/home"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
sway_pid=
cleanup() {
    if [ -n "$sway_pid" ]; then kill "$sway_pid" 2>/dev/null || true; wait "$sway_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# New windows take the focus, and a window that asks for it gets it (the tests give the
# focus back to the window the user writes in, as a click would).
cat >"$work/config" <<CONFIG
xwayland force
output HEADLESS-1 resolution 1600x1000
focus_on_window_activation focus
exec sh -c 'echo "\$DISPLAY" > $runtime/display'
CONFIG
chmod 0644 "$work/config"

"${as[@]}" env -i HOME="$work/home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/config" >"$work/sway.log" 2>&1 &
sway_pid=$!
display=
for _ in $(seq 1 100); do
    display=$(cat "$runtime/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    kill -0 "$sway_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "in-sway-session: sway or its XWayland did not start:" >&2
    cat "$work/sway.log" >&2
    exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
    "${as[@]}" env DISPLAY="$display" xhost "+SI:localuser:$(id -un)" >/dev/null
fi
for _ in $(seq 1 50); do
    DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
socket=$(ls "$runtime" | grep -m1 '^sway-ipc\.' || true)
wayland=$(ls "$runtime" | grep -m1 -E '^wayland-[0-9]+$' || true)
export DISPLAY="$display" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY="$runtime/$wayland" SWAYSOCK="$runtime/$socket"
echo "in-sway-session: DISPLAY=$DISPLAY WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
set +e
"$@"
status=$?
set -e
exit $status

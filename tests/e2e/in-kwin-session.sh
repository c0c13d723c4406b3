#!/usr/bin/env bash
# Runs a command as a client of a headless KWin Wayland session (its virtual backend,
# XWayland on), as the app runs in a user's KDE Plasma session: DISPLAY names XWayland,
# WAYLAND_DISPLAY the compositor's socket (a full path), XDG_SESSION_TYPE=wayland and
# XDG_CURRENT_DESKTOP=KDE, and DBUS_SESSION_BUS_ADDRESS the session's own bus, on which
# KWin's global shortcuts (org.kde.kglobalaccel), xdg-desktop-portal with its KDE backend
# and an unlocked GNOME Keyring run. The command is the caller's; the session stops when
# it ends, with the command's status.
#
# KWin runs as an unprivileged user when the caller is root (nobody), from a plain copy of
# its binary: the installed one carries a file capability that a container's bounding set
# refuses, so exec fails there. The bus lets both users in, and XWayland the caller. KDE's
# fake input is open to every client of this session (tests only) that runs as the
# session's user (KWin reads the client's program from /proc, which it cannot for another
# user's process), and KWallet's first-use wizard, which would take the focus, is off.
# Usage: [ZK_KWIN_AS_CALLER=1] tests/e2e/in-kwin-session.sh command [args...]
set -euo pipefail

work=$(mktemp -d /tmp/zk-kwin-XXXXXX)
chmod 0755 "$work"
runtime="$work/runtime"
mkdir -m 0700 "$runtime" "$work/home"
mkdir -p "$work/home/.config"
cat >"$work/home/.config/kwalletrc" <<KWALLET
[Wallet]
Enabled=false
First Use=false
KWALLET
session_user=$(id -un)
as=()
# ZK_KWIN_AS_CALLER=1 runs KWin as the caller, root included, for tests whose client must
# be the session's own user to be given KWin's restricted interfaces.
if [ "$(id -u)" -eq 0 ] && [ "${ZK_KWIN_AS_CALLER:-}" != 1 ]; then
    session_user=nobody
    chown -R 65534:65534 "$runtime" "$work/home"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    # XWayland puts its socket there; a fresh container may not have the folder yet.
    [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
fi
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
log_all() {
    for f in "$work"/*.log; do echo "--- $f" >&2; cat "$f" >&2 || true; done
}

# --- the session's bus, open to the compositor's user and to the caller
bus="$runtime/bus"
cat >"$work/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$bus</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow user="root"/>
    <allow user="$session_user"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$runtime" XDG_CURRENT_DESKTOP=KDE \
    dbus-daemon --config-file="$work/bus.conf" --nofork >"$work/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -S "$bus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"
has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# --- KWin, telling once XWayland is up (its DISPLAY), letting the caller into XWayland
cp /usr/bin/kwin_wayland "$work/kwin_wayland"
cat >"$work/session-up.sh" <<UP
#!/bin/sh
xhost "+SI:localuser:$(id -un)" >"$runtime/xhost.out" 2>&1
echo "\$DISPLAY" >"$runtime/display.new" && mv "$runtime/display.new" "$runtime/display"
exec sleep infinity
UP
chmod 0755 "$work/session-up.sh"
"${as[@]}" env -i HOME="$work/home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland \
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
    "$work/kwin_wayland" --virtual --xwayland --width 1600 --height 1000 --socket wayland-zk --no-lockscreen \
    "$work/session-up.sh" >"$work/kwin.log" 2>&1 &
pids+=($!)
kwin_pid=$!
display=
for _ in $(seq 1 300); do
    display=$(cat "$runtime/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    kill -0 "$kwin_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "in-kwin-session: KWin or its XWayland did not start:" >&2
    log_all
    exit 1
fi
export DISPLAY="$display" WAYLAND_DISPLAY="$runtime/wayland-zk" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && has_name org.kde.kglobalaccel && break; sleep 0.1; done
if ! xdpyinfo >/dev/null 2>&1 || ! has_name org.kde.kglobalaccel; then
    echo "in-kwin-session: XWayland or KWin's global shortcuts are not reachable:" >&2
    log_all
    exit 1
fi
# What the bus starts on demand sees the session.
dbus-update-activation-environment DISPLAY WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP 2>/dev/null || true

# --- the keyring the app's sign-in lives in, unlocked, before the portal (whose secret
# backend would otherwise start a locked one that asks for its password); with a runtime
# folder of its own, or it would find the caller's keyring there and hand over to it
keyring_data="$work/keyring"
mkdir -p "$keyring_data/data"
mkdir -m 0700 "$keyring_data/runtime"
eval "$(printf 'zk-test-keyring' | XDG_DATA_HOME="$keyring_data/data" XDG_RUNTIME_DIR="$keyring_data/runtime" \
    gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null)" || true
[ -n "${GNOME_KEYRING_PID:-}" ] && pids+=("$GNOME_KEYRING_PID")
for _ in $(seq 1 50); do has_name org.freedesktop.secrets && break; sleep 0.1; done
printf 'probe' | timeout 10 secret-tool store --label='zk test probe' zk-probe probe >/dev/null 2>&1 ||
    echo "in-kwin-session: warning: the keyring did not accept a test secret" >&2
secret-tool clear zk-probe probe >/dev/null 2>&1 || true

# --- the desktop portal and its KDE backend
portal_env=(env XDG_RUNTIME_DIR="$runtime" HOME="$work/home" XDG_CURRENT_DESKTOP=KDE)
"${portal_env[@]}" /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde >"$work/portal-kde.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do has_name org.freedesktop.impl.portal.desktop.kde && break; sleep 0.1; done
"${portal_env[@]}" /usr/libexec/xdg-desktop-portal >"$work/portal.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do has_name org.freedesktop.portal.Desktop && break; sleep 0.1; done
if ! has_name org.freedesktop.portal.Desktop || ! has_name org.freedesktop.impl.portal.desktop.kde; then
    echo "in-kwin-session: the desktop portal did not come up:" >&2
    log_all
    exit 1
fi

echo "in-kwin-session: DISPLAY=$DISPLAY WAYLAND_DISPLAY=$WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
set +e
"$@"
status=$?
set -e
if [ $status -ne 0 ] && [ -n "${ZK_KWIN_SESSION_LOGS:-}" ]; then log_all; fi
exit $status

#!/usr/bin/env bash
# Tries the app without an account: starts the stand-alone fake cloud on 127.0.0.1 and
# the app pointed at it, on your display and with your microphone, but with a private
# home folder and a private keyring, so nothing of yours is read or changed.
# Sign in as demo@example.com / demo-password, or register: e-mail codes are printed here.
# Quitting the app (or Ctrl+C) stops everything this started.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${ZK_TRY_INNER:-}" ]; then
    if [ -z "${DISPLAY:-}" ]; then
        echo "try: needs an X11 display (DISPLAY is not set)" >&2
        exit 1
    fi
    "$here/scripts/install-deps.sh"
    build="$here/build"
    generator=()
    if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    # The fake cloud is part of the test support: build just it and the app.
    cmake --build "$build" --parallel "$(nproc)" --target zerbkorvel zk_fake_cloud_server
    # A private D-Bus session carries the private keyring.
    export ZK_TRY_INNER=1
    exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/zk-try-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
    echo "try: stopped the fake cloud and the private keyring, and removed $work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

eval "$(printf 'zk-try-keyring' | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null)" || true
if [ -n "${GNOME_KEYRING_PID:-}" ]; then pids+=("$GNOME_KEYRING_PID"); fi
echo "try: started a private keyring (GNOME Keyring on a private D-Bus session)"

"$here/build/tests/cloud/zk_fake_cloud_server" --account demo@example.com:demo-password --code 123456 \
    > >(tee "$work/cloud.log") 2>&1 &
pids+=($!)
base=""
for _ in $(seq 1 100); do
    base=$(sed -n 's/^ZQ_API_BASE=//p' "$work/cloud.log" 2>/dev/null | head -n1 || true)
    if [ -n "$base" ]; then break; fi
    sleep 0.1
done
if [ -z "$base" ]; then
    echo "try: the fake cloud did not start" >&2
    exit 1
fi
echo "try: started the fake cloud at $base (account demo@example.com, password demo-password, code 123456)"
echo "try: starting ZerbKorvel with the home folder $HOME"
set +e
ZQ_API_BASE="$base" "$here/build/Sources/zerbkorvel" "$@"
status=$?
set -e
exit $status

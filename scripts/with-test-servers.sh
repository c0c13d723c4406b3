#!/usr/bin/env bash
# Runs a command with the test servers up: Xvfb, a private D-Bus session with GNOME
# Keyring unlocked, and PulseAudio with a null sink and a test microphone. Everything
# lives in a private temporary folder and is stopped when the command ends.
set -euo pipefail

if [ -z "${ZK_TEST_SERVERS_INNER:-}" ]; then
    # Re-enter inside a fresh D-Bus session so the keyring and Qt see the same bus.
    export ZK_TEST_SERVERS_INNER=1
    exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d /tmp/zk-test-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    pulseaudio --kill >/dev/null 2>&1 || true
    wait 2>/dev/null || true
    rm -rf "$work" "${keyring_data:-}"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"

# --- X display
display_num=$(( 90 + RANDOM % 400 ))
while [ -e "/tmp/.X11-unix/X$display_num" ] || [ -e "/tmp/.X$display_num-lock" ]; do display_num=$((display_num + 1)); done
Xvfb ":$display_num" -screen 0 1600x1000x24 -nolisten tcp +extension XInputExtension +extension XTEST >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display_num"
for _ in $(seq 1 100); do
    if xdpyinfo >/dev/null 2>&1; then break; fi
    sleep 0.1
done
if ! xdpyinfo >/dev/null 2>&1; then
    echo "with-test-servers: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1
fi

# --- Secret Service: GNOME Keyring unlocked with an empty password
# The keyring syncs its file to disk on every write, which other builds' writes on the
# same disk can hold up for seconds; in memory it answers at once.
keyring_data=$(mktemp -d /dev/shm/zk-keyring-XXXXXX 2>/dev/null) || keyring_data="$work/keyring"
mkdir -p "$keyring_data"
eval "$(printf 'zk-test-keyring' | XDG_DATA_HOME="$keyring_data" \
    gnome-keyring-daemon --unlock --components=secrets --daemonize 2>/dev/null)" || true
for _ in $(seq 1 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
        break
    fi
    sleep 0.1
done
# Make sure a default collection exists and is unlocked.
printf 'probe' | secret-tool store --label='zk test probe' zk-probe probe >/dev/null 2>&1 || \
    echo "with-test-servers: warning: the keyring did not accept a test secret" >&2
secret-tool clear zk-probe probe >/dev/null 2>&1 || true

# --- PulseAudio with a real-time test microphone
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
mkdir -p "$PULSE_RUNTIME_PATH"
cat >"$work/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$PULSE_RUNTIME_PATH/native
load-module module-null-sink sink_name=zk_test_sink sink_properties=device.description=ZkTestSink
load-module module-sine sink=zk_test_sink frequency=440
load-module module-remap-source master=zk_test_sink.monitor source_name=zk_test_mic source_properties=device.description=ZkTestMicrophone
set-default-sink zk_test_sink
set-default-source zk_test_mic
PA
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$work/pulse.pa" \
    --log-target=file:"$work/pulse.log" >/dev/null 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
for _ in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then break; fi
    sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
    echo "with-test-servers: PulseAudio did not start:" >&2; cat "$work/pulse.log" >&2 || true; exit 1
fi
export ZK_TEST_MIC_SOURCE=zk_test_mic ZK_TEST_SINK=zk_test_sink
# A null sink's monitor sends 2-second blocks while no reader asks for less, so a
# recording's first audio could come up to 2 s late, unlike a real microphone's. A
# low-latency reader that throws its audio away keeps the test microphone real-time.
parec --latency-msec=10 --raw -d zk_test_sink.monitor >/dev/null 2>&1 &
pids+=($!)
# The sink takes the low latency once its current block is done: wait for that.
quick=0
for _ in $(seq 1 100); do
    latency=$(pactl list sinks 2>/dev/null | sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p' | head -n 1)
    if [ -n "$latency" ] && [ "$latency" -lt 50000 ]; then quick=$((quick + 1)); else quick=0; fi
    [ "$quick" -ge 3 ] && break
    sleep 0.05
done
[ "$quick" -ge 3 ] || echo "with-test-servers: warning: the test microphone did not turn real-time" >&2

echo "with-test-servers: DISPLAY=$DISPLAY PULSE_SERVER=$PULSE_SERVER"
set +e
"$@"
status=$?
set -e
exit $status

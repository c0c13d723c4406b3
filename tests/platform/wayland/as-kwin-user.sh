#!/usr/bin/env bash
# Runs a test program inside a KWin session as the user KWin runs as (nobody when the
# caller is root, see tests/e2e/in-kwin-session.sh), as the app runs in a user's session:
# KWin offers its fake input only to a client whose program it can read, which another
# user's is not. The programs the test starts find the session by XDG_RUNTIME_DIR.
# Usage: tests/platform/wayland/as-kwin-user.sh program [args...]
set -euo pipefail
program=$1
shift
XDG_RUNTIME_DIR=$(dirname "$WAYLAND_DISPLAY")
export XDG_RUNTIME_DIR
if [ "$(id -u)" -ne 0 ]; then
    exec "$program" "$@"
fi
work=$(mktemp -d /tmp/zk-kwin-user-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/"
chmod 0755 "$work"
chown -R 65534:65534 "$work"
setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work" "$work/$(basename "$program")" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with the servers the
# tests need: an Xvfb display, a D-Bus session with GNOME Keyring unlocked, and a
# PulseAudio server with a real-time test microphone. Stops them all afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build" -DZK_BUILD_TESTS=ON -DZK_WARNINGS_AS_ERRORS=ON
exec "$here/scripts/with-test-servers.sh" ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)" "$@"

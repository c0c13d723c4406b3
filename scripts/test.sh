#!/usr/bin/env bash
# Installs what is missing, checks the include graph of Sources/, builds everything and
# runs every test with the servers the tests need: an Xvfb display, a D-Bus session with
# GNOME Keyring unlocked, and a PulseAudio server with a real-time test microphone. Stops
# them all afterwards. Then builds the unit and platform tests again with the address and
# undefined-behaviour sanitisers and runs them the same way (scripts/test-sanitized.sh;
# not on fewer than four cores), and fuzzes each decoder of outside input for
# ZK_FUZZ_SECONDS (default 20) seconds; a finding fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
# Every include in Sources/ runs down the build order (scripts/include-graph.sh); the
# compiler does not notice one that runs up, so this is checked before the build.
if "$here/scripts/include-graph.sh"; then
    echo "test.sh: include graph: every include runs down the build order"
else
    echo "test.sh: include graph: an include runs up the build order (above)" >&2
    exit 1
fi
# Line tables only (-g1): backtraces and debuggers still name file and line, and the
# objects are a quarter of the size, so the build and the many test links cost less on a
# small machine.
"$here/scripts/build.sh" "$here/build" -DZK_BUILD_TESTS=ON -DZK_WARNINGS_AS_ERRORS=ON \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
"$here/scripts/with-test-servers.sh" ctest --test-dir "$here/build" --output-on-failure -j "$(nproc)" "$@"
# On fewer than four cores the sanitised build (about half an hour there) would not fit
# the hour next to the plain build and its tests; the fuzzers still run every decoder of
# outside input under the same sanitisers. With ZK_SANITIZE_AREAS set it runs anyway.
if [ "$(nproc)" -ge 4 ] || [ -n "${ZK_SANITIZE_AREAS+set}" ]; then
    "$here/scripts/test-sanitized.sh" "$@"
else
    echo "test.sh: fewer than four cores: the sanitised unit tests are left out (scripts/test-sanitized.sh runs them)"
fi
exec "$here/scripts/fuzz.sh" "${ZK_FUZZ_SECONDS:-20}"

#!/usr/bin/env bash
# Installs what is missing, builds the app and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build" -DZK_BUILD_TESTS=OFF
exec "$here/build/Sources/zerbkorvel" "$@"

#!/usr/bin/env bash
# Builds the window-test app that talks to a hub on this machine instead of the
# in-page demo hub: the interface with the demo switch off and the hub at
# http://127.0.0.1:$LOOPBACK_HUB_PORT/api/v1, embedded into the automation app
# and the bridge tool, in a build tree of its own so that dist/ and the main
# build stay the demo build. The window tests start tests/support/hubServer.ts
# on that port (read from <build dir>/hub-base-url).
#
# Usage: tests/window/build-loopback-app.sh [build dir]   (default: build/loopback)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${1:-$root/build/loopback}")
port=${LOOPBACK_HUB_PORT:-47613}
url="http://127.0.0.1:$port/api/v1"

mkdir -p "$build"
cd "$root"
VITE_DEMO=0 VITE_HUB_BASE_URL="$url" npx vite build --logLevel warn --outDir "$build/ui" --emptyOutDir
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DVORNIX_BUILD_UI=OFF -DVORNIX_DIST_DIR="$build/ui" -DVORNIX_DEMO=OFF -DVORNIX_HUB_BASE_URL="$url" >/dev/null
fi
cmake --build "$build" --target vornix-workflow-automation vornix-bridge -j "${JOBS:-2}"
printf '%s\n' "$url" >"$build/hub-base-url"

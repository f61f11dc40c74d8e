#!/usr/bin/env bash
# Sets up, builds the module library, the host simulator and the device server, and plays
# the built-in demo. Arguments go to vantrell-host (e.g. --trace 3, --xml, a scenario file).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The build stays quiet when it works; when it fails, its output says why.
mkdir -p build
log=build/demo-build.log
if ! { cmake --preset default && cmake --build --preset default -j "$(nproc)" \
  --target vantrell vantrell-host pqbusio; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed (its output is above and in $log)" >&2
  exit 1
fi
exec build/default/bin/vantrell-host "$@"

#!/usr/bin/env bash
# Sets up, builds the module library, the host simulator and the device server, and plays
# the built-in demo. Arguments go to vantrell-host (e.g. --trace 3, --xml, a scenario file).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target vantrell vantrell-host pqbusio >/dev/null
exec build/default/bin/vantrell-host "$@"

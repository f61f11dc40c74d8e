#!/bin/sh
# Runs a Windows program under Wine without a display, in the Wine prefix named by
# VANTRELL_WINEPREFIX (default: wine-prefix beside the program's build folder's bin/). The
# prefix is made on first use; delete it for a fresh one.
set -e
program=$1
if [ -z "$VANTRELL_WINEPREFIX" ]; then
    bin=$(cd "$(dirname "$program")" && pwd)
    case "$bin" in
        */bin) VANTRELL_WINEPREFIX=$(dirname "$bin")/wine-prefix ;;
        *) VANTRELL_WINEPREFIX=$bin/wine-prefix ;;
    esac
fi
export WINEPREFIX="$VANTRELL_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=
export WINEARCH=win64
# A server that stays 10 s after its last program spares each of a test run's many short programs
# the server's start; starting it fails at once when one already serves the prefix.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
"$wineserver" -p10 >/dev/null 2>&1 || true
if [ -x /usr/lib/wine/wine64 ]; then
    exec /usr/lib/wine/wine64 "$@"
fi
exec wine "$@"

#!/bin/sh
# Runs a Windows program under Wine without a display, in the Wine prefix named by
# VANTRELL_WINEPREFIX (default: wine-prefix in the build folder that holds the program's bin/).
# The prefix is made on first use; delete it for a fresh one.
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
# The prefix is made by the first program that runs in it.
if [ -x /usr/lib/wine/wine64 ]; then
    exec /usr/lib/wine/wine64 "$@"
fi
exec wine "$@"

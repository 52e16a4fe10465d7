#!/usr/bin/env bash
# Runs one Windows binary under Wine in the build's private prefix.
# scripts/wine-env starts the wineserver before ctest so that no test waits on it.
set -e
: "${WINEPREFIX:?WINEPREFIX must name the private prefix of the build}"
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"

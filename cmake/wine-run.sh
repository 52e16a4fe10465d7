#!/usr/bin/env bash
# Runs one Windows binary under Wine in the build's private prefix.
# scripts/wine-env starts the wineserver before ctest so that no test waits on it.
#
# A crash must fail the test. Wine hands an unhandled exception to its debugger, which prints
# a backtrace and then ends the process with exit code 0: a test binary that crashed midway
# would pass. Its stderr is therefore watched (and still passed through) for Wine's report.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the private prefix of the build}"
export WINEDEBUG=${WINEDEBUG:--all}
err=$(mktemp)
trap 'rm -f "$err"' EXIT
# stdout goes straight through (fd 3); stderr goes through tee, which the pipeline waits for.
set +e
{ wine "$@" 2>&1 1>&3 3>&- | tee "$err" 1>&2; } 3>&1
rc=${PIPESTATUS[0]}
set -e
if grep -q '^wine: Unhandled' "$err"; then
  echo "wine-run: $(basename "$1") crashed (an unhandled exception, see above)" >&2
  exit 70
fi
exit "$rc"

#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix (WINEPREFIX), which
# Wine creates on first use (some 15 to 30 seconds); without a program, only
# makes sure the prefix exists. Wine's own messages are off, and .NET and
# Gecko are not installed into a new prefix.
set -euo pipefail
prefix=${1:?usage: run-in-prefix.sh PREFIX [PROGRAM ARGS...]}
shift
if ! command -v wine >/dev/null; then
    echo "wine is not installed: scripts/install-deps.sh installs it (wine, wine64, wine32:i386)" >&2
    exit 1
fi
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$#" -eq 0 ]; then
    mkdir -p "$(dirname "$prefix")"
    exec wine wineboot.exe --init
fi
exec wine "$@"

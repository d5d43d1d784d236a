#!/usr/bin/env bash
# Runs a Windows program under Wine with a private Xvfb server.
#   xvfb_run.sh WINE64 PREFIX PROGRAM ARGS...
set -euo pipefail
source "$(dirname "$0")/../../../tools/wine_x11.sh"
use_wine "$1" "$2"
shift 2
trap 'stop_wine; stop_xvfb' EXIT
start_xvfb
status=0
wine "$@" || status=$?
exit "$status"

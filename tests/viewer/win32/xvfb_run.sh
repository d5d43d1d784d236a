#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server, stopped after.
#   xvfb_run.sh COMMAND...
set -euo pipefail
source "$(dirname "$0")/../../../tools/wine_x11.sh"
trap stop_xvfb EXIT
start_xvfb
status=0
"$@" || status=$?
exit "$status"

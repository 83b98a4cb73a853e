#!/bin/sh
# Runs a command on the display of the wine prefix $WINEPREFIX, made by scripts/wine-prefix.sh,
# where wine draws the prefix's windows:
#   with-prefix-display.sh <command> [arguments...]
set -eu
[ -f "$WINEPREFIX.display" ] || { echo "the prefix $WINEPREFIX has no display" >&2; exit 1; }
DISPLAY=$(cat "$WINEPREFIX.display")
export DISPLAY
exec "$@"

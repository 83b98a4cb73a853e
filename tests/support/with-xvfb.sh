#!/bin/sh
# Runs a command with a private Xvfb as its display, and stops the server afterwards:
#   with-xvfb.sh <command> [arguments...]
# Xvfb picks a free display number itself and reports it once it accepts clients.
set -eu
fifo=$(mktemp -u "${TMPDIR:-/tmp}/norvane-xvfb.XXXXXX")
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
server=$!
read -r display <"$fifo" || true
rm -f "$fifo"
if [ -z "$display" ]; then
    echo "Xvfb did not start" >&2
    exit 1
fi
stop() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
trap stop EXIT
status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"

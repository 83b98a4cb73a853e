#!/bin/sh
# The throw-away wine prefix of one Windows test run.
#   wine-prefix.sh init <prefix>   a fresh prefix and a wineserver that stays up for the run
#   wine-prefix.sh clean <prefix>  stops that wineserver and removes the prefix
# No display is used. Wine's own processes get no terminal or pipe of ours, so nothing
# that waits for our output waits for them.
set -eu
action=$1
prefix=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
log="$prefix.log"

stop_server() {
    if [ -d "$prefix" ]; then
        wineserver -k </dev/null >/dev/null 2>&1 || true
        wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
}

case $action in
init)
    stop_server  # left over from an interrupted run
    rm -rf "$prefix"
    if ! wine wineboot --init </dev/null >"$log" 2>&1; then
        cat "$log"
        exit 1
    fi
    # Files whose names begin with a dot are not hidden by their name (wine's default):
    # the hidden attribute the tests look at is the one the program sets.
    wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /t REG_SZ /d Y /f </dev/null >>"$log" 2>&1
    # Our players run Windows 10 and 11 (wine's default is 7): version rules of game profiles
    # and version checks see what they would see there.
    wine winecfg -v win10 </dev/null >>"$log" 2>&1
    # Let the boot's server finish writing the registry, then keep one server for every
    # test of the run, and start its services here: a service started by a test would
    # inherit the test's output pipe and keep CTest waiting for its end.
    wineserver -w </dev/null >/dev/null 2>&1
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd.exe /c exit </dev/null >>"$log" 2>&1
    ;;
clean)
    stop_server
    rm -rf "$prefix" "$log"
    ;;
*)
    echo "usage: $0 init|clean <prefix>" >&2
    exit 2
    ;;
esac

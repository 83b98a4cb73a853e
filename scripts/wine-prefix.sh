#!/bin/sh
# The throw-away wine prefix of one Windows test run.
#   wine-prefix.sh init <prefix>   a fresh prefix and a wineserver that stays up for the run,
#                                  with a private Xvfb as the prefix's display; its number
#                                  goes to <prefix>.display
#   wine-prefix.sh clean <prefix>  stops that wineserver and that Xvfb, removes the prefix
# Wine's desktop process, started by the boot, draws every window of the prefix on the display
# it was started with, so the prefix has one display for its whole life: windows of the tests
# go there (with-prefix-display.sh). Wine's own processes get no terminal or pipe of ours, so
# nothing that waits for our output waits for them.
set -eu
action=$1
prefix=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
log="$prefix.log"

start_display() {
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/norvane-xvfb.XXXXXX")
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
    echo $! >"$prefix.xvfb"
    read -r number <"$fifo" || true
    rm -f "$fifo"
    [ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
    echo ":$number" >"$prefix.display"
    export DISPLAY=":$number"
}

stop_display() {
    if [ -f "$prefix.xvfb" ]; then
        kill "$(cat "$prefix.xvfb")" 2>/dev/null || true
    fi
    rm -f "$prefix.xvfb" "$prefix.display"
}

stop_server() {
    if [ -d "$prefix" ]; then
        wineserver -k </dev/null >/dev/null 2>&1 || true
        wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
}

case $action in
init)
    stop_server  # left over from an interrupted run
    stop_display
    rm -rf "$prefix"
    start_display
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
    # Under wine, Qt's DirectWrite engine stops Qt and its GDI engine now and then crashes
    # reading a font's metrics; Qt's FreeType engine draws the same windows. Wine hands no
    # QT_* variable of ours to its programs, so the choice goes into the prefix's environment.
    wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ \
        /d 'windows:fontengine=freetype' /f </dev/null >>"$log" 2>&1
    # Let the boot's server finish writing the registry, then keep one server for every
    # test of the run, and start its services here: a service started by a test would
    # inherit the test's output pipe and keep CTest waiting for its end.
    wineserver -w </dev/null >/dev/null 2>&1
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd.exe /c exit </dev/null >>"$log" 2>&1
    ;;
clean)
    stop_server
    stop_display
    rm -rf "$prefix" "$log"
    ;;
*)
    echo "usage: $0 init|clean <prefix>" >&2
    exit 2
    ;;
esac

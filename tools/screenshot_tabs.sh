#!/usr/bin/env bash
# Starts the launcher under Xvfb with a throw-away data folder holding a signed-in offline
# session, clicks through the five tabs and saves a PNG of the window for each:
#   <out>/0-start.png (as it comes up), <out>/1-play.png ... <out>/5-cosmetics.png,
#   and <out>/6-login.png from a second start without a stored session.
# Usage: tools/screenshot_tabs.sh [program] [out dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/dev/src/launcher/norvaneclient}
out=${2:-$root/build/screenshots}
mkdir -p "$out"
[[ -x "$program" ]] || { echo "no program at $program"; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
display=""
for n in $(seq 90 140); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=":$n"; break; fi
done
[[ -n "$display" ]] || { echo "no free display number"; exit 1; }
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

# The data folder lives in the throw-away folder; no session bus, so no keyring is touched.
export HOME=$work/home APPDATA=$work/appdata XDG_RUNTIME_DIR=$work/run
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
mkdir -p "$HOME" "$APPDATA/NorvaneLauncher" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

write_config() {  # <username>
    printf '{\n    "minecraft_dir": "%s",\n    "login_mode": "offline",\n    "last_username": "%s",\n    "session_data": {\n        "username": "%s",\n        "uuid": "0123456789abcdef0123456789abcdef"\n    }\n}' \
        "$APPDATA/NorvaneLauncher/.minecraft" "$1" "$1" | base64 -w0 >"$APPDATA/NorvaneLauncher/.norvane_config"
}

start_program() {
    "$program" >"$work/program.log" 2>&1 &
    app_pid=$!
    wid=$(timeout 30 xdotool search --sync --onlyvisible --name "NorvaneClient Launcher" | head -1)
    [[ -n "$wid" ]] || { echo "the window did not appear"; cat "$work/program.log"; exit 1; }
    sleep 1  # let the first frames settle before the first picture
}

shoot() {  # <file>
    import -window "$wid" "$out/$1"
    echo "saved $out/$1"
}

stop_program() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

# Sidebar navigation button centres (window coordinates): the logo row takes the first 90
# pixels, then each 40-pixel button with 5 pixels of spacing above and below.
nav_y() { echo $((90 + 5 + 20 + 50 * $1)); }

write_config "Steve"
start_program
shoot 0-start.png
i=1
for tab in play settings mods resourcepacks cosmetics; do
    xdotool mousemove --window "$wid" 100 "$(nav_y $((i - 1)))" click 1
    xdotool mousemove --window "$wid" 700 600
    sleep 0.5
    shoot "$i-$tab.png"
    i=$((i + 1))
done
stop_program

rm -f "$APPDATA/NorvaneLauncher/.norvane_config"
start_program
shoot 6-login.png
stop_program

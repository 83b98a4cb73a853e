#!/usr/bin/env bash
# Starts the launcher under Xvfb with a throw-away data folder holding a signed-in offline
# session, clicks through the five tabs and saves a PNG of the window for each:
#   <out>/0-start.png (as it comes up), <out>/1-play.png ... <out>/5-cosmetics.png,
#   <out>/6-launching.png (the play tab after PLAY, while the launch waits on the services),
#   and <out>/7-login.png from a second start after a logout (the login card, its name entry
#   filled with the last offline name).
# Every service address points at a loopback listener that takes connections and never
# answers, so nothing leaves the machine and a launch stays in progress long enough to see.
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
silent_pid=""
stop_child() {  # <pid>; a child ended by the signal is no failure
    [[ -n "$1" ]] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop_child "$app_pid"
    stop_child "$silent_pid"
    stop_child "$xvfb_pid"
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

# The silent services.
python3 -u -c '
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(64)
print(s.getsockname()[1])
held = []
while True:
    held.append(s.accept()[0])
' >"$work/silent.port" &
silent_pid=$!
for _ in $(seq 100); do [[ -s "$work/silent.port" ]] && break; sleep 0.1; done
silent="http://127.0.0.1:$(head -1 "$work/silent.port")"
endpoints="{"
for key in mojang_meta mojang_launchermeta mojang_data mojang_launcher mojang_resources \
    mojang_libraries fabric_meta fabric_maven modrinth_api modrinth_cdn modrinth_site \
    ms_identity xbox_user_auth xsts minecraft_services; do
    endpoints+="\"$key\": \"$silent\", "
done
export NORVANE_ENDPOINTS="${endpoints%, }}"

write_config() {  # <last username> <session username, "" when signed out>
    local uuid=""
    [[ -n "$2" ]] && uuid=0123456789abcdef0123456789abcdef
    printf '{\n    "minecraft_dir": "%s",\n    "login_mode": "offline",\n    "last_username": "%s",\n    "session_data": {\n        "username": "%s",\n        "uuid": "%s"\n    }\n}' \
        "$APPDATA/NorvaneLauncher/.minecraft" "$1" "$2" "$uuid" | base64 -w0 >"$APPDATA/NorvaneLauncher/.norvane_config"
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
    stop_child "$app_pid"
    app_pid=""
}

# Sidebar navigation button centres (window coordinates): the logo row takes the first 90
# pixels, then each 40-pixel button with 5 pixels of spacing above and below.
nav_y() { echo $((90 + 5 + 20 + 50 * $1)); }

write_config "Steve" "Steve"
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
# PLAY sits at the right end of the launch bar (the content area is inset 25 pixels, the
# button 150 x 50 with 20 pixels of padding at its right, the bar 85 high).
xdotool mousemove --window "$wid" 100 "$(nav_y 0)" click 1
xdotool mousemove --window "$wid" 930 582 click 1
xdotool mousemove --window "$wid" 700 300
sleep 1
shoot 6-launching.png
stop_program

write_config "Steve" ""
start_program
shoot 7-login.png
stop_program

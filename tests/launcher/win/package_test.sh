#!/usr/bin/env bash
# The zip that players get, unzipped into a fresh wine prefix (with its private Xvfb):
#   - norvaneclient.exe comes up titled "NorvaneClient Launcher 1.0.1v" with a 1050 x 650
#     window (a screenshot is kept), and an offline sign-in typed into it saves the hidden
#     configuration file;
#   - norvaneclient.exe --auth-window (the browser sign-in) writes the closed-window line when
#     its Cancel button is clicked;
#   - the CLI and sign-in tests of this build pass against the unzipped programs (their test
#     executables run with the programs' paths pointing into the package).
# Nothing of the build tree is on the programs' DLL path: only what the zip holds.
#
#   package_test.sh <zip> <screenshot.png> <stand-in browser> <test_cli> <test_browser_sign_in>
set -euo pipefail
zip=$1
screenshot=$2
browser=$3
cli_test=$4
sign_in_test=$5
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/norvane-package-test.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
finish() {
    "$root/scripts/wine-prefix.sh" clean "$WINEPREFIX" || true
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
step() { echo "--- $*"; }

step "fresh prefix"
"$root/scripts/wine-prefix.sh" init "$WINEPREFIX"
# Wine draws the prefix's windows on the prefix's own display.
DISPLAY=$(cat "$WINEPREFIX.display")
export DISPLAY
app_unix=$WINEPREFIX/drive_c/NorvaneClient
unzip -q "$zip" -d "$WINEPREFIX/drive_c"
[[ -f $app_unix/norvaneclient.exe ]] || fail "no NorvaneClient/norvaneclient.exe in the zip"
app='C:\NorvaneClient'
# The prefix has its programs draw text with Qt's FreeType engine (wine-prefix.sh).
for hive in HKCU HKLM; do  # wine reads the machine's classes only
    wine reg add "$hive\Software\Classes\http\shell\open\command" /ve /t REG_SZ \
        /d "\"$(winepath -w "$browser")\" \"%1\"" /f </dev/null >/dev/null
done

# The id of the first window with this title, waiting up to two minutes. One search can fail
# while wine makes and destroys its windows (xdotool stops at the first window that is gone
# before it has read its name), so a failed search is tried again.
window_titled() {
    local id deadline=$((SECONDS + 120))
    while ((SECONDS < deadline)); do
        id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1) || true
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# Clicks at a point given from the window's bottom-right corner.
click_from_bottom_right() {  # <window> <dx> <dy>
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove --sync $((X + WIDTH - $2)) $((Y + HEIGHT - $3)) click 1
}

step "the launcher window"
appdata_unix=$(winepath -u "$(wine cmd.exe /c echo '%APPDATA%' </dev/null | tr -d '\r')")
(cd "$app_unix" && wine norvaneclient.exe </dev/null >"$work/launcher.out" 2>&1 &)
window=$(window_titled "NorvaneClient Launcher 1.0.1v") || true
[[ -n $window ]] || fail "no window titled \"NorvaneClient Launcher 1.0.1v\": $(cat "$work/launcher.out")"
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $WIDTH x $HEIGHT"
[[ $WIDTH == 1050 && $HEIGHT == 650 ]] || fail "the window is $WIDTH x $HEIGHT, not 1050 x 650"
# The first frame is drawn by the time the configuration file exists (the window saves it
# while it is built); the screenshot waits for the login screen's first paint.
for _ in $(seq 1 600); do
    [[ -f $appdata_unix/NorvaneLauncher/.norvane_config ]] && break
    sleep 0.1
done
[[ -f $appdata_unix/NorvaneLauncher/.norvane_config ]] || fail "no configuration file was written"
import -window root "$screenshot"
echo "screenshot: $screenshot"

step "offline sign-in"
# The login card is centred: the name field lies 31 pixels below the window's middle line,
# the offline button 93; the card's height does not change with the window.
xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
before=$(md5sum <"$appdata_unix/NorvaneLauncher/.norvane_config")
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2 + 31)) click 1
xdotool type --delay 50 "Alex"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2 + 93)) click 1
for _ in $(seq 1 600); do
    [[ $(md5sum <"$appdata_unix/NorvaneLauncher/.norvane_config") != "$before" ]] && break
    sleep 0.1
done
config=$(base64 -d <"$appdata_unix/NorvaneLauncher/.norvane_config")
echo "$config" | grep -q '"last_username": *"Alex"' || fail "the offline sign-in was not saved: $config"
attributes=$(wine cmd.exe /c attrib '%APPDATA%\NorvaneLauncher\.norvane_config' </dev/null | tr -d '\r')
[[ $attributes =~ ^[A-Z\ ]*H ]] || fail "the configuration file is not hidden: $attributes"
import -window root "${screenshot%.png}-signed-in.png"
wine taskkill /f /im norvaneclient.exe </dev/null >/dev/null 2>&1 || true

step "the sign-in program: Cancel"
export NORVANE_ENDPOINTS='{"ms_client_id": "00000000-1111-2222-3333-444444444444", "ms_identity": "http://127.0.0.1:9"}'
export NORVANE_STAND_IN_BROWSER_LOG=$work/browser.log
(cd "$app_unix" && wine norvaneclient.exe --auth-window </dev/null >"$work/sign-in.out" 2>/dev/null; echo done >"$work/sign-in.end") &
window=$(window_titled "NorvaneClient - Sign in with Microsoft") || true
[[ -n $window ]] || fail "no sign-in window: $(cat "$work/sign-in.out")"
xdotool windowfocus --sync "$window"
click_from_bottom_right "$window" 40 28
wait
line=$(tr -d '\r' <"$work/sign-in.out")
[[ $line == "ERROR:Login window was closed before authentication completed." ]] ||
    fail "the sign-in program wrote \"$line\""
grep -q "^OPENED http://127.0.0.1:9/common/oauth2/v2.0/authorize?" "$work/browser.log" ||
    fail "the browser was not opened on the authorisation page: $(cat "$work/browser.log")"
unset NORVANE_ENDPOINTS

step "the CLI and the sign-in program against the loopback services"
NORVANE_CLI_UNDER_TEST="$app\\norvaneclient-cli.exe" wine "$cli_test" </dev/null
NORVANE_SIGN_IN_UNDER_TEST="$app\\norvaneclient.exe" wine "$sign_in_test" </dev/null
echo "the package works"

#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a fresh, unlocked gnome-keyring as its
# Secret Service. Home and runtime folders are throw-away, so parallel runs never meet; the
# keyring daemon is stopped when the command ends.
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_RUNTIME_DIR="$scratch"

in_session() {
  eval "$(printf keyring-pw | gnome-keyring-daemon --unlock --components=secrets)"
  local pid
  pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '{print $2}')
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  "$@"
}
export -f in_session
dbus-run-session -- bash -c 'in_session "$@"' keyring "$@"

#!/usr/bin/env bash
# Installs every Debian package the project needs that is not installed yet.
# Idempotent, and silent when everything is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
update_done=0

# Debian's source packages (scripts/windows-deps.sh builds the Windows libraries from them):
# a deb-src entry beside each deb one of the main sources file.
sources=/etc/apt/sources.list.d/debian.sources
if [[ -f $sources ]] && ! grep -qsE '^(Types:.*deb-src|deb-src )' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; then
  echo "Adding Debian's source package entries"
  sed -E 's/^Types:[[:space:]]*deb$/Types: deb-src/' "$sources" \
    | $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  $sudo apt-get update -qq >/dev/null
  update_done=1
fi

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$pkg")
done < "$here/packages.txt"

((${#missing[@]} == 0)) && exit 0

echo "Installing missing packages: ${missing[*]}"
((update_done)) || $sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

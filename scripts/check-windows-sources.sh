#!/usr/bin/env bash
# Fails when a Windows-only source file (any win/*.cpp under src/ or tests/) is not compiled by
# the Windows cross build. Only the Qt window code (src/ui, src/launcher) is exempt.
#   check-windows-sources.sh <source root> <Windows build dir>
set -euo pipefail
root=$1
db=$2/compile_commands.json
[[ -f "$db" ]] || { echo "no $db: build the Windows tree first"; exit 1; }
missing=0
while IFS= read -r -d '' file; do
  case $file in "$root"/src/ui/* | "$root"/src/launcher/*) continue ;; esac
  if ! grep -qF "\"file\": \"$file\"" "$db"; then
    echo "Windows-only source not compiled by the Windows build: ${file#"$root"/}"
    missing=1
  fi
done < <(find "$root/src" "$root/tests" -path '*/win/*' -name '*.cpp' -print0)
exit $missing

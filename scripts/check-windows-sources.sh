#!/usr/bin/env bash
# Fails when Windows-only code is not compiled by the Windows cross build: every source or
# header under src/ and tests/ that lies in a win/ folder or has a preprocessor condition on
# _WIN32 must be among the files the build's objects were compiled from (Ninja's recorded
# dependencies, so headers count when some compiled file includes them). Only the Qt window
# code is exempt: src/ui, src/launcher, their tests, and any file that includes a Qt header.
#   check-windows-sources.sh <source root> <Windows build dir>
set -euo pipefail
root=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
[[ -f "$build/build.ninja" ]] || { echo "no $build/build.ninja: build the Windows tree first"; exit 1; }

# Every file some object of the build was compiled from, as an absolute path.
compiled=$(cd "$build" && ninja -t deps | awk '/^    /{print $1}' | sort -u \
  | xargs -r realpath -m -- | sort -u)

missing=0
while IFS= read -r file; do
  case $file in
    "$root"/src/ui/* | "$root"/src/launcher/* | "$root"/tests/ui/* | "$root"/tests/launcher/*) continue ;;
  esac
  grep -q '^#include <Q' "$file" && continue
  if ! grep -qxF "$file" <<<"$compiled"; then
    echo "Windows-only code not compiled by the Windows build: ${file#"$root"/}"
    missing=1
  fi
done < <(
  {
    find "$root/src" "$root/tests" -path '*/win/*' \( -name '*.cpp' -o -name '*.h' \)
    grep -rlE '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*_WIN32' "$root/src" "$root/tests" \
      --include='*.cpp' --include='*.h'
  } | sort -u)
exit $missing

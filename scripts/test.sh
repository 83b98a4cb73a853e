#!/usr/bin/env bash
# Builds and runs every test:
#   1. ASan+UBSan build of everything but the Xvfb tests (clang; also runs the fuzz targets briefly)
#   2. TSan build of the core's threaded tests (Qt-free)
#   3. the whole program for Windows, cross-compiled with mingw-w64 against the libraries of
#      scripts/windows-deps.sh (Qt included; built once into a cache), its tests run under wine,
#      and the zip for players packed and tried in a fresh wine prefix
#   4. the plain build and the whole suite; its CTest summary ends the output
# Exits non-zero when any step failed. NORVANE_TEST_STEPS="asan tsan windows plain" picks steps.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" || exit 1
# ccache: the precompiled header is fine to cache, and builds in other checkouts of the
# project share the cache.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

jobs=$(nproc)
steps=${NORVANE_TEST_STEPS:-"asan tsan windows plain"}
failed=()
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

configure_and_build() {  # <dir> <cmake args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" 2>&1 | grep -vE '^\[[0-9]+/[0-9]+\] ' ; return "${PIPESTATUS[0]}"
}

run_step() {  # <name> <build dir> <ctest args> -- <cmake args...>
  local name=$1 dir=$2 ctest_args=$3; shift 4
  mkdir -p "$(dirname "$dir")"
  echo "=== $name ==="
  if ! configure_and_build "$dir" "$@"; then failed+=("$name (build)"); return; fi
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" -j "$jobs" $ctest_args || failed+=("$name")
}

for step in $steps; do
  case $step in
    asan)
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      run_step "ASan+UBSan" "$root/build/asan" "-LE xvfb" -- \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DNORVANE_SANITIZE=address,undefined -DNORVANE_BUILD_FUZZ=ON -DNORVANE_BUILD_BENCH=OFF ;;
    tsan)
      TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      run_step "TSan" "$root/build/tsan" "-L threaded" -- \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_SANITIZE=thread \
        -DNORVANE_BUILD_UI=OFF -DNORVANE_BUILD_BENCH=OFF ;;
    windows)
      # The libraries of the Windows build come from Debian's source packages, built once
      # into a cache outside the checkout (a fresh machine pays for Qt once).
      windows_started=$SECONDS
      if ! windows_deps=$(nice "$root/scripts/windows-deps.sh"); then
        failed+=("Windows (libraries)")
      else
        run_step "Windows (wine)" "$root/build/mingw" "" -- \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
          -DNORVANE_WINDOWS_DEPS="$windows_deps" -DNORVANE_WITH_NETWORK=ON -DNORVANE_BUILD_BENCH=OFF
        # The prefix's wineserver stops with the last test; this catches an interrupted run.
        "$root/scripts/wine-prefix.sh" clean "$root/build/mingw/wine-prefix"
        "$root/scripts/check-windows-sources.sh" "$root" "$root/build/mingw" \
          || failed+=("Windows (sources left uncompiled)")
      fi
      echo "Windows step: $(((SECONDS - windows_started) / 60)) min" ;;
    plain)
      # Last, so that its CTest summary is the last thing printed.
      echo "=== Plain ==="
      if ! configure_and_build "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
        failed+=("Plain (build)")
      else
        ((${#failed[@]})) && echo "Failed steps so far: ${failed[*]}"
        ctest --test-dir "$root/build/release" -j "$jobs" || failed+=("Plain")
      fi ;;
    *) echo "unknown step $step"; exit 2 ;;
  esac
done

((${#failed[@]} == 0))

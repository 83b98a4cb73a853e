#!/usr/bin/env bash
# Builds the libraries the Windows program links, for x86_64-w64-mingw32, from Debian's own
# source packages: zlib, liblzma (xz-utils), libzip and libcurl (Schannel for TLS) as static
# libraries, and Qt 6 (qt6-base: Core, Gui, Widgets, Network without TLS) as DLLs.
#
# Each package goes into its own folder of the cache, named by its Debian version and a digest
# of how it is built (its recipe below, the toolchain, the compiler, the folders of what it
# builds on); a finished folder is never built again, so a second run costs nothing and a
# change to one recipe rebuilds that package alone (and what builds on it).
#
#   windows-deps.sh [package...]   builds what is missing (of every package, or of those named:
#                                  zlib xz libzip curl qt), then prints their folders on one
#                                  line, ';'-separated (a CMAKE_PREFIX_PATH); nothing else goes
#                                  to stdout
#
# NORVANE_WINDOWS_DEPS_CACHE: the cache (default ~/.cache/norvaneclient/windows-deps, outside
# the checkout, so every clone and worktree of the machine shares it).
# NORVANE_WINDOWS_DEPS_JOBS: parallel compile jobs (default: the number of processors).
# Progress goes to stderr; each package's build log stays in the cache's logs/ folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${NORVANE_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norvaneclient/windows-deps}
jobs=${NORVANE_WINDOWS_DEPS_JOBS:-$(nproc)}

target=x86_64-w64-mingw32
cc=$target-gcc-posix
cxx=$target-g++-posix

say() { echo "windows-deps: $*" >&2; }

# ---------------------------------------------------------------------------------------------
# The toolchain every package is configured with.
toolchain_text() {
    cat <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $target-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/$target)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

# ---------------------------------------------------------------------------------------------
# Recipes. Each runs in the unpacked source folder with $prefix (where to install), $tc (the
# toolchain file) and the prefixes of its dependencies ($zlib, $xz, ...) set.
cmake_build() {  # <source dir> <cmake args...>: configure, build and install with Ninja
    local src=$1
    shift
    cmake -S "$src" -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$deps_path" \
        -DCMAKE_FIND_ROOT_PATH="$deps_path" "$@"
    cmake --build _build -j "$jobs"
    cmake --install _build
}

recipe_zlib() {  # static libz.a (Debian's source has no win32 makefile: zlib's CMake, one target)
    cmake -S . -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release
    cmake --build _build -j "$jobs" --target zlibstatic
    install -D -m 644 _build/libzlibstatic.a "$prefix/lib/libz.a"
    install -D -m 644 -t "$prefix/include" zlib.h _build/zconf.h
}

recipe_xz() {  # static liblzma only (its CMake package defines LZMA_API_STATIC for users)
    cmake_build . -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DENABLE_NLS=OFF
}

recipe_libzip() {  # static, deflate and xz, no encryption, no tools
    cmake_build . -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS=-DLZMA_API_STATIC \
        -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
        -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=ON -DENABLE_ZSTD=OFF \
        -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
        -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a" \
        -DLIBLZMA_INCLUDE_DIR="$xz/include" -DLIBLZMA_LIBRARY="$xz/lib/liblzma.a"
}

recipe_curl() {  # static, HTTP(S) only, Schannel for TLS (Windows' own certificate store)
    cmake_build . -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DCURL_CA_BUNDLE=none \
        -DCURL_CA_PATH=none -DCURL_ZLIB=ON \
        -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a"
}

recipe_qt() {  # Core, Gui, Widgets, Network (local sockets; no TLS), with bundled libraries
    # Debian's host moc, rcc and uic serve the cross build. Debian's source leaves out
    # wintab.h, which the tablet code needs.
    local off=(sql testlib printsupport concurrent xml dbus opengl opengl_dynamic tabletevent vulkan
        openssl schannel ssl dtls sctp system_zlib system_pcre2 system_harfbuzz
        system_freetype system_png system_jpeg system_doubleconversion system_libb2
        system_md4c)
    local features=()
    for f in "${off[@]}"; do features+=("-DFEATURE_$f=OFF"); done
    cmake_build . -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DINPUT_openssl=no -DINPUT_opengl=no \
        -DFEATURE_network=ON -DFEATURE_localserver=ON -DFEATURE_widgets=ON -DFEATURE_freetype=ON \
        -DFEATURE_png=ON -DFEATURE_jpeg=ON -DFEATURE_ico=ON "${features[@]}"
}

# Build order, each package's Debian source package, its recipe and its dependencies.
packages=(zlib xz libzip curl qt)
declare -A source=([zlib]=zlib [xz]=xz-utils [libzip]=libzip [curl]=curl [qt]=qt6-base)
declare -A needs=([zlib]="" [xz]="" [libzip]="zlib xz" [curl]="zlib" [qt]="")

# ---------------------------------------------------------------------------------------------
source_version() {  # <Debian source package>: the newest version at hand, fetched if needed
    # Newest first; one the mirror cannot serve (yet) is passed over for the next.
    local versions v file_version
    versions=$(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -urV)
    [[ -n $versions ]] || { say "no source package $1 (is there a deb-src entry? run scripts/setup.sh)"; exit 1; }
    for v in $versions; do
        file_version=${v#*:}  # file names carry no epoch
        if [[ -f $cache/sources/${1}_$file_version.dsc ]] ||
            (cd "$cache/sources" && apt-get source -qq --download-only --only-source "$1=$v" >/dev/null 2>&1); then
            echo "$file_version"
            return
        fi
    done
    say "cannot fetch the source package $1"
    exit 1
}

mkdir -p "$cache/logs" "$cache/sources" "$cache/locks"
# Runs at the same time take turns: one fetches sources at a time, one builds a given
# package at a time (the other waits, then finds it finished).
exec 9>"$cache/.sources.lock"
flock 9

compiler_id=$($cxx --version | head -n1)
tc_text=$(toolchain_text)
declare -A prefix_of
for p in "${packages[@]}"; do
    version=$(source_version "${source[$p]}")
    dep_prefixes=""
    for d in ${needs[$p]}; do dep_prefixes+="${prefix_of[$d]};"; done
    key=$( {
        echo "$version"
        declare -f "recipe_$p" cmake_build
        echo "$tc_text"
        echo "$compiler_id"
        echo "$dep_prefixes"
    } | sha256sum | cut -c1-12)
    prefix_of[$p]="$cache/$p-$version-$key"
done
flock -u 9

build_package() {  # <name>
    local p=$1 pkg=${source[$1]} prefix=${prefix_of[$1]}
    [[ -f $prefix/.complete ]] && return 0
    exec 8>"$cache/locks/$(basename "$prefix")"
    flock 8
    [[ -f $prefix/.complete ]] && return 0
    local version name
    name=$(basename "$prefix")
    version=${name#"$p"-}
    version=${version%-*}
    local log="$cache/logs/$name.log"
    local work="$cache/work-$name"
    local started=$SECONDS resume=0
    rm -rf "$prefix"
    # A build folder left by a stopped run of the same recipe is taken up where it stopped
    # (its source was unpacked in full before the recipe began).
    if [[ -d $work/src/_build ]]; then
        resume=1
        say "resuming $pkg $version (log: $log)"
        echo "--- resumed" >>"$log"
    else
        say "building $pkg $version (log: $log)"
        rm -rf "$work"
        mkdir -p "$work"
        : >"$log"
    fi
    (
        set -euo pipefail
        if ((!resume)); then
            cd "$cache/sources"
            # Unpacked with Debian's patches applied.
            dpkg-source -x "${pkg}_$version.dsc" "$work/src"
        fi
        cd "$work/src"
        tc="$work/toolchain.cmake"
        echo "$tc_text" >"$tc"
        deps_path="/usr/$target"
        for d in ${needs[$p]}; do
            deps_path+=";${prefix_of[$d]}"
            declare "$d=${prefix_of[$d]}"
        done
        "recipe_$p"
    ) >>"$log" 2>&1 &
    # Waited for apart from the test, so that the recipe stops at its first failing command.
    if ! wait $!; then
        say "building $pkg failed; the end of its log:"
        tail -n 40 "$log" >&2
        exit 1
    fi
    touch "$prefix/.complete"
    rm -rf "$work"
    exec 8>&-
    say "$pkg $version built in $(((SECONDS - started) / 60)) min"
}

# The package's licence (its Debian copyright file) beside what it installed, for the zip.
add_licence() {  # <name>
    local prefix=${prefix_of[$1]} name version
    [[ -f $prefix/share/licenses/copyright ]] && return 0
    name=$(basename "$prefix")
    version=${name#"$1"-}
    version=${version%-*}
    mkdir -p "$prefix/share/licenses"
    tar -xJOf "$cache/sources/${source[$1]}_$version.debian.tar.xz" debian/copyright \
        >"$prefix/share/licenses/copyright"
}

wanted=("${@:-${packages[@]}}")
for p in "${wanted[@]}"; do
    for d in ${needs[$p]}; do build_package "$d"; add_licence "$d"; done
    build_package "$p"
    add_licence "$p"
done
out=""
for p in "${wanted[@]}"; do out+="${prefix_of[$p]};"; done
echo "${out%;}"

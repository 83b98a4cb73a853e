#!/usr/bin/env bash
# The Windows program for players: build/windows/NorvaneClient-windows-x64.zip, one folder
# "NorvaneClient" holding the programs, the Qt libraries and plug-ins they load, the mingw-w64
# runtime, the images and the licences, so that unzipping it anywhere and starting
# norvaneclient.exe works on a Windows without anything else installed.
#
#   package-windows.sh                      builds the libraries (scripts/windows-deps.sh) and
#                                           the programs (build/windows/tree), then the zip
#   package-windows.sh --tree DIR --zip F   packs the programs of an already built Windows
#                                           build folder into F (the test command does this)
#
# The zip is checked before it is written: every DLL a program or library in it imports is in
# it or part of Windows itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=x86_64-w64-mingw32
tree=""
zip_file=""
while (($#)); do
    case $1 in
    --tree) tree=$2; shift 2 ;;
    --zip) zip_file=$2; shift 2 ;;
    *) echo "usage: $0 [--tree <Windows build folder> --zip <zip file>]" >&2; exit 2 ;;
    esac
done

if [[ -z $tree ]]; then
    "$root/scripts/setup.sh"
    tree=$root/build/windows/tree
    zip_file=${zip_file:-$root/build/windows/NorvaneClient-windows-x64.zip}
    deps=$("$root/scripts/windows-deps.sh")
    mkdir -p "$tree"
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DNORVANE_WINDOWS_DEPS="$deps" \
        -DNORVANE_BUILD_TESTS=OFF -DNORVANE_BUILD_BENCH=OFF >"$tree.configure.log" 2>&1 ||
        { cat "$tree.configure.log"; exit 1; }
    cmake --build "$tree" --target norvaneclient norvaneclient-signin norvaneclient-cli
fi
[[ -n $zip_file ]] || { echo "--zip is needed with --tree" >&2; exit 2; }
tree=$(cd "$tree" && pwd)
zip_file=$(realpath -m "$zip_file")

# The libraries' folders, as the build was configured with them.
deps=$(sed -n 's/^NORVANE_WINDOWS_DEPS:[A-Z]*=//p' "$tree/CMakeCache.txt")
qt=""
IFS=';' read -ra dep_folders <<<"$deps"
for folder in "${dep_folders[@]}"; do
    [[ -f $folder/bin/Qt6Core.dll ]] && qt=$folder
done
[[ -n $qt ]] || { echo "no Qt among the build's libraries ($deps)" >&2; exit 1; }
gcc_runtime=$(dirname "$($target-g++-posix -print-file-name=libstdc++-6.dll)")
pthread_runtime=$(dirname "$($target-gcc-posix -print-file-name=libwinpthread-1.dll)")

stage=$(mktemp -d "${TMPDIR:-/tmp}/norvane-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
app=$stage/NorvaneClient
mkdir -p "$app/platforms" "$app/styles" "$app/imageformats" "$app/assets" "$app/licenses"

for program in norvaneclient norvaneclient-signin norvaneclient-cli; do
    found=$(find "$tree/src" -name "$program.exe" -type f | head -n1)
    [[ -n $found ]] || { echo "$program.exe is not built in $tree" >&2; exit 1; }
    cp "$found" "$app/"
done
for library in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do
    cp "$qt/bin/$library.dll" "$app/"
done
cp "$qt/plugins/platforms/qwindows.dll" "$app/platforms/"
cp "$qt/plugins/styles/"*.dll "$app/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$qt/plugins/imageformats/qjpeg.dll" "$app/imageformats/"
cp "$gcc_runtime/libstdc++-6.dll" "$gcc_runtime/libgcc_s_seh-1.dll" \
    "$pthread_runtime/libwinpthread-1.dll" "$app/"
cp "$root/assets/"* "$app/assets/"
# Qt looks for its plug-ins beside the program.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\n' >"$app/qt.conf"
# The licences: of each library (its Debian copyright file) and of the mingw-w64 runtime.
for folder in "${dep_folders[@]}"; do
    name=$(basename "$folder")
    cp "$folder/share/licenses/copyright" "$app/licenses/${name%%-*}.txt"
done
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$app/licenses/gcc-runtime.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$app/licenses/mingw-w64-runtime.txt"
cp "$root/scripts/windows-readme.txt" "$app/README.txt"
find "$app" -name '*.exe' -o -name '*.dll' | xargs $target-strip --strip-unneeded

# Every imported DLL is in the folder or is Windows' own.
windows_dll='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|uuid|comdlg32|comctl32|ws2_32|winmm|imm32|version|netapi32|userenv|dwmapi|uxtheme|shlwapi|crypt32|secur32|bcrypt|ncrypt|iphlpapi|dnsapi|wtsapi32|setupapi|msvcrt|d3d9|d3d11|d3d12|dxgi|dwrite|d2d1|dcomp|authz|mpr|normaliz|winhttp|shcore|rpcrt4|wldap32|api-ms-win-.*)\.dll$'
missing=0
while IFS= read -r file; do
    while read -r dll; do
        lower=${dll,,}
        if [[ ! $lower =~ $windows_dll ]] && [[ ! -f $app/$dll ]] && [[ ! -f $(dirname "$file")/$dll ]]; then
            echo "$(basename "$file") needs $dll, which is not in the package" >&2
            missing=1
        fi
    done < <($target-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$app" -name '*.exe' -o -name '*.dll')
((missing == 0)) || exit 1

mkdir -p "$(dirname "$zip_file")"
rm -f "$zip_file"
(cd "$stage" && zip -q -r -9 -X "$zip_file" NorvaneClient)
echo "$zip_file ($(du -h "$zip_file" | cut -f1))"

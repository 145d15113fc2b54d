#!/usr/bin/env bash
# Builds a static Qt for 64-bit Windows from Debian's own qt6-base source (apt-get source), cross-compiled
# with MinGW-w64 and Qt's host tools from the system (QT_HOST_PATH=/usr), and installs it into a cache folder
# outside the checkout:
#   ${ZOPPEL_CACHE:-/var/cache/zoppel}/qt6-win64-<source version>-<hash of the options and this script>
# A run with that folder present does nothing. The build goes to a temporary folder beside it that is
# renamed into place only when the install is complete, so an interrupted build never leaves a half cache.
# The last line printed is the cache folder. Needs: scripts/install-deps.sh windows, scripts/enable-deb-src.sh.
set -euo pipefail

cache_root=${ZOPPEL_CACHE:-/var/cache/zoppel}
script=$(readlink -f "${BASH_SOURCE[0]}")

# What the program uses (Core, Gui, Widgets, and Test for the test programs), static, with the static
# runtime and Qt's bundled third-party libraries, so the program is one file that needs no DLL.
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DFEATURE_static_runtime=ON
    -DCMAKE_EXE_LINKER_FLAGS=-static
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_network=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_xml=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_printsupport=OFF
    # -no-opengl: the feature alone leaves dynamic OpenGL on, and the Windows plugin then fails to compile.
    -DINPUT_opengl=no
    -DFEATURE_opengl=OFF
    -DFEATURE_vulkan=OFF
    -DFEATURE_zstd=OFF
    -DFEATURE_icu=OFF
    -DFEATURE_jpeg=OFF
    -DFEATURE_freetype=ON
    -DFEATURE_harfbuzz=ON
    -DFEATURE_system_zlib=OFF
    -DFEATURE_system_png=OFF
    -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_textmarkdownreader=OFF
    # Debian's +dfsg source has no tablet header; Direct2D 1.1 fails to link, Direct2D itself is needed.
    -DFEATURE_tabletevent=OFF
    -DFEATURE_direct2d=ON
    -DFEATURE_direct2d1_1=OFF
    # The Windows style (qwindowsvistastyle); the platform plugins qwindows and offscreen come by default.
    -DFEATURE_style_windowsvista=ON
)

version=$(apt-get source --print-uris qt6-base 2>/dev/null | sed -n "s/^'[^']*' qt6-base_\(.*\)\.dsc .*/\1/p")
if [ -z "$version" ]; then
    echo "build-qt-windows: apt-get source knows no qt6-base; run scripts/enable-deb-src.sh first" >&2
    exit 1
fi
hash=$( { printf '%s\n' "${options[@]}"; cat "$script"; } | sha256sum | cut -c1-10)
name=qt6-win64-$version-$hash
cache=$cache_root/$name

if [ -f "$cache/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    echo "$cache"
    exit 0
fi

mkdir -p "$cache_root"
# One build of a given cache at a time; under the lock, a temporary folder left by a killed build is stale.
exec 9>"$cache_root/.$name.lock"
flock 9
if [ -f "$cache/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    echo "$cache"
    exit 0
fi
rm -rf "$cache_root/.$name.tmp."*
work=$(mktemp -d "$cache_root/.$name.tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT

started=$(date +%s)
echo "Building a static Qt $version for Windows into $cache (work folder $work)"
mkdir -p "$work/src"
(cd "$work/src" && apt-get source -qq qt6-base >"$work/source.log" 2>&1) || {
    cat "$work/source.log" >&2
    exit 1
}
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)

# Qt's own build gets a toolchain of its own: the program's (cmake/mingw-w64-x86_64.cmake) points at this Qt.
cat >"$work/toolchain.cmake" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN

cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$cache" \
    "${options[@]}" >"$work/configure.log" 2>&1 || {
    tail -n 60 "$work/configure.log" >&2
    exit 1
}
cmake --build "$work/build" --parallel "$(nproc)" >"$work/build.log" 2>&1 || {
    grep -m 3 -A 30 '^FAILED:' "$work/build.log" >&2 || tail -n 60 "$work/build.log" >&2
    exit 1
}
# Installed under a stand-in root with the final prefix, so the paths Qt writes into its files are final.
DESTDIR="$work/root" cmake --install "$work/build" >"$work/install.log" 2>&1 || {
    tail -n 40 "$work/install.log" >&2
    exit 1
}
cp "$work/configure.log" "$work/root$cache/zoppel-configure.log"
mv "$work/root$cache" "$cache"

echo "Built in $(($(date +%s) - started)) s; $(du -sh "$cache" | cut -f1) installed"
echo "$cache"

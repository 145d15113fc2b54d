#!/usr/bin/env bash
# Configures BUILD (default build-windows) for the Windows cross build against the cached static Qt, building
# that Qt first when it is missing. A build folder made for another Qt starts its CMake cache anew: the
# found Qt packages sit in that cache. Build outputs and any zoppel.ini there stay.
set -euo pipefail
build=${1:-build-windows}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Its lines go on to standard error as they come, through the descriptor itself: a tee into /dev/stderr
# would open a log file that standard error was sent to afresh, and empty it.
qt=$("$here/build-qt-windows.sh" | tee >(cat >&2) | tail -n1)
cache=$build/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qxF "ZOPPEL_WINDOWS_QT:PATH=$qt" "$cache"; then
    echo "configure-windows: $build was made for another Qt; its CMake cache starts anew"
    rm -f "$cache"
fi
[ -f "$build/build.ninja" ] && [ -f "$cache" ] && exit 0
cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64-x86_64.cmake" -DZOPPEL_WINDOWS_QT="$qt"

#!/usr/bin/env bash
# CTest's emulator for the Windows build: runs a Windows program under Wine in the build folder's prefix,
# or a test script with that prefix set. The first caller makes the prefix; tests run side by side, so
# the others wait for it rather than make it again at the same time.
# Wine hands a Windows program only WINEQT_X as QT_X, so the QT_* settings that a test is given (the
# offscreen platform, a scale factor) go on under that name; Qt Test writes to the console only when told.
#
#   run-windows-test.sh WINEPREFIX PROGRAM.exe ARGS...
#   run-windows-test.sh WINEPREFIX COMMAND ARGS...      (a script that runs wine itself)
set -euo pipefail
export WINEPREFIX=${1:?usage: run-windows-test.sh WINEPREFIX PROGRAM ARGS...}
shift
export WINEDEBUG=${WINEDEBUG:--all} DBUS_SESSION_BUS_ADDRESS=disabled:
# The ANSI code page 1252 and UTF-8 file names, unless a test asks for a language of its own.
[ -n "${LC_ALL:-}" ] || export LANG=C.UTF-8
export WINEQT_FORCE_STDERR_LOGGING=1
while IFS='=' read -r name value; do
    export "WINE$name=$value"
done < <(env | grep -E '^QT_[A-Z0-9_]+=' || true)

# Qt's offscreen platform on Windows finds fonts only in one folder of its own: the faces that fontconfig
# gives the Linux tests (Liberation for Arial, DejaVu for the scripts Liberation lacks), gathered in one.
if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
    fonts=$WINEPREFIX-fonts
    if [ ! -d "$fonts" ]; then
        mkdir -p "$fonts.new.$$"
        ln -sf /usr/share/fonts/truetype/liberation/*.ttf /usr/share/fonts/truetype/dejavu/*.ttf "$fonts.new.$$"/
        mv -T "$fonts.new.$$" "$fonts" 2>/dev/null || rm -rf "$fonts.new.$$"
    fi
    export WINEQT_QPA_FONTDIR="Z:$fonts"
fi

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
) 9>"$WINEPREFIX.lock"

case $1 in
*.exe) exec wine "$@" ;;
*) exec "$@" ;;
esac

#!/usr/bin/env bash
# Re-makes desktop/screenshots/ from the real program under Xvfb and openbox:
#   desktop/make-screenshots.sh build/zoppel
# main.png is the main window with a few names; result.png the result window after a draw.
set -euo pipefail
program=$(realpath "${1:?usage: make-screenshots.sh ZOPPEL_BINARY}")
out=$(cd "$(dirname "$0")" && pwd)/screenshots
work=$(mktemp -d /tmp/zoppel-shots.XXXXXX)
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; wait "${pids[$i]}" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 60 99); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1

cp "$program" "$work/zoppel"
printf '[Info]\r\nHelp=0\r\n[Deelnemers]\r\n' >"$work/zoppel.ini"
for name in Anna Bram Carla "Dirk de Vries" Els Femke; do printf '%s=%s\r\n' "$name" "$name" >>"$work/zoppel.ini"; done
(cd "$work" && exec ./zoppel) >/dev/null 2>&1 &
pids+=($!)
pid=$!

find_window() { # find_window PATTERN SECONDS
    local end=$((SECONDS + $2)) id
    while [ $SECONDS -le $end ]; do
        id=$(xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

mkdir -p "$out"
main=$(find_window "^Dorvik's Zoriduvuvu Programma\$" 20)
sleep 1
import -frame -window "$main" "$out/main.png"
echo "made $out/main.png"

xdotool key Return
if result=$(find_window '^Form5$' 60); then
    # After the tenth blink (5 s) the button is usable and the name is showing until 5.5 s.
    sleep 5.25
    import -window "$result" "$out/result.png"
    echo "made $out/result.png"
else
    echo "no result window: result.png not made" >&2
fi

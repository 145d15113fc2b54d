#!/usr/bin/env bash
# zoppel.exe end to end under Wine, on an X server of its own (Xvfb + openbox), driven by `xdotool key`
# (`type` loses Returns in a Wine window): the main window comes up, Enter draws through the draw window
# and the result window (full screen, no border, on top), the result's button brings the main window
# back, a typed name is in zoppel.ini after the close, and the names survive the session's end
# (`wineboot --end-session`, as a Windows log-off).
#
#   e2e-wine.sh ZOPPEL_EXE ARTIFACTS_DIR      (through run-windows-test.sh, which sets WINEPREFIX)
set -euo pipefail
exe=${1:?usage: e2e-wine.sh ZOPPEL_EXE ARTIFACTS_DIR}
artifacts=${2:?usage: e2e-wine.sh ZOPPEL_EXE ARTIFACTS_DIR}
mkdir -p "$artifacts"

work=$(mktemp -d /tmp/zoppel-e2e-wine.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    import -window root "$artifacts/failure.png" 2>/dev/null || true
    exit 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

mkdir "$work/Koffiehoek"
cp "$exe" "$work/Koffiehoek/zoppel.exe"
ini=$work/Koffiehoek/zoppel.ini

window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
wait_window() { # wait_window TITLE SECONDS: prints the window
    for _ in $(seq $(($2 * 10))); do
        w=$(window "$1")
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    fail "no window '$1' after $2 s"
}
wait_gone() { for _ in $(seq $(($2 * 10))); do [ -z "$(window "$1")" ] && return 0; sleep 0.1; done; fail "'$1' still there"; }
activate() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; sleep 0.3; }
keys() { xdotool key --delay 60 "$@"; sleep 0.3; }
running() { kill -0 "$zoppel" 2>/dev/null; }
start() {
    (cd "$work" && exec wine "$work/Koffiehoek/zoppel.exe") >>"$artifacts/zoppel.log" 2>&1 &
    zoppel=$!
    pids+=("$zoppel")
}
ended_within() { for _ in $(seq $(($1 * 10))); do running || return 0; sleep 0.1; done; fail "still running after $1 s"; }

main_title="Dorvik's Zoriduvuvu Programma"
start
main=$(wait_window "$main_title" 60)
echo "PASS: the main window came up"
# The help window opens at every start on top of it; Sluiten has its focus.
help=$(wait_window "Help - S.O.S" 10)
activate "$help"
keys Return
wait_gone "Help - S.O.S" 5

activate "$main"
keys Tab
keys A n n a Return B r a m Return Z o ediaeresis Return
keys shift+Tab
keys Return
wait_window "Bepaling van het slachtoffer" 10 >/dev/null
echo "PASS: Enter opened the draw window"
result=$(wait_window "Form5" 60)
sleep 1
state=$(xprop -id "$result" _NET_WM_STATE)
[[ $state == *_NET_WM_STATE_FULLSCREEN* && $state == *_NET_WM_STATE_ABOVE* ]] || fail "result window: $state"
xprop -id "$result" _MOTIF_WM_HINTS | grep -q '= 0x3, 0x[0-9a-f]*, 0x0,' || fail "result window has a border"
import -window root "$artifacts/result.png"
echo "PASS: the result window is full screen, without a border and on top"
# Its button comes usable after the announcement: press until the main window is back.
for _ in $(seq 60); do
    [ -n "$(window "$main_title")" ] && break
    activate "$result"
    keys Return
    sleep 0.5
done
main=$(wait_window "$main_title" 5)
echo "PASS: the result's button brought the main window back"

activate "$main"
keys Tab ctrl+End
keys Return D i r k
keys alt+F4
ended_within 20
tr -d '\r' <"$ini" >"$work/ini.txt"
cp "$ini" "$artifacts/zoppel-after-close.ini"
for name in Anna Bram Zoë Dirk; do
    grep -qx "$name=$name" "$work/ini.txt" || fail "$name is not in zoppel.ini after the close: $(cat "$work/ini.txt")"
done
echo "PASS: the names typed, Dirk last, are in zoppel.ini after the close"

start
main=$(wait_window "$main_title" 60)
help=$(wait_window "Help - S.O.S" 10)
activate "$help"
keys Return
activate "$main"
keys Tab ctrl+End
keys Return E v a
sleep 0.5
wineboot --end-session >/dev/null 2>&1
ended_within 30
tr -d '\r' <"$ini" >"$work/ini.txt"
cp "$ini" "$artifacts/zoppel-after-session-end.ini"
for name in Anna Bram Zoë Dirk Eva; do
    grep -qx "$name=$name" "$work/ini.txt" || fail "$name is not in zoppel.ini after the session's end: $(cat "$work/ini.txt")"
done
echo "PASS: the names, Eva typed last, survived the session's end"

#!/usr/bin/env bash
# Real clicks on the minimise button that every desktop offers on every window, on an X server of its own:
# openbox on X11 tells the program by a window state; on weston, nested, Qt draws the title bar and the
# press goes through Qt; on kwin, nested, the desktop draws it and Qt is never told. The help window, a
# modal window (About) and the draw window (the main window is hidden during a draw) have no minimise box of
# their own: each must come back at once, the same size. On Wayland a window that comes back is a new one
# to the desktop, so a changed id shows that the minimise happened; on X11 its WM_STATE tells.
#
#   titlebar.sh openbox|weston|kwin ZOPPEL_BINARY ARTIFACTS_DIR
set -euo pipefail

usage="usage: titlebar.sh openbox|weston|kwin ZOPPEL_BINARY ARTIFACTS_DIR"
desktop=${1:?$usage}
zoppel_built=${2:?$usage}
artifacts=${3:?$usage}

# What differs between the desktops: the tools, the platform, and where the minimise and close buttons
# stand, from the window's top right corner (x to the left, y down) as each draws its title bar; on kwin the
# draw window's maximise button comes in between.
case $desktop in
openbox) tools=(openbox xprop xwininfo) platform=xcb button_right=43 button_down=10 maximise_width=0 close_right=11 ;;
weston) tools=(weston weston-debug) platform=wayland button_right=63 button_down=15 maximise_width=0 close_right=17 ;;
kwin) tools=(kwin_wayland dbus-daemon dbus-send) platform=wayland button_right=49 button_down=18 maximise_width=30 close_right=18 ;;
*) echo "titlebar: unknown desktop '$desktop' (openbox, weston, kwin)" >&2; exit 2 ;;
esac
for tool in Xvfb xdotool xdpyinfo import "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

readonly MAIN="Dorvik's Zoriduvuvu Programma"
readonly HELP='Help - S.O.S. - Mayday Mayday - E.H.B.O.'
readonly ABOUT='Over . . .'
readonly DRAW='Bepaling van het slachtoffer'
readonly RESULT='Form5'

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/zoppel-titlebar.XXXXXX)
ini="$work/app/zoppel.ini"
log="$artifacts/titlebar.log"
step=0
xvfb_pid="" desktop_pid="" bus_pid="" zoppel_pid="" spy_pid=""

# shellcheck source=tests/e2e/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

say() { printf '%s %s\n' "$(date +%T)" "$*" | tee -a "$log" >&2; }
fail() { say "FAIL: $*"; exit 1; }
shot() { step=$((step + 1)); import -window root "$artifacts/$(printf '%02d-%s' "$step" "$1").png" 2>/dev/null || true; }

cleanup() {
    local rc=$?
    if [ $rc -ne 0 ]; then
        shot failure
        windows >"$artifacts/windows-at-failure.txt" 2>&1 || true
        say "FAILED (exit $rc); artefacts in $artifacts"
    fi
    stop "$spy_pid"
    stop "$zoppel_pid"
    stop "$desktop_pid"
    stop "$bus_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_until() { # wait_until SECONDS WHAT COMMAND...: runs the command until it succeeds
    local end=$((SECONDS + $1)) what=$2
    shift 2
    until "$@"; do
        [ $SECONDS -le $end ] || fail "$what: not within the deadline"
        sleep 0.1
    done
}

# --- The X server and the desktop nested in it ----------------------------------------------------------

for n in $(seq 60 99); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >>"$artifacts/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    wait_until 5 "X server :$n" xdpyinfo >/dev/null 2>&1
    break
done
[ -n "$xvfb_pid" ] || fail "no free X display between :60 and :99"
say "X server on $DISPLAY"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export WAYLAND_DISPLAY=wayland-titlebar
socket_ready() { [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; }
# A minimise that comes back makes a new window on Wayland.
watch_minimise() { :; }
minimised_and_back() { [ "${2%% *}" != "${1%% *}" ]; }

case $desktop in
openbox)
    unset WAYLAND_DISPLAY
    openbox --sm-disable >>"$artifacts/openbox.log" 2>&1 &
    desktop_pid=$!
    wait_until 10 "openbox" eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
    # The frame around each window: openbox names its borders and title bar in _NET_FRAME_EXTENTS.
    windows() {
        local id x y w h l r t b
        for id in $(xdotool search --onlyvisible --pid "$zoppel_pid" --name . 2>/dev/null); do
            read -r x y w h < <(xwininfo -id "$id" 2>/dev/null | awk -F: '/Absolute upper-left X/ {x = $2}
                /Absolute upper-left Y/ {y = $2} /Width/ {w = $2} /Height/ {h = $2} END {print x, y, w, h}') || continue
            IFS=', ' read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed 's/.*= //') || continue
            [ -n "$b" ] && echo "$id $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b)) $(xdotool getwindowname "$id")"
        done
    }
    # The window manager's own record of the window: Iconic while minimised, then Normal again.
    watch_minimise() {
        xprop -spy -id "${1%% *}" WM_STATE >"$work/wm-state" 2>/dev/null &
        spy_pid=$!
        wait_until 5 "WM_STATE of ${1%% *}" grep -q Normal "$work/wm-state"
    }
    minimised_and_back() {
        grep -q Iconic "$work/wm-state" && [ "$(grep 'window state' "$work/wm-state" | tail -n1)" = $'\t\twindow state: Normal' ]
    }
    ;;
weston)
    printf '[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n' >"$work/weston.ini"
    weston --backend=x11-backend.so --use-pixman --debug --config="$work/weston.ini" --socket="$WAYLAND_DISPLAY" \
        --width=1200 --height=850 >>"$artifacts/weston.log" 2>&1 &
    desktop_pid=$!
    # One line per window: its id, its place and size, and its title.
    windows() {
        weston-debug scene-graph 2>/dev/null | awk '
            /role xdg_toplevel/ && match($0, /surface ID [0-9]+/) {
                id = substr($0, RSTART + 11, RLENGTH - 11); t = $0
                sub(/.*top-level window \047/, "", t); sub(/\047 of .*/, "", t); next }
            id != "" && /position:/ {
                gsub(/[(),>-]/, " "); print id, $2, $3, $4 - $2, $5 - $3, t; id = "" }'
    }
    ;;
kwin)
    # The binary carries a file capability that fails in a sandbox; a copy of the same name has none.
    cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
    dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >>"$artifacts/dbus.log" 2>&1 &
    bus_pid=$!
    wait_until 5 "session bus" test -s "$work/bus"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS
    KWIN_COMPOSE=Q "$work/kwin_wayland" --x11-display "$DISPLAY" --width 1200 --height 850 \
        --socket "$WAYLAND_DISPLAY" --no-lockscreen --no-global-shortcuts --no-kactivities \
        >>"$artifacts/kwin.log" 2>&1 &
    desktop_pid=$!
    # kwin tells through a script of its own, whose print goes to its log.
    windows() {
        local tag="W$RANDOM$RANDOM" script id
        script="$work/$tag.js"
        cat >"$script" <<JS
workspace.clientList().forEach(function (c) {
    if (!c.minimized) { var g = c.frameGeometry; print("$tag " + c.internalId + " " + g.x + " " + g.y + " " + g.width + " " + g.height + " " + c.caption); }
});
JS
        id=$(dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript \
            string:"$script" string:"$tag" 2>/dev/null | awk '/int32/ {print $2}') || return 0
        [ -n "$id" ] || return 0
        dbus-send --session --print-reply --dest=org.kde.KWin "/Scripting/Script$id" org.kde.kwin.Script.run >/dev/null 2>&1 ||
            dbus-send --session --print-reply --dest=org.kde.KWin "/$id" org.kde.kwin.Script.run >/dev/null 2>&1 || true
        local end=$((SECONDS + 3))
        until grep -q "$tag " "$artifacts/kwin.log" || [ $SECONDS -gt $end ]; do sleep 0.05; done
        grep "$tag " "$artifacts/kwin.log" | sed "s/.*$tag //"
        dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript \
            string:"$tag" >/dev/null 2>&1 || true
    }
    ;;
esac
[ "$desktop" = openbox ] || wait_until 20 "$desktop's socket" socket_ready
say "$desktop running"

window() { windows | awk -v t="$1" '{ id = $1; x = $2; y = $3; w = $4; h = $5; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, "")
                                         if ($0 == t) { print id, x, y, w, h; exit } }'; }
shown() { [ -n "$(window "$1")" ]; }
hidden() { ! shown "$1"; }

# --- The program --------------------------------------------------------------------------------------

mkdir "$work/app"
cp "$zoppel_built" "$work/app/zoppel"
{
    printf '[Info]\r\nHelp=1\r\n[Deelnemers]\r\n'
    for i in $(seq -w 1 30); do printf 'Naam%s=Naam%s\r\n' "$i" "$i"; done
} >"$ini"
(cd "$work/app" && exec env QT_QPA_PLATFORM="$platform" ./zoppel >>"$artifacts/zoppel.log" 2>&1) &
zoppel_pid=$!

click() { # click X Y: the pointer goes near first, as a nested desktop can lose a jump
    xdotool mousemove $(($1 - 6)) "$2" sleep 0.1 mousemove "$1" "$2" sleep 0.1 click 1
}

# minimise_comes_back TITLE [MAXIMISE]: a click on the window's minimise button; it is back, the same size.
minimise_comes_back() {
    local before after id x y w h
    wait_until 20 "'$1' on screen" shown "$1"
    before=$(window "$1")
    read -r id x y w h <<<"$before"
    watch_minimise "$before"
    came_back() { after=$(window "$1"); [ -n "$after" ] && minimised_and_back "$before" "$after"; }
    # A nested desktop can miss the pointer's moves, and the click with them (its pointer was seen still in
    # its corner): the user takes the pointer out of the desktop's window and back, and clicks again, up to
    # three times in all.
    local click end
    for click in 1 2 3; do
        [ "$click" = 1 ] || xdotool mousemove 1270 890 sleep 0.2
        click $((x + w - button_right - ${2:-0})) $((y + button_down))
        end=$((SECONDS + 2))
        until came_back "$1" || [ $SECONDS -gt $end ]; do sleep 0.1; done
        came_back "$1" && break
    done
    wait_until 5 "'$1' back after a minimise (it was $before)" came_back "$1"
    stop "$spy_pid"
    [ "${after#* * * }" = "$w $h" ] || fail "'$1' came back as $after, it was $before"
    say "'$1' came back after a minimise: $before -> $after"
}

close_window() { # close_window TITLE: by the close button of its title bar
    local x y w
    read -r _ x y w _ <<<"$(window "$1")"
    click $((x + w - close_right)) $((y + button_down))
    wait_until 10 "'$1' closed" hidden "$1"
}

from_main() { # from_main KEY: the main window takes the focus by a click on its title, then the key
    local x y w
    read -r _ x y w _ <<<"$(window "$MAIN")"
    click $((x + w / 2)) $((y + 10))
    xdotool key "$1"
}

wait_until 20 "the main window" shown "$MAIN"
minimise_comes_back "$HELP"
shot help-back
close_window "$HELP"

# A modal window: the main window stays blocked while it is open, so it must not go off screen.
from_main F2
minimise_comes_back "$ABOUT"
shot about-back
close_window "$ABOUT"

# During a draw the main window is hidden: a lost draw window would leave nothing on screen.
from_main Return
minimise_comes_back "$DRAW" "$maximise_width"
shot draw-back
wait_until 30 "the result window" shown "$RESULT"
# Its button takes a press only when the name has been shown in full.
read -r _ x y _ _ <<<"$(window "$RESULT")"
dismissed() { shown "$MAIN" || { click $((x + 130)) $((y + 20)); sleep 0.5; false; }; }
wait_until 30 "the main window back after the draw" dismissed
shot main-back
say "PASS"

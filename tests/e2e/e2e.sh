#!/usr/bin/env bash
# Drives the real zoppel binary on a display server of its own, with the keyboard and the pointer, the way a
# person does, and checks zoppel.ini after every step. Every wait is for a state (a window shown, focused or
# on top, the result window's button drawn usable, the program ended) with a deadline. Screenshots, the
# window list and the settings file after each step and a log go to the artefacts folder.
#
#   e2e.sh ZOPPEL_BINARY ARTIFACTS_DIR [x11|wayland|xwayland]
#
# What differs between the three:
#
# | mode     | display server                  | program's platform | input            | window list       |
# |----------|---------------------------------|--------------------|------------------|-------------------|
# | x11      | Xvfb + openbox                  | xcb                | xdotool          | xprop, xdotool    |
# | wayland  | sway, headless, no XWayland     | wayland            | wlinput.py       | swaymsg get_tree  |
# | xwayland | sway, headless, with XWayland   | xcb                | wlinput.py       | swaymsg get_tree  |
#
# sway refuses to run as root: there the compositor and the program run as an ordinary user that the test
# makes and removes. Only openbox offers minimise, and only on X11 is the clipboard read back. openbox
# gives the main window the focus at start, sway the newest window, the help window.
set -euo pipefail

usage="usage: e2e.sh ZOPPEL_BINARY ARTIFACTS_DIR [x11|wayland|xwayland]"
zoppel_built=${1:?$usage}
artifacts=${2:?$usage}
mode=${3:-x11}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

case $mode in
x11) readonly SERVER=xvfb SHELL_KIND=x11 IDENTITY='Zoppel' MINIMISE=1 CLIPBOARD=1 START_FOCUS=main
     tools=(Xvfb openbox xdotool xdpyinfo xprop xclip import convert) ;;
wayland) readonly SERVER=sway SHELL_KIND=xdg_shell IDENTITY='example.dorvik.Zoppel' XWAYLAND=disable MINIMISE=0 CLIPBOARD=0
         tools=(sway swaymsg grim python3 useradd userdel setpriv convert) ;;
# Through XWayland the window class identifies the program, as the desktop entry's StartupWMClass says.
xwayland) readonly SERVER=sway SHELL_KIND=xwayland IDENTITY='Zoppel' XWAYLAND=force MINIMISE=0 CLIPBOARD=0
          tools=(sway swaymsg grim python3 useradd userdel setpriv Xwayland convert) ;;
*) echo "e2e: unknown mode '$mode'" >&2; exit 2 ;;
esac

for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ "$SERVER" != sway ] || [ "$(id -u)" -eq 0 ] || { echo "e2e: run as root (it makes a user of its own)" >&2; exit 1; }

readonly MAIN="Dorvik's Zoriduvuvu Programma"
readonly HELP='Help - S.O.S. - Mayday Mayday - E.H.B.O.'
readonly ABOUT='Over . . .'
readonly SETTINGS='Instellingen'
readonly LISTING='Code voor bepalen wie zoppel moet halen'
readonly DRAW='Bepaling van het slachtoffer'
readonly RESULT='Form5'
readonly BOX='zoppel'
readonly NAMES=("Anna" "Bram" "Carla" "Dirk de Vries")
readonly WIDTH=1280 HEIGHT=1024
readonly user=zwle2e

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/zoppel-e2e.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/app"
cp "$zoppel_built" "$work/app/zoppel"
ini="$work/app/zoppel.ini"
log="$artifacts/e2e.log"
step=0
xvfb_pid="" openbox_pid="" sway_pid="" zoppel_pid="" made_user="" x_display=""

# shellcheck source=tests/e2e/common.sh
source "$here/common.sh"

say() { printf '%s %s\n' "$(date +%T)" "$*" | tee -a "$log" >&2; }
fail() { say "FAIL: $*"; exit 1; }

cleanup() {
    local rc=$?
    [ $rc -eq 0 ] || { shot failure || true; tree >"$artifacts/failure-tree.txt" 2>&1 || true
                       say "FAILED (exit $rc); artefacts in $artifacts"; }
    stop "$zoppel_pid"
    [ -z "${WL_PID:-}" ] || stop "$WL_PID"
    stop "$sway_pid"
    stop "$openbox_pid"
    stop "$xvfb_pid"
    # XWayland ends with sway; what it leaves of its display goes with the user.
    [ -z "$x_display" ] || rm -f "/tmp/.X11-unix/X${x_display#:}" "/tmp/.X${x_display#:}-lock"
    # userdel refuses while a process of the user runs: XWayland may take a moment to follow sway.
    if [ -n "$made_user" ]; then
        for _ in $(seq 50); do pgrep -u "$user" >/dev/null || break; sleep 0.1; done
        userdel -r "$user" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_until() { # wait_until SECONDS COMMAND...: true once COMMAND is, false when the time is up
    local end=$((SECONDS + $1))
    shift
    while [ $SECONDS -le $end ]; do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# --- X11: Xvfb, openbox, xdotool -----------------------------------------------------------------------

# A display of our own: the first number from 60 to 99 with no server and no lock.
x11_start() {
    local n
    for n in $(seq 60 99); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 ${WIDTH}x${HEIGHT}x24 -nolisten tcp >>"$artifacts/xvfb.log" 2>&1 &
        xvfb_pid=$!
        up() { DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 || { kill -0 "$xvfb_pid" 2>/dev/null || return 0; false; }; }
        if wait_until 5 up && kill -0 "$xvfb_pid" 2>/dev/null; then
            export DISPLAY=":$n"
            break
        fi
        stop "$xvfb_pid"
        xvfb_pid=""
    done
    [ -n "$xvfb_pid" ] || fail "no free X display between :60 and :99"
    say "X server on $DISPLAY (pid $xvfb_pid)"
    openbox --sm-disable >>"$artifacts/openbox.log" 2>&1 &
    openbox_pid=$!
    wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wait_until 5 wm_up || fail "openbox did not start"
    say "openbox running (pid $openbox_pid)"
    # The program runs on the X server, whatever the caller's environment says.
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
}

# The program's windows that openbox manages and shows, bottom to top.
x11_tree() {
    local active level=0 w props
    active=$(xdotool getactivewindow 2>/dev/null || echo 0)
    for w in $(xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*'); do
        level=$((level + 1))
        props=$(xprop -id "$w" _NET_WM_PID WM_STATE _NET_WM_STATE WM_CLASS 2>/dev/null) || continue
        grep -q "^_NET_WM_PID(CARDINAL) = $zoppel_pid\$" <<<"$props" || continue
        grep -q 'window state: Normal' <<<"$props" || continue
        local geometry full=0 class
        geometry=$(xdotool getwindowgeometry --shell "$w" |
            awk -F= '{ v[$1] = $2 } END { printf "%s\t%s\t%s\t%s", v["X"], v["Y"], v["WIDTH"], v["HEIGHT"] }')
        grep -q '_NET_WM_STATE_FULLSCREEN' <<<"$props" && full=1
        class=$(sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p' <<<"$props")
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$level" "$((w == active))" "$full" x11 "$class" "$geometry" \
            "$(xdotool getwindowname "$w")" "$w"
    done
}

x11_focus() { # the user brings a window to the front, as a click on its title bar would
    xdotool windowactivate --sync "$(field "$1" 11)" >/dev/null 2>&1 || true
}
x11_keys() { xdotool key --delay 60 "$@"; }
x11_type() { xdotool type --delay 40 "$1"; }
x11_click() { xdotool mousemove "$1" "$2" click 1; }
x11_screenshot() { import -window root "$1" 2>/dev/null; }
x11_launch() { (cd "$work/app" && exec ./zoppel) >>"$artifacts/zoppel.log" 2>&1 & zoppel_pid=$!; }

# --- sway, natively or through XWayland, with wlinput.py -----------------------------------------------

sway_start() {
    if ! id "$user" >/dev/null 2>&1; then
        useradd --create-home --user-group "$user"
        made_user=1
    fi
    runtime="$work/runtime"
    mkdir -p "$runtime"
    cat >"$work/sway.conf" <<EOF
output HEADLESS-1 resolution ${WIDTH}x${HEIGHT}
xwayland $XWAYLAND
# What a desktop does with Alt+F4: ask the window to close.
bindsym Mod1+F4 kill
EOF
    chown -R "$user:" "$runtime" "$work/app"
    chmod 700 "$runtime"
    # A command, not a function: started in the background, its pid is the process's own (setpriv and env
    # exec). The sanitizers' settings pass through.
    sanitizer_passthrough
    as_user=(setpriv --reuid "$user" --regid "$(id -g "$user")" --init-groups env -i HOME="/home/$user"
             PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 "${sanitizer_env[@]}")
    "${as_user[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$work/sway.conf" >>"$artifacts/sway.log" 2>&1 &
    sway_pid=$!
    sway_up() {
        kill -0 "$sway_pid" 2>/dev/null || fail "sway did not start (see sway.log)"
        [ -S "$runtime/wayland-1" ] && ls "$runtime"/sway-ipc.*.sock >/dev/null 2>&1
    }
    wait_until 10 sway_up || fail "sway's sockets did not appear"
    swaysock=$(ls "$runtime"/sway-ipc.*.sock)
    say "sway running as $user (pid $sway_pid)"
    if [ "$mode" = xwayland ]; then
        # The X server that sway starts: the display whose socket our user owns.
        x_up() {
            x_display=$(find /tmp/.X11-unix -maxdepth 1 -user "$user" -name 'X*' -printf ':%f\n' | sed 's/:X/:/' | head -n1)
            [ -n "$x_display" ]
        }
        wait_until 10 x_up || fail "sway started no XWayland"
        say "XWayland on $x_display"
    fi
    # One keyboard and one pointer for the whole run: a seat that loses its keyboard loses the program's
    # binding.
    coproc WL { exec "${as_user[@]}" python3 "$here/wlinput.py" "$WIDTH" "$HEIGHT" 2>>"$artifacts/wlinput.log"; }
    read -r -t 10 ready <&"${WL[0]}" && [ "$ready" = ready ] || fail "the virtual keyboard and pointer did not start"
}

ipc() { "${as_user[@]}" SWAYSOCK="$swaysock" swaymsg "$@"; }

sway_tree() {
    ipc -t get_tree | python3 -c '
import json, sys
def walk(node, stack):
    for i, child in enumerate(node.get("floating_nodes", [])):
        walk(child, i + 1)
    for child in node.get("nodes", []):
        walk(child, stack)
    if node.get("shell"):
        r = node["rect"]
        level = 1000 if node.get("fullscreen_mode") else stack
        print("\t".join(str(v) for v in (level, int(node["focused"]), node.get("fullscreen_mode", 0),
              node["shell"], node.get("app_id") or node.get("window_properties", {}).get("class"),
              r["x"], r["y"], r["width"], r["height"], node["name"], node["id"])))
walk(json.load(sys.stdin), 0)'
}

send() { # send COMMAND: one wlinput command, done when the compositor has it
    local reply
    echo "$*" >&"${WL[1]}"
    read -r -t 20 reply <&"${WL[0]}" || fail "no answer from wlinput to '$*'"
    [ "$reply" = ok ] || fail "wlinput: $reply"
}

sway_focus() { ipc "[con_id=$(field "$1" 11)]" focus >/dev/null; }
sway_keys() { local k; for k in "$@"; do send key "$k"; done; }
sway_type() { send type "$1"; }
sway_click() { send click "$1" "$2"; }
sway_screenshot() { "${as_user[@]}" grim "$runtime/shot.png" 2>/dev/null && cp "$runtime/shot.png" "$1"; }
sway_launch() {
    # Natively, no QT_QPA_PLATFORM: with its Wayland plugin installed, Qt picks Wayland by itself.
    local display=()
    [ "$mode" = wayland ] || display=(WAYLAND_DISPLAY= DISPLAY="$x_display" QT_QPA_PLATFORM=xcb)
    (cd "$work/app" && exec "${as_user[@]}" "${display[@]}" ./zoppel) >>"$artifacts/zoppel.log" 2>&1 &
    zoppel_pid=$!
}

# --- The same steps on each ----------------------------------------------------------------------------

case $SERVER in
xvfb) backend=x11 ;;
sway) backend=sway ;;
esac

# One line a window: stacking (higher is nearer the top), focus, full screen, shell, app id (X11: class),
# x y w h, title, the window's id.
tree() { "${backend}_tree"; }
keys() { "${backend}_keys" "$@"; }
type_text() { "${backend}_type" "$1"; }

window() { tree | awk -F'\t' -v t="$1" '$10 == t' | head -n1; } # window TITLE: its line, or nothing
field() { window "$1" | cut -f"$2"; }
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }
has_focus() { [ "$(field "$1" 2)" = 1 ]; }
above() { # above TITLE OTHER: TITLE is on top of OTHER, where the two overlap
    local a b
    a=$(field "$1" 1) b=$(field "$2" 1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}

wait_for() { wait_until "$2" shown "$1" || fail "no window '$1' within $2 s"; }
wait_gone() { wait_until "$2" gone "$1" || fail "window '$1' still there after $2 s"; }
wait_focused() {
    wait_until "$2" has_focus "$1" ||
        fail "window '$1' does not have the focus within $2 s (focused: $(tree | awk -F'\t' '$2 == 1 {print $10}'))"
}
wait_above() { # wait_above TITLE OTHER SECONDS
    wait_until "$3" above "$1" "$2" || fail "'$1' is not above '$2' ($(tree | cut -f1,2,10 | paste -sd';'))"
}

focus() { "${backend}_focus" "$1"; wait_focused "$1" 5; } # the user moves the focus to a window

shot() { # shot NAME: the screen, the window list and the settings file as they are now
    step=$((step + 1))
    local name
    name=$(printf '%02d-%s' "$step" "$1")
    "${backend}_screenshot" "$artifacts/$name.png" || true
    tree >"$artifacts/$name.tree" 2>/dev/null || true
    if [ -f "$ini" ]; then cp "$ini" "$artifacts/$name.ini"; fi
}

expect_ours() { # every window is the program's own, in the expected shell, with the desktop entry's identity
    local bad
    bad=$(tree | awk -F'\t' -v shell="$SHELL_KIND" -v id="$IDENTITY" '$4 != shell || $5 != id')
    [ -z "$bad" ] || fail "windows that are not $SHELL_KIND with identity $IDENTITY: $bad"
}

# A click on a part of the main window that the other windows do not cover: its left edge.
click_main() {
    local x y h
    x=$(field "$MAIN" 6) y=$(field "$MAIN" 7) h=$(field "$MAIN" 9)
    "${backend}_click" $((x + 4)) $((y + h / 2))
}

# The modal window stays on top and takes the keys, also after a click on the main window.
expect_modal_reachable() {
    click_main
    wait_above "$1" "$MAIN" 5
    wait_focused "$1" 5
}

# The result window's button, drawn usable: black text and the blue ring of the focus it takes then. It
# sits at (4, 4) of the window, which covers the whole screen. A window that has gone waits no longer.
button_usable() {
    gone "$RESULT" && return 0
    "${backend}_screenshot" "$work/button.png" || return 1
    local dark
    dark=$(convert "$work/button.png" -crop 253x33+4+4 +repage -colorspace gray -threshold 40% -negate \
        -format '%[fx:int(mean*w*h)]' info:)
    [ "$dark" -gt 100 ]
}

start_program() {
    "${backend}_launch"
    say "zoppel started (pid $zoppel_pid)"
}

# A run stamp dd-mm-yyyy hh:nn:ss as seconds since the epoch.
stamp_seconds() {
    [[ $1 =~ ^([0-9]{2})-([0-9]{2})-([0-9]{4})\ ([0-9]{2}):([0-9]{2}):([0-9]{2})$ ]] || return 1
    date -d "${BASH_REMATCH[3]}-${BASH_REMATCH[2]}-${BASH_REMATCH[1]} ${BASH_REMATCH[4]}:${BASH_REMATCH[5]}:${BASH_REMATCH[6]}" +%s
}

# The names in the main window: Tab to the list, select all, copy; then Shift+Tab back to the draw button.
# The copy is there once the program has handled the keys before it.
expect_names_shown() {
    [ "$CLIPBOARD" = 1 ] || return 0
    local want got
    focus "$MAIN"
    printf '' | xclip -selection clipboard -i
    keys Tab ctrl+a ctrl+c
    want=$(printf '%s\n' "${NAMES[@]}")
    copied() { got=$(xclip -selection clipboard -o 2>/dev/null || true); [ "$got" = "$want" ]; }
    wait_until 5 copied ||
        fail "the main window shows '$(echo "$got" | paste -sd,)', expected '$(echo "$want" | paste -sd,)'"
    keys ctrl+End shift+Tab
}

# openbox's minimise: WM_STATE goes Iconic. Where the program brings the window back at once, that may come
# and go between two looks, so a spy on the property tells it. Leaves the spy running (spy_pid).
came_back() { # came_back SPYFILE: the window went Iconic and then Normal again
    awk '/Iconic/ { i = 1 } i && /Normal/ { found = 1 } END { exit !found }' "$1"
}

# minimised_comes_back TITLE NAME: a window without a minimise box, minimised by the desktop, is back at
# once, in front and with the keys.
minimised_comes_back() {
    minimise "$1" "$work/$2.spy"
    wait_until 5 came_back "$work/$2.spy" || fail "the minimised window '$1' did not come back"
    stop "$spy_pid"
    wait_for "$1" 5
    wait_focused "$1" 5
    shot "$2-back-after-minimise"
}

minimise() { # minimise TITLE SPYFILE
    local id
    id=$(field "$1" 11)
    spy_file=$2
    stdbuf -oL xprop -spy -id "$id" WM_STATE >"$spy_file" 2>/dev/null &
    spy_pid=$!
    iconic() { grep -q 'window state: Iconic' "$spy_file"; }
    wait_until 5 grep -q 'window state' "$spy_file" || fail "no WM_STATE on '$1'"
    xdotool windowminimize "$id"
    wait_until 5 iconic || fail "'$1' was not minimised"
}

"${backend}_start"

# --- 1. First start: no settings file; the help window on top of the main window -----------------------

say "1. first start"
start_program
wait_for "$MAIN" 20
wait_for "$HELP" 10
wait_above "$HELP" "$MAIN" 5
shot first-start
expect_ours
# One of the program's windows has the focus; on X11 the main window, whose draw button has it.
some_focus() { [ -n "$(tree | awk -F'\t' '$2 == 1')" ]; }
wait_until 5 some_focus || fail "none of the program's windows has the focus at start"
[ "${START_FOCUS:-}" != main ] || wait_focused "$MAIN" 5
[ ! -e "$ini" ] || fail "zoppel.ini exists after the first start, before anything was saved"

# --- 2. A box, and a click on the main window while it is open -----------------------------------------

# The draw button has the focus at start-up: Enter runs the draw gate, which refuses the empty list.
say "2. empty list refused"
focus "$MAIN"
keys Return
wait_for "$BOX" 10
wait_above "$BOX" "$MAIN" 5
empty_box_width=$(field "$BOX" 8)
expect_modal_reachable "$BOX"
shot empty-list-refused
keys Return
wait_gone "$BOX" 5
[ ! -e "$ini" ] || fail "the refused empty draw touched zoppel.ini"

# --- 3. F1 brings the help window back on top, also after a minimise -----------------------------------

say "3. F1"
if [ "$MINIMISE" = 1 ]; then
    # openbox offers minimise on every window, but only the main window has a minimise box.
    minimised_comes_back "$HELP" help
fi
focus "$MAIN"
# openbox gives the main window the keys without raising it over the help window; sway brings it up too.
[ "$backend" = x11 ] || wait_above "$MAIN" "$HELP" 5
keys F1
wait_focused "$HELP" 5
wait_above "$HELP" "$MAIN" 5
shot help-raised

# --- 4. About, settings and listing: each above the main window, and reachable -------------------------

say "4. F2, settings, listing"
focus "$MAIN"
keys F2
wait_for "$ABOUT" 10
wait_above "$ABOUT" "$MAIN" 5
expect_modal_reachable "$ABOUT"
if [ "$MINIMISE" = 1 ]; then
    # A minimised modal window would leave the main window blocked with nothing to use.
    minimised_comes_back "$ABOUT" about
fi
shot about
keys alt+F4
wait_gone "$ABOUT" 5

focus "$MAIN"
keys alt+i Return
wait_for "$SETTINGS" 10
wait_above "$SETTINGS" "$MAIN" 5
expect_modal_reachable "$SETTINGS"
shot settings
keys alt+F4
wait_gone "$SETTINGS" 5

focus "$MAIN"
keys alt+h Down Return
wait_for "$LISTING" 10
wait_above "$LISTING" "$MAIN" 5
expect_modal_reachable "$LISTING"
shot listing
keys alt+F4
wait_gone "$LISTING" 5
[ ! -e "$ini" ] || fail "showing, minimising and closing windows wrote zoppel.ini"

# The user closes the help window through the desktop (Alt+F4): that writes nothing.
focus "$HELP"
keys alt+F4
wait_gone "$HELP" 5
[ ! -e "$ini" ] || fail "closing the help window through the desktop wrote zoppel.ini"

# --- 5. Typing the names, closing ----------------------------------------------------------------------

say "5. names"
focus "$MAIN"
keys Tab
for i in "${!NAMES[@]}"; do
    [ "$i" -eq 0 ] || keys Return
    type_text "${NAMES[$i]}"
done
shot names-typed
keys alt+F4
wait_exit 10
[ -f "$ini" ] || fail "closing the main window did not write zoppel.ini"
expect_names_saved
ini_get Info Help >/dev/null && fail "Info/Help was written although the help window's button was never pressed"
shot closed

# --- 6. Restart: names back, the help window again -----------------------------------------------------

say "6. restart"
start_program
wait_for "$MAIN" 20
wait_for "$HELP" 10
wait_above "$HELP" "$MAIN" 5
shot restarted
expect_names_shown
expect_names_saved
focus "$HELP"
keys alt+F4
wait_gone "$HELP" 5

# --- 7. A draw, to the result window and back ----------------------------------------------------------

say "7. draw"
focus "$MAIN"
before=$(date +%s)
keys Return
wait_for "$DRAW" 10
shot draw-window
gone "$MAIN" || fail "the main window stays on screen during the draw"
run=$(ini_get Info Run) || fail "no Info/Run after the draw gate let the draw start"
run_s=$(stamp_seconds "$run") || fail "Info/Run '$run' is not dd-mm-yyyy hh:nn:ss"
after=$(date +%s)
[ "$run_s" -ge $((before - 1)) ] && [ "$run_s" -le $((after + 1)) ] ||
    fail "Info/Run '$run' is not the moment of the draw ($(date -d @"$before" '+%d-%m-%Y %T'))"
expect_names_saved
say "run stamp $run"

wait_for "$RESULT" 60
[ "$(field "$RESULT" 3)" = 1 ] || fail "the result window is not full screen"
[ "$(field "$RESULT" 8)x$(field "$RESULT" 9)" = "${WIDTH}x${HEIGHT}" ] ||
    fail "the result window is $(field "$RESULT" 8)x$(field "$RESULT" 9), not the whole screen"
wait_focused "$RESULT" 5
shot result-window
# Its button is usable only after ten ticks of 500 ms: an early Enter does nothing.
keys Return
wait_until 30 button_usable || fail "the result window's button did not become usable"
shown "$RESULT" || fail "Enter dismissed the result window before its button became usable"
# The skip rule is off by default, and then the history is neither read nor written.
[ -z "$(section_keys SlachtOffers)" ] || fail "the draw wrote [SlachtOffers] although the skip rule is off"
shot result-button-usable
keys Return
wait_gone "$RESULT" 5
wait_for "$MAIN" 10
wait_gone "$DRAW" 5
# Info/Help is not in the file yet, so the help window opens again with the main window, on top.
wait_for "$HELP" 10
wait_above "$HELP" "$MAIN" 5
shot main-back
[ "$(ini_get Info Run)" = "$run" ] || fail "Info/Run changed after the draw: '$(ini_get Info Run || true)'"
ini_get Info Help >/dev/null && fail "the draw wrote Info/Help"
expect_names_saved
expect_names_shown

# --- 8. A second draw, refused by the cool-down --------------------------------------------------------

say "8. cool-down"
focus "$MAIN"
keys Return
wait_for "$BOX" 10
wait_above "$BOX" "$MAIN" 5
# Its two long lines make it clearly wider than the two short ones of the empty-list message.
cool_box_width=$(field "$BOX" 8)
[ "$cool_box_width" -gt $((empty_box_width + 100)) ] ||
    fail "the box is ${cool_box_width} px wide, hardly wider than the empty-list message (${empty_box_width} px)"
shot cool-down-refused
keys Return
wait_gone "$BOX" 5
gone "$DRAW" || fail "a draw started during the cool-down"
[ "$(ini_get Info Run)" = "$run" ] || fail "the refused draw changed Info/Run"
expect_names_saved

# --- 9. The help window's box cleared ------------------------------------------------------------------

# The user clears "Dit scherm weergeven bij opstarten" and presses "Sluiten" (focus order: Sluiten, box).
say "9. help off"
focus "$HELP"
keys Tab space
shot help-box-cleared
keys shift+Tab Return
wait_gone "$HELP" 5
help_off() { [ "$(ini_get Info Help)" = 0 ]; }
wait_until 5 help_off || fail "Info/Help is '$(ini_get Info Help || true)' after clearing the box and Sluiten, expected 0"
expect_names_saved
shot help-off

# --- 10. Closing ---------------------------------------------------------------------------------------

say "10. close"
focus "$MAIN"
keys alt+F4
wait_exit 10
expect_names_saved
[ "$(ini_get Info Run)" = "$run" ] || fail "closing changed Info/Run"
[ "$(ini_get Info Help)" = 0 ] || fail "closing changed Info/Help"
shot end
say "PASS"

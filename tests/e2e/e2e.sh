#!/usr/bin/env bash
# Drives the real zoppel binary on an X server of its own, with the keyboard, the way a person does, and
# checks zoppel.ini after every step. Screenshots, the settings file after each step and a log go to the
# artefacts folder.
#
#   e2e.sh ZOPPEL_BINARY ARTIFACTS_DIR
set -euo pipefail

zoppel_built=${1:?usage: e2e.sh ZOPPEL_BINARY ARTIFACTS_DIR}
artifacts=${2:?usage: e2e.sh ZOPPEL_BINARY ARTIFACTS_DIR}

for tool in Xvfb openbox xdotool xdpyinfo xclip import; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

readonly MAIN="^Dorvik's Zoriduvuvu Programma\$"
readonly HELP='^Help - S\.O\.S\. - Mayday Mayday - E\.H\.B\.O\.$'
readonly DRAW='^Bepaling van het slachtoffer$'
readonly RESULT='^Form5$'
readonly BOX='^zoppel$'
readonly ABOUT='^Over \. \. \.$'
readonly NAMES=("Anna" "Bram" "Carla" "Dirk de Vries")

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/zoppel-e2e.XXXXXX)
ini="$work/zoppel.ini"
log="$artifacts/e2e.log"
step=0
xvfb_pid="" openbox_pid="" zoppel_pid=""

# shellcheck source=tests/e2e/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

say() { printf '%s %s\n' "$(date +%T)" "$*" | tee -a "$log" >&2; }

cleanup() {
    local rc=$?
    [ $rc -eq 0 ] || { shot "failure" || true; say "FAILED (exit $rc); artefacts in $artifacts"; }
    stop "$zoppel_pid"
    stop "$openbox_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { say "FAIL: $*"; exit 1; }

# --- The X server and the window manager ---------------------------------------------------------------

# A display of our own: the first number from 60 to 99 with no server and no lock.
start_xvfb() {
    local n
    for n in $(seq 60 99); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >>"$artifacts/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
                export DISPLAY=":$n"
                return 0
            fi
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        stop "$xvfb_pid"
        xvfb_pid=""
    done
    fail "no free X display between :60 and :99"
}

start_xvfb
say "X server on $DISPLAY (pid $xvfb_pid)"
openbox --sm-disable >>"$artifacts/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || fail "openbox did not start"
say "openbox running (pid $openbox_pid)"

# The program runs on the X server, whatever the caller's environment says.
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
cp "$zoppel_built" "$work/zoppel"

# --- Helpers -------------------------------------------------------------------------------------------

shot() { # shot NAME: the whole screen, and the settings file as it is now
    step=$((step + 1))
    local name
    name=$(printf '%02d-%s' "$step" "$1")
    import -window root "$artifacts/$name.png" 2>/dev/null || true
    if [ -f "$ini" ]; then cp "$ini" "$artifacts/$name.ini"; fi
}

# The visible windows of our program whose caption matches a pattern.
windows() { xdotool search --all --onlyvisible --pid "$zoppel_pid" --name "$1" 2>/dev/null || true; }

wait_for() { # wait_for PATTERN SECONDS: prints the window id
    local end=$((SECONDS + $2)) id
    while [ $SECONDS -le $end ]; do
        id=$(windows "$1" | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window '$1' within $2 s"
}

wait_gone() { # wait_gone PATTERN SECONDS
    local end=$((SECONDS + $2))
    while [ $SECONDS -le $end ]; do
        [ -z "$(windows "$1")" ] && return 0
        sleep 0.1
    done
    fail "window '$1' still there after $2 s"
}

minimised_comes_back() { # minimised_comes_back ID: openbox minimises the window, and it is back within 5 s
    local spy="$work/wm-state.$1" end=$((SECONDS + 5))
    xprop -spy -id "$1" WM_STATE >"$spy" 2>/dev/null &
    local spy_pid=$!
    while [ $SECONDS -le $end ] && ! grep -q 'window state: Normal' "$spy"; do sleep 0.1; done
    xdotool windowminimize "$1"
    while [ $SECONDS -le $end ] && ! { grep -q 'Iconic' "$spy" && tail -n 2 "$spy" | grep -q 'Normal'; }; do
        sleep 0.1
    done
    stop "$spy_pid"
    grep -q 'Iconic' "$spy" || fail "openbox did not minimise window $1"
    tail -n 2 "$spy" | grep -q 'Normal' || fail "window $1 did not come back within 5 s of a minimise"
}

wait_active() { # wait_active ID SECONDS: the window manager has given that window the focus
    local end=$((SECONDS + $2))
    while [ $SECONDS -le $end ]; do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "window $1 ($(xdotool getwindowname "$1" 2>/dev/null)) did not become active within $2 s"
}

# The user brings a window to the front (as a click on its title bar would).
activate() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; wait_active "$1" 5; }

keys() { xdotool key --delay 60 "$@"; sleep 0.3; }

# Qt copies a message box's text with Ctrl+C only on Windows, so a box is known by its caption (the
# executable's file name, "zoppel"; the error box says "Zoppel"), its width and what it leaves behind.
box_width() { xwininfo -id "$1" | awk '/^ *Width:/ {print $2}'; }

# The text that a Ctrl+C in the focused control put on the clipboard.
copied() {
    xclip -selection clipboard -o 2>/dev/null || true
}

start_program() {
    (cd "$work" && exec ./zoppel) >>"$artifacts/zoppel.log" 2>&1 &
    zoppel_pid=$!
    say "zoppel started (pid $zoppel_pid)"
}

# --- Settings file checks ------------------------------------------------------------------------------

# A run stamp dd-mm-yyyy hh:nn:ss as seconds since the epoch.
stamp_seconds() {
    [[ $1 =~ ^([0-9]{2})-([0-9]{2})-([0-9]{4})\ ([0-9]{2}):([0-9]{2}):([0-9]{2})$ ]] || return 1
    date -d "${BASH_REMATCH[3]}-${BASH_REMATCH[2]}-${BASH_REMATCH[1]} ${BASH_REMATCH[4]}:${BASH_REMATCH[5]}:${BASH_REMATCH[6]}" +%s
}

# The names in the main window: Tab to the list, select all, copy; then Shift+Tab back to the draw button.
expect_names_shown() {
    local main=$1 want got
    activate "$main"
    printf '' | xclip -selection clipboard -i
    keys Tab ctrl+a ctrl+c
    got=$(copied)
    keys ctrl+End shift+Tab
    want=$(printf '%s\n' "${NAMES[@]}")
    [ "$got" = "$want" ] || fail "the main window shows '$(echo "$got" | paste -sd,)', expected '$(echo "$want" | paste -sd,)'"
}

# --- 1. First start: no settings file ------------------------------------------------------------------

say "1. first start"
start_program
main=$(wait_for "$MAIN" 20)
help=$(wait_for "$HELP" 10)
wait_active "$main" 5
shot first-start
# The class half of WM_CLASS is what the desktop entry's StartupWMClass names.
xprop -id "$main" WM_CLASS | grep -q ', "Zoppel"$' || fail "WM_CLASS is $(xprop -id "$main" WM_CLASS)"
[ ! -e "$ini" ] || fail "zoppel.ini exists after the first start, before anything was saved"

# The draw button has the focus at start-up: Enter runs the draw gate, which refuses the empty list.
keys Return
box=$(wait_for "$BOX" 10)
activate "$box"
empty_box_width=$(box_width "$box")
shot empty-list-refused
keys Return
wait_gone "$BOX" 5
[ ! -e "$ini" ] || fail "the refused empty draw touched zoppel.ini"

# openbox offers minimise on every window. Only the main window has a minimise box of its own: the help
# window comes back at once, and so does a modal window, which would leave the main window blocked with
# nothing to use.
minimised_comes_back "$help"
wait_active "$help" 5
shot help-back-after-minimise
activate "$main"
keys F2
about=$(wait_for "$ABOUT" 10)
wait_active "$about" 5
minimised_comes_back "$about"
wait_active "$about" 5
shot about-back-after-minimise
keys alt+F4
wait_gone "$ABOUT" 5
[ ! -e "$ini" ] || fail "minimising and restoring windows wrote zoppel.ini"

# The user closes the help window through the window manager (Alt+F4): that writes nothing.
activate "$help"
keys alt+F4
wait_gone "$HELP" 5
[ ! -e "$ini" ] || fail "closing the help window through the window manager wrote zoppel.ini"

# --- 2. Typing the names, closing ----------------------------------------------------------------------

say "2. names"
activate "$main"
keys Tab
for i in "${!NAMES[@]}"; do
    [ "$i" -eq 0 ] || keys Return
    xdotool type --delay 40 "${NAMES[$i]}"
done
sleep 0.3
shot names-typed
keys alt+F4
wait_exit 10
[ -f "$ini" ] || fail "closing the main window did not write zoppel.ini"
expect_names_saved
ini_get Info Help >/dev/null && fail "Info/Help was written although the help window's button was never pressed"
shot closed

# --- 3. Restart: names back, the help window again -----------------------------------------------------

say "3. restart"
start_program
main=$(wait_for "$MAIN" 20)
help=$(wait_for "$HELP" 10)
wait_active "$main" 5
shot restarted
expect_names_shown "$main"
expect_names_saved

# The user clears "Dit scherm weergeven bij opstarten" and presses "Sluiten" (focus order: Sluiten, box).
activate "$help"
keys Tab space
shot help-box-cleared
keys shift+Tab Return
wait_gone "$HELP" 5
[ "$(ini_get Info Help)" = 0 ] || fail "Info/Help is '$(ini_get Info Help || true)' after clearing the box and Sluiten, expected 0"
expect_names_saved
shot help-off

# --- 4. A draw ----------------------------------------------------------------------------------------

say "4. draw"
activate "$main"
before=$(date +%s)
keys Return
draw=$(wait_for "$DRAW" 10)
shot draw-window
[ -z "$(windows "$MAIN")" ] || fail "the main window stays visible during the draw"
run=$(ini_get Info Run) || fail "no Info/Run after the draw gate let the draw start"
run_s=$(stamp_seconds "$run") || fail "Info/Run '$run' is not dd-mm-yyyy hh:nn:ss"
after=$(date +%s)
[ "$run_s" -ge $((before - 1)) ] && [ "$run_s" -le $((after + 1)) ] ||
    fail "Info/Run '$run' is not the moment of the draw ($(date -d @"$before" '+%d-%m-%Y %T'))"
expect_names_saved
say "run stamp $run (draw window $draw)"

result=$(wait_for "$RESULT" 60)
shown_at=$SECONDS
eval "$(xdotool getwindowgeometry --shell "$result" | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
width=$WIDTH height=$HEIGHT
[ "$width" -ge 1280 ] && [ "$height" -ge 1024 ] || fail "the result window is ${width}x${height}, not the whole 1280x1024 screen"
wait_active "$result" 5
shot result-window
# Its button is usable only after ten ticks of 500 ms: an early Enter does nothing.
keys Return
sleep 0.5
[ -n "$(windows "$RESULT")" ] || fail "Enter dismissed the result window before its button became usable"
# The skip rule is off by default, and then the history is neither read nor written.
[ -z "$(section_keys SlachtOffers)" ] || fail "the draw wrote [SlachtOffers] although the skip rule is off"
while [ $((SECONDS - shown_at)) -lt 6 ]; do sleep 0.2; done
shot result-button-usable
keys Return
wait_gone "$RESULT" 5
main=$(wait_for "$MAIN" 10)
wait_gone "$DRAW" 5
sleep 1
[ -z "$(windows "$HELP")" ] || fail "the help window reopened after the draw although Info/Help is 0"
shot main-back
[ "$(ini_get Info Run)" = "$run" ] || fail "Info/Run changed after the draw: '$(ini_get Info Run || true)'"
[ "$(ini_get Info Help)" = 0 ] || fail "Info/Help changed during the draw"
expect_names_saved
expect_names_shown "$main"

# --- 5. A second draw, refused by the cool-down -------------------------------------------------------

say "5. cool-down"
activate "$main"
keys Return
box=$(wait_for "$BOX" 10)
activate "$box"
# Its two long lines make it clearly wider than the two short ones of the empty-list message.
cool_box_width=$(box_width "$box")
[ "$cool_box_width" -gt $((empty_box_width + 100)) ] ||
    fail "the box is ${cool_box_width} px wide, hardly wider than the empty-list message (${empty_box_width} px)"
shot cool-down-refused
keys Return
wait_gone "$BOX" 5
[ -z "$(windows "$DRAW")" ] || fail "a draw started during the cool-down"
[ "$(ini_get Info Run)" = "$run" ] || fail "the refused draw changed Info/Run"
expect_names_saved

# --- 6. Closing ---------------------------------------------------------------------------------------

say "6. close"
activate "$main"
keys alt+F4
wait_exit 10
expect_names_saved
[ "$(ini_get Info Run)" = "$run" ] || fail "closing changed Info/Run"
[ "$(ini_get Info Help)" = 0 ] || fail "closing changed Info/Help"
shot end
say "PASS"

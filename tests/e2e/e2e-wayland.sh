#!/usr/bin/env bash
# Drives the real zoppel binary on a Wayland compositor of its own (sway, headless), with a virtual keyboard
# and pointer, the way a person does: natively on Wayland, or as an X11 program through XWayland. sway refuses to run as root: the compositor and the
# program run as an ordinary user that the test makes and removes. Screenshots (grim), the window tree and
# a log go to the artefacts folder.
#
#   e2e-wayland.sh ZOPPEL_BINARY ARTIFACTS_DIR [wayland|xwayland]
set -euo pipefail

zoppel_built=${1:?usage: e2e-wayland.sh ZOPPEL_BINARY ARTIFACTS_DIR [wayland|xwayland]}
artifacts=${2:?usage: e2e-wayland.sh ZOPPEL_BINARY ARTIFACTS_DIR [wayland|xwayland]}
mode=${3:-wayland}
case $mode in
wayland) readonly SHELL_KIND=xdg_shell IDENTITY='example.dorvik.Zoppel' XWAYLAND=disable ;;
# Through XWayland the window class identifies the program, as the desktop entry's StartupWMClass says.
xwayland) readonly SHELL_KIND=xwayland IDENTITY='Zoppel' XWAYLAND=force ;;
*) echo "e2e-wayland: unknown mode '$mode'" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for tool in sway swaymsg grim python3 useradd userdel setpriv Xwayland; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "e2e-wayland: run as root (it makes a user of its own)" >&2; exit 1; }

readonly MAIN="Dorvik's Zoriduvuvu Programma"
readonly HELP='Help - S.O.S. - Mayday Mayday - E.H.B.O.'
readonly ABOUT='Over . . .'
readonly SETTINGS='Instellingen'
readonly LISTING='Code voor bepalen wie zoppel moet halen'
readonly DRAW='Bepaling van het slachtoffer'
readonly RESULT='Form5'
readonly BOX='zoppel'
readonly NAMES=("Anna" "Bram" "Carla")
readonly WIDTH=1280 HEIGHT=1024
readonly user=zwle2e

rm -rf "$artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/zoppel-e2e-wl.XXXXXX)
chmod 755 "$work"
ini="$work/app/zoppel.ini"
log="$artifacts/e2e.log"
step=0
sway_pid="" zoppel_pid="" made_user="" x_display=""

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
    # XWayland ends with sway; what it leaves of its display goes with the user.
    [ -z "$x_display" ] || rm -f "/tmp/.X11-unix/X${x_display#:}" "/tmp/.X${x_display#:}-lock"
    # userdel refuses while a process of the user runs: XWayland may take a moment to follow sway.
    for _ in $(seq 50); do pgrep -u "$user" >/dev/null || break; sleep 0.1; done
    [ -z "$made_user" ] || userdel -r "$user" >/dev/null 2>&1 || true
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The user, the compositor and the input devices ---------------------------------------------------

if ! id "$user" >/dev/null 2>&1; then
    useradd --create-home --user-group "$user"
    made_user=1
fi
runtime="$work/runtime"
mkdir -p "$runtime" "$work/app"
cp "$zoppel_built" "$work/app/zoppel"
cat >"$work/sway.conf" <<EOF
output HEADLESS-1 resolution ${WIDTH}x${HEIGHT}
xwayland $XWAYLAND
# What a desktop does with Alt+F4: ask the window to close.
bindsym Mod1+F4 kill
EOF
chown -R "$user:" "$runtime" "$work/app"
chmod 700 "$runtime"

# A command, not a function: started in the background, its pid is the process's own (setpriv and env exec).
# The sanitizers' settings pass through.
sanitizer_passthrough
as_user=(setpriv --reuid "$user" --regid "$(id -g "$user")" --init-groups env -i HOME="/home/$user"
         PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 "${sanitizer_env[@]}")

"${as_user[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$work/sway.conf" >>"$artifacts/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 100); do
    [ -S "$runtime/wayland-1" ] && ls "$runtime"/sway-ipc.*.sock >/dev/null 2>&1 && break
    kill -0 "$sway_pid" 2>/dev/null || fail "sway did not start (see sway.log)"
    sleep 0.1
done
swaysock=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null) || fail "sway's IPC socket did not appear"
say "sway running as $user (pid $sway_pid)"
if [ "$mode" = xwayland ]; then
    # The X server that sway starts: the display whose socket our user owns.
    for _ in $(seq 100); do
        x_display=$(find /tmp/.X11-unix -maxdepth 1 -user "$user" -name 'X*' -printf ':%f\n' | sed 's/:X/:/' | head -n1)
        [ -n "$x_display" ] && break
        sleep 0.1
    done
    [ -n "$x_display" ] || fail "sway started no XWayland"
    say "XWayland on $x_display"
fi

ipc() { "${as_user[@]}" SWAYSOCK="$swaysock" swaymsg "$@"; }

# One keyboard and one pointer for the whole run: a seat that loses its keyboard loses the program's binding.
coproc WL { exec "${as_user[@]}" python3 "$here/wlinput.py" "$WIDTH" "$HEIGHT" 2>>"$artifacts/wlinput.log"; }
read -r -t 10 ready <&"${WL[0]}" && [ "$ready" = ready ] || fail "the virtual keyboard and pointer did not start"

send() { # send COMMAND: one wlinput command, done when the compositor has it
    local reply
    echo "$*" >&"${WL[1]}"
    read -r -t 20 reply <&"${WL[0]}" || fail "no answer from wlinput to '$*'"
    [ "$reply" = ok ] || fail "wlinput: $reply"
    sleep 0.3
}
keys() { local k; for k in "$@"; do send key "$k"; done; }

# --- The window tree -----------------------------------------------------------------------------------

# One line a window: stacking (higher is nearer the top), focus, full screen, shell, app id (X11: class),
# x y w h, title.
tree() {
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
              r["x"], r["y"], r["width"], r["height"], node["name"])))
walk(json.load(sys.stdin), 0)'
}

window() { tree | awk -F'\t' -v t="$1" '$10 == t' | head -n1; } # window TITLE: its line, or nothing
field() { window "$1" | cut -f"$2"; }

shot() { # shot NAME: the screen, the window tree and the settings file as they are now
    step=$((step + 1))
    local name
    name=$(printf '%02d-%s' "$step" "$1")
    "${as_user[@]}" grim "$runtime/shot.png" 2>/dev/null && cp "$runtime/shot.png" "$artifacts/$name.png" || true
    tree >"$artifacts/$name.tree" 2>/dev/null || true
    if [ -f "$ini" ]; then cp "$ini" "$artifacts/$name.ini"; fi
}

wait_until() { # wait_until SECONDS COMMAND...: true once COMMAND is, false when the time is up
    local end=$((SECONDS + $1))
    shift
    while [ $SECONDS -le $end ]; do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }
has_focus() { [ "$(field "$1" 2)" = 1 ]; }

wait_for() { wait_until "$2" shown "$1" || fail "no window '$1' within $2 s"; }
wait_gone() { wait_until "$2" gone "$1" || fail "window '$1' still there after $2 s"; }
wait_focused() {
    wait_until "$2" has_focus "$1" ||
        fail "window '$1' does not have the focus within $2 s (focused: $(tree | awk -F'\t' '$2 == 1 {print $10}'))"
}

expect_above() { # expect_above TITLE OTHER: TITLE is on top of OTHER, where the two overlap
    local a b
    a=$(field "$1" 1) b=$(field "$2" 1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ] || fail "'$1' is not above '$2' ($(tree | cut -f1,2,10 | paste -sd';'))"
}

expect_ours() { # every window is the program's own, in the expected shell, with the desktop entry's identity
    local bad
    bad=$(tree | awk -F'\t' -v shell="$SHELL_KIND" -v id="$IDENTITY" '$4 != shell || $5 != id')
    [ -z "$bad" ] || fail "windows that are not $SHELL_KIND with identity $IDENTITY: $bad"
}

# The user moves the focus to a window, as a click on it would.
focus() { ipc "[title=\"^$(sed 's/[][().*+?^$|\\]/\\&/g' <<<"$1")\$\"]" focus >/dev/null; wait_focused "$1" 5; }

# A click on a part of the main window that the other windows do not cover: its left edge.
click_main() {
    local x y h
    x=$(field "$MAIN" 6) y=$(field "$MAIN" 7) h=$(field "$MAIN" 9)
    send click $((x + 4)) $((y + h / 2))
}

# The modal window stays on top and takes the keys, also after a click on the main window.
expect_modal_reachable() {
    click_main
    sleep 0.7
    expect_above "$1" "$MAIN"
    wait_focused "$1" 5
}

start_program() {
    # Natively, no QT_QPA_PLATFORM: with its Wayland plugin installed, Qt picks Wayland by itself.
    local display=()
    [ "$mode" = wayland ] || display=(WAYLAND_DISPLAY= DISPLAY="$x_display" QT_QPA_PLATFORM=xcb)
    (cd "$work/app" && exec "${as_user[@]}" "${display[@]}" ./zoppel) >>"$artifacts/zoppel.log" 2>&1 &
    zoppel_pid=$!
    say "zoppel started (pid $zoppel_pid)"
}

# --- 1. Start: the help window on top of the main window ----------------------------------------------

say "1. start"
start_program
wait_for "$MAIN" 20
wait_for "$HELP" 10
sleep 1
shot start
expect_ours
expect_above "$HELP" "$MAIN"
# sway gives a new window the focus; one of the program's windows has it.
[ -n "$(tree | awk -F'\t' '$2 == 1')" ] || fail "none of the program's windows has the focus at start"

# --- 2. A box, and a click on the main window while it is open ----------------------------------------

say "2. empty list refused"
focus "$MAIN"
keys Return
wait_for "$BOX" 10
expect_above "$BOX" "$MAIN"
expect_modal_reachable "$BOX"
shot box-after-click
keys Return
wait_gone "$BOX" 5
[ ! -e "$ini" ] || fail "the refused empty draw touched zoppel.ini"

# --- 3. F1 brings the help window back on top ---------------------------------------------------------

say "3. F1"
focus "$MAIN"
expect_above "$MAIN" "$HELP"
keys F1
wait_focused "$HELP" 5
expect_above "$HELP" "$MAIN"
shot help-raised
keys alt+F4
wait_gone "$HELP" 5

# --- 4. About, settings and listing: each above the main window, and reachable ------------------------

say "4. F2, settings, listing"
focus "$MAIN"
keys F2
wait_for "$ABOUT" 10
expect_above "$ABOUT" "$MAIN"
expect_modal_reachable "$ABOUT"
shot about
keys alt+F4
wait_gone "$ABOUT" 5

focus "$MAIN"
keys alt+i Return
wait_for "$SETTINGS" 10
expect_above "$SETTINGS" "$MAIN"
expect_modal_reachable "$SETTINGS"
shot settings
keys alt+F4
wait_gone "$SETTINGS" 5

focus "$MAIN"
keys alt+h Down Return
wait_for "$LISTING" 10
expect_above "$LISTING" "$MAIN"
expect_modal_reachable "$LISTING"
shot listing
keys alt+F4
wait_gone "$LISTING" 5

# --- 5. Names and a draw to the result and back --------------------------------------------------------

say "5. draw"
focus "$MAIN"
keys Tab
for i in "${!NAMES[@]}"; do
    [ "$i" -eq 0 ] || keys Return
    send type "${NAMES[$i]}"
done
shot names-typed
keys shift+Tab Return
wait_for "$DRAW" 10
[ -z "$(window "$MAIN")" ] || fail "the main window stays on screen during the draw"
expect_names_saved
wait_for "$RESULT" 60
shown_at=$SECONDS
[ "$(field "$RESULT" 3)" = 1 ] || fail "the result window is not full screen"
[ "$(field "$RESULT" 8)x$(field "$RESULT" 9)" = "${WIDTH}x${HEIGHT}" ] ||
    fail "the result window is $(field "$RESULT" 8)x$(field "$RESULT" 9), not the whole screen"
wait_focused "$RESULT" 5
shot result
while [ $((SECONDS - shown_at)) -lt 6 ]; do sleep 0.2; done
keys Return
wait_gone "$RESULT" 5
wait_for "$MAIN" 10
wait_gone "$DRAW" 5
# The help flag is still set, so the help window opens again, on top.
wait_for "$HELP" 10
sleep 1
expect_above "$HELP" "$MAIN"
shot back

# --- 6. Close with the names saved ---------------------------------------------------------------------

say "6. close"
focus "$MAIN"
keys alt+F4
wait_exit 10
expect_names_saved
say "PASS"

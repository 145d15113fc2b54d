#!/usr/bin/env bash
# The session ends while names are typed and not yet saved: logout or shutdown (SIGTERM), a closed terminal
# (SIGHUP), Ctrl+C in the terminal (SIGINT). One run of the real program for each, on an X server of its
# own: afterwards the names are in zoppel.ini, as a close of the main window leaves them, and the program
# has ended. Screenshots, each run's zoppel.ini and a log go to the artefacts folder.
#
#   session-end.sh ZOPPEL_BINARY ARTIFACTS_DIR
set -uo pipefail

zoppel_built=${1:?usage: session-end.sh ZOPPEL_BINARY ARTIFACTS_DIR}
artifacts=${2:?usage: session-end.sh ZOPPEL_BINARY ARTIFACTS_DIR}

for tool in Xvfb openbox xdotool xprop xclip import; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh test)" >&2; exit 77; }
done

readonly MAIN="^Dorvik's Zoriduvuvu Programma\$"
readonly NAMES=("Anna" "Bram" "Chloë de Wit")
readonly PRESET=$'[Info]\r\nHelp=0\r\n[Instellingen]\r\nWachttijd=20\r\n'

rm -rf "$artifacts"
mkdir -p "$artifacts"
log="$artifacts/session-end.log"
work=$(mktemp -d /tmp/zoppel-session-end.XXXXXX)
xvfb_pid="" openbox_pid="" zoppel_pid=""

note() { printf '%s %s\n' "$(date +%T)" "$*" | tee -a "$log" >&2; }

end_process() { # end_process PID: one process this script started, by its id
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null && { timeout 5 tail --pid="$1" -f /dev/null || kill -9 "$1" 2>/dev/null; }
    wait "$1" 2>/dev/null
    return 0
}

finish() {
    end_process "$zoppel_pid"
    end_process "$openbox_pid"
    end_process "$xvfb_pid"
    rm -rf "$work"
}
trap finish EXIT

# The X server picks a free display itself and tells its number once it accepts connections.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >>"$artifacts/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { note "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >>"$artifacts/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
note "X server on $DISPLAY, openbox (pid $openbox_pid)"

export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME SESSION_MANAGER

# The keys of [Deelnemers], in file order.
saved_names() {
    [ -f "$1" ] || return 0
    tr -d '\r' <"$1" | awk '/^\[/ { inside = ($0 == "[Deelnemers]"); next } inside && /=/ { sub(/=.*/, ""); print }'
}

main_window() { # main_window SECONDS: the id of the program's main window once it is on screen
    local id
    for _ in $(seq $(($1 * 10))); do
        id=$(xdotool search --onlyvisible --pid "$zoppel_pid" --name "$MAIN" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# One run: start, type the names into the names field, send the signal, then look at the file.
session_ends_with() {
    local signal=$1 dir="$work/$1" window typed want got rc
    mkdir -p "$dir"
    cp "$zoppel_built" "$dir/zoppel"
    printf '%s' "$PRESET" >"$dir/zoppel.ini"
    (cd "$dir" && exec ./zoppel) >>"$artifacts/zoppel-$signal.log" 2>&1 &
    zoppel_pid=$!
    window=$(main_window 20) || { note "$signal: FAIL, no main window"; return 1; }
    xdotool windowactivate --sync "$window" >/dev/null 2>&1
    # The draw button has the focus at start; Tab goes on to the names field.
    xdotool key --delay 80 Tab
    for i in "${!NAMES[@]}"; do
        [ "$i" -eq 0 ] || xdotool key --delay 80 Return
        xdotool type --delay 40 "${NAMES[$i]}"
    done
    sleep 0.3
    printf '' | xclip -selection clipboard -i
    xdotool key --delay 80 ctrl+a ctrl+c ctrl+End
    typed=$(xclip -selection clipboard -o 2>/dev/null)
    want=$(printf '%s\n' "${NAMES[@]}")
    import -window root "$artifacts/$signal-typed.png" 2>/dev/null
    [ "$typed" = "$want" ] || { note "$signal: FAIL, the names field holds '${typed//$'\n'/,}'"; return 1; }
    [ -z "$(saved_names "$dir/zoppel.ini")" ] || { note "$signal: FAIL, names saved before the signal"; return 1; }

    kill -s "$signal" "$zoppel_pid"
    if timeout 10 tail --pid="$zoppel_pid" -f /dev/null; then
        wait "$zoppel_pid"
        rc=$?
        zoppel_pid=""
    else
        note "$signal: FAIL, still running 10 s after the signal"
        import -window root "$artifacts/$signal-still-running.png" 2>/dev/null
        end_process "$zoppel_pid"
        zoppel_pid=""
        cp "$dir/zoppel.ini" "$artifacts/$signal.ini"
        return 1
    fi
    cp "$dir/zoppel.ini" "$artifacts/$signal.ini"
    got=$(saved_names "$dir/zoppel.ini")
    [ "$got" = "$want" ] || { note "$signal: FAIL, ended (exit $rc) and [Deelnemers] holds '${got//$'\n'/,}'"; return 1; }
    tr -d '\r' <"$dir/zoppel.ini" | grep -qx 'Wachttijd=20' || { note "$signal: FAIL, the other settings are gone"; return 1; }
    note "$signal: names saved, ended (exit $rc)"
}

failed=0
for signal in TERM HUP INT; do
    session_ends_with "$signal" || failed=$((failed + 1))
done
note "$failed of 3 runs failed"
[ "$failed" -eq 0 ]

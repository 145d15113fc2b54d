#!/usr/bin/env bash
# The session ends while names are typed and not yet saved: logout or shutdown (SIGTERM), a closed terminal
# (SIGHUP), Ctrl+C in the terminal (SIGINT). One run of the real program for each, on an X server of its
# own: afterwards the names are in zoppel.ini, as a close of the main window leaves them, and the program
# has ended. SIGTERM also comes with the settings window, the cool-down box or the draw open, to a
# colleague's copy in a read-only program folder, and with a read-only file, whose refused save the
# program explains on standard error before it ends. Screenshots,
# each run's zoppel.ini and a log go to the artefacts folder.
#
#   session-end.sh ZOPPEL_BINARY ARTIFACTS_DIR
set -uo pipefail

zoppel_built=${1:?usage: session-end.sh ZOPPEL_BINARY ARTIFACTS_DIR}
artifacts=${2:?usage: session-end.sh ZOPPEL_BINARY ARTIFACTS_DIR}

for tool in Xvfb openbox xdotool xprop xclip import; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps.sh test)" >&2; exit 77; }
done

readonly MAIN="^Dorvik's Zoriduvuvu Programma\$"
readonly NAMES=("Anna" "Bram" "Chloe de Wit")
readonly PRESET=$'[Info]\r\nHelp=0\r\n[Instellingen]\r\nWachttijd=20\r\n'

rm -rf "$artifacts"
mkdir -p "$artifacts"
log="$artifacts/session-end.log"
work=$(mktemp -d /tmp/zoppel-session-end.XXXXXX)
xvfb_pid="" openbox_pid="" zoppel_pid=""

note() { printf '%s %s\n' "$(date +%T)" "$*" | tee -a "$log" >&2; }

# section_keys and stop come from here.
# shellcheck source=tests/e2e/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The colleagues zus1 (owns the settings file) and zus2, in the group zusgrp; made only when root runs
# this. The multi-user Qt test makes the same users: the lock keeps the two apart.
users_made=""
make_users() {
    exec 9>/tmp/zoppel-test-users-zus.lock
    flock 9
    remove_users
    users_made=yes
    groupadd zusgrp && useradd --no-create-home --gid zusgrp --shell /usr/sbin/nologin zus1 &&
        useradd --no-create-home --gid zusgrp --shell /usr/sbin/nologin zus2
}
remove_users() {
    local user
    for user in zus1 zus2; do ! id "$user" >/dev/null 2>&1 || userdel "$user"; done
    ! getent group zusgrp >/dev/null || groupdel zusgrp
}

finish() {
    stop "$zoppel_pid"
    stop "$openbox_pid"
    stop "$xvfb_pid"
    [ -z "$users_made" ] || remove_users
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

main_window() { # main_window SECONDS: the id of the program's main window once it is on screen
    local id
    for _ in $(seq $(($1 * 10))); do
        id=$(xdotool search --onlyvisible --pid "$zoppel_pid" --name "$MAIN" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

open_window() { # open_window PATTERN KEYS...: presses the keys, then waits for the program's window
    local pattern=$1
    shift
    xdotool key --delay 80 "$@"
    for _ in $(seq 100); do
        xdotool search --onlyvisible --pid "$zoppel_pid" --name "$pattern" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# One run: start, type the names into the names field, send the signal, then look at the file. The set-up:
#   writable       the names field has the focus
#   read-only      the file has no owner write bit: the save is refused, the reason goes to standard
#                  error, and the program ends all the same
#   settings-open  the settings window is open, modal, over the main window
#   box-open       the cool-down's message box is open (the last draw was a moment ago)
#   draw-running   the draw window steps through the names (the draw gate has saved them already)
#   colleague      zus2 runs the program from a read-only program folder (root:zusgrp 2555) whose
#                  zoppel.ini belongs to zus1 (zusgrp, 0664): the file keeps its owner, group and mode
session_ends_with() {
    local signal=$1 setup=${2:-writable} run="$1${2:+-$2}" dir window typed want got rc as=()
    dir="$work/$run"
    ini="$dir/zoppel.ini"
    mkdir -p "$dir"
    cp "$zoppel_built" "$dir/zoppel"
    printf '%s' "$PRESET" >"$dir/zoppel.ini"
    [ "$setup" != read-only ] || chmod 0444 "$dir/zoppel.ini"
    [ "$setup" != box-open ] || sed -i "s/^Help=0\r\$/&\nRun=$(date '+%d-%m-%Y %H:%M:%S')\r/" "$dir/zoppel.ini"
    if [ "$setup" = colleague ]; then
        chmod 0755 "$work"
        mkdir -p "$dir/home"
        chown zus2:zusgrp "$dir/home"
        chmod 0700 "$dir/home"
        chown zus1:zusgrp "$dir/zoppel.ini"
        chmod 0664 "$dir/zoppel.ini"
        chown root:zusgrp "$dir"
        chmod 2555 "$dir"
        as=(setpriv --reuid "$(id -u zus2)" --regid "$(getent group zusgrp | cut -d: -f3)" --clear-groups
            env HOME="$dir/home" XDG_RUNTIME_DIR="$dir/home")
    fi
    (cd "$dir" && exec "${as[@]}" ./zoppel) >>"$artifacts/zoppel-$run.log" 2>&1 &
    zoppel_pid=$!
    window=$(main_window 20) || { note "$run: FAIL, no main window"; return 1; }
    for _ in $(seq 50); do
        xdotool windowactivate --sync "$window" >/dev/null 2>&1
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && break
        sleep 0.1
    done
    # The draw button has the focus at start; Tab goes on to the names field. On a busy machine a key
    # can go astray: the field is emptied and typed again, three times at most. An empty copy means the
    # focus is elsewhere, where a Return would start a draw: no second try then.
    want=$(printf '%s\n' "${NAMES[@]}")
    xdotool key --delay 80 Tab
    for attempt in 1 2 3; do
        for i in "${!NAMES[@]}"; do
            [ "$i" -eq 0 ] || xdotool key --delay 80 Return
            xdotool type --delay 40 "${NAMES[$i]}"
        done
        sleep 0.3
        printf '' | xclip -selection clipboard -i
        xdotool key --delay 80 ctrl+a ctrl+c
        typed=$(xclip -selection clipboard -o 2>/dev/null)
        [ "$typed" = "$want" ] && break
        note "$run: typing attempt $attempt left '${typed//$'\n'/,}' in the names field"
        [ -n "$typed" ] || break
        xdotool key --delay 80 Delete
    done
    xdotool key --delay 80 ctrl+End
    import -window root "$artifacts/$run-typed.png" 2>/dev/null
    [ "$typed" = "$want" ] || { note "$run: FAIL, the names field holds '${typed//$'\n'/,}'"; return 1; }
    case $setup in
    settings-open)
        open_window '^Instellingen$' alt+i Return || { note "$run: FAIL, the settings window did not open"; return 1; } ;;
    box-open)
        open_window '^zoppel$' shift+Tab Return || { note "$run: FAIL, the cool-down box did not open"; return 1; } ;;
    draw-running)
        open_window '^Bepaling van het slachtoffer$' shift+Tab Return || { note "$run: FAIL, no draw window"; return 1; } ;;
    esac
    import -window root "$artifacts/$run-before-signal.png" 2>/dev/null
    [ "$setup" = draw-running ] || [ -z "$(section_keys Deelnemers)" ] ||
        { note "$run: FAIL, names saved before the signal"; return 1; }

    kill -s "$signal" "$zoppel_pid"
    if timeout 10 tail --pid="$zoppel_pid" -f /dev/null; then
        wait "$zoppel_pid"
        rc=$?
        zoppel_pid=""
    else
        note "$run: FAIL, still running 10 s after the signal"
        import -window root "$artifacts/$run-still-running.png" 2>/dev/null
        stop "$zoppel_pid"
        zoppel_pid=""
        cp "$dir/zoppel.ini" "$artifacts/$run.ini"
        return 1
    fi
    cp "$dir/zoppel.ini" "$artifacts/$run.ini"
    if [ "$setup" = read-only ]; then
        printf '%s' "$PRESET" | cmp -s - "$dir/zoppel.ini" || { note "$run: FAIL, the read-only file was changed"; return 1; }
        grep -q "Unable to write to .*zoppel.ini" "$artifacts/zoppel-$run.log" ||
            { note "$run: FAIL, ended (exit $rc) without saying on standard error why the save failed"; return 1; }
        note "$run: the refused save said why on standard error, ended (exit $rc)"
        return 0
    fi
    got=$(section_keys Deelnemers)
    [ "$got" = "$want" ] || { note "$run: FAIL, ended (exit $rc) and [Deelnemers] holds '${got//$'\n'/,}'"; return 1; }
    tr -d '\r' <"$dir/zoppel.ini" | grep -qx 'Wachttijd=20' || { note "$run: FAIL, the other settings are gone"; return 1; }
    if [ "$setup" = colleague ]; then
        got=$(stat -c '%U:%G %a' "$dir/zoppel.ini")
        [ "$got" = "zus1:zusgrp 664" ] || { note "$run: FAIL, the names are saved, but the file is now $got"; return 1; }
    fi
    note "$run: names saved, ended (exit $rc)"
}

failed=0
runs=0
for signal in TERM HUP INT; do
    runs=$((runs + 1))
    session_ends_with "$signal" || failed=$((failed + 1))
done
for setup in read-only settings-open box-open draw-running; do
    runs=$((runs + 1))
    session_ends_with TERM "$setup" || failed=$((failed + 1))
done
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && make_users; then
    runs=$((runs + 1))
    session_ends_with TERM colleague || failed=$((failed + 1))
else
    note "TERM-colleague: not run, it needs root to make the test users"
fi
note "$failed of $runs runs failed"
[ "$failed" -eq 0 ]

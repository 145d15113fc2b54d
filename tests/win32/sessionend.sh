#!/usr/bin/env bash
# The session's end reaches a Windows program's handler, and a second one ends a program whose handler hangs.
# Wine turns a SIGINT of the program's process into the console's Ctrl+C event.
#
#   sessionend.sh SESSIONEND_CHILD_EXE      (with WINEPREFIX set)
set -euo pipefail
exe=${1:?usage: sessionend.sh SESSIONEND_CHILD_EXE}

work=$(mktemp -d /tmp/zoppel-sessionend.XXXXXX)
pid=""
cleanup() { [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

wait_for() { # wait_for TEXT: until the program has said TEXT (on a line ended CR LF), 20 s at most
    for _ in $(seq 200); do tr -d '\r' <"$work/out" | grep -qx "$1" && return 0; sleep 0.1; done
    fail "the program never said '$1': $(cat "$work/out")"
}
ended_within() { # ended_within SECONDS: sets $status
    for _ in $(seq $(($1 * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "still running $1 s after the event"
    status=0
    wait "$pid" || status=$?
    pid=""
}

wine "$exe" save >"$work/out" 2>&1 &
pid=$!
wait_for ready
kill -INT "$pid"
ended_within 10
wait_for saved
[ "$status" -eq 0 ] || fail "exit code $status after the handler's save"
echo "PASS: the handler ran from the event loop and ended the program"

wine "$exe" hang >"$work/out" 2>&1 &
pid=$!
wait_for ready
kill -INT "$pid"
wait_for hanging
kill -INT "$pid"
ended_within 10
tr -d '\r' <"$work/out" | grep -qx saved && fail "the handler that hangs went on"
echo "PASS: the second event ended the program whose handler hangs (exit code $status)"

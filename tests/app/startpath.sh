#!/usr/bin/env bash
# The real program finds its own zoppel.ini whatever its folder is called and wherever it is started from,
# never another one, and saves the names when the session ends under it (SIGTERM, SIGHUP, SIGINT).
#
#   startpath.sh ZOPPEL_BINARY
set -euo pipefail
zoppel=${1:?usage: startpath.sh ZOPPEL_BINARY}
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d /tmp/zoppel-startpath.XXXXXX)
pid=""
cleanup() { [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts the program from CWD, waits until its window set is up, sends SIGNAL and waits for the end.
run_until_signal() { # run_until_signal CWD SIGNAL COMMAND...
    local cwd=$1 signal=$2
    shift 2
    (cd "$cwd" && exec "$@") 2>"$work/stderr" &
    pid=$!
    sleep 1.5
    kill -0 "$pid" 2>/dev/null || fail "the program ended by itself: $(cat "$work/stderr")"
    kill "-$signal" "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "still running 10 s after SIG$signal"
    wait "$pid" || fail "exit code $? after SIG$signal"
    pid=""
}

# A folder whose name is not UTF-8 (Latin-1 "café"), started from another folder that holds a zoppel.ini
# of its own. The program's file is written with LF line ends, so the save (CR LF) shows in its bytes.
folder="$work/caf$(printf '\xe9')"
mkdir -p "$folder" "$work/elsewhere"
cp "$zoppel" "$folder/zoppel"
decoy=$'[Deelnemers]\nNiet=Niet\n'
for signal in TERM HUP INT; do
    printf '[Info]\nHelp=0\n[Deelnemers]\nAnna=Anna\nBram=Bram\n' >"$folder/zoppel.ini"
    printf '%s' "$decoy" >"$work/elsewhere/zoppel.ini"
    run_until_signal "$work/elsewhere" "$signal" "$folder/zoppel"
    printf '[Info]\r\nHelp=0\r\n[Deelnemers]\r\nAnna=Anna\r\nBram=Bram\r\n' >"$work/expected"
    cmp -s "$folder/zoppel.ini" "$work/expected" || fail "SIG$signal: the names were not saved to the program's own file"
    [ "$(cat "$work/elsewhere/zoppel.ini")" = "$(printf '%s' "$decoy")" ] || fail "SIG$signal: the file in the starting folder was written"
    [ "$(ls -A "$work/elsewhere")" = "zoppel.ini" ] || fail "SIG$signal: files appeared in the starting folder"
    echo "SIG$signal: names saved to the program's own file in a folder named in Latin-1"
done

# The program folder renamed while the program runs: the names go beside the executable, in its new place.
moved="$work/verhuisd"
printf '[Info]\nHelp=0\n[Deelnemers]\nAnna=Anna\nBram=Bram\n' >"$folder/zoppel.ini"
(cd "$work/elsewhere" && exec "$folder/zoppel") 2>"$work/stderr" &
pid=$!
sleep 1.5
mv "$folder" "$moved"
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid" || fail "exit code $? after the folder was renamed: $(cat "$work/stderr")"
pid=""
cmp -s "$moved/zoppel.ini" "$work/expected" || fail "renamed folder: the names were not saved beside the executable"
! grep -q "Unable" "$work/stderr" || fail "renamed folder: $(cat "$work/stderr")"
mv "$moved" "$folder"
echo "renamed folder: names saved beside the executable in its new place"

# Without /proc the program can't tell its folder: it says so, and writes nothing anywhere.
if ldd "$zoppel" 2>/dev/null | grep -q libasan; then
    echo "unknown folder: skipped (the sanitizer's runtime needs /proc itself)"
elif unshare -m true 2>/dev/null; then
    rm -f "$work/elsewhere/zoppel.ini" "$folder/zoppel.ini"
    run_until_signal "$work/elsewhere" TERM unshare -m sh -c 'mount -t tmpfs none /proc && exec "$0"' "$folder/zoppel"
    grep -q "can't be found" "$work/stderr" || fail "no word of the unknown folder: $(cat "$work/stderr")"
    [ -z "$(ls -A "$work/elsewhere")" ] || fail "a file was written in the starting folder"
    [ "$(ls -A "$folder")" = "zoppel" ] || fail "a file was written beside the program"
    echo "unknown folder: said so on standard error, wrote nothing"
else
    echo "unknown folder: skipped (no mount namespace here)"
fi

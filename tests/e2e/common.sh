# What the end-to-end tests share. Expects $ini, the settings file's path, the names the test typed in
# NAMES, $zoppel_pid, and the functions say and fail.

ini_get() { # ini_get SECTION KEY: the value, or nothing (exit 1) when the entry is absent
    [ -f "$ini" ] || return 1
    awk -v sec="$1" -v key="$2" '
        { sub(/\r$/, "") }
        /^\[.*\]$/ { insec = (tolower(substr($0, 2, length($0) - 2)) == tolower(sec)); next }
        insec && index($0, "=") > 0 && tolower(substr($0, 1, index($0, "=") - 1)) == tolower(key) {
            print substr($0, index($0, "=") + 1); found = 1; exit }
        END { exit !found }' "$ini"
}

section_keys() { # section_keys SECTION: its keys in file order, one a line
    [ -f "$ini" ] || return 0
    awk -v sec="$1" '
        { sub(/\r$/, "") }
        /^\[.*\]$/ { insec = (tolower(substr($0, 2, length($0) - 2)) == tolower(sec)); next }
        insec && index($0, "=") > 0 { print substr($0, 1, index($0, "=") - 1) }' "$ini"
}

expect_names_saved() {
    local want got
    want=$(printf '%s\n' "${NAMES[@]}")
    got=$(section_keys Deelnemers)
    [ "$got" = "$want" ] || fail "[Deelnemers] holds '$(echo "$got" | paste -sd,)', expected '$(echo "$want" | paste -sd,)'"
    local name
    for name in "${NAMES[@]}"; do
        [ "$(ini_get Deelnemers "$name")" = "$name" ] || fail "[Deelnemers] $name= has not the name as its value"
    done
    grep -q $'\r$' "$ini" || fail "zoppel.ini lines do not end in CR LF"
}

stop() { # stop PID: end one process we started, by its id, and reap it
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

wait_exit() { # wait_exit SECONDS: the program ends by itself, with exit code 0
    local end=$((SECONDS + $1)) rc=0
    while [ $SECONDS -le $end ]; do
        if ! kill -0 "$zoppel_pid" 2>/dev/null; then
            wait "$zoppel_pid" || rc=$?
            zoppel_pid=""
            [ $rc -eq 0 ] || fail "zoppel ended with exit code $rc"
            say "zoppel ended (exit 0)"
            return 0
        fi
        sleep 0.1
    done
    fail "zoppel did not end within $1 s"
}

sanitizer_passthrough() { # fills the array sanitizer_env with the sanitizers' settings, for a command under env -i
    # A sanitized build is judged by the same rules there. A leak of a library that is unloaded before the
    # report shows its frames only when malloc unwinds slowly, and only then can its suppression
    # (scripts/lsan.supp) find it.
    sanitizer_env=()
    local var
    for var in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
        [ -z "${!var:-}" ] || sanitizer_env+=("$var=${!var}")
    done
    [ -z "${ASAN_OPTIONS:-}" ] || sanitizer_env[0]="ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0"
}

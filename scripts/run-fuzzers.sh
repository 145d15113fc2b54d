#!/usr/bin/env bash
# Runs every fuzz target of a ZOPPEL_FUZZ build for a bounded time each and prints its executions.
# Usage: scripts/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# New inputs go to BUILD_DIR/fuzz-corpus/<target>; the repo's seeds and kept crash inputs are read only.
# A crash leaves its input in BUILD_DIR/fuzz-artifacts/<target>/; keep it in fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(inidocument datetime convertinteger)

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

status=0
summary=()
for t in "${targets[@]}"; do
    corpus="$build/fuzz-corpus/$t"
    artifacts="$build/fuzz-artifacts/$t"
    log="$build/fuzz-$t.log"
    mkdir -p "$corpus" "$artifacts"
    echo "== fuzz_$t for ${seconds}s"
    # A target without kept crash inputs has no regressions folder: git keeps no empty folders.
    inputs=("$corpus" "fuzz/corpus/$t")
    [ -d "fuzz/regressions/$t" ] && inputs+=("fuzz/regressions/$t")
    if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "${inputs[@]}" >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
        status=1
        tail -n 40 "$log"
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    summary+=("fuzz_$t: ${runs:-?} executions in ${seconds}s, corpus $(ls "$corpus" | wc -l) inputs, $result")
done
printf '%s\n' "${summary[@]}"
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, coverage, address and undefined-
# behaviour sanitisers) in a build directory of their own and runs each for the given
# number of seconds (default 60): first every kept regression input as a plain input,
# then fuzzing from the seed corpus. Fails when any target finds something; the input
# that did it is left under <build>/findings/.
#
# Usage: scripts/fuzz.sh [seconds]
# Prints, per target: executions, executions per second (one core each) and findings.
# Environment: ZK_FUZZ_BUILD (build directory, default build-fuzz), ZK_FUZZ_JOBS (compile
# jobs and targets run at once, default every core), ZK_FUZZ_TARGETS (a subset, by name,
# separated by spaces).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${ZK_FUZZ_BUILD:-$here/build-fuzz}
jobs=${ZK_FUZZ_JOBS:-$(nproc)}
fuzzdir=$here/tests/fuzz
# Every target, one a line; a new target is added here.
targets=(
    cloud_records
    wav_header
    data_url_image
    preferences_file
    shortcut_json
    settings_file
    release_feed
    release_archive
    realtime_events
    chat_completion
    activity_summary
    style_learning_log
    x11_property
)
if [ -n "${ZK_FUZZ_TARGETS:-}" ]; then read -ra targets <<<"$ZK_FUZZ_TARGETS"; fi

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
# -O1 with line tables only: the sanitisers' reports keep file and line, and the build
# takes a fraction of the time a full debug-info build does.
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
    -DZK_FUZZ=ON -DZK_BUILD_TESTS=OFF)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" "${generator[@]}" "${configure[@]}"
else
    cmake -S "$here" -B "$build" "${configure[@]}" >/dev/null
fi
cmake --build "$build" --target zk_fuzzers --parallel "$jobs"

# A smaller quarantine and no fill of fresh blocks: the file targets allocate a lot per
# input, and the full defaults cost them more than half their speed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:quarantine_size_mb=32:max_malloc_fill_size=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

mkdir -p "$build/findings" "$build/logs"

# Runs one target; its output goes to <build>/logs/<target>.log.
run_target() {
    local name=$1
    local binary=$build/tests/fuzz/fuzz_$name
    local log=$build/logs/$name.log
    local corpus=$build/corpus/$name
    local seeds=$fuzzdir/corpus/$name
    local regressions=$fuzzdir/regressions/$name
    local dict=()
    mkdir -p "$corpus"
    if [ -f "$fuzzdir/$name.dict" ]; then dict=(-dict="$fuzzdir/$name.dict"); fi
    : >"$log"
    local kept=()
    if [ -d "$regressions" ]; then
        mapfile -t kept < <(find "$regressions" -type f | sort)
    fi
    if [ ${#kept[@]} -gt 0 ]; then
        echo "== $name: ${#kept[@]} kept regression input(s)" >>"$log"
        if ! "$binary" "${kept[@]}" >>"$log" 2>&1; then
            echo "== $name: a kept regression input fails" >>"$log"
            return 1
        fi
    fi
    local inputs=("$corpus" "$seeds")
    if [ -d "$regressions" ]; then inputs+=("$regressions"); fi
    echo "== $name: fuzzing for ${seconds}s" >>"$log"
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name-" "${dict[@]}" "${inputs[@]}" >>"$log" 2>&1
}

# The targets run side by side, at most $jobs at once; each leaves its exit status in
# <build>/logs/<target>.status.
running=0
for name in "${targets[@]}"; do
    if [ ! -x "$build/tests/fuzz/fuzz_$name" ]; then
        echo "fuzz: no target $name" >&2
        exit 2
    fi
    rm -f "$build/logs/$name.status"
    find "$build/findings" -maxdepth 1 -name "$name-*" | wc -l >"$build/logs/$name.kept"
    (
        set +e
        run_target "$name"
        echo $? >"$build/logs/$name.status"
    ) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

failed=()
summary=()
for name in "${targets[@]}"; do
    result=FOUND
    if [ "$(cat "$build/logs/$name.status" 2>/dev/null)" = 0 ]; then result=clean; else failed+=("$name"); fi
    log=$build/logs/$name.log
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
    # The inputs this run left under findings/ (libFuzzer stops at the first one).
    before=$(cat "$build/logs/$name.kept" 2>/dev/null || echo 0)
    found=$(( $(find "$build/findings" -maxdepth 1 -name "$name-*" | wc -l) - before ))
    if [ "$result" = FOUND ] && [ "$found" -eq 0 ]; then found="1?"; fi
    summary+=("$(printf '%-20s %-6s %12s executions %9s exec/s %4s findings' "$name" "$result" "${runs:-?}" \
        "${rate:-?}" "$found")")
    if [ "$result" = FOUND ]; then
        echo "---- $name ($log)"
        tail -n 60 "$log"
    fi
done

echo "fuzz: ${seconds}s per target"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]} (logs above; new failing inputs are kept under $build/findings/)" >&2
    exit 1
fi

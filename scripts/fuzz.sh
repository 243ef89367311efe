#!/usr/bin/env bash
# Fuzzes every parser of outside bytes: builds the `fuzz` preset, then runs
# each libFuzzer target for the given seconds (default 60) and prints its
# executions and any crash, hang or leak file it wrote.
#
#   scripts/fuzz.sh [seconds] [target...]      e.g. scripts/fuzz.sh 600 ical vcard
#   FUZZ_JOBS=2 scripts/fuzz.sh 600            two targets at a time
#   FUZZ_LEAKS=1 scripts/fuzz.sh 600           also look for leaks after each
#                                              input (about ten times slower;
#                                              the test command's corpus replay
#                                              checks for leaks either way)
#
# Each target starts from its seeds in fuzz/corpus/<target>/ and keeps what it
# finds in build/fuzz/corpus/<target>/ (not in the repository). A crash file
# reproduces with the target and the file:
#   build/fuzz/fuzz/fuzz_<target> build/fuzz/crashes/<target>/crash-…
set -euo pipefail

cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
jobs="${FUZZ_JOBS:-1}"
leaks="${FUZZ_LEAKS:-0}"

all_targets=(attributed_body date_phrase vcard ical judgment_reply extracted_action settings
             defaults_file backend_rows phone_number keyword_tier)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

./scripts/bootstrap.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j3 --target "${targets[@]/#/fuzz_}"

build=build/fuzz
# Readable stacks in crash reports when a symbolizer is installed.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && command -v llvm-symbolizer >/dev/null; then
    export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"
fi
run_target() {
    local name="$1"
    local work="$build/corpus/$name" crashes="$build/crashes/$name" log="$build/logs/$name.log"
    mkdir -p "$work" "$crashes" "$(dirname "$log")"
    # -timeout: an input that runs longer than 5 s counts as a hang (repeat
    # expansion in libical takes up to half a second per event on a busy
    # machine).
    "$build/fuzz/fuzz_$name" "$work" "fuzz/corpus/$name" \
        -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=4096 -detect_leaks="$leaks" \
        -artifact_prefix="$crashes/" -print_final_stats=1 >"$log" 2>&1 || true
    local runs rate found
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    found=$(find "$crashes" -type f | sort | tr '\n' ' ')
    printf '%-18s %12s execs %8s/s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "${found:-no crash}"
}

printf '%-18s %12s %14s  %s\n' target executions rate findings
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    run_target "$name" &
done
wait

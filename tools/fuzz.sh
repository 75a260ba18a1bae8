#!/usr/bin/env bash
# A long fuzzing campaign: every target for SECONDS (default 600) on JOBS
# parallel jobs (default: all cores), in the sanitizer build, with a corpus
# kept under build/asan/fuzz/corpus. Logs and any crash inputs go to
# build/asan/fuzz/campaign/.
#   tools/fuzz.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
jobs="${2:-$(nproc)}"
cmake --preset asan >/dev/null
cmake --build --preset asan
build="$(pwd)/build/asan/fuzz"
"$build/make_seeds" "$build/seeds" >/dev/null
for entry in verify_buffer:archive verify_elements:elements load_file:archive dump_pack:archive; do
    name="${entry%%:*}"
    seeds="${entry##*:}"
    # The tool's target also starts from the golden archives and their JSON.
    more=()
    [ "$name" = dump_pack ] && more=("$(pwd)/tests/golden/archives")
    work="$build/campaign/$name"
    mkdir -p "$build/corpus/$name" "$work"
    echo "== $name for ${seconds}s on $jobs jobs (logs in $work)"
    (cd "$work" && "$build/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -jobs="$jobs" -workers="$jobs" -artifact_prefix="$work/" \
        "$build/corpus/$name" "$build/seeds/$seeds" "${more[@]}")
    grep -h "stat::number_of_executed_units\|DONE" "$work"/fuzz-*.log || true
done

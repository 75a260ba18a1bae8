#!/usr/bin/env bash
# A long fuzzing campaign: every target for SECONDS (default 600) each, in the
# sanitizer build, with a persistent corpus under build/asan/fuzz/corpus.
#   tools/fuzz.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
jobs="${2:-$(nproc)}"
cmake --preset asan >/dev/null
cmake --build --preset asan
build=build/asan/fuzz
"$build/make_seeds" "$build/seeds" >/dev/null
for entry in verify_buffer:archive verify_elements:elements load_file:archive; do
    name="${entry%%:*}"
    seeds="${entry##*:}"
    mkdir -p "$build/corpus/$name"
    echo "== $name for ${seconds}s on $jobs jobs"
    "$build/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -jobs="$jobs" -workers="$jobs" -artifact_prefix="$build/$name-" \
        "$build/corpus/$name" "$build/seeds/$seeds"
done

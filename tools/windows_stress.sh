#!/usr/bin/env bash
# A Windows test under load: tools/dev.sh windows-stress RUNS [SUBJECT]
# builds the Windows cross build and runs SUBJECT RUNS times under Wine, one
# run after another: a test program (concurrency_tests, the default, runs as
# concurrency_tests.exe) or a test of ctest's that is no program of its own
# (tool_round_trip_golden: the dizarev tool's processes and pipes, run by
# ctest as the windows preset runs it), while
#   - every core but two is kept busy by a loop of its own, and
#   - the other Windows test programs run beside it, each again and again,
#     under the same Wine server (as `ctest -j8` runs them together),
# then prints, for each program, how many of its runs passed, failed or
# stalled (no finish within STRESS_BOUND seconds, default 300: the windows
# test preset's timeout), with what its
# first failure said. Each program's first failed or stalled output is kept
# in build/windows/stress/. The exit status is 1 if any run did not pass.
# Called by tools/dev.sh, which has set up Wine's prefix and built.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:?usage: tools/dev.sh windows-stress RUNS [SUBJECT]}"
subject="${2:-concurrency_tests}"
: "${WINEPREFIX:?the Wine prefix is set up by tools/dev.sh: run tools/dev.sh windows-stress RUNS}"
bound="${STRESS_BOUND:-300}"
bin="$PWD/build/windows/bin"
wine="$PWD/tools/wine.sh"  # Wine as ctest runs it
out="$PWD/build/windows/stress"
companions=(unit_tests cpp_tests fault_tests service_tests release_service_tests golden_tests tool_tests tool_fault_tests)

rm -rf "$out"
mkdir -p "$out"
started=()
stop() {
    touch "$out/stop"
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop EXIT

# run_once PROGRAM: one run, tallied in $out/PROGRAM.tally as pass, fail or
# stall; the first output that is not a pass is kept. ctest runs the test
# programs in build/windows/tests, and so does this; a test that is no
# program runs through ctest itself.
run_once() {
    local program="$1" log="$out/$1.log" status=0
    if [ -f "$bin/$program.exe" ]; then
        (cd build/windows/tests && timeout -k 10 "$bound" "$wine" "$bin/$program.exe" </dev/null >"$log" 2>&1) || status=$?
    else
        timeout -k 10 "$bound" ctest --test-dir build/windows -R "^$program\$" --no-tests=error --output-on-failure \
            </dev/null >"$log" 2>&1 || status=$?
    fi
    local result=pass
    [ "$status" -eq 0 ] || echo "(exit status $status)" >>"$log"
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        result=stall
    elif [ "$status" -ne 0 ]; then
        result=fail
    fi
    echo "$result" >>"$out/$program.tally"
    if [ "$result" != pass ] && [ ! -f "$out/$program.first-$result.log" ]; then
        cp "$log" "$out/$program.first-$result.log"
    fi
}

# Every core but two, busy.
load=$(( $(nproc) - 2 ))
for ((i = 0; i < load; i++)); do
    (while :; do :; done) &
    started+=("$!")
done

# The other programs, each run again and again until the subject is done
# (the run in progress then ends, and counts).
for program in "${companions[@]}"; do
    (while [ ! -f "$out/stop" ]; do run_once "$program"; done) &
    started+=("$!")
done

echo "$subject: $runs runs under Wine, with $load busy loops and ${#companions[@]} test programs beside it"
for ((run = 1; run <= runs; run++)); do
    run_once "$subject"
    if [ $((run % 10)) -eq 0 ] || [ "$run" -eq "$runs" ]; then
        echo "  $run runs: $(grep -c '^pass' "$out/$subject.tally" || true) passed"
    fi
done

touch "$out/stop"
for pid in "${started[@]:$load}"; do wait "$pid" 2>/dev/null || true; done
for pid in "${started[@]:0:$load}"; do kill "$pid" 2>/dev/null || true; done
started=()

# The first failed expectation: from the first "Failure" line up to the next
# line that gtest starts with "[" (Windows programs end their lines with CR LF),
# or a CMake script's error.
first_failure() {
    tr -d '\r' <"$1" | awk '/: Failure$/ || /^CMake Error/ {on = 1} on && /^\[/ {exit} on {print "      " $0}' | head -n 12
}

echo
printf '%-24s %6s %6s %6s %6s\n' program runs passed failed stalled
all_passed=true
for program in "$subject" "${companions[@]}"; do
    tally="$out/$program.tally"
    [ -f "$tally" ] || continue
    total=$(wc -l <"$tally")
    passed=$(grep -c '^pass' "$tally" || true)
    failed=$(grep -c '^fail' "$tally" || true)
    stalled=$(grep -c '^stall' "$tally" || true)
    printf '%-24s %6d %6d %6d %6d\n' "$program" "$total" "$passed" "$failed" "$stalled"
    if [ "$failed" -gt 0 ]; then
        all_passed=false
        echo "    first failure ($out/$program.first-fail.log):"
        first_failure "$out/$program.first-fail.log"
        grep -m1 '^(exit status' "$out/$program.first-fail.log" | sed 's/^/      /' || true
        tr -d '\r' <"$out/$program.first-fail.log" | grep -m1 -E '^\[  FAILED  \] ' | sed 's/^/      /' || true
    fi
    if [ "$stalled" -gt 0 ]; then
        all_passed=false
        echo "    first stall ($out/$program.first-stall.log), in:"
        tr -d '\r' <"$out/$program.first-stall.log" | grep -E '^\[ RUN      \] ' | tail -n 1 | sed 's/^/      /' || true
    fi
done
$all_passed

#!/usr/bin/env bash
# The file reader and the tool over archives larger than 2 GiB, as whole
# processes: wall time, throughput and peak memory (the process's maximum
# resident set).
# Goals: an 8 GiB archive of 64 MiB elements and one of 100 million small
# elements read with peak memory within 32 MiB plus the largest element; the
# reader at 0.9x or more of a plain read() loop doing the same checks;
# dizarev check and dump of a 3 GiB archive within 64 MiB plus the largest
# element, and "not sound" (exit 1) for a copy cut inside its last element.
# Each part first checks the free space it needs and says so when it skips.
# The files are deleted afterwards.
#   bench/reader.sh BUILD_DIR [WORK_DIR]   (tools/dev.sh bench runs it)
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
build=$(realpath "$1")
work=${2:-$build/bench/reader}
bench=$build/bench/dizarev_bench_file_reader
tool=$build/tools/dizarev
mkdir -p "$work" && cd "$work"
trap 'rm -f "$work"/*.arc' EXIT

# shellcheck source=bench/space.sh
source "$here/space.sh"

# read FILE LARGEST: the reader and the plain loop, best of two each, and
# the goals checked.
read_both() {
    local file=$1 largest=$2 reader="" plain=""
    for _ in 1 2; do
        local r p
        r=$("$bench" read "$file") && p=$("$bench" plain "$file")
        echo "  $r"
        echo "  $p"
        reader="$reader $r" plain="$plain $p"
    done
    awk -v r="$reader" -v p="$plain" -v largest="$largest" 'BEGIN {
        n = split(r, a, " "); for (i = 1; i <= n; ++i) if (a[i] == "MiB/s") { rr = a[i - 1] > rr ? a[i - 1] : rr; }
                               for (i = 1; i <= n; ++i) if (a[i] == "peak") { pk = a[i + 1] > pk ? a[i + 1] : pk; }
        n = split(p, b, " "); for (i = 1; i <= n; ++i) if (b[i] == "MiB/s") { pr = b[i - 1] > pr ? b[i - 1] : pr; }
        limit = 32 + largest / 1048576
        printf "  reader %.0f MiB/s = %.2fx the plain loop (goal 0.9x): %s; peak %.1f MiB, goal %.0f MiB: %s\n",
               rr, rr / pr, (rr / pr >= 0.9 ? "met" : "MISSED"), pk, limit, (pk <= limit ? "met" : "MISSED")
    }'
}

echo "file reader: 8 GiB of 64 MiB elements"
if room 9; then
    "$bench" make large.arc 128 $((64 * mib))
    read_both large.arc $((64 * mib))
    rm -f large.arc
fi

echo "file reader: 100 million elements of 13 bytes (1.2 GiB)"
if room 2; then
    "$bench" make small.arc 100000000 13
    read_both small.arc 13
    rm -f small.arc
fi

# tool LABEL LARGEST EXPECTED_EXIT COMMAND...: wall time and peak, the goal checked.
tool() {
    local label=$1 largest=$2 expected=$3
    shift 3
    local status=0
    /usr/bin/time -f "%e %M" -o time.txt "$@" >/dev/null 2>err.txt || status=$?
    read -r wall kb < <(tail -n 1 time.txt)
    awk -v l="$label" -v w="$wall" -v k="$kb" -v largest="$largest" -v s="$status" -v e="$expected" 'BEGIN {
        limit = 64 + largest / 1048576
        printf "  %-34s exit %d (expected %d) %7.2f s  peak %7.1f MiB, goal %.0f MiB: %s\n", l, s, e, w, k / 1024,
               limit, ((k / 1024 <= limit && s == e) ? "met" : "MISSED")
    }'
}

echo "dizarev check and dump: 3 GiB of 48 elements of 64 MiB, and a copy cut inside its last"
if room 7; then
    "$bench" make three.arc 48 $((64 * mib))
    tool "check three.arc" $((64 * mib)) 0 "$tool" check three.arc
    tool "dump three.arc" $((64 * mib)) 0 "$tool" dump three.arc
    tool "check - <three.arc" $((64 * mib)) 0 sh -c "\"$tool\" check - <three.arc"
    tool "cat three.arc | check -" $((64 * mib)) 0 sh -c "cat three.arc | \"$tool\" check -"
    cp three.arc cut.arc && rm -f three.arc
    truncate -s -1000 cut.arc
    tool "check cut.arc" $((64 * mib)) 1 "$tool" check cut.arc
    tool "dump cut.arc" $((64 * mib)) 1 "$tool" dump cut.arc
    "$tool" check cut.arc | sed 's/^/  says: /' || true
    rm -f cut.arc
fi

#!/usr/bin/env bash
# The file writer over archives larger than 2 GiB, as whole processes: wall
# time, throughput and peak memory (the process's maximum resident set).
# Goals: an 8 GiB archive of 64 MiB elements and one of 100 million small
# elements written with peak memory within 32 MiB plus the largest element,
# at 0.9x or more of the durable store limit (write() in 1 MiB pieces to a
# temporary, fsync, rename, directory fsync: bench/file_writer.cpp). Each
# part first checks the free space it needs and says so when it skips. The
# files are deleted afterwards.
#   bench/writer.sh BUILD_DIR [WORK_DIR]   (tools/dev.sh bench runs it)
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
build=$(realpath "$1")
work=${2:-$build/bench/writer}
bench=$build/bench/dizarev_bench_file_writer
mkdir -p "$work" && cd "$work"
trap 'rm -f "$work"/*.arc "$work"/*.tmp' EXIT

# shellcheck source=bench/space.sh
source "$here/space.sh"

# write_both COUNT BYTES: the durable loop and the writer, one after the
# other, twice (the file removed after each), the best of each kept, and the
# goals checked.
write_both() {
    local count=$1 bytes=$2 durable="" writer="" d w
    for _ in 1 2; do
        d=$("$bench" durable limit.arc "$count" "$bytes")
        rm -f limit.arc
        w=$("$bench" write out.arc "$count" "$bytes")
        rm -f out.arc
        echo "  $d"
        echo "  $w"
        durable="$durable $d" writer="$writer $w"
    done
    awk -v d="$durable" -v w="$writer" -v largest="$bytes" 'BEGIN {
        n = split(d, a, " "); for (i = 1; i <= n; ++i) if (a[i] == "MiB/s" && a[i - 1] > dr) dr = a[i - 1];
        n = split(w, b, " ")
        for (i = 1; i <= n; ++i) { if (b[i] == "MiB/s" && b[i - 1] > wr) wr = b[i - 1]; if (b[i] == "peak" && b[i + 1] > pk) pk = b[i + 1]; }
        limit = 32 + largest / 1048576
        printf "  writer %.0f MiB/s = %.2fx the durable store limit (goal 0.9x): %s; peak %.1f MiB, goal %.0f MiB: %s\n",
               wr, wr / dr, (wr / dr >= 0.9 ? "met" : "MISSED"), pk, limit, (pk <= limit ? "met" : "MISSED")
    }'
}

echo "file writer: 8 GiB of 64 MiB elements"
if room 9; then
    write_both 128 $((64 * mib))
fi

echo "file writer: 100 million elements of 13 bytes (1.2 GiB)"
if room 2; then
    write_both 100000000 13
fi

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
build=$(realpath "$1")
work=${2:-$build/bench/writer}
bench=$build/bench/dizarev_bench_file_writer
mkdir -p "$work" && cd "$work"
trap 'rm -f "$work"/*.arc "$work"/*.tmp' EXIT

mib=$((1 << 20))
# room GIB: whether the work directory has GIB GiB free, said when it has not.
room() {
    local free=$(($(df --output=avail -k . | tail -n 1) / 1024 / 1024))
    if ((free < $1)); then
        echo "skipped: $1 GiB free needed in $work, $free GiB there"
        return 1
    fi
}

# write_both COUNT BYTES: the durable loop, then the writer, once each (the
# file removed between), and the goals checked.
write_both() {
    local count=$1 bytes=$2 durable writer
    durable=$("$bench" durable limit.arc "$count" "$bytes")
    rm -f limit.arc
    echo "  $durable"
    writer=$("$bench" write out.arc "$count" "$bytes")
    rm -f out.arc
    echo "  $writer"
    awk -v d="$durable" -v w="$writer" -v largest="$bytes" 'BEGIN {
        n = split(d, a, " "); for (i = 1; i <= n; ++i) if (a[i] == "MiB/s") dr = a[i - 1];
        n = split(w, b, " "); for (i = 1; i <= n; ++i) { if (b[i] == "MiB/s") wr = b[i - 1]; if (b[i] == "peak") pk = b[i + 1]; }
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

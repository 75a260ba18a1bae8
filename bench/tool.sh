#!/usr/bin/env bash
# The dizarev tool's dump and pack paths, as whole processes: wall time and
# peak memory (GNU time's maximum resident set) over a 64 MiB archive of a
# million small elements and one of a single 64 MiB vector, and pack's time
# against the size of its JSON.
# Goals: dump --json of the 64 MiB archive under about 2x the file's size in
# peak memory; dump within a few times check's time; pack linear in the
# JSON's size.
#   bench/tool.sh BUILD_DIR   (tools/dev.sh bench runs it after the table)
set -euo pipefail
build=$(realpath "$1")
tool=$build/tools/dizarev
work=$build/bench/tool
rm -rf "$work" && mkdir -p "$work" && cd "$work"
"$build/bench/dizarev_bench_tool_archives" .

# measure LABEL FILE_SIZE COMMAND...: one line of the table, the best wall
# time of three runs and the peak of the largest.
measure() {
    local label=$1 size=$2
    shift 2
    local best="" peak=0
    for _ in 1 2 3; do
        /usr/bin/time -f "%e %M" -o time.txt "$@" >/dev/null
        read -r wall kb < <(tail -n 1 time.txt)
        if [[ -z $best ]] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; fi
        ((kb > peak)) && peak=$kb
    done
    awk -v l="$label" -v w="$best" -v k="$peak" -v s="$size" \
        'BEGIN{printf "%-34s %8.2f s %9.1f MiB %7.2fx\n", l, w, k / 1024, k * 1024 / s}'
}

printf '%-34s %10s %13s %8s\n' "tool over an archive" "wall" "peak" "peak/file"
for archive in many vector; do
    size=$(stat -c %s $archive.arc)
    "$tool" dump --json $archive.arc >$archive.json
    measure "check $archive.arc" "$size" "$tool" check $archive.arc
    measure "dump $archive.arc" "$size" "$tool" dump $archive.arc
    measure "dump --json $archive.arc" "$size" "$tool" dump --json $archive.arc
    measure "pack $archive.json ($(($(stat -c %s $archive.json) >> 20)) MiB)" "$size" \
        "$tool" pack $archive.json -o packed.arc
    cmp -s packed.arc $archive.arc || { echo "pack of $archive.json gave other bytes" >&2; exit 1; }
done

# pack's time per MiB of JSON, for a quarter, a half and all of the
# elements, and for one object of many keys (refused once it is read: the
# members are none of an element's).
echo
printf '%-34s %10s %13s\n' "pack, linear in the JSON" "wall" "per MiB"
for part in 4 2 1; do
    lines=$((($(wc -l <many.json) - 2) / part))
    { echo "["; sed -n "2,$((lines + 1))p" many.json | sed '$ s/,$//'; echo "]"; } >part.json
    size=$(stat -c %s part.json)
    /usr/bin/time -f "%e" -o time.txt "$tool" pack part.json -o packed.arc
    awk -v l="1/$part of the elements ($((size >> 20)) MiB)" -v w="$(tail -n 1 time.txt)" -v s="$size" \
        'BEGIN{printf "%-34s %8.2f s %9.3f s\n", l, w, w * 1048576 / s}'
done
for keys in 100000 400000 1600000; do
    awk -v n=$keys 'BEGIN{printf "[{"; for (i = 0; i < n; ++i) printf "%s\"key%d\":%d", (i ? "," : ""), i, i; print "}]"}' \
        >keys.json
    size=$(stat -c %s keys.json)
    /usr/bin/time -f "%e" -o time.txt "$tool" pack keys.json -o packed.arc 2>/dev/null || true
    awk -v l="one object of $keys keys ($((size >> 20)) MiB)" -v w="$(tail -n 1 time.txt)" -v s="$size" \
        'BEGIN{printf "%-34s %8.2f s %9.3f s\n", l, w, w * 1048576 / s}'
done

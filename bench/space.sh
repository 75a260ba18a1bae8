# Sourced by the file benchmarks (bench/reader.sh, bench/writer.sh), in the work directory.
mib=$((1 << 20))
# room GIB: whether the work directory has GIB GiB free, said when it has not.
room() {
    local free=$(($(df --output=avail -k . | tail -n 1) / 1024 / 1024))
    if ((free < $1)); then
        echo "skipped: $1 GiB free needed in $work, $free GiB there"
        return 1
    fi
}

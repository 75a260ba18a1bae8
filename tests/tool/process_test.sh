#!/usr/bin/env bash
# The dizarev executable where only a process shows it: standard streams that
# fail or are closed, FIFOs, devices, files of 2 GiB and more, a closed
# pipe, and memory that stays bounded (ulimit -v, where the build is not
# sanitized). Each row: name, expected exit status, what standard error says
# (a glob), what standard output says (a glob), and the command.
#   process_test.sh TOOL WORK MEMORY_LIMITS(0|1)
set -u
tool=$(realpath "$1") work=$2 limits=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
T="timeout 20 $tool"

# An archive of two elements; 50 MB of one byte vector (sparse: the zeros are
# never written); a file of 3 GiB (sparse); a FIFO no one writes to.
printf '\x15\xda\xa3\xba\x02\x00\x00\x80\x09\x00\x00\x00\x07\x09\x00\x00\x80\x09\x00\x00\x00\x01' >a.arc
printf '\x15\xda\xa3\xba\x41\x00\x00\x80\x8c\xf0\xfa\x02\x80\xf0\xfa\x02' >vector.arc
truncate -s 50000016 vector.arc
truncate -s 3G large.arc
mkfifo fifo
mkdir folder
for ((i = 0; i < 20000; ++i)); do printf '\x02\x00\x00\x80\x09\x00\x00\x00\x07'; done >elements
{ printf '\x15\xda\xa3\xba'; cat elements; } >many.arc

failures=0
row() {
    local name=$1 status=$2 err=$3 out=$4 command=$5
    eval "$command" >out 2>err
    local got=$?
    if [[ $got != "$status" || "$(<err)" != $err || "$(<out)" != $out ]]; then
        echo "FAIL $name: exit $got (expected $status)"
        echo "  stderr: $(head -c 300 err)"
        echo "  stdout: $(head -c 300 out)"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}
ok='a.arc: ok (2 elements, 22 bytes)'

# Standard output that fails: exit 2 with the system's reason, never 0.
for command in "dump a.arc" "dump --json a.arc" "check a.arc" "pack - -o -"; do
    input="<a.arc"
    [[ $command == pack* ]] && input="< <($tool dump --json a.arc)"
    row "${command// /_}_to_a_full_disk" 2 "dizarev ${command%% *}: standard output: No space left on device" "" \
        "$T $command >/dev/full $input"
    row "${command// /_}_to_a_closed_standard_output" 2 "dizarev ${command%% *}: standard output: Bad file descriptor" "" \
        "$T $command >&- $input"
done

# Standard input that cannot be read: exit 2 for it; the other files are still checked.
row stdin_closed 2 "dizarev check: -: Bad file descriptor" "$ok" "$T check - a.arc <&-"
row stdin_a_directory 2 "dizarev check: -: Is a directory" "$ok" "$T check - a.arc <folder"
row stdin_a_pipe "0" "" "-: ok (2 elements, 22 bytes)" "cat a.arc | $T check -"

# Check and dump read element by element, whatever the size: a file of 3 GiB
# is read as far as its first fault (here its magic), and one cut inside an
# element is not sound, from a file or from a pipe, with that element's position.
head -c 21 a.arc >cut.arc
cut='element at position 9: qarca_elementMalformed (its length word 9 reaches past the end: 8 bytes remain)'
row stdin_a_file_of_3_GiB 1 "" "-: qarca_bufferNotArchive (it begins 00 00 00 00, not with the archive magic *)" \
    "$T check - <large.arc"
row a_file_of_3_GiB 1 "" "large.arc: qarca_bufferNotArchive (it begins 00 00 00 00, not with the archive magic *)" \
    "$T check large.arc"
row a_cut_file 1 "" "cut.arc: $cut" "$T check cut.arc"
row a_cut_pipe 1 "" "-: $cut" "cat cut.arc | $T check -"
row dump_of_a_cut_pipe 1 \
    "dizarev dump: -: element at position 0: qarca_elementMalformed (its length word 50000012 reaches past the end: 996 bytes remain)" \
    "position   length  type               value" "head -c 1000 vector.arc | $T dump -"

# check of an input that takes more than a second shows its progress when
# standard error is a terminal (script gives it one), and says nothing when not.
slow="{ cat many.arc; for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do sleep 0.1; cat elements; done; }"
row progress_on_a_terminal 0 "" "*-: *MiB, * elements, * MiB/s*-: ok (320000 elements, 2880004 bytes)*" \
    "script -qec '$slow | $T check -' /dev/null"
row no_progress_elsewhere 0 "" "-: ok (320000 elements, 2880004 bytes)" "$slow | $T check -"

# A FIFO or a device is read as a stream: opening one never waits for a
# writer, and one without a writer is empty. pack's whole-file load refuses them.
row fifo_without_a_writer 1 "" "fifo: qarca_bufferNotArchive (it holds 0 bytes, *)"$'\n'"$ok" "$T check fifo a.arc"
row a_device 1 "" "/dev/zero: qarca_bufferNotArchive (it begins 00 00 00 00, *)" "$T check /dev/zero"
row pack_of_a_fifo 2 "dizarev pack: fifo: not a regular file (*)" "" "$T pack fifo -o out.arc"

# A closed pipe ends dump quietly: by SIGPIPE (141), or, where SIGPIPE is
# ignored, with exit 2 and no message.
row dump_into_head 0 "" "position   length  type               value" \
    "$T dump many.arc | head -n 1; [[ \${PIPESTATUS[0]} == 141 ]]"
row dump_into_head_with_sigpipe_ignored 0 "" "position   length  type               value" \
    "trap '' PIPE; $T dump many.arc | head -n 1; [[ \${PIPESTATUS[0]} == 2 ]]"
trap - PIPE
row dump_json_into_head 0 "" "[" "$T dump --json many.arc | head -n 1; [[ \${PIPESTATUS[0]} == 141 ]]"

if [[ $limits == 1 ]]; then
    # Printed element by element: 50 MB of bytes, shown as 8 or as JSON,
    # within 150 MB of address space (the whole JSON alone is 100 MB).
    row dump_of_a_large_vector_in_bounded_memory 0 "" \
        "*qstd_vector8       \[50000000: 00 00 00 00 00 00 00 00 ... 49999992 more\]" \
        "(ulimit -v 150000; $T dump vector.arc)"
    row dump_json_of_a_large_vector_in_bounded_memory 0 "" "" \
        "(ulimit -v 150000; $T dump --json vector.arc >/dev/null)"
    row check_of_a_large_vector_in_bounded_memory 0 "" "vector.arc: ok (1 element, 50000016 bytes)" \
        "(ulimit -v 150000; $T check vector.arc)"
    row check_of_a_large_vector_from_a_pipe_in_bounded_memory 0 "" "-: ok (1 element, 50000016 bytes)" \
        "(ulimit -v 150000; cat vector.arc | $T check -)"
    # pack holds the JSON once, and the vector's elements, never the JSON as
    # a tree (10 million elements of 16 bytes and more each).
    printf '\x15\xda\xa3\xba\x41\x00\x00\x80\x8c\x96\x98\x00\x80\x96\x98\x00' >small-vector.arc
    truncate -s 10000016 small-vector.arc
    $tool dump --json small-vector.arc >vector.json
    row pack_of_a_large_vector_in_bounded_memory 0 "" "" \
        "(ulimit -v 100000; $T pack vector.json -o packed.arc) && cmp -s packed.arc small-vector.arc"
fi

echo "$failures failed"
[[ $failures == 0 ]]

#!/bin/sh
# Runs an s390x Linux program under qemu-user, as ctest and tools/dev.sh run
# them in the big-endian cross build: the target's loader and its C and C++
# runtime come from the cross toolchain's root (Debian's /usr/s390x-linux-gnu).
exec qemu-s390x -L /usr/s390x-linux-gnu "$@"

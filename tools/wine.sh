#!/bin/sh
# Runs a Windows program under Wine, as ctest and tools/dev.sh run them: in
# an address space laid out without randomness (setarch -R; the program's
# children inherit it). Debian's Wine has no preloader to hold Windows'
# fixed addresses before the Linux loader runs, so now and then a randomly
# placed heap lies on one of them (the shared user data at 0x7ffe0000) and
# the program exits 1 before its main, saying why only when Wine's error
# messages are on: "failed to map the shared user data: c0000018". That was
# seen about once in three thousand starts of a program that only prints a
# line, and not once in twice as many with the layout fixed. Where the
# layout cannot be fixed (setarch -R not permitted), Wine runs as it is.
if setarch -R true 2>/dev/null; then
    exec setarch -R wine "$@"
fi
exec wine "$@"

# Cross build for 64-bit IBM Z (s390x), a big-endian host, with Debian's
# cross compiler. Test programs run under qemu-user, over the target's C and
# C++ runtime in /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(S390X_TRIPLET s390x-linux-gnu)
set(CMAKE_C_COMPILER ${S390X_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${S390X_TRIPLET}-g++)

# Headers, libraries and packages of the target only (the toolchain's, and
# any root a caller adds, such as an installed prefix); programs from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${S390X_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the test programs through qemu-user, over the target's loader
# and libraries (tools/qemu-s390x.sh). Debian's qemu-user 7.2 has no openat2
# (ENOSYS): the store then cannot tell a link to a descriptor from a file,
# and the tests that need it to (a link to /dev/fd/N; the system call
# sweep's rows of a file replaced whole, whose promises follow openat2's
# calls) are left out by the s390x test presets' GTEST_FILTER.
find_program(QEMU_S390X_PROGRAM NAMES qemu-s390x)
if(QEMU_S390X_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/qemu-s390x.sh)
endif()

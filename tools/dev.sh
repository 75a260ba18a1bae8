#!/usr/bin/env bash
# The project's everyday commands, from a clean clone on a fresh machine:
#   tools/dev.sh demo   builds the demo and the dizarev tool (release), runs
#                       the demo and dumps the archive it wrote
#   tools/dev.sh test   builds everything and runs every test, in the release
#                       build and in the AddressSanitizer+UBSan build, then the
#                       concurrency tests in the ThreadSanitizer build, then
#                       every test again over the library built without inline
#                       services, with stand-ins of another vector layout, then
#                       the unit, golden, C and C++ tests cross-built for s390x
#                       (big-endian) under qemu-user
#   tools/dev.sh bench  builds the release build and prints the benchmark table
#                       (extra arguments go to the benchmark, e.g. --benchmark_filter=W1),
#                       writes it as CSV and its goals as a chart
#                       (build/release/bench/results.csv, results.svg),
#                       then the dizarev tool's times and peak memory (bench/tool.sh), and
#                       the file reader's and the tool's over archives of many GiB (bench/reader.sh),
#                       and the file writer's against the durable store limit (bench/writer.sh)
#   tools/dev.sh windows
#                       cross-builds everything for 64-bit Windows (MinGW-w64)
#                       and runs every test under Wine, each program beside
#                       its DLLs, as a Windows user would ship them
#   tools/dev.sh s390x  cross-builds everything for s390x Linux, a big-endian
#                       host, and runs every test under qemu-user (but the API
#                       reference check, which is the host's)
#   tools/dev.sh windows-stress RUNS [TEST]
#                       runs the Windows concurrency tests (or TEST, e.g.
#                       tool_round_trip_golden) RUNS times under
#                       Wine beside a CPU load and the other Windows test
#                       programs, and counts passes, failures and stalls
#                       (tools/windows_stress.sh)
# Missing Debian packages are installed first (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

# The demo: the compiler, CMake and the tool's two header-only libraries.
demo_packages=(cmake ninja-build g++ libcli11-dev nlohmann-json3-dev)
# Everything else the tests and benchmarks use: clang and its sanitizer
# runtimes, GoogleTest, the benchmark's peers, doxygen (the API reference
# check), pkg-config (the installed package's check), and the tools that set
# access lists and extended attributes in the file store's tests.
packages=("${demo_packages[@]}" clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libmsgpack-dev libcbor-dev
          libcereal-dev doxygen pkgconf acl attr time abigail-tools)

# The benchmark's peers that only `test` (which builds the benchmark) and
# `bench` need: flatbuffers and Cap'n Proto, each with its schema compiler;
# and gnuplot, which draws the table's goals (bench/chart.sh).
bench_packages=(libflatbuffers-dev flatbuffers-compiler capnproto libcapnp-dev gnuplot-nox)

# The Windows cross build: the compiler (posix threads), Wine, GoogleTest's
# sources to build for the target, and the tool's header-only libraries.
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest
                  libcli11-dev nlohmann-json3-dev)

# The big-endian cross build: the s390x compiler (with its C and C++ runtime,
# which qemu-user runs the programs over), qemu-user, GoogleTest's sources to
# build for the target, and the tool's header-only libraries.
s390x_packages=(cmake ninja-build g++-s390x-linux-gnu qemu-user googletest libcli11-dev nlohmann-json3-dev)

# ensure_packages [PACKAGE...]: the Linux build's packages unless others are named.
ensure_packages() {
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${packages[@]}")
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

case "${1:-}" in
    demo)
        ensure_packages "${demo_packages[@]}"
        # Tests and benchmarks off: nothing beyond the demo's packages is
        # looked for (the release preset turns them on again for `test`).
        cmake --preset release -DBUILD_TESTING=OFF -DDIZAREV_BUILD_EXAMPLES=ON >/dev/null
        cmake --build --preset release --target demo dizarev_tool
        (cd build/release && ./examples/demo && ./tools/dizarev dump demo.arc)
        ;;
    test)
        ensure_packages "${packages[@]}" "${bench_packages[@]}" "${s390x_packages[@]}"
        build release
        ctest --preset release
        build asan
        ctest --preset asan
        build tsan
        ctest --preset tsan
        build boundary
        ctest --preset boundary
        # Big-endian: the unit, golden, C and C++ tests alone, to keep CI
        # short (tools/dev.sh s390x builds and runs them all).
        build s390x
        ctest --preset s390x
        ;;
    s390x)
        ensure_packages "${s390x_packages[@]}"
        cmake --preset s390x >/dev/null
        cmake --build --preset s390x-all
        ctest --preset s390x-all
        ;;
    bench)
        ensure_packages "${packages[@]}" "${bench_packages[@]}"
        build release
        shift
        # Five repetitions, the best of each kept (the table says so): what
        # other processes take from a run only adds to its time. A workload's participants run one
        # after another, so that they meet the same state of the machine (in
        # random order, each met the heap and page placement others left).
        build/release/bench/dizarev_bench --benchmark_repetitions=5 --benchmark_min_time=0.2 \
            --csv=build/release/bench/results.csv "$@"
        # The goals' ratios as a chart (docs/bench.svg is one such, redrawn by hand).
        bench/chart.sh build/release/bench/results.csv build/release/bench/results.svg
        # The dizarev tool as whole processes: time and peak memory.
        bench/tool.sh build/release
        bench/reader.sh build/release
        bench/writer.sh build/release
        ;;
    windows|windows-stress)
        ensure_packages "${windows_packages[@]}"
        # Wine's prefix lives in the build folder, made without a display or a
        # question (no Mono or Gecko offers); it says nothing unless asked.
        export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            mkdir -p "$WINEPREFIX"
            DISPLAY= wineboot -i >/dev/null 2>&1
        fi
        build windows
        # Wine's server and services, started here with no test's pipes open:
        # started by a test, they would hold its output open (and ctest
        # waiting) for seconds after each program ends. The server leaves by
        # itself a minute after its last program; one still running from an
        # earlier run serves this one (wineserver then says so with status 2).
        wineserver -p 60 || [ $? -eq 2 ]
        tools/wine.sh cmd /c exit </dev/null >/dev/null 2>&1
        if [ "$1" = windows ]; then
            ctest --preset windows
        else
            exec tools/windows_stress.sh "${2:-200}" "${3:-concurrency_tests}"
        fi
        ;;
    *)
        echo "usage: tools/dev.sh demo|test|bench|s390x|windows|windows-stress [RUNS [TEST]]" >&2
        exit 2
        ;;
esac

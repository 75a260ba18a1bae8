#!/usr/bin/env bash
# The project's everyday commands, from a clean clone on a fresh machine:
#   tools/dev.sh demo   builds the demo and the dizarev tool (release), runs
#                       the demo and dumps the archive it wrote
#   tools/dev.sh test   builds everything and runs every test, in the release
#                       build and in the AddressSanitizer+UBSan build, then the
#                       concurrency tests in the ThreadSanitizer build
#   tools/dev.sh bench  builds the release build and prints the benchmark table
#                       (extra arguments go to the benchmark, e.g. --benchmark_filter=W1)
# Missing Debian packages are installed first (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libmsgpack-dev libcbor-dev
          libcereal-dev libcli11-dev nlohmann-json3-dev doxygen pkgconf acl attr)

ensure_packages() {
    local missing=()
    for p in "${packages[@]}"; do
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
        ensure_packages
        cmake --preset release >/dev/null
        cmake --build --preset release --target demo dizarev_tool
        (cd build/release && ./examples/demo && ./tools/dizarev dump demo.arc)
        ;;
    test)
        ensure_packages
        build release
        ctest --preset release
        build asan
        ctest --preset asan
        build tsan
        ctest --preset tsan
        ;;
    bench)
        ensure_packages
        build release
        shift
        # Repetitions in random order, the best of each kept: what other processes
        # take from a run only adds to its time, and no one participant meets
        # all of a slow spell.
        build/release/bench/dizarev_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
            --benchmark_min_time=0.2 "$@"
        ;;
    *)
        echo "usage: tools/dev.sh demo|test|bench" >&2
        exit 2
        ;;
esac

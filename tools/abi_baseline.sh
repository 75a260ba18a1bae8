#!/usr/bin/env bash
# tools/abi_baseline.sh [REF]
#
# Writes the binary interface of a release, which the ABI test compares every
# later build with: abidw's XML of libdizarev.so, librodave.so and
# libdeduder.so as REF's tree builds them (default: the tag of this tree's
# version, v<version>), a release build with debug information (-g changes no
# generated code), into tests/abi/baseline-<version>/. The types of the public
# headers (include/, services/include/) are described whole, the library's
# own by name only. Never from a build without inline services or with the
# reordered stand-ins: their vectors are laid out otherwise on purpose.
#
# At a release: tag it (git tag -a v1.2.0), run this script, and put the new
# folder in place of the old one (tests/abi/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 0 ]; then
    ref=$1
else
    ref=v$(sed -n 's/^project(dizarev VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
fi
git rev-parse --verify --quiet "$ref^{commit}" >/dev/null || { echo "no commit named $ref" >&2; exit 1; }
command -v abidw >/dev/null || { echo "abidw not found: install abigail-tools" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/source"
git archive "$ref" | tar -x -C "$work/source"
version=$(sed -n 's/^project(dizarev VERSION \([0-9.]*\) .*/\1/p' "$work/source/CMakeLists.txt")
[ -n "$version" ] || { echo "no project version in $ref's CMakeLists.txt" >&2; exit 1; }

# The libraries alone, as a release build configures them, with debug information.
cmake -S "$work/source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g \
      -DCMAKE_CXX_FLAGS=-g -DBUILD_TESTING=OFF -DDIZAREV_BUILD_TOOLS=OFF -DDIZAREV_INSTALL=OFF \
      -DCMAKE_LIBRARY_OUTPUT_DIRECTORY="$work/lib" >/dev/null
cmake --build "$work/build" --target dizarev -j 4 >/dev/null

out=tests/abi/baseline-$version
mkdir -p "$out"
for library in dizarev rodave deduder; do
    # No paths of this machine's: the XML is the same wherever it is made.
    abidw --headers-dir "$work/source/include" --headers-dir "$work/source/services/include" --drop-private-types \
          --exported-interfaces-only --no-corpus-path --no-comp-dir-path --short-locs --type-id-style hash \
          --out-file "$out/lib$library.abi" "$work/lib/lib$library.so"
done
echo "$out: the ABI of $ref ($(git rev-parse --short "$ref^{commit}"), version $version)"

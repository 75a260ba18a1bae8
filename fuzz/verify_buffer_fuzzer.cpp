// Arbitrary bytes as an archive: when verification accepts them, every
// element and every loader stays inside them; and whether or not it does,
// the C++ interface's views never leave them: unverified, verified, and
// over the same elements written as raw fields.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the input's size, so that a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    int32_t bad = 0;
    if (qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(size), &bad) == 0)
        fuzzing::walkArchive(bytes.data(), static_cast<int32_t>(size));
    fuzzing::walkBounded(bytes.data(), bytes.size());
    fuzzing::walkWritten(std::span<const uint8_t>(bytes).subspan(size < 4 ? size : 4));
    return 0;
}

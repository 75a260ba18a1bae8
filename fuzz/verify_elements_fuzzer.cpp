// Arbitrary bytes as a run of elements without magic, as a caller's nested
// payload: when verification accepts them, the object loaders stay inside;
// the C++ views over them, verified or not or written into an object as raw
// fields, stay inside whatever they are.
#include <cstdint>
#include <vector>

#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    int32_t bad = 0;
    if (qarca_archiveObjectLoad_verifyElements(bytes.data(), static_cast<int32_t>(size), &bad) == 0)
        fuzzing::walkElements(bytes.data(), static_cast<int32_t>(size));
    fuzzing::walkRun(bytes);
    fuzzing::walkWritten(bytes);
    return 0;
}

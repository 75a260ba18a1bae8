// The inline codec and the C++ face against the C interface, on arbitrary
// bytes: read as an archive every way (verification and the C loaders; the
// codec's bounded reader; the face's views, unverified and verified), they
// give the same values up to the first fault and the same status at the same
// position; taken as entropy for a value sequence (its second half also for
// described structs), it is written to the same bytes every way, which then
// read back alike, sound and damaged. Any difference aborts with what
// differed. What the face's views are asked at a fault: kFaceFaultsAsTheCSide
// in tests/codec/codec_differential.hpp.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/codec/codec_differential.hpp"

namespace {

void agree(const std::string& differs, const char* what) {
    if (differs.empty()) return;
    std::fprintf(stderr, "codec and C interface differ (%s): %s\n", what, differs.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace codec_differential;
    if (size > (1u << 20)) return 0;
    // A copy of exactly the input's size, so that a read past it is caught.
    const Bytes bytes(data, data + size);
    const auto salt = static_cast<uint32_t>(size);
    agree(compareReadsEveryWay(bytes, salt), "reading the input");

    Source source(bytes.data(), bytes.size());
    agree(compareRandomSequence(source, 16, 3, salt), "the input as a value sequence");
    // Its second half as structs too, so that a long value sequence leaves them entropy.
    Source half(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
    agree(compareStructs(half, salt), "the input's second half as described structs");
    return 0;
}

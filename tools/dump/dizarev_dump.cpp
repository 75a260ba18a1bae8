// dizarev-dump FILE: verifies an archive file and prints its elements, one a
// line: position, tag, type, length and, for the library's own types, the value.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "dizarev.h"
#include "encoding/value_types.hpp"

namespace {

namespace field = ::dizarev::field;

// The first parameter is an empty tag object that only selects the overload. Composite and Vector
// call print again with the tag of each part, so nested values are printed by recursion.
template <class T>
void print(field::Integer<T>, const T& v) {
    // Widening to 64 bits lets one format per signedness serve every integer width.
    if constexpr (std::is_signed_v<T>)
        std::printf("%" PRId64, static_cast<int64_t>(v));
    else
        std::printf("%" PRIu64, static_cast<uint64_t>(v));
}
void print(field::Boolean, const q_Bool& v) { std::printf(v ? "true" : "false"); }
// Seventeen significant digits are enough to recover a double exactly; 0.1 prints as
// 0.10000000000000001.
template <class T>
void print(field::Floating<T>, const T& v) { std::printf("%.17g", static_cast<double>(v)); }
// The scalar overloads must stay declared above this template, or the call for each member would
// not find them by ordinary lookup.
template <class T, class M, auto... Members>
void print(field::Composite<T, M, Members...>, const T& v) {
    // Empty for the first member and ", " afterwards. The comma fold runs left to right, so
    // members print in the order of Members, as in {1, 2}.
    const char* separator = "";
    std::printf("{");
    ((std::printf("%s", separator), print(M{}, v.*Members), separator = ", "), ...);
    std::printf("}");
}

// Vectors: the count and the first elements.
template <class V>
struct VectorOwner;
// Ties construct and destruct to scope, so the vector is released when printValue returns, even
// after a failed decode.
#define DUMP_VECTOR_OWNER(V)                                   \
    template <>                                                \
    struct VectorOwner<V> {                                    \
        V v;                                                   \
        VectorOwner() { V##_construct(&v, 0); }                \
        ~VectorOwner() { V##_destruct(&v); }                   \
    };
DUMP_VECTOR_OWNER(qstd_vector8)
DUMP_VECTOR_OWNER(qstd_vector32s)
DUMP_VECTOR_OWNER(qstd_vectord)
DUMP_VECTOR_OWNER(qstd_vectorChar32)
#undef DUMP_VECTOR_OWNER

template <class V, class F, class E, auto... Ops>
void print(field::Vector<V, F, E, Ops...> kind, const V& v) {
    int32_t count = 0;
    const E* first = nullptr;
    decltype(kind)::getSize(&v, &count);
    decltype(kind)::getBeginConst(&v, &first);
    std::printf("[%d:", count);
    // At most eight elements are shown while the count stays complete: ten give "[10:", eight
    // values and " ...]". An empty vector gives "[0:]" and first is never read.
    for (int32_t i = 0; i < count && i < 8; ++i) {
        std::printf(" ");
        print(F{}, first[i]);
    }
    std::printf(count > 8 ? " ...]" : "]");
}

// Storage for one decoded value. get() hides whether it is a plain value or a vector that needs
// construct and destruct.
template <class Kind>
struct Output {
    typename Kind::Value value{};
    typename Kind::Value& get() { return value; }
};
template <class V, class F, class E, auto... Ops>
struct Output<field::Vector<V, F, E, Ops...>> {
    VectorOwner<V> owner;
    V& get() { return owner.v; }
};

// Decodes and prints one element of a known tag; false for any other tag.
bool printValue(uint32_t tag, const qarca_archiveObjectLoad& element) {
// Decoding works on a copy, so the caller's element is untouched. A negative status prints
// "(unreadable)" but still returns true, because the tag was recognised.
#define DUMP_CASE(suffix, Kind, tagValue)                                          \
    if (tag == (tagValue)) {                                                       \
        qarca_archiveObjectLoad view = element;                                    \
        Output<Kind> out;                                                          \
        std::printf("%-18s", #suffix);                                             \
        if (qarca_archiveObjectLoad_byValue_##suffix(&view, &out.get()) < 0)       \
            std::printf(" (unreadable)");                                          \
        else {                                                                     \
            std::printf(" ");                                                      \
            print(Kind{}, out.get());                                              \
        }                                                                          \
        return true;                                                               \
    }
    DIZAREV_ELEMENT_TYPES(DUMP_CASE)
#undef DUMP_CASE
    return false;
}

// UTF-8 from the command line to the library's UTF-16 paths.
std::u16string toUtf16(const std::string& in) {
    std::u16string out;
    for (size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        // Continuation bytes announced by the lead byte, which also fixes the mask below. E2 82 AC
        // has two: the mask 0x0F leaves 2, then 0x82, then 0x20AC.
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t cp = extra == 0 ? c : c & (0x3Fu >> extra);
        // The size check ends a sequence cut off by the end of the string.
        for (int k = 1; k <= extra && i + k < in.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3Fu);
        i += static_cast<size_t>(extra) + 1;
        // Code points above the 16-bit range become a surrogate pair: 0x1F600 leaves 0xF600,
        // giving D83D and DE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dizarev-dump FILE\n");
        return 2;
    }
    const std::u16string path = toUtf16(argv[1]);
    qstd_vector8 bytes;
    qstd_vector8_construct(&bytes, 0);
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    int32_t status = qarca_archiveLoad_loadFilename(&view, &bytes, path.c_str());
    const uint8_t* first = nullptr;
    int32_t size = 0;
    // Stays 0 when a step before verification fails, so the message then reports position 0.
    int32_t bad = 0;
    // Each step runs only if the previous ones succeeded, so status keeps the first failure.
    if (status >= 0) status = qstd_vector8_getBeginConst(&bytes, &first);
    if (status >= 0) status = qstd_vector8_getSize(&bytes, &size);
    if (status >= 0) status = qarca_archiveLoad_verifyBuffer(first, size, &bad);
    if (status < 0) {
        std::fprintf(stderr, "dizarev-dump: %s: status 0x%08" PRIX32 " (first bad element at position %d)\n", argv[1],
                     static_cast<uint32_t>(status), bad);
        qstd_vector8_destruct(&bytes);
        return 1;
    }
    std::printf("%s: %d bytes\n", argv[1], size);
    int32_t position = 0;
    // The last four bytes are not walked as an element: with size 20 the loop ends once position
    // reaches 16.
    while (position < size - 4) {
        qarca_archiveObjectLoad element;
        qarca_archiveLoad_popFrontArchiveObjectLoad(&view, &element);
        // The preamble is read from a copy, leaving element whole for printValue to decode from
        // its start.
        qarca_archiveObjectLoad header = element;
        int32_t isValue = 0, tag = 0;
        uint32_t length = 0;
        qarca_archiveObjectLoad_readPreamble(&header, &isValue, &tag, &length);
        std::printf("%8d  tag %5d  %6" PRIu32 " bytes  ", position, tag, length);
        if (!isValue)
            std::printf("(reference)");
        else if (!printValue(static_cast<uint32_t>(tag), element))
            std::printf("(caller's type)");
        std::printf("\n");
        // Updated after printing, so each line shows where its element starts; the new value also
        // drives the loop condition.
        qarca_archiveLoad_getPosition(&view, &position);
    }
    qstd_vector8_destruct(&bytes);
    return 0;
}

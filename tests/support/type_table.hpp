// The library's table of types seen from the tests: for every raw field kind
// and every tagged element type, the exported functions that move it, and a
// set of sample values with the edge values of each type.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dizarev.h"
#include "encoding/value_types.hpp"

namespace testing_support {

namespace field = ::dizarev::field;

// Turns the library's two type tables into compile-time lookups, so that a typed test written once
// can reach the C functions of whichever kind it is given. One macro per table is handed to the
// library's table macro, which expands it into a full specialisation for each entry; a kind
// outside the table has only the undefined primary template and does not compile. A test takes its
// inputs from Samples, sends them through the functions found here, and compares fixed-size
// results with sameBits.
template <class Kind>
struct RawApi;

// Kind is pasted in as a concrete type, so Kind::Value needs no typename. The suffix is used
// twice: joined to the function names, and as text for the name of the test case.
#define TEST_RAW_API(suffix, Kind)                                                              \
    template <>                                                                                 \
    struct RawApi<Kind> {                                                                       \
        static constexpr const char* name = #suffix;                                            \
        static int32_t push(qarca_archiveObjectSave* b, const Kind::Value* v) {                 \
            return qarca_archiveObjectSave_pushBack_##suffix(b, v);                             \
        }                                                                                       \
        static int32_t pop(qarca_archiveObjectLoad* view, Kind::Value* v) {                     \
            return qarca_archiveObjectLoad_popFront_##suffix(view, v);                          \
        }                                                                                       \
    };
DIZAREV_RAW_FIELDS(TEST_RAW_API)
#undef TEST_RAW_API

template <class Kind>
struct ElementApi;

// The specialisation is keyed by the payload type, not by the tag, so two tags with one payload
// would define the same specialisation twice and stop the build. The payload's Value is the type
// that all four functions take.
#define TEST_ELEMENT_API(suffix, tagValue)                                                       \
    template <>                                                                                 \
    struct ElementApi<::dizarev::ElementOfTag<tagValue>::Payload> {                             \
        using Kind = ::dizarev::ElementOfTag<tagValue>::Payload;                                \
        static constexpr const char* name = #suffix;                                            \
        static constexpr uint32_t tag = tagValue;                                               \
        static int32_t objectSave(qarca_archiveObjectSave* b, const Kind::Value* v) {           \
            return qarca_archiveObjectSave_byValue_##suffix(b, v);                              \
        }                                                                                       \
        static int32_t objectLoad(qarca_archiveObjectLoad* view, Kind::Value* v) {              \
            return qarca_archiveObjectLoad_byValue_##suffix(view, v);                           \
        }                                                                                       \
        static int32_t archiveSave(qarca_archiveSave* a, const Kind::Value* v) {                \
            return qarca_archiveSave_byValue_##suffix(a, v);                                    \
        }                                                                                       \
        static int32_t archiveLoad(qarca_archiveLoad* view, Kind::Value* v) {                   \
            return qarca_archiveLoad_byValue_##suffix(view, v);                                 \
        }                                                                                       \
    };
QARCA_TAGGED_TYPES(TEST_ELEMENT_API)
#undef TEST_ELEMENT_API

// Sample values of a field kind, edge values first.
template <class Kind>
struct Samples {
    using T = typename Kind::Value;
    static std::vector<T> values() {
        using Form = ::dizarev::codec::Kind;
        using L = std::numeric_limits<T>;
        if constexpr (Kind::kind == Form::boolean) {
            return {0, 1};
        } else if constexpr (Kind::kind == Form::integer) {
            // A third of the maximum gives a value with mixed bits: 85 (0x55) for an unsigned
            // byte, 42 (0x2A) for a signed one. For unsigned types the minimum is 0, so 0 and 1
            // each appear twice, which does no harm.
            return {L::min(), L::max(), T(0), T(1), static_cast<T>(L::max() / 3), static_cast<T>(L::min() + 1)};
        } else if constexpr (Kind::kind == Form::floating) {
            T payloadNan;  // a quiet NaN with a payload of our own
            if constexpr (sizeof(T) == 4) {
                // The quiet bit is set, and the bits below it are distinctive, so a NaN rebuilt as
                // the default one would differ. Copying the bits avoids arithmetic, which need not
                // keep them.
                uint32_t bits = 0x7FC12345u;
                std::memcpy(&payloadNan, &bits, sizeof bits);
            } else {
                uint64_t bits = 0x7FF8DEADBEEF0001ull;
                std::memcpy(&payloadNan, &bits, sizeof bits);
            }
            // The two zeros compare equal with ==, and a NaN does not equal itself, so these
            // samples need sameBits. L::min() is the smallest normal number; the most negative one
            // is L::lowest().
            return {T(0), -T(0), T(1.5), -T(2.25), L::infinity(), -L::infinity(), payloadNan,
                    L::denorm_min(), L::max(), L::lowest(), L::min()};
        } else {
            // A form without a branch above stops the build here instead of yielding an empty list
            // of samples.
            static_assert(Kind::kind == Form::compound);
            const auto members = Samples<typename Kind::Member>::values();
            std::vector<T> out;
            for (size_t start = 0; start < members.size(); ++start) {
                T value{};
                size_t i = start;
                // The members' samples are dealt out in rotation, so over the whole list each
                // field gets each sample once and neighbours differ. With 11 floating samples and
                // four fields, start 9 gives samples 9, 10, 0 and 1.
                for (auto member : Kind::fields) value.*member = members[i++ % members.size()];
                out.push_back(value);
            }
            return out;
        }
    }
};

// Bitwise equality: NaN payloads and the sign of zero count.
template <class T>
bool sameBits(const T& a, const T& b) {
    // Compares the whole object, so padding would count too, and a type that holds a pointer would
    // be compared by address, not by contents.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace testing_support

// Small helpers shared by the tests: byte strings from hex, owning wrappers
// for the C handles, and the bytes a save buffer or archive holds.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "dizarev.h"
#include "encoding/owned_value.hpp"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// "09 00 00 80" -> {0x09, 0x00, 0x00, 0x80}
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline std::string toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A status as a failing test shows it: its name as the headers spell it,
// then its bit pattern ("qarca_elementTypeMismatch (0x80000D83)").
inline std::string describeStatus(int32_t status) {
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(status)));
    return std::string(qarca_statusName(status)) + " (" + pattern + ")";
}

// The checks behind EXPECT_STATUS and EXPECT_SUCCEEDS (below). They keep the
// arguments as written, since gtest would show the status macros expanded.
struct StatusIs {
    const char* actualText;
    const char* expectedText;
    ::testing::AssertionResult operator()(const char*, const char*, int32_t actual, int32_t expected) const {
        if (actual == expected) return ::testing::AssertionSuccess();
        const std::string wanted = describeStatus(expected);
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << actualText << " is " << describeStatus(actual) << "\n  expected " << wanted;
        if (wanted.rfind(expectedText, 0) != 0) failure << ", from " << expectedText;
        return failure;
    }
};

struct Succeeds {
    const char* actualText;
    ::testing::AssertionResult operator()(const char*, int32_t actual) const {
        if (actual >= 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actualText << " failed with " << describeStatus(actual);
    }
};

// A gtest name for a table row: its `name`, with anything but letters and digits as '_'.
struct RowName {
    template <class Info>
    std::string operator()(const Info& row) const {
        std::string out = row.param.name;
        for (char& c : out)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return out;
    }
};

// The first byte's address, through the exported operation: tests read no
// field of the stand-ins' vectors.
inline const uint8_t* beginOf(const qstd_vector8& vector) {
    const uint8_t* first = nullptr;
    qstd_vector8_getBeginConst(&vector, &first);
    return first;
}

inline Bytes bytesOf(const qstd_vector8& vector) {
    const uint8_t* first = nullptr;
    const uint8_t* last = nullptr;
    qstd_vector8_getBeginEndConst(&vector, &first, &last);
    return Bytes(first, last);
}

// Owning wrappers; each constructs in its constructor and destructs once.
struct ObjectSave {
    qarca_archiveObjectSave handle{};
    ObjectSave() { EXPECT_GE(qarca_archiveObjectSave_construct(&handle), 0); }
    ~ObjectSave() { qarca_archiveObjectSave_destruct(&handle); }
    ObjectSave(const ObjectSave&) = delete;
    ObjectSave& operator=(const ObjectSave&) = delete;
    qarca_archiveObjectSave* operator&() { return &handle; }
    Bytes bytes() const { return bytesOf(handle.bytes); }
};

struct ArchiveSave {
    qarca_archiveSave handle{};
    ArchiveSave() { EXPECT_GE(qarca_archiveSave_construct(&handle), 0); }
    ~ArchiveSave() { qarca_archiveSave_destruct(&handle); }
    ArchiveSave(const ArchiveSave&) = delete;
    ArchiveSave& operator=(const ArchiveSave&) = delete;
    qarca_archiveSave* operator&() { return &handle; }
    Bytes bytes() const { return bytesOf(handle.bytes); }
};

// The stand-in vectors, owned as the type table describes them, and passed
// by address like the handles above.
template <class V>
struct TestVector : ::dizarev::OwnedVector<V> {
    using ::dizarev::OwnedVector<V>::OwnedVector;
    V* operator&() { return &this->handle; }
    Bytes bytes() const
        requires std::is_same_v<V, qstd_vector8>
    {
        return this->values();
    }
};
using Vector8 = TestVector<qstd_vector8>;
using Vector32s = TestVector<qstd_vector32s>;
using VectorD = TestVector<qstd_vectord>;
using VectorChar32 = TestVector<qstd_vectorChar32>;

// A view over bytes the test holds.
inline qarca_archiveObjectLoad viewOver(const Bytes& bytes, size_t offset = 0) {
    return qarca_archiveObjectLoad{bytes.data() + offset, bytes.data() + offset};
}

inline ptrdiff_t offsetOf(const qarca_archiveObjectLoad& view, const Bytes& bytes) {
    return view.cursor - bytes.data();
}

}  // namespace testing_support

// Status comparisons that print statuses by name: EXPECT_STATUS(call, qarca_elementTypeMismatch),
// and EXPECT_SUCCEEDS(call) for any status of zero or above.
#define EXPECT_STATUS(actual, expected) \
    EXPECT_PRED_FORMAT2((::testing_support::StatusIs{#actual, #expected}), actual, expected)
#define ASSERT_STATUS(actual, expected) \
    ASSERT_PRED_FORMAT2((::testing_support::StatusIs{#actual, #expected}), actual, expected)
#define EXPECT_SUCCEEDS(actual) EXPECT_PRED_FORMAT1((::testing_support::Succeeds{#actual}), actual)
#define ASSERT_SUCCEEDS(actual) ASSERT_PRED_FORMAT1((::testing_support::Succeeds{#actual}), actual)

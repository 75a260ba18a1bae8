// Sizes the services must refuse, across every operation that takes one: a
// refused size changes nothing at all, not even where storage lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "deduder.h"
#include "rodave.h"

namespace {

// Appends the raw bytes of the value, so a pointer goes in as its address and not as what it
// points to. That is how a snapshot notices storage that has moved although its contents are the
// same.
template <class T>
void appendBytes(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Records where the storage lies, both counts and then the elements in use. The element size is
// passed in because the generic vector knows it only at run time, while the typed ones take it
// from their data pointer.
template <class Vector>
void appendVector(std::string& out, const Vector& vector, int64_t elementSize) {
    appendBytes(out, vector.data);
    appendBytes(out, vector.size);
    appendBytes(out, vector.capacity);
    out.append(reinterpret_cast<const char*>(vector.data), static_cast<size_t>(vector.size * elementSize));
}

// One of everything that has a size, each holding some contents.
struct Everything {
    qstd_vector8 bytes;
    qstd_vector_ generic;
    qstd_vector32s ints;
    qstd_vectorChar32 chars;
    qstd_vectord doubles;
    // Starts as the address of copyTarget, a non-null value that a refused allocation must leave
    // as it is. The destructor does not free it, so it must not be left owning a block.
    void* block;
    unsigned char copyTarget[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // One element for the generic vector: a 9 followed by 1023 zero bytes.
    unsigned char fill[1024] = {9};

    Everything() : block(&copyTarget) {
        EXPECT_EQ(qstd_vector8_construct(&bytes, 0), 0);
        EXPECT_EQ(qstd_vector8_resize(&bytes, 60), 0);
        // Writes through heap directly, which relies on 60 bytes being too many for the inline
        // store.
        std::memset(bytes.heap, 0x5A, 60);
        // Large elements, so that an int32 count can still ask for more than any machine has.
        EXPECT_EQ(qstd_vector__constructWithVtable(&generic, nullptr, sizeof fill, 0), 0);
        EXPECT_EQ(qstd_vector__resizeFill(&generic, 2, fill), 0);
        EXPECT_EQ(qstd_vector32s_construct(&ints, 0), 0);
        EXPECT_EQ(qstd_vector32s_resize(&ints, 5), 0);
        // The last element of each typed vector gets a value other than zero, so that a lost or
        // cleared tail shows in the snapshot.
        ints.data[4] = -4;
        EXPECT_EQ(qstd_vectorChar32_construct(&chars, 0), 0);
        EXPECT_EQ(qstd_vectorChar32_resize(&chars, 6), 0);
        chars.data[5] = U'x';
        EXPECT_EQ(qstd_vectord_construct(&doubles, 0), 0);
        EXPECT_EQ(qstd_vectord_resize(&doubles, 7), 0);
        doubles.data[6] = 0.5;
    }
    ~Everything() {
        qstd_vector8_destruct(&bytes);
        qstd_vector__destruct(&generic);
        qstd_vector32s_destruct(&ints);
        qstd_vectorChar32_destruct(&chars);
        qstd_vectord_destruct(&doubles);
    }
    // A copy would hold the same storage pointers, and both destructors would then release them.
    Everything(const Everything&) = delete;
    Everything& operator=(const Everything&) = delete;

    std::string snapshot() const {
        std::string out;
        appendBytes(out, bytes.heap);
        appendBytes(out, bytes.capacity);
        // A null heap means that the bytes are in the inline store. The size is not recorded as a
        // field here, but it decides how many bytes are appended and so shows in the length of the
        // snapshot.
        out.append(reinterpret_cast<const char*>(bytes.heap ? bytes.heap : bytes.inlineStore), static_cast<size_t>(bytes.size));
        appendVector(out, generic, generic.elementSize);
        appendVector(out, ints, sizeof *ints.data);
        appendVector(out, chars, sizeof *chars.data);
        appendVector(out, doubles, sizeof *doubles.data);
        appendBytes(out, block);
        appendBytes(out, copyTarget);
        return out;
    }
};

struct SizedCall {
    const char* name;
    int32_t (*call)(Everything& all, int64_t size);
    bool acquiresStorage;  // a huge size is refused for want of memory, not just copied
};

const SizedCall sizedCalls[] = {
    {"vector8_resize", [](Everything& e, int64_t n) { return qstd_vector8_resize(&e.bytes, n); }, true},
    {"vector__resizeFill",
     [](Everything& e, int64_t n) {
         // This count is an int32, so the size is clamped and not just cast: a cast would turn
         // 2^40 into 0 and INT64_MAX into -1. Clamped, both become 2147483647, which at 1024 bytes
         // an element asks for about 2 TiB, and INT64_MIN becomes -1.
         return qstd_vector__resizeFill(&e.generic, static_cast<int32_t>(std::clamp<int64_t>(n, -1, INT32_MAX)),
                                        e.fill);
     },
     true},
    {"vector32s_resize", [](Everything& e, int64_t n) { return qstd_vector32s_resize(&e.ints, n); }, true},
    {"vectorChar32_resize", [](Everything& e, int64_t n) { return qstd_vectorChar32_resize(&e.chars, n); }, true},
    {"vectord_resize", [](Everything& e, int64_t n) { return qstd_vectord_resize(&e.doubles, n); }, true},
    {"memory_alloc_internal", [](Everything& e, int64_t n) { return qsys_memory_alloc_internal(n, &e.block); }, true},
    {"memory_copy",
     [](Everything& e, int64_t n) { return qsys_memory_copy(n, "abcdefgh", e.copyTarget); }, false},
    {"memory_copy_inline",
     [](Everything& e, int64_t n) { return qsys_memory_copy_inline(n, "abcdefgh", e.copyTarget); }, false},
};

TEST(Sizes, NegativeIsRefusedAndChangesNothing) {
    for (const SizedCall& c : sizedCalls) {
        for (const int64_t size : {int64_t{-1}, INT64_MIN}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size));
            // A fresh set for each call keeps one failing operation from spoiling the comparison
            // for the next.
            Everything all;
            const std::string before = all.snapshot();
            EXPECT_EQ(c.call(all, size), qstd_statusInvalidArgument);
            EXPECT_EQ(all.snapshot(), before);
        }
    }
}

TEST(Sizes, HugeIsOutOfMemoryAndChangesNothing) {
    for (const SizedCall& c : sizedCalls) {
        // The two copies take no storage, so a huge count would send them past the eight bytes of
        // copyTarget.
        if (!c.acquiresStorage) continue;
        // INT64_MAX / 4 + 1 is 2^61. Times four it is 2^63, one more than an int64 holds, and
        // times eight it is 2^64, which wraps to 0, so a byte count computed without a check would
        // look small or negative.
        for (const int64_t size : {int64_t{1} << 40, INT64_MAX / 4 + 1, INT64_MAX}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size));
            Everything all;
            const std::string before = all.snapshot();
            EXPECT_EQ(c.call(all, size), qstd_statusOutOfMemory);
            EXPECT_EQ(all.snapshot(), before);
        }
    }
}

// A size beyond int32 is refused rather than truncated. The size field is set
// directly: nothing here reads the elements.
struct SizeQuery {
    const char* name;
    // Returns a reference so that the test can both overwrite the size and put it back.
    int64_t& (*sizeField)(Everything& all);
    int32_t (*call)(const Everything& all, int32_t* size);
};

const SizeQuery sizeQueries[] = {
    {"vector8_getSize", [](Everything& e) -> int64_t& { return e.bytes.size; },
     [](const Everything& e, int32_t* n) { return qstd_vector8_getSize(&e.bytes, n); }},
    {"vector8_getSize_inline", [](Everything& e) -> int64_t& { return e.bytes.size; },
     [](const Everything& e, int32_t* n) { return qstd_vector8_getSize_inline(&e.bytes, n); }},
    {"vector__getSize32", [](Everything& e) -> int64_t& { return e.generic.size; },
     [](const Everything& e, int32_t* n) { return qstd_vector__getSize32(&e.generic, n); }},
    {"vector32s_getSize", [](Everything& e) -> int64_t& { return e.ints.size; },
     [](const Everything& e, int32_t* n) { return qstd_vector32s_getSize(&e.ints, n); }},
    {"vectorChar32_getSize", [](Everything& e) -> int64_t& { return e.chars.size; },
     [](const Everything& e, int32_t* n) { return qstd_vectorChar32_getSize(&e.chars, n); }},
    {"vectord_getSize", [](Everything& e) -> int64_t& { return e.doubles.size; },
     [](const Everything& e, int32_t* n) { return qstd_vectord_getSize(&e.doubles, n); }},
};

TEST(Sizes, BeyondInt32IsSizeOverflow) {
    const struct {
        int64_t size;
        int32_t status;
        // The value expected in the output afterwards. It starts as -7, so -7 here means that a
        // refused query must not write to it.
        int32_t reported;
    } cases[] = {
        {INT32_MAX, 0, INT32_MAX},
        {int64_t{INT32_MAX} + 1, qstd_statusSizeOverflow, -7},
        {INT64_MAX, qstd_statusSizeOverflow, -7},
    };
    Everything all;
    for (const SizeQuery& q : sizeQueries) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(q.name) + " " + std::to_string(c.size));
            int64_t& field = q.sizeField(all);
            const int64_t kept = field;
            field = c.size;
            int32_t reported = -7;
            const int32_t status = q.call(all, &reported);
            // Put back before anything is checked, because the next query and the destructors use
            // the same vectors and their real storage is far smaller than the size just claimed.
            field = kept;
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(reported, c.reported);
        }
    }
}

}  // namespace

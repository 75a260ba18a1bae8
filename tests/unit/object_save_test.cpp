// The object save buffer writes exactly the bytes of the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "test_support.hpp"
#include "type_lists.hpp"

namespace {

using namespace testing_support;

// One row: a call on an empty buffer and the bytes it must leave. The generic lambdas get their
// pointer type from the std::function's signature.
struct WrittenCase {
    const char* name;
    std::function<int32_t(qarca_archiveObjectSave*)> write;
    // In file order, so words stand least significant byte first. An element is a tag, a length
    // and a payload, and the length counts all three: for int16 -2 it is 4 + 4 + 2, hence 0A.
    const char* expected;
};

// The worked examples of the format, and the cases around them.
const WrittenCase kWrittenCases[] = {
    {"bool true from 7", [](auto* b) { q_Bool v = 7; return qarca_archiveObjectSave_byValue_q_Bool(b, &v); },
     "09 00 00 80 09 00 00 00 01"},
    {"bool true from -1", [](auto* b) { q_Bool v = -1; return qarca_archiveObjectSave_byValue_q_Bool(b, &v); },
     "09 00 00 80 09 00 00 00 01"},
    {"bool false", [](auto* b) { q_Bool v = 0; return qarca_archiveObjectSave_byValue_q_Bool(b, &v); },
     "09 00 00 80 09 00 00 00 00"},
    {"int16 -2", [](auto* b) { q_Int16 v = -2; return qarca_archiveObjectSave_byValue_q_Int16(b, &v); },
     "03 00 00 80 0A 00 00 00 FE FF"},
    {"uint8", [](auto* b) { q_UInt8 v = 0xAB; return qarca_archiveObjectSave_byValue_q_UInt8(b, &v); },
     "02 00 00 80 09 00 00 00 AB"},
    {"uint32", [](auto* b) { q_UInt32 v = 0x12345678; return qarca_archiveObjectSave_byValue_q_UInt32(b, &v); },
     "06 00 00 80 0C 00 00 00 78 56 34 12"},
    {"float 1.5", [](auto* b) { float v = 1.5f; return qarca_archiveObjectSave_byValue_float(b, &v); },
     "07 00 00 80 0C 00 00 00 00 00 C0 3F"},
    {"double 1.0", [](auto* b) { double v = 1.0; return qarca_archiveObjectSave_byValue_double(b, &v); },
     "08 00 00 80 10 00 00 00 00 00 00 00 00 00 F0 3F"},
    {"rect32 1 2 3 4",
     [](auto* b) { qstd_rect32 v{1, 2, 3, 4}; return qarca_archiveObjectSave_byValue_qstd_rect32(b, &v); },
     "21 00 00 80 18 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00"},
    {"pair32 1 -2",
     [](auto* b) { qstd_pair32 v{1, -2}; return qarca_archiveObjectSave_byValue_qstd_pair32(b, &v); },
     "22 00 00 80 10 00 00 00 01 00 00 00 FE FF FF FF"},
    {"span32", [](auto* b) { qstd_span32 v{7, 9}; return qarca_archiveObjectSave_byValue_qstd_span32(b, &v); },
     "23 00 00 80 10 00 00 00 07 00 00 00 09 00 00 00"},
    {"pairD 1.0 -2.0",
     [](auto* b) { qstd_pairD v{1.0, -2.0}; return qarca_archiveObjectSave_byValue_qstd_pairD(b, &v); },
     "25 00 00 80 18 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 C0"},
    {"rectD",
     [](auto* b) { qstd_rectD v{1.0, 0.0, -0.0, 1.5}; return qarca_archiveObjectSave_byValue_qstd_rectD(b, &v); },
     "24 00 00 80 28 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 80 00 00 00 00 00 00 F8 3F"},
    {"vector32s 1 2",
     [](auto* b) { Vector32s v({1, 2}); return qarca_archiveObjectSave_byValue_qstd_vector32s(b, &v.handle); },
     "42 00 00 80 14 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00"},
    {"vector8 of 3", [](auto* b) { Vector8 v(hex("01 FF 7E")); return qarca_archiveObjectSave_byValue_qstd_vector8(b, &v.handle); },
     "41 00 00 80 0F 00 00 00 03 00 00 00 01 FF 7E"},
    {"vectorChar32", [](auto* b) { VectorChar32 v({U'\U0001F600'}); return qarca_archiveObjectSave_byValue_qstd_vectorChar32(b, &v.handle); },
     "44 00 00 80 10 00 00 00 01 00 00 00 00 F6 01 00"},
    {"vectord", [](auto* b) { VectorD v({-0.0}); return qarca_archiveObjectSave_byValue_qstd_vectord(b, &v.handle); },
     "43 00 00 80 14 00 00 00 01 00 00 00 00 00 00 00 00 00 00 80"},
    {"empty vector8", [](auto* b) { Vector8 v; return qarca_archiveObjectSave_byValue_qstd_vector8(b, &v.handle); },
     "41 00 00 80 0C 00 00 00 00 00 00 00"},
    {"empty vector32s", [](auto* b) { Vector32s v; return qarca_archiveObjectSave_byValue_qstd_vector32s(b, &v.handle); },
     "42 00 00 80 0C 00 00 00 00 00 00 00"},
    {"empty vectord", [](auto* b) { VectorD v; return qarca_archiveObjectSave_byValue_qstd_vectord(b, &v.handle); },
     "43 00 00 80 0C 00 00 00 00 00 00 00"},
    {"empty vectorChar32", [](auto* b) { VectorChar32 v; return qarca_archiveObjectSave_byValue_qstd_vectorChar32(b, &v.handle); },
     "44 00 00 80 0C 00 00 00 00 00 00 00"},
    {"header flag 0 keeps all 32 tag bits",
     [](auto* b) { return qarca_archiveObjectSave_writePreamble(b, 0, 0x1234); }, "34 12 00 00 00 00 00 00"},
    {"header any nonzero flag sets bit 31",
     [](auto* b) { return qarca_archiveObjectSave_writePreamble(b, 2, 9); }, "09 00 00 80 00 00 00 00"},
    {"header tag bits 16 to 31 written whole",
     [](auto* b) { return qarca_archiveObjectSave_writePreamble(b, 0, 0xFEDC8001u); }, "01 80 DC FE 00 00 00 00"},
    {"length word at the element's own start",
     [](auto* b) {
         // The lead byte puts the element at offset 1 and its length word at offset 5. The length
         // must still be 0A for the element's ten bytes; counted from the buffer's start it would
         // be 0B and stand in the wrong place.
         q_UInt8 ab = 0xAB;
         q_UInt16 v = 0x1234;
         qarca_archiveObjectSave_pushBack_q_UInt8(b, &ab);
         return qarca_archiveObjectSave_byValue_q_UInt16(b, &v);
     },
     "AB 04 00 00 80 0A 00 00 00 34 12"},
    {"two elements back to back",
     [](auto* b) {
         // The second element starts at offset 9, right behind the first, and its length of 0A is
         // its own. There is no padding between elements.
         q_Bool t = 1;
         q_Int16 v = -2;
         qarca_archiveObjectSave_byValue_q_Bool(b, &t);
         return qarca_archiveObjectSave_byValue_q_Int16(b, &v);
     },
     "09 00 00 80 09 00 00 00 01 03 00 00 80 0A 00 00 00 FE FF"},
    {"uint16 array",
     [](auto* b) { const q_UInt16 v[] = {0x1234, 0xABCD}; return qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(b, v, 2); },
     "34 12 CD AB"},
    {"uint8 array after other bytes",
     [](auto* b) {
         // With a byte already there the run has to be added at the end; a copy to the buffer's
         // start would lose EE.
         q_UInt8 first = 0xEE;
         const q_UInt8 v[] = {1, 2, 3};
         qarca_archiveObjectSave_pushBack_q_UInt8(b, &first);
         return qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(b, v, 3);
     },
     "EE 01 02 03"},
    {"rect32 raw field is the element payload",
     [](auto* b) { qstd_rect32 v{1, 2, 3, 4}; return qarca_archiveObjectSave_pushBack_qstd_rect32(b, &v); },
     "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00"},
    {"raw fields least significant byte first",
     [](auto* b) {
         q_Int8 a = -128;
         qarca_TCHAR c = u'\u20AC';
         q_Char32 d = U'\U0010FFFF';
         q_UInt64 e = 0x0102030405060708ull;
         q_Int32 f = std::numeric_limits<q_Int32>::min();
         // Truth is judged on the whole value. Narrowed to a byte first, 0x100 would be 0 and the
         // last byte written 00, not 01.
         q_Bool g = 0x100;  // nonzero in its upper bytes only
         qarca_archiveObjectSave_pushBack_q_Int8(b, &a);
         qarca_archiveObjectSave_pushBack_TCHAR(b, &c);
         qarca_archiveObjectSave_pushBack_q_Char32(b, &d);
         qarca_archiveObjectSave_pushBack_q_UInt64(b, &e);
         qarca_archiveObjectSave_pushBack_q_Int32(b, &f);
         // The twenty expected bytes split by width as 1, 2, 4, 8, 4 and 1. A raw field has no
         // tag, no length and no alignment gap, and the bool takes one byte although its type is
         // wider.
         return qarca_archiveObjectSave_pushBack_q_Bool(b, &g);
     },
     "80 AC 20 FF FF 10 00 08 07 06 05 04 03 02 01 00 00 00 80 01"},
};

class ObjectSaveBytes : public ::testing::TestWithParam<WrittenCase> {};

// Compares hex strings and not byte vectors, so a failure prints both sides in the notation of the
// table.
TEST_P(ObjectSaveBytes, WritesExactlyTheFormatsBytes) {
    ObjectSave buffer;
    EXPECT_EQ(GetParam().write(&buffer), 0);
    EXPECT_EQ(toHex(buffer.bytes()), toHex(hex(GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectSaveBytes, ::testing::ValuesIn(kWrittenCases), RowName());

// A count of zero or less is no failure: the status is 0 and the buffer stays empty. The arrays
// hold one value each, so a negative count taken as a large unsigned one would read far past them.
TEST(ObjectSaveArrays, CountOfZeroOrLessAppendsNothing) {
    const q_UInt8 bytes[] = {1};
    const q_UInt16 words[] = {1};
    // The lowest int32 is here because doubling it for the byte size of a uint16 run would
    // overflow if it were done before the sign was checked.
    for (int32_t count : {0, -1, std::numeric_limits<int32_t>::min()}) {
        ObjectSave buffer;
        EXPECT_STATUS(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&buffer, bytes, count), 0);
        EXPECT_STATUS(qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(&buffer, words, count), 0);
        EXPECT_TRUE(buffer.bytes().empty());
    }
}

TEST(ObjectSaveArrays, LongRunsGrowTheBufferPastItsInlineStore) {
    std::vector<q_UInt16> words(1000);
    std::vector<q_UInt8> bytes(1000);
    for (size_t i = 0; i < words.size(); ++i) {
        // The cast keeps the low 16 bits, so the values wrap after 255 and still differ from their
        // neighbours. One written to the next place would be noticed.
        words[i] = static_cast<q_UInt16>(i * 257);
        bytes[i] = static_cast<q_UInt8>(i * 7);
    }
    ObjectSave buffer;
    // One byte in front puts every uint16 at an odd offset, so the run cannot rely on aligned
    // stores.
    q_UInt8 lead = 0x5A;
    qarca_archiveObjectSave_pushBack_q_UInt8(&buffer, &lead);
    ASSERT_STATUS(qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(&buffer, words.data(), 1000), 0);
    ASSERT_STATUS(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&buffer, bytes.data(), 1000), 0);
    const Bytes out = buffer.bytes();
    // One lead byte, 2000 bytes of words and 1000 single bytes. The words start at offset 1 and
    // the bytes at 2001, the two bases used in the loop below.
    ASSERT_EQ(out.size(), 3001u);
    EXPECT_EQ(out[0], 0x5A);
    for (size_t i = 0; i < 1000; ++i) {
        // Puts the value together from its two bytes, low one first, so the check does not depend
        // on the host's byte order.
        EXPECT_EQ(out[1 + 2 * i] | (out[2 + 2 * i] << 8), words[i]) << i;
        EXPECT_EQ(out[2001 + i], bytes[i]) << i;
    }
}

// Bytes the machine could still hand out, from the kernel's own estimate.
uint64_t availableMemory() {
    // Where this file does not exist or cannot be opened the loop never runs and the result is 0,
    // which makes the large test skip and not fail.
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string key;
        uint64_t kib = 0;
        // The key is read up to the blank, so it keeps its colon. The figure is in KiB, and a line
        // that does not parse as a word and a number is passed over.
        if (fields >> key >> kib && key == "MemAvailable:") return kib * 1024;
    }
    return 0;
}

// Offsets of 2 * i no longer fit an int32 once a run passes 2^30 values: the
// values past that point must still land right after those before it.
TEST(ObjectSaveArrays, ARunOfMoreThanTwoToTheThirtyValuesLandsInPlace) {
    // Three values past 2^30, so there is a last value that fits the int32 offset, a first that
    // does not, and some beyond it.
    constexpr int32_t kCount = (1 << 30) + 3;
    // The values, and the buffer that receives them, with room to spare.
    constexpr uint64_t kNeeded = 4 * uint64_t{kCount} + (512u << 20);
    // Four bytes a value, two in the source and two in the buffer, and 512 MiB to spare: 4608 MiB.
    // Without the check a small machine could run out of memory and not report a skip.
    if (availableMemory() < kNeeded)
        GTEST_SKIP() << "needs about " << (kNeeded >> 20) << " MiB of free memory, the machine has "
                     << (availableMemory() >> 20) << " MiB";
    // A period of 65537 values: a value written 2^29 places (2^30 bytes)
    // off its own lands among different ones. Copied in blocks, since a
    // loop over a billion values is slow under the sanitizers.
    constexpr size_t kPeriod = 65537;
    std::vector<q_UInt16> period(kPeriod);
    // The multiplier is odd, so the first 65536 values are all different in 16 bits. A period of
    // 65536 would divide 2^29 and hide the very shift looked for; with 65537, a shift of 2^29
    // places lands 57345 places further on in the pattern.
    for (size_t i = 0; i < kPeriod; ++i) period[i] = static_cast<q_UInt16>(i * 40503u);
    // Allocated without initialising, to save a pass over 2 GiB. The loop below fills every value
    // before any is read.
    const std::unique_ptr<q_UInt16[]> words(new q_UInt16[kCount]);
    // The last block is cut by the min: 49156 values are left after 16383 whole periods, and a
    // full copy there would write past the array.
    for (size_t at = 0; at < size_t{kCount}; at += kPeriod)
        std::memcpy(&words[at], period.data(), std::min(kPeriod, size_t{kCount} - at) * sizeof(q_UInt16));
    ObjectSave buffer;
    q_UInt8 lead = 0x5A;
    qarca_archiveObjectSave_pushBack_q_UInt8(&buffer, &lead);
    ASSERT_STATUS(qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(&buffer, words.get(), kCount), 0);
    intptr_t size = 0;
    // The size is 2^31 + 7, too large for an int32, hence the pointer-sized getter.
    ASSERT_STATUS(qstd_vector8_getSizeIntPtr(&buffer.handle.bytes, &size), 0);
    ASSERT_EQ(static_cast<uint64_t>(size), 1 + 2 * uint64_t{kCount});
    // Skips the lead byte, so value i is at `out[2 * i]` and the lead itself at `out[-1]`.
    const uint8_t* out = beginOf(buffer.handle.bytes) + 1;
    EXPECT_EQ(out[-1], 0x5A);
    // Around the int32 edge of 2 * i, and at the end, byte by byte.
    for (size_t i : {size_t{0}, (size_t{1} << 30) - 1, size_t{1} << 30, size_t{kCount} - 1}) {
        EXPECT_EQ(out[2 * i] | (out[2 * i + 1] << 8), words[i]) << "value " << i;
    }
    // Only on a little-endian host do the array in memory and the written bytes agree, so the full
    // comparison is limited to it. Elsewhere the four sampled values stand alone.
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(std::memcmp(out, words.get(), 2 * size_t{kCount}), 0);
    }
}

// The payload is long enough to need more than one byte of both length and count, and the lead
// byte makes the element's length differ from the buffer's size.
TEST(ObjectSaveVectors, LengthWordCountsALargePayload) {
    std::vector<double> values(5000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) / 3.0;
    VectorD vector(values);
    ObjectSave buffer;
    q_UInt8 lead = 0;
    qarca_archiveObjectSave_pushBack_q_UInt8(&buffer, &lead);
    ASSERT_STATUS(qarca_archiveObjectSave_byValue_qstd_vectord(&buffer, &vector.handle), 0);
    const Bytes out = buffer.bytes();
    ASSERT_EQ(out.size(), 1u + 12u + 8u * 5000u);
    // The length is 12 + 8 * 5000 = 40012, or 0x9C4C, and the count 5000 is 0x1388. A length of 4D
    // 9C would mean the lead byte had been counted.
    EXPECT_EQ(toHex(Bytes(out.begin() + 1, out.begin() + 13)), "43 00 00 80 4C 9C 00 00 88 13 00 00");
    uint64_t last = 0;  // little-endian on every host
    // Starts at the buffer's last byte, the most significant one, and shifts the others in behind
    // it.
    for (size_t i = 1; i <= 8; ++i) last = last << 8 | out[out.size() - i];
    EXPECT_EQ(std::bit_cast<double>(last), values.back());
}

// Every element of a long vector lands as its little-endian field, behind
// lead bytes that leave the payload room, part of it, or none.
TEST(ObjectSaveVectors, EveryElementLandsAsItsField) {
    std::vector<int32_t> values(700);
    // Keeps the low 32 bits of the product, which spreads the values over all four bytes and both
    // signs. Small numbers would leave the upper bytes alike and hide a misplaced one.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(0x9E3779B9u * (i + 1));
    Vector32s vector(values);
    for (const size_t lead : {size_t{0}, size_t{20}, size_t{47}, size_t{48}, size_t{90}, size_t{3000}}) {
        SCOPED_TRACE(lead);
        ObjectSave buffer;
        const Bytes leadBytes(lead, 0x3C);
        if (lead > 0) {
            ASSERT_EQ(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&buffer, leadBytes.data(),
                                                                           static_cast<int32_t>(lead)), 0);
        }
        ASSERT_EQ(qarca_archiveObjectSave_byValue_qstd_vector32s(&buffer, &vector.handle), 0);
        Bytes expected = leadBytes;
        // Header of 8, count of 4 and 700 values of 4 bytes: 2812, whatever the lead.
        const uint32_t length = 12 + 4 * 700;
        // Builds the expected bytes by shifts from the values, so they do not come from any of the
        // code under test or from the host's byte order.
        for (uint32_t word : {0x80000042u, length, 700u})
            for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(word >> (8 * b)));
        for (int32_t v : values)
            for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
        EXPECT_EQ(buffer.bytes(), expected);
    }
}

// An assign that emptied its target before copying would lose the source here, as the two are one
// buffer.
TEST(ObjectSaveLifecycle, AssignToItselfKeepsTheBytes) {
    ObjectSave buffer;
    q_UInt32 v = 0xA1B2C3D4;
    qarca_archiveObjectSave_pushBack_q_UInt32(&buffer, &v);
    EXPECT_STATUS(qarca_archiveObjectSave_assign(&buffer, &buffer), 0);
    EXPECT_EQ(toHex(buffer.bytes()), "D4 C3 B2 A1");
}

TEST(ObjectSaveLifecycle, CopiesAreIndependent) {
    ObjectSave source;
    std::vector<q_UInt8> payload(200, 0x42);  // on the heap, not in the inline store
    qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&source, payload.data(), 200);
    qarca_archiveObjectSave copy;
    // The copy is a bare C struct, constructed by this call, so the test has to destruct it itself
    // at the end. The two ObjectSave buffers need no such call.
    ASSERT_STATUS(qarca_archiveObjectSave_constructCopy(&copy, &source.handle), 0);
    EXPECT_EQ(bytesOf(copy.bytes), source.bytes());
    q_UInt8 extra = 1;
    // Changing the copy must leave the source at 200 bytes. The assigned target below is checked
    // the other way round, by changing the source; a shared heap block could show up in either
    // direction.
    qarca_archiveObjectSave_pushBack_q_UInt8(&copy, &extra);
    EXPECT_EQ(source.bytes().size(), 200u);
    EXPECT_EQ(bytesOf(copy.bytes).size(), 201u);

    ObjectSave target;
    ASSERT_STATUS(qarca_archiveObjectSave_assign(&target, &source.handle), 0);
    qarca_archiveObjectSave_pushBack_q_UInt8(&source, &extra);
    EXPECT_EQ(target.bytes().size(), 200u);
    EXPECT_STATUS(qarca_archiveObjectSave_destruct(&copy), 0);
}

// Emptied by assigning it an empty buffer, a buffer keeps its storage: a
// caller that builds object after object in it allocates once.
TEST(ObjectSaveLifecycle, AssignFromAnEmptyBufferEmptiesItAndKeepsItsStorage) {
    ObjectSave buffer;
    const ObjectSave empty;
    const std::vector<q_UInt8> payload(200, 0x42);  // on the heap, not in the inline store
    ASSERT_STATUS(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&buffer, payload.data(), 200), 0);
    // The fields are read directly, since the kept storage shows only there. The non-null check
    // that follows makes sure the 200 bytes went to the heap, or comparing pointers later would
    // say nothing.
    const uint8_t* storage = buffer.handle.bytes.heap;
    const int64_t capacity = buffer.handle.bytes.capacity;
    ASSERT_NE(storage, nullptr);
    EXPECT_STATUS(qarca_archiveObjectSave_assign(&buffer, &empty.handle), 0);
    EXPECT_TRUE(buffer.bytes().empty());
    const qstd_rect32 rect{1, 2, 3, 4};
    // Its 24 bytes fit the capacity kept from the 200, so the pointer and the capacity must both
    // be unchanged after it.
    EXPECT_STATUS(qarca_archiveObjectSave_byValue_qstd_rect32(&buffer, &rect), 0);
    EXPECT_EQ(toHex(buffer.bytes()), "21 00 00 80 18 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00");
    EXPECT_EQ(buffer.handle.bytes.heap, storage);
    EXPECT_EQ(buffer.handle.bytes.capacity, capacity);
}

// An element or a field is the same bytes wherever the buffer stands: with
// room for it (written in place), just too little room, or an inline store
// exactly full (the buffer grows first).
template <class Save, class Value>
void expectTheSameBytesAfterAnyLead(Save save, const Value& value) {
    // The reference: the same save into an empty buffer. It shows only that position makes no
    // difference; the right bytes are fixed by the table of written cases.
    ObjectSave alone;
    ASSERT_STATUS(save(&alone.handle, &value), 0);
    // The bound is inclusive, so the last round starts with the inline store exactly full. Going
    // through every lead below it leaves from all of the store down to no room for the value.
    for (int32_t lead = 0; lead <= QSTD_VECTOR8_INLINE_CAPACITY; ++lead) {
        SCOPED_TRACE(::testing::Message() << lead << " bytes before it");
        ObjectSave buffer;
        Bytes expected(static_cast<size_t>(lead), 0xEE);
        ASSERT_STATUS(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&buffer, expected.data(), lead), 0);
        // Only expected, not asserted, so one bad lead does not hide the others, and the trace
        // above names each.
        EXPECT_STATUS(save(&buffer.handle, &value), 0);
        const Bytes own = alone.bytes();
        expected.insert(expected.end(), own.begin(), own.end());
        EXPECT_EQ(toHex(buffer.bytes()), toHex(expected));
    }
}

template <class Kind>
class FixedElementWherever : public ::testing::Test {};
TYPED_TEST_SUITE(FixedElementWherever, FixedElementKinds, ElementName);

TYPED_TEST(FixedElementWherever, IsTheSameBytes) {
    // Fixed elements are passed to the save as plain values; the vector elements below need an
    // owner to hold their storage first.
    for (const auto& value : Samples<TypeParam>::values())
        expectTheSameBytesAfterAnyLead(ElementApi<TypeParam>::objectSave, value);
}

template <class Kind>
class VectorElementWherever : public ::testing::Test {};
TYPED_TEST_SUITE(VectorElementWherever, VectorElementKinds, ElementName);

TYPED_TEST(VectorElementWherever, IsTheSameBytes) {
    using Owner = TestVector<typename TypeParam::Value>;
    const auto samples = Samples<typename TypeParam::Element>::values();
    // Zero leaves only the header and a count of 0, one is the smallest payload, and nine is
    // longer, so the store fills at different points of the element.
    for (const size_t n : {size_t{0}, size_t{1}, size_t{9}}) {
        SCOPED_TRACE(::testing::Message() << n << " elements");
        std::vector<typename Owner::Element> values;
        // Goes round the samples when there are fewer than n of them, so the list must not be
        // empty.
        for (size_t i = 0; i < n; ++i) values.push_back(samples[i % samples.size()]);
        const Owner source(values);
        expectTheSameBytesAfterAnyLead(ElementApi<TypeParam>::objectSave, source.handle);
    }
}

template <class Kind>
class RawFieldWherever : public ::testing::Test {};
TYPED_TEST_SUITE(RawFieldWherever, RawFieldKinds, RawFieldName);

TYPED_TEST(RawFieldWherever, IsTheSameBytes) {
    // The same check for fields without header: the push takes the place of the element save, as
    // both are called with a handle and a pointer to the value.
    for (const auto& value : Samples<TypeParam>::values()) expectTheSameBytesAfterAnyLead(RawApi<TypeParam>::push, value);
}

// Every raw field of every sample value takes exactly its kind's size, and
// the element of every tagged type is its header plus that payload.
template <class Kind>
class RawFieldSize : public ::testing::Test {};
TYPED_TEST_SUITE(RawFieldSize, RawFieldKinds, RawFieldName);

TYPED_TEST(RawFieldSize, TakesItsKindsSize) {
    for (const auto& value : Samples<TypeParam>::values()) {
        ObjectSave buffer;
        ASSERT_STATUS(RawApi<TypeParam>::push(&buffer, &value), 0);
        // Measured against the kind's size in the format and not sizeof, since the two can differ:
        // a q_Bool is wider in memory but takes a single byte.
        EXPECT_EQ(buffer.bytes().size(), static_cast<size_t>(TypeParam::size));
    }
}

}  // namespace

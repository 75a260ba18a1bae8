// The byte vector, checked edit by edit against a std::vector model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/fast_path.hpp"
#include "rodave.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A null heap marks the contents as inline. Reading the fields directly lets the tests form
// positions without calling any of the functions they check.
const uint8_t* dataOf(const qstd_vector8* v) { return v->heap ? v->heap : v->inlineStore; }

// Steps of 7 modulo 256 do not repeat within 256 bytes, so a shifted or swapped run is noticed. A
// seed of 1 gives 1, 8, 15 and so on.
Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    return bytes;
}

// A constructed vector that is destructed however the test ends.
struct Vector8 {
    qstd_vector8 v;
    Vector8() { EXPECT_EQ(qstd_vector8_construct(&v, 0), 0); }
    // Fills the vector one byte at a time, so its storage has grown as it would under real
    // appends. Delegating to the default constructor means that the destructor runs even if this
    // body throws.
    explicit Vector8(const Bytes& bytes) : Vector8() {
        for (const uint8_t& byte : bytes) EXPECT_EQ(qstd_vector8_pushBack(&v, &byte), 0);
    }
    ~Vector8() { qstd_vector8_destruct(&v); }
    // Two copies would own the same heap block and destruct it twice.
    Vector8(const Vector8&) = delete;
    Vector8& operator=(const Vector8&) = delete;

    Bytes bytes() const {
        const uint8_t* first = nullptr;
        const uint8_t* last = nullptr;
        EXPECT_EQ(qstd_vector8_getBeginEndConst(&v, &first, &last), 0);
        return Bytes(first, last);
    }
    // The address holds only until the next edit that may grow the vector, so callers fetch it
    // anew each time.
    uint8_t* begin() {
        uint8_t* first = nullptr;
        EXPECT_EQ(qstd_vector8_getBegin(&v, &first), 0);
        return first;
    }
};

// One edit, applied to the vector and to the model alike.
struct Edit {
    const char* name;
    // Changes the model and the subject in the same way and returns the status of the call on the
    // subject. Only the edits named for another vector read the source.
    int32_t (*apply)(Vector8& subject, Bytes& model, Vector8& source);
};

// Inserts the subject's own bytes [from, to) at `at`, all as fractions of its size.
template <int from, int to, int at>
int32_t insertOwn(Vector8& subject, Bytes& model, Vector8&) {
    // Taken before the model grows, because every offset below refers to the old size. The
    // template arguments count quarters: with 60 bytes, 1, 3 and 2 mean the bytes from 15 up to
    // 45, inserted at 30. Division rounds down, so with one byte some of these ranges are empty.
    const size_t n = model.size();
    // A copy is needed for the model, since std::vector does not allow a range of its own elements
    // to be inserted into it. The vector under test must allow just that.
    const Bytes own(model.begin() + n * from / 4, model.begin() + n * to / 4);
    model.insert(model.begin() + n * at / 4, own.begin(), own.end());
    uint8_t* first = subject.begin();
    // All three pointers lead into the subject, so the insert has to cope with its source being
    // moved by growth or by the shift that opens the gap.
    return qstd_vector8_insert(&subject.v, first + n * at / 4, first + n * from / 4, first + n * to / 4);
}

template <int at>
int32_t insertOther(Vector8& subject, Bytes& model, Vector8& source) {
    // Quarters again give the place: 0 is the front, 2 the middle and 4 the end. A source of size
    // 0 makes this an insert of nothing, which must still succeed.
    const Bytes other = source.bytes();
    const size_t n = model.size();
    model.insert(model.begin() + n * at / 4, other.begin(), other.end());
    const uint8_t* first = nullptr;
    const uint8_t* last = nullptr;
    EXPECT_EQ(qstd_vector8_getBeginEndConst(&source.v, &first, &last), 0);
    return qstd_vector8_insert(&subject.v, subject.begin() + n * at / 4, first, last);
}

const Edit edits[] = {
    {"assignOther",
     [](Vector8& s, Bytes& m, Vector8& o) {
         m = o.bytes();
         return qstd_vector8_assign(&s.v, &o.v);
     }},
    {"assignSelf", [](Vector8& s, Bytes&, Vector8&) { return qstd_vector8_assign(&s.v, &s.v); }},
    {"appendOther",
     [](Vector8& s, Bytes& m, Vector8& o) {
         const Bytes other = o.bytes();
         m.insert(m.end(), other.begin(), other.end());
         return qstd_vector8_append(&s.v, &o.v);
     }},
    {"appendSelf",
     [](Vector8& s, Bytes& m, Vector8&) {
         // The model needs its own bytes copied first, for the same reason as in insertOwn.
         const Bytes own = m;
         m.insert(m.end(), own.begin(), own.end());
         return qstd_vector8_append(&s.v, &s.v);
     }},
    {"insertOtherAtFront", insertOther<0>},
    {"insertOtherInMiddle", insertOther<2>},
    {"insertOtherAtEnd", insertOther<4>},
    {"insertOwnFromAhead", insertOwn<0, 2, 2>},
    {"insertOwnAcross", insertOwn<1, 3, 2>},
    {"insertOwnFromBehind", insertOwn<2, 4, 1>},
    {"insertOwnAll", insertOwn<0, 4, 4>},
    {"pushBackOther",
     [](Vector8& s, Bytes& m, Vector8&) {
         const uint8_t byte = 0xA5;
         m.push_back(byte);
         return qstd_vector8_pushBack(&s.v, &byte);
     }},
    {"pushBackOwnFirst",
     [](Vector8& s, Bytes& m, Vector8&) {
         // An empty vector has no first byte to push, so the edit counts as done and nothing is
         // changed.
         if (m.empty()) return 0;
         m.push_back(m.front());
         // Passes the address of a byte in the vector itself. When the storage is full the growth
         // moves it, so the byte must be read before the old storage goes.
         return qstd_vector8_pushBack(&s.v, s.begin());
     }},
    {"resizeLarger",
     [](Vector8& s, Bytes& m, Vector8&) {
         // Both sides add zeroes. From 20 bytes this gives 50, and an edit that starts inline can
         // end on the heap.
         m.resize(m.size() + 30);
         return qstd_vector8_resize(&s.v, static_cast<int64_t>(m.size()));
     }},
    {"resizeSmaller",
     [](Vector8& s, Bytes& m, Vector8&) {
         // Half rounds down, so one byte becomes none.
         m.resize(m.size() / 2);
         return qstd_vector8_resize(&s.v, static_cast<int64_t>(m.size()));
     }},
};

// Sizes on both sides of the inline capacity, so that edits cross into the heap.
class Vector8Edit : public ::testing::TestWithParam<std::tuple<Edit, size_t, size_t>> {};

TEST_P(Vector8Edit, MatchesModel) {
    const auto& [edit, subjectSize, sourceSize] = GetParam();
    // The seeds 1 and 100 differ, so bytes of the source cannot be taken for those of the subject
    // at the same place.
    Bytes model = pattern(subjectSize, 1);
    Vector8 subject(model);
    Vector8 source(pattern(sourceSize, 100));

    ASSERT_EQ(edit.apply(subject, model, source), 0);
    EXPECT_EQ(subject.bytes(), model);
    EXPECT_EQ(subject.v.size, static_cast<int64_t>(model.size()));
    EXPECT_GE(subject.v.capacity, subject.v.size);
    // Without heap storage the capacity can only be that of the inline store, and a different
    // figure would let later writes run past it.
    if (subject.v.heap == nullptr) {
        EXPECT_EQ(subject.v.capacity, QSTD_VECTOR8_INLINE_CAPACITY);
    }
    // Both the old and the new size must fit for this to be required. Shrinking 60 bytes to 30 may
    // leave the vector on the heap, and that is accepted.
    if (model.size() <= QSTD_VECTOR8_INLINE_CAPACITY && subjectSize <= QSTD_VECTOR8_INLINE_CAPACITY) {
        EXPECT_EQ(subject.v.heap, nullptr) << "small contents must stay inline";
    }
    EXPECT_EQ(source.bytes(), pattern(sourceSize, 100)) << "the source must be left alone";
}

// Builds names such as appendSelf_48_30. GoogleTest needs them to be unique and made of letters,
// digits and underscores, so a new edit must have a name of that kind.
std::string editName(const ::testing::TestParamInfo<Vector8Edit::ParamType>& test) {
    const auto& [edit, subjectSize, sourceSize] = test.param;
    return std::string(edit.name) + "_" + std::to_string(subjectSize) + "_" + std::to_string(sourceSize);
}

// Fifteen edits, six subject sizes and three source sizes make 270 tests.
INSTANTIATE_TEST_SUITE_P(All, Vector8Edit,
                         ::testing::Combine(::testing::ValuesIn(edits), ::testing::Values(0, 1, 20, 47, 48, 60),
                                            ::testing::Values(0, 1, 30)),
                         editName);

TEST(Vector8, ConstructedEmptyWithInlineCapacity) {
    Vector8 vector;
    EXPECT_EQ(vector.v.heap, nullptr);
    EXPECT_EQ(vector.v.size, 0);
    EXPECT_EQ(vector.v.capacity, QSTD_VECTOR8_INLINE_CAPACITY);
    const uint8_t* first = nullptr;
    const uint8_t* last = nullptr;
    EXPECT_EQ(qstd_vector8_getBeginConst(&vector.v, &first), 0);
    // Even an empty vector gives a real address, that of its own inline store.
    EXPECT_EQ(first, vector.v.inlineStore);
    EXPECT_EQ(qstd_vector8_getBeginEndConst(&vector.v, &first, &last), 0);
    EXPECT_EQ(first, last);
}

TEST(Vector8, DestructLeavesAnEmptyReusableVector) {
    Vector8 vector(pattern(100, 3));
    ASSERT_NE(vector.v.heap, nullptr);
    EXPECT_EQ(qstd_vector8_destruct(&vector.v), 0);
    EXPECT_EQ(vector.v.heap, nullptr);
    EXPECT_EQ(vector.v.size, 0);
    EXPECT_EQ(vector.v.capacity, QSTD_VECTOR8_INLINE_CAPACITY);
    const uint8_t byte = 9;
    // Pushed without another construct, as the destructed vector must already be in the state of a
    // new one. The wrapper destructs it once more at the end.
    EXPECT_EQ(qstd_vector8_pushBack(&vector.v, &byte), 0);
    EXPECT_EQ(vector.bytes(), Bytes{9});
}

// The library moves vectors with memcpy: inline contents must travel with the object.
TEST(Vector8, InlineContentsSurviveRelocation) {
    // Raw bytes and not a Vector8, so that no destructor runs on the original. After the memcpy
    // the contents belong to moved alone.
    alignas(qstd_vector8) unsigned char first[sizeof(qstd_vector8)];
    auto* original = reinterpret_cast<qstd_vector8*>(first);
    ASSERT_EQ(qstd_vector8_construct(original, 0), 0);
    const Bytes bytes = pattern(30, 5);
    for (const uint8_t& byte : bytes) ASSERT_EQ(qstd_vector8_pushBack(original, &byte), 0);

    // Still empty and inline when it is overwritten, so the memcpy loses no heap block.
    Vector8 moved;
    std::memcpy(&moved.v, original, sizeof(qstd_vector8));
    std::memset(first, 0xEE, sizeof first);  // nothing may still point here
    EXPECT_EQ(moved.bytes(), bytes);
    uint8_t* begin = moved.begin();
    // The address must be worked out from where the object is now. A pointer to the inline store
    // kept in the object would still lead to the overwritten bytes.
    EXPECT_EQ(begin, moved.v.inlineStore);
    const uint8_t byte = 1;
    EXPECT_EQ(qstd_vector8_pushBack(&moved.v, &byte), 0);
    EXPECT_EQ(moved.v.size, 31);
}

TEST(Vector8, GrowsGeometrically) {
    Vector8 vector;
    std::set<int64_t> capacities;
    for (int i = 0; i < 100000; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        ASSERT_EQ(qstd_vector8_pushBack(&vector.v, &byte), 0);
        // The inline capacity counts as one of the values, since the first push records it.
        capacities.insert(vector.v.capacity);
    }
    EXPECT_LE(capacities.size(), 20u);
}

TEST(Vector8, RefusedArgumentsChangeNothing) {
    const uint8_t outside[4] = {1, 2, 3, 4};
    const struct {
        const char* name;
        // The outside bytes come in as an argument, because a lambda that captures them could not
        // become a plain function pointer.
        int32_t (*call)(qstd_vector8* vector, const uint8_t* outside);
    } cases[] = {
        {"positionBeforeBegin",
         [](qstd_vector8* v, const uint8_t* o) {
             return qstd_vector8_insert(v, dataOf(v) - 1, o, o + 4);
         }},
        {"positionPastEnd",
         [](qstd_vector8* v, const uint8_t* o) {
             // The position at size itself is valid and means an append, so one past it is the
             // first that must be refused.
             return qstd_vector8_insert(v, dataOf(v) + v->size + 1, o, o + 4);
         }},
        {"positionElsewhere", [](qstd_vector8* v, const uint8_t* o) { return qstd_vector8_insert(v, o, o, o + 4); }},
        {"lastBeforeFirst",
         [](qstd_vector8* v, const uint8_t* o) {
             return qstd_vector8_insert(v, dataOf(v), o + 4, o);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten bytes, newly made for each case, so that a change made by one refused call cannot
        // hide in the next.
        Vector8 vector(pattern(10, 2));
        EXPECT_EQ(c.call(&vector.v, outside), qstd_statusInvalidArgument);
        EXPECT_EQ(vector.bytes(), pattern(10, 2));
    }

    // A bare vector, because the wrapper expects its construct to succeed.
    qstd_vector8 vector;
    EXPECT_EQ(qstd_vector8_construct(&vector, 1), qstd_statusInvalidArgument);
    EXPECT_EQ(vector.size, 0) << "a refused construct still leaves an empty vector";
    EXPECT_EQ(qstd_vector8_destruct(&vector), 0);
}

// The inline forms stand in for the exported functions; in the release build they really are inline.
TEST(Vector8, InlineFormsBehaveAsExported) {
    Vector8 viaInline;
    Vector8 viaExported;
    // A hundred pushes carry both vectors out of the inline store and onto the heap.
    for (int i = 0; i < 100; ++i) {
        const uint8_t byte = static_cast<uint8_t>(3 * i);
        ASSERT_EQ(qstd_vector8_pushBack_inline(&viaInline.v, &byte), 0);
        ASSERT_EQ(qstd_vector8_pushBack(&viaExported.v, &byte), 0);
        // Compared after every push, so the two forms must grow at the same moment and by the same
        // amount. Code that mixes them on one vector relies on this.
        ASSERT_EQ(viaInline.v.capacity, viaExported.v.capacity);
        ASSERT_EQ(viaInline.bytes(), viaExported.bytes());
    }

    for (const size_t size : {0, 10, 100}) {
        SCOPED_TRACE(size);
        Vector8 vector(pattern(size, 4));
        // Unequal starting values, so that outputs left unwritten by both forms would not compare
        // as equal.
        int32_t size32[2] = {-1, -2};
        intptr_t sizePtr[2] = {-1, -2};
        uint8_t* begin[2] = {};
        const uint8_t* beginConst[2] = {};
        const uint8_t* range[2][2] = {};
        EXPECT_EQ(qstd_vector8_getSize_inline(&vector.v, &size32[0]), qstd_vector8_getSize(&vector.v, &size32[1]));
        EXPECT_EQ(qstd_vector8_getSizeIntPtr_inline(&vector.v, &sizePtr[0]),
                  qstd_vector8_getSizeIntPtr(&vector.v, &sizePtr[1]));
        EXPECT_EQ(qstd_vector8_getBegin_inline(&vector.v, &begin[0]), qstd_vector8_getBegin(&vector.v, &begin[1]));
        EXPECT_EQ(qstd_vector8_getBeginConst_inline(&vector.v, &beginConst[0]),
                  qstd_vector8_getBeginConst(&vector.v, &beginConst[1]));
        EXPECT_EQ(qstd_vector8_getBeginEndConst_inline(&vector.v, &range[0][0], &range[0][1]),
                  qstd_vector8_getBeginEndConst(&vector.v, &range[1][0], &range[1][1]));
        EXPECT_EQ(size32[0], static_cast<int32_t>(size));
        EXPECT_EQ(size32[0], size32[1]);
        EXPECT_EQ(sizePtr[0], sizePtr[1]);
        EXPECT_EQ(begin[0], begin[1]);
        EXPECT_EQ(beginConst[0], beginConst[1]);
        EXPECT_EQ(range[0][0], range[1][0]);
        EXPECT_EQ(range[0][1], range[1][1]);
    }
}

// What the library's fast paths take of these vectors (fast_path.hpp) holds
// of them: resizeForOverwrite leaves the bytes it adds within the capacity
// unwritten (with QSTD_NO_INLINE it is the exported resize, which zeroes
// them); growth and refusals are the exported resize's.
TEST(Vector8, ResizeForOverwriteWritesNothingWithinTheCapacity) {
    for (const size_t size : {size_t{40}, size_t{5000}}) {  // inline store, heap
        SCOPED_TRACE(size);
        Vector8 vector(pattern(size, 9));
        // Only the first 4 bytes stay in use. The rest of the pattern is left lying in the
        // storage, ready to show whether the next call writes there.
        ASSERT_EQ(qstd_vector8_resize(&vector.v, 4), 0);
        const uint8_t* storage = vector.begin();

        ASSERT_EQ(dizarev::bundled::resizeForOverwrite(&vector.v, static_cast<int64_t>(size)), 0);
        EXPECT_EQ(vector.begin(), storage);
        // With nothing written, the old pattern comes back whole, including the bytes that the
        // shrink had cut off.
        Bytes expected = pattern(size, 9);
#ifdef QSTD_NO_INLINE
        // The exported resize zeroes what it adds, so only the first 4 bytes of the pattern are
        // left.
        std::fill(expected.begin() + 4, expected.end(), uint8_t{0});
#endif
        EXPECT_EQ(vector.bytes(), expected);

        // One byte more than fits, so the call has to fall back on growth.
        const int64_t beyond = vector.v.capacity + 1;
        ASSERT_EQ(dizarev::bundled::resizeForOverwrite(&vector.v, beyond), 0);
        EXPECT_EQ(vector.bytes().back(), 0) << "growth zeroes, as resize does";
        EXPECT_EQ(dizarev::bundled::resizeForOverwrite(&vector.v, -1), qstd_statusInvalidArgument);
        EXPECT_EQ(vector.v.size, beyond);
    }
}

// The room is what the vector takes before it grows; with QSTD_NO_INLINE
// there is none, so that no fast path is taken there.
TEST(Vector8, RoomIsWhatFitsBeforeGrowth) {
    for (const size_t size : {size_t{0}, size_t{47}, size_t{48}, size_t{49}, size_t{5000}}) {
        SCOPED_TRACE(size);
        Vector8 vector(pattern(size, 3));
        const int64_t room = dizarev::bundled::room(&vector.v);
#ifdef QSTD_NO_INLINE
        EXPECT_EQ(room, 0);
#else
        // For the empty vector this is the whole inline capacity, and it is zero when the storage
        // is exactly full.
        EXPECT_EQ(room, vector.v.capacity - vector.v.size);
        const uint8_t* storage = vector.begin();
        // Adding exactly the room brings the size up to the capacity, the largest size that needs
        // no growth.
        ASSERT_EQ(dizarev::bundled::resizeForOverwrite(&vector.v, static_cast<int64_t>(size) + room), 0);
        EXPECT_EQ(vector.begin(), storage) << "taking in the room moves nothing";
        EXPECT_EQ(dizarev::bundled::room(&vector.v), 0);
#endif
    }
}

// Large storage starts on a page when it is made: at the growth that takes
// a vector of appends past 64 KiB, and at a resize straight to its size.
// Later growth keeps the contents whole wherever realloc puts them.
TEST(Vector8, LargeStorageStartsOnAPageWhenItIsMade) {
    Vector8 pushed;
    Vector8 resized;
    // Puts the vector on the heap with a small block first, so the next resize has to replace
    // existing storage and not just make the first block.
    ASSERT_EQ(qstd_vector8_resize(&resized.v, 1000), 0);
    ASSERT_EQ(qstd_vector8_resize(&resized.v, 1 << 20), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(resized.v.heap) % 4096, 0u);

    // As long as one page, so append number i starts at offset 4096 * i, which the last loop uses
    // to find it again.
    const Bytes run = pattern(4096, 1);
    bool sawLarge = false;
    for (int i = 0; i < 300; ++i) {
        // Noted before the insert, so that only the growth which first reaches 64 KiB is held to
        // the page boundary. Sixteen appends make 65536 bytes, so this happens by i = 15 at the
        // latest.
        const bool wasLarge = pushed.v.capacity >= 64 * 1024;
        ASSERT_EQ(qstd_vector8_insert(&pushed.v, pushed.begin() + pushed.v.size, run.data(), run.data() + run.size()), 0);
        if (!wasLarge && pushed.v.capacity >= 64 * 1024) {
            sawLarge = true;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pushed.v.heap) % 4096, 0u) << "made at append " << i;
        }
    }
    // Without this the alignment check could be skipped on every append and the test would still
    // pass.
    EXPECT_TRUE(sawLarge);
    // Reads all 300 runs back, 1228800 bytes, so a byte lost in any of the moves is found and the
    // message gives the append it belonged to.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(Bytes(pushed.v.heap + 4096 * i, pushed.v.heap + 4096 * (i + 1)), run) << i;
}

}  // namespace

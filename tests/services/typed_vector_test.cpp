// The typed vectors of deduder and rodave's generic vector of fixed-size elements.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "common/fast_path.hpp"
#include "deduder.h"
#include "rodave.h"

namespace {

// Gathers the functions of one vector type as compile-time constants, so that a single test body
// can call them through TypeParam. They are matched by position, and the exported getters come
// before resizeForOverwrite and the inline getters after it, so a new type must list them in just
// this order.
template <class V, class E, auto Construct, auto Destruct, auto Resize, auto GetSize, auto GetBegin, auto GetBeginConst,
          auto ResizeForOverwrite, auto GetSizeInline, auto GetBeginInline, auto GetBeginConstInline>
struct Api {
    using Vector = V;
    using Element = E;
    static constexpr auto construct = Construct;
    static constexpr auto destruct = Destruct;
    static constexpr auto resize = Resize;
    static constexpr auto getSize = GetSize;
    static constexpr auto getBegin = GetBegin;
    static constexpr auto getBeginConst = GetBeginConst;
    static constexpr auto resizeForOverwrite = ResizeForOverwrite;
    static constexpr auto getSizeInline = GetSizeInline;
    static constexpr auto getBeginInline = GetBeginInline;
    static constexpr auto getBeginConstInline = GetBeginConstInline;
};

using Apis = ::testing::Types<
    Api<qstd_vector32s, int32_t, qstd_vector32s_construct, qstd_vector32s_destruct, qstd_vector32s_resize,
        qstd_vector32s_getSize, qstd_vector32s_getBegin, qstd_vector32s_getBeginConst,
        dizarev::bundled::resizeForOverwrite<qstd_vector32s, qstd_vector32s_resize>, qstd_vector32s_getSize_inline, qstd_vector32s_getBegin_inline,
        qstd_vector32s_getBeginConst_inline>,
    Api<qstd_vectorChar32, qstd_char32, qstd_vectorChar32_construct, qstd_vectorChar32_destruct,
        qstd_vectorChar32_resize, qstd_vectorChar32_getSize, qstd_vectorChar32_getBegin,
        qstd_vectorChar32_getBeginConst, dizarev::bundled::resizeForOverwrite<qstd_vectorChar32, qstd_vectorChar32_resize>,
        qstd_vectorChar32_getSize_inline, qstd_vectorChar32_getBegin_inline, qstd_vectorChar32_getBeginConst_inline>,
    Api<qstd_vectord, double, qstd_vectord_construct, qstd_vectord_destruct, qstd_vectord_resize,
        qstd_vectord_getSize, qstd_vectord_getBegin, qstd_vectord_getBeginConst, dizarev::bundled::resizeForOverwrite<qstd_vectord, qstd_vectord_resize>,
        qstd_vectord_getSize_inline, qstd_vectord_getBegin_inline, qstd_vectord_getBeginConst_inline>>;

// Owns one vector for each test, constructed before the body and destructed after it. Some bodies
// destruct the vector themselves, so a second destruct has to be harmless.
template <class A>
class TypedVector : public ::testing::Test {
protected:
    using Value = typename A::Element;
    // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be used
    // in a constructor.
    TypedVector() { EXPECT_EQ(A::construct(&vector, 0), 0); }
    ~TypedVector() override { A::destruct(&vector); }

    // Reads through the exported getters and not through the fields, so every comparison with a
    // model tests those getters too.
    std::vector<Value> elements() {
        int32_t size = -1;
        const Value* first = nullptr;
        EXPECT_EQ(A::getSize(&vector, &size), 0);
        EXPECT_EQ(A::getBeginConst(&vector, &first), 0);
        return std::vector<Value>(first, first + size);
    }

    typename A::Vector vector;
};

TYPED_TEST_SUITE(TypedVector, Apis);

TYPED_TEST(TypedVector, EmptyVectorGivesAnAddress) {
    using Element = typename TypeParam::Element;
    for (int round = 0; round < 2; ++round) {  // freshly constructed, then destructed after use
        int32_t size = -1;
        Element* first = nullptr;
        const Element* firstConst = nullptr;
        EXPECT_EQ(TypeParam::getSize(&this->vector, &size), 0);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(TypeParam::getBegin(&this->vector, &first), 0);
        EXPECT_EQ(TypeParam::getBeginConst(&this->vector, &firstConst), 0);
        EXPECT_NE(first, nullptr) << "callers may memcpy zero elements from it";
        EXPECT_EQ(firstConst, first);
        ASSERT_EQ(TypeParam::resize(&this->vector, 5), 0);
        // The second round uses the same object without constructing it again, so destruct must
        // leave a vector that can still be resized.
        EXPECT_EQ(TypeParam::destruct(&this->vector), 0);
        EXPECT_EQ(this->vector.size, 0);
    }
}

// After every resize the kept elements hold their values and all others are zero,
// including those exposed again after a shrink.
TYPED_TEST(TypedVector, ResizeKeepsPrefixAndZeroesTheRest) {
    using Element = typename TypeParam::Element;
    // Resizing a std::vector gives new elements the value zero, which is just the behaviour
    // expected of the vector under test.
    std::vector<Element> model;
    int step = 0;
    // The step from 40 to 41 is the telling one. Element 40 was given 44 while the count was 100
    // and the shrink left it out, so the value may still lie in storage, yet it must read as zero
    // when it returns. The list also covers an empty vector and an unchanged size.
    for (const int64_t count : {3, 100, 40, 41, 0, 200, 10, 10, 5000}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(TypeParam::resize(&this->vector, count), 0);
        model.resize(static_cast<size_t>(count));
        EXPECT_EQ(this->elements(), model);

        Element* first = nullptr;
        ASSERT_EQ(TypeParam::getBegin(&this->vector, &first), 0);
        // Each write has a new value and none is zero, so neither a stale element nor a missing
        // one can match the model by chance.
        for (int64_t i = 0; i < count; ++i) model[i] = first[i] = static_cast<Element>(++step);
    }
    EXPECT_EQ(this->elements(), model);
}

TYPED_TEST(TypedVector, GrowsGeometrically) {
    std::set<int64_t> capacities;
    for (int64_t count = 1; count <= 100000; ++count) {
        ASSERT_EQ(TypeParam::resize(&this->vector, count), 0);
        capacities.insert(this->vector.capacity);
    }
    // Doubling from 1 passes 100000 after 17 steps, at 131072, so twenty leaves some slack. Growth
    // by a fixed amount, say 1000, would give a hundred capacities and make a run of appends
    // quadratic.
    EXPECT_LE(capacities.size(), 20u);
}

// The inline forms stand in for the exported functions, from an empty vector
// without storage (whose address still comes from the exported function) to
// one on the heap.
TYPED_TEST(TypedVector, InlineFormsBehaveAsExported) {
    using Element = typename TypeParam::Element;
    for (const int64_t count : {0, 1, 17, 1000}) {
        SCOPED_TRACE(count);
        // For a count of 0 no resize is made, so the vector is still as constructed and has no
        // storage of its own.
        if (count > 0) {
            ASSERT_EQ(TypeParam::resize(&this->vector, count), 0);
        }
        // The two start out different, so a pair of calls that wrote nothing could not pass as
        // equal.
        int32_t sizes[2] = {-1, -2};
        Element* begins[2] = {};
        const Element* constBegins[2] = {};
        EXPECT_EQ(TypeParam::getSizeInline(&this->vector, &sizes[0]), TypeParam::getSize(&this->vector, &sizes[1]));
        EXPECT_EQ(TypeParam::getBeginInline(&this->vector, &begins[0]), TypeParam::getBegin(&this->vector, &begins[1]));
        EXPECT_EQ(TypeParam::getBeginConstInline(&this->vector, &constBegins[0]),
                  TypeParam::getBeginConst(&this->vector, &constBegins[1]));
        EXPECT_EQ(sizes[0], count);
        EXPECT_EQ(sizes[0], sizes[1]);
        EXPECT_EQ(begins[0], begins[1]);
        EXPECT_NE(begins[0], nullptr);
        EXPECT_EQ(constBegins[0], constBegins[1]);
    }
}

// The library's resizeForOverwrite (fast_path.hpp) leaves what it adds
// within the capacity unwritten (with QSTD_NO_INLINE it is the exported
// resize, which zeroes it); growth and refusals are the exported resize's.
TYPED_TEST(TypedVector, ResizeForOverwriteWritesNothingWithinTheCapacity) {
    using Element = typename TypeParam::Element;
    ASSERT_EQ(TypeParam::resize(&this->vector, 100), 0);
    for (int i = 0; i < 100; ++i) this->vector.data[i] = static_cast<Element>(i + 1);
    // Shrinking keeps the storage, so the values 11 to 100 should still lie beyond the new end.
    ASSERT_EQ(TypeParam::resize(&this->vector, 10), 0);
    const Element* storage = this->vector.data;

    ASSERT_EQ(TypeParam::resizeForOverwrite(&this->vector, 100), 0);
    const std::vector<Element> elements = this->elements();
    ASSERT_EQ(elements.size(), 100u);
    // The same address shows that the capacity was enough and nothing was moved.
    EXPECT_EQ(this->vector.data, storage);
    for (int i = 0; i < 100; ++i) {
#ifdef QSTD_NO_INLINE
        // Here the exported resize has run: element 5 still reads 6, but element 50 reads 0.
        const auto expected = static_cast<Element>(i < 10 ? i + 1 : 0);
#else
        // The old values show through, so element 50 reads 51. Callers must write what they add
        // before they read it.
        const auto expected = static_cast<Element>(i + 1);
#endif
        EXPECT_EQ(elements[static_cast<size_t>(i)], expected) << i;
    }

    // One more than fits is the smallest size that forces growth.
    const int64_t beyond = this->vector.capacity + 1;
    ASSERT_EQ(TypeParam::resizeForOverwrite(&this->vector, beyond), 0);
    EXPECT_EQ(this->vector.size, beyond);
    EXPECT_EQ(this->vector.data[beyond - 1], Element{}) << "growth zeroes, as resize does";
    EXPECT_EQ(this->vector.data[99], elements[99]) << "kept by the growth";

    EXPECT_EQ(TypeParam::resizeForOverwrite(&this->vector, -1), qstd_statusInvalidArgument);
    EXPECT_EQ(this->vector.size, beyond);
}

// ---- the generic vector

struct Triple {
    // Three int32 without padding, so an element is 12 bytes, a size that is not a power of two.
    int32_t a, b, c;
    bool operator==(const Triple&) const = default;
};

// Owns a generic vector and destructs it when the test ends. It cannot be copied, because two
// copies would release the same storage.
struct GenericVector {
    qstd_vector_ v;
    // The element size may be chosen, but elements() reads the storage as Triple and so is right
    // only for the default.
    explicit GenericVector(int32_t elementSize = sizeof(Triple)) {
        EXPECT_EQ(qstd_vector__constructWithVtable(&v, nullptr, elementSize, 0), 0);
    }
    ~GenericVector() { qstd_vector__destruct(&v); }
    GenericVector(const GenericVector&) = delete;
    GenericVector& operator=(const GenericVector&) = delete;

    std::vector<Triple> elements() {
        int32_t size = -1;
        void* first = nullptr;
        EXPECT_EQ(qstd_vector__getSize32(&v, &size), 0);
        EXPECT_EQ(qstd_vector__getBegin(&v, &first), 0);
        EXPECT_NE(first, nullptr);
        const auto* triples = static_cast<const Triple*>(first);
        return std::vector<Triple>(triples, triples + size);
    }
};

TEST(GenericVector, RefusedConstructionLeavesADestructibleEmptyVector) {
    const int table = 0;
    // Each row breaks one rule only: a table that is not null, an element size of zero or below,
    // and a last argument other than zero.
    const struct {
        const void* elementTable;
        int32_t elementSize;
        int32_t zero;
    } cases[] = {{&table, 4, 0}, {nullptr, 0, 0}, {nullptr, -4, 0}, {nullptr, 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elementSize);
        // Left uninitialised on purpose: construct has to set the fields before it refuses, or the
        // destruct below would work on garbage.
        qstd_vector_ vector;
        EXPECT_EQ(qstd_vector__constructWithVtable(&vector, c.elementTable, c.elementSize, c.zero),
                  qstd_statusInvalidArgument);
        EXPECT_EQ(vector.size, 0);
        const int32_t fill = 1;
        // With no valid element size there is nothing to multiply the count by, so the vector
        // refuses to grow.
        EXPECT_EQ(qstd_vector__resizeFill(&vector, 3, &fill), qstd_statusInvalidArgument);
        EXPECT_EQ(qstd_vector__destruct(&vector), 0);
    }
}

TEST(GenericVector, ResizeFillGrowsWithCopiesAndNeverShrinks) {
    GenericVector vector;
    const Triple a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
    EXPECT_EQ(vector.elements(), std::vector<Triple>{});
    ASSERT_EQ(qstd_vector__resizeFill(&vector.v, 3, &a), 0);
    ASSERT_EQ(qstd_vector__resizeFill(&vector.v, 10, &b), 0);
    std::vector<Triple> expected(3, a);
    expected.resize(10, b);
    EXPECT_EQ(vector.elements(), expected);
    // Unlike the resize of the typed vectors, a count at or below the current size succeeds and
    // does nothing. The fill c is never used, so a single 7 in the result would show a write.
    for (const int32_t smaller : {10, 5, 0}) {
        EXPECT_EQ(qstd_vector__resizeFill(&vector.v, smaller, &c), 0);
        EXPECT_EQ(vector.elements(), expected);
    }
    // Growing from 10 to 11 needs a value to copy, so a null fill is refused here.
    EXPECT_EQ(qstd_vector__resizeFill(&vector.v, 11, nullptr), qstd_statusInvalidArgument);
    EXPECT_EQ(vector.elements(), expected);
}

// A fill value taken from the vector itself must survive the move that growth makes.
TEST(GenericVector, FillMayBeOneOfTheElements) {
    GenericVector vector;
    const Triple a{1, 2, 3}, b{4, 5, 6};
    ASSERT_EQ(qstd_vector__resizeFill(&vector.v, 1, &a), 0);
    ASSERT_EQ(qstd_vector__resizeFill(&vector.v, 2, &b), 0);
    void* first = nullptr;
    ASSERT_EQ(qstd_vector__getBegin(&vector.v, &first), 0);
    // The fill points at the second element, b, inside the storage that growth replaces. Reading
    // it after the old block is gone would copy freed memory; done rightly, b fills every place
    // but the first.
    ASSERT_EQ(qstd_vector__resizeFill(&vector.v, 1000, static_cast<Triple*>(first) + 1), 0);
    std::vector<Triple> expected(1000, b);
    expected[0] = a;
    EXPECT_EQ(vector.elements(), expected);
}

}  // namespace

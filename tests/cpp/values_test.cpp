// Every overload family of the C++ interface over the header's table of
// types: each tagged type as a whole element, each raw field, the two raw
// arrays, and the vectors from and into std::vector and std::span. Bytes are
// compared with what the C function of the same suffix writes, so a wrong
// entry in the table shows even where a round trip would not.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "cpp_support.hpp"

namespace {

using namespace testing_support;

// The header covers exactly the library's tagged types and raw fields.
template <class List>
struct Suffixes;
// The specialisation unpacks the type list so that suffixOf runs once per entry, in list order.
// The primary template is only declared, so naming it with anything but a dizarev::Types list
// fails to compile.
template <class... T>
struct Suffixes<dizarev::Types<T...>> {
    static std::vector<std::string_view> get() { return {suffixOf<T>()...}; }
};

// Compares two lists that are built separately: the suffixes of the types in the C++ lists, and
// the names the macro tables spell out through #suffix. The string_views stay valid because they
// point at string literals.
TEST(TypeTable, NamesTheLibrarysTypesAndNoOthers) {
    std::vector<std::string_view> elements;
    std::vector<std::string_view> fields;
#define CPP_ELEMENT_NAME(suffix, tag) elements.push_back(#suffix);
#define CPP_FIELD_NAME(suffix, Kind) fields.push_back(#suffix);
    QARCA_TAGGED_TYPES(CPP_ELEMENT_NAME)
    DIZAREV_RAW_FIELDS(CPP_FIELD_NAME)
#undef CPP_ELEMENT_NAME
#undef CPP_FIELD_NAME
    auto sorted = [](std::vector<std::string_view> names) {
        // Sorting makes the order of the tables irrelevant but keeps duplicates, so an entry
        // listed twice on one side fails as surely as a missing one.
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sorted(Suffixes<dizarev::ElementTypes>::get()), sorted(elements));
    EXPECT_EQ(sorted(Suffixes<dizarev::FieldTypes>::get()), sorted(fields));
}

// Types without an element of their own are refused at compile time.
static_assert(dizarev::ElementValue<bool> && dizarev::ElementValue<qstd_rectD>);
// q_Int32 is refused here yet accepted as a field on the next line: being a raw field does not
// make a type an element, and the two concepts have to stay apart.
static_assert(!dizarev::ElementValue<q_Int32> && !dizarev::ElementValue<q_UInt64> && !dizarev::ElementValue<int>);
static_assert(dizarev::FieldValue<q_Int32> && dizarev::FieldValue<bool> && !dizarev::FieldValue<int64_t>);

template <class T>
class ElementRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(ElementRoundTrip, type_lists::AsGtest<dizarev::ElementTypes>::type, SuffixName);

// The C by-value save of the same suffix, through the library's test table.
template <class T>
Bytes cElement(const T& value) {
    // The table expands to one if constexpr per tagged type, and only the branch whose suffix
    // equals that of T is instantiated, so the pointer to stored need only fit that one payload
    // type. If no suffix matched, the result would be empty and the size check in the caller would
    // fail.
    ObjectSave expected;
#define CPP_C_SAVE(suffix, tag)                                                                       \
    if constexpr (suffixOf<T>() == #suffix) {                                                         \
        const auto& stored = asC(value);                                                              \
        EXPECT_SUCCEEDS(ElementApi<dizarev::ElementOfTag<tag>::Payload>::objectSave(&expected, &stored)); \
    }
    QARCA_TAGGED_TYPES(CPP_C_SAVE)
#undef CPP_C_SAVE
    return expected.bytes();
}

// V cannot be deduced from a nested type, so callers have to name it, as in
// cElementOfVector<T>(sample).
template <class V>
Bytes cElementOfVector(const std::vector<typename dizarev::BasicVector<V>::Element>& values) {
    // The owning vector is a named local so that its handle stays alive while cElement reads
    // through it.
    auto vector = take(dizarev::BasicVector<V>::from(values));
    return cElement(*vector.handle());
}

// Each sample is written three times to an object buffer and once to an archive, compared with the
// C bytes, then read back by as many loads. Both branches have to keep these counts, since the
// checks after them are shared.
TYPED_TEST(ElementRoundTrip, ObjectAndArchiveLevels) {
    using T = TypeParam;
    const auto samples = samplesOf<T>();
    for (const auto& entry : samples) {
        const std::ranges::range_value_t<decltype(samples)> sample = entry;  // a bool, not a bit reference
        auto object = take(dizarev::ObjectSave::create());
        auto archive = take(dizarev::ArchiveSave::create());
        Bytes expected;
        if constexpr (StandInVector<T>) {
            using E = typename dizarev::BasicVector<T>::Element;
            expected = cElementOfVector<T>(sample);
            // From std::vector, std::span and an owned vector: the same element each time.
            ASSERT_TRUE(object.save(sample).ok());
            ASSERT_TRUE(object.save(std::span<const E>(sample)).ok());
            ASSERT_TRUE(object.save(take(dizarev::BasicVector<T>::from(sample))).ok());
            ASSERT_TRUE(archive.save(sample).ok());
        } else {
            expected = cElement(sample);
            // Saved three times to match the vector branch, which gives the three loads below an
            // element each.
            ASSERT_TRUE(object.save(sample).ok());
            ASSERT_TRUE(object.save(sample).ok());
            ASSERT_TRUE(object.save(sample).ok());
            ASSERT_TRUE(archive.save(sample).ok());
        }
        const Bytes bytes = bytesOf(take(object.bytes()));
        ASSERT_EQ(bytes.size(), 3 * expected.size());
        // Compares each third of the buffer separately. For an element of 9 bytes the slices are 0
        // to 9, 9 to 18 and 18 to 27.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(toHex(Bytes(bytes.begin() + i * expected.size(), bytes.begin() + (i + 1) * expected.size())),
                      toHex(expected));
        // An archive is expected to hold these four leading bytes and then the same element an
        // object buffer holds, with nothing after it.
        Bytes archived = hex("15 DA A3 BA");
        archived.insert(archived.end(), expected.begin(), expected.end());
        EXPECT_EQ(toHex(bytesOf(take(archive.bytes()))), toHex(archived));

        auto view = take(dizarev::ObjectLoad::over(bytes));
        auto archiveView = take(dizarev::ArchiveLoad::over(archive));
        if constexpr (StandInVector<T>) {
            using E = typename dizarev::BasicVector<T>::Element;
            EXPECT_TRUE(sameBits(take(view.template load<std::vector<E>>()), sample));
            EXPECT_TRUE(sameBits(take(take(view.template load<dizarev::BasicVector<T>>()).toVector()), sample));
            // Into a vector that held other values: exactly the element's afterwards.
            auto reused = take(dizarev::BasicVector<T>::from(std::vector<E>(7)));
            ASSERT_TRUE(view.load(reused).ok());
            EXPECT_TRUE(sameBits(take(reused.toVector()), sample));
            EXPECT_TRUE(sameBits(take(archiveView.template load<std::vector<E>>()), sample));
        } else {
            EXPECT_TRUE(sameBits(take(view.template load<T>()), sample));
            T inPlace{};
            ASSERT_TRUE(view.load(inPlace).ok());
            EXPECT_TRUE(sameBits(inPlace, sample));
            const T third = take(view.template load<T>());
            EXPECT_TRUE(sameBits(third, sample));
            EXPECT_TRUE(sameBits(take(archiveView.template load<T>()), sample));
        }
        // The three loads must together consume the whole buffer, so one that returned the right
        // value but advanced by the wrong amount still fails here.
        EXPECT_EQ(view.position(), static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(archiveView.atEnd());
    }
}

template <class T>
class FieldRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(FieldRoundTrip, type_lists::AsGtest<dizarev::FieldTypes>::type, SuffixName);

TYPED_TEST(FieldRoundTrip, SavesAsTheCPrimitiveAndLoadsBack) {
    using T = TypeParam;
    const auto samples = samplesOf<T>();
    auto buffer = take(dizarev::ObjectSave::create());
    ObjectSave expected;
    // The copy gives a real T whose address the C push can take, which the proxy from a
    // std::vector<bool> could not provide.
    for (const T sample : samples) {
        ASSERT_TRUE(buffer.saveField(sample).ok());
#define CPP_C_PUSH(suffix, Kind)                                                      \
        if constexpr (suffixOf<T>() == #suffix) {                                     \
            const auto& stored = asC(sample);                                         \
            ASSERT_SUCCEEDS(RawApi<Kind>::push(&expected, &stored));                  \
        }
        DIZAREV_RAW_FIELDS(CPP_C_PUSH)
#undef CPP_C_PUSH
    }
    // The streams are compared whole, after the last sample, so stray bytes between consecutive
    // fields would show as well.
    EXPECT_EQ(toHex(bytesOf(take(buffer.bytes()))), toHex(expected.bytes()));

    auto view = take(dizarev::ObjectLoad::over(buffer));
    for (size_t i = 0; i < samples.size(); ++i) {
        // Even samples use the load that returns a value and odd ones the load into a variable.
        // Both read the same view, so each has to leave it exactly at the next field.
        if (i % 2 == 0) {
            EXPECT_TRUE(sameBits(take(view.template loadField<T>()), T(samples[i]))) << i;
        } else {
            T value{};
            ASSERT_TRUE(view.loadField(value).ok());
            EXPECT_TRUE(sameBits(value, T(samples[i]))) << i;
        }
    }
    EXPECT_EQ(view.position(), static_cast<int32_t>(expected.bytes().size()));
}

// The two raw arrays carry no count: the reader says how many it wants.
TEST(RawArrays, BytesAndSixteenBitValuesFromAnyContiguousRange) {
    auto buffer = take(dizarev::ObjectSave::create());
    const std::vector<uint8_t> bytes = {1, 2, 0xFF};
    const std::array<uint16_t, 2> words = {0xBEEF, 0x0102};
    ASSERT_TRUE(buffer.saveField(bytes).ok());
    ASSERT_TRUE(buffer.saveField(std::span<const uint16_t>(words)).ok());
    ASSERT_TRUE(buffer.saveField(std::vector<uint8_t>{}).ok());
    // The words start at offset 3, directly after the bytes, with no padding. 0xBEEF is stored low
    // byte first as EF BE, and the empty vector adds nothing, which makes 7 bytes.
    EXPECT_EQ(toHex(bytesOf(take(buffer.bytes()))), "01 02 FF EF BE 02 01");

    auto view = take(dizarev::ObjectLoad::over(buffer));
    // The size of each destination sets how much is read: 3 bytes, then 2 words of 2 bytes, which
    // ends at position 7.
    std::vector<uint8_t> bytesBack(3);
    std::array<uint16_t, 2> wordsBack{};
    ASSERT_TRUE(view.loadField(bytesBack).ok());
    ASSERT_TRUE(view.loadField(std::span<uint16_t>(wordsBack)).ok());
    EXPECT_EQ(bytesBack, bytes);
    EXPECT_EQ(wordsBack, words);
    EXPECT_EQ(view.position(), 7);
}

// The owned vectors convert from and into std::vector and std::span.
template <class V>
class OwnedVector : public ::testing::Test {};
TYPED_TEST_SUITE(OwnedVector, StandInVectors, SuffixName);

TYPED_TEST(OwnedVector, ConvertsFromAndIntoStandardContainers) {
    using Vector = dizarev::BasicVector<TypeParam>;
    using E = typename Vector::Element;
    // This sample needs at least two elements, because values[1] is read below.
    const std::vector<E> values = samplesOf<TypeParam>()[1];

    auto vector = take(Vector::from(values));
    EXPECT_EQ(take(vector.size()), static_cast<int32_t>(values.size()));
    EXPECT_TRUE(sameBits(take(vector.toVector()), values));
    // The span is the vector's own storage: a write through it is seen by the C side.
    const std::span<E> elements = take(vector.span());
    ASSERT_EQ(elements.size(), values.size());
    // Overwrites the first element with the second. The value check below proves the write only if
    // the two differ, while the pointer comparison holds regardless.
    elements[0] = values[1];
    const E* first = nullptr;
    ASSERT_GE(dizarev::VectorTraits<TypeParam>::getBeginConst(vector.handle(), &first), 0);
    EXPECT_EQ(first, elements.data());
    EXPECT_TRUE(sameBits(first[0], values[1]));

    // The span and pointer taken above are not used after this resize; a fresh span is taken
    // through the const reference instead.
    ASSERT_TRUE(vector.resize(2).ok());
    const Vector& constant = vector;
    EXPECT_EQ(take(constant.span()).size(), 2u);
    // A negative size is refused, and the failed call must leave the vector at its previous size
    // of 2.
    EXPECT_FALSE(vector.resize(-1).ok());
    EXPECT_EQ(take(vector.size()), 2);

    auto empty = take(Vector::create());
    EXPECT_EQ(take(empty.size()), 0);
    EXPECT_TRUE(take(empty.toVector()).empty());
    // A default span has a null data pointer and size 0, and from must still yield a usable, empty
    // vector.
    EXPECT_TRUE(take(Vector::from(std::span<const E>())).toVector()->empty());
}

}  // namespace

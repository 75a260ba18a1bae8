// The C++ types a program has, as fields of described structs: each written
// the one way the type table says, byte for byte as docs/format.md shows it,
// and read back; counts and keys from outside checked; a count that differs
// named; and tagged structs that gain trailing fields read by older and newer
// readers alike.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "cpp_support.hpp"

namespace {

enum class Color : uint8_t { red = 1, blue = 3 };
enum Level : int64_t { deep = -5 };

// One field of type T in a framed element of tag 0x0480.
template <class T>
struct One {
    T value;
    bool operator==(const One&) const = default;
};

struct Inner {
    uint16_t x;
    bool operator==(const Inner&) const = default;
};

// Fixed-count runs as C arrays, untagged: they are vector elements.
struct Plate {
    int32_t rect[4];
    double pair[2];
    bool operator==(const Plate&) const = default;
};

// A tagged struct in two versions: the second gained two trailing fields.
struct PersonV1 {
    uint32_t id;
    std::string name;
};
struct PersonV2 {
    uint32_t id;
    std::string name;
    std::optional<double> weight;
    int64_t stamp;
};
// The same gain, but its new field is neither optional nor defaulted.
struct PersonStrict {
    uint32_t id;
    std::string name;
    uint16_t extra;
};

// Private members, described by the class itself.
class Account {
public:
    Account() = default;
    Account(uint32_t id, std::string owner) : id_(id), owner_(std::move(owner)) {}
    static constexpr auto describe() {
        return dizarev::tagged(0x04A0, dizarev::member("id", &Account::id_), dizarev::member("owner", &Account::owner_));
    }
    bool operator==(const Account&) const = default;

private:
    uint32_t id_ = 0;
    std::string owner_;
};
class Pair {
public:
    static constexpr auto describe() { return dizarev::fields(dizarev::member("a", &Pair::a_)); }
    uint16_t a() const { return a_; }
    void set(uint16_t a) { a_ = a; }

private:
    uint16_t a_ = 0;
};

}  // namespace

template <class T>
struct dizarev::Describe<One<T>> {
    static constexpr auto fields = std::tuple(member("value", &One<T>::value));
    static constexpr uint32_t tag = 0x0480;
};
template <>
struct dizarev::Describe<Inner> {
    static constexpr auto fields = std::tuple(member("x", &Inner::x));
    static constexpr uint32_t tag = 0x0481;
};
template <>
struct dizarev::Describe<Plate> {
    static constexpr auto fields = std::tuple(member("rect", &Plate::rect), member("pair", &Plate::pair));
};
template <>
struct dizarev::Describe<PersonV1> {
    static constexpr auto fields = std::tuple(member("id", &PersonV1::id), member("name", &PersonV1::name));
    static constexpr uint32_t tag = 0x0490;
};
template <>
struct dizarev::Describe<PersonV2> {
    static constexpr auto fields =
        std::tuple(member("id", &PersonV2::id), member("name", &PersonV2::name), member("weight", &PersonV2::weight),
                   member("stamp", &PersonV2::stamp, -1));
    static constexpr uint32_t tag = 0x0490;
};
template <>
struct dizarev::Describe<PersonStrict> {
    static constexpr auto fields = std::tuple(member("id", &PersonStrict::id), member("name", &PersonStrict::name),
                                              member("extra", &PersonStrict::extra));
    static constexpr uint32_t tag = 0x0490;
};

namespace {

using namespace testing_support;

// Saves One{value}, expects exactly bytes (the whole framed element), and
// loads it back from a verified archive.
template <class T>
void expectLayout(const T& value, const std::string& bytes) {
    auto buffer = take(dizarev::ObjectSave::create());
    ASSERT_TRUE(buffer.save(One<T>{value}).ok());
    EXPECT_EQ(toHex(bytesOf(take(buffer.bytes()))), toHex(hex(bytes)));

    const Bytes archive = hex("15 DA A3 BA " + bytes);
    auto view = take(dizarev::ArchiveLoad::over(archive));
    EXPECT_EQ(take(view.load<One<T>>()), One<T>{value});
    EXPECT_TRUE(view.atEnd());
}

// The layouts of docs/format.md's C++ section.
TEST(TypeLayout, EachTypeIsWrittenAsTheFormatShows) {
    // Integers with an element keep it; the others are raw fields.
    { SCOPED_TRACE("uint32_t"); expectLayout(uint32_t{5}, "80 04 00 80 14 00 00 00  06 00 00 80 0C 00 00 00 05 00 00 00"); }
    { SCOPED_TRACE("int16_t"); expectLayout(int16_t{-2}, "80 04 00 80 12 00 00 00  03 00 00 80 0A 00 00 00 FE FF"); }
    { SCOPED_TRACE("char"); expectLayout('a', "80 04 00 80 11 00 00 00  02 00 00 80 09 00 00 00 61"); }
    { SCOPED_TRACE("int8_t"); expectLayout(int8_t{-2}, "80 04 00 80 09 00 00 00  FE"); }
    { SCOPED_TRACE("int32_t"); expectLayout(int32_t{-2}, "80 04 00 80 0C 00 00 00  FE FF FF FF"); }
    { SCOPED_TRACE("int64_t"); expectLayout(int64_t{-2}, "80 04 00 80 10 00 00 00  FE FF FF FF FF FF FF FF"); }
    { SCOPED_TRACE("long long"); expectLayout(-2LL, "80 04 00 80 10 00 00 00  FE FF FF FF FF FF FF FF"); }
    { SCOPED_TRACE("uint64_t"); expectLayout(uint64_t{5}, "80 04 00 80 10 00 00 00  05 00 00 00 00 00 00 00"); }
    { SCOPED_TRACE("char32_t"); expectLayout(U'a', "80 04 00 80 0C 00 00 00  61 00 00 00"); }
    { SCOPED_TRACE("enum : uint8_t"); expectLayout(Color::blue, "80 04 00 80 11 00 00 00  02 00 00 80 09 00 00 00 03"); }
    { SCOPED_TRACE("enum : int64_t"); expectLayout(deep, "80 04 00 80 10 00 00 00  FB FF FF FF FF FF FF FF"); }
    // Text.
    { SCOPED_TRACE("string"); expectLayout(std::string("ab"), "80 04 00 80 16 00 00 00  41 00 00 80 0E 00 00 00 02 00 00 00 61 62"); }
    { SCOPED_TRACE("u32string"); expectLayout(std::u32string(U"a"), "80 04 00 80 18 00 00 00  44 00 00 80 10 00 00 00 01 00 00 00 61 00 00 00"); }
    // Vectors without a vector element: a count, then the items as fields.
    { SCOPED_TRACE("vector<float>"); expectLayout(std::vector<float>{1.5f}, "80 04 00 80 18 00 00 00  01 00 00 00  07 00 00 80 0C 00 00 00 00 00 C0 3F"); }
    { SCOPED_TRACE("vector<int16_t>"); expectLayout(std::vector<int16_t>{1, -1}, "80 04 00 80 20 00 00 00  02 00 00 00  03 00 00 80 0A 00 00 00 01 00  03 00 00 80 0A 00 00 00 FF FF"); }
    { SCOPED_TRACE("vector<int64_t>"); expectLayout(std::vector<int64_t>{-1}, "80 04 00 80 14 00 00 00  01 00 00 00  FF FF FF FF FF FF FF FF"); }
    { SCOPED_TRACE("vector<bool>"); expectLayout(std::vector<bool>{true, false}, "80 04 00 80 1E 00 00 00  02 00 00 00  09 00 00 80 09 00 00 00 01  09 00 00 80 09 00 00 00 00"); }
    { SCOPED_TRACE("vector<Inner>"); expectLayout(std::vector<Inner>{{7}}, "80 04 00 80 1E 00 00 00  01 00 00 00  81 04 00 80 12 00 00 00 04 00 00 80 0A 00 00 00 07 00"); }
    { SCOPED_TRACE("empty vector<Inner>"); expectLayout(std::vector<Inner>{}, "80 04 00 80 0C 00 00 00  00 00 00 00"); }
    // Maps: a count, then key and value for each entry.
    { SCOPED_TRACE("map"); expectLayout(std::map<uint8_t, bool>{{1, true}}, "80 04 00 80 1E 00 00 00  01 00 00 00  02 00 00 80 09 00 00 00 01  09 00 00 80 09 00 00 00 01"); }
    { SCOPED_TRACE("unordered_map"); expectLayout(std::unordered_map<int32_t, std::string>{{-1, ""}}, "80 04 00 80 1C 00 00 00  01 00 00 00  FF FF FF FF  41 00 00 80 0C 00 00 00 00 00 00 00"); }
    // Tuples and fixed counts.
    { SCOPED_TRACE("tuple"); expectLayout(std::tuple<uint8_t, int32_t>{1, -1}, "80 04 00 80 15 00 00 00  02 00 00 80 09 00 00 00 01  FF FF FF FF"); }
    { SCOPED_TRACE("array<int32_t>, as int32_t[2]"); expectLayout(std::array<int32_t, 2>{1, 2}, "80 04 00 80 1C 00 00 00  42 00 00 80 14 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00"); }
    { SCOPED_TRACE("array<int64_t>"); expectLayout(std::array<int64_t, 2>{1, 2}, "80 04 00 80 18 00 00 00  01 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00"); }
    { SCOPED_TRACE("optional<int64_t>"); expectLayout(std::optional<int64_t>(3), "80 04 00 80 19 00 00 00  09 00 00 80 09 00 00 00 01  03 00 00 00 00 00 00 00"); }
}

// Values at the edges of their widths come back as they went.
TEST(TypeLayout, IntegersKeepTheirWholeRange) {
    using Wide = std::tuple<int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t, uint64_t>;
    for (const Wide& wide : {Wide{INT8_MIN, INT16_MIN, INT32_MIN, INT64_MIN, 0, 0, 0, 0},
                             Wide{INT8_MAX, INT16_MAX, INT32_MAX, INT64_MAX, UINT8_MAX, UINT16_MAX, UINT32_MAX, UINT64_MAX}}) {
        auto archive = take(dizarev::ArchiveSave::create());
        ASSERT_TRUE(archive.save(One<Wide>{wide}).ok());
        auto view = take(dizarev::ArchiveLoad::over(archive));
        EXPECT_EQ(take(view.load<One<Wide>>()).value, wide);
    }
}

// A tuple that load<A, B>() gives is saved as A then B, and loads again.
TEST(TypeLayout, ATupleGoesBothWays) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(std::string("name"), std::u32string(U"\u263A")).ok());
    auto view = take(dizarev::ArchiveLoad::over(archive));
    const auto pair = take(view.load<std::string, std::u32string>());
    EXPECT_EQ(std::get<0>(pair), "name");
    EXPECT_EQ(std::get<1>(pair), U"\u263A");

    auto again = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(again.save(pair).ok());
    EXPECT_EQ(toHex(bytesOf(take(again.bytes()))), toHex(bytesOf(take(archive.bytes()))));
}

// C arrays are written as the std::array of their type and count: today's
// vector elements, which now load back.
TEST(TypeLayout, CArraysAreTheirStdArray) {
    const Plate plate{{1, 2, 3, 4}, {0.5, -0.5}};
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(plate).ok());
    auto same = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(same.save(std::array<int32_t, 4>{1, 2, 3, 4}, std::array<double, 2>{0.5, -0.5}).ok());
    EXPECT_EQ(toHex(bytesOf(take(archive.bytes()))), toHex(bytesOf(take(same.bytes()))));

    auto view = take(dizarev::ArchiveLoad::over(archive));
    EXPECT_EQ(take(view.load<Plate>()), plate);
    EXPECT_EQ(dizarev::toString(plate), "{rect [4: 1 2 3 4], pair [2: 0.5 -0.5]}");
}

// A vector element of another count than the array's says both counts.
TEST(TypeLayout, ACountThatDiffersNamesBoth) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(std::vector<double>{1, 2, 3}).ok());
    auto view = take(dizarev::ArchiveLoad::over(archive));
    const dizarev::Status status = view.load<std::array<double, 2>>().status();
    EXPECT_STATUS(status.code(), qarca_elementTypeMismatch);
    EXPECT_EQ(status.context(), "the vector holds 3 values, the array 2");
}

// Every type of ElementTypes loads with load<T>(); a stand-in vector comes
// back as the BasicVector that owns it.
TEST(TypeLayout, EveryElementTypeLoads) {
    auto archive = take(dizarev::ArchiveSave::create());
    const auto saveEach = [&]<class... T>(dizarev::Types<T...>) {
        const auto one = [&]<class E>(E*) {
            if constexpr (dizarev::detail::CVector<E>) return archive.save(take(dizarev::BasicVector<E>::create()));
            else return archive.save(E{});
        };
        return (one(static_cast<T*>(nullptr)).ok() && ...);
    };
    ASSERT_TRUE(saveEach(dizarev::ElementTypes{}));
    auto view = take(dizarev::ArchiveLoad::over(archive));
    const auto loadEach = [&]<class... T>(dizarev::Types<T...>) { return (view.load<T>().ok() && ...); };
    EXPECT_TRUE(loadEach(dizarev::ElementTypes{}));
    EXPECT_TRUE(view.atEnd());
    static_assert(std::is_same_v<decltype(view.load<qstd_vector8>()), dizarev::Result<dizarev::ByteVector>>);
}

// Counts and keys come from the bytes: a count past what the element holds,
// a negative one and a key given twice are malformed, not obeyed.
struct BadCountCase {
    const char* name;
    std::string element;
    int32_t position;  // of the count, within the payload
    friend void PrintTo(const BadCountCase& row, std::ostream* out) { *out << row.name; }
};

const BadCountCase kBadCounts[] = {
    {"a count past the element", "80 04 00 80 14 00 00 00  FF FF FF 7F  01 00 00 00 00 00 00 00", 0},
    {"a negative count", "80 04 00 80 0C 00 00 00  FF FF FF FF", 0},
    {"items that end before the count", "80 04 00 80 14 00 00 00  02 00 00 00  01 00 00 00 00 00 00 00", -1},
};

class BadCounts : public ::testing::TestWithParam<BadCountCase> {};

TEST_P(BadCounts, AreRefused) {
    const Bytes archive = hex("15 DA A3 BA " + GetParam().element);
    auto view = take(dizarev::ArchiveLoad::over(archive));
    const dizarev::Status status = view.load<One<std::vector<int64_t>>>().status();
    if (GetParam().position < 0) {
        EXPECT_STATUS(status.code(), qarca_endOfData);
    } else {
        EXPECT_STATUS(status.code(), qarca_elementMalformed);
        EXPECT_EQ(status.position(), GetParam().position);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, BadCounts, ::testing::ValuesIn(kBadCounts), RowName{});

TEST(TypeLayout, AKeyGivenTwiceIsMalformed) {
    const Bytes archive = hex("15 DA A3 BA  80 04 00 80 20 00 00 00  02 00 00 00"
                              "  02 00 00 80 09 00 00 00 01  01   02 00 00 80 09 00 00 00 01  00");
    auto view = take(dizarev::ArchiveLoad::over(archive));
    EXPECT_STATUS((view.load<One<std::map<uint8_t, int8_t>>>().status().code()), qarca_elementMalformed);
}

// A payload with raw fields among its elements is not one run of elements:
// each element in it is verified as it comes, so a bad one is refused.
TEST(TypeLayout, ElementsAmongRawFieldsAreVerified) {
    // One<std::tuple<int32_t, std::vector<double>>>: the vector claims 5 doubles in 12 bytes.
    const Bytes archive = hex("15 DA A3 BA  80 04 00 80 18 00 00 00  01 00 00 00  43 00 00 80 0C 00 00 00 05 00 00 00");
    auto view = take(dizarev::ArchiveLoad::over(archive));
    const dizarev::Status status = view.load<One<std::tuple<int32_t, std::vector<double>>>>().status();
    EXPECT_STATUS(status.code(), qarca_elementMalformed);
}

// A class with private members describes itself; the tag is checked as a
// specialization's is.
TEST(TypeLayout, AClassDescribesItsPrivateMembers) {
    auto buffer = take(dizarev::ObjectSave::create());
    Pair pair;
    pair.set(3);
    ASSERT_TRUE(buffer.save(Account{7, "ab"}, pair).ok());
    EXPECT_EQ(toHex(bytesOf(take(buffer.bytes()))),
              toHex(hex("A0 04 00 80 22 00 00 00  06 00 00 80 0C 00 00 00 07 00 00 00"
                        "  41 00 00 80 0E 00 00 00 02 00 00 00 61 62  04 00 00 80 0A 00 00 00 03 00")));
    auto view = take(dizarev::ObjectLoad::over(buffer));
    const auto [account, back] = take(view.load<Account, Pair>());
    EXPECT_EQ(account, (Account{7, "ab"}));
    EXPECT_EQ(back.a(), 3);
    EXPECT_EQ(dizarev::toString(account), "{id 7, owner [2: 61 62]}");
}

// ---- structs that evolve ------------------------------------------------------

// Golden bytes of each version, as they were written: {7, "ab"}, and {7,
// "ab", 0.5, -2}.
const char* const kPersonV1 = "90 04 00 80 22 00 00 00  06 00 00 80 0C 00 00 00 07 00 00 00"
                              "  41 00 00 80 0E 00 00 00 02 00 00 00 61 62";
const char* const kPersonV2 = "90 04 00 80 43 00 00 00  06 00 00 80 0C 00 00 00 07 00 00 00"
                              "  41 00 00 80 0E 00 00 00 02 00 00 00 61 62"
                              "  09 00 00 80 09 00 00 00 01  08 00 00 80 10 00 00 00 00 00 00 00 00 00 E0 3F"
                              "  FE FF FF FF FF FF FF FF";
// What follows each in the archive: it must still be read where it is.
const char* const kAfter = "  09 00 00 80 09 00 00 00 01";

TEST(Evolving, EachVersionWritesItsGoldenBytes) {
    auto first = take(dizarev::ObjectSave::create());
    ASSERT_TRUE(first.save(PersonV1{7, "ab"}).ok());
    EXPECT_EQ(toHex(bytesOf(take(first.bytes()))), toHex(hex(kPersonV1)));
    auto second = take(dizarev::ObjectSave::create());
    ASSERT_TRUE(second.save(PersonV2{7, "ab", 0.5, -2}).ok());
    EXPECT_EQ(toHex(bytesOf(take(second.bytes()))), toHex(hex(kPersonV2)));
}

TEST(Evolving, AnOlderReaderSkipsTheNewerFields) {
    const Bytes archive = hex(std::string("15 DA A3 BA ") + kPersonV2 + kAfter);
    auto view = take(dizarev::ArchiveLoad::over(archive));
    const auto [person, after] = take(view.load<PersonV1, bool>());
    EXPECT_EQ(person.id, 7u);
    EXPECT_EQ(person.name, "ab");
    EXPECT_TRUE(after);
}

TEST(Evolving, ANewerReaderLeavesWhatOlderBytesLackEmptyOrDefault) {
    const Bytes archive = hex(std::string("15 DA A3 BA ") + kPersonV1 + kAfter);
    auto view = take(dizarev::ArchiveLoad::over(archive));
    const auto [person, after] = take(view.load<PersonV2, bool>());
    EXPECT_EQ(person.id, 7u);
    EXPECT_EQ(person.name, "ab");
    EXPECT_EQ(person.weight, std::nullopt);
    EXPECT_EQ(person.stamp, -1);
    EXPECT_TRUE(after);
    // Its own bytes read back whole.
    const Bytes newer = hex(std::string("15 DA A3 BA ") + kPersonV2);
    auto own = take(dizarev::ArchiveLoad::over(newer));
    const PersonV2 back = take(own.load<PersonV2>());
    EXPECT_EQ(back.weight, 0.5);
    EXPECT_EQ(back.stamp, -2);
}

// A new field that is neither optional nor defaulted is missing from older
// bytes; so is a field that the bytes begin but do not hold whole.
TEST(Evolving, AMissingRequiredFieldIsRefused) {
    const Bytes older = hex(std::string("15 DA A3 BA ") + kPersonV1);
    auto old = take(dizarev::ArchiveLoad::over(older));
    EXPECT_STATUS(old.load<PersonStrict>().status().code(), qarca_endOfData);
    // {7, "ab"} and weight's "present" alone, the length word shortened to match.
    const Bytes cut = hex("15 DA A3 BA  90 04 00 80 2B 00 00 00  06 00 00 80 0C 00 00 00 07 00 00 00"
                          "  41 00 00 80 0E 00 00 00 02 00 00 00 61 62  09 00 00 80 09 00 00 00 01");
    auto partial = take(dizarev::ArchiveLoad::over(cut));
    EXPECT_STATUS(partial.load<PersonV2>().status().code(), qarca_endOfData);
}

}  // namespace

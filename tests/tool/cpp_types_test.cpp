// The C++ interface's types through a file and the tool: a tagged struct
// holding every type the interface maps round-trips, check accepts the file,
// and dump shows each element as its type in the format (a tagged struct as
// its tag and payload, which only its own reader takes apart).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "dizarev.hpp"
#include "file_support.hpp"
#include "tool_support.hpp"

namespace {

bool operator==(const qstd_rectD& a, const qstd_rectD& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

enum class Mode : uint16_t { off, on = 0x0102 };
enum Offset : int32_t { back = -3 };

struct Point {
    int64_t x;
    float y;
    bool operator==(const Point&) const = default;
};

struct Every {
    int8_t i8;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    Mode mode;
    Offset offset;
    bool flag;
    float f;
    double d;
    char32_t c;
    qstd_rectD box;
    std::string text;
    std::u32string wide;
    std::vector<uint8_t> bytes;
    std::vector<float> floats;
    std::vector<int16_t> shorts;
    std::vector<uint32_t> words;
    std::vector<int64_t> longs;
    std::vector<Point> points;
    std::map<std::string, int32_t> named;
    std::unordered_map<uint16_t, std::vector<double>> series;
    std::tuple<int8_t, std::string> pair;
    int32_t rect[4];
    double span[2];
    std::array<int64_t, 2> ends;
    std::optional<uint64_t> maybe;
    std::optional<Point> none;
    bool operator==(const Every&) const = default;
};

// The fields that have elements, untagged: each stands as its own element.
struct Elements {
    uint8_t u8;
    int16_t i16;
    Mode mode;
    uint32_t u32;
    std::string text;
    std::u32string wide;
    int32_t rect[4];
    std::tuple<bool, double> pair;
};

}  // namespace

template <>
struct dizarev::Describe<Point> {
    static constexpr auto fields = std::tuple(member("x", &Point::x), member("y", &Point::y));
    static constexpr uint32_t tag = 0x0501;
};
template <>
struct dizarev::Describe<Every> {
    static constexpr auto fields = std::tuple(
        member("i8", &Every::i8), member("i16", &Every::i16), member("i32", &Every::i32), member("i64", &Every::i64),
        member("u8", &Every::u8), member("u16", &Every::u16), member("u32", &Every::u32), member("u64", &Every::u64),
        member("mode", &Every::mode), member("offset", &Every::offset), member("flag", &Every::flag),
        member("f", &Every::f), member("d", &Every::d), member("c", &Every::c), member("box", &Every::box),
        member("text", &Every::text), member("wide", &Every::wide), member("bytes", &Every::bytes),
        member("floats", &Every::floats), member("shorts", &Every::shorts), member("words", &Every::words),
        member("longs", &Every::longs), member("points", &Every::points), member("named", &Every::named),
        member("series", &Every::series), member("pair", &Every::pair), member("rect", &Every::rect),
        member("span", &Every::span), member("ends", &Every::ends), member("maybe", &Every::maybe),
        member("none", &Every::none));
    static constexpr uint32_t tag = 0x0500;
};
template <>
struct dizarev::Describe<Elements> {
    static constexpr auto fields =
        std::tuple(member("u8", &Elements::u8), member("i16", &Elements::i16), member("mode", &Elements::mode),
                   member("u32", &Elements::u32), member("text", &Elements::text), member("wide", &Elements::wide),
                   member("rect", &Elements::rect), member("pair", &Elements::pair));
};

namespace {

using namespace tool_testing;

// Every value away from zero, so that a field read as another would show.
const Every kEvery{-8,
                   -16,
                   -32,
                   INT64_MIN + 1,
                   200,
                   60000,
                   4000000000u,
                   UINT64_MAX - 1,
                   Mode::on,
                   back,
                   true,
                   1.5f,
                   -2.25,
                   U'\U0001F600',
                   {0.5, 1.5, 2.5, 3.5},
                   "gr\xC3\xBC\xC3\x9F",
                   U"\u263A",
                   {1, 2, 3},
                   {0.25f, -1},
                   {-1, 2},
                   {7, 8},
                   {-9, INT64_MAX},
                   {{1, 2.5f}, {-3, 4}},
                   {{"a", 1}, {"b", -2}},
                   {{5, {0.5, 1.5}}, {6, {}}},
                   {-4, "four"},
                   {1, 2, 3, 4},
                   {-0.5, 0.5},
                   {-1, 1},
                   42,
                   std::nullopt};

TEST(CppTypes, EveryTypeRoundTripsThroughAFileThatTheToolAccepts) {
    testing_support::TempDir dir;
    const std::string path = dir.path("every.arc");
    auto archive = dizarev::ArchiveSave::create().value();
    ASSERT_TRUE(archive.save(kEvery, true).ok());
    ASSERT_TRUE(archive.store(path).ok());

    auto file = dizarev::loadArchive(path);
    ASSERT_TRUE(file.ok()) << file.status().message();
    const auto [back, after] = file->view().load<Every, bool>().value();
    EXPECT_TRUE(back == kEvery) << dizarev::toString(back);
    EXPECT_TRUE(after);
    EXPECT_TRUE(file->view().atEnd());

    const Outcome checked = runTool({"check", path});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    // The struct is one element of its tag, the bool after it stands where
    // the struct's length word says.
    const Outcome dumped = runTool({"dump", path});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    // The archive: the magic, the struct's element, the bool's 9 bytes.
    const auto length = static_cast<uint32_t>(file->bytes().size().value() - 4 - 9);
    const auto padded = [](uint32_t n) {
        const std::string digits = std::to_string(n);
        return std::string(8 - digits.size(), ' ') + digits;
    };
    const std::string expected = "position   length  type               value\n" + padded(0) + " " + padded(length) +
                                 "  tag 0x0500         " + std::to_string(length - 8) +
                                 " bytes: F8 03 00 00 80 0A 00 00 00 F0 FF E0 FF FF FF 01 ...\n" + padded(length) +
                                 " " + padded(9) + "  q_Bool             true\n";
    EXPECT_EQ(dumped.out, expected)
        << dumped.out;
}

TEST(CppTypes, DumpShowsEachElementAsItsType) {
    testing_support::TempDir dir;
    const std::string path = dir.path("elements.arc");
    auto archive = dizarev::ArchiveSave::create().value();
    const Elements elements{7, -2, Mode::on, 9, "ab", U"\u263A", {1, 2, 3, 4}, {true, 0.5}};
    ASSERT_TRUE(archive.save(elements).ok());
    ASSERT_TRUE(archive.store(path).ok());

    const Outcome dumped = runTool({"dump", path});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.out,
              "position   length  type               value\n"
              "       0        9  q_UInt8            7\n"
              "       9       10  q_Int16            -2\n"
              "      19       10  q_UInt16           258\n"
              "      29       12  q_UInt32           9\n"
              "      41       14  qstd_vector8       [2: 61 62]\n"
              "      55       16  qstd_vectorChar32  [1: U+263A]\n"
              "      71       28  qstd_vector32s     [4: 1 2 3 4]\n"
              "      99        9  q_Bool             true\n"
              "     108       16  double             0.5\n");
}

}  // namespace

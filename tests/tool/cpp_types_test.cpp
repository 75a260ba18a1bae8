// The C++ interface's types through a file and the tool: a tagged struct
// holding every type the interface maps round-trips, check accepts the file,
// and dump shows each element as its type in the format, those nested in a
// tagged struct among the raw bytes of its other fields.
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

// Saves described C++ structs to a file, then reads the file back through the C++ interface and
// through the command line tool, to show that both agree on the layout. Describe gives the order
// of the fields and, if there is one, the tag: a tagged struct becomes a single element around its
// fields, while an untagged one leaves its fields side by side at the top level. The expected
// dumps are exact, so a change to a field, its value or its place in Describe moves the positions
// of what follows it.
bool operator==(const qstd_rectD& a, const qstd_rectD& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The two bytes of on differ, so a swapped byte order would show: 0x0102 is dumped as 258. An enum
// is stored as its underlying type, here one that has an element of its own.
enum class Mode : uint16_t { off, on = 0x0102 };
// The underlying type int32_t has no element, so this one is stored as four raw bytes: -3 is FD FF
// FF FF.
enum Offset : int32_t { back = -3 };

// Mixes a raw field with one that has an element. Stored, it takes 28 bytes: 8 of header, 8 raw
// for x and 12 for the float element of y. The padding that the compiler may add in memory is not
// written.
struct Point {
    int64_t x;
    float y;
    bool operator==(const Point&) const = default;
};

// The order here matters for the positional initialiser of kEvery, and the order in Describe for
// the file. Both are the same, which lets the expected dump be read alongside the members.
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
    // The defaulted comparison below needs an operator== for this C struct, which is why one is
    // defined ahead of Every in the same namespace.
    qstd_rectD box;
    std::string text;
    std::u32string wide;
    std::vector<uint8_t> bytes;
    // A vector of floats is a raw count followed by one element for each value, unlike the bytes
    // above, which go into a single vector element.
    std::vector<float> floats;
    std::vector<int16_t> shorts;
    std::vector<uint32_t> words;
    // Has no element type, so count and values are all raw and run on into the count of points: 4
    // + 16 + 4 gives the run of 24 bytes at position 294.
    std::vector<int64_t> longs;
    std::vector<Point> points;
    std::map<std::string, int32_t> named;
    // The dump expects key 6 before key 5, although the initialiser has them the other way round.
    // An unordered_map promises no order, so after a change to these keys the expected rows must
    // be looked at again.
    std::unordered_map<uint16_t, std::vector<double>> series;
    std::tuple<int8_t, std::string> pair;
    // A plain array of int32_t becomes one vector element with its count inside: 8 + 4 + 16 = 28
    // bytes.
    int32_t rect[4];
    double span[2];
    // The size is part of the type, so no count is written: the two values are 16 raw bytes.
    std::array<int64_t, 2> ends;
    // Stored as a bool element and then the value, here raw: 9 + 8 bytes.
    std::optional<uint64_t> maybe;
    // When empty, only the bool false is written, with nothing in place of the Point.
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
    // A tuple adds nothing of its own to the file: its two members follow each other as separate
    // elements.
    std::tuple<bool, double> pair;
};

}  // namespace

// The specialisation must stand outside the unnamed namespace, which is therefore closed above and
// opened again below, and must come before the first use of Point in an archive.
template <>
struct dizarev::Describe<Point> {
    static constexpr auto fields = std::tuple(member("x", &Point::x), member("y", &Point::y));
    // The dump prints this tag in hex and the JSON in decimal, as 1281.
    static constexpr uint32_t tag = 0x0501;
};
template <>
struct dizarev::Describe<Every> {
    // The members are stored in this order, whatever their order in the struct. A member added to
    // Every has to be listed here as well, or it would not be stored and the comparison after
    // loading could fail.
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
    // There is no tag here, and that is what puts the fields at the top level of the archive, with
    // no element around them.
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
    // The bool behind the struct shows that the struct's length is right: a wrong one would make
    // the reader look for the bool in the wrong place.
    ASSERT_TRUE(archive.save(kEvery, true).ok());
    ASSERT_TRUE(archive.store(path).ok());

    auto file = dizarev::loadArchive(path);
    ASSERT_TRUE(file.ok()) << file.status().message();
    // Both values are read by one call, in the order they were saved. The check for the end below
    // asks for the view again and relies on getting the same one, already moved past them.
    const auto [back, after] = file->view().load<Every, bool>().value();
    EXPECT_TRUE(back == kEvery) << dizarev::toString(back);
    EXPECT_TRUE(after);
    EXPECT_TRUE(file->view().atEnd());

    const Outcome checked = runTool({"check", path});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    // The struct is one element of its tag, the bool after it stands where
    // the struct's length word says. Each element within is shown as its
    // type; the raw fields (int8_t, int32_t, int64_t, uint64_t, char32_t, the
    // int32_t enum, the counts of the vectors and maps, an optional's value
    // that has no element) as the raw bytes between them, a run where
    // several meet. A vector of structs shows each as its element, nested.
    const Outcome dumped = runTool({"dump", path});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    // A position plus its length gives the next position at the same depth. The struct has 8 bytes
    // of header and 583 of content, so the bool follows at 591. The 31 elements and 15 runs count
    // only its direct contents: each Point is one element, and what lies inside it is counted on
    // its own row. A raw run longer than 16 bytes is cut with dots, as at 294, while the one of
    // exactly 16 at 549 is shown whole.
    EXPECT_EQ(dumped.out, "position   length  type               value\n"
                                 "       0      591  tag 0x0500         583 bytes: 31 elements, 15 raw runs\n"
                                 "       8        1    raw              1 byte: F8\n"
                                 "       9       10    q_Int16          -16\n"
                                 "      19       12    raw              12 bytes: E0 FF FF FF 01 00 00 00 00 00 00 80\n"
                                 "      31        9    q_UInt8          200\n"
                                 "      40       10    q_UInt16         60000\n"
                                 "      50       12    q_UInt32         4000000000\n"
                                 "      62        8    raw              8 bytes: FE FF FF FF FF FF FF FF\n"
                                 "      70       10    q_UInt16         258\n"
                                 "      80        4    raw              4 bytes: FD FF FF FF\n"
                                 "      84        9    q_Bool           true\n"
                                 "      93       12    float            1.5\n"
                                 "     105       16    double           -2.25\n"
                                 "     121        4    raw              4 bytes: 00 F6 01 00\n"
                                 "     125       40    qstd_rectD       {left 0.5, top 1.5, right 2.5, bottom 3.5}\n"
                                 "     165       18    qstd_vector8     [6: 67 72 C3 BC C3 9F]\n"
                                 "     183       16    qstd_vectorChar32 [1: U+263A]\n"
                                 "     199       15    qstd_vector8     [3: 01 02 03]\n"
                                 "     214        4    raw              4 bytes: 02 00 00 00\n"
                                 "     218       12    float            0.25\n"
                                 "     230       12    float            -1\n"
                                 "     242        4    raw              4 bytes: 02 00 00 00\n"
                                 "     246       10    q_Int16          -1\n"
                                 "     256       10    q_Int16          2\n"
                                 "     266        4    raw              4 bytes: 02 00 00 00\n"
                                 "     270       12    q_UInt32         7\n"
                                 "     282       12    q_UInt32         8\n"
                                 "     294       24    raw              24 bytes: 02 00 00 00 F7 FF FF FF FF FF FF FF FF FF FF FF ...\n"
                                 "     318       28    tag 0x0501       20 bytes: 1 element, 1 raw run\n"
                                 "     326        8      raw            8 bytes: 01 00 00 00 00 00 00 00\n"
                                 "     334       12      float          2.5\n"
                                 "     346       28    tag 0x0501       20 bytes: 1 element, 1 raw run\n"
                                 "     354        8      raw            8 bytes: FD FF FF FF FF FF FF FF\n"
                                 "     362       12      float          4\n"
                                 "     374        4    raw              4 bytes: 02 00 00 00\n"
                                 "     378       13    qstd_vector8     [1: 61]\n"
                                 "     391        4    raw              4 bytes: 01 00 00 00\n"
                                 "     395       13    qstd_vector8     [1: 62]\n"
                                 "     408        8    raw              8 bytes: FE FF FF FF 02 00 00 00\n"
                                 "     416       10    q_UInt16         6\n"
                                 "     426       12    qstd_vectord     [0]\n"
                                 "     438       10    q_UInt16         5\n"
                                 "     448       28    qstd_vectord     [2: 0.5 1.5]\n"
                                 "     476        1    raw              1 byte: FC\n"
                                 "     477       16    qstd_vector8     [4: 66 6F 75 72]\n"
                                 "     493       28    qstd_vector32s   [4: 1 2 3 4]\n"
                                 "     521       28    qstd_vectord     [2: -0.5 0.5]\n"
                                 "     549       16    raw              16 bytes: FF FF FF FF FF FF FF FF 01 00 00 00 00 00 00 00\n"
                                 "     565        9    q_Bool           true\n"
                                 "     574        8    raw              8 bytes: 2A 00 00 00 00 00 00 00\n"
                                 "     582        9    q_Bool           false\n"
                                 "     591        9  q_Bool             true\n");

    // Its JSON, nested alike, packs back to the same bytes.
    const Outcome json = runTool({"dump", "--json", path});
    // Stops here on failure, because the output is the input of pack below.
    ASSERT_EQ(json.status, 0) << json.err;
    // Checks the first Point, at the position and length of the table above; its raw bytes are
    // written as hex without spaces.
    EXPECT_NE(json.out.find(R"({"position":318,"length":28,"tag":1281,"elements":[{"position":326,"raw":"0100000000000000"},)"
                            R"({"position":334,"length":12,"type":"float","value":2.5}]})"),
              std::string::npos)
        << json.out;
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, json.out);
    ASSERT_EQ(packed.status, 0) << packed.err;
    // Comparing bytes is stricter than comparing loaded values: the raw runs, the order of the map
    // entries and the length words must all survive the way through JSON.
    EXPECT_TRUE(bytesOf(packed.out) == testing_support::readFile(path));
}

TEST(CppTypes, DumpShowsEachElementAsItsType) {
    testing_support::TempDir dir;
    const std::string path = dir.path("elements.arc");
    auto archive = dizarev::ArchiveSave::create().value();
    // All of these fields are stored as elements, so no raw row is expected, unlike in the test
    // above.
    const Elements elements{7, -2, Mode::on, 9, "ab", U"\u263A", {1, 2, 3, 4}, {true, 0.5}};
    ASSERT_TRUE(archive.save(elements).ok());
    ASSERT_TRUE(archive.store(path).ok());

    const Outcome dumped = runTool({"dump", path});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    // The lengths show the parts of a vector element: "ab" takes 8 of header, 4 of count and 2 of
    // text, 14 in all, and the single char32_t takes 8 + 4 + 4 = 16. The struct itself has no row
    // and adds no header, so its first field stands at position 0. The tuple gives the last two
    // rows.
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

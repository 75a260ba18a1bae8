// dump: one element a line, and JSON that pack turns back into the same
// bytes. Each row is an archive of one element: what dump --json prints for
// it, the line dump prints, and pack's bytes from that JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "tool_support.hpp"

namespace {

using namespace tool_testing;

// The header is laid out to the widths of the rows under it: position and length take 8 characters
// each with a space between, then two spaces, so the type starts after 19 characters. A change to
// those widths touches this string, the format in PrintsItsLine and the lines written out in full
// further down.
const std::string kHeaderLine = "position   length  type               value\n";

// One row feeds three tests, so its fields must agree with each other. The json and line fields
// are two views of the same bytes, and the bytes must also be what pack makes of the json. An
// oddity in the bytes, such as a preamble bit or trailing bytes, therefore has to appear in the
// json, or the way back loses it.
struct DumpRow {
    std::string name;
    // The bytes are little-endian: a preamble of four bytes, a length of four, then the payload,
    // with the length counting all of them. In the uint16 row 04 00 00 80 is the preamble
    // 0x80000004, tag 4 with the by-value bit 31 set, and 0A 00 00 00 is 10, the 8 bytes of header
    // plus FF FF. Bit 15 of the preamble marks a reference.
    std::string element;  // hex
    // Held without the array's brackets and line breaks, which PrintsItsJson adds. The position is
    // 0 in each outer object because the element stands alone in its archive, while objects inside
    // "elements" have positions of their own.
    std::string json;     // the element's object
    // Only the first line gets its position and length from PrintsItsLine. In the Nested rows the
    // string runs over several lines, and those after the first spell out both columns themselves,
    // with two more spaces of indent for each level. The last line break is left off, as the test
    // adds it.
    std::string line;     // its line, after position and length
};

// Each instantiation below runs all three tests on each of its rows, so a new row is checked as
// JSON, as text and on the way back through pack without further code. A row name may recur under
// another instantiation, as bool_byte_other_than_00_01 does, because gtest puts the
// instantiation's name in front.
class DumpElement : public ::testing::TestWithParam<DumpRow> {};

TEST_P(DumpElement, PrintsItsJson) {
    const Outcome dumped = runTool({"dump", "--json", "-"}, textOf(archiveOf(GetParam().element)));
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    // The whole output is compared, not searched, so a stray comma, an extra field or a different
    // order of fields fails the row. The brackets stand on lines of their own around the object.
    EXPECT_EQ(dumped.out, "[\n" + GetParam().json + "\n]\n");
}

TEST_P(DumpElement, PrintsItsLine) {
    const Outcome dumped = runTool({"dump", "-"}, textOf(archiveOf(GetParam().element)));
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    // The length column is worked out from the row's own bytes, so a row can't state a length in
    // its text that its element does not have. For rows whose length word covers trailing bytes,
    // those bytes are counted too.
    const Bytes element = hex(GetParam().element);
    // The format yields 19 characters for these rows, 8 + 1 + 8 + 2, and the terminating null
    // makes 20. A size of more than 8 digits would widen its column rather than be cut, and 32
    // still leaves room for that.
    char columns[32];
    std::snprintf(columns, sizeof columns, "%8d %8zu  ", 0, element.size());
    EXPECT_EQ(dumped.out, kHeaderLine + columns + GetParam().line + "\n");
}

// This goes through the tool in both directions and compares bytes, so it catches what the text of
// the JSON can't show, such as a NaN payload or the sign of a zero lost while parsing. The
// double_negative_zero row, for example, must come back with its last byte 80 and not 00.
TEST_P(DumpElement, PacksBackToTheSameBytes) {
    const Bytes archive = archiveOf(GetParam().element);
    const Outcome dumped = runTool({"dump", "--json", "-"}, textOf(archive));
    // The dump's status is not checked here, since PrintsItsJson does that for the same row. A
    // dump that failed would still show, as pack refusing its input or as different bytes.
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, dumped.out);
    EXPECT_EQ(packed.status, 0) << packed.err;
    // Both sides are turned into hex so that a failing row prints the bytes in the same form as
    // the table holds them.
    EXPECT_EQ(testing_support::toHex(bytesOf(packed.out)), testing_support::toHex(archive));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Types, DumpElement, ::testing::Values(
    DumpRow{"bool_true", "09 00 00 80 09 00 00 00 01",
            R"({"position":0,"length":9,"type":"q_Bool","value":true})", "q_Bool             true"},
    DumpRow{"bool_false", "09 00 00 80 09 00 00 00 00",
            R"({"position":0,"length":9,"type":"q_Bool","value":false})", "q_Bool             false"},
    DumpRow{"uint8", "02 00 00 80 09 00 00 00 AB",
            R"({"position":0,"length":9,"type":"q_UInt8","value":171})", "q_UInt8            171"},
    DumpRow{"int16", "03 00 00 80 0A 00 00 00 FE FF",
            R"({"position":0,"length":10,"type":"q_Int16","value":-2})", "q_Int16            -2"},
    DumpRow{"uint16", "04 00 00 80 0A 00 00 00 FF FF",
            R"({"position":0,"length":10,"type":"q_UInt16","value":65535})", "q_UInt16           65535"},
    DumpRow{"uint32", "06 00 00 80 0C 00 00 00 FF FF FF FF",
            R"({"position":0,"length":12,"type":"q_UInt32","value":4294967295})", "q_UInt32           4294967295"},
    DumpRow{"float", "07 00 00 80 0C 00 00 00 00 00 C0 3F",
            R"({"position":0,"length":12,"type":"float","value":1.5})", "float              1.5"},
    DumpRow{"float_shortest", "07 00 00 80 0C 00 00 00 CD CC CC 3D",
            R"({"position":0,"length":12,"type":"float","value":0.1})", "float              0.1"},
    DumpRow{"float_nan_payload", "07 00 00 80 0C 00 00 00 45 23 C1 7F",
            R"({"position":0,"length":12,"type":"float","value":"nan:0x7fc12345"})", "float              nan:0x7fc12345"},
    DumpRow{"float_minus_infinity", "07 00 00 80 0C 00 00 00 00 00 80 FF",
            R"({"position":0,"length":12,"type":"float","value":"-inf"})", "float              -inf"},
    DumpRow{"double", "08 00 00 80 10 00 00 00 00 00 00 00 00 00 F0 3F",
            R"({"position":0,"length":16,"type":"double","value":1.0})", "double             1"},
    DumpRow{"double_negative_zero", "08 00 00 80 10 00 00 00 00 00 00 00 00 00 00 80",
            R"({"position":0,"length":16,"type":"double","value":-0.0})", "double             -0"},
    DumpRow{"double_smallest", "08 00 00 80 10 00 00 00 01 00 00 00 00 00 00 00",
            R"({"position":0,"length":16,"type":"double","value":5e-324})", "double             5e-324"},
    DumpRow{"double_quiet_nan", "08 00 00 80 10 00 00 00 00 00 00 00 00 00 F8 7F",
            R"({"position":0,"length":16,"type":"double","value":"nan"})", "double             nan"},
    DumpRow{"double_negative_nan", "08 00 00 80 10 00 00 00 00 00 00 00 00 00 F8 FF",
            R"({"position":0,"length":16,"type":"double","value":"nan:0xfff8000000000000"})",
            "double             nan:0xfff8000000000000"},
    DumpRow{"double_infinity", "08 00 00 80 10 00 00 00 00 00 00 00 00 00 F0 7F",
            R"({"position":0,"length":16,"type":"double","value":"inf"})", "double             inf"},
    DumpRow{"rect32", "21 00 00 80 18 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00",
            R"({"position":0,"length":24,"type":"qstd_rect32","value":{"left":1,"top":2,"right":3,"bottom":4}})",
            "qstd_rect32        {left 1, top 2, right 3, bottom 4}"},
    DumpRow{"pair32", "22 00 00 80 10 00 00 00 01 00 00 00 FE FF FF FF",
            R"({"position":0,"length":16,"type":"qstd_pair32","value":{"first":1,"second":-2}})",
            "qstd_pair32        {first 1, second -2}"},
    DumpRow{"span32", "23 00 00 80 10 00 00 00 05 00 00 00 FF FF FF 7F",
            R"({"position":0,"length":16,"type":"qstd_span32","value":{"start":5,"length":2147483647}})",
            "qstd_span32        {start 5, length 2147483647}"},
    DumpRow{"rectD", "24 00 00 80 28 00 00 00 00 00 00 00 00 00 00 80 00 00 00 00 00 00 F0 7F "
                     "00 00 00 00 00 00 E0 3F 01 00 00 00 00 00 F8 7F",
            R"({"position":0,"length":40,"type":"qstd_rectD","value":{"left":-0.0,"top":"inf","right":0.5,)"
            R"("bottom":"nan:0x7ff8000000000001"}})",
            "qstd_rectD         {left -0, top inf, right 0.5, bottom nan:0x7ff8000000000001}"},
    DumpRow{"pairD", "25 00 00 80 18 00 00 00 00 00 00 00 00 00 F0 BF 00 00 00 00 00 00 F0 3F",
            R"({"position":0,"length":24,"type":"qstd_pairD","value":{"first":-1.0,"second":1.0}})",
            "qstd_pairD         {first -1, second 1}"},
    DumpRow{"vector8", "41 00 00 80 0E 00 00 00 02 00 00 00 64 7A",
            R"({"position":0,"length":14,"type":"qstd_vector8","value":[100,122]})", "qstd_vector8       [2: 64 7A]"},
    DumpRow{"vector8_empty", "41 00 00 80 0C 00 00 00 00 00 00 00",
            R"({"position":0,"length":12,"type":"qstd_vector8","value":[]})", "qstd_vector8       [0]"},
    DumpRow{"vector32s", "42 00 00 80 14 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00",
            R"({"position":0,"length":20,"type":"qstd_vector32s","value":[1,2]})", "qstd_vector32s     [2: 1 2]"},
    DumpRow{"vectord", "43 00 00 80 1C 00 00 00 02 00 00 00 00 00 00 00 00 00 D0 3F 00 00 00 00 00 00 F0 FF",
            R"({"position":0,"length":28,"type":"qstd_vectord","value":[0.25,"-inf"]})",
            "qstd_vectord       [2: 0.25 -inf]"},
    DumpRow{"vectorChar32", "44 00 00 80 14 00 00 00 02 00 00 00 78 00 00 00 00 F6 01 00",
            R"({"position":0,"length":20,"type":"qstd_vectorChar32","value":[120,128512]})",
            "qstd_vectorChar32  [2: U+0078 U+1F600]"},
    // Code points take four hex digits at least, and no more than they need.
    DumpRow{"vectorChar32_beyond_the_bmp", "44 00 00 80 14 00 00 00 02 00 00 00 FF FF 0F 00 00 00 10 00",
            R"({"position":0,"length":20,"type":"qstd_vectorChar32","value":[1048575,1048576]})",
            "qstd_vectorChar32  [2: U+FFFFF U+100000]"}), testing_support::RowName{});

// What the library reads but never writes: each is shown with only what pack
// needs to put the bytes back.
INSTANTIATE_TEST_SUITE_P(Unwritten, DumpElement, ::testing::Values(
    DumpRow{"bool_byte_other_than_00_01", "09 00 00 80 09 00 00 00 02",
            R"({"position":0,"length":9,"type":"q_Bool","value":true,"byte":2})", "q_Bool             true  byte 0x02"},
    DumpRow{"by_value_bit_clear", "09 00 00 00 09 00 00 00 00",
            R"({"position":0,"length":9,"type":"q_Bool","value":false,"preamble":"0x00000009"})",
            "q_Bool             false  preamble 0x00000009"},
    DumpRow{"preamble_bits_16_to_30", "09 00 FF 7F 09 00 00 00 FF",
            R"({"position":0,"length":9,"type":"q_Bool","value":true,"byte":255,"preamble":"0x7fff0009"})",
            "q_Bool             true  byte 0xff  preamble 0x7fff0009"},
    DumpRow{"length_past_the_payload", "06 00 00 80 14 00 00 00 78 56 34 12 00 00 00 00 AA BB CC DD",
            R"({"position":0,"length":20,"type":"q_UInt32","value":305419896,"trailing":"00000000aabbccdd"})",
            "q_UInt32           305419896  trailing 8 bytes: 00 00 00 00 AA BB CC DD"},
    DumpRow{"vector_length_past_its_elements", "42 00 00 80 12 00 00 00 01 00 00 00 FB FF FF FF AA BB",
            R"({"position":0,"length":18,"type":"qstd_vector32s","value":[-5],"trailing":"aabb"})",
            "qstd_vector32s     [1: -5]  trailing 2 bytes: AA BB"}), testing_support::RowName{});

// Elements of other tags, and those with the reference bit set, are tag and payload.
INSTANTIATE_TEST_SUITE_P(Others, DumpElement, ::testing::Values(
    DumpRow{"reference", "09 80 00 80 0C 00 00 00 2A 00 00 00",
            R"({"position":0,"length":12,"tag":9,"reference":true,"payload":"2a000000"})",
            "ref tag 0x0009     4 bytes: 2A 00 00 00"},
    DumpRow{"reference_with_other_bits", "21 80 FF 7F 08 00 00 00",
            R"({"position":0,"length":8,"tag":33,"reference":true,"preamble":"0x7fff8021","payload":""})",
            "ref tag 0x0021     0 bytes  preamble 0x7fff8021"},
    DumpRow{"callers_tag", "34 12 00 80 0A 00 00 00 01 02",
            R"({"position":0,"length":10,"tag":4660,"payload":"0102"})", "tag 0x1234         2 bytes: 01 02"},
    DumpRow{"callers_header_written_with_flag_0", "34 12 00 00 08 00 00 00",
            R"({"position":0,"length":8,"tag":4660,"preamble":"0x00001234","payload":""})",
            "tag 0x1234         0 bytes  preamble 0x00001234"},
    DumpRow{"unused_tag_1", "01 00 00 80 09 00 00 00 07",
            R"({"position":0,"length":9,"tag":1,"payload":"07"})", "tag 0x0001         1 byte: 07"}),
    testing_support::RowName{});

// A caller's element by value whose payload holds elements as the library
// writes them is shown as what it holds: those elements, one level in, and
// the raw bytes between them. Its positions count from the first element.
INSTANTIATE_TEST_SUITE_P(Nested, DumpElement, ::testing::Values(
    DumpRow{"elements_alone", "80 04 00 80 22 00 00 00 06 00 00 80 0C 00 00 00 05 00 00 00 "
                              "41 00 00 80 0E 00 00 00 02 00 00 00 61 62",
            R"({"position":0,"length":34,"tag":1152,"elements":[{"position":8,"length":12,"type":"q_UInt32","value":5},)"
            R"({"position":20,"length":14,"type":"qstd_vector8","value":[97,98]}]})",
            "tag 0x0480         26 bytes: 2 elements\n"
            "       8       12    q_UInt32         5\n"
            "      20       14    qstd_vector8     [2: 61 62]"},
    DumpRow{"raw_field_then_element", "80 04 00 80 18 00 00 00 FE FF FF FF 06 00 00 80 0C 00 00 00 05 00 00 00",
            R"({"position":0,"length":24,"tag":1152,"elements":[{"position":8,"raw":"feffffff"},)"
            R"({"position":12,"length":12,"type":"q_UInt32","value":5}]})",
            "tag 0x0480         16 bytes: 1 element, 1 raw run\n"
            "       8        4    raw              4 bytes: FE FF FF FF\n"
            "      12       12    q_UInt32         5"},
    DumpRow{"caller_element_within", "80 04 00 80 1A 00 00 00 81 04 00 80 12 00 00 00 04 00 00 80 0A 00 00 00 07 00",
            R"({"position":0,"length":26,"tag":1152,"elements":[{"position":8,"length":18,"tag":1153,"elements":[)"
            R"({"position":16,"length":10,"type":"q_UInt16","value":7}]}]})",
            "tag 0x0480         18 bytes: 1 element\n"
            "       8       18    tag 0x0481       10 bytes: 1 element\n"
            "      16       10      q_UInt16       7"},
    DumpRow{"header_written_with_flag_0", "80 04 00 00 11 00 00 00 09 00 00 80 09 00 00 00 01",
            R"({"position":0,"length":17,"tag":1152,"preamble":"0x00000480","elements":[)"
            R"({"position":8,"length":9,"type":"q_Bool","value":true}]})",
            "tag 0x0480         9 bytes: 1 element  preamble 0x00000480\n"
            "       8        9    q_Bool           true"},
    // A caller's header over bytes that hold no element of the sixteen is
    // not taken for an element; the q_UInt32 after it is.
    DumpRow{"caller_header_over_raw_bytes", "80 04 00 80 20 00 00 00 81 04 00 80 0C 00 00 00 AA BB CC DD "
                                            "06 00 00 80 0C 00 00 00 05 00 00 00",
            R"({"position":0,"length":32,"tag":1152,"elements":[{"position":8,"raw":"810400800c000000aabbccdd"},)"
            R"({"position":20,"length":12,"type":"q_UInt32","value":5}]})",
            "tag 0x0480         24 bytes: 1 element, 1 raw run\n"
            "       8       12    raw              12 bytes: 81 04 00 80 0C 00 00 00 AA BB CC DD\n"
            "      20       12    q_UInt32         5"}), testing_support::RowName{});

// Payloads that hold no element exactly as the library writes one stay
// bytes: the tool does not guess at an element it would have to print with
// its oddities.
INSTANTIATE_TEST_SUITE_P(NotNested, DumpElement, ::testing::Values(
    DumpRow{"bool_byte_other_than_00_01", "80 04 00 80 11 00 00 00 09 00 00 80 09 00 00 00 02",
            R"({"position":0,"length":17,"tag":1152,"payload":"090000800900000002"})",
            "tag 0x0480         9 bytes: 09 00 00 80 09 00 00 00 02"},
    DumpRow{"length_past_the_payload", "80 04 00 80 10 00 00 00 06 00 00 80 0D 00 00 00",
            R"({"position":0,"length":16,"tag":1152,"payload":"060000800d000000"})",
            "tag 0x0480         8 bytes: 06 00 00 80 0D 00 00 00"},
    DumpRow{"length_past_the_value", "80 04 00 80 18 00 00 00 06 00 00 80 10 00 00 00 05 00 00 00 AA BB CC DD",
            R"({"position":0,"length":24,"tag":1152,"payload":"060000801000000005000000aabbccdd"})",
            "tag 0x0480         16 bytes: 06 00 00 80 10 00 00 00 05 00 00 00 AA BB CC DD"},
    DumpRow{"reference_within", "80 04 00 80 14 00 00 00 09 80 00 80 0C 00 00 00 2A 00 00 00",
            R"({"position":0,"length":20,"tag":1152,"payload":"098000800c0000002a000000"})",
            "tag 0x0480         12 bytes: 09 80 00 80 0C 00 00 00 2A 00 00 00"},
    DumpRow{"preamble_bits_16_to_30_within", "80 04 00 80 11 00 00 00 09 00 01 80 09 00 00 00 01",
            R"({"position":0,"length":17,"tag":1152,"payload":"090001800900000001"})",
            "tag 0x0480         9 bytes: 09 00 01 80 09 00 00 00 01"},
    DumpRow{"caller_element_of_raw_fields_alone", "80 04 00 80 18 00 00 00 81 04 00 80 10 00 00 00 01 00 00 00 02 00 00 00",
            R"({"position":0,"length":24,"tag":1152,"payload":"81040080100000000100000002000000"})",
            "tag 0x0480         16 bytes: 81 04 00 80 10 00 00 00 01 00 00 00 02 00 00 00"},
    DumpRow{"reference_element_holding_one", "80 84 00 80 11 00 00 00 09 00 00 80 09 00 00 00 01",
            R"({"position":0,"length":17,"tag":1152,"reference":true,"payload":"090000800900000001"})",
            "ref tag 0x0480     9 bytes: 09 00 00 80 09 00 00 00 01"}), testing_support::RowName{});
// clang-format on

TEST(Dump, CountsPositionsFromTheFirstElement) {
    // The first element is 9 bytes long, 8 of header and 1 of payload, so the second stands at 9.
    // The archive's magic is not counted: with its four bytes the positions would read 4 and 13.
    const Outcome dumped =
        runTool({"dump", "-"}, textOf(archiveOf("02 00 00 80 09 00 00 00 07  04 00 00 80 0A 00 00 00 08 00")));
    EXPECT_EQ(dumped.out, kHeaderLine +
                              "       0        9  q_UInt8            7\n"
                              "       9       10  q_UInt16           8\n");
}

TEST(Dump, OfTheEmptyArchiveIsTheHeaderAloneAndAnEmptyArray) {
    EXPECT_EQ(runTool({"dump", "-"}, textOf(archiveOf(""))).out, kHeaderLine);
    // With no element the brackets close on one line, unlike the form with line breaks around the
    // elements that PrintsItsJson expects. A writer that always opened with a bracket and a line
    // break would fail here.
    EXPECT_EQ(runTool({"dump", "--json", "-"}, textOf(archiveOf(""))).out, "[]\n");
}

// Ten elements and twenty bytes: cut short in lines unless --all, whole in JSON.
class DumpLong : public ::testing::Test {
protected:
    // The length word 34 is 52: 8 bytes of header, 4 for the count and 10 elements of 4 bytes. Ten
    // is two more than the 8 elements a line shows, so the cut must report "2 more".
    const std::string vector_ = "42 00 00 80 34 00 00 00 0A 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 "
                                "04 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00 08 00 00 00 09 00 00 00";
    // 1C is 28, which is 8 bytes of header and 20 of payload. A line shows 16 payload bytes, so
    // the last four, 10 to 13, fall beyond the cut.
    const std::string payload_ = "34 12 00 80 1C 00 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13";
    // Members are initialized in the order they are declared, so this one must stay below vector_
    // and payload_. Moved above them, it would read strings that are not yet constructed.
    const std::string input_ = textOf(archiveOf(vector_ + " " + payload_));
};

TEST_F(DumpLong, LinesAreCutShort) {
    // The counts in front, 10 and 20 bytes, are the full ones even where the list after them is
    // cut. A reader can thus tell how much is left out, though only the vector's line spells out
    // the remainder.
    EXPECT_EQ(runTool({"dump", "-"}, input_).out,
              kHeaderLine +
                  "       0       52  qstd_vector32s     [10: 0 1 2 3 4 5 6 7 ... 2 more]\n"
                  "      52       28  tag 0x1234         20 bytes: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ...\n");
}

TEST_F(DumpLong, AllPrintsThemWhole) {
    EXPECT_EQ(runTool({"dump", "--all", "-"}, input_).out,
              kHeaderLine +
                  "       0       52  qstd_vector32s     [10: 0 1 2 3 4 5 6 7 8 9]\n"
                  "      52       28  tag 0x1234         20 bytes: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
                  "10 11 12 13\n");
}

TEST_F(DumpLong, JsonIsNeverCutShort) {
    // No --all is given here, and still nothing is left out, because pack builds the archive from
    // this output and could not restore an element that was dropped.
    EXPECT_EQ(runTool({"dump", "--json", "-"}, input_).out,
              "[\n"
              R"({"position":0,"length":52,"type":"qstd_vector32s","value":[0,1,2,3,4,5,6,7,8,9]},)"
              "\n"
              R"({"position":52,"length":28,"tag":4660,"payload":"000102030405060708090a0b0c0d0e0f10111213"})"
              "\n]\n");
}

// Doubles of every magnitude, as bits: their JSON packs back to the same
// bits, whichever form (fixed or with an exponent) they print in.
TEST(Dump, JsonOfDoublesPacksBackBitForBit) {
    // The two words after the preamble must follow the loop's count. E8 03 is 1000 elements, and
    // 4C 1F is 8012, which is 8 bytes of header, 4 of count and 1000 times 8. Changing the number
    // of doubles means changing both words as well as the loop.
    std::string elements = "43 00 00 80 4C 1F 00 00 E8 03 00 00";  // 1000 doubles
    uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 1000; ++i) {
        // A linear congruential step; unsigned arithmetic wraps modulo 2 to the 64th, which is
        // well defined. The seed is fixed, so each run tests the same thousand values and a
        // failure can be repeated.
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        // The mask keeps the sign, the 11 exponent bits and the top 8 bits of the mantissa. Even
        // rounds thus give values with few significant bits, and odd rounds use all 52, which tend
        // to need up to 17 decimal digits to come back exactly.
        uint64_t word = i % 2 ? bits : bits & 0xFFFFF00000000000ull;  // short mantissas too
        // An exponent field of 0x7FF means infinity or NaN. Flipping bit 52, its lowest bit, makes
        // it 0x7FE, the largest finite exponent, and leaves sign and mantissa alone. The values
        // that aren't finite print as strings and have rows of their own above.
        if ((word >> 52 & 0x7FF) == 0x7FF) word ^= 0x0010000000000000ull;  // finite
        for (int byte = 0; byte < 8; ++byte) {
            elements += ' ';
            // The multiplication binds tighter than the shift, so byte 0 is the lowest and the
            // word goes out little-endian, as the format has it. The cast drops the bits above the
            // one byte wanted.
            elements += testing_support::toHex(Bytes{static_cast<uint8_t>(word >> 8 * byte)});
        }
    }
    const Bytes archive = archiveOf(elements);
    const Outcome dumped = runTool({"dump", "--json", "-"}, textOf(archive));
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, dumped.out);
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(testing_support::toHex(bytesOf(packed.out)), testing_support::toHex(archive));
}

// Caller elements nested each in the one before, levels deep, the last
// holding a q_UInt32.
Bytes nestedArchive(size_t levels) {
    Bytes elements = hex("06 00 00 80 0C 00 00 00 05 00 00 00");
    Bytes archive = hex("15 DA A3 BA");
    // The test comes before the decrement, so the body sees levels - 1 down to 0 and the unsigned
    // counter never wraps inside it.
    for (size_t level = levels; level-- > 0;) {
        // Level counts the headers still to come after this one, so the length is 8 bytes for each
        // of them and for this one, plus the innermost 12. With 100000 levels the first header
        // gets 8 * 100000 + 12 = 800012, and the last, at level 0, gets 20.
        const uint32_t length = static_cast<uint32_t>(8 * (level + 1) + elements.size());
        archive.insert(archive.end(), {0x80, 0x00, 0x00, 0x80, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                       static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)});
    }
    archive.insert(archive.end(), elements.begin(), elements.end());
    return archive;
}

// A crafted file of deep nesting is shown nested only so far (the
// payloads beyond as bytes), and checked and dumped without taking the
// stack; its JSON packs back to its bytes.
TEST(Dump, NestingIsShownThirtyTwoLevelsDeepThenAsBytes) {
    const Bytes archive = nestedArchive(100000);
    EXPECT_EQ(runTool({"check", "-"}, textOf(archive)).status, 0);
    const Outcome dumped = runTool({"dump", "-"}, textOf(archive));
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    std::istringstream lines(dumped.out);
    std::vector<std::string> line;
    for (std::string one; std::getline(lines, one);) line.push_back(one);
    // One line is the header and 33 are elements: 32 that are opened, each showing the one inside
    // it, and a last one that is printed but not opened.
    ASSERT_EQ(line.size(), 1u + 33u);
    EXPECT_EQ(line[1], "       0   800012  tag 0x0080         800004 bytes: 1 element");
    // line[32] is the element at depth 31, so its position is 31 * 8 = 248 and its length 800012 -
    // 248 = 799764. The indent is two spaces a level, 62, after the two that part the columns. So
    // far to the right the type has run past the value column, and a single space follows it
    // instead of padding.
    EXPECT_EQ(line[32], "     248   799764" + std::string(2 + 62, ' ') + "tag 0x0080 799756 bytes: 1 element");
    // At depth 32 the payload is given as bytes, cut after 16 like other payloads. They are the
    // next two headers: 04 34 0C 00 is 799748, and FC 33 0C 00 is 799740, 8 less.
    EXPECT_EQ(line[33], "     256   799756" + std::string(2 + 64, ' ') +
                            "tag 0x0080 799748 bytes: 80 00 00 80 04 34 0C 00 80 00 00 80 FC 33 0C 00 ...");
    const Outcome json = runTool({"dump", "--json", "-"}, textOf(archive));
    ASSERT_EQ(json.status, 0) << json.err;
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, json.out);
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_TRUE(bytesOf(packed.out) == archive);
}

// Bytes of no structure, with a caller's header every 64 bytes whose length
// fits: no element of the sixteen lies within any, so none is taken, and
// the payload stays bytes. The search for one is made once, not once a
// header (which would take minutes here).
TEST(Dump, HeadersOverBytesOfNoStructureAreNoElements) {
    constexpr uint32_t kPayload = 4u << 20;
    Bytes archive = hex("15 DA A3 BA 80 04 00 80");
    // The outer length counts its own header too, hence the 8. This word is fixed before the
    // payload is written, so the loops below must leave exactly kPayload bytes behind it.
    for (int byte = 0; byte < 4; ++byte) archive.push_back(static_cast<uint8_t>((kPayload + 8) >> 8 * byte));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint32_t at = 0; at < kPayload; ++at) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest byte has a period of 256 at most, which would give the payload a pattern.
        archive.push_back(static_cast<uint8_t>(state >> 56));
    }
    for (uint32_t at = 0; at + 8 <= kPayload; at += 64) {
        // Each header reaches to the end of the payload, so its length is always plausible and all
        // later headers lie within it. There are 65536 of them, and a fresh search behind each
        // would visit some 137 billion bytes in all.
        const uint32_t length = kPayload - at;
        const uint8_t header[8] = {0x81, 0x04, 0x00, 0x80, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        // The 12 skips the magic and the outer header, 4 and 8 bytes. The copy overwrites bytes in
        // place, so the payload keeps its size and the outer length stays right.
        std::copy(header, header + 8, archive.begin() + 12 + at);
    }
    const Outcome dumped = runTool({"dump", "-"}, textOf(archive));
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const std::string line = kHeaderLine + "       0  4194312  tag 0x0480         4194304 bytes: 81 04 00 80 00 00 40 00 ";
    // Only the start of the line is compared, since the bytes after the first header come from the
    // generator. Those 8 bytes are the first inner header, with the length 00 00 40 00, or
    // 4194304. The count of two line breaks then shows that no nested line follows.
    EXPECT_EQ(dumped.out.substr(0, line.size()), line);
    EXPECT_EQ(std::count(dumped.out.begin(), dumped.out.end(), '\n'), 2) << dumped.out;
}

// This is the near side of the limit that the 100000 levels cross. The 32 caller elements take
// depths 0 to 31 and the q_UInt32 lies at depth 32, where an element is still printed, hence the
// indent of 64. One level more would put a caller's element there, and its payload would stay
// bytes.
TEST(Dump, NestingShortOfTheDeepestLevelIsShownWhole) {
    const Outcome dumped = runTool({"dump", "-"}, textOf(nestedArchive(32)));
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_NE(dumped.out.find(std::string(2 + 64, ' ') + "q_UInt32 5\n"), std::string::npos) << dumped.out;
}

// An archive the verifier refuses is dumped up to the element at fault, and
// the fault is told as check tells it. The JSON array is left open, so that
// what was printed never passes for the whole archive.
TEST(Dump, OfAnArchiveWithAFaultPrintsTheElementsBeforeItThenTheFault) {
    // The second element claims 12 bytes, but only its 8 bytes of header and 1 of payload are
    // there, which gives the 9 that remain in the message. It starts at position 9, after the
    // whole q_UInt8.
    const std::string input = textOf(archiveOf("02 00 00 80 09 00 00 00 07  06 00 00 80 0C 00 00 00 01"));
    const std::string fault = "dizarev dump: -: element at position 9: qarca_elementMalformed (its length word 12 "
                              "reaches past the end: 9 bytes remain)\n";
    const Outcome text = runTool({"dump", "-"}, input);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, kHeaderLine + "       0        9  q_UInt8            7\n");
    EXPECT_EQ(text.err, fault);
    const Outcome json = runTool({"dump", "--json", "-"}, input);
    EXPECT_EQ(json.status, 1);
    // No comma follows the object, and no closing bracket. The pack run below depends on the
    // missing bracket: were the array closed, the JSON would be well formed and pack would accept
    // half an archive.
    EXPECT_EQ(json.out, "[\n{\"position\":0,\"length\":9,\"type\":\"q_UInt8\",\"value\":7}\n");
    EXPECT_EQ(json.err, fault);
    EXPECT_EQ(runTool({"pack", "-", "-o", "-"}, json.out).status, 1) << "a dump cut short packs to nothing";
}

// The two faults differ in what comes before them. A fault in the first element is met after the
// header line is out, while a wrong magic is found before anything is printed, so that even the
// JSON's opening bracket is absent.
TEST(Dump, OfAFaultAtTheFirstElementOrTheMagicPrintsNoElement) {
    const Outcome first = runTool({"dump", "-"}, textOf(archiveOf("06 00 00 80 0C 00 00 00 01")));
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, kHeaderLine);
    const Outcome magic = runTool({"dump", "--json", "-"}, textOf(hex("15 DA A3 BB")));
    EXPECT_EQ(magic.status, 1);
    EXPECT_EQ(magic.out, "");
    EXPECT_EQ(magic.err, "dizarev dump: -: qarca_bufferNotArchive (it begins 15 DA A3 BB, not with the archive magic "
                         "15 DA A3 BA)\n");
}

}  // namespace

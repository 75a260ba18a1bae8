// pack: an archive from JSON as dump prints it, or, for JSON that says no
// archive, where and what is wrong (exit 1).
#include <gtest/gtest.h>

#include "file_support.hpp"
#include "tool_support.hpp"

namespace {

using namespace tool_testing;
using testing_support::toHex;

// Runs the pack command in-process through runTool and checks its exit status, standard output and
// standard error. In the table tests a row's JSON goes in as standard input, and the row says
// which archive bytes or which error message must come back. The known-tag tests carry the result
// further: the packed bytes go to dump, and dump's JSON goes back to pack, which must give the
// same bytes. The message tests cross awkward strings with the places where a message quotes them.
// The last fixture swaps the streams for files in a temporary directory and checks what happens to
// the output file on success and on failure.
struct PackRow {
    std::string name;
    // Handed to pack byte for byte. The rows with a NUL build the string with an explicit length,
    // such as 10 for "[]", the NUL and "garbage", because a plain literal would end at the NUL.
    std::string json;
    // PackAccepts reads this as hex without the magic, which archiveOf puts in front. PackRefuses
    // reads it as text without the closing newline, which the test adds.
    std::string expected;  // the archive's elements in hex, or the error after "dizarev pack: -: "
};

class PackAccepts : public ::testing::TestWithParam<PackRow> {};

// A row passes only if the whole archive matches. For q_UInt16 48879, which is 0xBEEF, the length
// word is 0A, 8 header bytes and 2 of value, and the value follows low byte first as EF BE.
TEST_P(PackAccepts, Writes) {
    // The first "-" makes pack read the given string as its standard input, and "-o -" sends the
    // archive to the captured output, so no file is involved.
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, GetParam().json);
    EXPECT_EQ(packed.status, 0) << packed.err;
    // Both sides are turned into hex so that a failure prints readable bytes. The row "empty"
    // expects the four magic bytes alone.
    EXPECT_EQ(toHex(bytesOf(packed.out)), toHex(archiveOf(GetParam().expected)));
}

// Forms that dump does not print but a person may write.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Forms, PackAccepts, ::testing::Values(
    PackRow{"empty", "[]", ""},
    PackRow{"without_position_and_length", R"([{"type":"q_UInt16","value":48879}])", "04 00 00 80 0A 00 00 00 EF BE"},
    PackRow{"integer_for_a_double", R"([{"type":"double","value":1}])",
            "08 00 00 80 10 00 00 00 00 00 00 00 00 00 F0 3F"},
    PackRow{"double_rounded_to_float", R"([{"type":"float","value":0.1}])", "07 00 00 80 0C 00 00 00 CD CC CC 3D"},
    PackRow{"largest_float_as_dump_prints_it", R"([{"type":"float","value":3.4028235e+38}])",
            "07 00 00 80 0C 00 00 00 FF FF 7F 7F"},
    PackRow{"preamble_as_a_number", R"([{"type":"q_Bool","value":true,"preamble":9}])",
            "09 00 00 00 09 00 00 00 01"},
    PackRow{"hex_with_spaces_in_either_case", R"([{"tag":4660,"payload":"0a 0B ff"}])",
            "34 12 00 80 0B 00 00 00 0A 0B FF"},
    PackRow{"members_in_any_order", R"([{"type":"qstd_pair32","value":{"second":-2,"first":1}}])",
            "22 00 00 80 10 00 00 00 01 00 00 00 FE FF FF FF"},
    PackRow{"a_known_tag_by_hand", R"([{"tag":2,"payload":"07"}])", "02 00 00 80 09 00 00 00 07"},
    PackRow{"elements_and_raw_runs", R"([{"tag":4660,"elements":[{"raw":"feffffff"},{"type":"q_UInt32","value":5}]}])",
            "34 12 00 80 18 00 00 00 FE FF FF FF 06 00 00 80 0C 00 00 00 05 00 00 00"},
    PackRow{"no_elements", R"([{"tag":4660,"elements":[]}])", "34 12 00 80 08 00 00 00"},
    PackRow{"nested_typed_element_with_its_oddities",
            R"([{"tag":4660,"elements":[{"type":"q_Bool","value":true,"byte":2,"trailing":"aa"}]}])",
            "34 12 00 80 12 00 00 00 09 00 00 80 0A 00 00 00 02 AA"},
    PackRow{"vector_value_before_its_type", R"([{"value":[1,2],"type":"qstd_vector8"}])",
            "41 00 00 80 0E 00 00 00 02 00 00 00 01 02"}),
    testing_support::RowName{});
// clang-format on

class PackRefuses : public ::testing::TestWithParam<PackRow> {};

// The message is compared in full, so the path at its start matters as much as the wording.
// Indexes count from 0: in the row integer_out_of_range the second element is at fault and the
// path is [1].value.
TEST_P(PackRefuses, SaysWhereAndWhat) {
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, GetParam().json);
    // Status 1 stands for input that was read and refused; the file tests below expect 2 when a
    // file cannot be opened.
    EXPECT_EQ(packed.status, 1);
    // Holds even when the fault comes late. In integer_out_of_range the first element is sound,
    // yet its bytes must not appear before the second one is refused.
    EXPECT_EQ(packed.out, "") << "no bytes for a refused input";
    // Equality, not a search: a second line or any extra text on standard error fails the row. The
    // "-" names standard input where a file's path would otherwise stand.
    EXPECT_EQ(packed.err, "dizarev pack: -: " + GetParam().expected + "\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Input, PackRefuses, ::testing::Values(
    PackRow{"not_json", "[{", "[0]: parse error at line 1, column 3: syntax error while parsing object key - unexpected "
                              "end of input; expected string literal"},
    PackRow{"number_beyond_double", R"([{"type":"double","value":1e400}])", "[0].value: 1e400 is beyond the range of double"},
    PackRow{"not_an_array", R"({"type":"q_Bool","value":true})",
            "the input must be a JSON array of elements, as dump --json prints it"},
    PackRow{"element_not_an_object", "[7]", "[0]: must be an object"},
    PackRow{"neither_type_nor_tag", R"([{"value":1}])",
            "[0]: needs \"type\" (a value of the library's types) or \"tag\" (any other element)"},
    PackRow{"unknown_type", R"([{"type":"q_Int32","value":1}])", "[0].type: \"q_Int32\" is none of the library's types"},
    PackRow{"member_misspelt", R"([{"type":"q_Bool","Value":true}])",
            "[0]: has a member \"Value\", which an element with \"type\" does not take"},
    PackRow{"member_of_the_other_kind", R"([{"type":"q_Bool","value":true,"payload":"01"}])",
            "[0]: has a member \"payload\", which an element with \"type\" does not take"},
    PackRow{"no_value", R"([{"type":"q_Bool"}])", "[0]: lacks \"value\""},
    PackRow{"integer_out_of_range", R"([{"type":"q_UInt8","value":7},{"type":"q_UInt8","value":256}])",
            "[1].value: 256 is outside 0 to 255"},
    PackRow{"negative_for_unsigned", R"([{"type":"q_UInt32","value":-1}])", "[0].value: -1 is outside 0 to 4294967295"},
    PackRow{"fraction_for_an_integer", R"([{"type":"q_Int16","value":1.5}])", "[0].value: must be an integer"},
    PackRow{"number_for_a_bool", R"([{"type":"q_Bool","value":1}])", "[0].value: must be true or false"},
    PackRow{"float_out_of_range", R"([{"type":"float","value":1e39}])", "[0].value: 1e+39 is beyond the range of float"},
    PackRow{"float_that_rounds_to_infinity", R"([{"type":"float","value":3.4028236e+38}])",
            "[0].value: 3.4028236e+38 is beyond the range of float"},
    PackRow{"nan_bits_of_no_nan", R"([{"type":"float","value":"nan:0x3f800000"}])",
            "[0].value: \"nan:0x3f800000\" holds no NaN's bits"},
    PackRow{"unknown_word_for_a_double", R"([{"type":"double","value":"Infinity"}])",
            "[0].value: must be a number, or \"inf\", \"-inf\", \"nan\", or \"nan:0x\" and a NaN's 16 hex digits"},
    PackRow{"member_missing", R"([{"type":"qstd_span32","value":{"start":1}}])",
            "[0].value: lacks the member \"length\""},
    PackRow{"member_unknown", R"([{"type":"qstd_pairD","value":{"first":1,"second":2,"third":3}}])",
            "[0].value: has a member \"third\"; its members are first, second"},
    PackRow{"member_of_the_wrong_kind", R"([{"type":"qstd_rect32","value":{"left":1,"top":2,"right":3,"bottom":"4"}}])",
            "[0].value.bottom: must be an integer"},
    PackRow{"vector_not_an_array", R"([{"type":"qstd_vector8","value":"0102"}])", "[0].value: must be an array"},
    PackRow{"vector_element_out_of_range", R"([{"type":"qstd_vector8","value":[1,2,300]}])",
            "[0].value[2]: 300 is outside 0 to 255"},
    PackRow{"byte_on_another_type", R"([{"type":"q_UInt8","value":1,"byte":2}])",
            "[0].byte: is only for q_Bool elements"},
    PackRow{"byte_against_the_value", R"([{"type":"q_Bool","value":false,"byte":2}])",
            "[0].byte: 2 reads as true, not as the value"},
    PackRow{"preamble_of_another_tag", R"([{"type":"q_Bool","value":true,"preamble":"0x80000006"}])",
            "[0].preamble: 0x80000006 does not end in 0x0009, the tag and reference bit of this element"},
    PackRow{"preamble_with_the_reference_bit", R"([{"type":"q_Bool","value":true,"preamble":"0x80008009"}])",
            "[0].preamble: 0x80008009 does not end in 0x0009, the tag and reference bit of this element"},
    PackRow{"preamble_badly_written", R"([{"type":"q_Bool","value":true,"preamble":"0x1234567890"}])",
            "[0].preamble: must be \"0x\" and up to 8 hex digits, or a number"},
    PackRow{"trailing_not_hex", R"([{"type":"q_Bool","value":true,"trailing":"0g"}])",
            "[0].trailing: must be a string of hex digits, two a byte"},
    PackRow{"length_other_than_taken", R"([{"type":"q_UInt32","value":1,"length":20}])",
            "[0].length: 20 is not the 12 bytes the element takes (bytes after the value go in \"trailing\"; or "
            "leave \"length\" out)"},
    PackRow{"tag_negative", R"([{"tag":-1,"payload":""}])", "[0].tag: -1 is outside 0 to 32767"},
    PackRow{"integer_beyond_64_bits", R"([{"type":"q_UInt32","value":99999999999999999999999999}])",
            "[0].value: 1e+26 is outside 0 to 4294967295"},
    PackRow{"number_beyond_double_in_a_later_element", R"([{"type":"q_UInt8","value":1},{"type":"double","value":-1e400}])",
            "[1].value: -1e400 is beyond the range of double"},
    PackRow{"member_twice", R"([{"type":"q_UInt8","value":1,"value":2}])", "[0]: has the member \"value\" twice"},
    PackRow{"value_member_twice", R"([{"type":"qstd_pair32","value":{"first":1,"second":2,"first":3}}])",
            "[0].value: has the member \"first\" twice"},
    PackRow{"nul_after_the_array", std::string("[]\0garbage", 10), "byte 2 is a NUL, which JSON text never holds"},
    PackRow{"nul_within_an_element", std::string("[{\"tag\":1,\0", 11),
            "[0]: byte 10 is a NUL, which JSON text never holds"},
    PackRow{"text_after_the_array", "[] []",
            "parse error at line 1, column 4: syntax error while parsing value - unexpected '['; expected end of input"},
    PackRow{"vector_element_before_its_type_out_of_range", R"([{"value":[1,2,300],"type":"qstd_vector8"}])",
            "[0].value[2]: 300 is outside 0 to 255"},
    PackRow{"vector_element_an_array", R"([{"type":"qstd_vector32s","value":[1,[2]]}])",
            "[0].value[1]: must be an integer"},
    PackRow{"tag_beyond_15_bits", R"([{"tag":32768,"payload":""}])",
            "[0].tag: 32768 is outside 0 to 32767"},
    PackRow{"reference_not_a_bool", R"([{"tag":9,"reference":1,"payload":""}])",
            "[0].reference: must be true or false"},
    PackRow{"no_payload", R"([{"tag":4660}])", "[0]: lacks \"payload\" (or \"elements\")"},
    PackRow{"payload_and_elements", R"([{"tag":4660,"payload":"","elements":[]}])",
            "[0]: has both \"payload\" and \"elements\""},
    PackRow{"elements_not_an_array", R"([{"tag":4660,"elements":"01"}])",
            "[0].elements: must be an array of elements and raw runs"},
    PackRow{"raw_run_at_the_top_level", R"([{"position":0,"raw":"01"}])",
            "[0]: is a raw run, which stands only in the \"elements\" of an element"},
    PackRow{"raw_run_with_a_length", R"([{"tag":4660,"elements":[{"raw":"00","length":1}]}])",
            "[0].elements[0]: has a member \"length\", which a raw run does not take"},
    PackRow{"raw_run_not_hex", R"([{"tag":4660,"elements":[{"raw":"0"}]}])",
            "[0].elements[0].raw: must be a string of hex digits, two a byte"},
    PackRow{"nested_element_out_of_range",
            R"([{"tag":4660,"elements":[{"raw":"00"},{"tag":4661,"elements":[{"type":"q_UInt8","value":256}]}]}])",
            "[0].elements[1].elements[0].value: 256 is outside 0 to 255"},
    PackRow{"nested_element_that_would_not_verify", R"([{"tag":4660,"elements":[{"tag":6,"payload":"01"}]}])",
            "[0].elements[0]: the element would not verify: qarca_elementMalformed (a q_UInt32 element needs 12 "
            "bytes; its length word is 9)"},
    PackRow{"payload_of_odd_digits", R"([{"tag":4660,"payload":"012"}])",
            "[0].payload: must be a string of hex digits, two a byte"},
    PackRow{"archive_that_would_not_verify", R"([{"tag":66,"payload":"ffffffff"}])",
            "[0]: the element would not verify: qarca_elementMalformed (its qstd_vector32s count -1 is negative)"},
    PackRow{"known_tag_too_short_for_its_type", R"([{"tag":6,"payload":"01"}])",
            "[0]: the element would not verify: qarca_elementMalformed (a q_UInt32 element needs 12 bytes; its length "
            "word is 9)"}), testing_support::RowName{});
// clang-format on

// "elements" nest as deep as dump prints them (32 caller elements, each
// holding the next), and no deeper.
std::string nestedJson(int levels) {
    // The innermost element is a typed one of 9 bytes, 8 of header and 1 of value. It is not
    // counted in levels, so nestedJson(0) would be this element alone in the array.
    std::string json = R"({"type":"q_UInt8","value":1})";
    // Each pass wraps the text built so far, so the nesting grows from the inside out and levels
    // equals the number of "elements" members in the result.
    for (int level = 0; level < levels; ++level) json = R"({"tag":128,"elements":[)" + json + "]}";
    return "[" + json + "]";
}

// The deepest input that must still pass; the next test takes one level more, so the two together
// pin the limit from both sides.
TEST(PackNesting, TakesThirtyTwoLevels) {
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, nestedJson(32));
    EXPECT_EQ(packed.status, 0) << packed.err;
    // The magic, then one 8-byte header for each wrapper, which has no bytes of its own besides,
    // then the q_UInt8 element: 4 + 256 + 9 = 269 bytes.
    EXPECT_EQ(packed.out.size(), 4u + 32u * 8u + 9u);
}

TEST(PackNesting, RefusesMore) {
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, nestedJson(33));
    EXPECT_EQ(packed.status, 1);
    std::string path = "[0]";
    // [0] is the outermost wrapper and each step goes one wrapper further in, so 32 steps reach
    // the 33rd. Its "elements" member is the one refused, which is why the expected path ends in
    // ".elements" without an index.
    for (int level = 0; level < 32; ++level) path += ".elements[0]";
    EXPECT_EQ(packed.err, "dizarev pack: -: " + path + ".elements: nests elements deeper than 32 levels, as dump never does\n");
}

// A tagged element may carry one of the library's own tags: pack frames its
// payload as given, it must verify as that type, and dump prints it back as
// the typed element, whose JSON packs to the same bytes (docs/json.md says so).
struct KnownTagRow {
    std::string name;
    // Written without the enclosing array, whose brackets the test adds.
    std::string json;    // the element as a tagged one
    // Position is 0 because the element is the first in the archive, and length counts the 8
    // header bytes: a payload of 4 bytes gives 12.
    std::string dumped;  // the element as dump --json prints it back
};

class PackKnownTag : public ::testing::TestWithParam<KnownTagRow> {};

// Three runs in a chain, each fed by the one before. With tag 2 and payload 0708 the first pack
// gives a 10-byte element, dump shows value 7 and trailing 08, and the second pack must put both
// back as the same 10 bytes.
TEST_P(PackKnownTag, DumpsBackAsItsType) {
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, "[" + GetParam().json + "]");
    // ASSERT, because the next run takes this output as its input and would only report a
    // misleading second failure.
    ASSERT_EQ(packed.status, 0) << packed.err;
    const Outcome dumped = runTool({"dump", "--json", "-"}, packed.out);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // Compares the whole text, layout included: the brackets stand on lines of their own around
    // the single element.
    EXPECT_EQ(dumped.out, "[\n" + GetParam().dumped + "\n]\n");
    // Dump's text goes in unedited, so pack also has to take the "position" and "length" members
    // that dump prints.
    const Outcome again = runTool({"pack", "-", "-o", "-"}, dumped.out);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(toHex(bytesOf(again.out)), toHex(bytesOf(packed.out)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Forms, PackKnownTag, ::testing::Values(
    KnownTagRow{"q_UInt32", R"({"tag":6,"payload":"01000000"})",
                R"({"position":0,"length":12,"type":"q_UInt32","value":1})"},
    KnownTagRow{"with_bytes_after_the_value", R"({"tag":2,"payload":"0708"})",
                R"({"position":0,"length":10,"type":"q_UInt8","value":7,"trailing":"08"})"},
    KnownTagRow{"q_Bool_of_another_byte", R"({"tag":9,"payload":"02"})",
                R"({"position":0,"length":9,"type":"q_Bool","value":true,"byte":2})"},
    KnownTagRow{"vector", R"({"tag":65,"payload":"020000000102"})",
                R"({"position":0,"length":14,"type":"qstd_vector8","value":[1,2]})"}),
    testing_support::RowName{});
// clang-format on

// Names and strings of the input reach pack's messages with every control
// character escaped, as JSON escapes it: a terminal that shows the message
// gets no escape sequence, bell, C1 CSI or forged line from the input.
struct HostileText {
    // Becomes part of the test's name, joined by "_in_" with the name of the place. GoogleTest
    // takes only letters, digits and underscores there, and every joined name must be unique.
    std::string name;
    // Some raw literals are split, as in "\xC2\x9B" "2J", because a hex escape takes in every hex
    // digit that follows: unsplit, the 2 would become part of the escape.
    std::string literal;  // between the quotes of a JSON string: JSON escapes, or raw bytes
    std::string shown;    // how a message shows it
};

struct TextPlace {
    std::string name;
    // The @ may stand more than once, as in member_twice, where both names must be the same
    // string. No pattern can use @ for itself.
    std::string json;      // the input, with @ for the string
    // Only the beginning is compared, so a pattern can stop early. The parse error row ends at
    // "column " because the column depends on the length of the string put in.
    std::string expected;  // how the message after "dizarev pack: -: " begins, with @ for the string shown
};

// Puts text in place of every @ of the pattern. The pattern is taken by value, as it is changed on
// the way.
std::string filledIn(std::string pattern, const std::string& text) {
    // The search goes on behind the inserted text, so an @ inside text is not replaced again and
    // the loop ends. With "a@b@" and "xy" the first hit is at 1, the string becomes "axyb@", and
    // the search resumes at 3 and finds the @ at 4.
    for (size_t at = pattern.find('@'); at != std::string::npos; at = pattern.find('@', at + text.size()))
        pattern.replace(at, 1, text);
    return pattern;
}

class PackMessages : public ::testing::TestWithParam<std::tuple<HostileText, TextPlace>> {};

// Runs once for each pairing of a string with a place. The three checks on the message work
// together: it begins as expected, holds no control character, and is a single line.
TEST_P(PackMessages, EscapeTheInputsControlCharacters) {
    const auto& [text, place] = GetParam();
    // The literal goes into the JSON as it stands, so its escapes are decoded by pack's parser and
    // its raw bytes arrive raw.
    const Outcome packed = runTool({"pack", "-", "-o", "-"}, filledIn(place.json, text.literal));
    EXPECT_EQ(packed.status, 1);
    const std::string said = "dizarev pack: -: " + filledIn(place.expected, text.shown);
    // Where the pattern ends in a newline this pins the whole message, given the check for one
    // line below.
    EXPECT_EQ(packed.err.substr(0, said.size()), said);
    // Passes over newlines, which is why the check for one line follows. It also reports a byte
    // that is not well-formed UTF-8.
    EXPECT_EQ(controlCharacterIn(packed.err), std::string::npos) << packed.err;
    // The first newline must be the last character, so a string holding a line break cannot start
    // a line of its own. On an empty message both sides would be npos and agree; the comparison of
    // the beginning above is what rules that out.
    EXPECT_EQ(packed.err.find('\n'), packed.err.size() - 1) << "one line: " << packed.err;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Hostile, PackMessages, ::testing::Combine(
    ::testing::Values(
        HostileText{"terminal_title", R"(\u001b]0;owned\u0007)", R"(\u001b]0;owned\u0007)"},
        HostileText{"clear_screen", R"(\u001b[2J)", R"(\u001b[2J)"},
        HostileText{"c1_csi", R"(\u009b2J)", R"(\u009b2J)"},
        HostileText{"c1_csi_raw", "\xC2\x9B" "2J", R"(\u009b2J)"},
        HostileText{"last_c1_raw", "\xC2\x9F", R"(\u009f)"},
        HostileText{"del_raw", "a\x7F" "b", R"(a\u007fb)"},
        HostileText{"forged_line", R"(ok\r\ndizarev pack: done)", R"(ok\r\ndizarev pack: done)"},
        HostileText{"nul", R"(\u0000x)", R"(\u0000x)"},
        HostileText{"printable_non_ascii_kept", "\xC2\xA0\xC3\xA9\xE2\x80\xA6", "\xC2\xA0\xC3\xA9\xE2\x80\xA6"}),
    ::testing::Values(
        TextPlace{"member_of_a_typed_element", R"([{"type":"q_Bool","value":true,"@":1}])",
                  R"([0]: has a member "@", which an element with "type" does not take)" "\n"},
        TextPlace{"member_of_a_tag_element", R"([{"tag":9,"payload":"","@":1}])",
                  R"([0]: has a member "@", which an element with "tag" does not take)" "\n"},
        TextPlace{"member_twice", R"([{"tag":9,"@":1,"@":2}])", R"([0]: has the member "@" twice)" "\n"},
        TextPlace{"type_name", R"([{"type":"@","value":1}])", R"([0].type: "@" is none of the library's types)" "\n"},
        TextPlace{"member_of_a_value", R"([{"type":"qstd_pair32","value":{"@":1}}])",
                  R"([0].value: has a member "@"; its members are first, second)" "\n"},
        TextPlace{"nan_bits", R"([{"type":"float","value":"nan:@"}])", R"([0].value: "nan:@" holds no NaN's bits)" "\n"},
        TextPlace{"member_in_the_path_of_a_parse_error", R"([{"type":"qstd_pair32","value":{"@":tru}}])",
                  "[0].value.@: parse error at line 1, column "})),
    [](const auto& row) { return std::get<0>(row.param).name + "_in_" + std::get<1>(row.param).name; });
// clang-format on

// The parser's excerpt of text that is no JSON is escaped too.
TEST(PackMessages, EscapeTheParsersExcerptOfTheText) {
    // The control character stands outside a string in the first four inputs and inside an
    // unclosed one in the last two. They cover ESC, DEL, a C1 character in UTF-8, and the byte 9B
    // alone, which is not UTF-8 at all.
    for (const std::string json : {"[\x1B[2J]", "[\xC2\x9B" "2J]", "[\x7F]", "[\x9B]", "[\"\xC2\x9B" "2J", "[\"a\x1B"}) {
        const Outcome packed = runTool({"pack", "-", "-o", "-"}, json);
        EXPECT_EQ(packed.status, 1) << json;
        // Looks for these words only, since the rest of the message is the parser's wording. It
        // also makes sure that the message is not empty before the check for one line.
        EXPECT_NE(packed.err.find("parse error"), std::string::npos) << packed.err;
        EXPECT_EQ(controlCharacterIn(packed.err), std::string::npos) << packed.err;
        EXPECT_EQ(packed.err.find('\n'), packed.err.size() - 1) << "one line: " << packed.err;
    }
}

class PackFiles : public ::testing::Test {
protected:
    // Runs before each test, and GoogleTest builds a new fixture object for each, so a test may
    // overwrite the input without touching the others.
    void SetUp() override { testing_support::writeFile(json_, bytesOf(R"([{"type":"q_UInt8","value":7}])")); }
    // Must stay declared before the two paths: members are initialised in the order of their
    // declaration, and both paths are made from it.
    testing_support::TempDir dir_;
    const std::string json_ = dir_.path("in.json");
    // Only a path; SetUp creates no file here. A test that needs an archive already in place
    // writes one itself.
    const std::string archive_ = dir_.path("out.arc");
};

TEST_F(PackFiles, WritesTheArchiveFile) {
    const Outcome packed = runTool({"pack", json_, "-o", archive_});
    EXPECT_EQ(packed.status, 0) << packed.err;
    // With a file named after -o the archive goes there alone, and standard output stays empty.
    EXPECT_EQ(packed.out, "");
    EXPECT_EQ(toHex(testing_support::readFile(archive_)), toHex(archiveOf("02 00 00 80 09 00 00 00 07")));
}

TEST_F(PackFiles, ReplacesAnArchiveFileWhole) {
    // Longer than the new archive on purpose. That one has 13 bytes, so writing over the old file
    // without shortening it would leave 87 bytes of EE at the end and fail the comparison.
    testing_support::writeFile(archive_, Bytes(100, 0xEE));
    // Uses the long form of -o, which the other tests do not.
    ASSERT_EQ(runTool({"pack", json_, "--output", archive_}).status, 0);
    EXPECT_EQ(toHex(testing_support::readFile(archive_)), toHex(archiveOf("02 00 00 80 09 00 00 00 07")));
}

TEST_F(PackFiles, RefusedInputLeavesTheArchiveFileAlone) {
    // Replaces SetUp's input with an element that has neither "type" nor "tag", which pack
    // refuses.
    testing_support::writeFile(json_, bytesOf("[{}]"));
    testing_support::writeFile(archive_, Bytes{1, 2, 3});
    EXPECT_EQ(runTool({"pack", json_, "-o", archive_}).status, 1);
    // Fails if pack opens or empties the output before it has accepted the input. The parentheses
    // around Bytes are needed because the macro would otherwise split its arguments at the commas
    // in the braces.
    EXPECT_EQ(testing_support::readFile(archive_), (Bytes{1, 2, 3}));
}

TEST_F(PackFiles, AMissingInputIsTwoWithTheSystemsReason) {
    // Lies in the fixture's directory under a name that no test creates.
    const Outcome packed = runTool({"pack", dir_.path("none.json"), "-o", archive_});
    EXPECT_EQ(packed.status, 2);
    // Names the input's path, where the tests on standard input have "-", and gives the system's
    // text for a file that does not exist.
    EXPECT_EQ(packed.err, "dizarev pack: " + dir_.path("none.json") + ": No such file or directory\n");
}

TEST_F(PackFiles, AnOutputThatCannotBeWrittenIsTwoWithTheStatusAndTheSystemsReason) {
    // The directory "none" is never created, so opening the output fails although the input is
    // sound.
    const std::string nowhere = dir_.path("none/out.arc");
    const Outcome packed = runTool({"pack", json_, "-o", nowhere});
    EXPECT_EQ(packed.status, 2);
#ifdef _WIN32
    const std::string reason = "";  // the Windows store calls no C runtime that would set errno
#else
    // The system's text follows the status name in parentheses, with the space in front as part of
    // the string, so that an empty reason leaves no gap before the newline.
    const std::string reason = " (No such file or directory)";
#endif
    // The path is the output's here, not the input's, and the status name comes before the reason.
    EXPECT_EQ(packed.err, "dizarev pack: " + nowhere + ": qarca_fileOpenFailed" + reason + "\n");
}

}  // namespace

// The UTF-8 to UTF-16 conversion that Windows paths go through, on every
// host: each length of sequence at its edges, and every way UTF-8 can be
// ill-formed, refused whole.
#include <gtest/gtest.h>

#include <string>

#include "os/path.hpp"

namespace {

struct Utf8Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;  // empty: refused
};

const Utf8Case kCases[] = {
    {"ascii", "a.arc", u"a.arc"},
    {"two_byte_edges", "\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
    {"three_byte_edges", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", u"\u0800\uD7FF\uE000\uFFFF"},
    {"four_byte_edges", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
    {"emoji", "caf\xC3\xA9-\xF0\x9F\x98\x80", u"caf\u00e9-\U0001F600"},
    {"empty", "", u""},
    {"stray_continuation", "a\x80", u""},
    {"lead_then_ascii", "\xC3x", u""},
    {"lead_at_end", "a\xE2\x82", u""},
    {"overlong_two", "\xC1\xBF", u""},
    {"overlong_three", "\xE0\x9F\xBF", u""},
    {"overlong_four", "\xF0\x8F\xBF\xBF", u""},
    {"surrogate_high", "\xED\xA0\x80", u""},
    {"surrogate_low", "\xED\xBF\xBF", u""},
    {"past_10FFFF", "\xF4\x90\x80\x80", u""},
    {"lead_F5", "\xF5\x80\x80\x80", u""},
    {"lead_FF", "\xFF", u""},
};

class Utf8ToUtf16 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16, ConvertsWellFormedTextAndRefusesTheRest) {
    char16_t out[64];
    const bool converted = dizarev::file::utf8ToUtf16(GetParam().utf8.c_str(), out, 64);
    EXPECT_EQ(converted, !GetParam().utf16.empty());
    if (converted) {
        EXPECT_EQ(std::u16string(out), GetParam().utf16);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Utf8ToUtf16, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.what); });

// The result and its terminator must fit; a pair is never split at the end.
TEST(Utf8ToUtf16Capacity, RefusesWhatDoesNotFitWithItsTerminator) {
    char16_t out[3] = {u'x', u'x', u'x'};
    EXPECT_TRUE(dizarev::file::utf8ToUtf16("ab", out, 3));
    EXPECT_EQ(std::u16string(out), u"ab");
    EXPECT_FALSE(dizarev::file::utf8ToUtf16("abc", out, 3));
    EXPECT_FALSE(dizarev::file::utf8ToUtf16("a\xF0\x9F\x98\x80", out, 3));
    EXPECT_TRUE(dizarev::file::utf8ToUtf16("\xF0\x9F\x98\x80", out, 3));
    EXPECT_FALSE(dizarev::file::utf8ToUtf16(nullptr, out, 3));
}

}  // namespace

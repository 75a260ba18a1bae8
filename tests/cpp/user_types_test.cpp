// Structs of the caller's, described once: saved and loaded in one call each
// way, as consecutive elements or as one framed element of their tag, the
// types of every field checked on the way back; printed as the tool dumps;
// and walked element by element with range-for.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cpp_support.hpp"

namespace {

struct Margin {
    qstd_pair32 size;
    bool visible;
};

// Five fields, a vector and a nested struct among them.
struct Layer {
    q_UInt32 id;
    std::vector<double> weights;
    Margin margin;
    std::optional<float> opacity;
    std::array<qstd_span32, 2> runs;
};

// The same fields in a framed element of the caller's tag.
struct Frame {
    q_UInt16 kind;
    Layer layer;
    std::vector<char32_t> label;
};

}  // namespace

template <>
struct dizarev::Describe<Margin> {
    static constexpr auto fields = std::tuple(member("size", &Margin::size), member("visible", &Margin::visible));
};
template <>
struct dizarev::Describe<Layer> {
    static constexpr auto fields =
        std::tuple(member("id", &Layer::id), member("weights", &Layer::weights), member("margin", &Layer::margin),
                   member("opacity", &Layer::opacity), member("runs", &Layer::runs));
};
template <>
struct dizarev::Describe<Frame> {
    static constexpr auto fields =
        std::tuple(member("kind", &Frame::kind), member("layer", &Frame::layer), member("label", &Frame::label));
    static constexpr uint32_t tag = 0x0401;
};

namespace {

using namespace testing_support;

bool operator==(const Margin& a, const Margin& b) {
    return a.size.first == b.size.first && a.size.second == b.size.second && a.visible == b.visible;
}
bool operator==(const Layer& a, const Layer& b) {
    const auto runsEqual = [](const qstd_span32& x, const qstd_span32& y) {
        return x.start == y.start && x.length == y.length;
    };
    return a.id == b.id && a.weights == b.weights && a.margin == b.margin && a.opacity == b.opacity &&
           runsEqual(a.runs[0], b.runs[0]) && runsEqual(a.runs[1], b.runs[1]);
}

const Layer kLayer{7, {0.25, -1.5}, {{640, 480}, true}, 0.5f, {{{1, 2}, {3, 4}}}};

TEST(DescribedStruct, RoundTripsAsConsecutiveElementsInOneCallEachWay) {
    auto archive = take(dizarev::ArchiveSave::create());
    Layer second = kLayer;
    second.opacity.reset();
    ASSERT_TRUE(archive.save(kLayer, second, q_UInt8{9}).ok());

    auto view = take(dizarev::ArchiveLoad::over(archive));
    std::vector<std::string> types;
    for (const auto element : view) types.push_back(element.typeName());
    // id, weights, margin.size, margin.visible, opacity's presence and value, two runs.
    const std::vector<std::string> one{"q_UInt32", "qstd_vectord", "qstd_pair32", "q_Bool",     "q_Bool",
                                       "float",    "qstd_span32",  "qstd_span32"};
    ASSERT_EQ(types.size(), 2 * one.size());
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + 8), one);
    EXPECT_EQ(types.back(), "q_UInt8");

    const auto [first, back, last] = take(view.load<Layer, Layer, q_UInt8>());
    EXPECT_EQ(first, kLayer);
    EXPECT_EQ(back, second);
    EXPECT_EQ(last, 9);
    EXPECT_TRUE(view.atEnd());
}

TEST(DescribedStruct, IsTypeCheckedFieldByField) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(kLayer.id, kLayer.weights, qstd_span32{1, 2}).ok());  // a span where a pair goes
    auto view = take(dizarev::ArchiveLoad::over(archive));
    EXPECT_STATUS(view.load<Layer>().status().code(), qarca_elementTypeMismatch);
    auto cut = take(dizarev::ArchiveLoad::over(archive));
    Margin margin{};
    ASSERT_TRUE(cut.load<q_UInt32>().ok());
    EXPECT_STATUS(cut.load(margin).code(), qarca_elementTypeMismatch);
}

TEST(DescribedStruct, WithATagIsOneFramedElement) {
    const Frame frame{3, kLayer, {U'\u263A', U'\U0001F600'}};
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(frame, true).ok());

    auto view = take(dizarev::ArchiveLoad::over(archive));
    auto walk = view.begin();
    ASSERT_NE(walk, view.end());
    const dizarev::Element element = *walk;
    EXPECT_EQ(element.position(), 0);
    EXPECT_EQ(element.tag(), 0x0401u);
    EXPECT_TRUE(element.byValue());
    EXPECT_EQ(element.typeName(), nullptr);
    // Its payload is a verified run of the fields' elements.
    auto contents = take(element.contents());
    EXPECT_EQ(take(contents.load<q_UInt16>()), 3);
    std::vector<uint32_t> inner;
    for (const auto field : contents) inner.push_back(field.tag());
    EXPECT_EQ(inner.size(), 9u);
    EXPECT_EQ(inner.back(), static_cast<uint32_t>(qarca_tag_qstd_vectorChar32));
    ++walk;
    EXPECT_EQ((*walk).position(), static_cast<int32_t>(element.length()));
    EXPECT_TRUE(take((*walk).as<bool>()));
    EXPECT_EQ(++walk, view.end());

    const Frame back = take(view.load<Frame>());
    EXPECT_EQ(back.kind, 3);
    EXPECT_EQ(back.layer, kLayer);
    EXPECT_EQ(back.label, frame.label);
    // Another tag, or the fields without their frame, are refused.
    view = take(dizarev::ArchiveLoad::over(archive));
    EXPECT_STATUS(view.load<Layer>().status().code(), qarca_elementTypeMismatch);
    view = take(dizarev::ArchiveLoad::over(archive));
    EXPECT_STATUS(view.load<bool>().status().code(), qarca_elementTypeMismatch);

    // In an object buffer the same element, byte for byte.
    auto buffer = take(dizarev::ObjectSave::create());
    ASSERT_TRUE(buffer.save(frame).ok());
    const auto archived = take(archive.bytes());
    EXPECT_EQ(toHex(bytesOf(take(buffer.bytes()))), toHex(bytesOf(archived.subspan(4, element.length()))));
}

// A framed payload whose inner vector claims more than the element holds is
// caught before that field is read.
TEST(DescribedStruct, AFramedPayloadIsVerifiedBeforeItIsRead) {
    const Bytes bytes = hex("15 DA A3 BA  01 04 00 80 1E 00 00 00  04 00 00 80 0A 00 00 00 03 00"
                            "  43 00 00 80 0C 00 00 00 05 00 00 00");
    auto view = take(dizarev::ArchiveLoad::over(bytes));
    const auto frame = view.load<Frame>();
    EXPECT_STATUS(frame.status().code(), qarca_elementMalformed);
    EXPECT_EQ(frame.status().position(), 10);
}

TEST(DescribedStruct, PrintsAsTheToolDumps) {
    EXPECT_EQ(dizarev::toString(kLayer),
              "{id 7, weights [2: 0.25 -1.5], margin {size {first 640, second 480}, visible true}, opacity 0.5, "
              "runs [2: {start 1, length 2} {start 3, length 4}]}");
    EXPECT_EQ(dizarev::toString(std::optional<double>()), "none");
    EXPECT_EQ(dizarev::toString(std::vector<uint8_t>{0x64, 0x7A, 0x76}), "[3: 64 7A 76]");
    EXPECT_EQ(dizarev::toString(std::u32string(U"\u263A\U0001F600")), "[2: U+263A U+1F600]");
    EXPECT_EQ(dizarev::toString(qstd_rectD{0.5, 1.5, 2.5, 3.5}), "{left 0.5, top 1.5, right 2.5, bottom 3.5}");
    EXPECT_EQ(dizarev::toString(-0.125), "-0.125");
}

// The values whose text is easy to get wrong, printed as dump prints them
// (tests/tool/dump_test.cpp has the same forms): NaN payloads with their
// bits, negative zero, infinities, the empty vector.
TEST(ToString, PrintsFloatsAndEmptyRunsAsTheToolDumps) {
    EXPECT_EQ(dizarev::toString(std::bit_cast<float>(0x7FC12345u)), "nan:0x7fc12345");
    EXPECT_EQ(dizarev::toString(std::bit_cast<float>(0x7FC00000u)), "nan");
    EXPECT_EQ(dizarev::toString(std::bit_cast<double>(0xFFF8000000000000ull)), "nan:0xfff8000000000000");
    EXPECT_EQ(dizarev::toString(std::bit_cast<double>(0x7FF8000000000000ull)), "nan");
    EXPECT_EQ(dizarev::toString(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(dizarev::toString(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(dizarev::toString(-0.0), "-0");
    EXPECT_EQ(dizarev::toString(0.1f), "0.1");
    EXPECT_EQ(dizarev::toString(1e39), "1e+39");
    EXPECT_EQ(dizarev::toString(qstd_rectD{-0.0, std::numeric_limits<double>::infinity(), 0.5,
                                           std::bit_cast<double>(0x7FF8000000000001ull)}),
              "{left -0, top inf, right 0.5, bottom nan:0x7ff8000000000001}");
    EXPECT_EQ(dizarev::toString(std::vector<uint8_t>{}), "[0]");
    EXPECT_EQ(dizarev::toString(std::vector<double>{0.25, -std::numeric_limits<double>::infinity()}), "[2: 0.25 -inf]");
    EXPECT_EQ(dizarev::toString(std::map<int32_t, bool>{}), "[0]");
}

// A walk ends at an element that does not fit, and says where: malformed, as
// verification calls it.
TEST(Iteration, StopsAtAnElementThatDoesNotFit) {
    const Bytes bytes = hex("09 00 00 80 09 00 00 00 01  06 00 00 80 40 00 00 00 78 56 34 12");
    const auto view = dizarev::ObjectLoad::over(bytes, dizarev::unverified);
    auto walk = view.begin();
    std::vector<int32_t> positions;
    for (; walk != view.end(); ++walk) positions.push_back((*walk).position());
    EXPECT_EQ(positions, std::vector<int32_t>{0});
    EXPECT_STATUS(walk.status().code(), qarca_elementMalformed);
    EXPECT_EQ(walk.status().position(), 9);
    EXPECT_EQ(view.position(), 0);  // the view itself did not move
}

}  // namespace

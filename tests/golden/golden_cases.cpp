/*
 * Builds the table of golden archives as pairs of closures: for one set of stated values, a writer
 * that appends an element and a reader that takes it back and says what differs. Plain values and
 * vectors go through the by-value functions of their ElementApi, while hand-framed elements are
 * assembled in an object save buffer first, to reach bytes those functions would not produce.
 * Writers chain library statuses through Steps, and readers gather differences in a Report, whose
 * empty text means a match. The items of an archive share one handle, so each reader must leave it
 * where the next element begins, and items must be read in the order they were written.
 */
#include "golden_cases.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "dizarev.hpp"
#include "type_table.hpp"

namespace golden {
namespace {

namespace field = ::dizarev::field;
using ::dizarev::BasicVector;
using ::dizarev::ObjectSave;
using testing_support::ElementApi;

// What a read found other than the values stated here.
struct Report {
    // Stays empty as long as all checks hold; the golden test compares it with "".
    std::string text;
    // Records a failure and carries on, so one read can list several differences, joined by "; ".
    // A caller must still return by itself where later steps depend on the failed one.
    void expect(bool holds, const std::string& what) {
        if (!holds) text += (text.empty() ? "" : "; ") + what;
    }
    // Negative statuses are failures; zero and above count as success.
    void succeeded(int32_t status, const std::string& what) {
        expect(status >= 0, what + " failed with " + qarca_statusName(status));
    }
    // Bit for bit: NaN payloads and the sign of zero count.
    template <class T>
    void same(const T& got, const T& want, const std::string& what) {
        // Comparing with == would reject a NaN that came back intact and accept -0.0 in place of
        // 0.0, so the object's bytes are compared instead.
        expect(std::memcmp(&got, &want, sizeof(T)) == 0, what + " read back other bits");
    }
};

// The status of the first failing step, or of the last.
struct Steps {
    // Starts at 0, so a run without steps counts as success.
    int32_t status = 0;
    // Takes a status, not a call: the argument is evaluated before this runs, so later library
    // calls are still made after a failure and merely cannot replace the first error. Where a call
    // must not happen after a failure, test status first, as framed does before appending.
    void operator()(int32_t next) {
        if (status >= 0) status = next;
    }
};

// The integer has the width of T, and its bits are copied, not converted:
// fromBits<double>(0x7FF8DEADBEEF0001) is a NaN with that payload, where a cast would give a large
// ordinary number. The parameter's type cannot be deduced, so callers name T.
template <class T>
T fromBits(std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t> bits) {
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One element of a tagged type, through the archive's by-value save and loader.
template <class Kind>
Item value(typename Kind::Value stated) {
    using Api = ElementApi<Kind>;
    // Both closures hold their own copy of the stated value, so an Item stays usable after the
    // table's local variables are gone.
    return {Api::name, [stated](qarca_archiveSave* archive) { return Api::archiveSave(archive, &stated); },
            [stated](qarca_archiveLoad* view) {
                Report report;
                typename Kind::Value back{};
                report.succeeded(Api::archiveLoad(view, &back), "the load");
                report.same(back, stated, "the value");
                return report.text;
            }};
}

// Same scheme as value, for a vector: the writer builds a temporary library vector from the stated
// elements, and the reader loads into a newly created one. Stated elements have the Stored type,
// while the library vector is named by Value.
template <class Kind>
Item vector(std::vector<typename Kind::Stored> stated) {
    using Api = ElementApi<Kind>;
    using V = typename Kind::Value;
    return {Api::name,
            [stated](qarca_archiveSave* archive) {
                const auto vector = BasicVector<V>::from(stated);
                // If the vector could not be made there is no handle to save, so its own status
                // becomes the writer's result.
                return vector ? Api::archiveSave(archive, vector->handle()) : vector.status().code();
            },
            [stated](qarca_archiveLoad* view) {
                Report report;
                auto back = BasicVector<V>::create();
                report.succeeded(back.status().code(), "the vector's construct");
                // Without a vector there is no handle to load into, so the reader stops here with
                // what it has noted.
                if (!back) return report.text;
                report.succeeded(Api::archiveLoad(view, back->handle()), "the load");
                const auto got = std::as_const(*back).span();
                report.succeeded(got.status().code(), "the vector's queries");
                if (!got) return report.text;
                report.expect(got->size() == stated.size(), "the count");
                // Bounded by both sizes, so after a wrong count the common elements are still
                // compared and neither side is read past its end.
                for (size_t i = 0; i < got->size() && i < stated.size(); ++i)
                    report.same((*got)[i], stated[i], "element " + std::to_string(i));
                return report.text;
            }};
}

// An element the caller frames itself: built in an object save buffer and
// appended to the archive whole.
Item framed(std::string what, std::function<void(qarca_archiveObjectSave*, Steps&)> build,
            std::function<std::string(qarca_archiveLoad*)> read) {
    // The writer constructs the object buffer, lets build fill it, appends it and destructs it.
    // The build callback gets the same Steps, so a failure inside it becomes the writer's result.
    return {std::move(what),
            [build](qarca_archiveSave* archive) {
                qarca_archiveObjectSave object;
                Steps step;
                step(qarca_archiveObjectSave_construct(&object));
                // Leaves before the destruct below, which is kept for a buffer that was
                // constructed.
                if (step.status < 0) return step.status;
                build(&object, step);
                // A half-built element must not reach the archive, so the append is skipped after
                // a failed step; the destruct runs either way.
                if (step.status >= 0) step(qarca_archiveSave_appendObject(archive, &object));
                qarca_archiveObjectSave_destruct(&object);
                return step.status;
            },
            std::move(read)};
}

// The next element's header, through the object view's own reader.
struct Header {
    // The view as it was before the header was read. The length counts from here, so start.cursor
    // + length is where the element ends.
    qarca_archiveObjectLoad start{};
    // 0 when the tag carries the reference bit 0x8000, else 1. It does not echo the flag given to
    // writePreamble: the inner element of callerFramed passes 0 and reads 1, and the second
    // reference item passes 1 and reads 0.
    int32_t isValue = 0;
    int32_t tag = 0;
    // Counts the 8 bytes of the header too: an element with one q_UInt32 has length 12.
    uint32_t length = 0;
};
Header readHeader(qarca_archiveObjectLoad* view, Report& report) {
    Header header;
    // Must come before readPreamble, which advances the view.
    header.start = *view;
    report.succeeded(qarca_archiveObjectLoad_readPreamble(view, &header.isValue, &header.tag, &header.length),
                     "the header");
    return header;
}

// Takes the archive's next element into view and reads its header.
Header takeElement(qarca_archiveLoad* archive, qarca_archiveObjectLoad* view, Report& report) {
    // This moves the archive past the whole element, so the fields are then read from view and the
    // archive already stands at the next item.
    report.succeeded(qarca_archiveLoad_popFrontArchiveObjectLoad(archive, view), "taking the element");
    return readHeader(view, report);
}

// Used for differences between two positions, to measure how far a load moved the archive.
int32_t positionOf(const qarca_archiveLoad* view) {
    int32_t position = 0;
    qarca_archiveLoad_getPosition(view, &position);
    return position;
}

// A caller's element (tag 0x1234) holding raw fields, a run of two by-value
// elements and a nested caller's element, each closed with closeElement.
Item callerFramed() {
    // The reader must pop the fields in exactly the order and types the builder pushed them, since
    // raw fields carry no header of their own to check against.
    return framed(
        "caller-framed element",
        [](qarca_archiveObjectSave* object, Steps& step) {
            const qarca_TCHAR unit = 0xE9;
            const q_UInt64 big = std::numeric_limits<q_UInt64>::max();
            const q_Int8 small = std::numeric_limits<q_Int8>::min();
            const q_UInt16 words[] = {1, 0xFFFF};
            const q_Char32 character = 0x1F600;
            const q_Bool flag = 1;
            const q_UInt32 number = 0x12345678;
            const q_Int32 minusOne = -1;
            int32_t inner = 0;
            step(qarca_archiveObjectSave_writePreamble(object, 1, 0x1234));
            step(qarca_archiveObjectSave_pushBack_TCHAR(object, &unit));
            step(qarca_archiveObjectSave_pushBack_q_UInt64(object, &big));
            step(qarca_archiveObjectSave_pushBack_q_Int8(object, &small));
            step(qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(object, words, 2));
            step(qarca_archiveObjectSave_pushBack_q_Char32(object, &character));
            step(qarca_archiveObjectSave_byValue_q_Bool(object, &flag));
            step(qarca_archiveObjectSave_byValue_q_UInt32(object, &number));
            // The buffer's size now is the offset at which the inner element will start, which
            // closeElement needs later. Here it is 48: the outer element's 72 bytes less the inner
            // one's 24.
            step(qstd_vector8_getSize(&object->bytes, &inner));
            step(qarca_archiveObjectSave_writePreamble(object, 0, 0x7FFF));
            step(qarca_archiveObjectSave_pushBack_q_Int32(object, &minusOne));
            const auto empty = dizarev::ByteVector::create();
            step(empty.status().code());
            // The handle may be used once the vector is known to exist; a failed create has
            // already set the status.
            if (step.status >= 0) step(qarca_archiveObjectSave_byValue_qstd_vector8(object, empty->handle()));
            // The inner element is closed from its own offset and the outer one from 0. Both end
            // at the same byte, so the lengths become 24 and 72.
            step(qarca_archiveObjectSave_closeElement(object, inner));
            step(qarca_archiveObjectSave_closeElement(object, 0));
        },
        [](qarca_archiveLoad* archive) {
            Report report;
            qarca_archiveObjectLoad view{};
            const Header outer = takeElement(archive, &view, report);
            // The 72 bytes include the outer header, the raw fields, the two nested elements and
            // the whole inner element. Adding or changing a field in the builder changes this
            // number, and the committed file with it.
            report.expect(outer.isValue == 1 && outer.tag == 0x1234 && outer.length == 72, "the outer header");
            qarca_TCHAR unit = 0;
            q_UInt64 big = 0;
            q_Int8 small = 0;
            q_UInt16 words[2] = {};
            q_Char32 character = 0;
            q_Bool flag = 0;
            q_UInt32 number = 0;
            q_Int32 minusOne = 0;
            report.succeeded(qarca_archiveObjectLoad_popFront_TCHAR(&view, &unit), "TCHAR");
            report.succeeded(qarca_archiveObjectLoad_popFront_q_UInt64(&view, &big), "q_UInt64");
            report.succeeded(qarca_archiveObjectLoad_popFront_q_Int8(&view, &small), "q_Int8");
            report.succeeded(qarca_archiveObjectLoad_popFront_q_UInt16ArrayNoSize_(&view, words, 2), "q_UInt16 array");
            report.succeeded(qarca_archiveObjectLoad_popFront_q_Char32(&view, &character), "q_Char32");
            report.succeeded(qarca_archiveObjectLoad_byValue_q_Bool(&view, &flag), "the nested q_Bool");
            report.succeeded(qarca_archiveObjectLoad_byValue_q_UInt32(&view, &number), "the nested q_UInt32");
            report.expect(unit == 0xE9 && big == std::numeric_limits<q_UInt64>::max() && small == -128 &&
                              words[0] == 1 && words[1] == 0xFFFF && character == 0x1F600 && flag == 1 &&
                              number == 0x12345678,
                          "the raw fields and the nested run");
            const Header inner = readHeader(&view, report);
            // 24 is 8 for the header, 4 for the q_Int32 and 12 for the empty vector's element.
            report.expect(inner.isValue == 1 && inner.tag == 0x7FFF && inner.length == 24, "the inner header");
            report.succeeded(qarca_archiveObjectLoad_popFront_q_Int32(&view, &minusOne), "q_Int32");
            auto empty = dizarev::ByteVector::create();
            report.succeeded(empty.status().code(), "the vector's construct");
            if (!empty) return report.text;
            report.succeeded(qarca_archiveObjectLoad_byValue_qstd_vector8(&view, empty->handle()), "the empty vector");
            const auto none = std::as_const(*empty).span();
            report.expect(minusOne == -1 && none && none->empty(), "the inner element's fields");
            // Checks that the fields read add up to the stated length, with nothing left over.
            report.expect(view.cursor == inner.start.cursor + inner.length, "the inner element ends at its length");
            report.expect(view.cursor == outer.start.cursor + outer.length, "the outer element ends with the inner");
            return report.text;
        });
}

// An element with the reference bit set: refused by the by-value loaders,
// read through its header and raw fields.
Item reference(uint32_t tagValue, int32_t flag, std::vector<q_UInt32> payload) {
    // The tag is given with the reference bit 0x8000 already set. The header reports it without
    // that bit, so 0x8009 comes back as tag 9 with isValue 0.
    return framed(
        "reference element",
        [=](qarca_archiveObjectSave* object, Steps& step) {
            step(qarca_archiveObjectSave_writePreamble(object, flag, tagValue));
            for (const q_UInt32& word : payload) step(qarca_archiveObjectSave_pushBack_q_UInt32(object, &word));
            step(qarca_archiveObjectSave_closeElement(object, 0));
        },
        [=](qarca_archiveLoad* archive) {
            Report report;
            qarca_archiveLoad mark;
            // Remembers the position before the attempt that must be refused; assigning the mark
            // back makes the header read start at the same element, wherever the loader left the
            // view.
            qarca_archiveLoad_constructCopy(&mark, archive);
            q_Bool ignored = 0;
            // Tag 0x8009 shares its low bits with the 0x0009 that lenientBool loads as a q_Bool,
            // so for that item the reference bit alone makes the difference.
            report.expect(qarca_archiveLoad_byValue_q_Bool(archive, &ignored) == qarca_elementNotByValue,
                          "a by-value loader refuses it");
            qarca_archiveLoad_assign(archive, &mark);
            qarca_archiveObjectLoad view{};
            const Header header = takeElement(archive, &view, report);
            report.expect(header.isValue == 0 && header.tag == static_cast<int32_t>(tagValue & 0x7FFF) &&
                              header.length == 8 + 4 * payload.size(),
                          "the header");
            for (const q_UInt32& word : payload) {
                q_UInt32 back = 0;
                qarca_archiveObjectLoad_popFront_q_UInt32(&view, &back);
                report.expect(back == word, "the payload");
            }
            return report.text;
        });
}

// Bytes the library reads although it never writes them: other preamble
// bits, a q_Bool byte other than 00 and 01, bytes past the payload.
Item lenientBool(uint32_t preamble, q_UInt8 byte) {
    // The reader expects exactly 1 whatever the byte was: 0x02 and 0xFF both load as 1. With
    // preamble 0x7FFF0009 the upper half is ignored and the low half, 0x0009, still names a
    // q_Bool.
    return framed(
        "q_Bool framed by hand",
        [=](qarca_archiveObjectSave* object, Steps& step) {
            step(qarca_archiveObjectSave_writePreamble(object, 0, preamble));
            step(qarca_archiveObjectSave_pushBack_q_UInt8(object, &byte));
            step(qarca_archiveObjectSave_closeElement(object, 0));
        },
        [](qarca_archiveLoad* archive) {
            Report report;
            q_Bool back = 0;
            report.succeeded(qarca_archiveLoad_byValue_q_Bool(archive, &back), "the load");
            report.expect(back == 1, "reads as true");
            return report.text;
        });
}

// The length is that of the whole element with its trailing bytes. For the q_UInt32 row that is 8
// for the header, 4 for the value and 8 trailing, so 20.
template <class Kind>
Item withTrailing(typename Kind::Value stated, std::vector<q_UInt8> trailing, int32_t length) {
    using Api = ElementApi<Kind>;
    return framed(
        std::string(Api::name) + " with trailing bytes",
        [=](qarca_archiveObjectSave* object, Steps& step) {
            step(Api::objectSave(object, &stated));
            step(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(object, trailing.data(),
                                                                      static_cast<int32_t>(trailing.size())));
            // Closes the element a second time, from its start at 0, so that its length takes in
            // the bytes pushed after the value was saved.
            step(qarca_archiveObjectSave_closeElement(object, 0));
        },
        [=](qarca_archiveLoad* archive) {
            Report report;
            const int32_t before = positionOf(archive);
            typename Kind::Value back{};
            report.succeeded(Api::archiveLoad(archive, &back), "the load");
            report.same(back, stated, "the value");
            // The value alone would end after 12 bytes; a loader that stopped there would take the
            // trailing bytes for the next element.
            report.expect(positionOf(archive) - before == length, "the reader steps over the trailing bytes");
            return report.text;
        });
}

// Common edge values followed by the NaNs given as bit patterns, which keep their payloads that
// way.
template <class T>
std::vector<T> floatingEdges(std::initializer_list<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>> nans) {
    using L = std::numeric_limits<T>;
    // L::min() is the smallest positive normal number, not the most negative one; that is
    // L::lowest(). The 0.1 has no exact binary form, so a detour through another precision would
    // show.
    std::vector<T> out{T(0), -T(0), T(1.5), T(-2.25), T(0.1), L::denorm_min(), L::min(), L::max(), L::lowest(),
                       L::infinity(), -L::infinity()};
    for (auto bits : nans) out.push_back(fromBits<T>(bits));
    return out;
}

template <class Kind>
std::vector<Item> values(const std::vector<typename Kind::Value>& stated) {
    std::vector<Item> items;
    for (const auto& one : stated) items.push_back(value<Kind>(one));
    return items;
}

// Keeps the order of the parts, and so the order of the elements in the archive.
std::vector<Item> joined(std::initializer_list<std::vector<Item>> parts) {
    std::vector<Item> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Calls make with 0 to count - 1; the index decides the element, so the same bytes result on each
// run.
template <class T, class Make>
std::vector<T> sequence(size_t count, Make make) {
    std::vector<T> out;
    for (size_t i = 0; i < count; ++i) out.push_back(make(i));
    return out;
}

}  // namespace

// Building the table runs none of the library's writers or loaders, which wait inside the
// closures. That matters because the tests call this while their parameters are being set up.
std::vector<Archive> archives() {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const double nanPayload = fromBits<double>(0x7FF8DEADBEEF0001ull);
    // Quiet NaN, a payload, a negative quiet NaN, a signalling NaN.
    const auto floats = floatingEdges<float>({0x7FC00000u, 0x7FC12345u, 0xFFC00000u, 0x7F800001u});
    const auto doubles = floatingEdges<double>(
        {0x7FF8000000000000ull, 0x7FF8DEADBEEF0001ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull});
    // A copy, because doubles also fills a row of the "vectors" archive: 1e300 added there would
    // change that file's bytes as well.
    std::vector<double> shortDoubles = doubles;
    shortDoubles.push_back(1e300);
    // The order of rows is free, but the order of items within one is the order of bytes in its
    // file. The generated vectors have 300 elements: the bytes wrap after 255, so the last is 43;
    // the 32-bit products keep their low 32 bits, so index 1 gives -1640531535; the doubles run
    // from -10 to 139.5 and the characters from 0x20 to 0x14B.
    return {
        {"empty", {}},
        {"scalars", joined({values<field::UInt8>({0, 1, 255}), values<field::Int16>({-32768, -1, 0, 32767}),
                            values<field::UInt16>({0, 65535}), values<field::UInt32>({0, 1, 0x12345678, 0xFFFFFFFF}),
                            values<field::Boolean>({0, 1})})},
        {"floating", joined({values<field::Float>(floats), values<field::Double>(shortDoubles)})},
        {"compounds",
         joined({values<field::Rect32>({{kMin, kMax, 0, -1}, {1, 2, 3, 4}}),
                 values<field::Pair32>({{1, -2}, {kMin, kMax}}), values<field::Span32>({{0, 0}, {kMax, kMin}}),
                 values<field::RectD>({{-0.0, inf, -inf, nanPayload},
                                       {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::lowest(), 0.1}}),
                 values<field::PairD>({{1e300, -1e-300}, {0.0, -0.0}})})},
        {"vectors",
         {vector<field::Vector8>({}), vector<field::Vector32s>({}), vector<field::VectorD>({}),
          vector<field::VectorChar32>({}), vector<field::Vector8>({0, 1, 0x7F, 0x80, 0xFF}),
          vector<field::Vector32s>({kMin, -1, 0, 1, kMax}), vector<field::VectorD>(doubles),
          vector<field::VectorChar32>({0, U'x', 0xE9, 0xD800, 0x1F600, 0x10FFFF, 0xFFFFFFFF}),
          vector<field::Vector8>(sequence<uint8_t>(300, [](size_t i) { return static_cast<uint8_t>(i); })),
          vector<field::Vector32s>(
              sequence<int32_t>(300, [](size_t i) { return static_cast<int32_t>(i * 2654435761u); })),
          vector<field::VectorD>(sequence<double>(300, [](size_t i) { return static_cast<double>(i) * 0.5 - 10; })),
          vector<field::VectorChar32>(
              sequence<char32_t>(300, [](size_t i) { return static_cast<char32_t>(0x20 + i); }))}},
        {"framed", {callerFramed(), value<field::UInt8>(7)}},
        {"reference", {reference(0x8009, 0, {42}), reference(0x8021, 1, {}), value<field::Boolean>(1)}},
        {"lenient",
         {lenientBool(0x00000009, 0x02), lenientBool(0x7FFF0009, 0xFF),
          withTrailing<field::UInt32>(0xCAFEF00D, {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0}, 20)}},
    };
}

// An archive without items, such as "empty", writes nothing and returns 0.
int32_t writeAll(const Archive& archive, qarca_archiveSave* save) {
    Steps step;
    // Items after a failed one are still written, so on a negative status the save archive may
    // hold part of the row and should not be used as the whole.
    for (const Item& item : archive.items) step(item.write(save));
    return step.status;
}

}  // namespace golden

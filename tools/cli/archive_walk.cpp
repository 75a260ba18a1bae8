/*
 * Words the library's refusal of archive bytes for a person, and recognises elements inside
 * payloads that have no description. verifyArchive and verifyElements ask the library's verifier
 * first; only on a refusal do they go back to the bytes at the reported position, where
 * explainMagic or explainElement looks for the cause. The other path is PieceFinder, which tests
 * candidate offsets with writtenElementAt and keeps its last search result between calls.
 */
#include "archive_walk.hpp"

#include <cstring>
#include <limits>

#include "dizarev.hpp"
#include "element_types.hpp"
#include "format.hpp"
#include "hex.hpp"
#include "save_buffers.hpp"
#include "slot.hpp"

namespace dizarev::cli {
namespace {

std::string number(uint64_t value) { return std::to_string(value); }

// The bytes the library writes for an element of the type holding `count`
// elements (a vector) or a default value; 0 when it could not write it.
template <class Type>
uint64_t writtenSize(const Type& type, size_t count) {
    using Kind = typename Type::Kind;
    // The size comes from really saving a value, so the messages follow the library's own encoding
    // rather than a second set of sizes kept here.
    auto value = [&] {
        if constexpr (isVector<Kind>)
            return Slot<Kind>::of(std::vector<typename Kind::Stored>(count));
        else
            return Slot<Kind>::create();
    }();
    ObjectBuffer written;
    if (!value || !written.made() || type.save(written.get(), value->get()) < 0) return 0;
    const auto bytes = written.bytes();
    return bytes ? bytes->size() : 0;
}

// What a by-value element of a known type needs that this one lacks. The
// element's header and length word are whole and within the bytes here.
template <class Type>
std::string explainPayload(const Type& type, const qarca_archiveObjectLoad& element, uint32_t length) {
    const std::string name = type.name;
    if constexpr (isVector<typename Type::Kind>) {
        const uint64_t withCount = writtenSize(type, 0);
        if (length < withCount)
            return "a " + name + " element needs " + number(withCount) + " bytes for its header and count; its " +
                   "length word is " + number(length);
        // Placed just past the header, so that the pop reads the count. The length test above has
        // already shown that the count lies within the element.
        qarca_archiveObjectLoad view{element.cursor + format::kHeaderSize, element.cursor + format::kHeaderSize};
        q_Int32 count = 0;
        qarca_archiveObjectLoad_popFront_q_Int32(&view, &count);
        if (count < 0) return "its " + name + " count " + std::to_string(count) + " is negative";
        // One item's size is the difference between saving one item and none. If those take 16 and
        // 12 bytes, a count of 5 needs 12 + 5 * 4 = 32. The 64-bit product cannot overflow for a
        // 32-bit count.
        const uint64_t needed = withCount + static_cast<uint64_t>(count) * (writtenSize(type, 1) - withCount);
        return "its " + name + " count " + number(static_cast<uint64_t>(count)) + " needs " + number(needed) +
               " bytes; its length word is " + number(length);
    } else {
        return "a " + name + " element needs " + number(writtenSize(type, 0)) + " bytes; its length word is " +
               number(length);
    }
}

}  // namespace

std::string explainMagic(std::span<const uint8_t> archive) {
    const std::span<const uint8_t> magic(format::kMagic.data(), format::kMagic.size());
    // Must come before first(), which needs at least a magic's worth of bytes; empty input ends
    // here too.
    if (archive.size() < magic.size())
        return "it holds " + number(archive.size()) + " bytes, fewer than the archive magic " +
               spacedHex(magic, magic.size());
    return "it begins " + spacedHex(archive.first(magic.size()), magic.size()) + ", not with the archive magic " +
           spacedHex(magic, magic.size());
}

// Why the element at `position` of a run was refused, from its header and
// the type table's payload sizes.
std::string explainElement(std::span<const uint8_t> elements, uint32_t position) {
    // Keeps the subtraction below from wrapping. A negative position, cast to unsigned by the
    // callers, also lands here; a position equal to the size goes on and reports 0 bytes
    // remaining.
    if (position > elements.size()) return "refused by the verifier";
    const uint64_t left = elements.size() - position;
    if (left < static_cast<uint64_t>(format::kHeaderSize))
        return "only " + number(left) + " bytes remain, fewer than the " + number(format::kHeaderSize) +
               " of an element header";
    const qarca_archiveObjectLoad element{elements.data() + position, elements.data() + position};
    // The preamble is read through a copy, because explainPayload needs element's cursor still on
    // the header.
    qarca_archiveObjectLoad header = element;
    int32_t isValue = 0;
    int32_t tag = 0;
    uint32_t length = 0;
    qarca_archiveObjectLoad_readPreamble(&header, &isValue, &tag, &length);
    if (length < static_cast<uint32_t>(format::kHeaderSize))
        return "its length word " + number(length) + " is below " + number(format::kHeaderSize) +
               ", the size of the header";
    if (length > format::kLargest)
        return "its length word " + number(length) + " is 2 GiB or more, beyond the sizes of the format";
    if (length > left)
        return "its length word " + number(length) + " reaches past the end: " + number(left) + " bytes remain";
    std::string why;
    // The visitor leaves why empty for a tag outside the table, and a reference is not visited, so
    // both get the general wording below.
    if (isValue)
        visitElementTypeByTag(static_cast<uint32_t>(tag),
                              [&](const auto& type) { why = explainPayload(type, element, length); });
    return why.empty() ? "refused by the verifier" : why;
}

int32_t elementAt(const qarca_archiveObjectLoad& view, int64_t position, ElementAt& element) {
    element.position = position;
    element.view = view;
    qarca_archiveObjectLoad header = view;
    int32_t isValue = 0;
    int32_t tag = 0;
    int32_t status = qarca_archiveObjectLoad_readPreamble(&header, &isValue, &tag, &element.length);
    // The first word is read twice, through separate copies: readPreamble splits it into flag and
    // tag, while this read keeps the whole word, other bits included. The view stored in element
    // stays on the element's start.
    qarca_archiveObjectLoad word = view;
    if (status >= 0) status = qarca_archiveObjectLoad_popFront_q_UInt32(&word, &element.preamble);
    if (status < 0) return status;
    element.byValue = isValue != 0;
    element.tag = static_cast<uint32_t>(tag);
    // The length is not compared with the buffer here, so the element must already have been
    // accepted by the verifier or by PieceFinder.
    element.bytes = std::span<const uint8_t>(view.begin, element.length);
    return status;
}

namespace {

// An element at the front of bytes exactly as the library writes one, by
// its header (and for a type of the sixteen its payload): its length, 0
// when there is none; typed when its tag is one of the sixteen.
uint32_t writtenElementAt(std::span<const uint8_t> bytes, bool& typed) {
    constexpr uint32_t header = format::kHeaderSize;
    typed = false;
    if (bytes.size() < header) return 0;
    // Assembles a little-endian word bytewise, so no alignment is needed. The caller must know
    // that at + 3 is within bytes.
    const auto word = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    const uint32_t preamble = word(0);
    const uint32_t length = word(4);
    // Any bit besides the by-value bit and the tag refuses the element: 0x80000005 passes,
    // 0x80010005 does not.
    if ((preamble & ~format::kTagMask) != format::kByValueBit || length < header || length > bytes.size()) return 0;
    const codec::TypeRow* type = codec::findElement(preamble & format::kTagMask);
    // An unknown tag has no size to compare, so typed stays false and PieceFinder::elementAt
    // decides.
    if (type == nullptr) return length;
    // Its payload's size exactly, read off the header and count alone, so
    // that a long vector is never loaded to learn that it does not fit.
    uint64_t expected = uint64_t{header} + type->size;
    if (type->itemSize != 0) {
        if (length < header + codec::kCountSize) return 0;
        const auto count = static_cast<int32_t>(word(header));
        if (count < 0) return 0;
        // In 64 bits a huge count merely gives a size that fails the comparison below.
        expected += static_cast<uint64_t>(count) * type->itemSize;
    }
    if (length != expected) return 0;
    if (type->kind == codec::Kind::boolean && bytes[header] > 1) return 0;
    int32_t bad = 0;
    if (qarca_archiveObjectLoad_verifyElements(bytes.data(), static_cast<int32_t>(length), &bad) < 0) return 0;
    typed = true;
    return length;
}

}  // namespace

size_t PieceFinder::candidate(size_t from) const {
    constexpr size_t last = 3;  // the preamble word's last byte holds the by-value bit
    // Tested in this order so that the subtraction cannot wrap. The payload's size stands for
    // "none".
    if (payload_.size() < format::kHeaderSize || from > payload_.size() - format::kHeaderSize) return payload_.size();
    // From offset 5 the search starts at byte 8, and a hit at byte 11 gives candidate 8. A hit
    // near the end may leave less than a header, which writtenElementAt turns down.
    const void* hit = std::memchr(payload_.data() + from + last, 0x80, payload_.size() - from - last);
    return hit == nullptr ? payload_.size() : static_cast<size_t>(static_cast<const uint8_t*>(hit) - payload_.data()) - last;
}

uint32_t PieceFinder::next(size_t from, size_t& at) {
    for (at = candidate(from); at < payload_.size(); at = candidate(at + 1))
        if (const uint32_t length = elementAt(at); length != 0) return length;
    return 0;
}

uint32_t PieceFinder::elementAt(size_t at) {
    bool typed = false;
    const uint32_t length = writtenElementAt(payload_.subspan(at), typed);
    if (length == 0 || typed) return length;
    // A caller's element: the first element of the sixteen after its
    // header, searched for anew only once the last one found lies before it.
    const size_t from = at + format::kHeaderSize;
    // A typed element found at 40 serves caller elements whose headers end at 8 and 24, but one
    // ending at 44 needs a new search. A search that found nothing leaves typed_ at the payload's
    // size, so it is not repeated.
    if (!searched_ || typed_ < from) {
        size_t scan = candidate(from);
        uint32_t found = 0;
        for (; scan < payload_.size(); scan = candidate(scan + 1)) {
            found = writtenElementAt(payload_.subspan(scan), typed);
            if (found != 0 && typed) break;
        }
        searched_ = true;
        typed_ = scan;
        typedEnd_ = scan + found;
    }
    // typed_ is tested first because typedEnd_ means nothing when the search ran out. For a caller
    // element at 0 of length 40, a typed one spanning 8 to 20 is enough; one spanning 30 to 46 is
    // not.
    return typed_ < payload_.size() && typedEnd_ <= at + length ? length : 0;
}

std::string Verdict::describe() const {
    const std::string named = std::string(qarca_statusName(status)) + " (" + what + ")";
    if (atMagic) return named;
    return "element at position " + std::to_string(position) + ": " + named;
}

Verdict verifyArchive(std::span<const uint8_t> archive) {
    Verdict verdict;
    // Checked before the cast to int32_t below, which could not hold such a size. atMagic is set
    // here as well, so that describe leaves out a position that was never found.
    if (archive.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        verdict.status = qarca_fileReadIncomplete;
        verdict.atMagic = true;
        verdict.what = "2 GiB or more, beyond the sizes of the format";
        return verdict;
    }
    int32_t bad = 0;
    verdict.status = qarca_archiveLoad_verifyBuffer(archive.data(), static_cast<int32_t>(archive.size()), &bad);
    verdict.position = bad;
    if (verdict.sound()) return verdict;
    if (verdict.status == qarca_bufferNotArchive) {
        verdict.atMagic = true;
        verdict.what = explainMagic(archive);
    } else {
        // Positions count from the first element, so the magic is cut off first: with its 4 bytes,
        // position 16 is archive byte 20.
        verdict.what = explainElement(archive.subspan(format::kMagicSize), static_cast<uint32_t>(verdict.position));
    }
    return verdict;
}

Verdict verifyElements(std::span<const uint8_t> elements) {
    Verdict verdict;
    int32_t bad = 0;
    verdict.status = qarca_archiveObjectLoad_verifyElements(elements.data(), static_cast<int32_t>(elements.size()), &bad);
    verdict.position = bad;
    // A run has no magic, so the position indexes the span directly.
    if (!verdict.sound()) verdict.what = explainElement(elements, static_cast<uint32_t>(verdict.position));
    return verdict;
}

}  // namespace dizarev::cli

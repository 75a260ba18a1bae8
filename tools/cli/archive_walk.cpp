#include "archive_walk.hpp"

#include <limits>

#include "element_types.hpp"
#include "encoding/format.hpp"
#include "hex.hpp"

namespace dizarev::cli {
namespace {

namespace format = ::dizarev::format;

std::string number(uint64_t value) { return std::to_string(value); }

std::string explainMagic(std::span<const uint8_t> archive) {
    const std::span<const uint8_t> magic(format::kMagic);
    if (archive.size() < magic.size())
        return "it holds " + number(archive.size()) + " bytes, fewer than the archive magic " +
               spacedHex(magic, magic.size());
    return "it begins " + spacedHex(archive.first(magic.size()), magic.size()) + ", not with the archive magic " +
           spacedHex(magic, magic.size());
}

// What a by-value element of a known type needs that this one lacks. The
// element's header and length word are whole and within the bytes here.
template <class Kind>
std::string explainPayload(const ElementType<Kind>& type, const qarca_archiveObjectLoad& element, uint32_t length) {
    const std::string name = type.name;
    const uint64_t header = format::kHeaderSize;
    if constexpr (field::isVector<Kind>) {
        const uint64_t withCount = header + field::Int32::size;
        if (length < withCount)
            return "a " + name + " element needs " + number(withCount) + " bytes for its header and count; its " +
                   "length word is " + number(length);
        qarca_archiveObjectLoad view{element.cursor + header, element.cursor + header};
        q_Int32 count = 0;
        qarca_archiveObjectLoad_popFront_q_Int32(&view, &count);
        if (count < 0) return "its " + name + " count " + std::to_string(count) + " is negative";
        const uint64_t needed = withCount + static_cast<uint64_t>(count) * Kind::Element::size;
        return "its " + name + " count " + number(static_cast<uint64_t>(count)) + " needs " + number(needed) +
               " bytes; its length word is " + number(length);
    } else {
        return "a " + name + " element needs " + number(header + Kind::size) + " bytes; its length word is " +
               number(length);
    }
}

// Why the element at `position` of a run was refused, from its header and
// the type table's payload sizes.
std::string explainElement(std::span<const uint8_t> elements, uint32_t position) {
    if (position > elements.size()) return "refused by the verifier";
    const uint64_t left = elements.size() - position;
    if (left < static_cast<uint64_t>(format::kHeaderSize))
        return "only " + number(left) + " bytes remain, fewer than the " + number(format::kHeaderSize) +
               " of an element header";
    const qarca_archiveObjectLoad element{elements.data() + position, elements.data() + position};
    qarca_archiveObjectLoad header = element;
    int32_t isValue = 0;
    int32_t tag = 0;
    uint32_t length = 0;
    qarca_archiveObjectLoad_readPreamble(&header, &isValue, &tag, &length);
    if (length < static_cast<uint32_t>(format::kHeaderSize))
        return "its length word " + number(length) + " is below " + number(format::kHeaderSize) +
               ", the size of the header";
    if (length > left)
        return "its length word " + number(length) + " reaches past the end: " + number(left) + " bytes remain";
    std::string why;
    if (isValue)
        visitElementTypeByTag(static_cast<uint32_t>(tag),
                              [&](const auto& type) { why = explainPayload(type, element, length); });
    return why.empty() ? "refused by the verifier" : why;
}

}  // namespace

std::string Verdict::describe() const {
    const std::string named = std::string(qarca_statusName(status)) + " (" + what + ")";
    if (atMagic) return named;
    return "element at position " + std::to_string(position) + ": " + named;
}

Verdict verifyArchive(std::span<const uint8_t> archive) {
    Verdict verdict;
    if (archive.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        verdict.status = qarca_fileReadIncomplete;
        verdict.atMagic = true;
        verdict.what = "2 GiB or more, beyond the sizes of the format";
        return verdict;
    }
    verdict.status =
        qarca_archiveLoad_verifyBuffer(archive.data(), static_cast<int32_t>(archive.size()), &verdict.position);
    if (verdict.sound()) return verdict;
    if (verdict.status == qarca_bufferNotArchive) {
        verdict.atMagic = true;
        verdict.what = explainMagic(archive);
    } else {
        verdict.what = explainElement(archive.subspan(format::kMagicSize), static_cast<uint32_t>(verdict.position));
    }
    return verdict;
}

}  // namespace dizarev::cli

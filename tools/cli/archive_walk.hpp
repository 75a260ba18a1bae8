// Verifying an archive with the library, saying what is wrong where it is
// refused, and walking the elements of one it accepted.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dizarev.h"

namespace dizarev::cli {

// The library's verdict on a whole archive, with what is wrong put into words.
struct Verdict {
    int32_t status = 0;    // 0: the archive is sound
    int32_t position = 0;  // of the element at fault, counted from the first element
    bool atMagic = false;  // the fault is the magic, not an element
    std::string what;      // what is wrong, for a person

    bool sound() const { return status == 0; }
    // "element at position 16: qarca_elementMalformed (...)", or for the
    // magic "qarca_bufferNotArchive (...)".
    std::string describe() const;
};

Verdict verifyArchive(std::span<const uint8_t> archive);
// The same for a run of elements without the magic.
Verdict verifyElements(std::span<const uint8_t> elements);

// One element of a verified archive, as the library's views read it.
struct ElementAt {
    int32_t position;  // from the first element
    uint32_t length;   // the length word
    uint32_t preamble; // the whole preamble word
    bool byValue;      // the reference bit is clear
    uint32_t tag;      // bits 0 to 14
    qarca_archiveObjectLoad view;  // on the element start
    std::span<const uint8_t> bytes;  // the whole element, header included
};

// Calls onElement for each element of an archive that verifyArchive found
// sound, in order, through the library's archive view; or, when it found a
// fault at position `end`, for each element before it. Stops at the first
// negative status, of the library or of onElement, and returns it.
template <class OnElement>
int32_t walkArchive(std::span<const uint8_t> archive, int32_t end, OnElement&& onElement) {
    qarca_archiveLoad view;
    int32_t status = qarca_archiveLoad_construct(&view);
    if (status >= 0) status = qarca_archiveLoad_setBuffer(&view, archive.data());
    int32_t position = 0;
    while (status >= 0 && position < end) {
        ElementAt element{};
        element.position = position;
        status = qarca_archiveLoad_popFrontArchiveObjectLoad(&view, &element.view);
        qarca_archiveObjectLoad header = element.view;
        int32_t isValue = 0;
        int32_t tag = 0;
        if (status >= 0) status = qarca_archiveObjectLoad_readPreamble(&header, &isValue, &tag, &element.length);
        qarca_archiveObjectLoad word = element.view;
        if (status >= 0) status = qarca_archiveObjectLoad_popFront_q_UInt32(&word, &element.preamble);
        if (status < 0) break;
        element.byValue = isValue != 0;
        element.tag = static_cast<uint32_t>(tag);
        element.bytes = archive.subspan(4 + static_cast<size_t>(position), element.length);
        status = onElement(static_cast<const ElementAt&>(element));
        if (status >= 0) status = qarca_archiveLoad_getPosition(&view, &position);
    }
    return status;
}

template <class OnElement>
int32_t walkArchive(std::span<const uint8_t> archive, OnElement&& onElement) {
    return walkArchive(archive, static_cast<int32_t>(archive.size()) - 4, onElement);
}

}  // namespace dizarev::cli

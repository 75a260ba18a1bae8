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
    int64_t position = 0;  // of the element at fault, counted from the first element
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
    int64_t position;  // from the first element
    uint32_t length;   // the length word
    uint32_t preamble; // the whole preamble word
    bool byValue;      // the reference bit is clear
    uint32_t tag;      // bits 0 to 14
    qarca_archiveObjectLoad view;  // on the element start
    std::span<const uint8_t> bytes;  // the whole element, header included
};

// The element the view stands on, read through the library's object view.
int32_t elementAt(const qarca_archiveObjectLoad& view, int64_t position, ElementAt& element);

// Why bytes are no archive: "it begins ..." or "it holds N bytes".
std::string explainMagic(std::span<const uint8_t> archive);

// What is wrong with the element at the front of bytes (the rest of a run,
// or what a reader holds of the element it refused), in words.
std::string explainElement(std::span<const uint8_t> elements, uint32_t position);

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
        qarca_archiveObjectLoad taken;
        status = qarca_archiveLoad_popFrontArchiveObjectLoad(&view, &taken);
        if (status >= 0) status = elementAt(taken, position, element);
        if (status < 0) break;
        status = onElement(static_cast<const ElementAt&>(element));
        if (status >= 0) status = qarca_archiveLoad_getPosition(&view, &position);
    }
    return status;
}

template <class OnElement>
int32_t walkArchive(std::span<const uint8_t> archive, OnElement&& onElement) {
    return walkArchive(archive, static_cast<int32_t>(archive.size()) - 4, onElement);
}

// Calls onElement for each element the reader takes, each verified before
// it is handed out, until the reader ends: 0 at the end of a sound archive;
// otherwise the reader's failure, with the position of the element at
// fault in *at, or the first negative status of onElement.
template <class OnElement>
int32_t walkReader(qarca_archiveFileLoad* reader, int64_t* at, OnElement&& onElement) {
    for (;;) {
        qarca_archiveObjectLoad taken;
        int32_t status = qarca_archiveFileLoad_popFrontArchiveObjectLoad(reader, &taken, at);
        if (status == qarca_endOfData) return 0;
        ElementAt element{};
        if (status >= 0) status = elementAt(taken, *at, element);
        if (status >= 0) status = onElement(static_cast<const ElementAt&>(element));
        if (status < 0) return status;
    }
}

}  // namespace dizarev::cli

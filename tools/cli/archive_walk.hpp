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

// How many levels of caller elements dump looks into, and pack builds:
// deeper, a payload is shown as bytes, so that no file can take the stack.
inline constexpr int kDeepestNesting = 32;

// The length of the element at the front of bytes (part of a caller
// element's payload) when it is one exactly as the library and the C++
// interface write them: its preamble word the by-value bit and a tag alone,
// and either a tag of the sixteen whose payload is just that type's (the
// verifier accepting it) or any other tag; 0 when it is none. Constant time.
uint32_t nestedElementAt(std::span<const uint8_t> bytes);

// The pieces of a caller element's payload, in order: each element that
// nestedElementAt finds, taken greedily from the front, and the raw bytes
// between them. onPiece(offset, size, isElement) for each; its first
// negative status ends the walk and is returned. A guess, as a payload has
// no description: raw fields whose bytes happen to be such an element are
// taken for one.
template <class OnPiece>
int32_t forEachPiece(std::span<const uint8_t> payload, OnPiece&& onPiece) {
    size_t raw = 0;  // where the raw bytes before the next element begin
    size_t at = 0;
    while (at < payload.size()) {
        const uint32_t length = nestedElementAt(payload.subspan(at));
        if (length == 0) {
            ++at;
            continue;
        }
        if (raw < at)
            if (const int32_t status = onPiece(raw, at - raw, false); status < 0) return status;
        if (const int32_t status = onPiece(at, static_cast<size_t>(length), true); status < 0) return status;
        at += length;
        raw = at;
    }
    return raw < at ? onPiece(raw, at - raw, false) : 0;
}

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

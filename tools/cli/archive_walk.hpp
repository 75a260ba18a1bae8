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

// Finds the elements within a caller element's payload, as dump shows them.
// An element is taken only where it stands exactly as the library and the
// C++ interface write it: its preamble word the by-value bit and a tag
// alone, its length word within the payload, and either
// - a tag of the sixteen, with that type's payload of exactly its size (a
//   q_Bool byte 00 or 01) and the verifier accepting it; or
// - any other tag, when the first element of the sixteen that stands after
//   its header ends within it: a caller's element must hold one of the
//   library's, at any depth, so that bytes of no structure (compressed
//   data, say) whose bits look like a header are not taken for one.
// Each offset costs constant time at most (the search skips to the bytes
// 0x80 a preamble word ends in), and the search for the next element of the
// sixteen only moves forward, so the offsets asked must not decrease.
class PieceFinder {
public:
    explicit PieceFinder(std::span<const uint8_t> payload) : payload_(payload) {}
    // The first element taken at or after offset from: its length, and its
    // offset in at; 0 when there is none.
    uint32_t next(size_t from, size_t& at);

private:
    // The first offset at or after from where a preamble word could end in 0x80.
    size_t candidate(size_t from) const;
    // The length of the element taken at offset at, 0 when none is.
    uint32_t elementAt(size_t at);

    std::span<const uint8_t> payload_;
    bool searched_ = false;
    size_t typed_ = 0;     // the first element of the sixteen at or after the last search's start (or the end)
    size_t typedEnd_ = 0;  // where it ends
};

// The pieces of a caller element's payload, in order: each element that a
// PieceFinder takes, from the front and whole, and the raw bytes between
// them. onPiece(offset, size, isElement) for each; its first negative
// status ends the walk and is returned. A guess, as a payload has no
// description: raw fields whose bytes happen to be such an element are
// taken for one.
template <class OnPiece>
int32_t forEachPiece(std::span<const uint8_t> payload, OnPiece&& onPiece) {
    PieceFinder finder(payload);
    size_t raw = 0;  // where the raw bytes before the next element begin
    for (;;) {
        size_t at = 0;
        const uint32_t length = finder.next(raw, at);
        if (length == 0) break;
        if (raw < at)
            if (const int32_t status = onPiece(raw, at - raw, false); status < 0) return status;
        if (const int32_t status = onPiece(at, static_cast<size_t>(length), true); status < 0) return status;
        raw = at + length;
    }
    return raw < payload.size() ? onPiece(raw, payload.size() - raw, false) : 0;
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

// Whole archives in memory; used by the exported archive save functions and
// the rectangle modes.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "common/cleanup.hpp"
#include "common/fast_path.hpp"
#include "dizarev/codec.hpp"
#include "dizarev_object_save.h"
#include "dizarev_types.h"
#include "encoding/object_save.hpp"

namespace dizarev::archive {

int32_t construct(qarca_archiveSave* archive);
int32_t destruct(qarca_archiveSave* archive);
int32_t appendObject(qarca_archiveSave* archive, const qarca_archiveObjectSave* object);
int32_t getBuffer(const qarca_archiveSave* archive, const uint8_t** first, int32_t* size);
int32_t getSize(const qarca_archiveSave* archive, int32_t* size);

// Fast path of a vector's by-value save: its header and count are written
// straight onto the archive's end, no temporary. It is taken only where the
// archive already has room for them, so that nothing can fail there; the
// payload goes in as one run (one insertion where it has no room), and if
// that fails the archive is cut back to what it was and the failure is the
// result, as the literal steps' failed save would leave it. On success the
// bytes are those the literal steps append, and the status is theirs (that
// of a successful append). Where it is not taken it returns nothing and the
// archive is as it was.
template <class Element>
std::optional<int32_t> saveVectorOnTheEnd(qstd_vector8* archive, const typename Element::Value& value) {
    using Payload = typename Element::Payload;
    using Stored = typename Payload::Stored;
    constexpr int32_t inPlace = static_cast<int32_t>(codec::elementSize<typename Element::Codec>(0));
    if constexpr (!kFormatIsMemoryOrder || !field::isSingleValue<typename Payload::Element>) return std::nullopt;
    // A vector of the archive's own bytes: the literal steps read it before it grows.
    if constexpr (std::is_same_v<typename Element::Value, qstd_vector8>) {
        if (&value == archive) return std::nullopt;
    }
    intptr_t start = 0;
    uint8_t* first = nullptr;
    if (bundled::room(archive) < inPlace || qstd_vector8_getSizeIntPtr_inline(archive, &start) < 0 ||
        qstd_vector8_getBegin_inline(archive, &first) < 0)
        return std::nullopt;
    // A failed query of the vector ends the save, as it would end the
    // literal steps' save into their temporary: nothing is written yet.
    int32_t count = 0;
    const Stored* elements = nullptr;
    int32_t status = Payload::getSize(&value, &count);
    if (status < 0) return status;
    if (count < 0) return std::nullopt;
    status = Payload::getBeginConst(&value, &elements);
    if (status < 0) return status;
    const int64_t payload = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(Stored));
    const int64_t length = codec::elementSize<typename Element::Codec>(count);
    // Beyond int32 the literal steps' size query fails; they say how.
    if (length > INT32_MAX) return std::nullopt;
    uint8_t* at = codec::putHeader(first + start, codec::preamble(Element::tag), static_cast<uint32_t>(length));
    codec::put<field::Int32>(at, count);
    // Within the room: this resize can neither fail nor move the storage.
    bundled::resizeForOverwrite(archive, start + inPlace);
    status = save::appendRun(archive, reinterpret_cast<const uint8_t*>(elements), payload);
    // A failed growth ends the save with its failure, the archive cut back to what it was.
    if (status < 0) bundled::resizeForOverwrite(archive, start);
    return status;
}

// The element is built whole in a temporary buffer and handed to append
// only when its save succeeded, so a failure leaves the archive as it was.
// Out of line, so that the fast path beside it needs no frame for the
// temporary.
template <class Element, class Append>
[[gnu::noinline]] int32_t saveThroughTemporary(const typename Element::Value& value, Append append) {
    qarca_archiveObjectSave temporary;
    int32_t status = qstd_vector8_construct(&temporary.bytes, 0);
    if (status < 0) return status;
    OneEntryCleanupList cleanup(qsys_cleanupTemporary, &temporary,
                                destroyAs<qarca_archiveObjectSave, qarca_archiveObjectSave_destruct>);
    status = save::saveElement<Element>(&temporary.bytes, value);
    if (status >= 0) status = append(&temporary);
    return cleanup.run(status);
}

// The fast paths of a by-value save onto a byte vector's end (the file
// writer's block takes them as the archive does): nothing where they are not
// taken, the vector as it was.
template <class Element>
std::optional<int32_t> saveOnTheEnd(qstd_vector8* bytes, const typename Element::Value& value) {
    using Payload = typename Element::Payload;
    if constexpr (!field::isVector<Payload>) {
        constexpr int32_t size = save::kFixedElementSize<Element>;
        const bundled::Room room = bundled::roomFor(bytes, size);
        if (!room) return std::nullopt;
        save::writeFixedElement<Element>(room.at, value);
        bundled::takeIn(bytes, room, size);
        return 0;
    } else {
        return saveVectorOnTheEnd<Element>(bytes, value);
    }
}

// A fixed-size element with room on the archive's end is written there in
// place: the bytes the literal steps append, the status of their successful
// append (0), and nothing that could fail. Without room it goes through the
// temporary, out of line: the fast path is one test, the write and the size.
template <class Element>
int32_t saveElement(qarca_archiveSave* archive, const typename Element::Value& value) {
    using Payload = typename Element::Payload;
    if constexpr (kFastPaths && !field::isVector<Payload>) {
        constexpr int32_t size = save::kFixedElementSize<Element>;
        if (const bundled::Room room = bundled::roomFor(&archive->bytes, size)) [[likely]] {
            save::writeFixedElement<Element>(room.at, value);
            bundled::takeIn(&archive->bytes, room, size);
            return 0;
        }
    } else if constexpr (kFastPaths) {
        if (const std::optional<int32_t> saved = saveVectorOnTheEnd<Element>(&archive->bytes, value)) return *saved;
    }
    return saveThroughTemporary<Element>(
        value, [archive](const qarca_archiveObjectSave* object) { return appendObject(archive, object); });
}

}  // namespace dizarev::archive

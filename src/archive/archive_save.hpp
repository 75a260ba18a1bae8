// Whole archives in memory; used by the exported archive save functions and
// the rectangle modes.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "common/cleanup.hpp"
#include "common/fast_path.hpp"
#include "dizarev_object_save.h"
#include "dizarev_types.h"
#include "encoding/object_save.hpp"

namespace dizarev::archive {

int32_t construct(qarca_archiveSave* archive);
int32_t destruct(qarca_archiveSave* archive);
int32_t appendObject(qarca_archiveSave* archive, const qarca_archiveObjectSave* object);
int32_t getBuffer(const qarca_archiveSave* archive, const uint8_t** first, int32_t* size);
int32_t getSize(const qarca_archiveSave* archive, int32_t* size);

// What the fast path writes in place: the whole element, or a vector's
// header and count.
template <class Payload>
constexpr int32_t writtenInPlace() {
    if constexpr (field::isVector<Payload>) {
        return format::kHeaderSize + field::Int32::size;
    } else {
        return format::kHeaderSize + Payload::size;
    }
}

// Fast path of the by-value save: the element is written straight onto the
// archive's end, one copy and no temporary. It is taken only where the
// archive already has room for what is written in place, so that nothing can
// fail; a vector's payload goes in as one run (one insertion where it has no
// room), and if that fails the archive is cut back to what it was and the
// failure is the result, as the literal steps' failed save would leave it.
// On success the bytes are those the literal steps append, and the status is
// theirs (that of a successful append). Where it is not taken it returns
// nothing and the archive is as it was.
template <class Element>
std::optional<int32_t> saveOnTheEnd(qstd_vector8* archive, const typename Element::Value& value) {
    using Payload = typename Element::Payload;
    constexpr uint32_t preamble = Element::tag | format::kByValueBit;
    constexpr int32_t inPlace = writtenInPlace<Payload>();
    const int64_t room = bundled::room(archive);
    intptr_t start = 0;
    uint8_t* first = nullptr;
    if (room < inPlace || qstd_vector8_getSizeIntPtr_inline(archive, &start) < 0 ||
        qstd_vector8_getBegin_inline(archive, &first) < 0)
        return std::nullopt;
    save::IntoStorage out{first + start};
    if constexpr (!field::isVector<Payload>) {
        save::pushHeader(out, preamble, inPlace);
        save::push(out, Payload{}, value);
        return bundled::resizeForOverwrite(archive, start + inPlace);
    } else {
        using Stored = typename Payload::Stored;
        if constexpr (!kFormatIsMemoryOrder || !field::isSingleValue<typename Payload::Element>) return std::nullopt;
        // A vector of the archive's own bytes: the literal steps read it before it grows.
        if constexpr (std::is_same_v<typename Element::Value, qstd_vector8>) {
            if (&value == archive) return std::nullopt;
        }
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
        const int64_t length = format::kHeaderSize + field::Int32::size + payload;
        // Beyond int32 the literal steps' size query fails; they say how.
        if (length > INT32_MAX) return std::nullopt;
        save::pushHeader(out, preamble, static_cast<uint32_t>(length));
        save::push(out, field::Int32{}, count);
        // Within the room: this resize can neither fail nor move the storage.
        bundled::resizeForOverwrite(archive, start + inPlace);
        status = save::appendRun(archive, reinterpret_cast<const uint8_t*>(elements), payload);
        // A failed growth ends the save with its failure, the archive cut back to what it was.
        if (status < 0) bundled::resizeForOverwrite(archive, start);
        return status;
    }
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

template <class Element>
int32_t saveElement(qarca_archiveSave* archive, const typename Element::Value& value) {
    if constexpr (kFastPaths) {
        if (const std::optional<int32_t> saved = saveOnTheEnd<Element>(&archive->bytes, value)) return *saved;
    }
    return saveThroughTemporary<Element>(
        value, [archive](const qarca_archiveObjectSave* object) { return appendObject(archive, object); });
}

}  // namespace dizarev::archive

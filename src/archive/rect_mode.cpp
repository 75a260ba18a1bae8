// The rectangle's measure, store and load passes: each builds or reads a
// mini archive of one by-value rect32 element through the archive operations.
#include "dizarev_rect_mode.h"

#include "archive/archive_load.hpp"
#include "archive/archive_save.hpp"

namespace dizarev::archive {

using RectElement = ElementTypeOf<field::Rect32>;

// Wraps like the int32 it is rather than overflowing: a caller summing sizes
// past INT32_MAX gets a negative count, never undefined behaviour.
static void grow(int32_t* byteCount, int32_t bytes) {
    *byteCount = static_cast<int32_t>(static_cast<uint32_t>(*byteCount) + static_cast<uint32_t>(bytes));
}

// Builds the mini archive in a temporary, destroyed on every path, and
// hands it to `use` once it is whole.
template <class Use>
static int32_t withMiniArchive(const qstd_rect32* rect, Use use) {
    qarca_archiveSave temporary;
    int32_t status = construct(&temporary);
    if (status < 0) return status;
    OneEntryCleanupList cleanup(qsys_cleanupTemporary, &temporary, destroyAs<qarca_archiveSave, destruct>);
    status = saveElement<RectElement>(&temporary, *rect);
    if (status >= 0) status = use(&temporary);
    return cleanup.run(status);
}

static int32_t measure(const qstd_rect32* rect, int32_t* byteCount) {
    return withMiniArchive(rect, [&](const qarca_archiveSave* archive) {
        int32_t size = 0;
        const int32_t status = getSize(archive, &size);
        if (status >= 0) grow(byteCount, size);
        return status;
    });
}

static int32_t store(const qstd_rect32* rect, uint8_t* buffer, int32_t* byteCount) {
    return withMiniArchive(rect, [&](const qarca_archiveSave* archive) {
        const uint8_t* first = nullptr;
        int32_t size = 0;
        int32_t status = getBuffer(archive, &first, &size);
        if (status >= 0) status = qsys_memory_copy_inline(size, first, buffer);
        if (status >= 0) grow(byteCount, size);
        return status;
    });
}

// The count read is the element's length word plus the magic's 4 bytes.
static int32_t load(qstd_rect32* rect, const uint8_t* buffer, int32_t* byteCount) {
    qarca_archiveLoad view;
    load::clear(&view);
    OneEntryCleanupList cleanup(qsys_cleanupTemporary, &view,
                                destroyAs<qarca_archiveLoad, load::clear<qarca_archiveLoad>>);
    int32_t status = setBuffer(&view, buffer);
    if (status == qarca_bufferNotArchive) status = qarca_modeBufferNotArchive;
    int32_t start = 0;
    int32_t end = 0;
    if (status >= 0) status = getPosition(&view, &start);
    if (status >= 0) status = loadElement<RectElement>(&view, *rect);
    if (status >= 0) status = getPosition(&view, &end);
    if (status >= 0) {
        grow(byteCount, static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start) +
                                             codec::kMagicSize));
        status = 0;
    }
    return cleanup.run(status);
}

// An unknown mode is no error: nothing is done and no pointer is looked at.
static int32_t rectMode(qstd_rect32* rect, int32_t mode, uint8_t* buffer, int32_t* byteCount) {
    switch (mode) {
        case qarca_archiveModeGetSize:
            if (rect == nullptr || byteCount == nullptr) return qarca_failure;
            return measure(rect, byteCount);
        case qarca_archiveModeStore:
            if (rect == nullptr || buffer == nullptr || byteCount == nullptr) return qarca_failure;
            return store(rect, buffer, byteCount);
        case qarca_archiveModeLoad:
            if (rect == nullptr || buffer == nullptr || byteCount == nullptr) return qarca_failure;
            return load(rect, buffer, byteCount);
        default:
            return 0;
    }
}

}  // namespace dizarev::archive

extern "C" int32_t qarca_archiveMode_qstd_rect32(qstd_rect32* rect, int32_t mode, uint8_t* buffer,
                                                 int32_t* byteCount) {
    return dizarev::archive::rectMode(rect, mode, buffer, byteCount);
}

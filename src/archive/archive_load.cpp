// The exported archive load functions (file load is in file_load.cpp).
#include "archive/archive_load.hpp"

#include "dizarev/codec.hpp"
#include "dizarev_archive_load.h"
#include "dizarev_object_load.h"

namespace dizarev::archive {

int32_t getPosition(const qarca_archiveLoad* view, int32_t* position) {
    *position = static_cast<int32_t>(load::positionOf(*view));
    return 0;
}

// No size is given, so the comparison stops at the first byte that differs.
int32_t setBuffer(qarca_archiveLoad* view, const uint8_t* first) {
    if (codec::matchMagic(first, codec::kMagicSize) != codec::kMagicSize) return qarca_bufferNotArchive;
    view->begin = first + codec::kMagicSize;
    view->cursor = view->begin;
    return 0;
}

// begin walks over the matching magic bytes; a save archive shorter than the
// magic is no archive, and nothing past its bytes is read. A failed query
// leaves the view as it was.
static int32_t assignFromSave(qarca_archiveLoad* view, const qarca_archiveSave* archive) {
    const uint8_t* first = nullptr;
    const int32_t status = qstd_vector8_getBeginConst_inline(&archive->bytes, &first);
    if (status < 0) return status;
    intptr_t size = 0;
    const int32_t sized = qstd_vector8_getSizeIntPtr_inline(&archive->bytes, &size);
    if (sized < 0) return sized;
    const uint32_t matched = codec::matchMagic(first, static_cast<size_t>(size));
    view->begin = first + matched;
    if (matched != codec::kMagicSize) return qarca_saveBufferNotArchive;
    view->cursor = view->begin;
    return status;
}

static int32_t popFrontArchiveObjectLoad(qarca_archiveLoad* view, qarca_archiveObjectLoad* element) {
    popElement(view, element);
    return 0;
}

}  // namespace dizarev::archive

using namespace dizarev;

extern "C" {

int32_t qarca_archiveLoad_construct(qarca_archiveLoad* view) { return load::clear(view); }
int32_t qarca_archiveLoad_destruct(qarca_archiveLoad* view) { return load::clear(view); }
int32_t qarca_archiveLoad_constructCopy(qarca_archiveLoad* view, const qarca_archiveLoad* source) {
    return load::copyAsBookmark(view, source);
}
int32_t qarca_archiveLoad_assign(qarca_archiveLoad* view, const qarca_archiveLoad* source) {
    return load::moveToPositionOf(view, source);
}
int32_t qarca_archiveLoad_getPosition(const qarca_archiveLoad* view, int32_t* position) {
    return archive::getPosition(view, position);
}
int32_t qarca_archiveLoad_setBuffer(qarca_archiveLoad* view, const uint8_t* first) {
    return archive::setBuffer(view, first);
}
int32_t qarca_archiveLoad_assignFromSave(qarca_archiveLoad* view, const qarca_archiveSave* archive) {
    return archive::assignFromSave(view, archive);
}
int32_t qarca_archiveLoad_popFrontArchiveObjectLoad(qarca_archiveLoad* view, qarca_archiveObjectLoad* element) {
    return archive::popFrontArchiveObjectLoad(view, element);
}

#define DIZAREV_ARCHIVE_LOAD_SHIM(suffix, tag)                                                      \
    DIZAREV_PER_ELEMENT                                                                                 \
    int32_t qarca_archiveLoad_byValue_##suffix(qarca_archiveLoad* view, ElementOfTag<tag>::Value* value) { \
        return archive::loadElement<ElementOfTag<tag>>(view, *value);                                  \
    }
QARCA_TAGGED_TYPES(DIZAREV_ARCHIVE_LOAD_SHIM)

}  // extern "C"

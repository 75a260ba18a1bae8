// The exported archive save functions (file store is in file_store.cpp).
#include "archive/archive_save.hpp"

#include "dizarev_archive_save.h"
#include "dizarev_object_save.h"

namespace dizarev::archive {

// A construct whose magic push fails releases its vector again: callers do
// not destruct a handle whose construct failed.
int32_t construct(qarca_archiveSave* archive) {
    int32_t status = qstd_vector8_construct(&archive->bytes, 0);
    if (status < 0) return status;
    for (uint8_t byte : codec::kMagic) {
        status = qstd_vector8_pushBack_inline(&archive->bytes, &byte);
        if (status < 0) {
            qstd_vector8_destruct(&archive->bytes);
            return status;
        }
    }
    return status;
}

int32_t destruct(qarca_archiveSave* archive) { return qstd_vector8_destruct(&archive->bytes); }

static int32_t constructCopy(qarca_archiveSave* archive, const qarca_archiveSave* source) {
    int32_t status = construct(archive);
    if (status < 0) return status;
    // Registered only once construct has succeeded: a failed construct has already released its
    // vector, and destructing it here would release it a second time.
    OneEntryCleanupList cleanup(qsys_cleanupOutputUnderConstruction, archive, destroyAs<qarca_archiveSave, destruct>);
    // The assign replaces the magic that construct pushed with the source's whole contents, which
    // begin with their own magic, so it does not end up in the copy twice.
    return cleanup.run(qstd_vector8_assign(&archive->bytes, &source->bytes));
}

// No self-assignment test: the vector's assign leaves a vector assigned to itself unchanged.
static int32_t assign(qarca_archiveSave* archive, const qarca_archiveSave* source) {
    return qstd_vector8_assign(&archive->bytes, &source->bytes);
}

// Where the archive has room for the object's bytes they are copied there,
// the bytes and status (0) of the successful append; it alone grows the archive.
int32_t appendObject(qarca_archiveSave* archive, const qarca_archiveObjectSave* object) {
    if constexpr (kFastPaths) {
        const uint8_t* first = nullptr;
        const uint8_t* last = nullptr;
        qstd_vector8_getBeginEndConst_inline(&object->bytes, &first, &last);
        if (bundled::copyIntoRoom(&archive->bytes, first, last - first)) return 0;
    }
    return qstd_vector8_append(&archive->bytes, &object->bytes);
}

int32_t getBuffer(const qarca_archiveSave* archive, const uint8_t** first, int32_t* size) {
    // The pointer leads into the archive's own storage and is no copy: a later save or append may
    // move that storage. If the size query then fails, first has already been set.
    const int32_t status = qstd_vector8_getBeginConst_inline(&archive->bytes, first);
    if (status < 0) return status;
    return qstd_vector8_getSize_inline(&archive->bytes, size);
}

int32_t getSize(const qarca_archiveSave* archive, int32_t* size) {
    // The size counts the magic too, so an archive without elements reports kMagicSize, not 0.
    return qstd_vector8_getSize_inline(&archive->bytes, size);
}

}  // namespace dizarev::archive

using namespace dizarev;

extern "C" {

int32_t qarca_archiveSave_construct(qarca_archiveSave* archive) { return archive::construct(archive); }
int32_t qarca_archiveSave_constructCopy(qarca_archiveSave* archive, const qarca_archiveSave* source) {
    return archive::constructCopy(archive, source);
}
int32_t qarca_archiveSave_assign(qarca_archiveSave* archive, const qarca_archiveSave* source) {
    return archive::assign(archive, source);
}
int32_t qarca_archiveSave_destruct(qarca_archiveSave* archive) { return archive::destruct(archive); }
int32_t qarca_archiveSave_appendObject(qarca_archiveSave* archive, const qarca_archiveObjectSave* object) {
    return archive::appendObject(archive, object);
}
int32_t qarca_archiveSave_getBuffer(const qarca_archiveSave* archive, const uint8_t** first, int32_t* size) {
    return archive::getBuffer(archive, first, size);
}
int32_t qarca_archiveSave_getSize(const qarca_archiveSave* archive, int32_t* size) {
    return archive::getSize(archive, size);
}

#define DIZAREV_ARCHIVE_SAVE_SHIM(suffix, tag)                                                         \
    DIZAREV_PER_ELEMENT                                                                                 \
    int32_t qarca_archiveSave_byValue_##suffix(qarca_archiveSave* archive,                             \
                                               const ElementOfTag<tag>::Value* value) {               \
        return archive::saveElement<ElementOfTag<tag>>(archive, *value);                               \
    }
QARCA_TAGGED_TYPES(DIZAREV_ARCHIVE_SAVE_SHIM)

}  // extern "C"

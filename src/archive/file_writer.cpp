// Writing an archive file element by element: the elements gather in a
// fixed block that goes to the file with one write as it fills; an element
// larger than the block goes straight from the caller's bytes. The file is
// reached by the store's own steps (os/file_replace.hpp).
#include <cstring>

#include "archive/archive_save.hpp"
#include "dizarev_archive_file_save.h"
#include "dizarev/codec.hpp"
#include "os/file_replace.hpp"

namespace dizarev::file {
namespace {

// Big enough that the writes of the system, not the calls, set the pace.
constexpr int64_t kBlock = int64_t{1} << 20;

Output* outputOf(const qarca_archiveFileSave* writer) { return static_cast<Output*>(writer->output); }

int32_t pendingSize(const qarca_archiveFileSave* writer, int64_t& size) {
    intptr_t held = 0;
    const int32_t status = qstd_vector8_getSizeIntPtr_inline(&writer->pending.bytes, &held);
    size = static_cast<int64_t>(held);
    return status;
}

// Gives the file up (an uncommitted one as abandon does): nothing is open
// after. The status of the release.
int32_t release(qarca_archiveFileSave* writer, int32_t status) {
    const int32_t released = closeOutput(outputOf(writer));
    writer->output = nullptr;
    writer->road = qarca_fileRoadNone;
    writer->status = status;
    return released;
}

int32_t stop(qarca_archiveFileSave* writer, int32_t status) {
    release(writer, status);
    return status;
}

// The block as it was after the open: empty, with room for a block. One
// that a large by-value element made larger goes, so that it does not stay.
int32_t emptyBlock(qarca_archiveFileSave* writer, bool grown) {
    if (grown) {
        int32_t status = qstd_vector8_destruct(&writer->pending.bytes);
        if (status >= 0) status = qstd_vector8_construct(&writer->pending.bytes, 0);
        if (status < 0) return status;
        status = qstd_vector8_resize(&writer->pending.bytes, kBlock);
        if (status < 0) return status;
    }
    return qstd_vector8_resize(&writer->pending.bytes, 0);
}

// The block's bytes to the file.
int32_t flush(qarca_archiveFileSave* writer) {
    const uint8_t* first = nullptr;
    int32_t size = 0;
    int32_t status = archive::getBuffer(&writer->pending, &first, &size);
    if (status < 0) return stop(writer, status);
    if (size == 0) return 0;
    status = writeOutput(*outputOf(writer), first, size);
    if (status < 0) return stop(writer, status);
    writer->written += size;
    status = emptyBlock(writer, size > 2 * kBlock);
    return status < 0 ? stop(writer, status) : 0;
}

// 0 while open; qarca_fileOpenFailed when nothing is, or an earlier failure.
int32_t usable(const qarca_archiveFileSave* writer) { return writer->status; }

int32_t openPath(qarca_archiveFileSave* writer, const CallerPath& path) {
    release(writer, qarca_fileOpenFailed);
    writer->written = 0;
    // The block is had before any file is touched.
    int32_t status = qstd_vector8_resize(&writer->pending.bytes, kBlock);
    if (status >= 0) status = qstd_vector8_resize(&writer->pending.bytes, 0);
    for (uint8_t byte : codec::kMagic)
        if (status >= 0) status = qstd_vector8_pushBack_inline(&writer->pending.bytes, &byte);
    if (status < 0) return stop(writer, status);
    Output* output = nullptr;
    status = openOutput(path, &output);
    if (status < 0) return stop(writer, status);
    writer->output = output;
    writer->road = static_cast<int32_t>(roadOf(*output));
    writer->status = 0;
    return status;
}

// size bytes of elements at first onto the file: into the block, or, as
// large as a block, straight from first. appendToBlock appends them to the
// block where the fast path does not.
template <class AppendToBlock>
int32_t appendBytes(qarca_archiveFileSave* writer, const uint8_t* first, int32_t size, AppendToBlock appendToBlock) {
    int64_t pending = 0;
    if (int32_t status = pendingSize(writer, pending); status < 0) return stop(writer, status);
    if (pending + size > kBlock) {
        if (const int32_t flushed = flush(writer); flushed < 0) return flushed;
        pending = 0;
    }
    if (size >= kBlock) {
        const int32_t status = writeOutput(*outputOf(writer), first, size);
        if (status < 0) return stop(writer, status);
        writer->written += size;
        return 0;
    }
    // Within the block's room the bytes go on its end in one copy, which
    // cannot fail; elsewhere through the vector's append.
    if constexpr (kFastPaths) {
        uint8_t* block = nullptr;
        if (bundled::room(&writer->pending.bytes) >= size &&
            qstd_vector8_getBegin_inline(&writer->pending.bytes, &block) >= 0) {
            if (size > 0) std::memcpy(block + pending, first, static_cast<size_t>(size));
            return bundled::resizeForOverwrite(&writer->pending.bytes, pending + size);
        }
    }
    const int32_t status = appendToBlock();
    return status < 0 ? stop(writer, status) : 0;
}

int32_t appendObject(qarca_archiveFileSave* writer, const qarca_archiveObjectSave* object) {
    if (const int32_t status = usable(writer); status != 0) return status;
    const uint8_t* first = nullptr;
    int32_t size = 0;
    int32_t status = qstd_vector8_getBeginConst_inline(&object->bytes, &first);
    if (status >= 0) status = qstd_vector8_getSize_inline(&object->bytes, &size);
    if (status < 0) return stop(writer, status);
    return appendBytes(writer, first, size, [&] { return archive::appendObject(&writer->pending, object); });
}

// A caller's bytes as an object holding them: the same steps, the block's
// append a run of bytes. A negative size is refused before anything.
int32_t appendElements(qarca_archiveFileSave* writer, const uint8_t* bytes, int32_t size) {
    if (size < 0) return qarca_failure;
    if (const int32_t status = usable(writer); status != 0) return status;
    return appendBytes(writer, bytes, size, [&] { return bundled::insertAtEnd(&writer->pending.bytes, bytes, size); });
}

// The by-value save straight onto the block's end where it has room (the
// archive's own fast path); else built whole first and appended as an object.
template <class Element>
int32_t saveElement(qarca_archiveFileSave* writer, const typename Element::Value& value) {
    if (const int32_t status = usable(writer); status != 0) return status;
    if constexpr (kFastPaths) {
        if (const std::optional<int32_t> saved = archive::saveOnTheEnd<Element>(&writer->pending.bytes, value)) {
            if (*saved < 0) return stop(writer, *saved);
            int64_t pending = 0;
            if (const int32_t status = pendingSize(writer, pending); status < 0) return stop(writer, status);
            return pending >= kBlock ? flush(writer) : 0;
        }
    }
    const int32_t status = archive::saveThroughTemporary<Element>(
        value, [writer](const qarca_archiveObjectSave* object) { return appendObject(writer, object); });
    if (status < 0 && writer->status == 0) return stop(writer, status);
    return status < 0 ? status : 0;
}

int32_t commit(qarca_archiveFileSave* writer) {
    if (const int32_t status = usable(writer); status != 0) return status;
    if (const int32_t flushed = flush(writer); flushed < 0) return flushed;
    // The block, written out, serves as the scratch that copies the archive
    // from the temporary where the file turns out to be written in place.
    int32_t status = bundled::resizeForOverwrite(&writer->pending.bytes, kBlock);
    uint8_t* scratch = nullptr;
    if (status >= 0) status = qstd_vector8_getBegin_inline(&writer->pending.bytes, &scratch);
    if (status >= 0) status = commitOutput(*outputOf(writer), scratch, kBlock);
    // A release that fails once the archive is in reports it.
    const int32_t released = release(writer, status < 0 ? status : qarca_fileOpenFailed);
    if (status >= 0 && released < 0) status = released;
    return status < 0 ? status : 0;
}

}  // namespace
}  // namespace dizarev::file

using namespace dizarev;
using namespace dizarev::file;

extern "C" {

int32_t qarca_archiveFileSave_construct(qarca_archiveFileSave* writer) {
    *writer = qarca_archiveFileSave{};
    writer->road = qarca_fileRoadNone;
    writer->status = qarca_fileOpenFailed;
    return qstd_vector8_construct(&writer->pending.bytes, 0);
}

int32_t qarca_archiveFileSave_destruct(qarca_archiveFileSave* writer) {
    const int32_t released = release(writer, qarca_fileOpenFailed);
    const int32_t destructed = qstd_vector8_destruct(&writer->pending.bytes);
    return released < 0 ? released : destructed;
}

int32_t qarca_archiveFileSave_openFilename(qarca_archiveFileSave* writer, const qarca_TCHAR* path) {
    return openPath(writer, path);
}

int32_t qarca_archiveFileSave_openFilenameUtf8(qarca_archiveFileSave* writer, const char* path) {
    return openPath(writer, path);
}

int32_t qarca_archiveFileSave_getRoad(const qarca_archiveFileSave* writer, int32_t* road) {
    *road = writer->road;
    return 0;
}

int32_t qarca_archiveFileSave_appendObject(qarca_archiveFileSave* writer, const qarca_archiveObjectSave* object) {
    return file::appendObject(writer, object);
}

int32_t qarca_archiveFileSave_appendElements(qarca_archiveFileSave* writer, const uint8_t* bytes, int32_t size) {
    return file::appendElements(writer, bytes, size);
}

int32_t qarca_archiveFileSave_getSize(const qarca_archiveFileSave* writer, int64_t* size) {
    int64_t pending = 0;
    const int32_t status = writer->output != nullptr ? pendingSize(writer, pending) : 0;
    *size = writer->written + pending;
    return status < 0 ? status : 0;
}

int32_t qarca_archiveFileSave_commit(qarca_archiveFileSave* writer) { return file::commit(writer); }

int32_t qarca_archiveFileSave_abandon(qarca_archiveFileSave* writer) {
    release(writer, qarca_fileOpenFailed);
    return 0;
}

#define DIZAREV_ARCHIVE_FILE_SAVE_SHIM(suffix, tag)                                                 \
    DIZAREV_PER_ELEMENT                                                                                 \
    int32_t qarca_archiveFileSave_byValue_##suffix(qarca_archiveFileSave* writer,                  \
                                                   const ElementOfTag<tag>::Value* value) {       \
        return file::saveElement<ElementOfTag<tag>>(writer, *value);                               \
    }
QARCA_TAGGED_TYPES(DIZAREV_ARCHIVE_FILE_SAVE_SHIM)

}  // extern "C"

// Reading an archive file element by element, in a buffer that holds the
// bytes not yet taken: a fixed block, or the largest element once one is
// larger. Each element is verified by the library's one verifier before it
// is handed out.
#include <cstring>

#include "dizarev/codec.hpp"
#include "dizarev_archive_file_load.h"
#include "os/file_stream.hpp"

namespace dizarev::file {
namespace {

// Big enough that the reads of the system, not the calls, set the pace.
constexpr int64_t kBlock = int64_t{1} << 20;
// Elements stay below 2 GiB: their bytes are counted as int32 everywhere.
constexpr uint32_t kLargestElement = INT32_MAX;

int64_t position(const qarca_archiveFileLoad* reader) { return reader->bufferOffset + reader->taken; }

void closeFile(qarca_archiveFileLoad* reader) {
    if (reader->owned && reader->file != kNoFile) closeStream(reader->file);
    reader->file = kNoFile;
    reader->owned = 0;
    reader->status = qarca_fileOpenFailed;
}

// A buffer of size bytes holding the bytes not yet taken, from its start.
int32_t regrow(qarca_archiveFileLoad* reader, int64_t size) {
    void* block = nullptr;
    const int32_t status = qsys_memory_alloc_internal(size, &block);
    if (status < 0) return status;
    auto* bytes = static_cast<uint8_t*>(block);
    const int64_t kept = reader->filled - reader->taken;
    if (kept > 0) std::memcpy(bytes, reader->buffer + reader->taken, static_cast<size_t>(kept));
    qsys_memory_free_internal(reader->buffer);
    reader->buffer = bytes;
    reader->capacity = size;
    reader->bufferOffset += reader->taken;
    reader->filled = kept;
    reader->taken = 0;
    return status;
}

void compact(qarca_archiveFileLoad* reader) {
    const int64_t kept = reader->filled - reader->taken;
    if (kept > 0) std::memmove(reader->buffer, reader->buffer + reader->taken, static_cast<size_t>(kept));
    reader->bufferOffset += reader->taken;
    reader->filled = kept;
    reader->taken = 0;
}

// Reads until `need` bytes lie past those taken, or the file ends short of
// them; 0, or the failure of a read or of the memory. The buffer grows to a
// large element's size at once only where a regular file holds its bytes;
// elsewhere (a stream, a length word past the end) it doubles only once the
// bytes that arrived fill it, so that a length word alone never costs
// memory the file does not back.
int32_t fill(qarca_archiveFileLoad* reader, int64_t need) {
    while (reader->filled - reader->taken < need) {
        if (reader->capacity - reader->taken < need) {
            const bool backed = reader->fileSize >= 0 && position(reader) + need <= reader->fileSize;
            const bool full = reader->taken == 0 && reader->filled == reader->capacity;
            if (reader->capacity >= need || !(backed || full)) {
                compact(reader);
            } else {
                const int64_t size = backed || 2 * reader->capacity >= need ? need : 2 * reader->capacity;
                if (const int32_t grown = regrow(reader, size); grown < 0) return grown;
            }
        }
        const int64_t wanted =
            (need < reader->capacity - reader->taken ? need : reader->capacity - reader->taken) -
            (reader->filled - reader->taken);
        const int64_t got =
            readStream(reader->file, reader->buffer + reader->filled, wanted, reader->capacity - reader->filled);
        if (got < 0) return qarca_fileReadIncomplete;
        reader->filled += got;
        if (got < wanted) return 0;  // the file ended
    }
    return 0;
}

// A failure kept, to be returned again by every later take.
int32_t stop(qarca_archiveFileLoad* reader, int32_t status, int64_t* at) {
    reader->status = status;
    if (at != nullptr) *at = position(reader);
    return status;
}

// The reader on file, the magic read and tested; on a failure, closed.
int32_t start(qarca_archiveFileLoad* reader, intptr_t file, bool owned) {
    reader->file = file;
    reader->owned = owned ? 1 : 0;
    reader->status = 0;
    // Positions count from the first element: the magic lies before it.
    reader->bufferOffset = -int64_t{codec::kMagicSize};
    reader->taken = 0;
    reader->filled = 0;
    const int64_t size = measureStream(file);
    reader->fileSize = size < 0 ? -1 : size - int64_t{codec::kMagicSize};
    int32_t status = 0;
    if (reader->capacity < kBlock) status = regrow(reader, kBlock);
    if (status >= 0) status = fill(reader, codec::kMagicSize);
    if (status >= 0 && codec::matchMagic(reader->buffer, static_cast<size_t>(reader->filled)) != codec::kMagicSize)
        status = qarca_bufferNotArchive;
    if (status < 0) {
        closeFile(reader);
        return status;
    }
    reader->taken = codec::kMagicSize;
    return status;
}

int32_t openPath(qarca_archiveFileLoad* reader, const CallerPath& path) {
    closeFile(reader);
    reader->taken = 0;
    reader->filled = 0;
    const intptr_t file = openStream(path);
    if (file == kNoFile) return qarca_fileOpenFailed;
    return start(reader, file, true);
}

// Hands out the element at the front, whole in the buffer, once verified.
inline int32_t handOut(qarca_archiveFileLoad* reader, uint32_t length, qarca_archiveObjectLoad* element, int64_t* at) {
    const uint8_t* first = reader->buffer + reader->taken;
    uint32_t checked = 0;
    if (codec::checkElement(first, length, checked) < 0) return stop(reader, qarca_elementMalformed, at);
    element->begin = first;
    element->cursor = first;
    if (at != nullptr) *at = position(reader);
    reader->taken += length;
    return 0;
}

int32_t take(qarca_archiveFileLoad* reader, qarca_archiveObjectLoad* element, int64_t* at) {
    // Most elements lie whole in the buffer already: no read, no growth.
    const int64_t ready = reader->filled - reader->taken;
    if (reader->status == 0 && ready >= codec::kHeaderSize) {
        const uint32_t length = codec::getHeader(reader->buffer + reader->taken).length;
        if (length >= codec::kHeaderSize && length <= ready)
            return handOut(reader, length, element, at);
    }
    if (reader->status != 0) return stop(reader, reader->status, at);
    if (int32_t status = fill(reader, codec::kHeaderSize); status < 0) return stop(reader, status, at);
    const int64_t held = reader->filled - reader->taken;
    if (held == 0) return stop(reader, qarca_endOfData, at);
    if (held < codec::kHeaderSize) return stop(reader, qarca_elementMalformed, at);
    const uint32_t length = codec::getHeader(reader->buffer + reader->taken).length;
    if (length < codec::kHeaderSize || length > kLargestElement)
        return stop(reader, qarca_elementMalformed, at);
    if (int32_t status = fill(reader, length); status < 0) return stop(reader, status, at);
    if (reader->filled - reader->taken < length) return stop(reader, qarca_elementMalformed, at);
    return handOut(reader, length, element, at);
}

}  // namespace
}  // namespace dizarev::file

using namespace dizarev::file;

extern "C" int32_t qarca_archiveFileLoad_construct(qarca_archiveFileLoad* reader) {
    *reader = qarca_archiveFileLoad{};
    reader->fileSize = -1;
    reader->file = kNoFile;
    reader->status = qarca_fileOpenFailed;
    return 0;
}

extern "C" int32_t qarca_archiveFileLoad_destruct(qarca_archiveFileLoad* reader) {
    closeFile(reader);
    qsys_memory_free_internal(reader->buffer);
    reader->buffer = nullptr;
    reader->capacity = 0;
    reader->taken = 0;
    reader->filled = 0;
    return 0;
}

extern "C" int32_t qarca_archiveFileLoad_openFilename(qarca_archiveFileLoad* reader, const qarca_TCHAR* path) {
    return openPath(reader, path);
}

extern "C" int32_t qarca_archiveFileLoad_openFilenameUtf8(qarca_archiveFileLoad* reader, const char* path) {
    return openPath(reader, path);
}

extern "C" int32_t qarca_archiveFileLoad_openFile(qarca_archiveFileLoad* reader, qarca_nativeFile file) {
    closeFile(reader);
    return start(reader, fromNative(file), false);
}

extern "C" int32_t qarca_archiveFileLoad_popFrontArchiveObjectLoad(qarca_archiveFileLoad* reader,
                                                                   qarca_archiveObjectLoad* element,
                                                                   int64_t* position) {
    return take(reader, element, position);
}

extern "C" int32_t qarca_archiveFileLoad_getUntaken(const qarca_archiveFileLoad* reader, const uint8_t** first,
                                                    int64_t* count) {
    *count = reader->filled - reader->taken;
    *first = *count > 0 ? reader->buffer + reader->taken : nullptr;
    return 0;
}

extern "C" int32_t qarca_archiveFileLoad_getPosition(const qarca_archiveFileLoad* reader, int64_t* position) {
    *position = dizarev::file::position(reader);
    return 0;
}

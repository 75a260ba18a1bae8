// The library's save handles as the tool owns them: it calls the type
// table's C saves and the raw field primitives on them, so it keeps C
// handles of its own rather than borrowing those of the C++ interface.
#pragma once

#include <cstdint>
#include <span>

#include "dizarev.hpp"

namespace dizarev::cli {

// A C handle constructed in place (its address never changes: the bytes of
// a small vector may live inside it) and destructed once, if it was made.
template <class H, int32_t (*Construct)(H*), int32_t (*Destruct)(H*)>
class SaveHandle {
public:
    SaveHandle() noexcept : made_(Construct(&handle_)) {}
    ~SaveHandle() {
        // A failed construct releases what it made.
        if (made_ >= 0) (void)Destruct(&handle_);
    }
    SaveHandle(const SaveHandle&) = delete;
    SaveHandle& operator=(const SaveHandle&) = delete;

    // The construct's status: nothing else may be called on a handle that failed it.
    Status made() const noexcept { return Status(made_); }
    H* get() noexcept { return &handle_; }
    const H* get() const noexcept { return &handle_; }

protected:
    H handle_{};

private:
    int32_t made_;
};

// An object buffer: elements and raw fields, without the magic.
class ObjectBuffer
    : public SaveHandle<qarca_archiveObjectSave, qarca_archiveObjectSave_construct, qarca_archiveObjectSave_destruct> {
public:
    // The bytes in place, valid until the buffer next changes.
    Result<std::span<const uint8_t>> bytes() const noexcept {
        const uint8_t* first = nullptr;
        const uint8_t* last = nullptr;
        const Status status(qstd_vector8_getBeginEndConst(&handle_.bytes, &first, &last));
        if (!status) return status;
        return Result<std::span<const uint8_t>>(std::span<const uint8_t>(first, last), status);
    }
    Status clear() noexcept { return Status(qstd_vector8_resize(&handle_.bytes, 0)); }
};

// A whole archive in memory: the magic, then elements.
class ArchiveBuffer : public SaveHandle<qarca_archiveSave, qarca_archiveSave_construct, qarca_archiveSave_destruct> {
public:
    // The bytes, magic included, valid until the archive next changes.
    Result<std::span<const uint8_t>> bytes() const noexcept {
        const uint8_t* first = nullptr;
        int32_t size = 0;
        const Status status(qarca_archiveSave_getBuffer(&handle_, &first, &size));
        if (!status) return status;
        return Result<std::span<const uint8_t>>(std::span<const uint8_t>(first, static_cast<size_t>(size)), status);
    }
    Status append(const ObjectBuffer& object) noexcept {
        return Status(qarca_archiveSave_appendObject(&handle_, object.get()));
    }
};

}  // namespace dizarev::cli

/** @file
 *  ArchiveSave: an archive being written, stored to a file. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_ARCHIVE_SAVE_HPP
#define DIZAREV_ARCHIVE_SAVE_HPP

#include "object_save.hpp"
#include "detail/paths.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

namespace detail {
/** The store of bytes (an archive, magic included) through the file writer:
 *  open at name, its elements appended in one call, commit. The status of
 *  the first step that fails (errno kept as it left it), or of the release. */
template <class Unit>
int32_t storeBytes(const uint8_t* bytes, size_t size, const Unit* name) noexcept {
    qarca_archiveFileSave writer;
    int32_t status = qarca_archiveFileSave_construct(&writer);
    if (status < 0) return status;
    if constexpr (std::is_same_v<Unit, PathChar>) status = qarca_archiveFileSave_openFilename(&writer, name);
    else status = qarca_archiveFileSave_openFilenameUtf8(&writer, name);
    if (status >= 0 && size > codec::kMagicSize)
        status = qarca_archiveFileSave_appendElements(&writer, bytes + codec::kMagicSize,
                                                      static_cast<int32_t>(size - codec::kMagicSize));
    if (status >= 0) status = qarca_archiveFileSave_commit(&writer);
    const int error = errno;
    const int32_t released = qarca_archiveFileSave_destruct(&writer);
    errno = error;
    return status < 0 || released >= 0 ? status : released;
}
}  // namespace detail

/** A whole archive in memory: the magic, then elements. Owns its bytes,
 *  which every save writes in place. */
class ArchiveSave : public detail::Saves<ArchiveSave> {
public:
    /** An archive of the 4 magic bytes; qstd_statusOutOfMemory when no
     *  storage is had. */
    static Result<ArchiveSave> create() noexcept {
        ArchiveSave archive;
        const int32_t status = archive.buffer_.append(codec::kMagic.data(), codec::kMagicSize);
        if (status < 0) return Status(status);
        return Result<ArchiveSave>(std::move(archive));
    }
    /** A copy of a C archive's bytes, magic included (its begin and size
     *  queries, one copy); their failure, or qstd_statusOutOfMemory. */
    static Result<ArchiveSave> copyOf(const qarca_archiveSave& source) noexcept {
        const uint8_t* first = nullptr;
        int32_t size = 0;
        int32_t status = qstd_vector8_getBeginConst_inline(&source.bytes, &first);
        if (status >= 0) status = qstd_vector8_getSize_inline(&source.bytes, &size);
        if (status < 0) return Status(status);
        ArchiveSave archive;
        status = archive.buffer_.append(first, static_cast<size_t>(size));
        if (status < 0) return Status(status);
        return Result<ArchiveSave>(std::move(archive));
    }

    /** Appends all bytes of object, in one copy. */
    Status append(const ObjectSave& object) noexcept {
        return Status(buffer_.append(object.buffer_.data(), object.buffer_.size()));
    }

    /** Appends the elements (the bytes after the magic) to a C archive, in
     *  one copy (its size query, one resize, its begin query); a failure of
     *  those is the status, with archive as it was. */
    Status appendTo(qarca_archiveSave* archive) const noexcept {
        const size_t size = buffer_.size();
        if (size <= codec::kMagicSize) return Status();
        return Status(detail::appendToVector(&archive->bytes, buffer_.data() + codec::kMagicSize,
                                             size - codec::kMagicSize));
    }

    /** Replaces the file at path with the archive, by the store's rules and
     *  with its promise (the library's file writer: open, the elements in
     *  one append, commit; openFilename on Windows, openFilenameUtf8 with
     *  the path's bytes elsewhere). A failure names the path and the
     *  system's reason. */
    Status store(const std::filesystem::path& path) const {
        int error = 0;
        Status status = detail::withSystemPath(
            path, error, [&](const auto* name) { return detail::storeBytes(buffer_.data(), buffer_.size(), name); });
        if (status.ok()) return status;
        return detail::aboutFile(std::move(status), path, error);
    }

private:
    friend class detail::Saves<ArchiveSave>;
    ArchiveSave() noexcept = default;
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_ARCHIVE_SAVE_HPP

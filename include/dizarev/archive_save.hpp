/** @file
 *  ArchiveSave: an archive being written, stored to a file. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_ARCHIVE_SAVE_HPP
#define DIZAREV_ARCHIVE_SAVE_HPP

#include "object_save.hpp"
#include "detail/paths.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

/** A whole archive in memory: the magic, then elements. Owns its bytes. */
class ArchiveSave : public detail::Saves<ArchiveSave, detail::ArchiveSide>,
                    public detail::Lifecycle<ArchiveSave, qarca_archiveSave, &qarca_archiveSave_construct,
                                             &qarca_archiveSave_constructCopy, &qarca_archiveSave_assign,
                                             &qarca_archiveSave_destruct> {
    friend Owner;

public:
    /** Appends all bytes of object (appendObject). */
    Status append(const ObjectSave& object) noexcept {
        return Status(qarca_archiveSave_appendObject(handle(), object.handle()));
    }

    /** The bytes, magic included (getBuffer), valid until the archive next changes. */
    Result<std::span<const uint8_t>> bytes() const& noexcept DIZAREV_LIFETIMEBOUND {
        const uint8_t* first = nullptr;
        int32_t count = 0;
        Status status(qarca_archiveSave_getBuffer(handle(), &first, &count));
        if (!status) return status;
        return Result<std::span<const uint8_t>>(std::span<const uint8_t>(first, static_cast<size_t>(count)),
                                                std::move(status));
    }
    /** None of a temporary archive, whose bytes go with it. */
    void bytes() const&& = delete;
    /** The size, magic included (getSize). */
    Result<int32_t> size() const noexcept {
        return detail::produce<int32_t>([&](int32_t& n) { return Status(qarca_archiveSave_getSize(handle(), &n)); });
    }

    /** Replaces the file at path with the archive (storeFilenameUtf8 with the
     *  path's bytes on POSIX, storeFilename on Windows). A failure names the
     *  path and the system's reason. */
    Status store(const std::filesystem::path& path) const {
        int error = 0;
        Status status = detail::withSystemPath(path, error, [&](const auto* name) { return detail::storeFile(handle(), name); });
        return detail::aboutFile(std::move(status), path, error);
    }

private:
    friend class detail::Saves<ArchiveSave, detail::ArchiveSide>;
    ArchiveSave() noexcept = default;

    /** A framed struct: its element made in a buffer of its own, then appended. */
    template <class T>
    Status saveFramed(const T& value) {
        auto object = ObjectSave::create();
        if (!object) return object.status();
        if (Status saved = object->save(value); !saved) return saved;
        return append(*object);
    }
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_ARCHIVE_SAVE_HPP

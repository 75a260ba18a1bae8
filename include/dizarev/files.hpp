/** @file
 *  LoadedArchive and loadArchive: a whole archive file in memory, verified
 *  before it is walked. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_FILES_HPP
#define DIZAREV_FILES_HPP

#include "archive_load.hpp"
#include "vectors.hpp"
#include "detail/paths.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

// ---- files ----------------------------------------------------------------------

namespace detail {

/** Reads the whole file at path into bytes (loadFilenameUtf8 with the path's
 *  bytes on POSIX, loadFilename on Windows), which keeps its storage when it
 *  has room, then a view over them in place, verified first when asked.
 *  Failures name the path, with the system's reason for the file system's. */
inline Result<ArchiveLoad> loadInto(const std::filesystem::path& path, ByteVector& bytes, bool verify) {
    qarca_archiveLoad loaded{};
    int error = 0;
    Status status =
        withSystemPath(path, error, [&](const auto* name) { return loadFile(&loaded, bytes.handle(), name); });
    if (!status) return aboutFile(std::move(status), path, error);
    auto view = verify ? ArchiveLoad::over(bytes) : ArchiveLoad::over(bytes, unverified);
    if (!view) return aboutFile(view.status(), path, 0);
    return Result<ArchiveLoad>(*view, std::move(status));
}

}  // namespace detail

/** An archive file's bytes and a view over them. The bytes live on the heap
 *  with their handle, so the view stays valid when this moves; a temporary
 *  one gives no view. */
class LoadedArchive {
public:
    /** Views point into what this owns (see Result::operator->). */
    using OwnsViewedBytes = void;

    /** @{ */
    /** The view over the bytes, on the first element until it is walked. */
    ArchiveLoad& view() & noexcept DIZAREV_LIFETIMEBOUND { return view_; }
    const ArchiveLoad& view() const& noexcept DIZAREV_LIFETIMEBOUND { return view_; }
    void view() const&& = delete;
    /** @} */
    /** @{ */
    /** The file's bytes. */
    const ByteVector& bytes() const& noexcept DIZAREV_LIFETIMEBOUND { return bytes_; }
    void bytes() const&& = delete;
    /** @} */

private:
    friend Result<LoadedArchive> loadArchive(const std::filesystem::path& path);
    friend Result<LoadedArchive> loadArchive(const std::filesystem::path& path, Unverified);
    LoadedArchive(ByteVector bytes, ArchiveLoad view) noexcept : bytes_(std::move(bytes)), view_(view) {}

    /** The file into a new byte vector (loadInto). */
    static Result<LoadedArchive> open(const std::filesystem::path& path, bool verify) {
        auto bytes = ByteVector::create();
        if (!bytes) return bytes.status();
        auto view = detail::loadInto(path, *bytes, verify);
        if (!view) return view.status();
        return Result<LoadedArchive>(LoadedArchive(std::move(*bytes), *view), view.status());
    }

    ByteVector bytes_;
    ArchiveLoad view_;
};

/** Reads the whole file at path (loadFilenameUtf8 with the path's bytes on
 *  POSIX, loadFilename on Windows) into a new byte vector and verifies it
 *  (verifyBuffer) before the view is handed out. */
inline Result<LoadedArchive> loadArchive(const std::filesystem::path& path) { return LoadedArchive::open(path, true); }

/** The same without verification: for files this program wrote. */
inline Result<LoadedArchive> loadArchive(const std::filesystem::path& path, Unverified) {
    return LoadedArchive::open(path, false);
}

/** The same into a byte vector the caller keeps: its storage is reused when
 *  it has room (no new pages for a file no larger than the last), and the
 *  view, over kept in place, is valid until kept next changes. */
inline Result<ArchiveLoad> loadArchive(const std::filesystem::path& path, ByteVector& kept DIZAREV_LIFETIMEBOUND) {
    return detail::loadInto(path, kept, true);
}

/** The same without verification. */
inline Result<ArchiveLoad> loadArchive(const std::filesystem::path& path, ByteVector& kept DIZAREV_LIFETIMEBOUND,
                                       Unverified) {
    return detail::loadInto(path, kept, false);
}

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_FILES_HPP

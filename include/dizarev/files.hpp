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

    /** loadFilename into a new byte vector, then the bytes in place (begin and
     *  size queries) to verify them and to know where they end. Failures name
     *  the path. */
    static Result<LoadedArchive> open(const std::filesystem::path& path, bool verify) {
        auto bytes = ByteVector::create();
        if (!bytes) return bytes.status();
        ArchiveLoad view;
        int error = 0;
        Status status = detail::withSystemPath(
            path, error, [&](const auto* name) { return detail::loadFile(&view.view_, bytes->handle(), name); });
        if (!status) return detail::aboutFile(std::move(status), path, error);
        const auto content = std::as_const(*bytes).span();
        if (!content) return content.status();
        if (verify) {
            if (Status verified = verifyArchive(*content); !verified)
                return detail::aboutFile(std::move(verified), path, 0);
        }
        view.end_ = content->data() + content->size();
        view.checked_ = verify;
        return Result<LoadedArchive>(LoadedArchive(std::move(*bytes), view), std::move(status));
    }

    ByteVector bytes_;
    ArchiveLoad view_;
};

/** Reads the whole file at path (loadFilenameUtf8 with the path's bytes on
 *  POSIX, loadFilename on Windows) and verifies it (verifyBuffer) before the view is handed out. */
inline Result<LoadedArchive> loadArchive(const std::filesystem::path& path) { return LoadedArchive::open(path, true); }

/** The same without verification: for files this program wrote. */
inline Result<LoadedArchive> loadArchive(const std::filesystem::path& path, Unverified) {
    return LoadedArchive::open(path, false);
}

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_FILES_HPP

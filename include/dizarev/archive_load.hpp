/** @file
 *  ArchiveLoad: a bounded read view over a whole archive. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_ARCHIVE_LOAD_HPP
#define DIZAREV_ARCHIVE_LOAD_HPP

#include "object_load.hpp"
#include "archive_save.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

/** A read view over a whole archive, from its first element on, bounded by
 *  the end of its bytes. Owns nothing. */
class ArchiveLoad : public detail::LoadView<detail::ArchiveSide> {
public:
    /** The empty view: at its end. */
    ArchiveLoad() noexcept = default;

    /** A view over an archive from outside, verified first (verifyBuffer,
     *  then setBuffer): its failure, with the position, otherwise. */
    static Result<ArchiveLoad> over(std::span<const uint8_t> bytes) noexcept {
        if (Status status = verifyArchive(bytes); !status) return status;
        auto view = over(bytes, unverified);
        if (view) view->checked_ = true;
        return view;
    }
    /** The same without verification (setBuffer alone). Fewer than 4 bytes
     *  hold no archive: qarca_bufferNotArchive before any call. */
    static Result<ArchiveLoad> over(std::span<const uint8_t> bytes, Unverified) noexcept {
        const auto size = detail::count32(bytes.size());
        if (!size) return Status(qstd_statusSizeOverflow);
        if (*size < 4) return Status(qarca_bufferNotArchive);
        ArchiveLoad view;
        Status status(qarca_archiveLoad_setBuffer(&view.view_, bytes.data()));
        if (!status) return status;
        view.end_ = bytes.data() + bytes.size();
        return Result<ArchiveLoad>(view, std::move(status));
    }
    /** A view over an archive's bytes (over(bytes, unverified)), not
     *  verified: appended objects can hold anything, and each element is
     *  verified before it is loaded. Valid until the archive next changes. */
    static Result<ArchiveLoad> over(const ArchiveSave& archive DIZAREV_LIFETIMEBOUND) noexcept {
        return over(*archive.bytes(), unverified);
    }
    /** No view over a temporary: its bytes would go at the end of the statement. */
    using LoadView::over;

    /** Takes the next element as an object view bounded by its length word
     *  (popFrontArchiveObjectLoad); qarca_endOfData when it does not lie
     *  before the end. */
    Result<ObjectLoad> next() noexcept {
        uint32_t length = 0;
        if (Status fits = detail::wholeElement(cursor(), end_, length); !fits) return fits;
        qarca_archiveObjectLoad element{};
        (void)qarca_archiveLoad_popFrontArchiveObjectLoad(&view_, &element);  // always 0
        return ObjectLoad(element, element.cursor + length, checked_);
    }
    /** The next element header, the view left where it is. */
    Result<Preamble> peek() const noexcept {
        return ObjectLoad(qarca_archiveObjectLoad{cursor(), cursor()}, end_).peek();
    }

private:
    friend class LoadedArchive;  // which sets a view over the file it loads
};


}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_ARCHIVE_LOAD_HPP

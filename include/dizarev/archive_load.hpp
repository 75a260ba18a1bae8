/** @file
 *  ArchiveLoad: a bounded read view over a whole archive. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_ARCHIVE_LOAD_HPP
#define DIZAREV_ARCHIVE_LOAD_HPP

#include "object_load.hpp"
#include "archive_save.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

/** A read view over a whole archive, from its first element on, bounded by
 *  the end of its bytes; each element is checked as verification checks one
 *  before it is read. Owns nothing. */
class ArchiveLoad : public detail::LoadView<detail::ArchiveSide> {
public:
    /** The empty view: at its end. */
    ArchiveLoad() noexcept = default;

    /** A view over an archive from outside, verified first (verifyBuffer):
     *  its failure, with the position, otherwise. */
    static Result<ArchiveLoad> over(std::span<const uint8_t> bytes) noexcept {
        if (Status status = verifyArchive(bytes); !status) return status;
        return over(bytes, unverified);
    }
    /** The same without verification (setBuffer alone): every element is
     *  still checked as it is read. Fewer than 4 bytes hold no archive. */
    static Result<ArchiveLoad> over(std::span<const uint8_t> bytes, Unverified) noexcept {
        if (!detail::count32(bytes.size())) return Status(qstd_statusSizeOverflow);
        if (codec::matchMagic(bytes.data(), bytes.size()) != codec::kMagicSize) return Status(qarca_bufferNotArchive);
        return at(bytes);
    }
    /** A view over the archive a stand-in byte vector holds (a loaded file,
     *  say), in place, verified first; valid until the vector next changes. */
    static Result<ArchiveLoad> over(const qstd_vector8& bytes DIZAREV_LIFETIMEBOUND) noexcept {
        return inVector(bytes, true);
    }
    /** The same without verification. */
    static Result<ArchiveLoad> over(const qstd_vector8& bytes DIZAREV_LIFETIMEBOUND, Unverified) noexcept {
        return inVector(bytes, false);
    }
    /** @{ */
    /** The same over an owned byte vector's bytes. */
    static Result<ArchiveLoad> over(const ByteVector& bytes DIZAREV_LIFETIMEBOUND) noexcept {
        return over(*bytes.handle());
    }
    static Result<ArchiveLoad> over(const ByteVector& bytes DIZAREV_LIFETIMEBOUND, Unverified) noexcept {
        return over(*bytes.handle(), unverified);
    }
    /** @} */
    /** A view over an archive's bytes (this program's own, so not verified:
     *  appended objects can hold anything, and each element is checked as it
     *  is read); valid until the archive next changes. Bytes without the
     *  magic: qarca_saveBufferNotArchive, as assignFromSave. */
    static Result<ArchiveLoad> over(const ArchiveSave& archive DIZAREV_LIFETIMEBOUND) noexcept {
        auto bytes = archive.bytes();
        if (!bytes) return bytes.status();
        return saved(*bytes);
    }
    /** The same over a C archive's bytes in place (its byte vector's begin
     *  and size queries), without a copy. */
    static Result<ArchiveLoad> over(const qarca_archiveSave& archive DIZAREV_LIFETIMEBOUND) noexcept {
        std::span<const uint8_t> bytes;
        if (const int32_t status = detail::bytesOf(archive.bytes, bytes); status < 0) return Status(status);
        return saved(bytes);
    }
    /** No view over a temporary: its bytes would go at the end of the statement. */
    using LoadView::over;

    /** Takes the next element as an object view bounded by its length word
     *  (popFrontArchiveObjectLoad); qarca_endOfData at the end,
     *  qarca_elementMalformed (and the view left where it is) for an element
     *  verification would refuse. */
    Result<ObjectLoad> next() noexcept {
        codec::ElementRef element;
        if (const int32_t status = takeElement(element); status < 0) return statusOf(status);
        return ObjectLoad(qarca_archiveObjectLoad{element.start, element.start}, element.start + element.header.length);
    }
    /** The next element header, the view left where it is. */
    Result<Preamble> peek() const noexcept {
        return ObjectLoad(qarca_archiveObjectLoad{cursor(), cursor()}, end_).peek();
    }

private:
    /** On the first element of an archive's bytes, whose magic was matched. */
    static ArchiveLoad at(std::span<const uint8_t> bytes) noexcept {
        ArchiveLoad view;
        view.view_.begin = bytes.data() + codec::kMagicSize;
        view.view_.cursor = view.view_.begin;
        view.end_ = bytes.data() + bytes.size();
        return view;
    }
    static Result<ArchiveLoad> saved(std::span<const uint8_t> bytes) noexcept {
        if (codec::matchMagic(bytes.data(), bytes.size()) != codec::kMagicSize)
            return Status(qarca_saveBufferNotArchive);
        return at(bytes);
    }
    static Result<ArchiveLoad> inVector(const qstd_vector8& vector, bool verify) noexcept {
        std::span<const uint8_t> bytes;
        if (const int32_t status = detail::bytesOf(vector, bytes); status < 0) return Status(status);
        return verify ? over(bytes) : over(bytes, unverified);
    }
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_ARCHIVE_LOAD_HPP

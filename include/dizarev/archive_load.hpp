/** @file
 *  ArchiveLoad: a bounded read view over a whole archive. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_ARCHIVE_LOAD_HPP
#define DIZAREV_ARCHIVE_LOAD_HPP

#include "object_load.hpp"
#include "archive_save.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

class LoadedArchive;
namespace detail {
Result<LoadedArchive> openArchive(const std::filesystem::path& path, bool verify);
}

/** A read view over a whole archive, from its first element on, bounded by
 *  the end of its bytes. Owns nothing. */
class ArchiveLoad : public detail::Loads<ArchiveLoad, detail::ArchiveSide> {
public:
    /** A position kept apart from the bytes, carried back with restore(). */
    using Bookmark = detail::Mark<qarca_archiveLoad, &qarca_archiveLoad_constructCopy, &qarca_archiveLoad_assign>;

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
    /** A view over an archive's bytes (assignFromSave, then its size), not
     *  verified: appended objects can hold anything, and each element is
     *  verified before it is loaded. Valid until the archive next changes. */
    static Result<ArchiveLoad> over(const ArchiveSave& archive DIZAREV_LIFETIMEBOUND) noexcept {
        ArchiveLoad view;
        Status status(qarca_archiveLoad_assignFromSave(&view.view_, archive.handle()));
        if (!status) return status;
        auto size = archive.size();
        if (!size) return size.status();
        view.end_ = view.view_.begin + (*size - 4);
        return Result<ArchiveLoad>(view, std::move(status));
    }
    /** @{ */
    /** No view over a temporary: its bytes would go at the end of the statement. */
    template <detail::TemporaryOwner R>
    static void over(R&&) = delete;
    template <detail::TemporaryOwner R>
    static void over(R&&, Unverified) = delete;
    /** @} */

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

    /** Element bytes taken so far (getPosition). */
    int32_t position() const noexcept {
        int32_t taken = 0;
        (void)qarca_archiveLoad_getPosition(&view_, &taken);  // always 0
        return taken;
    }
    /** Whether every element has been taken. */
    bool atEnd() const noexcept { return detail::left(cursor(), end_) == 0; }

    /** The position, to come back to with restore(). */
    Bookmark bookmark() const noexcept { return Bookmark::of(view_); }
    /** Moves back to a bookmark's position (elements are verified one by
     *  one from there: a bookmark of other bytes may stand anywhere). */
    void restore(const Bookmark& mark) noexcept {
        mark.applyTo(view_);
        checked_ = false;
    }

    /** @{ */
    /** The elements from the position on, for range-for; the view itself
     *  does not move. */
    ElementIterator begin() const noexcept;
    std::default_sentinel_t end() const noexcept { return {}; }
    /** @} */

    /** @{ */
    /** The C view, for the C functions; the mutable one may move anywhere, so
     *  the view verifies each element it loads from then on. */
    qarca_archiveLoad* handle() noexcept {
        checked_ = false;
        return &view_;
    }
    const qarca_archiveLoad* handle() const noexcept { return &view_; }
    /** @} */
    /** @{ */
    /** The next element's first byte, and the end of the bytes. */
    const uint8_t* cursor() const noexcept { return view_.cursor; }
    const uint8_t* limit() const noexcept { return end_; }
    /** @} */

private:
    friend class detail::Loads<ArchiveLoad, detail::ArchiveSide>;
    friend Result<LoadedArchive> detail::openArchive(const std::filesystem::path&, bool);
    void skip(uint32_t length) noexcept { view_.cursor += length; }

    qarca_archiveLoad view_{};
    const uint8_t* end_ = nullptr;
    bool checked_ = false;
};

template <class Derived, class Side>
template <class T>
Status detail::Loads<Derived, Side>::loadFramed(T& out) {
    uint32_t length = 0;
    if (Status fits = wholeElement(self().cursor(), self().limit(), length); !fits) return fits;
    const uint8_t* element = self().cursor();
    self().skip(length);
    const uint32_t tagWord = word(element);
    if ((tagWord & kReferenceBit) != 0) return Status(qarca_elementNotByValue);
    if ((tagWord & 0x7FFFu) != frameTag<T>()) return Status(qarca_elementTypeMismatch);
    // A framed payload is checked for framing only by the archive's
    // verification, and it is not always one run of elements: raw fields may
    // stand among them, also in the trailing fields of a newer version that
    // this reader skips. So each element in it is verified as it comes.
    ObjectLoad payload = ObjectLoad::over(std::span<const uint8_t>(element + kHeaderSize, length - kHeaderSize), unverified);
    return forEachField<T>([&](const auto& f) -> Status {
        auto& field = out.*(f.member);
        // Bytes of an older version of the struct end before its newer
        // trailing fields: an optional is then empty, a field with a default
        // takes it, and any other is missing.
        if (payload.atEnd()) {
            if constexpr (IsOptional<std::remove_cvref_t<decltype(field)>>::value) {
                field.reset();
                return Status();
            } else if constexpr (requires { f.fallback; }) {
                field = f.fallback;
                return Status();
            } else {
                return Status(qarca_endOfData);
            }
        }
        return payload.template take<true>(field);
    });
}

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_ARCHIVE_LOAD_HPP

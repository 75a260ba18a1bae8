/** @file
 *  ObjectLoad: a bounded read view over elements and raw fields. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_OBJECT_LOAD_HPP
#define DIZAREV_OBJECT_LOAD_HPP

#include "detail/loads.hpp"
#include "object_save.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

// ---- loading --------------------------------------------------------------------

/** An element header as readPreamble reports it. */
struct Preamble {
    bool isValue = false;  /**< the reference bit is clear */
    int32_t tag = 0;       /**< the low 15 bits */
    uint32_t length = 0;   /**< the whole element, header included */
};

class Element;
class ElementIterator;

namespace detail {

/** Rvalues that own what a view would point into: a temporary std::vector,
 *  string or owner. Views (spans, string_views) pass. */
template <class R>
concept TemporaryOwner = !std::is_lvalue_reference_v<R> && !std::ranges::borrowed_range<R>;

/** The bytes of a raw field of type T: a bool is one byte (00 or 01), every
 *  other field the bytes of its C type. */
template <class T>
inline constexpr size_t fieldSize = std::is_same_v<T, bool> ? 1 : sizeof(T);

}  // namespace detail

/** A read view over elements and raw fields, bounded by the end of its
 *  bytes: nothing is read past it (qarca_endOfData instead). Owns nothing. */
class ObjectLoad : public detail::Loads<ObjectLoad, detail::ObjectSide> {
public:
    /** A read position kept apart from the bytes, carried back with restore(). */
    using Bookmark = detail::Mark<qarca_archiveObjectLoad, &qarca_archiveObjectLoad_constructCopy,
                                  &qarca_archiveObjectLoad_assign>;

    /** The empty view: no bytes; every read is qarca_endOfData. */
    ObjectLoad() noexcept = default;
    /** The C view's bytes and position, which end at end; checked when the
     *  elements from the position on were verified as a whole (otherwise,
     *  and once the view may have left them, each element is verified before
     *  it is loaded). */
    ObjectLoad(const qarca_archiveObjectLoad& view, const uint8_t* end, bool checked = false) noexcept
        : view_(view), end_(end), checked_(checked) {}

    /** A view over a run of whole elements, verified first (verifyElements). */
    static Result<ObjectLoad> over(std::span<const uint8_t> bytes) noexcept {
        Status status = verifyElements(bytes);
        if (!status) return status;
        ObjectLoad view = over(bytes, unverified);
        view.checked_ = true;
        return Result<ObjectLoad>(view, std::move(status));
    }
    /** A view at the first of bytes, which are not verified (raw fields, say). */
    static ObjectLoad over(std::span<const uint8_t> bytes, Unverified) noexcept {
        return ObjectLoad(qarca_archiveObjectLoad{bytes.data(), bytes.data()}, bytes.data() + bytes.size());
    }
    /** A view over a buffer's bytes (this program's own, so not verified:
     *  raw fields can hold anything, and each element is verified before it
     *  is loaded); valid until the buffer next changes. */
    static Result<ObjectLoad> over(const ObjectSave& buffer DIZAREV_LIFETIMEBOUND) noexcept {
        auto bytes = buffer.bytes();
        if (!bytes) return bytes.status();
        return Result<ObjectLoad>(over(*bytes, unverified), bytes.status());
    }
    /** @{ */
    /** No view over a temporary: its bytes would go at the end of the statement. */
    template <detail::TemporaryOwner R>
    static void over(R&&) = delete;
    template <detail::TemporaryOwner R>
    static void over(R&&, Unverified) = delete;
    /** @} */

    /** @{ */
    /** Reads the next raw field (popFront); qarca_endOfData when it does not
     *  fit before the end. */
    template <FieldValue T>
    Status loadField(T& out) noexcept {
        if (detail::left(cursor(), end_) < detail::fieldSize<T>) return Status(qarca_endOfData);
        checked_ = false;  // past a raw field the cursor stands on no verified element
        return Status(detail::loadValue(FieldTraits<T>::load, &view_, out));
    }
    template <FieldValue T>
    Result<T> loadField() noexcept {
        return detail::produce<T>([&](T& value) { return loadField(value); });
    }
    /** @} */
    /** Reads out.size() bytes or 16-bit values into out. */
    template <detail::ArrayRange R>
    Status loadField(R&& out) noexcept {
        using E = std::remove_cv_t<std::ranges::range_value_t<R>>;
        const auto count = detail::count32(std::ranges::size(out));
        if (!count) return Status(qstd_statusSizeOverflow);
        if (detail::left(cursor(), end_) / sizeof(E) < std::ranges::size(out)) return Status(qarca_endOfData);
        checked_ = false;
        return Status(ArrayFieldTraits<E>::load(&view_, std::ranges::data(out), *count));
    }

    /** Reads the next element header and moves 8 bytes on; tests nothing but
     *  that the header lies before the end. The payload's elements, which
     *  verification does not look into, are then verified one by one. */
    Result<Preamble> readPreamble() noexcept {
        Result<Preamble> header = peek();
        if (header) {
            view_.cursor += detail::kHeaderSize;
            checked_ = false;
        }
        return header;
    }
    /** The next element header, the view left where it is. */
    Result<Preamble> peek() const noexcept {
        if (detail::left(cursor(), end_) < detail::kHeaderSize) return Status(qarca_endOfData);
        return detail::produce<Preamble>([&](Preamble& p) {
            qarca_archiveObjectLoad copy = view_;
            int32_t isValue = 0;
            Status status(qarca_archiveObjectLoad_readPreamble(&copy, &isValue, &p.tag, &p.length));
            p.isValue = isValue != 0;
            return status;
        });
    }
    /** The next element as a view of its own, bounded by its length word, and
     *  moves past it; qarca_endOfData when it does not lie before the end. */
    Result<ObjectLoad> next() noexcept {
        uint32_t length = 0;
        if (Status fits = detail::wholeElement(cursor(), end_, length); !fits) return fits;
        ObjectLoad element(qarca_archiveObjectLoad{cursor(), cursor()}, cursor() + length, checked_);
        skip(length);
        return element;
    }

    /** Bytes read since the view was set (cursor - begin). */
    int32_t position() const noexcept { return static_cast<int32_t>(view_.cursor - view_.begin); }
    /** Whether nothing is left before the end. */
    bool atEnd() const noexcept { return detail::left(cursor(), end_) == 0; }
    /** The read position, to come back to with restore(). */
    Bookmark bookmark() const noexcept { return Bookmark::of(view_); }
    /** Moves back to a bookmark's position (which may lie in a payload:
     *  elements are verified one by one from there). */
    void restore(const Bookmark& mark) noexcept {
        mark.applyTo(view_);
        checked_ = false;
    }

    /** @{ */
    /** The elements from the read position on, for range-for; the view itself
     *  does not move. */
    ElementIterator begin() const noexcept;
    std::default_sentinel_t end() const noexcept { return {}; }
    /** @} */

    /** @{ */
    /** The C view, for the C functions; the mutable one may move anywhere, so
     *  the view verifies each element it loads from then on. */
    qarca_archiveObjectLoad* handle() noexcept {
        checked_ = false;
        return &view_;
    }
    const qarca_archiveObjectLoad* handle() const noexcept { return &view_; }
    /** @} */
    /** @{ */
    /** The next byte to read, and the end of the bytes. */
    const uint8_t* cursor() const noexcept { return view_.cursor; }
    const uint8_t* limit() const noexcept { return end_; }
    /** @} */

private:
    friend class detail::Loads<ObjectLoad, detail::ObjectSide>;
    void skip(uint32_t length) noexcept { view_.cursor += length; }

    qarca_archiveObjectLoad view_{};
    const uint8_t* end_ = nullptr;
    bool checked_ = false;
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_OBJECT_LOAD_HPP

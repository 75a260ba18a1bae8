/** @file
 *  ObjectLoad: a bounded read view over elements and raw fields. Part of the
 *  C++ face (dizarev.hpp). */
#ifndef DIZAREV_OBJECT_LOAD_HPP
#define DIZAREV_OBJECT_LOAD_HPP

#include "detail/load_view.hpp"
#include "verify.hpp"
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

/** A read view over elements and raw fields, bounded by the end of its
 *  bytes: nothing is read past it (qarca_endOfData instead). Owns nothing. */
class ObjectLoad : public detail::LoadView<detail::ObjectSide> {
public:
    /** The empty view: no bytes; every read is qarca_endOfData. */
    ObjectLoad() noexcept = default;
    /** The C view's bytes and position, which end at end; checked when the
     *  elements from the position on were verified as a whole (otherwise,
     *  and once the view may have left them, each element is verified before
     *  it is loaded). */
    ObjectLoad(const qarca_archiveObjectLoad& view, const uint8_t* end, bool checked = false) noexcept
        : LoadView(view, end, checked) {}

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
    /** No view over a temporary: its bytes would go at the end of the statement. */
    using LoadView::over;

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
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_OBJECT_LOAD_HPP

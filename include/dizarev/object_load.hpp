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
 *  bytes: nothing is read past it (qarca_endOfData instead), and each element
 *  is checked as verification checks one before it is read. Owns nothing. */
class ObjectLoad : public detail::LoadView<detail::ObjectSide> {
public:
    /** The empty view: no bytes; every read is qarca_endOfData. */
    ObjectLoad() noexcept = default;
    /** The C view's bytes and position, which end at end. (checked is what
     *  the caller knows of the bytes; every element is checked as it is read
     *  whatever it says.) */
    ObjectLoad(const qarca_archiveObjectLoad& view, const uint8_t* end, [[maybe_unused]] bool checked = false) noexcept
        : LoadView(view, end) {}

    /** A view over a run of whole elements, verified first (verifyElements). */
    static Result<ObjectLoad> over(std::span<const uint8_t> bytes) noexcept {
        Status status = verifyElements(bytes);
        if (!status) return status;
        return Result<ObjectLoad>(over(bytes, unverified), std::move(status));
    }
    /** A view at the first of bytes, which are not verified (raw fields, say). */
    static ObjectLoad over(std::span<const uint8_t> bytes, Unverified) noexcept {
        return ObjectLoad(qarca_archiveObjectLoad{bytes.data(), bytes.data()}, bytes.data() + bytes.size());
    }
    /** A view over a buffer's bytes (this program's own, so not verified:
     *  raw fields can hold anything, and each element is checked as it is
     *  read); valid until the buffer next changes. */
    static Result<ObjectLoad> over(const ObjectSave& buffer DIZAREV_LIFETIMEBOUND) noexcept {
        auto bytes = buffer.bytes();
        if (!bytes) return bytes.status();
        return Result<ObjectLoad>(over(*bytes, unverified), bytes.status());
    }
    /** The same over a C buffer's bytes in place (its byte vector's begin and
     *  size queries), without a copy; valid until the buffer next changes. */
    static Result<ObjectLoad> over(const qarca_archiveObjectSave& buffer DIZAREV_LIFETIMEBOUND) noexcept {
        std::span<const uint8_t> bytes;
        if (const int32_t status = detail::bytesOf(buffer.bytes, bytes); status < 0) return Status(status);
        return over(bytes, unverified);
    }
    /** No view over a temporary: its bytes would go at the end of the statement. */
    using LoadView::over;

    /** Reads the next element header and moves 8 bytes on; tests nothing but
     *  that the header lies before the end. The payload's elements are then
     *  checked one by one as they are read. */
    Result<Preamble> readPreamble() noexcept {
        Result<Preamble> header = peek();
        if (header) view_.cursor += detail::kHeaderSize;
        return header;
    }
    /** The next element header, the view left where it is. */
    Result<Preamble> peek() const noexcept {
        codec::Header header;
        if (const int32_t status = readHeader(header); status < 0) return Status(status);
        return Preamble{header.byValue(), static_cast<int32_t>(header.tag()), header.length};
    }
    /** The next element as a view of its own, bounded by its length word, and
     *  moves past it; qarca_endOfData at the end, qarca_elementMalformed (and
     *  the view left where it is) for an element verification would refuse. */
    Result<ObjectLoad> next() noexcept {
        codec::ElementRef element;
        if (const int32_t status = takeElement(element); status < 0) return statusOf(status);
        return ObjectLoad(qarca_archiveObjectLoad{element.start, element.start}, element.start + element.header.length);
    }
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_OBJECT_LOAD_HPP

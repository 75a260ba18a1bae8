/** @file
 *  ObjectSave, the object buffer, and ElementWriter, which frames an element in
 *  it. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_OBJECT_SAVE_HPP
#define DIZAREV_OBJECT_SAVE_HPP

#include "detail/saves.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

// ---- saving -------------------------------------------------------------------

class ObjectSave;

/** Closes a caller-framed element when it goes: sets its length word
 *  (qarca_archiveObjectSave_closeElement). Made by ObjectSave::beginElement;
 *  the buffer must outlive it. Writers of nested elements close inner first,
 *  as scopes end. A writer dropped at once (`beginElement(tag).value();`)
 *  would close its element before the payload: the compiler warns. */
class [[nodiscard("a dropped ElementWriter closes its element at once: keep it while the payload is written")]] ElementWriter {
public:
    /** @{ */
    /** Takes over other's element, which other then no longer closes; an
     *  assignment first closes the element this writer had. */
    ElementWriter(ElementWriter&& other) noexcept
        : buffer_(std::exchange(other.buffer_, nullptr)), start_(other.start_), closed_(other.closed_) {}
    ElementWriter& operator=(ElementWriter&& other) noexcept {
        if (this != &other) {
            (void)close();
            buffer_ = std::exchange(other.buffer_, nullptr);
            start_ = other.start_;
            closed_ = other.closed_;
        }
        return *this;
    }
    /** @} */
    ElementWriter(const ElementWriter&) = delete;
    ElementWriter& operator=(const ElementWriter&) = delete;
    ~ElementWriter() { (void)close(); }

    /** Sets the length word to (buffer size - start()); the status of
     *  closeElement. Later calls return that status again and change nothing. */
    Status close() noexcept {
        if (buffer_ != nullptr)
            closed_ = Status(qarca_archiveObjectSave_closeElement(std::exchange(buffer_, nullptr), start_));
        return closed_;
    }
    /** The element start: the buffer's size before its header. */
    int32_t start() const noexcept { return start_; }

private:
    friend class ObjectSave;
    ElementWriter(qarca_archiveObjectSave* buffer, int32_t start) noexcept : buffer_(buffer), start_(start) {}

    qarca_archiveObjectSave* buffer_;
    int32_t start_;
    /** What close() reports once the element is closed; a moved-from writer has none. */
    Status closed_{qarca_failure};
};

/** The bytes of one object: elements, raw fields and caller-framed elements,
 *  without archive magic. Owns its bytes. */
class ObjectSave : public detail::Saves<ObjectSave, detail::ObjectSide>,
                   public detail::Lifecycle<ObjectSave, qarca_archiveObjectSave, &qarca_archiveObjectSave_construct,
                                            &qarca_archiveObjectSave_constructCopy, &qarca_archiveObjectSave_assign,
                                            &qarca_archiveObjectSave_destruct> {
    friend Owner;

public:
    /** Appends one raw field (pushBack). */
    template <FieldValue T>
    Status saveField(const T& value) noexcept {
        return Status(detail::saveValue(FieldTraits<T>::save, handle(), value));
    }
    /** Appends a run of bytes or of 16-bit values, without a count. */
    template <detail::ArrayRange R>
    Status saveField(const R& values) noexcept {
        using E = std::remove_cv_t<std::ranges::range_value_t<R>>;
        const auto count = detail::count32(std::ranges::size(values));
        if (!count) return Status(qstd_statusSizeOverflow);
        return Status(ArrayFieldTraits<E>::save(handle(), std::ranges::data(values), *count));
    }

    /** Appends an element header with a length word of 0 (flag nonzero sets
     *  the by-value bit); close it with closeElement, or use beginElement. */
    Status writePreamble(int32_t flag, uint32_t tag) noexcept {
        return Status(qarca_archiveObjectSave_writePreamble(handle(), flag, tag));
    }
    /** Sets the length word of the element whose header starts at byte
     *  elementStart of the buffer (closeElement). */
    Status closeElement(int32_t elementStart) noexcept {
        return Status(qarca_archiveObjectSave_closeElement(handle(), elementStart));
    }
    /** Notes the size (the element start) and writes the header (size query,
     *  writePreamble); the writer closes the element. A failed header leaves
     *  what it appended, as writePreamble does. */
    Result<ElementWriter> beginElement(uint32_t tag, bool byValue = true) noexcept {
        auto start = size();
        if (!start) return start.status();
        const Status status = writePreamble(byValue ? 1 : 0, tag);
        if (!status) return status;
        return Result<ElementWriter>(ElementWriter(handle(), *start), status);
    }

    /** The bytes in place (one begin-and-end query), valid until the buffer
     *  next changes. */
    Result<std::span<const uint8_t>> bytes() const& noexcept DIZAREV_LIFETIMEBOUND {
        const uint8_t* first = nullptr;
        const uint8_t* last = nullptr;
        const Status status(qstd_vector8_getBeginEndConst(&handle()->bytes, &first, &last));
        if (!status) return status;
        return Result<std::span<const uint8_t>>(std::span<const uint8_t>(first, last), status);
    }
    /** None of a temporary buffer, whose bytes go with it. */
    void bytes() const&& = delete;
    /** The buffer's size (the size query). */
    Result<int32_t> size() const noexcept {
        return detail::produce<int32_t>([&](int32_t& n) { return Status(qstd_vector8_getSize(&handle()->bytes, &n)); });
    }

private:
    friend class detail::Saves<ObjectSave, detail::ObjectSide>;
    ObjectSave() noexcept = default;

    /** A described struct with a tag: one element of that tag, by value,
     *  holding its fields as elements. */
    template <class T>
    Status saveFramed(const T& value) {
        auto element = beginElement(detail::frameTag<T>());
        if (!element) return element.status();
        Status status = detail::forEachField<T>([&](const auto& f) { return put<true>(value.*(f.member)); });
        Status closed = element->close();
        return status ? closed : status;
    }
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_OBJECT_SAVE_HPP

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
class ArchiveSave;
class ArchiveWriter;

namespace detail {
/** Sets the length word of the element whose header starts at byte start of
 *  bytes to (size - start), as qarca_archiveObjectSave_closeElement does:
 *  qarca_failure, with nothing changed, when start is negative or fewer than
 *  8 bytes lie between it and the end. */
inline int32_t closeElementAt(Buffer& bytes, int32_t start) noexcept {
    if (start < 0 || bytes.size32() - start < static_cast<int32_t>(codec::kHeaderSize)) return qarca_failure;
    codec::closeElement(bytes.data() + start, bytes.data() + bytes.size());
    return 0;
}
}  // namespace detail

/** Closes a caller-framed element when it goes: sets its length word (as
 *  closeElement). Made by ObjectSave::beginElement; the buffer must outlive
 *  it. Writers of nested elements close inner first, as scopes end. A writer
 *  dropped at once (`beginElement(tag).value();`) would close its element
 *  before the payload: the compiler warns. */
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
    ~ElementWriter() { (void)closeNow(); }

    /** Sets the length word to (buffer size - start()); the status of
     *  closeElement. Later calls return that status again and change nothing. */
    Status close() noexcept { return Status(closeNow()); }
    /** The element start: the buffer's size before its header. */
    int32_t start() const noexcept { return start_; }

private:
    friend class ObjectSave;
    ElementWriter(detail::Buffer* buffer, int32_t start) noexcept : buffer_(buffer), start_(start) {}

    int32_t closeNow() noexcept {
        if (buffer_ != nullptr) closed_ = detail::closeElementAt(*std::exchange(buffer_, nullptr), start_);
        return closed_;
    }

    detail::Buffer* buffer_;
    int32_t start_;
    /** What close() reports once the element is closed; a moved-from writer has none. */
    int32_t closed_ = qarca_failure;
};

/** The bytes of one object: elements, raw fields and caller-framed elements,
 *  without archive magic. Owns its bytes, which every save writes in place. */
class ObjectSave : public detail::Saves<ObjectSave> {
public:
    /** An empty buffer (no storage is taken before the first save); always a
     *  success. */
    static Result<ObjectSave> create() noexcept { return Result<ObjectSave>(ObjectSave()); }

    /** Appends one raw field (as pushBack). */
    template <FieldValue T>
    Status saveField(const T& value) noexcept {
        return Status(putField(value));
    }
    /** Appends a run of bytes or of 16-bit values, without a count. */
    template <detail::ArrayRange R>
    Status saveField(const R& values) noexcept {
        using E = std::remove_cv_t<std::ranges::range_value_t<R>>;
        using F = std::conditional_t<sizeof(E) == 1, codec::UInt8Array, codec::UInt16Array>;
        const auto count = detail::count32(std::ranges::size(values));
        if (!count) return Status(qstd_statusSizeOverflow);
        uint8_t* at = nullptr;
        const int32_t status = buffer_.extend(static_cast<size_t>(*count) * F::size, at);
        if (status < 0) return Status(status);
        (void)codec::putArray<F>(at, std::ranges::data(values), static_cast<size_t>(*count));
        return Status();
    }

    /** Appends an element header with a length word of 0 (flag nonzero sets
     *  the by-value bit); close it with closeElement, or use beginElement. */
    Status writePreamble(int32_t flag, uint32_t tag) noexcept { return Status(putPreamble(flag, tag)); }
    /** Sets the length word of the element whose header starts at byte
     *  elementStart of the buffer: qarca_failure, with nothing changed, when
     *  elementStart is negative or fewer than 8 bytes lie between it and the
     *  end. */
    Status closeElement(int32_t elementStart) noexcept {
        return Status(detail::closeElementAt(buffer_, elementStart));
    }
    /** Notes the size (the element start) and writes the header; the writer
     *  closes the element. A failed header appends nothing. */
    Result<ElementWriter> beginElement(uint32_t tag, bool byValue = true) noexcept {
        const int32_t start = buffer_.size32();
        if (const int32_t status = putPreamble(byValue ? 1 : 0, tag); status < 0) return Status(status);
        return Result<ElementWriter>(ElementWriter(&buffer_, start));
    }

    /** Appends the bytes to a C object save buffer, in one copy (its size
     *  query, one resize, its begin query); a failure of those is the
     *  status, with object as it was. */
    Status appendTo(qarca_archiveObjectSave* object) const noexcept {
        return Status(detail::appendToVector(&object->bytes, buffer_.data(), buffer_.size()));
    }

private:
    friend class detail::Saves<ObjectSave>;
    friend class ArchiveSave;
    friend class ArchiveWriter;
    ObjectSave() noexcept = default;
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_OBJECT_SAVE_HPP

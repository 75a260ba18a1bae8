/** @file
 *  Element and ElementIterator: walks over elements by their length words, for
 *  range-for over a view. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_ELEMENTS_HPP
#define DIZAREV_ELEMENTS_HPP

#include "archive_load.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

// ---- iteration ------------------------------------------------------------------

/** One element of a walk: its header, where it lies, and its bytes. */
class Element {
public:
    /** Where it starts: bytes after the walk's origin (the first element of an
     *  archive, the start of an object view). */
    int32_t position() const noexcept { return position_; }
    /** The low 15 bits of its tag word. */
    uint32_t tag() const noexcept { return detail::word(bytes_.data()) & detail::kTagMask; }
    /** Whether the reference bit is clear: the element holds its value. */
    bool byValue() const noexcept { return (detail::word(bytes_.data()) & detail::kReferenceBit) == 0; }
    /** The length word: the whole element, header included. */
    uint32_t length() const noexcept { return static_cast<uint32_t>(bytes_.size()); }
    /** The name of its tag's type ("qstd_rectD"), or null for a tag of the
     *  caller's own. */
    const char* typeName() const noexcept { return tagName(tag()); }
    /** The whole element, header included. */
    std::span<const uint8_t> bytes() const noexcept { return bytes_; }

    /** Its value as a T (load<T>() over the element): qarca_elementTypeMismatch
     *  and the like when it is not one. */
    template <class T>
    Result<T> as() const {
        ObjectLoad view = this->view();
        return view.template load<T>();
    }
    /** A view over the whole element, to load it with (each element in its
     *  payload is checked as it is read, as everywhere). */
    ObjectLoad view() const noexcept {
        return ObjectLoad(qarca_archiveObjectLoad{bytes_.data(), bytes_.data()}, bytes_.data() + bytes_.size());
    }
    /** A view over its payload as raw fields (bounded, not verified). */
    ObjectLoad payload() const noexcept { return ObjectLoad::over(bytes_.subspan(detail::kHeaderSize), unverified); }
    /** A caller-framed payload as a run of elements, verified first. */
    Result<ObjectLoad> contents() const noexcept { return ObjectLoad::over(bytes_.subspan(detail::kHeaderSize)); }

private:
    friend class ElementIterator;
    Element(std::span<const uint8_t> bytes, int32_t position) noexcept : bytes_(bytes), position_(position) {}
    std::span<const uint8_t> bytes_;
    int32_t position_ = 0;
};

/** Walks elements by their length words up to the end, each checked as
 *  verification checks one: an element it would refuse (one that does not lie
 *  whole before the end, a length word below 8, a payload too short for its
 *  tag) ends the walk, and the iterator's status() then is
 *  qarca_elementMalformed at its position; a success otherwise. */
class ElementIterator {
public:
    using value_type = Element;          /**< what it yields */
    using difference_type = std::ptrdiff_t; /**< as iterators have */

    /** An iterator at its end. */
    ElementIterator() noexcept = default;
    /** At cursor, positions counted from origin, up to end. (checked is what
     *  the caller knows of the bytes; each element is checked whatever it says.) */
    ElementIterator(const uint8_t* origin, const uint8_t* cursor, const uint8_t* end,
                    [[maybe_unused]] bool checked = false) noexcept
        : origin_(origin), cursor_(cursor), end_(end) {
        settle();
    }

    /** The element it stands on. */
    Element operator*() const noexcept {
        return Element(std::span<const uint8_t>(cursor_, length_), position());
    }
    /** @{ */
    /** Moves past the element by its length word. */
    ElementIterator& operator++() noexcept {
        cursor_ += length_;
        settle();
        return *this;
    }
    ElementIterator operator++(int) noexcept {
        ElementIterator before = *this;
        ++*this;
        return before;
    }
    /** @} */
    /** @{ */
    /** The same place; at the end of the walk. */
    friend bool operator==(const ElementIterator& a, const ElementIterator& b) noexcept {
        return a.cursor_ == b.cursor_ && a.length_ == b.length_;
    }
    friend bool operator==(const ElementIterator& a, std::default_sentinel_t) noexcept { return a.length_ == 0; }
    /** @} */

    /** Why the walk ended: a success at the end of the bytes, otherwise the
     *  failure of the element that does not fit, at its position. */
    const Status& status() const noexcept { return status_; }

private:
    int32_t position() const noexcept { return static_cast<int32_t>(cursor_ - origin_); }
    void settle() noexcept {
        length_ = 0;
        const size_t room = detail::left(cursor_, end_);
        if (room == 0) return;
        uint32_t length = 0;
        if (const int32_t status = codec::checkElement(cursor_, room, length); status < 0) [[unlikely]] {
            refuse(status);
            return;
        }
        length_ = length;
    }
    DIZAREV_HPP_COLD void refuse(int32_t status) noexcept { status_ = Status(status).at(position()); }

    const uint8_t* origin_ = nullptr;
    const uint8_t* cursor_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint32_t length_ = 0;
    Status status_;
};


}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_ELEMENTS_HPP

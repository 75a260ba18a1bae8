/** @file
 *  The whole-element saves that ObjectSave and ArchiveSave share: each
 *  writes its bytes with the codec's writers straight into the save's
 *  Buffer, in the caller's code. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_SAVES_HPP
#define DIZAREV_DETAIL_SAVES_HPP

#include "buffer.hpp"
#include "codec_types.hpp"
#include "ways.hpp"
#include "macro_scope.hpp"

namespace dizarev {

namespace detail {

/** The value as the C functions take it: q_Bool for bool. */
template <class T>
constexpr auto cValue(const T& value) noexcept {
    if constexpr (std::is_same_v<T, bool>) return q_Bool{value ? 1 : 0};
    else return value;
}

/** Whether the bytes of T are known before it is written and writing it
 *  cannot fail once there is room: fixed-size elements, contiguous vectors
 *  and strings, and described structs of those. Such a value takes one
 *  growth check for the whole, then plain writes. */
template <class T>
constexpr bool sizedUpFront() noexcept {
    constexpr Way w = way<T>;
    if constexpr (w == Way::element) return !CodecElement<T>::isVector;
    else if constexpr (w == Way::converted) return sizedUpFront<typename Repr<T>::type>();
    else if constexpr (w == Way::vector || (w == Way::array && VectorRange<T>) || w == Way::bytes) return true;
    else if constexpr (w == Way::fields || w == Way::framed)
        return std::apply([](const auto&... f) { return (sizedUpFront<FieldType<T, decltype(f)>>() && ...); },
                          Members<T>::fields);
    else return false;
}

/** Past every size a buffer may have: a vector too long for an element. */
inline constexpr uint64_t kTooLarge = uint64_t{1} << 40;

/** The codec's vector element of a contiguous run or a string T. */
template <class T, bool Bytes = way<T> == Way::bytes>
struct RunElementOf {
    using type = CodecElement<typename VectorOf<std::remove_cv_t<std::ranges::range_value_t<T>>>::type>;
};
template <class T>
struct RunElementOf<T, true> {
    using type = codec::Vector8Element;
};
template <class T>
using RunElement = typename RunElementOf<T>::type;

/** The bytes value writes (a value sized up front); kTooLarge or more for a
 *  vector that no element can hold. */
template <class T>
constexpr uint64_t bytesFor(const T& value) noexcept {
    constexpr Way w = way<T>;
    if constexpr (w == Way::element) {
        return codec::kElementSize<CodecElement<T>>;
    } else if constexpr (w == Way::converted) {
        return bytesFor(static_cast<typename Repr<T>::type>(value));
    } else if constexpr (w == Way::fields || w == Way::framed) {
        uint64_t total = w == Way::framed ? codec::kHeaderSize : 0;
        std::apply([&](const auto&... f) { ((total += bytesFor(value.*(f.member))), ...); }, Members<T>::fields);
        return total;
    } else {
        using E = RunElement<T>;
        constexpr auto maxCount =
            static_cast<uint64_t>((codec::kMaxSize - codec::kHeaderSize - codec::kCountSize) / E::itemSize);
        const auto count = static_cast<uint64_t>(std::ranges::size(value));
        return count > maxCount ? kTooLarge : static_cast<uint64_t>(codec::elementSize<E>(static_cast<int64_t>(count)));
    }
}

/** Writes value (sized up front) at at, which has room for bytesFor(value);
 *  the end of what it wrote. */
template <class T>
uint8_t* writeSized(uint8_t* at, const T& value) noexcept {
    constexpr Way w = way<T>;
    if constexpr (w == Way::element) {
        return codec::putElement<CodecElement<T>>(at, cValue(value));
    } else if constexpr (w == Way::converted) {
        return writeSized(at, static_cast<typename Repr<T>::type>(value));
    } else if constexpr (w == Way::fields) {
        std::apply([&](const auto&... f) { ((at = writeSized(at, value.*(f.member))), ...); }, Members<T>::fields);
        return at;
    } else if constexpr (w == Way::framed) {
        uint8_t* start = at;
        at = codec::putHeader(at, codec::preamble(frameTag<T>()), 0);
        std::apply([&](const auto&... f) { ((at = writeSized(at, value.*(f.member))), ...); }, Members<T>::fields);
        codec::closeElement(start, at);
        return at;
    } else {
        using E = RunElement<T>;
        using Value = typename E::Payload::Element::Value;
        using Item = std::remove_cv_t<std::ranges::range_value_t<T>>;
        static_assert(sizeof(Item) == sizeof(Value) && std::is_trivially_copyable_v<Item>);
        return codec::putVector<E>(at, reinterpret_cast<const Value*>(std::ranges::data(value)),
                                   static_cast<int32_t>(std::ranges::size(value)));
    }
}

/** The whole-element saves of ObjectSave and ArchiveSave, over the Buffer
 *  they hold. Statuses are C statuses inside; the public calls make a Status
 *  of them at the end. */
template <class Derived>
class Saves {
public:
    /** Appends value as what it is (the table of ways): one by-value
     *  element of a tagged type; a vector element from a BasicVector,
     *  std::vector, std::span, std::array or std::basic_string of a vector's
     *  element type (the values copied once), or a std::string's bytes; the
     *  fields of a described struct (or its one framed element); for
     *  std::optional a bool element, then the value when there is one; for
     *  another std::array, or a tuple, its members one after another. A type
     *  that needs a frame (raw fields, counts) does not compile here. The
     *  first failure ends it. */
    template <class T>
    Status save(const T& value) {
        return Status(saveOne(value));
    }
    /** Several values, one after another, as save(value) each; the first
     *  failure ends it. */
    template <class A, class B, class... Rest>
    Status save(const A& first, const B& second, const Rest&... rest) {
        int32_t status = 0;
        (void)(((status = saveOne(first)) >= 0) && ((status = saveOne(second)) >= 0) &&
               (((status = saveOne(rest)) >= 0) && ...));
        return Status(status);
    }

    /** A save holding a copy of the bytes; qstd_statusOutOfMemory when no
     *  storage is had. */
    Result<Derived> copy() const noexcept {
        Derived fresh;
        const int32_t status = fresh.buffer_.assign(buffer_.data(), buffer_.size());
        if (status < 0) return Status(status);
        return Result<Derived>(std::move(fresh));
    }
    /** The bytes become a copy of source's, the storage kept where it has
     *  room; a failure leaves them as they were. */
    Status assign(const Derived& source) noexcept {
        if (&source.buffer_ == &buffer_) return Status();
        return Status(buffer_.assign(source.buffer_.data(), source.buffer_.size()));
    }
    /** Releases the bytes now; the save is then as if moved from (empty, no
     *  magic). Always a success. */
    Status destroy() noexcept {
        buffer_.release();
        return Status();
    }

    /** The bytes in place, valid until the save next changes; always a
     *  success. */
    Result<std::span<const uint8_t>> bytes() const& noexcept DIZAREV_LIFETIMEBOUND {
        return Result<std::span<const uint8_t>>(std::span<const uint8_t>(buffer_.data(), buffer_.size()));
    }
    /** None of a temporary save, whose bytes go with it. */
    void bytes() const&& = delete;
    /** The number of bytes; always a success. */
    Result<int32_t> size() const noexcept { return Result<int32_t>(buffer_.size32()); }

    /** Views point into what a save owns (see Result::operator->). */
    using OwnsViewedBytes = void;

protected:
    Saves() noexcept = default;

    template <class T>
    int32_t saveOne(const T& value) {
        if constexpr (!standsAlone<T>()) return qarca_failure;
        else return put<false>(value);
    }

    /** value as its way writes it; InFrame: inside a framed element, where
     *  raw fields may stand. */
    template <bool InFrame, class T>
    int32_t put(const T& value) {
        constexpr Way w = way<T>;
        if constexpr (sizedUpFront<T>()) {
            // One growth for the whole value; a failure writes none of it.
            const uint64_t size = bytesFor(value);
            if (size > static_cast<uint64_t>(codec::kMaxSize)) return qstd_statusSizeOverflow;
            uint8_t* at = nullptr;
            const int32_t status = buffer_.extend(static_cast<size_t>(size), at);
            if (status < 0) return status;
            (void)writeSized(at, value);
            return 0;
        } else if constexpr (w == Way::element) {
            return putHandle(value);  // a stand-in vector: the others are sized up front
        } else if constexpr (w == Way::converted) {
            return put<InFrame>(static_cast<typename Repr<T>::type>(value));
        } else if constexpr (w == Way::raw) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            return putField(value);
        } else if constexpr (w == Way::handle) {
            return put<InFrame>(*value.handle());
        } else if constexpr (w == Way::optional) {
            int32_t status = put<InFrame>(value.has_value());
            if (status >= 0 && value.has_value()) status = put<InFrame>(*value);
            return status;
        } else if constexpr (w == Way::array) {
            for (const auto& item : value)
                if (const int32_t status = put<InFrame>(item); status < 0) return status;
            return 0;
        } else if constexpr (w == Way::sequence || w == Way::map) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            const auto count = count32(value.size());
            if (!count) return qstd_statusSizeOverflow;
            int32_t status = putField(*count);
            for (const auto& item : value) {
                if (status < 0) break;
                if constexpr (w == Way::map) {
                    status = put<InFrame>(item.first);
                    if (status >= 0) status = put<InFrame>(item.second);
                } else {
                    // a copy where the item is a proxy (std::vector<bool>)
                    const typename T::value_type& one = item;
                    status = put<InFrame>(one);
                }
            }
            return status;
        } else if constexpr (w == Way::tuple) {
            int32_t status = 0;
            std::apply([&](const auto&... part) { (void)(((status = put<InFrame>(part)) >= 0) && ...); }, value);
            return status;
        } else if constexpr (w == Way::framed) {
            return putFramed(value);
        } else if constexpr (w == Way::fields) {
            return forEachField<T, int32_t>([&](const auto& f) { return put<InFrame>(value.*(f.member)); });
        } else {
            static_assert(alwaysFalse<T>, DIZAREV_HPP_NO_ELEMENT);
            return qarca_failure;
        }
    }

    /** One raw field. */
    template <FieldValue T>
    int32_t putField(const T& value) noexcept {
        using F = CodecField<T>;
        uint8_t* at = nullptr;
        const int32_t status = buffer_.extend(F::size, at);
        if (status < 0) return status;
        (void)codec::put<F>(at, cValue(value));
        return 0;
    }

    /** A header whose length word is 0 for now (the C writePreamble's bytes). */
    int32_t putPreamble(int32_t flag, uint32_t tag) noexcept {
        uint8_t* at = nullptr;
        const int32_t status = buffer_.extend(codec::kHeaderSize, at);
        if (status < 0) return status;
        (void)codec::putHeader(at, codec::preamble(tag, flag), 0);
        return 0;
    }

    /** A described struct with a tag (one not sized up front): one by-value
     *  element of that tag holding its fields as elements, its header
     *  written in place and its length set at the end. A failure cuts it
     *  off again: the save as it was. */
    template <class T>
    int32_t putFramed(const T& value) {
        const size_t start = buffer_.size();
        int32_t status = putPreamble(1, frameTag<T>());
        if (status < 0) return status;
        status = forEachField<T, int32_t>([&](const auto& f) { return put<true>(value.*(f.member)); });
        if (status < 0) {
            buffer_.truncate(start);
            return status;
        }
        codec::closeElement(buffer_.data() + start, buffer_.data() + buffer_.size());
        return status;
    }

    /** A vector element from a stand-in vector, reached through its size and
     *  begin queries (whose failure ends the save, nothing written), then
     *  written as the run of its values. */
    template <class V>
    int32_t putHandle(const V& vector) noexcept {
        int32_t count = 0;
        int32_t status = VectorTraits<V>::getSize(&vector, &count);
        if (status < 0) return status;
        const VectorElement<V>* first = nullptr;
        status = VectorTraits<V>::getBeginConst(&vector, &first);
        if (status < 0) return status;
        return put<false>(std::span<const VectorElement<V>>(first, count > 0 ? static_cast<size_t>(count) : 0));
    }

    Buffer buffer_;
};

/** The status of a write into the bytes of a stand-in byte vector: count
 *  bytes appended at its end with one resize and one copy (sizes and begin
 *  through the inline twins of its size and begin queries). */
inline int32_t appendToVector(qstd_vector8* vector, const uint8_t* bytes, size_t count) noexcept {
    if (count == 0) return 0;
    int32_t before = 0;
    int32_t status = qstd_vector8_getSize_inline(vector, &before);
    if (status < 0) return status;
    if (count > static_cast<size_t>(codec::kMaxSize) - static_cast<size_t>(before)) return qstd_statusSizeOverflow;
    status = qstd_vector8_resize(vector, static_cast<int64_t>(before) + static_cast<int64_t>(count));
    if (status < 0) return status;
    uint8_t* first = nullptr;
    status = qstd_vector8_getBegin_inline(vector, &first);
    if (status < 0) return status;
    std::memcpy(first + before, bytes, count);
    return status;
}

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_SAVES_HPP

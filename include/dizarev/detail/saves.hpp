/** @file
 *  The whole-element saves that ObjectSave and ArchiveSave share. Part of the
 *  C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_SAVES_HPP
#define DIZAREV_DETAIL_SAVES_HPP

#include "ways.hpp"
#include "macro_scope.hpp"

namespace dizarev {

namespace detail {

/** Appends one by-value vector element made of values to bytes, the vector
 *  of an object buffer or of an archive: the size grows once and the values
 *  are copied once, straight from the caller's memory (a vector element is
 *  its count, then the values, little-endian, as the C savers write it). */
template <class E>
Status appendVector(qstd_vector8* bytes, std::span<const E> values) noexcept {
    using V = typename VectorOf<E>::type;
    constexpr uint32_t maxCount = (INT32_MAX - kHeaderSize - 4) / sizeof(E);
    if (values.size() > maxCount) return Status(qstd_statusSizeOverflow);
    const auto payload = static_cast<uint32_t>(4 + values.size() * sizeof(E));
    int32_t before = 0;
    if (Status sized(qstd_vector8_getSize_inline(bytes, &before)); !sized) return sized;
    Status status(qstd_vector8_resize(bytes, int64_t{before} + kHeaderSize + payload));
    if (!status) return status;
    uint8_t* first = nullptr;
    if (Status begun(qstd_vector8_getBegin_inline(bytes, &first)); !begun) return begun;
    uint8_t* at = first + before;
    putWord(at, ElementTraits<V>::tag | kByValueBit);
    putWord(at + 4, kHeaderSize + payload);
    putWord(at + 8, static_cast<uint32_t>(values.size()));
    at += kHeaderSize + 4;
    if constexpr (std::endian::native == std::endian::little || sizeof(E) == 1) {
        if (!values.empty()) std::memcpy(at, values.data(), values.size_bytes());
    } else {
        for (const E& value : values) {
            auto bits = std::bit_cast<std::array<uint8_t, sizeof(E)>>(value);
            for (size_t i = 0; i < sizeof(E); ++i) *at++ = bits[sizeof(E) - 1 - i];
        }
    }
    return status;
}

/** The whole-element saves of ObjectSave and ArchiveSave. */
template <class Derived, class Side>
class Saves {
public:
    /** Appends value as what it is (the table of ways above): one by-value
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
        if constexpr (!standsAlone<T>()) return Status(qarca_failure);
        else return put<false>(value);
    }
    /** Several values, one after another, as save(value) each; the first
     *  failure ends it. */
    template <class A, class B, class... Rest>
    Status save(const A& first, const B& second, const Rest&... rest) {
        Status status = save(first);
        if (status) status = save(second, rest...);
        return status;
    }

protected:
    /** value as its way writes it; InFrame: inside a framed element, where
     *  raw fields may stand. */
    template <bool InFrame, class T>
    Status put(const T& value) {
        constexpr Way w = way<T>;
        if constexpr (w == Way::element) {
            return Status(saveValue(Side::template save<T>, self().handle(), value));
        } else if constexpr (w == Way::converted) {
            return put<InFrame>(static_cast<typename Repr<T>::type>(value));
        } else if constexpr (w == Way::raw) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            return self().saveField(value);
        } else if constexpr (w == Way::handle) {
            return put<InFrame>(*value.handle());
        } else if constexpr (w == Way::vector || (w == Way::array && VectorRange<T>)) {
            using E = std::remove_cv_t<std::ranges::range_value_t<T>>;
            return appendVector<E>(&self().handle()->bytes,
                                   std::span<const E>(std::ranges::data(value), std::ranges::size(value)));
        } else if constexpr (w == Way::bytes) {
            return appendVector<uint8_t>(&self().handle()->bytes,
                                         std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
        } else if constexpr (w == Way::optional) {
            Status status = put<InFrame>(value.has_value());
            if (status && value.has_value()) status = put<InFrame>(*value);
            return status;
        } else if constexpr (w == Way::array) {
            Status status;
            for (const auto& item : value)
                if (!(status = put<InFrame>(item))) break;
            return status;
        } else if constexpr (w == Way::sequence || w == Way::map) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            const auto count = count32(value.size());
            if (!count) return Status(qstd_statusSizeOverflow);
            Status status = self().saveField(*count);
            for (const auto& item : value) {
                if (!status) break;
                if constexpr (w == Way::map) {
                    status = put<InFrame>(item.first);
                    if (status) status = put<InFrame>(item.second);
                } else {
                    // a copy where the item is a proxy (std::vector<bool>)
                    const typename T::value_type& one = item;
                    status = put<InFrame>(one);
                }
            }
            return status;
        } else if constexpr (w == Way::tuple) {
            Status status;
            std::apply([&](const auto&... part) { (void)((status = put<InFrame>(part), status.ok()) && ...); }, value);
            return status;
        } else if constexpr (w == Way::framed) {
            return self().saveFramed(value);
        } else if constexpr (w == Way::fields) {
            return forEachField<T>([&](const auto& f) { return put<InFrame>(value.*(f.member)); });
        } else {
            static_assert(alwaysFalse<T>, DIZAREV_HPP_NO_ELEMENT);
            return Status(qarca_failure);
        }
    }

private:
    Derived& self() noexcept { return static_cast<Derived&>(*this); }
};

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_SAVES_HPP

/** @file
 *  The whole-element loads that ObjectLoad and ArchiveLoad share. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_LOADS_HPP
#define DIZAREV_DETAIL_LOADS_HPP

#include "ways.hpp"
#include "../verify.hpp"
#include "../detail/macro_scope.hpp"

namespace dizarev {

class ObjectLoad;

namespace detail {

/** Decodes a vector element's payload (its count, then the values) into out
 *  with one copy, on the same terms as the C loaders; payload holds the
 *  payload's bytes, whole. On a big-endian host each value's bytes are then
 *  turned around in place: the same copy, and so the same status, on every host. */
template <class Out>
Status decodeVector(const uint8_t* payload, uint32_t size, Out& out) {
    using E = typename Out::value_type;
    if (size < 4) return Status(qarca_elementMalformed);
    const int32_t count = static_cast<int32_t>(word(payload));
    if (count < 0 || static_cast<uint32_t>(count) > (size - 4) / sizeof(E)) return Status(qarca_elementMalformed);
    out.resize(static_cast<size_t>(count));
    if (count <= 0) return Status();
    Status status(qsys_memory_copy(int64_t{count} * int64_t{sizeof(E)}, payload + 4, out.data()));
    if constexpr (std::endian::native != std::endian::little && sizeof(E) > 1) {
        if (!status) return status;
        for (E& value : out) {
            auto bits = std::bit_cast<std::array<uint8_t, sizeof(E)>>(value);
            for (size_t i = 0; i < sizeof(E) / 2; ++i) std::swap(bits[i], bits[sizeof(E) - 1 - i]);
            value = std::bit_cast<E>(bits);
        }
    }
    return status;
}

/** The whole-element loads of ObjectLoad and ArchiveLoad. Each first makes
 *  sure the whole element lies before the view's end (qarca_endOfData
 *  otherwise, with the view unchanged), then takes it: after a failed decode
 *  the view already stands past it, as with the C loaders. */
template <class Derived, class Side>
class Loads {
public:
    /** Takes the next element (or elements, for a struct, an optional, an
     *  array or a tuple) into out: the types save(value) writes, a vector
     *  element into a std::vector or std::basic_string. A failure may leave
     *  part of out written. */
    template <class T>
    Status load(T& out) {
        if constexpr (!standsAlone<T>()) return Status(qarca_failure);
        else return take<false>(out);
    }
    /** Several outputs, one after another; the first failure ends it. */
    template <class A, class B, class... Rest>
    Status load(A& first, B& second, Rest&... rest) {
        Status status = load(first);
        if (status) status = load(second, rest...);
        return status;
    }

    /** The next value as a new T (anything load(out) takes that can be made
     *  empty); several types give a std::tuple of them, which save() takes
     *  back; a stand-in vector type (qstd_vector8, ...) gives the BasicVector
     *  that owns it, so that every type of ElementTypes loads. */
    template <class T, class... More>
    auto load() {
        if constexpr (CVector<T> && sizeof...(More) == 0) {
            return load<BasicVector<T>>();  // which owns it
        } else if constexpr (sizeof...(More) > 0) {
            return produce<std::tuple<T, More...>>(
                [&](std::tuple<T, More...>& values) { return std::apply([&](auto&... v) { return load(v...); }, values); });
        } else if constexpr (IsBasicVector<T>::value) {
            auto vector = T::create();
            if (!vector) return vector;
            Status status = load(*vector);
            if (!status) return Result<T>(std::move(status));
            return Result<T>(std::move(*vector), std::move(status));
        } else {
            return produce<T>([&](T& value) { return load(value); });
        }
    }

private:
    template <class, class>
    friend class Loads;
    Derived& self() noexcept { return static_cast<Derived&>(*this); }

    /** The next value as its way writes it; InFrame: inside a framed
     *  element, where raw fields may stand. */
    template <bool InFrame, class T>
    Status take(T& out) {
        constexpr Way w = way<T>;
        if constexpr (w == Way::element) {
            uint32_t length = 0;
            if (Status fits = wholeElement(self().cursor(), self().limit(), length); !fits) return fits;
            // Bytes not verified as a whole have each element verified before
            // the C loader, which trusts its payload, reads it. A loaded
            // element ends at its length word, on the next verified one; a
            // failed object load may leave the cursor inside it (an archive's
            // takes the whole element first).
            int32_t bad = 0;
            if (!self().checked_ &&
                qarca_archiveObjectLoad_verifyElements(self().cursor(), static_cast<int32_t>(length), &bad) < 0)
                return Status(qarca_elementMalformed).at(self().position());
            if constexpr (std::is_same_v<Side, ObjectSide>) {
                const int32_t code = loadValue(Side::template load<T>, &self().view_, out);
                self().checked_ = self().checked_ && code >= 0;
                return Status(code);
            } else {
                return Status(loadValue(Side::template load<T>, &self().view_, out));
            }
        } else if constexpr (w == Way::converted) {
            typename Repr<T>::type stored{};
            Status status = take<InFrame>(stored);
            if (status) out = static_cast<T>(stored);
            return status;
        } else if constexpr (w == Way::raw) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            return self().loadField(out);
        } else if constexpr (w == Way::handle) {
            return take<InFrame>(*out.handle());
        } else if constexpr (w == Way::vector) {
            static_assert(IsGrowable<T>::value,
                          "dizarev: a vector element loads into a std::vector or std::basic_string of its element type "
                          "(a std::span is saved, not loaded)");
            return loadVector<typename VectorOf<typename T::value_type>::type>(out);
        } else if constexpr (w == Way::bytes) {
            return loadVector<qstd_vector8>(out);
        } else if constexpr (w == Way::optional) {
            bool present = false;
            Status status = take<InFrame>(present);
            if (!status || !present) {
                out.reset();
                return status;
            }
            return take<InFrame>(out.emplace());
        } else if constexpr (w == Way::array) {
            if constexpr (VectorRange<T>) {
                using E = ItemOf<T>;
                std::vector<E> values;
                Status status = loadVector<typename VectorOf<E>::type>(values);
                if (!status) return status;
                if (values.size() != std::size(out))
                    return Status(qarca_elementTypeMismatch)
                        .about("the vector holds " + std::to_string(values.size()) + " values, the array " +
                               std::to_string(std::size(out)));
                std::copy(values.begin(), values.end(), std::begin(out));
                return status;
            } else {
                Status status;
                for (auto& item : out)
                    if (!(status = take<InFrame>(item))) break;
                return status;
            }
        } else if constexpr (w == Way::sequence || w == Way::map) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            int32_t count = 0;
            const int32_t at = self().position();
            Status status = self().loadField(count);
            if (!status) return status;
            // Every item takes a byte at least: a count past the bytes left is no count.
            if (count < 0 || static_cast<size_t>(count) > left(self().cursor(), self().limit()))
                return Status(qarca_elementMalformed).at(at);
            out.clear();
            for (int32_t i = 0; status && i < count; ++i) {
                if constexpr (w == Way::map) {
                    typename T::key_type key{};
                    typename T::mapped_type value{};
                    status = take<InFrame>(key);
                    if (status) status = take<InFrame>(value);
                    // One key twice: the bytes were not written by a map.
                    if (status && !out.emplace(std::move(key), std::move(value)).second)
                        status = Status(qarca_elementMalformed).at(at);
                } else {
                    typename T::value_type item{};
                    status = take<InFrame>(item);
                    if (status) out.push_back(std::move(item));
                }
            }
            return status;
        } else if constexpr (w == Way::tuple) {
            Status status;
            std::apply([&](auto&... part) { (void)((status = take<InFrame>(part), status.ok()) && ...); }, out);
            return status;
        } else if constexpr (w == Way::framed) {
            return loadFramed(out);
        } else if constexpr (w == Way::fields) {
            return forEachField<T>([&](const auto& f) { return take<InFrame>(out.*(f.member)); });
        } else {
            static_assert(alwaysFalse<T>, DIZAREV_HPP_NO_ELEMENT);
            return Status(qarca_failure);
        }
    }

    /** A vector element of the C vector V straight into out (a std::vector,
     *  a std::basic_string): one copy. */
    template <class V, class Out>
    Status loadVector(Out& out) {
        uint32_t length = 0;
        if (Status fits = wholeElement(self().cursor(), self().limit(), length); !fits) return fits;
        const uint8_t* element = self().cursor();
        self().skip(length);
        const uint32_t tagWord = word(element);
        if ((tagWord & kReferenceBit) != 0) return Status(qarca_elementNotByValue);
        if ((tagWord & 0x7FFFu) != ElementTraits<V>::tag) return Status(qarca_elementTypeMismatch);
        return decodeVector(element + kHeaderSize, length - kHeaderSize, out);
    }

    /** A struct of the caller's in its framed element: the header's bit and
     *  tag tested as the C loaders test theirs, then its fields from the
     *  payload. */
    template <class T>
    Status loadFramed(T& out);
};

}  // namespace detail

}  // namespace dizarev

#include "../detail/macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_LOADS_HPP

/** @file
 *  LoadView, the read view that ObjectLoad and ArchiveLoad are: the bytes'
 *  end, whether they were verified, and every load of whole elements. Part of
 *  the C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_LOAD_VIEW_HPP
#define DIZAREV_DETAIL_LOAD_VIEW_HPP

#include "ways.hpp"
#include "macro_scope.hpp"

namespace dizarev {

class ElementIterator;  // elements.hpp: what a view's begin() hands out

namespace detail {

/** Rvalues that own what a view would point into: a temporary std::vector,
 *  string or owner. Views (spans, string_views) pass. */
template <class R>
concept TemporaryOwner = !std::is_lvalue_reference_v<R> && !std::ranges::borrowed_range<R>;

/** The bytes of a raw field of type T: a bool is one byte (00 or 01), every
 *  other field the bytes of its C type. */
template <class T>
inline constexpr size_t fieldSize = FieldTraits<T>::size;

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

/** The ways that are their parts one after another, as they are saved: an
 *  optional (its presence, then the value when there is one), an array of
 *  what is no vector's element, a tuple, an untagged described struct. */
template <class T>
inline constexpr bool compound = way<T> == Way::optional || (way<T> == Way::array && !VectorRange<T>) ||
                                 way<T> == Way::tuple || way<T> == Way::fields;

/** Loads a compound out part by part with part(x), which loads one part;
 *  the first failure ends it. The views and the file reader share it. */
template <class T, class Part>
Status loadParts(T& out, Part&& part) {
    static_assert(compound<T>);
    if constexpr (IsOptional<T>::value) {
        bool present = false;
        Status status = part(present);
        if (!status || !present) {
            out.reset();
            return status;
        }
        return part(out.emplace());
    } else if constexpr (IsTuple<T>::value) {
        Status status;
        std::apply([&](auto&... member) { (void)((status = part(member), status.ok()) && ...); }, out);
        return status;
    } else if constexpr (IsArray<T>::value) {
        Status status;
        for (auto& item : out)
            if (!(status = part(item))) break;
        return status;
    } else {
        return forEachField<T>([&](const auto& f) { return part(out.*(f.member)); });
    }
}

/** Loads each of out with loader.load, one after another; the first failure
 *  ends it. The views' and the file reader's load(a, b, ...). */
template <class Loader, class... Out>
Status loadEach(Loader& loader, Out&... out) {
    Status status;
    (void)((status = loader.load(out), status.ok()) && ...);
    return status;
}

/** The next value from loader.load as a new T: several types give a
 *  std::tuple of them, a stand-in vector type the BasicVector that owns it,
 *  a BasicVector is made before it is loaded. The views' and the file
 *  reader's load<T...>(). */
template <class T, class... More, class Loader>
auto loadNew(Loader& loader) {
    if constexpr (CVector<T> && sizeof...(More) == 0) {
        return loadNew<BasicVector<T>>(loader);  // which owns it
    } else if constexpr (sizeof...(More) > 0) {
        return produce<std::tuple<T, More...>>([&](std::tuple<T, More...>& values) {
            return std::apply([&](auto&... v) { return loadEach(loader, v...); }, values);
        });
    } else if constexpr (IsBasicVector<T>::value) {
        auto vector = T::create();
        if (!vector) return vector;
        Status status = loader.load(*vector);
        if (!status) return Result<T>(std::move(status));
        return Result<T>(std::move(*vector), std::move(status));
    } else {
        return produce<T>([&](T& value) { return loader.load(value); });
    }
}

/** A read view over elements (Side: ObjectSide or ArchiveSide, the C view
 *  and functions of its level), bounded by the end of its bytes. Each load
 *  first makes sure the whole element lies before the end (qarca_endOfData
 *  otherwise, with the view unchanged), then takes it: after a failed decode
 *  the view already stands past it, as with the C loaders. Checked: the
 *  elements from the cursor on were verified as a whole; otherwise, and once
 *  the view may have left them, each element is verified before it is loaded. */
template <class Side>
class LoadView {
public:
    /** A read position kept apart from the bytes, carried back with restore(). */
    using Bookmark = typename Side::Bookmark;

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
        return loadEach(*this, first, second, rest...);
    }
    /** The next value as a new T (anything load(out) takes that can be made
     *  empty); several types give a std::tuple of them, which save() takes
     *  back; a stand-in vector type (qstd_vector8, ...) gives the BasicVector
     *  that owns it, so that every type of ElementTypes loads. */
    template <class T, class... More>
    auto load() {
        return loadNew<T, More...>(*this);
    }

    /** @{ */
    /** Reads the next raw field (popFront); qarca_endOfData when it does not
     *  fit before the end. Raw fields stand in objects only. */
    template <FieldValue T>
    Status loadField(T& out) noexcept
        requires std::is_same_v<Side, ObjectSide>
    {
        if (left(cursor(), end_) < fieldSize<T>) return Status(qarca_endOfData);
        checked_ = false;  // past a raw field the cursor stands on no verified element
        return Status(loadValue(FieldTraits<T>::load, &view_, out));
    }
    template <FieldValue T>
    Result<T> loadField() noexcept
        requires std::is_same_v<Side, ObjectSide>
    {
        return produce<T>([&](T& value) { return loadField(value); });
    }
    /** @} */
    /** Reads out.size() bytes or 16-bit values into out. */
    template <ArrayRange R>
    Status loadField(R&& out) noexcept
        requires std::is_same_v<Side, ObjectSide>
    {
        using E = std::remove_cv_t<std::ranges::range_value_t<R>>;
        const auto count = count32(std::ranges::size(out));
        if (!count) return Status(qstd_statusSizeOverflow);
        if (left(cursor(), end_) / sizeof(E) < std::ranges::size(out)) return Status(qarca_endOfData);
        checked_ = false;
        return Status(ArrayFieldTraits<E>::load(&view_, std::ranges::data(out), *count));
    }

    /** Bytes read since the view was set: an object view's cursor - begin,
     *  an archive's element bytes taken (getPosition). */
    int32_t position() const noexcept { return Side::position(view_); }
    /** Whether nothing is left before the end. */
    bool atEnd() const noexcept { return left(cursor(), end_) == 0; }
    /** The read position, to come back to with restore(). */
    Bookmark bookmark() const noexcept { return Bookmark::of(view_); }
    /** Moves back to a bookmark's position (which may lie in a payload, or
     *  anywhere in other bytes: elements are verified one by one from there). */
    void restore(const Bookmark& mark) noexcept {
        mark.applyTo(view_);
        checked_ = false;
    }

    /** @{ */
    /** The elements from the read position on, for range-for; the view itself
     *  does not move. (A template only so that the iterator, which yields
     *  views, is complete where it is used.) */
    template <class Walk = ElementIterator>
    Walk begin() const noexcept {
        return Walk(view_.begin, view_.cursor, end_, checked_);
    }
    std::default_sentinel_t end() const noexcept { return {}; }
    /** @} */

    /** @{ */
    /** The C view, for the C functions; the mutable one may move anywhere, so
     *  the view verifies each element it loads from then on. */
    typename Side::View* handle() noexcept {
        checked_ = false;
        return &view_;
    }
    const typename Side::View* handle() const noexcept { return &view_; }
    /** @} */
    /** @{ */
    /** The next byte to read, and the end of the bytes. */
    const uint8_t* cursor() const noexcept { return view_.cursor; }
    const uint8_t* limit() const noexcept { return end_; }
    /** @} */

protected:
    LoadView() noexcept = default;
    LoadView(const typename Side::View& view, const uint8_t* end, bool checked) noexcept
        : view_(view), end_(end), checked_(checked) {}

    /** @{ */
    /** No view over a temporary: its bytes would go at the end of the statement. */
    template <TemporaryOwner R>
    static void over(R&&) = delete;
    template <TemporaryOwner R>
    static void over(R&&, Unverified) = delete;
    /** @} */

    void skip(uint32_t length) noexcept { view_.cursor += length; }

    typename Side::View view_{};
    const uint8_t* end_ = nullptr;
    bool checked_ = false;

private:
    template <class>
    friend class LoadView;

    /** The next value as its way writes it; InFrame: inside a framed
     *  element, where raw fields may stand. */
    template <bool InFrame, class T>
    Status take(T& out) {
        constexpr Way w = way<T>;
        if constexpr (w == Way::element) {
            uint32_t length = 0;
            if (Status fits = wholeElement(cursor(), limit(), length); !fits) return fits;
            // Bytes not verified as a whole have each element verified before
            // the C loader, which trusts its payload, reads it. A loaded
            // element ends at its length word, on the next verified one; a
            // failed object load may leave the cursor inside it (an archive's
            // takes the whole element first).
            int32_t bad = 0;
            if (!checked_ &&
                qarca_archiveObjectLoad_verifyElements(cursor(), static_cast<int32_t>(length), &bad) < 0)
                return Status(qarca_elementMalformed).at(position());
            if constexpr (std::is_same_v<Side, ObjectSide>) {
                const int32_t code = loadValue(Side::template load<T>, &view_, out);
                checked_ = checked_ && code >= 0;
                return Status(code);
            } else {
                return Status(loadValue(Side::template load<T>, &view_, out));
            }
        } else if constexpr (w == Way::converted) {
            typename Repr<T>::type stored{};
            Status status = take<InFrame>(stored);
            if (status) out = static_cast<T>(stored);
            return status;
        } else if constexpr (w == Way::raw) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            return loadField(out);
        } else if constexpr (w == Way::handle) {
            return take<InFrame>(*out.handle());
        } else if constexpr (w == Way::vector) {
            static_assert(IsGrowable<T>::value,
                          "dizarev: a vector element loads into a std::vector or std::basic_string of its element type "
                          "(a std::span is saved, not loaded)");
            return loadVector<typename VectorOf<typename T::value_type>::type>(out);
        } else if constexpr (w == Way::bytes) {
            return loadVector<qstd_vector8>(out);
        } else if constexpr (w == Way::array && VectorRange<T>) {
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
        } else if constexpr (compound<T>) {
            return loadParts(out, [&](auto& part) { return take<InFrame>(part); });
        } else if constexpr (w == Way::sequence || w == Way::map) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            int32_t count = 0;
            const int32_t at = position();
            Status status = loadField(count);
            if (!status) return status;
            // Every item takes a byte at least: a count past the bytes left is no count.
            if (count < 0 || static_cast<size_t>(count) > left(cursor(), limit()))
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
        } else if constexpr (w == Way::framed) {
            return loadFramed(out);
        } else {
            static_assert(alwaysFalse<T>, DIZAREV_HPP_NO_ELEMENT);
            return Status(qarca_failure);
        }
    }

    /** Takes the next element whole and tests its header as the C loaders
     *  test theirs: by value, and of tag. element and length say where it lies. */
    Status takeElement(uint32_t tag, const uint8_t*& element, uint32_t& length) noexcept {
        if (Status fits = wholeElement(cursor(), limit(), length); !fits) return fits;
        element = cursor();
        skip(length);
        const uint32_t tagWord = word(element);
        if ((tagWord & kReferenceBit) != 0) return Status(qarca_elementNotByValue);
        if ((tagWord & kTagMask) != tag) return Status(qarca_elementTypeMismatch);
        return Status();
    }

    /** A vector element of the C vector V straight into out (a std::vector,
     *  a std::basic_string): one copy. */
    template <class V, class Out>
    Status loadVector(Out& out) {
        const uint8_t* element = nullptr;
        uint32_t length = 0;
        if (Status taken = takeElement(ElementTraits<V>::tag, element, length); !taken) return taken;
        return decodeVector(element + kHeaderSize, length - kHeaderSize, out);
    }

    /** A struct of the caller's in its framed element: the header tested,
     *  then its fields from the payload. */
    template <class T>
    Status loadFramed(T& out) {
        const uint8_t* element = nullptr;
        uint32_t length = 0;
        if (Status taken = takeElement(frameTag<T>(), element, length); !taken) return taken;
        // A framed payload is checked for framing only by the archive's
        // verification, and it is not always one run of elements: raw fields may
        // stand among them, also in the trailing fields of a newer version that
        // this reader skips. So each element in it is verified as it comes.
        LoadView<ObjectSide> payload(qarca_archiveObjectLoad{element + kHeaderSize, element + kHeaderSize},
                                     element + length, false);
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
};

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_LOAD_VIEW_HPP

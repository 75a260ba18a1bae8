/** @file
 *  LoadView, the read view that ObjectLoad and ArchiveLoad are: the bytes'
 *  end and every load, each reading the bytes itself with the codec (its
 *  Reader: each element's room, tag and length word checked against the end
 *  as it is read). Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_LOAD_VIEW_HPP
#define DIZAREV_DETAIL_LOAD_VIEW_HPP

#include "codec_types.hpp"
#include "ways.hpp"
#include "macro_scope.hpp"

namespace dizarev {

class ElementIterator;  // elements.hpp: what a view's begin() hands out

namespace detail {

/** Rvalues that own what a view would point into: a temporary std::vector,
 *  string or owner. Views (spans, string_views) pass. */
template <class R>
concept TemporaryOwner = !std::is_lvalue_reference_v<R> && !std::ranges::borrowed_range<R>;

/** The ways that are their parts one after another, as they are saved: an
 *  optional (its presence, then the value when there is one), an array of
 *  what is no vector's element, a tuple, an untagged described struct. */
template <class T>
inline constexpr bool compound = way<T> == Way::optional || (way<T> == Way::array && !VectorRange<T>) ||
                                 way<T> == Way::tuple || way<T> == Way::fields;

/** Loads a compound out part by part with part(x), which loads one part and
 *  returns an R (Status, or the views' int32_t); the first failure ends it.
 *  The views and the file reader share it. */
template <class R = Status, class T, class Part>
R loadParts(T& out, Part&& part) {
    static_assert(compound<T>);
    if constexpr (IsOptional<T>::value) {
        bool present = false;
        R status = part(present);
        if (!succeeded(status) || !present) {
            out.reset();
            return status;
        }
        return part(out.emplace());
    } else if constexpr (IsTuple<T>::value) {
        R status{};
        std::apply([&](auto&... member) { (void)((status = part(member), succeeded(status)) && ...); }, out);
        return status;
    } else if constexpr (IsArray<T>::value) {
        R status{};
        for (auto& item : out)
            if (!succeeded(status = part(item))) break;
        return status;
    } else {
        return forEachField<T, R>([&](const auto& f) { return part(out.*(f.member)); });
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

/** The bytes of a stand-in byte vector in place, through its begin and size
 *  queries (their inline twins): 0, or the failed query's status. */
inline int32_t bytesOf(const qstd_vector8& vector, std::span<const uint8_t>& out) noexcept {
    const uint8_t* first = nullptr;
    int32_t status = qstd_vector8_getBeginConst_inline(&vector, &first);
    if (status < 0) return status;
    int32_t size = 0;
    status = qstd_vector8_getSize_inline(&vector, &size);
    if (status < 0) return status;
    out = std::span<const uint8_t>(first, static_cast<size_t>(size));
    return status;
}

/** What a failed load adds to its status: where the element (or count) at
 *  fault starts, for qarca_elementMalformed, and an array's two sizes for
 *  the mismatch of a vector and an array. Written only on failure. */
struct Fault {
    int32_t code = 0;
    int32_t position = -1;
    int32_t held = -1;
    int32_t wanted = -1;
};

/** A read view over elements (Side: ObjectSide or ArchiveSide, the C view of
 *  its level), bounded by the end of its bytes. Every load reads the bytes
 *  itself as the codec's Reader does: the element it takes is checked as
 *  verification checks one (qarca_elementMalformed, the view unchanged),
 *  then its header as the C loaders test theirs (qarca_elementNotByValue,
 *  then qarca_elementTypeMismatch); qarca_endOfData when nothing is left.
 *  So any bytes give the values and the status that verifying them first and
 *  then loading them with the C loaders gives, and after a refused element
 *  the view stands where those stand: an archive view past it, an object view
 *  past its header. Internally every status is a plain int32_t; the Status
 *  of a failure, with its position, is made out of line. */
template <class Side>
class LoadView {
    static constexpr bool kObject = std::is_same_v<Side, ObjectSide>;

public:
    /** A read position kept apart from the bytes, carried back with restore(). */
    class Bookmark {
    public:
        /** The position it holds. */
        int32_t position() const noexcept { return static_cast<int32_t>(position_); }

    private:
        friend class LoadView;
        uintptr_t position_ = 0;
    };

    /** Takes the next element (or elements, for a struct, an optional, an
     *  array or a tuple) into out: the types save(value) writes, a vector
     *  element into a std::vector or std::basic_string. A failure may leave
     *  part of out written. */
    template <class T>
    Status load(T& out) {
        if constexpr (!standsAlone<T>()) return Status(qarca_failure);
        else return statusOf(take<false>(out));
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
        requires kObject
    {
        return statusOf(popField(out));
    }
    template <FieldValue T>
    Result<T> loadField() noexcept
        requires kObject
    {
        return produce<T>([&](T& value) { return loadField(value); });
    }
    /** @} */
    /** Reads out.size() bytes or 16-bit values into out. */
    template <ArrayRange R>
    Status loadField(R&& out) noexcept
        requires kObject
    {
        using E = std::remove_cv_t<std::ranges::range_value_t<R>>;
        if (!count32(std::ranges::size(out))) return Status(qstd_statusSizeOverflow);
        codec::Reader reader = this->reader();
        const int32_t status = reader.popArray<CodecArray<E>>(std::ranges::data(out), std::ranges::size(out));
        if (status < 0) return statusOf(fail(status));
        view_.cursor = reader.cursor();
        return Status(status);
    }

    /** Bytes read since the view was set: an object view's cursor - begin,
     *  an archive's element bytes taken. */
    int32_t position() const noexcept {
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(view_.cursor) - reinterpret_cast<uintptr_t>(view_.begin));
    }
    /** Whether nothing is left before the end. */
    bool atEnd() const noexcept { return left(cursor(), end_) == 0; }
    /** The read position, to come back to with restore(). */
    Bookmark bookmark() const noexcept {
        Bookmark mark;
        mark.position_ = reinterpret_cast<uintptr_t>(view_.cursor) - reinterpret_cast<uintptr_t>(view_.begin);
        return mark;
    }
    /** Moves back to a bookmark's position (which may lie in a payload, or
     *  anywhere in other bytes: past the end, every load is qarca_endOfData). */
    void restore(const Bookmark& mark) noexcept {
        // In integers, as the C views' assign: the position need address nothing.
        view_.cursor = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(view_.begin) + mark.position_);
    }

    /** @{ */
    /** The elements from the read position on, for range-for; the view itself
     *  does not move. (A template only so that the iterator, which yields
     *  views, is complete where it is used.) */
    template <class Walk = ElementIterator>
    Walk begin() const noexcept {
        return Walk(view_.begin, view_.cursor, end_);
    }
    std::default_sentinel_t end() const noexcept { return {}; }
    /** @} */

    /** @{ */
    /** The C view, for the C functions (which may move it anywhere: the view
     *  checks what it reads from there as from anywhere). */
    typename Side::View* handle() noexcept { return &view_; }
    const typename Side::View* handle() const noexcept { return &view_; }
    /** @} */
    /** @{ */
    /** The next byte to read, and the end of the bytes. */
    const uint8_t* cursor() const noexcept { return view_.cursor; }
    const uint8_t* limit() const noexcept { return end_; }
    /** @} */

protected:
    LoadView() noexcept = default;
    LoadView(const typename Side::View& view, const uint8_t* end) noexcept : view_(view), end_(end) {}

    /** @{ */
    /** No view over a temporary: its bytes would go at the end of the statement. */
    template <TemporaryOwner R>
    static void over(R&&) = delete;
    template <TemporaryOwner R>
    static void over(R&&, Unverified) = delete;
    /** @} */

    /** A codec reader at the read position, up to the end (none left when
     *  the position lies past it, or the view is empty). */
    codec::Reader reader() const noexcept {
        const uint8_t* end = left(view_.cursor, end_) == 0 ? view_.cursor : end_;
        return codec::Reader(view_.begin, view_.cursor, end);
    }

    /** Takes the next element whole, whatever its tag (the codec's next):
     *  qarca_endOfData at the end, qarca_elementMalformed for one that
     *  verification would refuse, with the view left where it was. */
    int32_t takeElement(codec::ElementRef& element) noexcept {
        codec::Reader reader = this->reader();
        const int32_t status = reader.next(element);
        if (status < 0) return refused(status);
        view_.cursor = reader.cursor();
        return status;
    }
    /** The next element header, read but not checked: qarca_endOfData when
     *  no header fits before the end. */
    int32_t readHeader(codec::Header& header) const noexcept {
        codec::Reader reader = this->reader();
        return reader.readHeader(header);
    }

    /** The status of a load from its int32_t: a failure's Status is made out
     *  of line, from what the load recorded. */
    Status statusOf(int32_t code) const {
        if (code < 0) [[unlikely]]
            return failure(code);
        return Status(code);
    }

    /** Records a failure and returns its code. */
    int32_t fail(int32_t code, int32_t position = -1, int32_t held = -1, int32_t wanted = -1) noexcept {
        fault_ = {code, position, held, wanted};
        return code;
    }

    typename Side::View view_{};
    const uint8_t* end_ = nullptr;
    Fault fault_{};

private:
    template <class>
    friend class LoadView;

    DIZAREV_HPP_COLD Status failure(int32_t code) const {
        Status status(code);
        if (fault_.code != code) return status;
        if (fault_.position >= 0) status = status.at(fault_.position);
        if (fault_.held >= 0)
            status = status.about("the vector holds " + std::to_string(fault_.held) + " values, the array " +
                                  std::to_string(fault_.wanted));
        return status;
    }

    /** A refusal of the element at the read position, recorded; the view
     *  then stands where the C loaders stand after it: an archive view past
     *  the element (taken before it is decoded), an object view past its
     *  header (read before it is tested). A malformed element, which
     *  verification would have refused first, leaves the view where it is. */
    int32_t refused(int32_t status) noexcept {
        if (status == qarca_elementMalformed) return fail(status, position());
        if (status == qarca_elementNotByValue || status == qarca_elementTypeMismatch) {
            if constexpr (kObject) view_.cursor += kHeaderSize;
            else view_.cursor += codec::detail::load<uint32_t>(view_.cursor + codec::kLengthOffset);
        }
        return fail(status);
    }

    /** The next value as its way writes it; InFrame: inside a framed
     *  element, where raw fields may stand. */
    template <bool InFrame, class T>
    int32_t take(T& out) {
        constexpr Way w = way<T>;
        if constexpr (w == Way::element && CVector<T>) {
            return takeStandIn(out);
        } else if constexpr (w == Way::element) {
            return takeFixed(out);
        } else if constexpr (w == Way::converted) {
            typename Repr<T>::type stored{};
            const int32_t status = take<InFrame>(stored);
            if (status >= 0) out = static_cast<T>(stored);
            return status;
        } else if constexpr (w == Way::raw) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            return popField(out);
        } else if constexpr (w == Way::handle) {
            return take<InFrame>(*out.handle());
        } else if constexpr (w == Way::vector) {
            static_assert(IsGrowable<T>::value,
                          "dizarev: a vector element loads into a std::vector or std::basic_string of its element type "
                          "(a std::span is saved, not loaded)");
            return takeInto<CodecElement<typename VectorOf<typename T::value_type>::type>>(out);
        } else if constexpr (w == Way::bytes) {
            return takeInto<codec::Vector8Element>(out);
        } else if constexpr (w == Way::array && VectorRange<T>) {
            return takeArray(out);
        } else if constexpr (compound<T>) {
            return loadParts<int32_t>(out, [&](auto& part) { return take<InFrame>(part); });
        } else if constexpr (w == Way::sequence || w == Way::map) {
            static_assert(InFrame, DIZAREV_HPP_NEEDS_FRAME);
            return takeCounted(out);
        } else if constexpr (w == Way::framed) {
            return takeFramed(out);
        } else {
            static_assert(alwaysFalse<T>, DIZAREV_HPP_NO_ELEMENT);
            return qarca_failure;
        }
    }

    /** One read(reader, value) of the codec's reader at the read position,
     *  straight into out (a bool through its q_Bool); the view then stands
     *  where the reader does, or where it was when the read failed. */
    template <class T, class Read>
    int32_t readInto(T& out, Read read) noexcept {
        codec::Reader reader = this->reader();
        int32_t status = 0;
        if constexpr (std::is_same_v<T, bool>) {
            q_Bool stored = 0;
            status = read(reader, stored);
            if (status >= 0) out = stored != 0;
        } else {
            status = read(reader, out);
        }
        if (status >= 0) [[likely]]
            view_.cursor = reader.cursor();
        return status;
    }

    /** A fixed-size element: the codec's take. */
    template <class T>
    int32_t takeFixed(T& out) noexcept {
        const int32_t status =
            readInto(out, [](codec::Reader& reader, auto& value) { return reader.take<CodecElement<T>>(value); });
        if (status < 0) [[unlikely]]
            return refused(status);
        return status;
    }

    /** A vector element, its count and items checked to lie inside it. */
    template <class E>
    int32_t takeVector(codec::VectorRef<E>& items) noexcept {
        codec::Reader reader = this->reader();
        const int32_t status = reader.take(items);
        if (status < 0) [[unlikely]]
            return refused(status);
        view_.cursor = reader.cursor();
        return status;
    }

    /** A vector element into a std::vector or std::basic_string: one copy. */
    template <class E, class Out>
    int32_t takeInto(Out& out) {
        codec::VectorRef<E> items;
        const int32_t status = takeVector(items);
        if (status < 0) return status;
        using Item = typename codec::VectorRef<E>::Item;
        static_assert(sizeof(typename Out::value_type) == sizeof(Item));
        out.resize(static_cast<size_t>(items.count));
        // char and uint8_t, char32_t and q_Char32: the same bytes.
        if (items.count > 0) items.copyTo(reinterpret_cast<Item*>(out.data()));
        return status;
    }

    /** A vector element into a std::array or C array of its count. */
    template <class T>
    int32_t takeArray(T& out) noexcept {
        using Item = ItemOf<T>;
        using E = CodecElement<typename VectorOf<Item>::type>;
        codec::VectorRef<E> items;
        const int32_t status = takeVector(items);
        if (status < 0) return status;
        constexpr size_t size = [] {
            if constexpr (std::is_array_v<T>) return std::extent_v<T>;
            else return std::tuple_size_v<T>;
        }();
        if (static_cast<size_t>(items.count) != size)
            return fail(qarca_elementTypeMismatch, -1, items.count, static_cast<int32_t>(size));
        items.copyTo(std::data(out));
        return status;
    }

    /** A vector element into its stand-in vector: the vector's resize and
     *  begin query, then one copy; the status of the begin query, as the C
     *  loaders give it. After a failed query an object view stands past the
     *  count, where the C object loader stands. */
    template <class V>
    int32_t takeStandIn(V& vector) noexcept {
        using E = CodecElement<V>;
        const uint8_t* start = view_.cursor;
        codec::VectorRef<E> items;
        int32_t status = takeVector(items);
        if (status < 0) return status;
        typename codec::VectorRef<E>::Item* first = nullptr;
        status = VectorTraits<V>::resize(&vector, items.count);
        if (status >= 0) status = VectorTraits<V>::getBegin(&vector, &first);
        if (status < 0) {
            if constexpr (kObject) view_.cursor = start + kHeaderSize + codec::kCountSize;
            return fail(status);
        }
        if (items.count > 0) items.copyTo(first);
        return status;
    }

    /** The next raw field: the codec's pop. */
    template <class T>
    int32_t popField(T& out) noexcept {
        const int32_t status =
            readInto(out, [](codec::Reader& reader, auto& value) { return reader.pop<CodecField<T>>(value); });
        if (status < 0) return fail(status);
        return status;
    }

    /** A sequence or a map: a q_Int32 count, then its items. A count past
     *  what is left (every item takes a byte at least) and a key given twice
     *  are malformed, at the count. */
    template <class T>
    int32_t takeCounted(T& out) {
        const int32_t at = position();
        int32_t count = 0;
        int32_t status = popField(count);
        if (status < 0) return status;
        if (count < 0 || static_cast<size_t>(count) > left(cursor(), limit())) return fail(qarca_elementMalformed, at);
        out.clear();
        for (int32_t i = 0; i < count; ++i) {
            if constexpr (way<T> == Way::map) {
                typename T::key_type key{};
                typename T::mapped_type value{};
                if ((status = take<true>(key)) < 0 || (status = take<true>(value)) < 0) return status;
                // One key twice: the bytes were not written by a map.
                if (!out.emplace(std::move(key), std::move(value)).second) return fail(qarca_elementMalformed, at);
            } else {
                typename T::value_type item{};
                if ((status = take<true>(item)) < 0) return status;
                out.push_back(std::move(item));
            }
        }
        return status;
    }

    /** A struct of the caller's in its framed element: the element taken and
     *  its header tested, then its fields from the payload, where each element
     *  is checked against the payload's end as it is read (raw fields may
     *  stand among them, so they are no run of elements to verify first). */
    template <class T>
    int32_t takeFramed(T& out) {
        codec::ElementRef element;
        int32_t status = takeElement(element);
        if (status < 0) return status;
        if (!element.header.byValue()) status = qarca_elementNotByValue;
        else if (element.header.tag() != frameTag<T>()) status = qarca_elementTypeMismatch;
        if (status < 0) {
            // Tested as the C loaders test: an object view stands past the header.
            if constexpr (kObject) view_.cursor = element.start + kHeaderSize;
            return fail(status);
        }
        LoadView<ObjectSide> payload(qarca_archiveObjectLoad{element.payload(), element.payload()},
                                     element.start + element.header.length);
        status = forEachField<T, int32_t>([&](const auto& f) -> int32_t {
            auto& field = out.*(f.member);
            // Bytes of an older version of the struct end before its newer
            // trailing fields: an optional is then empty, a field with a default
            // takes it, and any other is missing.
            if (payload.atEnd()) {
                if constexpr (IsOptional<std::remove_cvref_t<decltype(field)>>::value) {
                    field.reset();
                    return 0;
                } else if constexpr (requires { f.fallback; }) {
                    field = f.fallback;
                    return 0;
                } else {
                    return payload.fail(qarca_endOfData);
                }
            }
            return payload.template take<true>(field);
        });
        if (status < 0) fault_ = payload.fault_;
        return status;
    }
};

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_LOAD_VIEW_HPP

/** @file
 *  BasicVector: the owned stand-in vectors (ByteVector, Int32Vector,
 *  Char32Vector, DoubleVector). Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_VECTORS_HPP
#define DIZAREV_VECTORS_HPP

#include "detail/calls.hpp"
#include "detail/handles.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

// ---- the stand-in vectors ---------------------------------------------------

/** An owned stand-in vector (qstd_vector8, qstd_vector32s, qstd_vectorChar32,
 *  qstd_vectord). */
template <class V>
class BasicVector : public detail::Owner<BasicVector<V>, V, VectorTraits<V>::destruct> {
    using Ops = VectorTraits<V>;
    friend class detail::Owner<BasicVector<V>, V, VectorTraits<V>::destruct>;

public:
    /** The C vector it owns. */
    using Handle = V;
    /** The type of its elements. */
    using Element = detail::VectorElement<V>;

    /** An empty vector; the status of its construct. */
    static Result<BasicVector> create() noexcept {
        return BasicVector::make([](V* v) { return Ops::construct(v, 0); });
    }

    /** A vector holding a copy of values: construct, one resize, begin query;
     *  the status of the begin query. */
    static Result<BasicVector> from(std::span<const Element> values) noexcept {
        auto vector = create();
        if (!vector) return vector;
        if (const Status resized = vector->resize(static_cast<int64_t>(values.size())); !resized) return resized;
        Element* first = nullptr;
        const Status status(Ops::getBegin(vector->handle(), &first));
        if (!status) return status;
        if (!values.empty()) std::memcpy(first, values.data(), values.size_bytes());
        return Result<BasicVector>(std::move(*vector), status);
    }

    /** New elements are zero; a negative count fails and changes nothing. */
    Status resize(int64_t count) noexcept { return Status(Ops::resize(handle(), count)); }
    /** The number of elements (getSize). */
    Result<int32_t> size() const noexcept {
        return detail::produce<int32_t>([&](int32_t& n) { return Status(Ops::getSize(handle(), &n)); });
    }

    /** @{ */
    /** The elements in place (begin and size queries; the status of the size
     *  query), valid until the vector's size next changes. */
    Result<std::span<Element>> span() & noexcept DIZAREV_LIFETIMEBOUND {
        return spanOf<Element>(handle(), Ops::getBegin);
    }
    Result<std::span<const Element>> span() const& noexcept DIZAREV_LIFETIMEBOUND {
        return spanOf<const Element>(handle(), Ops::getBeginConst);
    }
    /** None of a temporary vector, whose elements go with it. */
    void span() const&& = delete;
    /** @} */

    /** A copy of the elements. */
    Result<std::vector<Element>> toVector() const {
        auto elements = span();
        if (!elements) return elements.status();
        return Result<std::vector<Element>>(std::vector<Element>(elements->begin(), elements->end()),
                                            elements.status());
    }

    using BasicVector::Owner::handle;

private:
    BasicVector() noexcept = default;

    template <class E, class Handle, class GetBegin>
    static Result<std::span<E>> spanOf(Handle* vector, GetBegin getBegin) noexcept {
        E* first = nullptr;
        if (const Status begun(getBegin(vector, &first)); !begun) return begun;
        int32_t count = 0;
        const Status status(Ops::getSize(vector, &count));
        if (!status) return status;
        return Result<std::span<E>>(std::span<E>(first, static_cast<size_t>(count)), status);
    }
};

using ByteVector = BasicVector<qstd_vector8>;        /**< an owned qstd_vector8 */
using Int32Vector = BasicVector<qstd_vector32s>;     /**< an owned qstd_vector32s */
using Char32Vector = BasicVector<qstd_vectorChar32>; /**< an owned qstd_vectorChar32 */
using DoubleVector = BasicVector<qstd_vectord>;      /**< an owned qstd_vectord */

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_VECTORS_HPP

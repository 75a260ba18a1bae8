// Storage for one value of any field kind of the table of types: the value
// itself, or, for a vector kind, a vector that it constructs and destructs.
#pragma once

#include <cstdint>
#include <span>

#include "encoding/value_types.hpp"

namespace dizarev::cli {

template <class Kind>
class Holder {
public:
    using Value = typename Kind::Value;
    int32_t status() const { return 0; }
    Value& get() { return value_; }
    const Value& get() const { return value_; }

private:
    Value value_{};
};

template <class V, class F, class E, auto... Ops>
class Holder<field::Vector<V, F, E, Ops...>> {
public:
    using Kind = field::Vector<V, F, E, Ops...>;
    using Value = V;
    Holder() : status_(Kind::construct(&vector_)) {}
    ~Holder() {
        if (status_ >= 0) Kind::destruct(&vector_);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    // The construct's status: the holder is usable only when it is not negative.
    int32_t status() const { return status_; }
    V& get() { return vector_; }
    const V& get() const { return vector_; }

    // The elements, in out, through the vector's own size and begin queries;
    // the status of the first that fails, or of the last.
    int32_t elements(std::span<const E>& out) const {
        int32_t count = 0;
        const E* first = nullptr;
        out = {};
        int32_t status = Kind::getSize(&vector_, &count);
        if (status >= 0) status = Kind::getBeginConst(&vector_, &first);
        if (status >= 0 && count > 0) out = {first, static_cast<size_t>(count)};
        return status;
    }
    // Resizes to count elements and returns their storage; a negative status
    // from the vector when it cannot.
    int32_t resize(int32_t count, E** first) {
        const int32_t resized = Kind::resize(&vector_, count);
        if (resized < 0) return resized;
        return Kind::getBegin(&vector_, first);
    }

private:
    V vector_{};
    int32_t status_;
};

}  // namespace dizarev::cli

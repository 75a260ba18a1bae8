// Values of the table's kinds, owned the way a caller owns them: for the
// code that calls the library (the tests, the fuzz targets, the tools). The
// library itself never owns a caller's value, and never includes this.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "encoding/value_types.hpp"

namespace dizarev {

// A stand-in vector V (qstd_vector8, ...), reached through its kind in the
// table: constructed when it is made and destructed once, when it goes.
// Named by the vector rather than the kind, so that the type links like any
// other (the kinds name the services' static inline forms).
template <class V>
class OwnedVector {
    using Kind = VectorKindOf<V>;

public:
    using Vector = V;
    using Element = typename Kind::Stored;

    OwnedVector() { Kind::construct(&handle); }
    explicit OwnedVector(const std::vector<Element>& values) : OwnedVector() { assign(values); }
    ~OwnedVector() { Kind::destruct(&handle); }
    OwnedVector(const OwnedVector&) = delete;
    OwnedVector& operator=(const OwnedVector&) = delete;

    Vector* get() { return &handle; }
    const Vector* get() const { return &handle; }

    // Replaces the content; false, with the content unspecified, when the
    // vector could not take it.
    bool assign(const std::vector<Element>& values) {
        if (Kind::resize(&handle, static_cast<int64_t>(values.size())) < 0) return false;
        Element* first = nullptr;
        if (Kind::getBegin(&handle, &first) < 0) return false;
        if (!values.empty()) std::memcpy(first, values.data(), values.size() * sizeof(Element));
        return true;
    }

    // The elements it holds; none when the vector cannot say.
    std::vector<Element> values() const {
        int32_t count = 0;
        const Element* first = nullptr;
        if (Kind::getSize(&handle, &count) < 0 || Kind::getBeginConst(&handle, &first) < 0 || count <= 0) return {};
        return std::vector<Element>(first, first + count);
    }

    Vector handle{};
};

// A value of any kind of the table: plain storage, or an owned vector for a
// vector kind. get() gives what a save or load function takes.
template <class Kind, bool = field::isVector<Kind>>
class OwnedValue {
public:
    using Value = typename Kind::Value;
    Value* get() { return &value; }
    const Value* get() const { return &value; }
    Value value{};
};

template <class Kind>
class OwnedValue<Kind, true> : public OwnedVector<typename Kind::Value> {
public:
    using Value = typename Kind::Value;
    using OwnedVector<Value>::OwnedVector;
};

}  // namespace dizarev

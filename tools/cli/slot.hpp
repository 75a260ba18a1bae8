// A value of a kind of the table of types as the C loaders and saves take
// it: plain storage, or, for a vector kind, an owned stand-in vector (the
// C++ interface's BasicVector).
#pragma once

#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "dizarev.hpp"
#include "element_types.hpp"

namespace dizarev::cli {

template <class Kind, bool = isVector<Kind>>
class Slot {
public:
    using Value = typename Kind::Value;
    using Stated = Value;  // what of() takes
    static Result<Slot> create() noexcept { return Slot(Value{}); }
    static Result<Slot> of(const Value& value) noexcept { return Slot(value); }
    Value* get() noexcept { return &value_; }
    const Value* get() const noexcept { return &value_; }

private:
    explicit Slot(const Value& value) noexcept : value_(value) {}
    Value value_;
};

template <class Kind>
class Slot<Kind, true> {
public:
    using Value = typename Kind::Value;
    using Element = typename Kind::Stored;
    using Stated = std::vector<Element>;  // what of() takes
    static_assert(std::is_same_v<Element, typename BasicVector<Value>::Element>);

    // An empty vector, or one holding a copy of elements.
    static Result<Slot> create() noexcept { return wrap(BasicVector<Value>::create()); }
    static Result<Slot> of(std::span<const Element> elements) noexcept {
        return wrap(BasicVector<Value>::from(elements));
    }
    Value* get() noexcept { return vector_.handle(); }
    const Value* get() const noexcept { return vector_.handle(); }
    Result<std::span<const Element>> elements() const noexcept { return vector_.span(); }

private:
    explicit Slot(BasicVector<Value> vector) noexcept : vector_(std::move(vector)) {}
    static Result<Slot> wrap(Result<BasicVector<Value>> made) noexcept {
        if (!made) return made.status();
        const Status status = made.status();
        return Result<Slot>(Slot(std::move(*made)), status);
    }
    BasicVector<Value> vector_;
};

}  // namespace dizarev::cli

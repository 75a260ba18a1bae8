/** @file
 *  dizarev for C++20: owning handles, read views and typed save and load, over
 *  the C interface of dizarev.h.
 *
 *  Header-only. Every operation is one call of the C interface (a few are two
 *  or three, said at each: a size query beside a begin query, verification
 *  before a view is set), so statuses, bytes and states are the C functions'.
 *  Nothing throws unless asked: a failure comes back as a Status (negative
 *  code, with its name), or as a Result<T> that holds one in place of its
 *  value. Result<T>::value() and Status::orThrow() are the opt-in throwing
 *  form; they exist only when exceptions are enabled.
 *
 *      auto archive = dizarev::ArchiveSave::create();            // Result<ArchiveSave>
 *      if (!archive) return archive.status();
 *      if (auto saved = archive->save(qstd_pair32{1, -2}); !saved) return saved;
 *      if (auto saved = archive->save(std::vector<double>{0.5, 1.5}); !saved) return saved;
 *      if (auto stored = archive->store(u8"pair.arc"); !stored) return stored;
 *
 *      auto file = dizarev::loadArchive(u8"pair.arc");   // verified before it is walked
 *      auto pair = file->view.load<qstd_pair32>();        // Result<qstd_pair32>
 *
 *  Types: q_Bool is `bool` here (it is an int32_t in C, the same type as
 *  q_Int32, whose raw field is another). Every other value is its C type. The
 *  stand-in vectors are owned by BasicVector (ByteVector, Int32Vector,
 *  Char32Vector, DoubleVector); std::vector and std::span of their element
 *  types are accepted wherever a vector is saved.
 *
 *  Handles: ObjectSave, ArchiveSave and the vectors own their C handle on the
 *  heap, so a move keeps every address and view valid; they are not copyable
 *  (copy() may fail and returns a Result). A moved-from handle may only be
 *  destroyed or assigned to. ObjectLoad and ArchiveLoad are views: two
 *  addresses, freely copied, over bytes that must outlive them. */
#ifndef DIZAREV_HPP
#define DIZAREV_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dizarev.h"

#ifndef DIZAREV_HPP_EXCEPTIONS
#  if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#    define DIZAREV_HPP_EXCEPTIONS 1
#  else
#    define DIZAREV_HPP_EXCEPTIONS 0
#  endif
#endif
#if DIZAREV_HPP_EXCEPTIONS
#  include <stdexcept>
#endif

namespace dizarev {

/** The outcome of a call: the C status, negative for a failure. A positive
 *  status is a success that a service reported, kept as it came. */
class [[nodiscard]] Status {
public:
    constexpr Status() noexcept = default;
    /** The status a C function returned. */
    constexpr explicit Status(int32_t code) noexcept : code_(code) {}

    /** @{ */
    /** Whether this is a success: the code is 0 or positive. */
    constexpr bool ok() const noexcept { return code_ >= 0; }
    constexpr explicit operator bool() const noexcept { return ok(); }
    /** @} */
    /** The C status. */
    constexpr int32_t code() const noexcept { return code_; }
    /** The constant's name ("qarca_elementTypeMismatch"), "success" for 0 and
     *  every positive status; a static string, never null. */
    const char* name() const noexcept { return qarca_statusName(code_); }

    /** The same code. */
    friend constexpr bool operator==(Status, Status) noexcept = default;

#if DIZAREV_HPP_EXCEPTIONS
    /** Throws Error when this is a failure. */
    void orThrow() const;
#endif

private:
    int32_t code_ = 0;
};

#if DIZAREV_HPP_EXCEPTIONS
/** The exception of the throwing form: carries the failed status; what()
 *  holds its name and code, "dizarev: qarca_elementTypeMismatch (0x80000D83)". */
class Error : public std::runtime_error {
public:
    /** The exception for failure. */
    explicit Error(Status failure) : std::runtime_error(describe(failure)), status_(failure) {}
    /** The failed status. */
    Status status() const noexcept { return status_; }

private:
    static std::string describe(Status failure) {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string text = std::string("dizarev: ") + failure.name() + " (0x";
        const auto bits = static_cast<uint32_t>(failure.code());
        for (int shift = 28; shift >= 0; shift -= 4) text += digits[(bits >> shift) & 0xFu];
        return text + ")";
    }
    Status status_;
};

inline void Status::orThrow() const {
    if (!ok()) throw Error(*this);
}
#endif

/** A value, or the failure that kept it from being made. A success keeps the
 *  status of the call that made the value (possibly positive). */
template <class T>
class [[nodiscard]] Result {
public:
    /** The type of the value. */
    using value_type = T;

    /** A failure; failure.ok() must be false. */
    Result(Status failure) noexcept : status_(failure) {}
    /** A value, with the status of the call that made it. */
    Result(T value, Status status = Status()) : status_(status), value_(std::move(value)) {}

    /** @{ */
    /** Whether it holds a value. */
    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    /** @} */
    /** The failure, or the status of the call that made the value. */
    Status status() const noexcept { return status_; }

    /** @{ */
    /** The value; only when ok(). */
    T& operator*() & noexcept { return *value_; }
    const T& operator*() const& noexcept { return *value_; }
    T&& operator*() && noexcept { return std::move(*value_); }
    T* operator->() noexcept { return &*value_; }
    const T* operator->() const noexcept { return &*value_; }
    /** @} */

    /** @{ */
    /** The value, or fallback made a T when this is a failure. */
    template <class U>
    T valueOr(U&& fallback) const& {
        return ok() ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T valueOr(U&& fallback) && {
        return ok() ? std::move(*value_) : static_cast<T>(std::forward<U>(fallback));
    }
    /** @} */

    /** f(value) as the new value, the status kept; a failure passes through. */
    template <class F>
    auto transform(F&& f) && -> Result<std::invoke_result_t<F, T&&>> {
        using U = std::invoke_result_t<F, T&&>;
        if (!ok()) return Result<U>(status_);
        return Result<U>(std::forward<F>(f)(std::move(*value_)), status_);
    }

#if DIZAREV_HPP_EXCEPTIONS
    /** @{ */
    /** The value, or Error thrown with the failure. */
    T& value() & { return check(), *value_; }
    const T& value() const& { return check(), *value_; }
    T&& value() && { return check(), std::move(*value_); }
    /** @} */
#endif

private:
#if DIZAREV_HPP_EXCEPTIONS
    void check() const {
        if (!ok()) throw Error(status_);
    }
#endif
    Status status_;
    std::optional<T> value_;
};

/** Marks the forms that take bytes as they are, without verification: only
 *  for bytes this program wrote or otherwise trusts. */
struct Unverified {
    explicit Unverified() = default;
};
/** The argument that selects the unverified forms. */
inline constexpr Unverified unverified{};

template <class... T>
struct Types {};

namespace detail {

/** Parameter I of a C function, without its pointer and const: the types in
 *  this header follow the C prototypes rather than restating them. */
template <size_t I, class F>
struct Parameter;
template <size_t I, class R, class... A>
struct Parameter<I, R (*)(A...)> {
    using type = std::tuple_element_t<I, std::tuple<A...>>;
};
template <size_t I, auto F>
using Pointee = std::remove_cv_t<std::remove_pointer_t<typename Parameter<I, std::remove_cv_t<decltype(F)>>::type>>;

template <class First, class... Rest>
struct Tail {
    using type = Types<Rest...>;
};

}  // namespace detail

/** The character type of the C interface's paths (UTF-16 code units). */
using PathChar = detail::Pointee<1, &qarca_archiveSave_storeFilename>;
static_assert(std::is_same_v<PathChar, detail::Pointee<2, &qarca_archiveLoad_loadFilename>>);
static_assert(sizeof(PathChar) == 2, "paths are UTF-16");

// ---- the table of types ---------------------------------------------------

/** The C functions that move one whole element of type T (the sixteen tagged
 *  types; the vectors as their C handles). Empty for any other type. */
template <class T>
struct ElementTraits {};

/** The C functions that move one raw field of type T. */
template <class T>
struct FieldTraits {};

/** The C functions of a stand-in vector. */
template <class V>
struct VectorTraits {};

/** The C functions of the two raw arrays, which carry no count. */
template <class E>
struct ArrayFieldTraits {};

namespace detail {
/** The raw 16-bit character field's type, as its C function takes it. */
using CodeUnit = Pointee<1, &qarca_archiveObjectSave_pushBack_TCHAR>;
}  // namespace detail

/** X(C++ type, suffix of the C names). The C type is the suffix; q_Bool alone
 *  is another type in C++ (bool), as its C type is q_Int32's. */
#define DIZAREV_HPP_ELEMENTS(X)                                                                       \
    X(q_UInt8, q_UInt8) X(q_Int16, q_Int16) X(q_UInt16, q_UInt16) X(q_UInt32, q_UInt32) X(float, float) \
    X(double, double) X(bool, q_Bool) X(qstd_rect32, qstd_rect32) X(qstd_pair32, qstd_pair32)           \
    X(qstd_span32, qstd_span32) X(qstd_rectD, qstd_rectD) X(qstd_pairD, qstd_pairD)                     \
    X(qstd_vector8, qstd_vector8) X(qstd_vector32s, qstd_vector32s) X(qstd_vectord, qstd_vectord)       \
    X(qstd_vectorChar32, qstd_vectorChar32)

#define DIZAREV_HPP_FIELDS(X)                                                                              \
    X(bool, q_Bool) X(q_Int8, q_Int8) X(q_UInt8, q_UInt8) X(q_Int16, q_Int16) X(q_UInt16, q_UInt16)        \
    X(detail::CodeUnit, TCHAR)                                                                            \
    X(q_Int32, q_Int32) X(q_UInt32, q_UInt32) X(q_Char32, q_Char32) X(q_UInt64, q_UInt64) X(float, float) \
    X(double, double) X(qstd_pair32, qstd_pair32) X(qstd_span32, qstd_span32) X(qstd_rect32, qstd_rect32) \
    X(qstd_pairD, qstd_pairD) X(qstd_rectD, qstd_rectD)

#define DIZAREV_HPP_ELEMENT(Type, suffix)                                              \
    template <>                                                                        \
    struct ElementTraits<Type> {                                                       \
        static constexpr const char* name = #suffix;                                   \
        static constexpr auto objectSave = &qarca_archiveObjectSave_byValue_##suffix; \
        static constexpr auto objectLoad = &qarca_archiveObjectLoad_byValue_##suffix; \
        static constexpr auto archiveSave = &qarca_archiveSave_byValue_##suffix;      \
        static constexpr auto archiveLoad = &qarca_archiveLoad_byValue_##suffix;      \
    };
DIZAREV_HPP_ELEMENTS(DIZAREV_HPP_ELEMENT)
#undef DIZAREV_HPP_ELEMENT

#define DIZAREV_HPP_FIELD(Type, suffix)                                         \
    template <>                                                                 \
    struct FieldTraits<Type> {                                                  \
        static constexpr const char* name = #suffix;                            \
        static constexpr auto save = &qarca_archiveObjectSave_pushBack_##suffix; \
        static constexpr auto load = &qarca_archiveObjectLoad_popFront_##suffix; \
    };
DIZAREV_HPP_FIELDS(DIZAREV_HPP_FIELD)
#undef DIZAREV_HPP_FIELD

#define DIZAREV_HPP_ARRAY(suffix)                                                          \
    template <>                                                                            \
    struct ArrayFieldTraits<detail::Pointee<1, &qarca_archiveObjectSave_pushBack_##suffix>> { \
        static constexpr auto save = &qarca_archiveObjectSave_pushBack_##suffix;           \
        static constexpr auto load = &qarca_archiveObjectLoad_popFront_##suffix;           \
    };
DIZAREV_HPP_ARRAY(q_UInt8ArrayNoSize_)
DIZAREV_HPP_ARRAY(q_UInt16ArrayNoSize_)
#undef DIZAREV_HPP_ARRAY

#define DIZAREV_HPP_VECTOR(name)                                          \
    template <>                                                           \
    struct VectorTraits<qstd_##name> {                                    \
        static constexpr auto construct = &qstd_##name##_construct;       \
        static constexpr auto destruct = &qstd_##name##_destruct;         \
        static constexpr auto resize = &qstd_##name##_resize;             \
        static constexpr auto getSize = &qstd_##name##_getSize;           \
        static constexpr auto getBegin = &qstd_##name##_getBegin;         \
        static constexpr auto getBeginConst = &qstd_##name##_getBeginConst; \
    };
DIZAREV_HPP_VECTOR(vector8)
DIZAREV_HPP_VECTOR(vector32s)
DIZAREV_HPP_VECTOR(vectorChar32)
DIZAREV_HPP_VECTOR(vectord)
#undef DIZAREV_HPP_VECTOR

#define DIZAREV_HPP_TYPE(Type, suffix) , Type
/** @{ */
/** The sixteen tagged types and the seventeen raw fields, as C++ types. */
using ElementTypes = detail::Tail<void DIZAREV_HPP_ELEMENTS(DIZAREV_HPP_TYPE)>::type;
using FieldTypes = detail::Tail<void DIZAREV_HPP_FIELDS(DIZAREV_HPP_TYPE)>::type;
/** @} */
#undef DIZAREV_HPP_TYPE
#undef DIZAREV_HPP_FIELDS
#undef DIZAREV_HPP_ELEMENTS

template <class T>
concept ElementValue = requires { ElementTraits<T>::objectSave; };
template <class T>
concept FieldValue = requires { FieldTraits<T>::save; };

namespace detail {

template <class V>
using VectorElement = std::remove_cv_t<std::remove_pointer_t<Pointee<1, VectorTraits<V>::getBeginConst>>>;

/** The stand-in vector of each element type. */
template <class E>
struct VectorOf {};
template <class V>
struct VectorEntry {
    using type = V;
};
template <>
struct VectorOf<VectorElement<qstd_vector8>> : VectorEntry<qstd_vector8> {};
template <>
struct VectorOf<VectorElement<qstd_vector32s>> : VectorEntry<qstd_vector32s> {};
template <>
struct VectorOf<VectorElement<qstd_vectorChar32>> : VectorEntry<qstd_vectorChar32> {};
template <>
struct VectorOf<VectorElement<qstd_vectord>> : VectorEntry<qstd_vectord> {};

template <class T>
concept CVector = requires { VectorTraits<T>::construct; };

/** A contiguous run of a vector's elements: std::vector, std::span, std::array. */
template <class R>
concept VectorRange = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                      requires { typename VectorOf<std::remove_cv_t<std::ranges::range_value_t<R>>>::type; };

template <class R>
concept ArrayRange = std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                     requires { ArrayFieldTraits<std::remove_cv_t<std::ranges::range_value_t<R>>>::save; };

/** bool travels as q_Bool; every other value is passed as it is. */
template <class T, class Handle, class Function>
int32_t saveValue(Function function, Handle* handle, const T& value) noexcept {
    if constexpr (std::is_same_v<T, bool>) {
        const q_Bool stored = value ? 1 : 0;
        return function(handle, &stored);
    } else {
        return function(handle, &value);
    }
}

template <class T, class Handle, class Function>
int32_t loadValue(Function function, Handle* handle, T& out) noexcept {
    if constexpr (std::is_same_v<T, bool>) {
        q_Bool stored = 0;
        const int32_t status = function(handle, &stored);
        if (status >= 0) out = stored != 0;
        return status;
    } else {
        return function(handle, &out);
    }
}

/** A value filled in by fill(value), or its failure. */
template <class T, class Fill>
Result<T> produce(Fill fill) {
    T value{};
    const Status status = fill(value);
    if (!status) return status;
    return Result<T>(std::move(value), status);
}

/** The C interface counts in int32; a longer run is refused before any call. */
inline std::optional<int32_t> count32(size_t count) noexcept {
    if (count > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int32_t>(count);
}

/** The owner of a C handle kept on the heap, so that its address (and the
 *  bytes of a small vector, which live inside the handle) stay put when the
 *  owner moves. Derived befriends it, to be made by make(). */
template <class Derived, class H, auto Destruct>
class Owner {
public:
    /** Destructs the handle now, with the destruct's status; the owner is
     *  then as if moved from, and a second call does nothing and returns 0. */
    Status destroy() noexcept {
        if (!handle_) return Status();
        const Status status(Destruct(handle_.get()));
        delete handle_.release();
        return status;
    }
    /** The C handle, for the C functions; null once moved from or destroyed. */
    H* handle() noexcept { return handle_.get(); }
    /** The C handle of a const owner. */
    const H* handle() const noexcept { return handle_.get(); }

protected:
    Owner() noexcept = default;

    /** Runs construct on fresh storage and owns what it made. A failed construct
     *  leaves nothing to destruct (the C functions release what they made). */
    template <class Construct>
    static Result<Derived> make(Construct construct) noexcept {
        std::unique_ptr<H> fresh(new (std::nothrow) H{});
        if (!fresh) return Status(qstd_statusOutOfMemory);
        const Status status(construct(fresh.get()));
        if (!status) return status;
        Derived owner;
        owner.handle_.reset(fresh.release());
        return Result<Derived>(std::move(owner), status);
    }

private:
    struct Destroy {
        void operator()(H* handle) const noexcept {
            (void)Destruct(handle);
            delete handle;
        }
    };
    std::unique_ptr<H, Destroy> handle_;
};

/** The lifecycle of a save handle (ObjectSave, ArchiveSave) from its four C functions. */
template <class Derived, class H, auto Construct, auto ConstructCopy, auto Assign, auto Destruct>
class Lifecycle : public Owner<Derived, H, Destruct> {
public:
    /** A new handle (construct): an empty buffer, or an archive of the 4
     *  magic bytes; the status of the construct. */
    static Result<Derived> create() noexcept {
        return Lifecycle::make([](H* fresh) { return Construct(fresh); });
    }
    /** A new handle holding a copy of the bytes (constructCopy). */
    Result<Derived> copy() const noexcept {
        return Lifecycle::make([this](H* fresh) { return ConstructCopy(fresh, this->handle()); });
    }
    /** The bytes become a copy of source's (assign). */
    Status assign(const Derived& source) noexcept { return Status(Assign(this->handle(), source.handle())); }
};

/** A read position kept apart from any bytes: begin null, cursor holding the
 *  position. It addresses nothing and is carried back with restore(). */
template <class View, auto ConstructCopy, auto Assign>
class Mark {
public:
    /** The read position of view (constructCopy). */
    static Mark of(const View& view) noexcept {
        Mark mark;
        (void)ConstructCopy(&mark.view_, &view);  // always 0
        return mark;
    }
    /** Moves view to this position within its own bytes (assign). */
    void applyTo(View& view) const noexcept { (void)Assign(&view, &view_); }  // always 0
    /** The position it holds. */
    int32_t position() const noexcept {
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(view_.cursor));
    }

private:
    View view_{};
};

}  // namespace detail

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
    Result<std::span<Element>> span() noexcept { return spanOf<Element>(handle(), Ops::getBegin); }
    Result<std::span<const Element>> span() const noexcept {
        return spanOf<const Element>(handle(), Ops::getBeginConst);
    }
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

namespace detail {

template <class T>
struct IsBasicVector : std::false_type {};
template <class V>
struct IsBasicVector<BasicVector<V>> : std::true_type {};

template <class T>
struct IsStdVector : std::false_type {};
template <class E>
struct IsStdVector<std::vector<E>> : std::bool_constant<requires { typename VectorOf<E>::type; }> {};

/** Whole-element saves and loads, shared by the object and archive levels;
 *  Side names the C functions of one level. */
struct ObjectSide {
    /** The object level's by-value save of T. */
    template <class T>
    static constexpr auto save = ElementTraits<T>::objectSave;
    /** The object level's by-value loader of T. */
    template <class T>
    static constexpr auto load = ElementTraits<T>::objectLoad;
};
/** The C functions of the archive level. */
struct ArchiveSide {
    /** The archive level's by-value save of T. */
    template <class T>
    static constexpr auto save = ElementTraits<T>::archiveSave;
    /** The archive level's by-value loader of T. */
    template <class T>
    static constexpr auto load = ElementTraits<T>::archiveLoad;
};

/** The whole-element saves of ObjectSave and ArchiveSave. */
template <class Derived, class Side>
class Saves {
public:
    /** Appends one by-value element holding value; the C by-value save's status. */
    template <ElementValue T>
    Status save(const T& value) noexcept {
        return Status(saveValue(Side::template save<T>, self().handle(), value));
    }
    /** The same for the stand-in vector that vector owns. */
    template <class V>
    Status save(const BasicVector<V>& vector) noexcept {
        return save(*vector.handle());
    }
    /** A vector element from std::vector, std::span or std::array: the values
     *  go into a stand-in vector first (BasicVector::from), then one save. */
    template <VectorRange R>
    Status save(const R& values) noexcept {
        using E = std::remove_cv_t<std::ranges::range_value_t<R>>;
        auto vector = BasicVector<typename VectorOf<E>::type>::from(
            std::span<const E>(std::ranges::data(values), std::ranges::size(values)));
        if (!vector) return vector.status();
        return save(*vector);
    }

private:
    Derived& self() noexcept { return static_cast<Derived&>(*this); }
};

/** The whole-element loads of ObjectLoad and ArchiveLoad. */
template <class Derived, class Side>
class Loads {
public:
    /** Takes the next element into out with the C by-value loader, which may
     *  have written part of out when it fails. */
    template <ElementValue T>
    Status load(T& out) noexcept {
        return Status(loadValue(Side::template load<T>, self().handle(), out));
    }
    /** The same into the stand-in vector that out owns. */
    template <class V>
    Status load(BasicVector<V>& out) noexcept {
        return load(*out.handle());
    }

    /** The next element as a new value: a scalar or compound type, a
     *  BasicVector, or a std::vector of a vector's element type. */
    template <class T>
    Result<T> load() {
        if constexpr (IsBasicVector<T>::value) {
            auto vector = T::create();
            if (!vector) return vector;
            const Status status = load(*vector);
            if (!status) return status;
            return Result<T>(std::move(*vector), status);
        } else if constexpr (IsStdVector<T>::value) {
            auto vector = load<BasicVector<typename VectorOf<typename T::value_type>::type>>();
            if (!vector) return vector.status();
            auto values = vector->toVector();
            if (!values) return values.status();
            return Result<T>(std::move(*values), vector.status());
        } else {
            static_assert(ElementValue<T> && !CVector<T>,
                          "no element of this type: load a BasicVector or std::vector for vectors");
            return produce<T>([&](T& value) { return load(value); });
        }
    }

private:
    Derived& self() noexcept { return static_cast<Derived&>(*this); }
};

}  // namespace detail

// ---- saving -------------------------------------------------------------------

class ObjectSave;

/** Closes a caller-framed element when it goes: sets its length word
 *  (qarca_archiveObjectSave_closeElement). Made by ObjectSave::beginElement;
 *  the buffer must outlive it. Writers of nested elements close inner first,
 *  as scopes end. */
class ElementWriter {
public:
    /** @{ */
    /** Takes over other's element, which other then no longer closes; an
     *  assignment first closes the element this writer had. */
    ElementWriter(ElementWriter&& other) noexcept
        : buffer_(std::exchange(other.buffer_, nullptr)), start_(other.start_), closed_(other.closed_) {}
    ElementWriter& operator=(ElementWriter&& other) noexcept {
        if (this != &other) {
            (void)close();
            buffer_ = std::exchange(other.buffer_, nullptr);
            start_ = other.start_;
            closed_ = other.closed_;
        }
        return *this;
    }
    /** @} */
    ElementWriter(const ElementWriter&) = delete;
    ElementWriter& operator=(const ElementWriter&) = delete;
    ~ElementWriter() { (void)close(); }

    /** Sets the length word to (buffer size - start()); the status of
     *  closeElement. Later calls return that status again and change nothing. */
    Status close() noexcept {
        if (buffer_ != nullptr)
            closed_ = Status(qarca_archiveObjectSave_closeElement(std::exchange(buffer_, nullptr), start_));
        return closed_;
    }
    /** The element start: the buffer's size before its header. */
    int32_t start() const noexcept { return start_; }

private:
    friend class ObjectSave;
    ElementWriter(qarca_archiveObjectSave* buffer, int32_t start) noexcept : buffer_(buffer), start_(start) {}

    qarca_archiveObjectSave* buffer_;
    int32_t start_;
    /** What close() reports once the element is closed; a moved-from writer has none. */
    Status closed_{qarca_failure};
};

/** The bytes of one object: elements, raw fields and caller-framed elements,
 *  without archive magic. Owns its bytes. */
class ObjectSave : public detail::Saves<ObjectSave, detail::ObjectSide>,
                   public detail::Lifecycle<ObjectSave, qarca_archiveObjectSave, &qarca_archiveObjectSave_construct,
                                            &qarca_archiveObjectSave_constructCopy, &qarca_archiveObjectSave_assign,
                                            &qarca_archiveObjectSave_destruct> {
    friend Owner;

public:
    /** Appends one raw field (pushBack). */
    template <FieldValue T>
    Status saveField(const T& value) noexcept {
        return Status(detail::saveValue(FieldTraits<T>::save, handle(), value));
    }
    /** Appends a run of bytes or of 16-bit values, without a count. */
    template <detail::ArrayRange R>
    Status saveField(const R& values) noexcept {
        using E = std::remove_cv_t<std::ranges::range_value_t<R>>;
        const auto count = detail::count32(std::ranges::size(values));
        if (!count) return Status(qstd_statusSizeOverflow);
        return Status(ArrayFieldTraits<E>::save(handle(), std::ranges::data(values), *count));
    }

    /** Appends an element header with a length word of 0 (flag nonzero sets
     *  the by-value bit); close it with closeElement, or use beginElement. */
    Status writePreamble(int32_t flag, uint32_t tag) noexcept {
        return Status(qarca_archiveObjectSave_writePreamble(handle(), flag, tag));
    }
    /** Sets the length word of the element whose header starts at byte
     *  elementStart of the buffer (closeElement). */
    Status closeElement(int32_t elementStart) noexcept {
        return Status(qarca_archiveObjectSave_closeElement(handle(), elementStart));
    }
    /** Notes the size (the element start) and writes the header (size query,
     *  writePreamble); the writer closes the element. A failed header leaves
     *  what it appended, as writePreamble does. */
    Result<ElementWriter> beginElement(uint32_t tag, bool byValue = true) noexcept {
        auto start = size();
        if (!start) return start.status();
        const Status status = writePreamble(byValue ? 1 : 0, tag);
        if (!status) return status;
        return Result<ElementWriter>(ElementWriter(handle(), *start), status);
    }

    /** The bytes in place (one begin-and-end query), valid until the buffer
     *  next changes. */
    Result<std::span<const uint8_t>> bytes() const noexcept {
        const uint8_t* first = nullptr;
        const uint8_t* last = nullptr;
        const Status status(qstd_vector8_getBeginEndConst(&handle()->bytes, &first, &last));
        if (!status) return status;
        return Result<std::span<const uint8_t>>(std::span<const uint8_t>(first, last), status);
    }
    /** The buffer's size (the size query). */
    Result<int32_t> size() const noexcept {
        return detail::produce<int32_t>([&](int32_t& n) { return Status(qstd_vector8_getSize(&handle()->bytes, &n)); });
    }

private:
    ObjectSave() noexcept = default;
};

namespace detail {

/** A path as the C interface takes it: UTF-16, null-terminated. Bytes that are
 *  not UTF-8 (and a null inside the path) become unpaired surrogates, which name
 *  no file: the C call then refuses the path with qarca_fileOpenFailed. */
inline std::basic_string<PathChar> utf16Path(const std::filesystem::path& path) {
    using Unit = std::filesystem::path::value_type;
    const auto& native = path.native();
    std::basic_string<PathChar> out;
    out.reserve(native.size());
    const auto escape = [&](uint32_t unit) { out.push_back(static_cast<PathChar>(0xDC00u | unit)); };
    if constexpr (sizeof(Unit) == sizeof(PathChar)) {
        for (const Unit unit : native) {
            if (unit == 0) escape(0);
            else out.push_back(static_cast<PathChar>(unit));
        }
    } else {
        const size_t n = native.size();
        for (size_t i = 0; i < n;) {
            const uint32_t lead = static_cast<uint8_t>(native[i]);
            // The sequence's length from its lead byte (0: no lead byte), and the lead's payload bits.
            const size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
            uint32_t code = lead & (0x7Fu >> (length == 1 ? 0 : length));
            bool whole = length != 0 && length <= n - i;
            for (size_t k = 1; whole && k < length; ++k) {
                const uint32_t next = static_cast<uint8_t>(native[i + k]);
                whole = (next & 0xC0u) == 0x80u;
                code = (code << 6) | (next & 0x3Fu);
            }
            // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
            static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (!whole || code == 0 || code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
                escape(lead);
                ++i;
                continue;
            }
            if (code < 0x10000) {
                out.push_back(static_cast<PathChar>(code));
            } else {
                out.push_back(static_cast<PathChar>(0xD800u + ((code - 0x10000u) >> 10)));
                out.push_back(static_cast<PathChar>(0xDC00u + ((code - 0x10000u) & 0x3FFu)));
            }
            i += length;
        }
    }
    return out;
}

}  // namespace detail

/** A whole archive in memory: the magic, then elements. Owns its bytes. */
class ArchiveSave : public detail::Saves<ArchiveSave, detail::ArchiveSide>,
                    public detail::Lifecycle<ArchiveSave, qarca_archiveSave, &qarca_archiveSave_construct,
                                             &qarca_archiveSave_constructCopy, &qarca_archiveSave_assign,
                                             &qarca_archiveSave_destruct> {
    friend Owner;

public:
    /** Appends all bytes of object (appendObject). */
    Status append(const ObjectSave& object) noexcept {
        return Status(qarca_archiveSave_appendObject(handle(), object.handle()));
    }

    /** The bytes, magic included (getBuffer), valid until the archive next changes. */
    Result<std::span<const uint8_t>> bytes() const noexcept {
        const uint8_t* first = nullptr;
        int32_t count = 0;
        const Status status(qarca_archiveSave_getBuffer(handle(), &first, &count));
        if (!status) return status;
        return Result<std::span<const uint8_t>>(std::span<const uint8_t>(first, static_cast<size_t>(count)), status);
    }
    /** The size, magic included (getSize). */
    Result<int32_t> size() const noexcept {
        return detail::produce<int32_t>([&](int32_t& n) { return Status(qarca_archiveSave_getSize(handle(), &n)); });
    }

    /** Replaces the file at path with the archive (storeFilename; the path
     *  made UTF-16 first). */
    Status store(const std::filesystem::path& path) const {
        return Status(qarca_archiveSave_storeFilename(handle(), detail::utf16Path(path).c_str()));
    }

private:
    ArchiveSave() noexcept = default;
};

// ---- verification -------------------------------------------------------------

namespace detail {

template <auto Verify>
Status verify(std::span<const uint8_t> bytes, int32_t* badPosition) noexcept {
    const auto size = count32(bytes.size());
    if (!size) return Status(qstd_statusSizeOverflow);
    int32_t bad = 0;
    const Status status(Verify(bytes.data(), *size, &bad));
    if (badPosition != nullptr) *badPosition = bad;
    return status;
}

}  // namespace detail

/** 0 when bytes are a whole archive that the loaders can walk without leaving
 *  them (qarca_archiveLoad_verifyBuffer); badPosition, when given, receives
 *  the position (after the magic) of the first element at fault. */
inline Status verifyArchive(std::span<const uint8_t> bytes, int32_t* badPosition = nullptr) noexcept {
    return detail::verify<&qarca_archiveLoad_verifyBuffer>(bytes, badPosition);
}

/** The same for a run of elements without magic (qarca_archiveObjectLoad_verifyElements). */
inline Status verifyElements(std::span<const uint8_t> bytes, int32_t* badPosition = nullptr) noexcept {
    return detail::verify<&qarca_archiveObjectLoad_verifyElements>(bytes, badPosition);
}

// ---- loading --------------------------------------------------------------------

/** An element header as readPreamble reports it. */
struct Preamble {
    bool isValue = false;  /**< the reference bit is clear */
    int32_t tag = 0;       /**< the low 15 bits */
    uint32_t length = 0;   /**< the whole element, header included */
};

/** A read view over elements and raw fields. Owns nothing and has no end:
 *  set it over verified bytes, or over bytes this program trusts. */
class ObjectLoad : public detail::Loads<ObjectLoad, detail::ObjectSide> {
public:
    /** A read position kept apart from the bytes, carried back with restore(). */
    using Bookmark = detail::Mark<qarca_archiveObjectLoad, &qarca_archiveObjectLoad_constructCopy,
                                  &qarca_archiveObjectLoad_assign>;

    /** The empty view: both addresses null; it may not be read from. */
    ObjectLoad() noexcept = default;
    /** The C view's bytes and position. */
    explicit ObjectLoad(const qarca_archiveObjectLoad& view) noexcept : view_(view) {}

    /** A view over a run of whole elements, verified first (verifyElements). */
    static Result<ObjectLoad> over(std::span<const uint8_t> bytes) noexcept {
        const Status status = verifyElements(bytes);
        if (!status) return status;
        return Result<ObjectLoad>(over(bytes, unverified), status);
    }
    /** A view at the first of bytes, which are not verified (raw fields, say). */
    static ObjectLoad over(std::span<const uint8_t> bytes, Unverified) noexcept {
        return ObjectLoad(qarca_archiveObjectLoad{bytes.data(), bytes.data()});
    }
    /** A view over a buffer's bytes (this program's own, so not verified);
     *  valid until the buffer next changes. */
    static Result<ObjectLoad> over(const ObjectSave& buffer) noexcept {
        auto bytes = buffer.bytes();
        if (!bytes) return bytes.status();
        return Result<ObjectLoad>(over(*bytes, unverified), bytes.status());
    }

    /** @{ */
    /** Reads the next raw field (popFront). */
    template <FieldValue T>
    Status loadField(T& out) noexcept {
        return Status(detail::loadValue(FieldTraits<T>::load, handle(), out));
    }
    template <FieldValue T>
    Result<T> loadField() noexcept {
        return detail::produce<T>([&](T& value) { return loadField(value); });
    }
    /** @} */
    /** Reads out.size() bytes or 16-bit values into out. */
    template <detail::ArrayRange R>
    Status loadField(R&& out) noexcept {
        using E = std::remove_cv_t<std::ranges::range_value_t<R>>;
        const auto count = detail::count32(std::ranges::size(out));
        if (!count) return Status(qstd_statusSizeOverflow);
        return Status(ArrayFieldTraits<E>::load(handle(), std::ranges::data(out), *count));
    }

    /** Reads the next element header and moves 8 bytes on; tests nothing. */
    Result<Preamble> readPreamble() noexcept {
        return detail::produce<Preamble>([&](Preamble& p) {
            int32_t isValue = 0;
            const Status status(qarca_archiveObjectLoad_readPreamble(handle(), &isValue, &p.tag, &p.length));
            p.isValue = isValue != 0;
            return status;
        });
    }

    /** Bytes read since the view was set (cursor - begin). */
    int32_t position() const noexcept { return static_cast<int32_t>(view_.cursor - view_.begin); }
    /** The read position, to come back to with restore(). */
    Bookmark bookmark() const noexcept { return Bookmark::of(view_); }
    /** Moves back to a bookmark's position. */
    void restore(const Bookmark& mark) noexcept { mark.applyTo(view_); }

    /** @{ */
    /** The C view, for the C functions. */
    qarca_archiveObjectLoad* handle() noexcept { return &view_; }
    const qarca_archiveObjectLoad* handle() const noexcept { return &view_; }
    /** @} */

private:
    qarca_archiveObjectLoad view_{};
};

struct LoadedArchive;
namespace detail {
Result<LoadedArchive> openArchive(const std::filesystem::path& path, bool verify);
}

/** A read view over a whole archive, from its first element on. Owns
 *  nothing; it knows where the bytes end only to tell atEnd(). */
class ArchiveLoad : public detail::Loads<ArchiveLoad, detail::ArchiveSide> {
public:
    /** A position kept apart from the bytes, carried back with restore(). */
    using Bookmark = detail::Mark<qarca_archiveLoad, &qarca_archiveLoad_constructCopy, &qarca_archiveLoad_assign>;

    /** The empty view: at its end, and not to be read from. */
    ArchiveLoad() noexcept = default;

    /** A view over an archive from outside, verified first (verifyBuffer,
     *  then setBuffer): its failure, such as qarca_elementMalformed, otherwise. */
    static Result<ArchiveLoad> over(std::span<const uint8_t> bytes) noexcept {
        if (const Status status = verifyArchive(bytes); !status) return status;
        return over(bytes, unverified);
    }
    /** The same without verification (setBuffer alone). Fewer than 4 bytes
     *  hold no archive: qarca_bufferNotArchive before any call. */
    static Result<ArchiveLoad> over(std::span<const uint8_t> bytes, Unverified) noexcept {
        const auto size = detail::count32(bytes.size());
        if (!size) return Status(qstd_statusSizeOverflow);
        if (*size < 4) return Status(qarca_bufferNotArchive);
        ArchiveLoad view;
        const Status status(qarca_archiveLoad_setBuffer(&view.view_, bytes.data()));
        if (!status) return status;
        view.elementBytes_ = *size - 4;
        return Result<ArchiveLoad>(view, status);
    }
    /** A view over an archive's bytes (assignFromSave, then its size);
     *  valid until the archive next changes. */
    static Result<ArchiveLoad> over(const ArchiveSave& archive) noexcept {
        ArchiveLoad view;
        const Status status(qarca_archiveLoad_assignFromSave(&view.view_, archive.handle()));
        if (!status) return status;
        auto size = archive.size();
        if (!size) return size.status();
        view.elementBytes_ = *size - 4;
        return Result<ArchiveLoad>(view, status);
    }

    /** Takes the next element as an object view and moves past it by its
     *  length word (popFrontArchiveObjectLoad; tests nothing). */
    ObjectLoad next() noexcept {
        qarca_archiveObjectLoad element{};
        (void)qarca_archiveLoad_popFrontArchiveObjectLoad(&view_, &element);  // always 0
        return ObjectLoad(element);
    }

    /** Element bytes taken so far (getPosition). */
    int32_t position() const noexcept {
        int32_t taken = 0;
        (void)qarca_archiveLoad_getPosition(&view_, &taken);  // always 0
        return taken;
    }
    /** Whether every element has been taken. */
    bool atEnd() const noexcept { return position() >= elementBytes_; }

    /** The position, to come back to with restore(). */
    Bookmark bookmark() const noexcept { return Bookmark::of(view_); }
    /** Moves back to a bookmark's position. */
    void restore(const Bookmark& mark) noexcept { mark.applyTo(view_); }

    /** @{ */
    /** The C view, for the C functions. */
    qarca_archiveLoad* handle() noexcept { return &view_; }
    const qarca_archiveLoad* handle() const noexcept { return &view_; }
    /** @} */

private:
    friend Result<LoadedArchive> detail::openArchive(const std::filesystem::path&, bool);
    qarca_archiveLoad view_{};
    int32_t elementBytes_ = 0;
};

/** An archive file's bytes and a view over them. The bytes live on the heap
 *  with their handle, so the view stays valid when this moves. */
struct LoadedArchive {
    ByteVector bytes; /**< the file's bytes */
    ArchiveLoad view; /**< a view over them, on the first element */
};

namespace detail {

/** loadFilename into a new byte vector, then the bytes in place (begin and
 *  size queries) to verify them and to know where they end. */
inline Result<LoadedArchive> openArchive(const std::filesystem::path& path, bool verify) {
    auto bytes = ByteVector::create();
    if (!bytes) return bytes.status();
    ArchiveLoad view;
    const Status status(qarca_archiveLoad_loadFilename(&view.view_, bytes->handle(), utf16Path(path).c_str()));
    if (!status) return status;
    const auto content = std::as_const(*bytes).span();
    if (!content) return content.status();
    if (verify) {
        if (const Status verified = verifyArchive(*content); !verified) return verified;
    }
    view.elementBytes_ = static_cast<int32_t>(content->size()) - 4;
    return Result<LoadedArchive>(LoadedArchive{std::move(*bytes), view}, status);
}

}  // namespace detail

/** Reads the whole file at path (loadFilename; the path made UTF-16 first)
 *  and verifies it (verifyBuffer) before the view is handed out. */
inline Result<LoadedArchive> loadArchive(const std::filesystem::path& path) { return detail::openArchive(path, true); }

/** The same without verification: for files this program wrote. */
inline Result<LoadedArchive> loadArchive(const std::filesystem::path& path, Unverified) {
    return detail::openArchive(path, false);
}

// ---- the registry and the rectangle modes ---------------------------------------

/** The process-wide registry of per-type construct and load functions. */
struct Registry {
    /** The registry's record of one type. */
    using Record = qarca_archiveAllocatorAndDeallocator;

    /** A record of zeros (qarca_archiveAllocatorAndDeallocator_init). */
    static Record emptyRecord() noexcept {
        Record record{};
        (void)qarca_archiveAllocatorAndDeallocator_init(&record);  // always 0
        return record;
    }
    /** Installs a copy of record at index. */
    static Status install(int32_t index, const Record& record) noexcept {
        return Status(qarca_install_archiveAllocatorAndConstructor(index, &record));
    }
    /** Installs {constructFunction, null, loadFunction, objectSize} at index. */
    static Status install(int32_t index, int32_t (*constructFunction)(void*), int32_t (*loadFunction)(void*, void*),
                          int32_t objectSize) noexcept {
        return Status(qarca_install_archiveAllocatorAndConstructorFromFunctions(index, constructFunction, loadFunction,
                                                                                 objectSize));
    }
    /** A copy of the record installed at index. */
    static Result<Record> lookup(int32_t index) noexcept {
        return detail::produce<Record>(
            [&](Record& record) { return Status(qarca_lookup_archiveAllocatorAndConstructor(index, &record)); });
    }
    /** A new object of the type; it belongs to the caller, whose memory it is
     *  to release with qsys_memory_free_internal. */
    static Result<void*> constructObject(int32_t index) noexcept {
        return detail::produce<void*>([&](void*& object) {
            return Status(qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(index, &object));
        });
    }
    /** The installed loadFunction's status, whatever its sign. */
    static Status loadObject(int32_t index, void* argument1, void* argument2) noexcept {
        return Status(qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(index, argument1, argument2));
    }
};

/** The bytes of a rectangle's mini archive: the magic and one element. */
inline constexpr int32_t kRectArchiveSize = 28;

/** Mode 1: adds the mini archive's size to byteCount. */
inline Status measureRect(const qstd_rect32& rect, int32_t& byteCount) noexcept {
    qstd_rect32 copy = rect;  // the C call takes the rectangle writable in every mode
    return Status(qarca_archiveMode_qstd_rect32(&copy, qarca_archiveModeGetSize, nullptr, &byteCount));
}
/** Mode 2: writes the mini archive at the front of buffer, which must hold
 *  kRectArchiveSize bytes (qarca_failure before any call otherwise). */
inline Status storeRect(const qstd_rect32& rect, std::span<uint8_t> buffer, int32_t& byteCount) noexcept {
    if (buffer.size() < static_cast<size_t>(kRectArchiveSize)) return Status(qarca_failure);
    qstd_rect32 copy = rect;
    return Status(qarca_archiveMode_qstd_rect32(&copy, qarca_archiveModeStore, buffer.data(), &byteCount));
}
/** Mode 3: reads the mini archive at the front of buffer. It reads
 *  kRectArchiveSize bytes, so a shorter buffer is refused before any call
 *  (qarca_modeBufferNotArchive); byteCount grows by the element's own length
 *  word plus 4. */
inline Result<qstd_rect32> loadRect(std::span<const uint8_t> buffer, int32_t& byteCount) noexcept {
    if (buffer.size() < static_cast<size_t>(kRectArchiveSize)) return Status(qarca_modeBufferNotArchive);
    return detail::produce<qstd_rect32>([&](qstd_rect32& rect) {
        // Mode 3 only reads the buffer; the C prototype is shared with mode 2.
        return Status(qarca_archiveMode_qstd_rect32(&rect, qarca_archiveModeLoad, const_cast<uint8_t*>(buffer.data()),
                                                    &byteCount));
    });
}

/** The library's version at run time (major * 10000 + minor * 100 + patch). */
inline int32_t versionNumber() noexcept { return qarca_versionNumber(); }

}  // namespace dizarev

#endif  // DIZAREV_HPP

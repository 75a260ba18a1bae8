/** @file
 *  dizarev for C++20: owning handles, bounded read views, typed save and load
 *  of the library's values and of the caller's own structs, over the C
 *  interface of dizarev.h.
 *
 *  Header-only. Each operation is a call or a few of the C interface, so
 *  statuses, bytes and states are the C functions'. Nothing throws unless
 *  asked: a failure comes back as a Status (negative code, with its name and,
 *  for files and verification, the path, the system's reason or the position),
 *  or as a Result<T> that holds one in place of its value.
 *
 *      auto archive = dizarev::ArchiveSave::create();            // Result<ArchiveSave>
 *      if (!archive) return archive.status();
 *      if (auto saved = archive->save(qstd_pair32{1, -2}, std::vector<double>{0.5}); !saved) return saved;
 *      if (auto stored = archive->store(u8"pair.arc"); !stored) return stored;
 *
 *      auto file = dizarev::loadArchive(u8"pair.arc");   // verified before it is walked
 *      if (!file) return file.status();                   // "qarca_fileOpenFailed ...: pair.arc: No such file..."
 *      auto pair = file->view().load<qstd_pair32>();      // Result<qstd_pair32>
 *
 *  Views know where their bytes end: a load at the end, or of an element
 *  whose length word reaches past it, fails with qarca_endOfData and reads
 *  nothing. Using a Result that holds a failure (*, ->, value()) throws
 *  dizarev::Error; built without exceptions (or with DIZAREV_HPP_EXCEPTIONS
 *  defined to 0, as nlohmann-json's JSON_NOEXCEPTION), it prints the failure
 *  and ends the program. The declarations are the same either way.
 *
 *  Types: q_Bool is `bool` here (it is an int32_t in C, the same type as
 *  q_Int32, whose raw field is another). Every other value is its C type. The
 *  stand-in vectors are owned by BasicVector (ByteVector, Int32Vector,
 *  Char32Vector, DoubleVector); std::vector, std::span, std::array and
 *  std::basic_string of their element types are accepted wherever a vector is
 *  saved, and std::vector and std::basic_string load them. A struct of the
 *  caller's is described once with Describe<T> (its fields in order) and is
 *  then saved, loaded and printed like the library's own values, with the
 *  C++ types of its fields (integers, enums, strings, containers) mapped
 *  onto the format's elements and raw fields by one table.
 *
 *  Handles: ObjectSave, ArchiveSave, the vectors and LoadedArchive own their
 *  bytes on the heap, so a move keeps every address and view valid; they are
 *  not copyable (copy() may fail and returns a Result). A moved-from handle may
 *  only be destroyed or assigned to. ObjectLoad and ArchiveLoad are views:
 *  three addresses, freely copied, over bytes that must outlive them. A view
 *  over a temporary owner does not compile. */
#ifndef DIZAREV_HPP
#define DIZAREV_HPP

#if !defined(__cplusplus) || (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#  error "dizarev.hpp needs C++20 (-std=c++20, /std:c++20, or the dizarev::cpp CMake target); C and older C++ include dizarev.h"
#else  // the rest of the header, which only C++20 reads

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// The stand-ins' inline helpers are C, with C's casts.
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wold-style-cast"
#endif
#include "dizarev.h"
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

/** 1: a Result used while it holds a failure throws dizarev::Error; 0: it
 *  prints the failure to stderr and ends the program (std::abort). Follows the
 *  compiler's exception setting unless defined first; DIZAREV_NOEXCEPTION
 *  defined selects 0. Only the failure site differs: every declaration is the
 *  same in both settings. */
#ifndef DIZAREV_HPP_EXCEPTIONS
#  if defined(DIZAREV_NOEXCEPTION)
#    define DIZAREV_HPP_EXCEPTIONS 0
#  elif defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#    define DIZAREV_HPP_EXCEPTIONS 1
#  else
#    define DIZAREV_HPP_EXCEPTIONS 0
#  endif
#endif

/** Marks a parameter (or, after a member function's parameters, the object)
 *  whose lifetime bounds the view a function returns, so that the compiler
 *  warns about a view over a temporary. */
#if defined(__has_cpp_attribute)
#  if __has_cpp_attribute(clang::lifetimebound)
#    define DIZAREV_LIFETIMEBOUND [[clang::lifetimebound]]
#  elif __has_cpp_attribute(msvc::lifetimebound)
#    define DIZAREV_LIFETIMEBOUND [[msvc::lifetimebound]]
#  endif
#endif
#ifndef DIZAREV_LIFETIMEBOUND
#  define DIZAREV_LIFETIMEBOUND
#endif

namespace dizarev {

/** The outcome of a call: the C status, negative for a failure, and for some
 *  failures their context (a file's path and the system's reason, the
 *  position of a malformed element). A positive status is a success that a
 *  service reported, kept as it came. */
class [[nodiscard]] Status {
public:
    Status() noexcept = default;
    /** The status a C function returned. */
    explicit Status(int32_t code) noexcept : code_(code) {}

    /** @{ */
    /** Whether this is a success: the code is 0 or positive. */
    bool ok() const noexcept { return code_ >= 0; }
    explicit operator bool() const noexcept { return ok(); }
    /** @} */
    /** The C status. */
    int32_t code() const noexcept { return code_; }
    /** The constant's name ("qarca_elementTypeMismatch"), "success" for 0 and
     *  every positive status; a static string, never null. */
    const char* name() const noexcept { return qarca_statusName(code_); }
    /** Where verification found the first element at fault (bytes after the
     *  magic for an archive), when the failure came from verification. */
    std::optional<int32_t> position() const noexcept {
        return position_ < 0 ? std::nullopt : std::optional<int32_t>(position_);
    }
    /** What the failure concerns, such as "data.arc: No such file or
     *  directory"; empty when there is nothing to add to the name. */
    std::string_view context() const noexcept { return context_ ? std::string_view(*context_) : std::string_view(); }
    /** The name, the code and the context in one line:
     *  "qarca_elementMalformed (0x80000D8C) at position 12". */
    std::string message() const {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string text = name();
        text += " (0x";
        const auto bits = static_cast<uint32_t>(code_);
        for (int shift = 28; shift >= 0; shift -= 4) text += digits[(bits >> shift) & 0xFu];
        text += ")";
        if (position_ >= 0) text.append(" at position ").append(std::to_string(position_));
        if (context_) text.append(": ").append(*context_);
        return text;
    }

    /** @{ */
    /** The same status with a position or a context added. */
    Status at(int32_t position) const {
        Status status = *this;
        status.position_ = position;
        return status;
    }
    Status about(std::string context) const {
        Status status = *this;
        status.context_ = std::make_shared<const std::string>(std::move(context));
        return status;
    }
    /** @} */

    /** The same code; the context is not compared. */
    friend bool operator==(const Status& a, const Status& b) noexcept { return a.code_ == b.code_; }

    /** Throws Error when this is a failure (without exceptions: prints it and
     *  ends the program). */
    void orThrow() const;

private:
    int32_t code_ = 0;
    int32_t position_ = -1;
    std::shared_ptr<const std::string> context_;
};

/** The exception of the throwing form: carries the failed status; what()
 *  holds its message, "dizarev: qarca_elementTypeMismatch (0x80000D83)",
 *  with the path and reason or position where the status has them. */
class Error : public std::runtime_error {
public:
    /** The exception for failure. */
    explicit Error(const Status& failure)
        : std::runtime_error(std::string("dizarev: ").append(failure.message())), status_(failure) {}
    /** The failed status. */
    const Status& status() const noexcept { return status_; }

private:
    Status status_;
};

namespace detail {

/** The one place that reacts to a failure used as a value. */
[[noreturn]] inline void raise(const Status& failure) {
#if DIZAREV_HPP_EXCEPTIONS
    throw Error(failure);
#else
    std::fprintf(stderr, "dizarev: %s\n", failure.message().c_str());
    std::abort();
#endif
}

/** Owners of bytes that views point into: no view may be taken from a
 *  temporary one. */
template <class T>
concept OwnsBytes = requires { typename T::OwnsViewedBytes; };

}  // namespace detail

inline void Status::orThrow() const {
    if (!ok()) detail::raise(*this);
}

/** A value, or the failure that kept it from being made. A success keeps the
 *  status of the call that made the value (possibly positive). The value is
 *  reached only when there is one: *, -> and value() on a failure throw Error
 *  (without exceptions: end the program). */
template <class T>
class [[nodiscard]] Result {
public:
    /** The type of the value. */
    using value_type = T;

    /** A failure; failure.ok() must be false. */
    Result(Status failure) noexcept : status_(std::move(failure)) {}
    /** A value, with the status of the call that made it. */
    Result(T value, Status status = Status()) : status_(std::move(status)), value_(std::move(value)) {}

    /** @{ */
    /** Whether it holds a value. */
    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    /** @} */
    /** The failure, or the status of the call that made the value. */
    const Status& status() const noexcept { return status_; }

    /** @{ */
    /** The value, or Error thrown with the failure. */
    T& value() & { return check(), *value_; }
    const T& value() const& { return check(), *value_; }
    /** A temporary's value is moved out, so that `const auto& v =
     *  load...().value();` holds the value rather than a reference into the
     *  temporary. */
    T value() && { return check(), std::move(*value_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T operator*() && { return std::move(*this).value(); }
    T* operator->() & { return &value(); }
    const T* operator->() const& { return &value(); }
    /** Members of a temporary value; none of a temporary owner of bytes,
     *  whose views would dangle at the end of the statement. */
    T* operator->() && requires(!detail::OwnsBytes<T>) { return &value(); }
    T* operator->() && requires detail::OwnsBytes<T> = delete;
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

private:
    void check() const {
        if (!ok()) detail::raise(status_);
    }
    Status status_;
    std::optional<T> value_;
};

/** Marks the forms that take bytes as they are, without verification of the
 *  whole: such a view still stops at its end and at every length word that
 *  reaches past it, and verifies each element before it loads it. */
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

/** The C++ type of a tagged type: its C type, but bool for q_Bool. */
template <uint32_t Tag, class C>
struct CppOf {
    using type = C; /**< the C type */
};
/** q_Bool's C++ type. */
template <class C>
struct CppOf<qarca_tag_q_Bool, C> {
    using type = bool; /**< bool */
};

}  // namespace detail

/** The unit of the C interface's paths: wchar_t on Windows, char16_t
 *  elsewhere; UTF-16 either way. */
using PathChar = detail::Pointee<1, &qarca_archiveSave_storeFilename>;
static_assert(std::is_same_v<PathChar, detail::Pointee<2, &qarca_archiveLoad_loadFilename>>);
static_assert(sizeof(PathChar) == 2, "paths are UTF-16");

// ---- the table of types ---------------------------------------------------

/** The C functions that move one whole element of type T (the sixteen tagged
 *  types; the vectors as their C handles), its tag and name. Empty for any
 *  other type. */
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

#define DIZAREV_HPP_ELEMENT(suffix, tagValue)                                          \
    template <>                                                                        \
    struct ElementTraits<detail::CppOf<tagValue, suffix>::type> {                      \
        static constexpr const char* name = #suffix;                                   \
        static constexpr uint32_t tag = tagValue;                                      \
        static constexpr auto objectSave = &qarca_archiveObjectSave_byValue_##suffix; \
        static constexpr auto objectLoad = &qarca_archiveObjectLoad_byValue_##suffix; \
        static constexpr auto archiveSave = &qarca_archiveSave_byValue_##suffix;      \
        static constexpr auto archiveLoad = &qarca_archiveLoad_byValue_##suffix;      \
    };
QARCA_TAGGED_TYPES(DIZAREV_HPP_ELEMENT)
#undef DIZAREV_HPP_ELEMENT

/** X(C++ type, suffix of the C names) of the raw fields. */
#define DIZAREV_HPP_FIELDS(X)                                                                              \
    X(bool, q_Bool) X(q_Int8, q_Int8) X(q_UInt8, q_UInt8) X(q_Int16, q_Int16) X(q_UInt16, q_UInt16)        \
    X(detail::CodeUnit, TCHAR)                                                                            \
    X(q_Int32, q_Int32) X(q_UInt32, q_UInt32) X(q_Char32, q_Char32) X(q_UInt64, q_UInt64) X(float, float) \
    X(double, double) X(qstd_pair32, qstd_pair32) X(qstd_span32, qstd_span32) X(qstd_rect32, qstd_rect32) \
    X(qstd_pairD, qstd_pairD) X(qstd_rectD, qstd_rectD)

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

#define DIZAREV_HPP_TYPE(suffix, tag) , detail::CppOf<tag, suffix>::type
/** The sixteen tagged types, in tag order; save() and load<T>() take each. */
using ElementTypes = detail::Tail<void QARCA_TAGGED_TYPES(DIZAREV_HPP_TYPE)>::type;
#undef DIZAREV_HPP_TYPE
#define DIZAREV_HPP_TYPE(Type, suffix) , Type
/** The seventeen raw fields. */
using FieldTypes = detail::Tail<void DIZAREV_HPP_FIELDS(DIZAREV_HPP_TYPE)>::type;
#undef DIZAREV_HPP_TYPE

/** The message of a save or load of a type that has no mapping. */
#define DIZAREV_HPP_NO_ELEMENT                                                                                      \
    "dizarev: this type has no mapping. A value or a field of a described struct may be: bool; an integer of 8 "    \
    "to 64 bits or an enum; float, double, char32_t; the library's value types (qstd_rect32, qstd_pair32, "        \
    "qstd_span32, qstd_rectD, qstd_pairD); std::string, std::u32string; a BasicVector, or a std::vector, "          \
    "std::span or std::array of uint8_t, int32_t, double or char32_t; std::optional, std::array and C arrays, "     \
    "std::vector, std::map and std::unordered_map of those; std::tuple; and structs described with "               \
    "dizarev::Describe."
/** The message of a type that holds raw fields where it would stand alone. */
#define DIZAREV_HPP_NEEDS_FRAME                                                                                     \
    "dizarev: this needs a tagged struct. int8_t, int32_t (int), int64_t, uint64_t and char32_t are raw fields only " \
    "(q_Int8, q_Int32, q_UInt64, q_Char32), and other std::vectors and maps carry a raw count: only the framed "    \
    "element of a described struct with a tag (Describe<T>::tag) holds them. Give the struct a tag, or write raw "  \
    "fields with ObjectSave::saveField inside an element you frame (ObjectSave::beginElement)."
#undef DIZAREV_HPP_FIELDS

/** The name of a tagged type ("q_Bool", "qstd_rectD"), or null for a tag that
 *  is not the library's. */
constexpr const char* tagName(uint32_t tag) noexcept {
    switch (tag) {
#define DIZAREV_HPP_TAG_NAME(suffix, tagValue) \
    case tagValue:                             \
        return #suffix;
        QARCA_TAGGED_TYPES(DIZAREV_HPP_TAG_NAME)
#undef DIZAREV_HPP_TAG_NAME
        default:
            return nullptr;
    }
}

template <class T>
concept ElementValue = requires { ElementTraits<T>::objectSave; };
template <class T>
concept FieldValue = requires { FieldTraits<T>::save; };

// ---- the caller's own types -----------------------------------------------------

/** One field of a described struct: its name (for printing) and its member. */
template <class C, class M>
struct Member {
    const char* name; /**< printed before its value */
    M C::*member;     /**< the member it stands for */
};
/** A field that older bytes of a tagged struct may lack: it then takes
 *  fallback (see Describe). */
template <class C, class M>
struct DefaultedMember : Member<C, M> {
    M fallback; /**< the value when the bytes end before the field */
};
/** A field of a described struct. */
template <class C, class M>
constexpr Member<C, M> member(const char* name, M C::*pointer) noexcept {
    return {name, pointer};
}
/** A trailing field of a tagged struct that older bytes may lack, and its
 *  value then. */
template <class C, class M, class D>
constexpr DefaultedMember<C, M> member(const char* name, M C::*pointer, D&& fallback) {
    return {{name, pointer}, static_cast<M>(std::forward<D>(fallback))};
}

/** The customization point: specialize it for a struct of yours, once,
 *  naming its fields in order, and the struct is saved, loaded and printed
 *  field by field:
 *
 *      template <> struct dizarev::Describe<Shape> {
 *          static constexpr auto fields = std::tuple(dizarev::member("box", &Shape::box),
 *                                                    dizarev::member("weights", &Shape::weights));
 *          static constexpr uint32_t tag = 0x0401;   // optional: one framed element of this tag
 *      };
 *
 *  Without a tag the fields are consecutive elements; with one (128 to
 *  32767, checked at compile time), a single caller-framed element of that
 *  tag (by value) holds them. Each field is written as the table of ways
 *  (detail::Way) says: bool, integers of 8 to 64 bits and enums, float,
 *  double, char32_t, the library's value types, std::string, std::u32string,
 *  the vector types, std::optional, std::array and C arrays, std::vector,
 *  std::map and std::unordered_map, std::tuple and other described structs.
 *  Raw fields (int32_t, int64_t, ...) and counts (other vectors, maps) stand
 *  only inside a tagged struct. A tagged struct may gain trailing fields:
 *  older readers skip them; reading older bytes, a trailing std::optional is
 *  left empty and a field given as member(name, pointer, fallback) takes
 *  fallback. An untagged struct does not evolve. */
template <class T>
struct Describe {};

/** What a struct's own `static constexpr auto describe()` returns, for
 *  members that are private: its fields, and for tagged() its tag.
 *
 *      class Account {
 *          uint32_t id_ = 0;
 *          std::string owner_;
 *      public:
 *          static constexpr auto describe() {
 *              return dizarev::tagged(0x0480, dizarev::member("id", &Account::id_),
 *                                     dizarev::member("owner", &Account::owner_));
 *          }
 *      };
 */
template <class... F>
struct Description {
    std::tuple<F...> fields; /**< as Describe<T>::fields */
};
/** The same with a tag. */
template <class... F>
struct TaggedDescription {
    uint32_t tag;            /**< as Describe<T>::tag */
    std::tuple<F...> fields; /**< as Describe<T>::fields */
};
/** @{ */
/** The description of an untagged struct; of a tagged one. */
template <class... F>
constexpr Description<F...> fields(F... field) {
    return {std::tuple<F...>(field...)};
}
template <class... F>
constexpr TaggedDescription<F...> tagged(uint32_t tag, F... field) {
    return {tag, std::tuple<F...>(field...)};
}
/** @} */

namespace detail {
template <class T>
struct FromDescribe {
    static constexpr auto fields = T::describe().fields;
};
template <class T>
    requires requires { T::describe().tag; }
struct FromDescribe<T> {
    static constexpr auto fields = T::describe().fields;
    static constexpr uint32_t tag = T::describe().tag;
};
}  // namespace detail

/** A struct that describes itself with a static member describe(). */
template <class T>
    requires requires { T::describe().fields; }
struct Describe<T> : detail::FromDescribe<T> {};

/** A struct described with Describe<T>. */
template <class T>
concept Described = requires { Describe<T>::fields; };

namespace detail {

/** The library's compound values, described as the caller's are, for printing. */
template <class T>
struct Members {};
/** The members of qstd_pair32. */
template <>
struct Members<qstd_pair32> {
    /** In memory order. */
    static constexpr auto fields = std::tuple(member("first", &qstd_pair32::first), member("second", &qstd_pair32::second));
};
/** The members of qstd_span32. */
template <>
struct Members<qstd_span32> {
    /** In memory order. */
    static constexpr auto fields = std::tuple(member("start", &qstd_span32::start), member("length", &qstd_span32::length));
};
/** The members of qstd_rect32. */
template <>
struct Members<qstd_rect32> {
    /** In memory order. */
    static constexpr auto fields = std::tuple(member("left", &qstd_rect32::left), member("top", &qstd_rect32::top),
                                              member("right", &qstd_rect32::right), member("bottom", &qstd_rect32::bottom));
};
/** The members of qstd_pairD. */
template <>
struct Members<qstd_pairD> {
    /** In memory order. */
    static constexpr auto fields = std::tuple(member("first", &qstd_pairD::first), member("second", &qstd_pairD::second));
};
/** The members of qstd_rectD. */
template <>
struct Members<qstd_rectD> {
    /** In memory order. */
    static constexpr auto fields = std::tuple(member("left", &qstd_rectD::left), member("top", &qstd_rectD::top),
                                              member("right", &qstd_rectD::right), member("bottom", &qstd_rectD::bottom));
};
/** The fields of a described struct. */
template <Described T>
struct Members<T> {
    /** As Describe<T> gives them. */
    static constexpr auto fields = Describe<T>::fields;
};

template <class T>
concept Framed = Described<T> && requires { Describe<T>::tag; };

/** A framed struct's tag, checked where it is used: bit 15 is the reference
 *  bit, and an element of one of the library's sixteen tags would be read
 *  and verified as that type. */
template <class T>
constexpr uint32_t frameTag() noexcept {
    constexpr auto tag = Describe<T>::tag;
    static_assert(std::cmp_greater_equal(tag, 0) && std::cmp_less_equal(tag, 0x7FFF),
                  "dizarev: Describe<T>::tag must lie from 0 to 32767 (bit 15 is the reference bit); take one from 128 "
                  "to 32767");
    static_assert(tagName(static_cast<uint32_t>(tag)) == nullptr,
                  "dizarev: Describe<T>::tag is one of the library's sixteen tags, which its loaders read as that "
                  "type; take one from 128 to 32767");
    return static_cast<uint32_t>(tag);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
/** A run of a fixed number of values: std::array, and C arrays, which are
 *  written as the std::array of the same type and count. */
template <class T>
struct IsArray : std::false_type {};
template <class T, size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <class T, size_t N>
struct IsArray<T[N]> : std::true_type {};

/** Calls f(field) for each field of a described (or compound) T, in order,
 *  while f returns a success; the last status. */
template <class T, class F>
Status forEachField(F&& f) {
    Status status;
    std::apply([&](const auto&... fields) { (void)((status = f(fields), status.ok()) && ...); }, Members<T>::fields);
    return status;
}

/** false, for a static_assert that fires only when its branch is taken. */
template <class T>
inline constexpr bool alwaysFalse = false;

}  // namespace detail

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
    Status status = fill(value);
    if (!status) return status;
    return Result<T>(std::move(value), std::move(status));
}

/** The C interface counts in int32; a longer run is refused before any call. */
inline std::optional<int32_t> count32(size_t count) noexcept {
    if (count > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int32_t>(count);
}

// ---- the element header, as the format lays it out -------------------------------

/** An element's header: the tag word (tag in the low 15 bits, bit 15 the
 *  reference bit, bit 31 set by the by-value writers), then the length word
 *  (the whole element, header included), both little-endian. */
inline constexpr uint32_t kHeaderSize = 8;
/** Set in the tag word of an element that does not hold its value. */
inline constexpr uint32_t kReferenceBit = 0x8000u;
/** Set in the tag word by the by-value writers. */
inline constexpr uint32_t kByValueBit = 0x80000000u;

/** The little-endian 32-bit word at bytes. */
inline uint32_t word(const uint8_t* bytes) noexcept {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
/** Writes value at bytes, little-endian. */
inline void putWord(uint8_t* bytes, uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

/** The bytes left between cursor and end (none for an empty view). */
inline size_t left(const uint8_t* cursor, const uint8_t* end) noexcept {
    return cursor == nullptr || end <= cursor ? 0 : static_cast<size_t>(end - cursor);
}

/** The length word of the element at cursor when the whole element lies
 *  before end; qarca_endOfData when no header fits or the length word reaches
 *  past the end, qarca_elementMalformed for a length word below the header. */
inline Status wholeElement(const uint8_t* cursor, const uint8_t* end, uint32_t& length) noexcept {
    const size_t room = left(cursor, end);
    if (room < kHeaderSize) return Status(qarca_endOfData);
    length = word(cursor + 4);
    if (length > room) return Status(qarca_endOfData);
    if (length < kHeaderSize) return Status(qarca_elementMalformed);
    return Status();
}

}  // namespace detail

namespace detail {

/** The owner of a C handle kept on the heap, so that its address (and the
 *  bytes of a small vector, which live inside the handle) stay put when the
 *  owner moves. Derived befriends it, to be made by make(). */
template <class Derived, class H, auto Destruct>
class Owner {
public:
    /** Views point into what this owns (see Result::operator->). */
    using OwnsViewedBytes = void;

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
        Status status(construct(fresh.get()));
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

namespace detail {

template <class T>
struct IsBasicVector : std::false_type {};
template <class V>
struct IsBasicVector<BasicVector<V>> : std::true_type {};

// ---- the one table of C++ types: how each is written ----------------------------

/** How a C++ type is written. */
enum class Way {
    none,       /**< no mapping */
    element,    /**< its element: the sixteen tagged types, bool for q_Bool */
    converted,  /**< as another type (Repr): integers of other names, enums */
    raw,        /**< a raw field: q_Int8, q_Int32, q_Char32, q_UInt64; in a frame only */
    handle,     /**< a BasicVector: its vector element */
    vector,     /**< a contiguous run of a vector's element type: that vector element */
    bytes,      /**< std::string: a qstd_vector8 element of its bytes */
    optional,   /**< a q_Bool element, then the value when there is one */
    array,      /**< std::array, C arrays: one vector element, or the items one by one */
    sequence,   /**< any other std::vector: a q_Int32 count, then the items; in a frame only */
    map,        /**< std::map, std::unordered_map: a q_Int32 count, then key, value, ...; in a frame only */
    tuple,      /**< its members, one after another */
    framed,     /**< a described struct with a tag: one element of that tag */
    fields,     /**< a described struct: its fields, one after another */
};

template <class T>
struct IsByteString : std::false_type {};
template <class Traits, class A>
struct IsByteString<std::basic_string<char, Traits, A>> : std::true_type {};

/** A container that a vector element loads into: std::vector, std::basic_string. */
template <class T>
struct IsGrowable : std::false_type {};
template <class E, class A>
struct IsGrowable<std::vector<E, A>> : std::true_type {};
template <class E, class Traits, class A>
struct IsGrowable<std::basic_string<E, Traits, A>> : std::true_type {};

template <class T>
struct IsSequence : std::false_type {};
template <class E, class A>
struct IsSequence<std::vector<E, A>> : std::bool_constant<!requires { typename VectorOf<E>::type; }> {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

template <size_t Size, bool Signed>
struct FixedInteger;
template <bool Signed>
struct FixedInteger<1, Signed> {
    using type = std::conditional_t<Signed, q_Int8, q_UInt8>;
};
template <bool Signed>
struct FixedInteger<2, Signed> {
    using type = std::conditional_t<Signed, q_Int16, q_UInt16>;
};
template <bool Signed>
struct FixedInteger<4, Signed> {
    using type = std::conditional_t<Signed, q_Int32, q_UInt32>;
};
/** 64 bits: q_UInt64 either way, a signed value as its two's-complement bits. */
template <bool Signed>
struct FixedInteger<8, Signed> {
    using type = q_UInt64;
};

/** The type an integer or enum is written as: bool and char32_t are their
 *  own (q_Bool, q_Char32); char is its byte (q_UInt8); every other integer
 *  goes by its size and sign, an enum by its underlying type's. */
template <class T>
struct Repr {
    using type = T;
};
template <class T>
    requires std::is_enum_v<T>
struct Repr<T> : Repr<std::underlying_type_t<T>> {};
template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char32_t>)
struct Repr<T> : FixedInteger<sizeof(T), std::is_signed_v<T> && !std::is_same_v<T, char>> {};

template <class T>
constexpr Way wayOf() noexcept {
    if constexpr (ElementValue<T>) return Way::element;
    else if constexpr (!std::is_same_v<typename Repr<T>::type, T>) return Way::converted;
    else if constexpr (FieldValue<T>) return Way::raw;
    else if constexpr (IsBasicVector<T>::value) return Way::handle;
    else if constexpr (IsOptional<T>::value) return Way::optional;
    else if constexpr (IsArray<T>::value) return Way::array;
    else if constexpr (IsByteString<T>::value) return Way::bytes;
    else if constexpr (VectorRange<T>) return Way::vector;
    else if constexpr (IsSequence<T>::value) return Way::sequence;
    else if constexpr (IsMap<T>::value) return Way::map;
    else if constexpr (IsTuple<T>::value) return Way::tuple;
    else if constexpr (Framed<T>) return Way::framed;
    else if constexpr (Described<T>) return Way::fields;
    else return Way::none;
}
/** The way of T, for the table's users. */
template <class T>
inline constexpr Way way = wayOf<std::remove_cv_t<T>>();

/** The type of the items of an array or a sequence (bool for std::vector<bool>). */
template <class T>
using ItemOf = std::remove_cv_t<std::ranges::range_value_t<T>>;

/** Whether T, and every part of it, has a mapping. */
template <class T>
constexpr bool mapped() noexcept;
/** Whether T holds raw fields (itself, or a count), which only a framed
 *  element can hold: a run of elements could not be stepped through. */
template <class T>
constexpr bool needsFrame() noexcept;

/** The type of a field (Member, DefaultedMember) F of T. */
template <class T, class F>
using FieldType = std::remove_cvref_t<decltype(std::declval<T&>().*(std::declval<F>().member))>;

template <class T>
constexpr bool fieldsNeedFrame() noexcept {
    return std::apply([](const auto&... f) { return (needsFrame<FieldType<T, decltype(f)>>() || ...); },
                      Members<T>::fields);
}

template <class T>
constexpr bool mapped() noexcept {
    constexpr Way w = way<T>;
    if constexpr (w == Way::none) return false;
    else if constexpr (w == Way::converted) return mapped<typename Repr<T>::type>();
    else if constexpr (w == Way::optional) return mapped<typename T::value_type>();
    else if constexpr (w == Way::array || w == Way::sequence) return mapped<ItemOf<T>>();
    else if constexpr (w == Way::map) return mapped<typename T::key_type>() && mapped<typename T::mapped_type>();
    else if constexpr (w == Way::tuple)
        return []<class... E>(std::tuple<E...>*) { return (mapped<E>() && ...); }(static_cast<T*>(nullptr));
    else if constexpr (w == Way::framed || w == Way::fields)
        return std::apply([](const auto&... f) { return (mapped<FieldType<T, decltype(f)>>() && ...); },
                          Members<T>::fields);
    else return true;
}

template <class T>
constexpr bool needsFrame() noexcept {
    constexpr Way w = way<T>;
    if constexpr (w == Way::raw || w == Way::sequence || w == Way::map) return true;
    else if constexpr (w == Way::converted) return needsFrame<typename Repr<T>::type>();
    else if constexpr (w == Way::optional) return needsFrame<typename T::value_type>();
    else if constexpr (w == Way::array) return !VectorRange<T> && needsFrame<ItemOf<T>>();
    else if constexpr (w == Way::tuple)
        return []<class... E>(std::tuple<E...>*) { return (needsFrame<E>() || ...); }(static_cast<T*>(nullptr));
    else if constexpr (w == Way::fields) return fieldsNeedFrame<T>();
    else return false;
}

template <class S, bool Alone>
constexpr bool checkFields() noexcept;

/** The check of one field, named by its struct and member so that the first
 *  line of the compiler's report says which field it is; a nested struct's
 *  fields are checked in turn. Alone: that it needs no frame; otherwise that
 *  it has a mapping. */
template <class S, auto Pointer>
using MemberType = std::remove_cvref_t<decltype(std::declval<S&>().*Pointer)>;
/** @{ */
/** Whether the field of S at Pointer has a mapping; needs no frame. In a
 *  static_assert's condition they name the struct and the field. */
template <class S, auto Pointer>
inline constexpr bool fieldHasAMapping = mapped<MemberType<S, Pointer>>();
template <class S, auto Pointer>
inline constexpr bool fieldNeedsNoFrame = !needsFrame<MemberType<S, Pointer>>();
/** @} */
template <class S, auto Pointer, bool Alone>
constexpr bool checkField() noexcept {
    using Type = MemberType<S, Pointer>;
    if constexpr (Alone ? way<Type> == Way::fields : Described<Type>) {
        return checkFields<Type, Alone>();
    } else if constexpr (Alone) {
        static_assert(fieldNeedsNoFrame<S, Pointer>, DIZAREV_HPP_NEEDS_FRAME);
        return fieldNeedsNoFrame<S, Pointer>;
    } else {
        static_assert(fieldHasAMapping<S, Pointer>, DIZAREV_HPP_NO_ELEMENT);
        return fieldHasAMapping<S, Pointer>;
    }
}
template <class S, bool Alone>
constexpr bool checkFields() noexcept {
    return []<size_t... I>(std::index_sequence<I...>) {
        return (checkField<S, std::get<I>(Members<S>::fields).member, Alone>() && ...);
    }(std::make_index_sequence<std::tuple_size_v<std::remove_cv_t<decltype(Members<S>::fields)>>>{});
}

/** Whether T may be saved or loaded where it stands alone (an archive's
 *  element, a view's next value): it has a mapping and needs no frame. A
 *  refusal is one static_assert, about the field at fault when T is a
 *  described struct, and the caller then instantiates nothing more. */
template <class T>
constexpr bool standsAlone() noexcept {
    if constexpr (!mapped<T>()) {
        if constexpr (Described<T>) (void)checkFields<T, false>();
        else static_assert(alwaysFalse<T>, DIZAREV_HPP_NO_ELEMENT);
        return false;
    } else if constexpr (needsFrame<T>()) {
        if constexpr (way<T> == Way::fields) (void)checkFields<T, true>();
        else static_assert(alwaysFalse<T>, DIZAREV_HPP_NEEDS_FRAME);
        return false;
    } else {
        return true;
    }
}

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

// ---- saving -------------------------------------------------------------------

class ObjectSave;

/** Closes a caller-framed element when it goes: sets its length word
 *  (qarca_archiveObjectSave_closeElement). Made by ObjectSave::beginElement;
 *  the buffer must outlive it. Writers of nested elements close inner first,
 *  as scopes end. A writer dropped at once (`beginElement(tag).value();`)
 *  would close its element before the payload: the compiler warns. */
class [[nodiscard("a dropped ElementWriter closes its element at once: keep it while the payload is written")]] ElementWriter {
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
    Result<std::span<const uint8_t>> bytes() const& noexcept DIZAREV_LIFETIMEBOUND {
        const uint8_t* first = nullptr;
        const uint8_t* last = nullptr;
        const Status status(qstd_vector8_getBeginEndConst(&handle()->bytes, &first, &last));
        if (!status) return status;
        return Result<std::span<const uint8_t>>(std::span<const uint8_t>(first, last), status);
    }
    /** None of a temporary buffer, whose bytes go with it. */
    void bytes() const&& = delete;
    /** The buffer's size (the size query). */
    Result<int32_t> size() const noexcept {
        return detail::produce<int32_t>([&](int32_t& n) { return Status(qstd_vector8_getSize(&handle()->bytes, &n)); });
    }

private:
    friend class detail::Saves<ObjectSave, detail::ObjectSide>;
    ObjectSave() noexcept = default;

    /** A described struct with a tag: one element of that tag, by value,
     *  holding its fields as elements. */
    template <class T>
    Status saveFramed(const T& value) {
        auto element = beginElement(detail::frameTag<T>());
        if (!element) return element.status();
        Status status = detail::forEachField<T>([&](const auto& f) { return put<true>(value.*(f.member)); });
        Status closed = element->close();
        return status ? closed : status;
    }
};

namespace detail {

/** A path as the system names files, for the C file functions: on Windows
 *  its wide characters (UTF-16, storeFilename and loadFilename), elsewhere
 *  its bytes as they are, whatever they hold (storeFilenameUtf8 and
 *  loadFilenameUtf8 take them as given there). A null inside the path would
 *  cut it short into another name: such a path is refused before any call,
 *  with qarca_fileOpenFailed and EINVAL. */
template <class Call>
Status withSystemPath(const std::filesystem::path& path, int& error, Call call) {
    const auto& native = path.native();
    if (native.find(std::filesystem::path::value_type{}) != native.npos) {
        error = EINVAL;
        return Status(qarca_fileOpenFailed);
    }
    errno = 0;
    Status status(call(native.c_str()));
    error = errno;
    return status;
}
template <class Unit>
int32_t storeFile(const qarca_archiveSave* archive, const Unit* name) noexcept {
    if constexpr (std::is_same_v<Unit, PathChar>) return qarca_archiveSave_storeFilename(archive, name);
    else return qarca_archiveSave_storeFilenameUtf8(archive, name);
}
template <class Unit>
int32_t loadFile(qarca_archiveLoad* view, qstd_vector8* bytes, const Unit* name) noexcept {
    if constexpr (std::is_same_v<Unit, PathChar>) return qarca_archiveLoad_loadFilename(view, bytes, name);
    else return qarca_archiveLoad_loadFilenameUtf8(view, bytes, name);
}

/** A failure about a file with its path added and, for the file system's
 *  own failures, the system's reason: errno as the failed call left it when
 *  it set one, otherwise what the file system says of the path now. errno is
 *  left as the failed call left it, for callers who read it themselves. */
inline Status aboutFile(Status failure, const std::filesystem::path& path, int error) {
    if (failure.ok()) return failure;
    struct KeepErrno {
        int value;
        ~KeepErrno() { errno = value; }
    } keep{error};
    const std::u8string name = path.u8string();
    std::string text(name.begin(), name.end());
    const int32_t what = failure.code();
    std::error_code code;
    if (what != qarca_fileOpenFailed && what != qarca_fileReadIncomplete && what != qarca_fileWriteIncomplete) {
        // not the file system's failure: the path alone
    } else if (error != 0) {
        code = std::error_code(error, std::generic_category());
    } else {
        const auto kind = std::filesystem::status(path, code).type();
        if (!code && kind == std::filesystem::file_type::directory)
            code = std::make_error_code(std::errc::is_a_directory);
    }
    if (code) text.append(": ").append(code.message());
    return failure.about(std::move(text));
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
    Result<std::span<const uint8_t>> bytes() const& noexcept DIZAREV_LIFETIMEBOUND {
        const uint8_t* first = nullptr;
        int32_t count = 0;
        Status status(qarca_archiveSave_getBuffer(handle(), &first, &count));
        if (!status) return status;
        return Result<std::span<const uint8_t>>(std::span<const uint8_t>(first, static_cast<size_t>(count)),
                                                std::move(status));
    }
    /** None of a temporary archive, whose bytes go with it. */
    void bytes() const&& = delete;
    /** The size, magic included (getSize). */
    Result<int32_t> size() const noexcept {
        return detail::produce<int32_t>([&](int32_t& n) { return Status(qarca_archiveSave_getSize(handle(), &n)); });
    }

    /** Replaces the file at path with the archive (storeFilenameUtf8 with the
     *  path's bytes on POSIX, storeFilename on Windows). A failure names the
     *  path and the system's reason. */
    Status store(const std::filesystem::path& path) const {
        int error = 0;
        Status status = detail::withSystemPath(path, error, [&](const auto* name) { return detail::storeFile(handle(), name); });
        return detail::aboutFile(std::move(status), path, error);
    }

private:
    friend class detail::Saves<ArchiveSave, detail::ArchiveSide>;
    ArchiveSave() noexcept = default;

    /** A framed struct: its element made in a buffer of its own, then appended. */
    template <class T>
    Status saveFramed(const T& value) {
        auto object = ObjectSave::create();
        if (!object) return object.status();
        if (Status saved = object->save(value); !saved) return saved;
        return append(*object);
    }
};

// ---- verification -------------------------------------------------------------

namespace detail {

template <auto Verify>
Status verify(std::span<const uint8_t> bytes, int32_t* badPosition) noexcept {
    const auto size = count32(bytes.size());
    if (!size) return Status(qstd_statusSizeOverflow);
    int32_t bad = 0;
    Status status(Verify(bytes.data(), *size, &bad));
    if (badPosition != nullptr) *badPosition = bad;
    if (!status) status = status.at(bad);
    return status;
}

}  // namespace detail

/** 0 when bytes are a whole archive that the loaders can walk without leaving
 *  them (qarca_archiveLoad_verifyBuffer). A failure carries the position
 *  (after the magic) of the first element at fault, which badPosition, when
 *  given, receives too. */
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

class Element;
class ElementIterator;

namespace detail {

/** Rvalues that own what a view would point into: a temporary std::vector,
 *  string or owner. Views (spans, string_views) pass. */
template <class R>
concept TemporaryOwner = !std::is_lvalue_reference_v<R> && !std::ranges::borrowed_range<R>;

/** The bytes of a raw field of type T: a bool is one byte (00 or 01), every
 *  other field the bytes of its C type. */
template <class T>
inline constexpr size_t fieldSize = std::is_same_v<T, bool> ? 1 : sizeof(T);

}  // namespace detail

/** A read view over elements and raw fields, bounded by the end of its
 *  bytes: nothing is read past it (qarca_endOfData instead). Owns nothing. */
class ObjectLoad : public detail::Loads<ObjectLoad, detail::ObjectSide> {
public:
    /** A read position kept apart from the bytes, carried back with restore(). */
    using Bookmark = detail::Mark<qarca_archiveObjectLoad, &qarca_archiveObjectLoad_constructCopy,
                                  &qarca_archiveObjectLoad_assign>;

    /** The empty view: no bytes; every read is qarca_endOfData. */
    ObjectLoad() noexcept = default;
    /** The C view's bytes and position, which end at end; checked when the
     *  elements from the position on were verified as a whole (otherwise,
     *  and once the view may have left them, each element is verified before
     *  it is loaded). */
    ObjectLoad(const qarca_archiveObjectLoad& view, const uint8_t* end, bool checked = false) noexcept
        : view_(view), end_(end), checked_(checked) {}

    /** A view over a run of whole elements, verified first (verifyElements). */
    static Result<ObjectLoad> over(std::span<const uint8_t> bytes) noexcept {
        Status status = verifyElements(bytes);
        if (!status) return status;
        ObjectLoad view = over(bytes, unverified);
        view.checked_ = true;
        return Result<ObjectLoad>(view, std::move(status));
    }
    /** A view at the first of bytes, which are not verified (raw fields, say). */
    static ObjectLoad over(std::span<const uint8_t> bytes, Unverified) noexcept {
        return ObjectLoad(qarca_archiveObjectLoad{bytes.data(), bytes.data()}, bytes.data() + bytes.size());
    }
    /** A view over a buffer's bytes (this program's own, so not verified:
     *  raw fields can hold anything, and each element is verified before it
     *  is loaded); valid until the buffer next changes. */
    static Result<ObjectLoad> over(const ObjectSave& buffer DIZAREV_LIFETIMEBOUND) noexcept {
        auto bytes = buffer.bytes();
        if (!bytes) return bytes.status();
        return Result<ObjectLoad>(over(*bytes, unverified), bytes.status());
    }
    /** @{ */
    /** No view over a temporary: its bytes would go at the end of the statement. */
    template <detail::TemporaryOwner R>
    static void over(R&&) = delete;
    template <detail::TemporaryOwner R>
    static void over(R&&, Unverified) = delete;
    /** @} */

    /** @{ */
    /** Reads the next raw field (popFront); qarca_endOfData when it does not
     *  fit before the end. */
    template <FieldValue T>
    Status loadField(T& out) noexcept {
        if (detail::left(cursor(), end_) < detail::fieldSize<T>) return Status(qarca_endOfData);
        checked_ = false;  // past a raw field the cursor stands on no verified element
        return Status(detail::loadValue(FieldTraits<T>::load, &view_, out));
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
        if (detail::left(cursor(), end_) / sizeof(E) < std::ranges::size(out)) return Status(qarca_endOfData);
        checked_ = false;
        return Status(ArrayFieldTraits<E>::load(&view_, std::ranges::data(out), *count));
    }

    /** Reads the next element header and moves 8 bytes on; tests nothing but
     *  that the header lies before the end. The payload's elements, which
     *  verification does not look into, are then verified one by one. */
    Result<Preamble> readPreamble() noexcept {
        Result<Preamble> header = peek();
        if (header) {
            view_.cursor += detail::kHeaderSize;
            checked_ = false;
        }
        return header;
    }
    /** The next element header, the view left where it is. */
    Result<Preamble> peek() const noexcept {
        if (detail::left(cursor(), end_) < detail::kHeaderSize) return Status(qarca_endOfData);
        return detail::produce<Preamble>([&](Preamble& p) {
            qarca_archiveObjectLoad copy = view_;
            int32_t isValue = 0;
            Status status(qarca_archiveObjectLoad_readPreamble(&copy, &isValue, &p.tag, &p.length));
            p.isValue = isValue != 0;
            return status;
        });
    }
    /** The next element as a view of its own, bounded by its length word, and
     *  moves past it; qarca_endOfData when it does not lie before the end. */
    Result<ObjectLoad> next() noexcept {
        uint32_t length = 0;
        if (Status fits = detail::wholeElement(cursor(), end_, length); !fits) return fits;
        ObjectLoad element(qarca_archiveObjectLoad{cursor(), cursor()}, cursor() + length, checked_);
        skip(length);
        return element;
    }

    /** Bytes read since the view was set (cursor - begin). */
    int32_t position() const noexcept { return static_cast<int32_t>(view_.cursor - view_.begin); }
    /** Whether nothing is left before the end. */
    bool atEnd() const noexcept { return detail::left(cursor(), end_) == 0; }
    /** The read position, to come back to with restore(). */
    Bookmark bookmark() const noexcept { return Bookmark::of(view_); }
    /** Moves back to a bookmark's position (which may lie in a payload:
     *  elements are verified one by one from there). */
    void restore(const Bookmark& mark) noexcept {
        mark.applyTo(view_);
        checked_ = false;
    }

    /** @{ */
    /** The elements from the read position on, for range-for; the view itself
     *  does not move. */
    ElementIterator begin() const noexcept;
    std::default_sentinel_t end() const noexcept { return {}; }
    /** @} */

    /** @{ */
    /** The C view, for the C functions; the mutable one may move anywhere, so
     *  the view verifies each element it loads from then on. */
    qarca_archiveObjectLoad* handle() noexcept {
        checked_ = false;
        return &view_;
    }
    const qarca_archiveObjectLoad* handle() const noexcept { return &view_; }
    /** @} */
    /** @{ */
    /** The next byte to read, and the end of the bytes. */
    const uint8_t* cursor() const noexcept { return view_.cursor; }
    const uint8_t* limit() const noexcept { return end_; }
    /** @} */

private:
    friend class detail::Loads<ObjectLoad, detail::ObjectSide>;
    void skip(uint32_t length) noexcept { view_.cursor += length; }

    qarca_archiveObjectLoad view_{};
    const uint8_t* end_ = nullptr;
    bool checked_ = false;
};

class LoadedArchive;
namespace detail {
Result<LoadedArchive> openArchive(const std::filesystem::path& path, bool verify);
}

/** A read view over a whole archive, from its first element on, bounded by
 *  the end of its bytes. Owns nothing. */
class ArchiveLoad : public detail::Loads<ArchiveLoad, detail::ArchiveSide> {
public:
    /** A position kept apart from the bytes, carried back with restore(). */
    using Bookmark = detail::Mark<qarca_archiveLoad, &qarca_archiveLoad_constructCopy, &qarca_archiveLoad_assign>;

    /** The empty view: at its end. */
    ArchiveLoad() noexcept = default;

    /** A view over an archive from outside, verified first (verifyBuffer,
     *  then setBuffer): its failure, with the position, otherwise. */
    static Result<ArchiveLoad> over(std::span<const uint8_t> bytes) noexcept {
        if (Status status = verifyArchive(bytes); !status) return status;
        auto view = over(bytes, unverified);
        if (view) view->checked_ = true;
        return view;
    }
    /** The same without verification (setBuffer alone). Fewer than 4 bytes
     *  hold no archive: qarca_bufferNotArchive before any call. */
    static Result<ArchiveLoad> over(std::span<const uint8_t> bytes, Unverified) noexcept {
        const auto size = detail::count32(bytes.size());
        if (!size) return Status(qstd_statusSizeOverflow);
        if (*size < 4) return Status(qarca_bufferNotArchive);
        ArchiveLoad view;
        Status status(qarca_archiveLoad_setBuffer(&view.view_, bytes.data()));
        if (!status) return status;
        view.end_ = bytes.data() + bytes.size();
        return Result<ArchiveLoad>(view, std::move(status));
    }
    /** A view over an archive's bytes (assignFromSave, then its size), not
     *  verified: appended objects can hold anything, and each element is
     *  verified before it is loaded. Valid until the archive next changes. */
    static Result<ArchiveLoad> over(const ArchiveSave& archive DIZAREV_LIFETIMEBOUND) noexcept {
        ArchiveLoad view;
        Status status(qarca_archiveLoad_assignFromSave(&view.view_, archive.handle()));
        if (!status) return status;
        auto size = archive.size();
        if (!size) return size.status();
        view.end_ = view.view_.begin + (*size - 4);
        return Result<ArchiveLoad>(view, std::move(status));
    }
    /** @{ */
    /** No view over a temporary: its bytes would go at the end of the statement. */
    template <detail::TemporaryOwner R>
    static void over(R&&) = delete;
    template <detail::TemporaryOwner R>
    static void over(R&&, Unverified) = delete;
    /** @} */

    /** Takes the next element as an object view bounded by its length word
     *  (popFrontArchiveObjectLoad); qarca_endOfData when it does not lie
     *  before the end. */
    Result<ObjectLoad> next() noexcept {
        uint32_t length = 0;
        if (Status fits = detail::wholeElement(cursor(), end_, length); !fits) return fits;
        qarca_archiveObjectLoad element{};
        (void)qarca_archiveLoad_popFrontArchiveObjectLoad(&view_, &element);  // always 0
        return ObjectLoad(element, element.cursor + length, checked_);
    }
    /** The next element header, the view left where it is. */
    Result<Preamble> peek() const noexcept {
        return ObjectLoad(qarca_archiveObjectLoad{cursor(), cursor()}, end_).peek();
    }

    /** Element bytes taken so far (getPosition). */
    int32_t position() const noexcept {
        int32_t taken = 0;
        (void)qarca_archiveLoad_getPosition(&view_, &taken);  // always 0
        return taken;
    }
    /** Whether every element has been taken. */
    bool atEnd() const noexcept { return detail::left(cursor(), end_) == 0; }

    /** The position, to come back to with restore(). */
    Bookmark bookmark() const noexcept { return Bookmark::of(view_); }
    /** Moves back to a bookmark's position (elements are verified one by
     *  one from there: a bookmark of other bytes may stand anywhere). */
    void restore(const Bookmark& mark) noexcept {
        mark.applyTo(view_);
        checked_ = false;
    }

    /** @{ */
    /** The elements from the position on, for range-for; the view itself
     *  does not move. */
    ElementIterator begin() const noexcept;
    std::default_sentinel_t end() const noexcept { return {}; }
    /** @} */

    /** @{ */
    /** The C view, for the C functions; the mutable one may move anywhere, so
     *  the view verifies each element it loads from then on. */
    qarca_archiveLoad* handle() noexcept {
        checked_ = false;
        return &view_;
    }
    const qarca_archiveLoad* handle() const noexcept { return &view_; }
    /** @} */
    /** @{ */
    /** The next element's first byte, and the end of the bytes. */
    const uint8_t* cursor() const noexcept { return view_.cursor; }
    const uint8_t* limit() const noexcept { return end_; }
    /** @} */

private:
    friend class detail::Loads<ArchiveLoad, detail::ArchiveSide>;
    friend Result<LoadedArchive> detail::openArchive(const std::filesystem::path&, bool);
    void skip(uint32_t length) noexcept { view_.cursor += length; }

    qarca_archiveLoad view_{};
    const uint8_t* end_ = nullptr;
    bool checked_ = false;
};

template <class Derived, class Side>
template <class T>
Status detail::Loads<Derived, Side>::loadFramed(T& out) {
    uint32_t length = 0;
    if (Status fits = wholeElement(self().cursor(), self().limit(), length); !fits) return fits;
    const uint8_t* element = self().cursor();
    self().skip(length);
    const uint32_t tagWord = word(element);
    if ((tagWord & kReferenceBit) != 0) return Status(qarca_elementNotByValue);
    if ((tagWord & 0x7FFFu) != frameTag<T>()) return Status(qarca_elementTypeMismatch);
    // A framed payload is checked for framing only by the archive's
    // verification, and it is not always one run of elements: raw fields may
    // stand among them, also in the trailing fields of a newer version that
    // this reader skips. So each element in it is verified as it comes.
    ObjectLoad payload = ObjectLoad::over(std::span<const uint8_t>(element + kHeaderSize, length - kHeaderSize), unverified);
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

// ---- iteration ------------------------------------------------------------------

/** One element of a walk: its header, where it lies, and its bytes. */
class Element {
public:
    /** Where it starts: bytes after the walk's origin (the first element of an
     *  archive, the start of an object view). */
    int32_t position() const noexcept { return position_; }
    /** The low 15 bits of its tag word. */
    uint32_t tag() const noexcept { return detail::word(bytes_.data()) & 0x7FFFu; }
    /** Whether the reference bit is clear: the element holds its value. */
    bool byValue() const noexcept { return (detail::word(bytes_.data()) & detail::kReferenceBit) == 0; }
    /** The length word: the whole element, header included. */
    uint32_t length() const noexcept { return static_cast<uint32_t>(bytes_.size()); }
    /** The name of its tag's type ("qstd_rectD"), or null for a tag of the
     *  caller's own. */
    const char* typeName() const noexcept { return tagName(tag()); }
    /** The whole element, header included. */
    std::span<const uint8_t> bytes() const noexcept { return bytes_; }

    /** Its value as a T (load<T>() over the element): qarca_elementTypeMismatch
     *  and the like when it is not one. */
    template <class T>
    Result<T> as() const {
        ObjectLoad view = this->view();
        return view.template load<T>();
    }
    /** A view over the whole element, to load it with: verified when the walk's
     *  bytes were, but not what lies in its payload (each nested element is
     *  verified before it is loaded). */
    ObjectLoad view() const noexcept {
        return ObjectLoad(qarca_archiveObjectLoad{bytes_.data(), bytes_.data()}, bytes_.data() + bytes_.size(), checked_);
    }
    /** A view over its payload as raw fields (bounded, not verified). */
    ObjectLoad payload() const noexcept { return ObjectLoad::over(bytes_.subspan(detail::kHeaderSize), unverified); }
    /** A caller-framed payload as a run of elements, verified first. */
    Result<ObjectLoad> contents() const noexcept { return ObjectLoad::over(bytes_.subspan(detail::kHeaderSize)); }

private:
    friend class ElementIterator;
    Element(std::span<const uint8_t> bytes, int32_t position, bool checked) noexcept
        : bytes_(bytes), position_(position), checked_(checked) {}
    std::span<const uint8_t> bytes_;
    int32_t position_ = 0;
    bool checked_ = false;
};

/** Walks elements by their length words up to the end. An element that does
 *  not lie whole before the end (or whose length word is below 8) ends the
 *  walk: the iterator's status() then tells why, and is a success otherwise. */
class ElementIterator {
public:
    using value_type = Element;          /**< what it yields */
    using difference_type = std::ptrdiff_t; /**< as iterators have */

    /** An iterator at its end. */
    ElementIterator() noexcept = default;
    /** At cursor, positions counted from origin, up to end; checked when the
     *  bytes were verified as a whole. */
    ElementIterator(const uint8_t* origin, const uint8_t* cursor, const uint8_t* end, bool checked = false) noexcept
        : origin_(origin), cursor_(cursor), end_(end), checked_(checked) {
        settle();
    }

    /** The element it stands on. */
    Element operator*() const noexcept {
        return Element(std::span<const uint8_t>(cursor_, length_), position(), checked_);
    }
    /** @{ */
    /** Moves past the element by its length word. */
    ElementIterator& operator++() noexcept {
        cursor_ += length_;
        settle();
        return *this;
    }
    ElementIterator operator++(int) noexcept {
        ElementIterator before = *this;
        ++*this;
        return before;
    }
    /** @} */
    /** @{ */
    /** The same place; at the end of the walk. */
    friend bool operator==(const ElementIterator& a, const ElementIterator& b) noexcept {
        return a.cursor_ == b.cursor_ && a.length_ == b.length_;
    }
    friend bool operator==(const ElementIterator& a, std::default_sentinel_t) noexcept { return a.length_ == 0; }
    /** @} */

    /** Why the walk ended: a success at the end of the bytes, otherwise the
     *  failure of the element that does not fit, at its position. */
    const Status& status() const noexcept { return status_; }

private:
    int32_t position() const noexcept { return static_cast<int32_t>(cursor_ - origin_); }
    void settle() noexcept {
        length_ = 0;
        if (detail::left(cursor_, end_) == 0) return;
        uint32_t length = 0;
        if (Status fits = detail::wholeElement(cursor_, end_, length); !fits) {
            status_ = fits.at(position());
            return;
        }
        length_ = length;
    }

    const uint8_t* origin_ = nullptr;
    const uint8_t* cursor_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint32_t length_ = 0;
    bool checked_ = false;
    Status status_;
};

inline ElementIterator ObjectLoad::begin() const noexcept {
    return ElementIterator(view_.begin, view_.cursor, end_, checked_);
}
inline ElementIterator ArchiveLoad::begin() const noexcept {
    return ElementIterator(view_.begin, view_.cursor, end_, checked_);
}

// ---- files ----------------------------------------------------------------------

/** An archive file's bytes and a view over them. The bytes live on the heap
 *  with their handle, so the view stays valid when this moves; a temporary
 *  one gives no view. */
class LoadedArchive {
public:
    /** Views point into what this owns (see Result::operator->). */
    using OwnsViewedBytes = void;

    /** @{ */
    /** The view over the bytes, on the first element until it is walked. */
    ArchiveLoad& view() & noexcept DIZAREV_LIFETIMEBOUND { return view_; }
    const ArchiveLoad& view() const& noexcept DIZAREV_LIFETIMEBOUND { return view_; }
    void view() const&& = delete;
    /** @} */
    /** @{ */
    /** The file's bytes. */
    const ByteVector& bytes() const& noexcept DIZAREV_LIFETIMEBOUND { return bytes_; }
    void bytes() const&& = delete;
    /** @} */

private:
    friend Result<LoadedArchive> detail::openArchive(const std::filesystem::path&, bool);
    LoadedArchive(ByteVector bytes, ArchiveLoad view) noexcept : bytes_(std::move(bytes)), view_(view) {}
    ByteVector bytes_;
    ArchiveLoad view_;
};

namespace detail {

/** loadFilename into a new byte vector, then the bytes in place (begin and
 *  size queries) to verify them and to know where they end. Failures name
 *  the path. */
inline Result<LoadedArchive> openArchive(const std::filesystem::path& path, bool verify) {
    auto bytes = ByteVector::create();
    if (!bytes) return bytes.status();
    ArchiveLoad view;
    int error = 0;
    Status status = withSystemPath(path, error, [&](const auto* name) { return loadFile(&view.view_, bytes->handle(), name); });
    if (!status) return aboutFile(std::move(status), path, error);
    const auto content = std::as_const(*bytes).span();
    if (!content) return content.status();
    if (verify) {
        if (Status verified = verifyArchive(*content); !verified) return aboutFile(std::move(verified), path, 0);
    }
    view.end_ = content->data() + content->size();
    view.checked_ = verify;
    return Result<LoadedArchive>(LoadedArchive(std::move(*bytes), view), std::move(status));
}

}  // namespace detail

/** Reads the whole file at path (loadFilenameUtf8 with the path's bytes on
 *  POSIX, loadFilename on Windows) and verifies it (verifyBuffer) before the view is handed out. */
inline Result<LoadedArchive> loadArchive(const std::filesystem::path& path) { return detail::openArchive(path, true); }

/** The same without verification: for files this program wrote. */
inline Result<LoadedArchive> loadArchive(const std::filesystem::path& path, Unverified) {
    return detail::openArchive(path, false);
}

// ---- printing -------------------------------------------------------------------

namespace detail {

/** Appends value as toString shows it. */
template <class T>
void print(std::string& out, const T& value);

/** Appends value in upper-case hex, at least digits digits. */
inline void printHex(std::string& out, uint32_t value, int digits) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    int shown = digits;
    while (shown < 8 && (value >> (4 * shown)) != 0) ++shown;
    for (int i = shown - 1; i >= 0; --i) out += hexDigits[(value >> (4 * i)) & 0xFu];
}

/** Appends values as [count: value value ...]. */
template <class E>
void printVector(std::string& out, std::span<const E> values) {
    out.append("[").append(std::to_string(values.size())).append(":");
    for (const E& value : values) {
        out += ' ';
        if constexpr (std::is_same_v<E, q_UInt8>) {
            printHex(out, value, 2);
        } else if constexpr (std::is_same_v<E, q_Char32>) {
            out += "U+";
            printHex(out, static_cast<uint32_t>(value), 4);
        } else {
            print(out, value);
        }
    }
    out += "]";
}

/** Appends value as toString shows it. */
template <class T>
void print(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, value);
        out.append(text, written.ptr);
    } else if constexpr (std::is_same_v<T, q_Char32>) {
        out += "U+";
        printHex(out, static_cast<uint32_t>(value), 4);
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) out += std::to_string(static_cast<long long>(value));
        else out += std::to_string(static_cast<unsigned long long>(value));
    } else if constexpr (std::is_enum_v<T>) {
        print(out, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (IsByteString<T>::value) {
        printVector(out, std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
    } else if constexpr (IsBasicVector<T>::value) {
        const auto values = value.span();
        if (values) printVector(out, *values);
        else out += values.status().name();
    } else if constexpr (CVector<T>) {
        using E = VectorElement<T>;
        const E* first = nullptr;
        int32_t count = 0;
        if (VectorTraits<T>::getBeginConst(&value, &first) >= 0 && VectorTraits<T>::getSize(&value, &count) >= 0)
            printVector(out, std::span<const E>(first, static_cast<size_t>(count)));
    } else if constexpr (VectorRange<T>) {
        using E = std::remove_cv_t<std::ranges::range_value_t<T>>;
        printVector(out, std::span<const E>(std::ranges::data(value), std::ranges::size(value)));
    } else if constexpr (IsOptional<T>::value) {
        if (value) print(out, *value);
        else out += "none";
    } else if constexpr (IsArray<T>::value || IsSequence<T>::value || IsMap<T>::value) {
        out.append("[").append(std::to_string(std::size(value))).append(":");
        for (const auto& item : value) {
            out += ' ';
            if constexpr (IsMap<T>::value) {
                print(out, item.first);
                out += " => ";
                print(out, item.second);
            } else {
                const ItemOf<T>& one = item;  // a copy where the item is a proxy (std::vector<bool>)
                print(out, one);
            }
        }
        out += "]";
    } else if constexpr (IsTuple<T>::value) {
        out += '(';
        bool first = true;
        std::apply([&](const auto&... part) { ((out += first ? "" : ", ", first = false, print(out, part)), ...); }, value);
        out += ')';
    } else if constexpr (requires { Members<T>::fields; }) {
        out += '{';
        bool first = true;
        (void)forEachField<T>([&](const auto& f) {
            if (!first) out += ", ";
            first = false;
            out += f.name;
            out += ' ';
            print(out, value.*(f.member));
            return Status();
        });
        out += '}';
    } else {
        static_assert(alwaysFalse<T>, DIZAREV_HPP_NO_ELEMENT);
    }
}

}  // namespace detail

/** A value as `dizarev dump` shows one: true, 171, -0.125, {left 1, top 2,
 *  right 3, bottom 4}, [3: 64 7A 76], [2: U+263A U+1F600]; a described struct
 *  as {name value, ...} in field order, an empty optional as none. */
template <class T>
std::string toString(const T& value) {
    std::string out;
    detail::print(out, value);
    return out;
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

// ---- archive files of any size, element by element ------------------------------

/** An element an ArchiveReader took: an Element (tag, type name, bytes,
 *  as<T>(), view()) whose position, from the file's first element, is
 *  64-bit. Its bytes are the reader's, valid until the reader takes the next. */
class FileElement : public Element {
public:
    /** Where it starts: bytes after the magic. */
    int64_t position() const noexcept { return position_; }

private:
    friend class ArchiveReader;
    FileElement(const Element& element, int64_t position) noexcept : Element(element), position_(position) {}
    int64_t position_ = 0;
};

/** Reads an archive file, a pipe or standard input of any size one element
 *  at a time (qarca_archiveFileLoad), in memory bounded by a fixed buffer
 *  plus the largest element; each element is verified before it is handed
 *  out. Failures name the file and the element's 64-bit position. */
class ArchiveReader : public detail::Owner<ArchiveReader, qarca_archiveFileLoad, &qarca_archiveFileLoad_destruct> {
    friend Owner;

public:
    /** Opens the file at path and reads its magic (openFilename on Windows,
     *  openFilenameUtf8 with the path's own bytes elsewhere). */
    static Result<ArchiveReader> open(const std::filesystem::path& path) {
        auto reader = make([](qarca_archiveFileLoad* fresh) { return Status(qarca_archiveFileLoad_construct(fresh)); });
        if (!reader) return reader.status();
        int error = 0;
        Status status = detail::withSystemPath(path, error, [&](const auto* name) {
            using Unit = std::remove_cv_t<std::remove_pointer_t<decltype(name)>>;
            if constexpr (std::is_same_v<Unit, PathChar>) return qarca_archiveFileLoad_openFilename(reader->handle(), name);
            else return qarca_archiveFileLoad_openFilenameUtf8(reader->handle(), name);
        });
        if (!status) return detail::aboutFile(std::move(status), path, error);
        const std::u8string name = path.u8string();
        reader->name_.assign(name.begin(), name.end());
        return reader;
    }
    /** The same over a file or pipe already open (openFile), which it never
     *  closes; name is what its failures call it ("standard input"). */
    static Result<ArchiveReader> open(qarca_nativeFile file, std::string name) {
        auto reader = make([](qarca_archiveFileLoad* fresh) { return Status(qarca_archiveFileLoad_construct(fresh)); });
        if (!reader) return reader.status();
        Status status(qarca_archiveFileLoad_openFile(reader->handle(), file));
        if (!status) return status.about(std::move(name));
        reader->name_ = std::move(name);
        return reader;
    }

    /** Takes the next element (popFrontArchiveObjectLoad): qarca_endOfData
     *  after the last one; a failure, with the file and position, otherwise.
     *  Every later take returns the same. */
    Result<FileElement> next() {
        qarca_archiveObjectLoad element{};
        int64_t at = 0;
        errno = 0;
        Status status(qarca_archiveFileLoad_popFrontArchiveObjectLoad(handle(), &element, &at));
        if (!status) {
            if (status.code() == qarca_endOfData) return status;
            return failure(std::move(status), at);
        }
        const uint32_t length = detail::word(element.begin + 4);
        const Element taken = *ElementIterator(element.begin, element.begin, element.begin + length, true);
        return Result<FileElement>(FileElement(taken, at), std::move(status));
    }

    /** Bytes of elements taken so far: the next element's position. */
    int64_t position() const noexcept {
        int64_t at = 0;
        (void)qarca_archiveFileLoad_getPosition(handle(), &at);  // always 0
        return at;
    }

    /** Takes the next element (or elements, for an unframed struct, a
     *  tuple, an optional or an array of them) into out, as ArchiveLoad's load does;
     *  qarca_endOfData at the end of the file. */
    template <class T>
    Status load(T& out) {
        if constexpr (detail::IsOptional<T>::value) {
            bool present = false;
            Status status = load(present);
            if (!status || !present) {
                out.reset();
                return status;
            }
            return load(out.emplace());
        } else if constexpr (detail::IsArray<T>::value && !detail::VectorRange<T>) {
            Status status;
            for (auto& item : out)
                if (!(status = load(item))) break;
            return status;
        } else if constexpr (Described<T> && !detail::Framed<T>) {
            return detail::forEachField<T>([&](const auto& f) { return load(out.*(f.member)); });
        } else if constexpr (detail::IsTuple<T>::value) {
            if constexpr (std::tuple_size_v<T> == 0) return Status();
            else return std::apply([&](auto&... values) { return load(values...); }, out);
        } else {
            auto element = next();
            if (!element) return element.status();
            ObjectLoad view = element->view();
            Status status = view.load(out);
            if (!status) return failure(std::move(status), element->position());
            return status;
        }
    }
    /** Several outputs, one after another; the first failure ends it. */
    template <class A, class B, class... Rest>
    Status load(A& first, B& second, Rest&... rest) {
        Status status = load(first);
        if (status) status = load(second, rest...);
        return status;
    }
    /** The next value as a new T; several types give a std::tuple of them. */
    template <class T, class... More>
    auto load() {
        if constexpr (sizeof...(More) > 0) {
            return detail::produce<std::tuple<T, More...>>([&](std::tuple<T, More...>& values) {
                return std::apply([&](auto&... v) { return load(v...); }, values);
            });
        } else if constexpr (detail::IsBasicVector<T>::value) {
            auto vector = T::create();
            if (!vector) return vector;
            Status status = load(*vector);
            if (!status) return Result<T>(std::move(status));
            return Result<T>(std::move(*vector), std::move(status));
        } else {
            return detail::produce<T>([&](T& value) { return load(value); });
        }
    }

    /** Walks the elements for range-for, each taken as the walk reaches it. */
    class Iterator {
    public:
        using value_type = FileElement;          /**< what it yields */
        using difference_type = std::ptrdiff_t;  /**< as iterators have */
        Iterator() noexcept = default;
        /** The element it stands on. */
        const FileElement& operator*() const noexcept { return *current_; }
        const FileElement* operator->() const noexcept { return &*current_; }
        /** Takes the next element. */
        Iterator& operator++() {
            take();
            return *this;
        }
        void operator++(int) { take(); }
        /** At the end of the walk: the end of the file, or a failure (see status()). */
        friend bool operator==(const Iterator& a, std::default_sentinel_t) noexcept { return !a.current_; }

    private:
        friend class ArchiveReader;
        explicit Iterator(ArchiveReader* reader) : reader_(reader) { take(); }
        void take() {
            current_.reset();
            auto element = reader_->next();
            if (element) current_.emplace(*element);
            reader_->ended_ = element ? Status() : element.status();
        }
        ArchiveReader* reader_ = nullptr;
        std::optional<FileElement> current_;
    };

    /** @{ */
    /** The elements from the position on; a walk takes them from the file. */
    Iterator begin() DIZAREV_LIFETIMEBOUND { return Iterator(this); }
    std::default_sentinel_t end() const noexcept { return {}; }
    /** @} */
    /** Why the last walk ended: a success at the end of the file, otherwise
     *  the failure, with the file and position. */
    Status status() const { return ended_.code() == qarca_endOfData ? Status() : ended_; }

private:
    ArchiveReader() noexcept = default;

    /** The file's name and the position added. A file-system failure is
     *  told with the system's reason, as the whole-file load tells it. */
    Status failure(Status status, int64_t at) const {
        std::string context = name_;
        const int32_t code = status.code();
        if ((code == qarca_fileReadIncomplete || code == qarca_fileOpenFailed) && errno != 0)
            context.append(": ").append(std::generic_category().message(errno));
        if (at >= 0 && at <= INT32_MAX) return status.at(static_cast<int32_t>(at)).about(std::move(context));
        return status.about(context.append(" at position ").append(std::to_string(at)));
    }

    std::string name_;
    Status ended_;
};

namespace detail {

/** The file writer's by-value save of each C type. */
template <class C>
struct FileSaveOf {};
#define DIZAREV_HPP_FILE_SAVE_(suffix, tag)                                   \
    template <>                                                               \
    struct FileSaveOf<suffix> {                                               \
        static constexpr auto save = &qarca_archiveFileSave_byValue_##suffix; \
    };
QARCA_TAGGED_TYPES(DIZAREV_HPP_FILE_SAVE_)
#undef DIZAREV_HPP_FILE_SAVE_

}  // namespace detail

/** Writes an archive file of any size one element at a time
 *  (qarca_archiveFileSave), in memory bounded by a fixed buffer plus the
 *  largest element, by the store's rules: on the whole road the file at the
 *  path is replaced only by commit(), and one that is abandoned, destroyed
 *  or failed without it keeps its old content. save() takes what
 *  ArchiveSave's save takes; failures name the file. */
class ArchiveWriter : public detail::Owner<ArchiveWriter, qarca_archiveFileSave, &qarca_archiveFileSave_destruct> {
    friend Owner;

public:
    /** How the writer reaches its file (getRoad): see the C header. */
    enum class Road : int32_t {
        none = qarca_fileRoadNone,
        whole = qarca_fileRoadWhole,
        inPlace = qarca_fileRoadInPlace,
        stream = qarca_fileRoadStream
    };

    /** Opens the file at path as the store would (openFilename on Windows,
     *  openFilenameUtf8 with the path's own bytes elsewhere). */
    static Result<ArchiveWriter> open(const std::filesystem::path& path) {
        auto writer = make([](qarca_archiveFileSave* fresh) { return Status(qarca_archiveFileSave_construct(fresh)); });
        if (!writer) return writer.status();
        int error = 0;
        Status status = detail::withSystemPath(path, error, [&](const auto* name) {
            using Unit = std::remove_cv_t<std::remove_pointer_t<decltype(name)>>;
            if constexpr (std::is_same_v<Unit, PathChar>) return qarca_archiveFileSave_openFilename(writer->handle(), name);
            else return qarca_archiveFileSave_openFilenameUtf8(writer->handle(), name);
        });
        if (!status) return detail::aboutFile(std::move(status), path, error);
        writer->path_ = path;
        return writer;
    }

    /** The road taken at the open; none once committed or abandoned. */
    Road road() const noexcept {
        int32_t road = qarca_fileRoadNone;
        (void)qarca_archiveFileSave_getRoad(handle(), &road);  // always 0
        return static_cast<Road>(road);
    }

    /** Appends value as ArchiveSave's save(value) appends it: an element
     *  value by value; anything else (vectors, described structs, optionals,
     *  arrays) built as ObjectSave's save builds it, then appended whole. */
    template <class T>
    Status save(const T& value) {
        if constexpr (ElementValue<T>) {
            using C = detail::Pointee<1, ElementTraits<T>::archiveSave>;
            errno = 0;
            return about(Status(detail::saveValue(detail::FileSaveOf<C>::save, handle(), value)));
        } else {
            auto object = ObjectSave::create();
            if (!object) return object.status();
            if (Status saved = object->save(value); !saved) return saved;
            return append(*object);
        }
    }
    /** Several values, one after another; the first failure ends it. */
    template <class A, class B, class... Rest>
    Status save(const A& first, const B& second, const Rest&... rest) {
        Status status = save(first);
        if (status) status = save(second, rest...);
        return status;
    }

    /** Appends all bytes of object (appendObject). */
    Status append(const ObjectSave& object) {
        errno = 0;
        return about(Status(qarca_archiveFileSave_appendObject(handle(), object.handle())));
    }

    /** The archive's size so far, magic included: what the file holds once committed. */
    Result<int64_t> size() const noexcept {
        return detail::produce<int64_t>(
            [&](int64_t& n) { return Status(qarca_archiveFileSave_getSize(handle(), &n)); });
    }

    /** Ends the file (commit): on the whole road the name then holds the
     *  new archive whole, or on a failure the old file as it was. */
    Status commit() {
        errno = 0;
        return about(Status(qarca_archiveFileSave_commit(handle())));
    }

    /** Gives the file up without the buffer (abandon): on the whole road the
     *  old file stays as it was. The destructor does the same. */
    void abandon() noexcept { (void)qarca_archiveFileSave_abandon(handle()); }

private:
    ArchiveWriter() noexcept = default;

    Status about(Status status) const {
        const int error = errno;
        return detail::aboutFile(std::move(status), path_, error);
    }

    std::filesystem::path path_;
};

/** The library's version at run time (major * 10000 + minor * 100 + patch). */
inline int32_t versionNumber() noexcept { return qarca_versionNumber(); }

}  // namespace dizarev

#endif  // C++20
#endif  // DIZAREV_HPP

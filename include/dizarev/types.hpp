/** @file
 *  The type table as the C++ face sees it: the traits of the sixteen tagged
 *  types, the raw fields, the vectors, their C functions, ElementTypes,
 *  FieldTypes, tagName. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_TYPES_HPP
#define DIZAREV_TYPES_HPP

#include "codec.hpp"
#include "status.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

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
 *  types; the vectors as their C handles), its tag and name, and the C type
 *  they take (CType: q_Bool for bool). Empty for any other type. */
template <class T>
struct ElementTraits {};

/** The C functions that move one raw field of type T, the C type they take
 *  (CType: q_Bool for bool) and the field's bytes (size, from the codec). */
template <class T>
struct FieldTraits {};

/** The C functions of a stand-in vector. */
template <class V>
struct VectorTraits {};

/** The C functions of the two raw arrays, which carry no count. */
template <class E>
struct ArrayFieldTraits {};

namespace detail {
/** The codec's row of the raw field named name (its size and the like come
 *  from there); a name it lacks does not compile. */
consteval const codec::TypeRow& fieldRow(std::string_view name) {
    size_t row = 0;
    while (codec::kFieldRows[row].name != name) ++row;  // past the rows: no constant
    return codec::kFieldRows[row];
}
}  // namespace detail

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
        using CType = detail::Pointee<1, &qarca_archiveObjectLoad_byValue_##suffix>;  \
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
        using CType = detail::Pointee<1, &qarca_archiveObjectLoad_popFront_##suffix>; \
        static constexpr uint32_t size = detail::fieldRow(#suffix).size;           \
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
// They are the codec's raw fields, in its order; its two runs without a count
// (ArrayFieldTraits) follow them there.
static_assert([]<class... F>(Types<F...>) {
    size_t row = 0;
    return sizeof...(F) + 2 == codec::kFieldRows.size() &&
           ((std::string_view(FieldTraits<F>::name) == codec::kFieldRows[row++].name) && ...);
}(FieldTypes{}));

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

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_TYPES_HPP

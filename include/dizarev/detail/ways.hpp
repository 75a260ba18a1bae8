/** @file
 *  The one table of C++ types and how each is written (Way), and the compile-
 *  time checks of described structs. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_WAYS_HPP
#define DIZAREV_DETAIL_WAYS_HPP

#include "../describe.hpp"
#include "../vectors.hpp"
#include "macro_scope.hpp"

namespace dizarev {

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

/** The two levels a read view works at, each with its C view. */
struct ObjectSide {
    using View = qarca_archiveObjectLoad;
};
struct ArchiveSide {
    using View = qarca_archiveLoad;
};

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_WAYS_HPP

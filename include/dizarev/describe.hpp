/** @file
 *  Describe<T>: a struct of the caller's described once, field by field, with
 *  or without a tag; the members of the library's own structs. Part of the C++
 *  face (dizarev.hpp). */
#ifndef DIZAREV_DESCRIBE_HPP
#define DIZAREV_DESCRIBE_HPP

#include "codec.hpp"
#include "types.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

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

/** The library's compound values, described as the caller's are, for printing:
 *  their members' names and addresses, in memory order, from the codec's table. */
template <class T>
struct Members {};
/** The members of the codec's compound P, as Member fields. */
template <class P>
struct CodecMembers {
    static constexpr auto fields = []<size_t... I>(std::index_sequence<I...>) {
        // The codec's names are literals, so their data() ends in a null.
        return std::tuple(member(P::members[I].data(), P::fields[I])...);
    }(std::make_index_sequence<P::fields.size()>{});
};
template <>
struct Members<qstd_pair32> : CodecMembers<codec::Pair32> {};
template <>
struct Members<qstd_span32> : CodecMembers<codec::Span32> {};
template <>
struct Members<qstd_rect32> : CodecMembers<codec::Rect32> {};
template <>
struct Members<qstd_pairD> : CodecMembers<codec::PairD> {};
template <>
struct Members<qstd_rectD> : CodecMembers<codec::RectD> {};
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
    static_assert(std::cmp_greater_equal(tag, 0) && std::cmp_less_equal(tag, codec::kTagMask),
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

/** @{ */
/** Whether a status is a success, for code that works with either kind of
 *  status (the public Status, or the C status inside). */
constexpr bool succeeded(int32_t status) noexcept { return status >= 0; }
inline bool succeeded(const Status& status) noexcept { return status.ok(); }
/** @} */

/** Calls f(field) for each field of a described (or compound) T, in order,
 *  while f returns a success; the last status, of type R (Status or the
 *  int32_t C status). */
template <class T, class R = Status, class F>
R forEachField(F&& f) {
    R status{};
    std::apply([&](const auto&... fields) { (void)((status = f(fields), succeeded(status)) && ...); },
               Members<T>::fields);
    return status;
}

/** false, for a static_assert that fires only when its branch is taken. */
template <class T>
inline constexpr bool alwaysFalse = false;

}  // namespace detail

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_DESCRIBE_HPP

/** @file
 *  The macros the C++ face's headers use inside them. Each header includes
 *  this after its own includes and macro_unscope.hpp at its end, so that none
 *  of them outlives the header (no include guard, on purpose). */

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

/** Marks a function that runs only on a failure: kept out of line and out
 *  of the callers' hot paths. */
#if defined(__GNUC__) || defined(__clang__)
#  define DIZAREV_HPP_COLD [[gnu::cold, gnu::noinline]]
#elif defined(_MSC_VER)
#  define DIZAREV_HPP_COLD __declspec(noinline)
#else
#  define DIZAREV_HPP_COLD
#endif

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

/** @file
 *  What every part of the C++ face includes: the standard headers, the C
 *  interface, the failure setting, the version. Part of the C++ face
 *  (dizarev.hpp). */
#ifndef DIZAREV_CONFIG_HPP
#define DIZAREV_CONFIG_HPP

#if !defined(__cplusplus) || (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#  error "dizarev.hpp and its parts need C++20 (-std=c++20, /std:c++20, or the dizarev::cpp CMake target); C and older C++ include dizarev.h"
#endif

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
#include <limits>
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

namespace dizarev {

/** The library's version at run time (major * 10000 + minor * 100 + patch). */
inline int32_t versionNumber() noexcept { return qarca_versionNumber(); }

}  // namespace dizarev

#endif  // DIZAREV_CONFIG_HPP

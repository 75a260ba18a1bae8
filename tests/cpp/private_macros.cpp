// The C++ face's headers keep their macros to themselves: after the umbrella,
// none of the names they use inside is defined in the caller's code. Only
// DIZAREV_HPP (the guard) and DIZAREV_HPP_EXCEPTIONS (a setting the caller
// may give) remain.
#include "dizarev.hpp"

#if defined(DIZAREV_LIFETIMEBOUND) || defined(DIZAREV_HPP_COLD) || defined(DIZAREV_HPP_NO_ELEMENT) || defined(DIZAREV_HPP_NEEDS_FRAME)
#  error "a message or attribute macro of the C++ face outlives its header"
#endif
#if defined(DIZAREV_HPP_ELEMENT) || defined(DIZAREV_HPP_FIELDS) || defined(DIZAREV_HPP_FIELD) || \
    defined(DIZAREV_HPP_ARRAY) || defined(DIZAREV_HPP_VECTOR) || defined(DIZAREV_HPP_TYPE) ||     \
    defined(DIZAREV_HPP_TAG_NAME) || defined(DIZAREV_HPP_NAME_)
#  error "a table macro of the C++ face outlives its header"
#endif
#if defined(DIZAREV_CODEC_SAME_TAG_) || defined(DIZAREV_CODEC_COUNT_)
#  error "a table macro of the codec outlives its header"
#endif
#if !defined(DIZAREV_HPP) || !defined(DIZAREV_HPP_EXCEPTIONS)
#  error "the guard and the failure setting are the caller's to see"
#endif

int dizarev_private_macros_undefined;

/** @file
 *  Ends what macro_scope.hpp began (no include guard, on purpose). */
#undef DIZAREV_LIFETIMEBOUND
#undef DIZAREV_HPP_COLD
#undef DIZAREV_HPP_NO_ELEMENT
#undef DIZAREV_HPP_NEEDS_FRAME

/** @file
 *  verifyArchive and verifyElements: whole archives and runs of elements
 *  checked before they are walked. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_VERIFY_HPP
#define DIZAREV_VERIFY_HPP

#include "detail/calls.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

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

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_VERIFY_HPP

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

/** A refusal with the position of the element at fault. */
DIZAREV_HPP_COLD inline Status refusal(int32_t status, int32_t bad) noexcept { return Status(status).at(bad); }

/** The codec's check of the whole run (the C functions' twin, status for
 *  status and position for position); the Status of a failure made out of line. */
template <auto Verify>
Status verify(std::span<const uint8_t> bytes, int32_t* badPosition) noexcept {
    const auto size = count32(bytes.size());
    if (!size) return Status(qstd_statusSizeOverflow);
    int32_t bad = 0;
    const int32_t status = Verify(bytes.data(), *size, &bad);
    if (badPosition != nullptr) *badPosition = bad;
    if (status < 0) [[unlikely]]
        return refusal(status, bad);
    return Status(status);
}

}  // namespace detail

/** 0 when bytes are a whole archive that the loaders can walk without leaving
 *  them (as qarca_archiveLoad_verifyBuffer, inline). A failure carries the
 *  position (after the magic) of the first element at fault, which
 *  badPosition, when given, receives too. */
inline Status verifyArchive(std::span<const uint8_t> bytes, int32_t* badPosition = nullptr) noexcept {
    return detail::verify<&codec::verifyArchive>(bytes, badPosition);
}

/** The same for a run of elements without magic (as
 *  qarca_archiveObjectLoad_verifyElements). */
inline Status verifyElements(std::span<const uint8_t> bytes, int32_t* badPosition = nullptr) noexcept {
    return detail::verify<&codec::verifyElements>(bytes, badPosition);
}

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_VERIFY_HPP

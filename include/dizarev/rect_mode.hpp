/** @file
 *  The rectangle's mini archive in its three modes: measure, store, load. Part
 *  of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_RECT_MODE_HPP
#define DIZAREV_RECT_MODE_HPP

#include "status.hpp"
#include "detail/calls.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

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

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_RECT_MODE_HPP

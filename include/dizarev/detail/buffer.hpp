/** @file
 *  Buffer: the bytes an ObjectSave or ArchiveSave owns. Part of the C++ face
 *  (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_BUFFER_HPP
#define DIZAREV_DETAIL_BUFFER_HPP

#include "../config.hpp"
#include "../codec.hpp"
#include "macro_scope.hpp"

namespace dizarev {

namespace detail {

/** A growable run of bytes in malloc'd storage, kept below codec::kMaxSize
 *  (sizes are int32 in the C interface). Growth doubles the storage and never
 *  fills what it adds: every byte the saves take is written by them. The
 *  growth is out of line, so that a save with room is a compare, its writes
 *  and the new size. Failures are C statuses: qstd_statusSizeOverflow past
 *  kMaxSize, qstd_statusOutOfMemory when no storage is had; either leaves the
 *  bytes as they were. */
class Buffer {
public:
    Buffer() noexcept = default;
    Buffer(Buffer&& other) noexcept
        : begin_(std::exchange(other.begin_, nullptr)),
          end_(std::exchange(other.end_, nullptr)),
          limit_(std::exchange(other.limit_, nullptr)) {}
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            std::free(begin_);
            begin_ = std::exchange(other.begin_, nullptr);
            end_ = std::exchange(other.end_, nullptr);
            limit_ = std::exchange(other.limit_, nullptr);
        }
        return *this;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(begin_); }

    const uint8_t* data() const noexcept { return begin_; }
    uint8_t* data() noexcept { return begin_; }
    /** At most codec::kMaxSize. */
    size_t size() const noexcept { return static_cast<size_t>(end_ - begin_); }
    int32_t size32() const noexcept { return static_cast<int32_t>(end_ - begin_); }

    /** Adds count bytes at the end for the caller to write: 0 and at their
     *  first byte, or a failure with nothing changed. With room, a compare
     *  and the new end; the growth is a call that only makes room. */
    int32_t extend(size_t count, uint8_t*& at) noexcept {
        if (count > static_cast<size_t>(limit_ - end_)) [[unlikely]] {
            if (const int32_t status = grow(count); status < 0) return status;
        }
        at = end_;
        end_ += count;
        return 0;
    }

    /** Appends count bytes from bytes (which must not lie in this buffer). */
    int32_t append(const uint8_t* bytes, size_t count) noexcept {
        uint8_t* at = nullptr;
        const int32_t status = extend(count, at);
        if (status < 0) return status;
        if (count > 0) std::memcpy(at, bytes, count);
        return 0;
    }

    /** The bytes become a copy of bytes (which must not lie in this buffer);
     *  the storage is kept where it has room, and a failure leaves the bytes
     *  as they were. */
    int32_t assign(const uint8_t* bytes, size_t count) noexcept {
        if (count > static_cast<size_t>(limit_ - begin_)) {
            if (const int32_t status = grow(count - size()); status < 0) return status;
        }
        end_ = begin_ + count;
        if (count > 0) std::memcpy(begin_, bytes, count);
        return 0;
    }

    /** Cuts the bytes back to size (at most size()); the storage stays. */
    void truncate(size_t size) noexcept { end_ = begin_ + size; }

    /** Releases the storage: empty, as if moved from. */
    void release() noexcept { *this = Buffer(); }

private:
    /** The first storage a buffer takes; small objects fit it whole. */
    static constexpr size_t kFirstCapacity = 64;

    /** Room for count more bytes: the storage doubled (at least) and moved,
     *  the bytes kept. */
#if defined(__GNUC__)
    [[gnu::noinline, gnu::cold]]
#endif
    int32_t grow(size_t count) noexcept {
        constexpr auto limit = static_cast<size_t>(codec::kMaxSize);
        const size_t size = this->size();
        if (count > limit - size) return qstd_statusSizeOverflow;
        const size_t needed = size + count;
        const auto held = static_cast<size_t>(limit_ - begin_);
        size_t capacity = held < kFirstCapacity ? kFirstCapacity : held;
        while (capacity < needed) capacity = capacity > limit / 2 ? limit : 2 * capacity;
        void* grown = std::realloc(begin_, capacity);
        if (grown == nullptr) return qstd_statusOutOfMemory;
        begin_ = static_cast<uint8_t*>(grown);
        end_ = begin_ + size;
        limit_ = begin_ + capacity;
        return 0;
    }

    uint8_t* begin_ = nullptr;
    uint8_t* end_ = nullptr;
    uint8_t* limit_ = nullptr;
};

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_BUFFER_HPP

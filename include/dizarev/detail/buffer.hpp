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
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data_); }

    const uint8_t* data() const noexcept { return data_; }
    uint8_t* data() noexcept { return data_; }
    /** At most codec::kMaxSize. */
    size_t size() const noexcept { return size_; }
    int32_t size32() const noexcept { return static_cast<int32_t>(size_); }

    /** Adds count bytes at the end for the caller to write: 0 and at their
     *  first byte, or a failure with nothing changed. */
    int32_t extend(size_t count, uint8_t*& at) noexcept {
        if (count <= capacity_ - size_) [[likely]] {
            at = data_ + size_;
            size_ += count;
            return 0;
        }
        return extendOutOfLine(count, at);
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
        if (count > size_) {
            uint8_t* at = nullptr;
            if (const int32_t status = extend(count - size_, at); status < 0) return status;
        }
        size_ = count;
        if (count > 0) std::memcpy(data_, bytes, count);
        return 0;
    }

    /** Cuts the bytes back to size (at most size()); the storage stays. */
    void truncate(size_t size) noexcept { size_ = size; }

    /** Releases the storage: empty, as if moved from. */
    void release() noexcept { *this = Buffer(); }

private:
    /** The first storage a buffer takes; small objects fit it whole. */
    static constexpr size_t kFirstCapacity = 64;

#if defined(__GNUC__)
    [[gnu::noinline, gnu::cold]]
#endif
    int32_t extendOutOfLine(size_t count, uint8_t*& at) noexcept {
        constexpr auto limit = static_cast<size_t>(codec::kMaxSize);
        if (count > limit - size_) return qstd_statusSizeOverflow;
        const size_t needed = size_ + count;
        size_t capacity = capacity_ < kFirstCapacity ? kFirstCapacity : capacity_;
        while (capacity < needed) capacity = capacity > limit / 2 ? limit : 2 * capacity;
        void* grown = std::realloc(data_, capacity);
        if (grown == nullptr) return qstd_statusOutOfMemory;
        data_ = static_cast<uint8_t*>(grown);
        capacity_ = capacity;
        at = data_ + size_;
        size_ = needed;
        return 0;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_BUFFER_HPP

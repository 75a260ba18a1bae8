// What the file benchmarks share: words as the format stores them, and
// writes that take all they are given.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>

inline void putWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline bool writeAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t wrote = write(fd, bytes, size);
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

// The header and count of a q_UInt8 vector element of `bytes` bytes in all.
inline void putVectorHeader(uint8_t* element, uint32_t bytes) {
    putWord(element, 0x80000041u);
    putWord(element + 4, bytes);
    putWord(element + 8, bytes - 12);
}

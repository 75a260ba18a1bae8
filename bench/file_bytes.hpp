// What the file benchmarks share: words as the format stores them, and
// writes that take all they are given.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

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

// An archive of count q_UInt8 vector elements of elementBytes bytes each,
// written to fd a batch of about 1 MiB at a time; patterned: the payloads
// hold a pattern of bytes rather than zeros.
inline bool writeVectorArchive(int fd, int64_t count, uint32_t elementBytes, bool patterned) {
    const uint8_t magic[4] = {0x15, 0xDA, 0xA3, 0xBA};
    const int64_t perBatch = elementBytes >= (1u << 20) ? 1 : (int64_t{1} << 20) / elementBytes;
    std::vector<uint8_t> batch(static_cast<size_t>(perBatch) * elementBytes);
    for (int64_t i = 0; i < perBatch; ++i) {
        uint8_t* element = batch.data() + i * elementBytes;
        putVectorHeader(element, elementBytes);
        if (patterned)
            for (uint32_t j = 12; j < elementBytes; ++j) element[j] = static_cast<uint8_t>(i + j);
    }
    bool ok = writeAll(fd, magic, 4);
    for (int64_t written = 0; ok && written < count; written += perBatch) {
        const int64_t now = std::min(perBatch, count - written);
        ok = writeAll(fd, batch.data(), static_cast<size_t>(now) * elementBytes);
    }
    return ok;
}

// The archive magic test, shared by every way of setting a read view.
#pragma once

#include <cstdint>

#include "encoding/format.hpp"

namespace dizarev::archive {

// How many leading bytes match the magic, compared one at a time and never
// past `available` bytes: 4 means the bytes are an archive.
inline int32_t matchMagic(const uint8_t* bytes, int64_t available) {
    int32_t matched = 0;
    while (matched < format::kMagicSize && matched < available && bytes[matched] == format::kMagic[matched]) ++matched;
    return matched;
}

}  // namespace dizarev::archive

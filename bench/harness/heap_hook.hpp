// Counts the heap traffic of whatever runs between start() and stop(): the
// allocations made, and the most bytes held at once beyond what was held at
// start(). It replaces the C allocator of the whole process (the stand-ins'
// storage included), so it sees every participant the same way.
#pragma once

#include <cstdint>

namespace bench::heap {

struct Figures {
    int64_t allocations = 0;  // malloc, calloc, realloc and aligned allocations
    int64_t peakBytes = 0;    // usable bytes, above the level at start()
};

void start();
Figures stop();

}  // namespace bench::heap

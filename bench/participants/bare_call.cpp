// The bare exported call (bare_call.c, a shared library of its own): one
// call per value across a library boundary, doing only the work of one
// q_UInt32 element. What one exported call per element cannot go below.
#include <string>

#include "bare_call.h"
#include "c_handles.hpp"
#include "workloads.hpp"

namespace bench {
namespace {

struct BareVector {
    qstd_vector8 v{nullptr, 0, QSTD_VECTOR8_INLINE_CAPACITY, {}};
    ~BareVector() { bare_release(&v); }
};

int64_t write(const Values& v, BareVector& out) { return appendEach<bare_appendUInt32>(v, &out.v); }

bool read(const Values& v, Readback& r) { return loadEach<bare_loadUInt32>(v, r); }

// Both this and the library grow their vectors from empty.
void addW1(const std::string& workload, int64_t n, Start start) {
    add(workload, kBareCall, {n, 12 * n},
        [n] {
            const Values& v = valuesOf(n);
            BareVector out;
            return write(v, out) == 0 && out.v.size == 12 * n &&
                   std::memcmp(out.v.heap, v.archive.data() + 4, 12 * v.size()) == 0;
        },
        [n] {
            return [&v = valuesOf(n)] {
                BareVector out;
                keep(write(v, out));
            };
        },
        start);
}

[[maybe_unused]] const bool registered = [] {
    addW1("W1", kValues, Start::cold);
    for (int64_t n : kGrowthValues) addW1("W1 growth " + std::to_string(n), n, Start::warm);
    addW2(kBareCall, [](const Values&) { return std::make_unique<int>(0); },
          [](const Values& v, int, Readback& r) { return read(v, r); });
    return true;
}();

}  // namespace
}  // namespace bench

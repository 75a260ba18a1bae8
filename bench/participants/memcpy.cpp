// The floor of every workload: the same bytes copied into a kept buffer (W1,
// W2, W5: the archive; W3: the caller's vector; W4: the archive's payload),
// and for W6 the raw write (no sync) and the raw read of the file.
#include <memory>
#include <string>

#include "workloads.hpp"

namespace bench {
namespace {

// from() gives the bytes (made once), which are copied into a kept buffer.
void addCopy(const char* workload, Work work, const std::vector<uint8_t>& (*from)()) {
    add(workload, kMemcpy, work,
        [from] {
            const std::vector<uint8_t>& bytes = from();
            std::vector<uint8_t> out(bytes.size());
            std::memcpy(out.data(), bytes.data(), bytes.size());
            return out == bytes;
        },
        [from] {
            const std::vector<uint8_t>& bytes = from();
            auto out = std::make_shared<std::vector<uint8_t>>(bytes.size());
            return [&bytes, out] {
                std::memcpy(out->data(), bytes.data(), bytes.size());
                keep(out->data());
            };
        });
}

const std::vector<uint8_t>& valueArchive() { return valuesOf(kValues).archive; }

// The W3 input and the W4 payload: the doubles' bytes.
const std::vector<uint8_t>& doubleBytes() {
    static const std::vector<uint8_t> made(doublesOf(kDoubles).archive.begin() + 16, doublesOf(kDoubles).archive.end());
    return made;
}

bool rawStoreSource(const std::string& path) {
    return rawStore(path, fileSource().archive.data(), fileSource().archive.size());
}

[[maybe_unused]] const bool registered = [] {
    addCopy("W1", kW1Work, valueArchive);
    addCopy("W2", kW1Work, valueArchive);
    addCopy("W3", kW3Work, doubleBytes);
    addCopy("W4", kW3Work, doubleBytes);
    addCopy("W5 write", kW5Work, objectArchive);
    addCopy("W5 read", kW5Work, objectArchive);
    addW6Store(kMemcpy, "raw.arc", rawStoreSource, true);
    add("W6 load", kMemcpy, kW6Work,
        [] {
            const std::string path = fileIn("raw.arc");
            return rawStoreSource(path) && fileHolds(path, fileSource().archive);
        },
        [] {
            const std::string path = fileIn("raw.arc");
            rawStoreSource(path);
            auto buffer = std::make_shared<PageBuffer>(fileSource().archive.size());
            return [path, buffer] { keep(rawLoad(path, buffer->data, buffer->size)); };
        });
    return true;
}();

}  // namespace
}  // namespace bench

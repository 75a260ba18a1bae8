// The limit of our format: its bytes written and read by hand, straight at
// a pointer, with the header test a by-value reader needs and nothing more.
// W6 store is the durable store limit: the library's store's durability by
// hand (a temporary beside the target, synced, renamed over it, the folder
// synced); W6 load reads the whole file, then decodes.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "workloads.hpp"

namespace bench {
namespace {

// ---- W1, W2 -------------------------------------------------------------------------

void writeValues(const Values& v, uint8_t* out) {
    // The caller's buffer must hold v.archive.size() bytes, since nothing here tests for its end.
    // The magic comes first, and the returned pointer is where the first element starts.
    out = putMagic(out);
    // Each element takes 12 bytes, 8 of header and 4 of value, and the length in the header counts
    // both. readValues steps by that same length.
    for (uint32_t value : v.values) out = put(putHeader(out, 6, 12), value);
}

// Fills r.out in order and stops at the first element whose header does not fit, leaving the later
// values as they were. The number of reads comes from r.out, not from the archive, and the magic
// is stepped over without a test.
bool readValues(const Values& v, Readback& r) {
    const uint8_t* at = v.archive.data() + 4;
    const uint8_t* end = v.archive.data() + v.archive.size();
    for (uint32_t& value : r.out) {
        if (!headerFits(at, end, 6, 4)) return false;
        value = get<uint32_t>(at + 8);
        // The stored length counts the header too, so adding it to the element's start lands on
        // the next header: 12 bytes on for the elements of writeValues.
        at += get<uint32_t>(at + 4);
    }
    return true;
}

// ---- W3, W4, W6 -----------------------------------------------------------------------

// One vector of doubles out of an archive's bytes (magic first) into the caller's vector.
bool readDoubles(const uint8_t* bytes, size_t size, std::vector<double>& out) {
    static constexpr uint8_t kMagic[4] = {0x15, 0xDA, 0xA3, 0xBA};
    // The size is tested first, so that memcmp never reads past a buffer shorter than the magic.
    // An empty file ends here too.
    if (size < 4 || std::memcmp(bytes, kMagic, 4) != 0) return false;
    const uint8_t* at = bytes + 4;
    const uint8_t* end = bytes + size;
    if (!headerFits(at, end, 67, 4)) return false;
    const int32_t n = get<int32_t>(at + 8);
    // A negative count must be refused before the cast, which would turn it into a huge one. The
    // sum is done in 64 bits because 8 * n can pass 32 bits. The 12 is 8 bytes of header and 4 of
    // count: n = 125 needs a stored length of at least 1012.
    if (n < 0 || 12 + 8 * static_cast<uint64_t>(n) > get<uint32_t>(at + 4)) return false;
    // The vector is touched only once the count has been tested. One that already has this
    // capacity is not allocated again, so a kept vector costs no new memory on later reads.
    out.resize(static_cast<size_t>(n));
    std::memcpy(out.data(), at + 12, 8 * static_cast<size_t>(n));
    return true;
}

// A fresh buffer per write, so that the cost of new pages shows as in the
// library's writes.
void addW3(const std::string& workload, int64_t n, Start start) {
    // One item of 8 * n bytes: the work counts the doubles only, not the magic, header or count.
    add(workload, kHandWritten, {1, 8 * n},
        [n] {
            // The returned end pointer shows that exactly the archive's size was written; the
            // comparison then covers the bytes themselves.
            const Doubles& d = doublesOf(n);
            std::vector<uint8_t> out(d.archive.size());
            return d.handWrite(out.data()) == out.data() + out.size() && out == d.archive;
        },
        [n] {
            // The outer lambda looks the data up, so the inner one only allocates, writes and
            // frees. The array is left uninitialised by new, which spares a zero-fill that a
            // vector would add.
            return [&d = doublesOf(n)] {
                std::unique_ptr<uint8_t[]> out(new uint8_t[d.archive.size()]);
                keep(d.handWrite(out.get()));
            };
        },
        start);
}

// ---- W5 -----------------------------------------------------------------------------

const uint8_t* readObject(const uint8_t* at, const uint8_t* end, ReadObject& o) {
    // The four elements are read in the order rect, pair, flag, ints, each header tested before
    // its payload is used. The result is the start of the next object, or nullptr at the first
    // mismatch, with the fields read so far already changed in o.
    if (!headerFits(at, end, 33, 16)) return nullptr;
    o.rect = get<qstd_rect32>(at + 8);
    at += get<uint32_t>(at + 4);
    if (!headerFits(at, end, 37, 16)) return nullptr;
    o.pair = get<qstd_pairD>(at + 8);
    at += get<uint32_t>(at + 4);
    if (!headerFits(at, end, 9, 1)) return nullptr;
    o.flag = at[8] != 0;
    at += get<uint32_t>(at + 4);
    if (!headerFits(at, end, 66, 4)) return nullptr;
    const int32_t n = get<int32_t>(at + 8);
    // The same test as in readDoubles with 4-byte elements: 16 ints need 12 + 64 = 76 bytes.
    if (n < 0 || 12 + 4 * static_cast<uint64_t>(n) > get<uint32_t>(at + 4)) return nullptr;
    o.ints.resize(static_cast<size_t>(n));
    std::memcpy(o.ints.data(), at + 12, 4 * static_cast<size_t>(n));
    return at + get<uint32_t>(at + 4);
}

// Reads all objects into one kept ReadObject, so the ints vector keeps its capacity from object to
// object. The result is the number of objects not read, 0 when all were.
struct ObjectRead {
    ReadObject o;
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = objectArchive();
        const uint8_t* at = bytes.data() + 4;
        const uint8_t* end = bytes.data() + bytes.size();
        for (int64_t i = 0; i < kObjects; ++i) {
            at = readObject(at, end, o);
            // Where an object starts is known only from the lengths before it, so after a failure
            // the rest cannot be found. The failing object and all after it count: a failure at i
            // = 0 gives kObjects.
            if (at == nullptr) return kObjects - i;
            each(o);
        }
        return 0;
    }
};

uint8_t* writeObjects(uint8_t* out) {
    uint8_t* at = putMagic(out);
    for (const Object& o : objects()) at = handWriteObject(at, o);
    return at;
}

// ---- W6 -----------------------------------------------------------------------------

bool durableStore(const std::string& path) {
    const std::vector<uint8_t>& bytes = fileSource().archive;
    const std::string temporary = path + ".tmp";
    // O_EXCL makes the open fail if the temporary's name is already taken. That return comes
    // before the unlink below, so a file this call did not create is left alone.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The data must be synced before the rename; otherwise a crash could leave the target's name
    // on a file whose contents never reached the disk.
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    // close stands on the left of && so that the descriptor is released even when the write or the
    // sync failed.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        // Every failure up to here leaves the target as it was, since the rename is the last step;
        // only the temporary has to go.
        unlink(temporary.c_str());
        return false;
    }
    // The rename changes the folder, which needs a sync of its own to survive a crash. It is
    // fileFolder() that is synced, so path must lie there. A failure now returns false although
    // the new file is already in place.
    const int dir = open(fileFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && fsync(dir) == 0;
    if (dir >= 0) close(dir);
    return ok;
}

// ---- registration ---------------------------------------------------------------

[[maybe_unused]] const bool registered = [] {
    // This lambda runs while the program's static objects are set up, so the benchmarks are
    // registered before main runs them.
    add("W1", kHandWritten, kW1Work,
        [] {
            const Values& v = valuesOf(kValues);
            std::vector<uint8_t> out(v.archive.size());
            writeValues(v, out.data());
            return out == v.archive;
        },
        [] {
            return [&v = valuesOf(kValues)] {
                std::unique_ptr<uint8_t[]> out(new uint8_t[v.archive.size()]);
                writeValues(v, out.get());
                keep(out[4]);
            };
        });
    addW2(kHandWritten, [](const Values&) { return std::make_unique<int>(0); },
          [](const Values& v, int, Readback& r) { return readValues(v, r); });

    addW3("W3", kDoubles, Start::cold);
    // Six sizes from 1000 to 100000000 bytes; 1000 bytes are 125 doubles. The names carry the byte
    // count, and main in table.cpp builds the same names to find these runs.
    for (int64_t bytes = 1000; bytes <= 100000000; bytes *= 10)
        addW3("W3 growth " + std::to_string(bytes), bytes / 8, Start::warm);
    // The vector is kept between reads. The read itself compares only the size, while holds()
    // compares every value.
    struct DoublesInput {
        std::vector<double> out;
        bool holds() const { return out == doublesOf(kDoubles).values; }
    };
    addW4(kHandWritten, [] { return std::make_unique<DoublesInput>(); },
          [](DoublesInput& in) {
              const std::vector<uint8_t>& bytes = doublesOf(kDoubles).archive;
              return readDoubles(bytes.data(), bytes.size(), in.out) && in.out.size() == kDoubles;
          });

    add("W5 write", kHandWritten, kW5Work,
        [] {
            std::vector<uint8_t> out(4 + kObjectBytes * kObjects);
            return writeObjects(out.data()) == out.data() + out.size() && out == objectArchive() &&
                   readsBack(ObjectRead{});
        },
        [] {
            return [] {
                std::unique_ptr<uint8_t[]> out(new uint8_t[4 + kObjectBytes * kObjects]);
                keep(writeObjects(out.get()));
            };
        });
    addW5Read(kHandWritten, [] { return std::make_unique<ObjectRead>(); });

    addW6Store(kHandWritten, "hand.arc", durableStore, true);
    addW6Load(kHandWritten, "hand.arc", durableStore,
              [](const std::string& path, PageBuffer& buffer, std::vector<double>& out) {
                  // A negative size means the load failed, and it must be caught before the cast
                  // to size_t makes it a huge length.
                  const int64_t size = rawLoad(path, buffer.data, buffer.size);
                  return size >= 0 && readDoubles(buffer.data, static_cast<size_t>(size), out);
              });
    return true;
}();

}  // namespace
}  // namespace bench

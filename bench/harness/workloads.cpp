/*
 * Builds the data the benchmarks write and read back, the reference archives encoded by hand, and
 * the helpers that store and load whole files. Data sets are made on first use and kept until
 * exit, so timed code and checks share one copy and callers may hold references to it. The
 * archives are written with the put functions of the header, and their buffers are sized in
 * advance to match exactly what those calls write. Files go to a temporary folder that lives as
 * long as the process.
 */
#include "workloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <utility>

namespace bench {

namespace {

// One map exists per type T, with one entry per size. References stay valid when other sizes are
// added, since each object has its own allocation. Nothing locks the map, so calls must not
// overlap.
template <class T>
const T& madeOf(int64_t n) {
    static std::map<int64_t, std::unique_ptr<T>> made;
    auto& slot = made[n];
    if (!slot) slot = std::make_unique<T>(n);
    return *slot;
}

}  // namespace

// ---- W1, W2 -------------------------------------------------------------------------

Values::Values(int64_t n) : values(static_cast<size_t>(n)), archive(4 + 12 * static_cast<size_t>(n)) {
    // The unsigned product wraps modulo 2^32, so i = 2 gives 1013904226; the odd factor keeps the
    // values distinct.
    for (int64_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = static_cast<uint32_t>(i) * 2654435761u;
    uint8_t* out = putMagic(archive.data());
    // Each element takes 12 bytes, 8 of header and 4 of value, and its length field counts the
    // header too. Three values make 4 + 36 = 40 bytes.
    for (uint32_t v : values) out = put(putHeader(out, 6, 12), v);
}

const Values& valuesOf(int64_t n) { return madeOf<Values>(n); }

// ---- W3, W4 -------------------------------------------------------------------------

Doubles::Doubles(int64_t n) : values(static_cast<size_t>(n)), archive(16 + 8 * static_cast<size_t>(n)) {
    for (int64_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = static_cast<double>(i) * 1.0001 + 0.5;
    handWrite(archive.data());
}

// Needs room for 16 + 8 * size() bytes: magic 4, header 8, count 4, then the doubles. The length
// field leaves out the magic, so 1000 doubles give 8012 in a total of 8016. Returns the end of
// what it wrote.
uint8_t* Doubles::handWrite(uint8_t* out) const {
    out = putMagic(out);
    out = putHeader(out, 67, static_cast<uint32_t>(12 + 8 * size()));
    out = put(out, static_cast<int32_t>(size()));
    std::memcpy(out, values.data(), 8 * size());
    return out + 8 * size();
}

const Doubles& doublesOf(int64_t n) { return madeOf<Doubles>(n); }

// ---- W5 -----------------------------------------------------------------------------

const std::vector<Object>& objects() {
    static const std::vector<Object> made = [] {
        std::vector<Object> v(static_cast<size_t>(kObjects));
        for (int64_t i = 0; i < kObjects; ++i) {
            Object& o = v[static_cast<size_t>(i)];
            const auto k = static_cast<int32_t>(i);
            // For k = 3 the object is {3, -3, 10, 99997}, {1.5, -1.75}, flag 1, and ints from
            // -69952 upwards.
            o.rect = {k, -k, k * 3 + 1, 100000 - k};
            o.pair = {k * 0.5, -k * 0.25 - 1.0};
            o.flag = k & 1;
            for (int32_t j = 0; j < Object::kInts; ++j) o.ints[j] = k * 16 + j - 70000;
        }
        return v;
    }();
    return made;
}

// Writes exactly kObjectBytes: 24 for the rectangle, 24 for the pair, 9 for the flag and 76 for
// the vector, 133 in all. A change here must be made in that constant too, which sizes the buffer
// of objectArchive.
uint8_t* handWriteObject(uint8_t* out, const Object& o) {
    out = put(putHeader(out, 33, 24), o.rect);
    out = put(putHeader(out, 37, 24), o.pair);
    out = putHeader(out, 9, 9);
    *out++ = o.flag != 0 ? 1 : 0;
    out = put(putHeader(out, 66, 12 + 4 * Object::kInts), int32_t{Object::kInts});
    std::memcpy(out, o.ints, sizeof o.ints);
    return out + sizeof o.ints;
}

const std::vector<uint8_t>& objectArchive() {
    static const std::vector<uint8_t> made = [] {
        std::vector<uint8_t> bytes(4 + kObjectBytes * kObjects);
        uint8_t* out = putMagic(bytes.data());
        for (const Object& o : objects()) out = handWriteObject(out, o);
        return bytes;
    }();
    return made;
}

// The size test comes before the last memcmp, which would otherwise read past a shorter vector.
// Doubles are compared by their bytes, and a flag must be the same number, not just nonzero.
bool same(const ReadObject& r, const Object& o) {
    return std::memcmp(&r.rect, &o.rect, sizeof r.rect) == 0 && std::memcmp(&r.pair, &o.pair, sizeof r.pair) == 0 &&
           r.flag == o.flag && r.ints.size() == Object::kInts &&
           std::memcmp(r.ints.data(), o.ints, sizeof o.ints) == 0;
}

namespace {
std::vector<std::pair<std::string, std::function<size_t()>>>& objectBytes() {
    static std::vector<std::pair<std::string, std::function<size_t()>>> list;
    return list;
}
}  // namespace

void addObjectBytes(const std::string& who, std::function<size_t()> bytes) {
    // Only the first participant adds the note, so this test must precede the push_back. The note
    // reads the list when it is measured and so includes those added later. 13,300,004 bytes over
    // 100,000 objects, cut to five characters, reads 133.0.
    if (objectBytes().empty()) {
        addNote("W5 bytes per object written", [] {
            std::string line = "our format " + std::to_string(static_cast<double>(objectArchive().size()) / kObjects).substr(0, 5);
            for (const auto& [name, size] : objectBytes())
                line += ", " + name + " " + std::to_string(static_cast<double>(size()) / kObjects).substr(0, 5);
            return line;
        });
    }
    objectBytes().push_back({who, std::move(bytes)});
}

// ---- W6 -----------------------------------------------------------------------------

const Doubles& fileSource() { return doublesOf(kFileDoubles); }

namespace {
struct Folder {
    std::filesystem::path path;
    Folder() {
        // The process id keeps runs going on at the same time out of each other's files.
        path = std::filesystem::temp_directory_path() / ("dizarev-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::filesystem::remove_all(path, ignored);
    }
};
const Folder& folder() {
    static const Folder made;
    return made;
}
}  // namespace

const std::filesystem::path& fileFolder() { return folder().path; }
std::string fileIn(const std::string& name) { return (folder().path / name).string(); }
// Widens byte by byte, which is correct only for ASCII.
std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

PageBuffer::PageBuffer(size_t bytes) : size(bytes) {
    // The size is rounded up to whole pages, as aligned_alloc wants a multiple of the alignment:
    // 5000 bytes reserve 8192, while size stays 5000.
    data = static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
}
PageBuffer::~PageBuffer() { std::free(data); }

bool writeAll(int fd, const uint8_t* bytes, size_t size) {
    // write may take only part of the bytes, so the loop goes on from where it stopped.
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool rawStore(const std::string& path, const uint8_t* bytes, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, bytes, size);
    // close stands first so that it also runs after a failed write; its own error counts as a
    // failure too.
    return close(fd) == 0 && ok;
}

int64_t rawLoad(const std::string& path, uint8_t* into, size_t room) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    int64_t got = -1;
    // A file larger than the room is refused before anything is read, and the result stays -1.
    if (fstat(fd, &status) == 0 && static_cast<size_t>(status.st_size) <= room) {
        got = 0;
        while (got < status.st_size) {
            const ssize_t part = read(fd, into + got, static_cast<size_t>(status.st_size - got));
            // An error or early end leaves the count short, so callers have to compare it with the
            // size they expect.
            if (part <= 0) break;
            got += part;
        }
    }
    close(fd);
    return got;
}

bool fileHolds(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The extra byte keeps the buffer from being empty. A longer file fails either way: one byte
    // more gives a different count, and beyond that rawLoad returns -1.
    PageBuffer buffer(bytes.size() + 1);
    const int64_t got = rawLoad(path, buffer.data, buffer.size);
    return got == static_cast<int64_t>(bytes.size()) && std::memcmp(buffer.data, bytes.data(), bytes.size()) == 0;
}

void addW6Store(const std::string& who, const char* file, bool (*store)(const std::string& path), bool sameBytes) {
    add("W6 store", who, kW6Work,
        [=] {
            // The untimed check stores once and, if the format is ours, compares the file with the
            // reference archive. The timed function works out its path beforehand and only stores.
            const std::string path = fileIn(file);
            return store(path) && (!sameBytes || fileHolds(path, fileSource().archive));
        },
        [=] { return [store, path = fileIn(file)] { keep(store(path)); }; });
}

}  // namespace bench

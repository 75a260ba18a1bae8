// The six workloads and their data, the same for every participant:
//   W1  1,000,000 q_UInt32 values written as separate elements into one
//       in-memory archive (also at 10^3, 10^5 and 10^7 values, warm: growth);
//   W2  the same values read back into the caller's array, type-checked;
//   W3  one vector of 1,000,000 doubles written as one element (also at 10^3
//       to 10^8 bytes, warm: growth);
//   W4  that vector read back into the caller's vector, kept across reads;
//   W5  a small object 100,000 times (an int32 rectangle, a pair of doubles,
//       a bool and a vector of 16 int32), written, and read back into the
//       caller's object;
//   W6  a 64 MiB archive (one vector of doubles) stored to a file, and loaded
//       back into the caller's vector.
// The reference bytes of our format come from the hand-written encoder below.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dizarev_types.h"
#include "suite.hpp"

namespace bench {

// ---- the format, by hand -------------------------------------------------------

// Little-endian host: a field is its bytes in memory.
template <class T>
inline uint8_t* put(uint8_t* out, const T& value) {
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

template <class T>
inline T get(const uint8_t* in) {
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

inline uint8_t* putHeader(uint8_t* out, uint32_t tag, uint32_t length) {
    out = put(out, tag | 0x80000000u);
    return put(out, length);
}

inline uint8_t* putMagic(uint8_t* out) {
    static constexpr uint8_t kMagic[4] = {0x15, 0xDA, 0xA3, 0xBA};
    std::memcpy(out, kMagic, 4);
    return out + 4;
}

// The header test of a by-value reader: by value, the expected tag, and the
// element inside the bytes.
inline bool headerFits(const uint8_t* at, const uint8_t* end, uint32_t tag, uint32_t payload) {
    if (end - at < 8) return false;
    const uint32_t preamble = get<uint32_t>(at);
    const uint32_t length = get<uint32_t>(at + 4);
    return (preamble & 0x8000u) == 0 && (preamble & 0x7FFFu) == tag && length >= 8 + payload &&
           static_cast<uint64_t>(end - at) >= length;
}

// ---- W1, W2: q_UInt32 values ---------------------------------------------------------

constexpr int64_t kValues = 1000000;
inline constexpr int64_t kGrowthValues[] = {1000, 100000, 10000000};
inline const Work kW1Work{kValues, 12 * kValues};

// The values of one size, and their archive as the hand-written encoder
// writes it: the reference every writer's bytes and every reader's input
// come from.
struct Values {
    std::vector<uint32_t> values;
    std::vector<uint8_t> archive;
    explicit Values(int64_t n);
    size_t size() const { return values.size(); }
};
const Values& valuesOf(int64_t n);

// Where every W2 reader puts what it reads, kept across repetitions.
struct Readback {
    std::vector<uint32_t> out;
    explicit Readback(size_t n) : out(n) {}
    bool matches(const Values& v) const { return out == v.values; }
};

// W2: read(values, input, readback) fills the caller's array from an input
// that prepare(values) makes once, untimed; it returns false on a failure.
template <class Prepare, class Read>
void addW2(const std::string& who, Prepare prepare, Read read) {
    add("W2", who, kW1Work,
        [=] {
            const Values& v = valuesOf(kValues);
            auto input = prepare(v);
            Readback r(v.size());
            return read(v, *input, r) && r.matches(v);
        },
        [=] {
            const Values& v = valuesOf(kValues);
            auto input = std::shared_ptr(prepare(v));
            auto r = std::make_shared<Readback>(v.size());
            return [=, &v] { keep(read(v, *input, *r)); };
        });
}

// ---- W3, W4: one vector of doubles -------------------------------------------------

constexpr int64_t kDoubles = 1000000;
inline const Work kW3Work{1, 8 * kDoubles};

// The doubles of one size and their archive by hand.
struct Doubles {
    std::vector<double> values;
    std::vector<uint8_t> archive;
    explicit Doubles(int64_t n);
    size_t size() const { return values.size(); }
    uint8_t* handWrite(uint8_t* out) const;
};
const Doubles& doublesOf(int64_t n);

// W4: read(input) reads into the input's vector, from an input that
// prepare() makes once; input->holds() tells whether it holds the values.
template <class Prepare, class Read>
void addW4(const std::string& who, Prepare prepare, Read read) {
    add("W4", who, kW3Work,
        [=] {
            auto input = prepare();
            return read(*input) && input->holds();
        },
        [=] {
            auto input = std::shared_ptr(prepare());
            return [=] { keep(read(*input)); };
        });
}

// ---- W5: small objects ------------------------------------------------------------

constexpr int64_t kObjects = 100000;
constexpr int64_t kElementsPerObject = 4;

struct Object {
    static constexpr int kInts = 16;
    qstd_rect32 rect{};
    qstd_pairD pair{};
    int32_t flag = 0;  // a q_Bool: 0 or 1
    int32_t ints[kInts] = {};
};

constexpr uint32_t kObjectBytes = 24 + 24 + 9 + 12 + 4 * Object::kInts;
inline const Work kW5Work{kObjects, kObjectBytes * kObjects};

const std::vector<Object>& objects();
// The objects' archive by hand: what every writer of our format must write.
uint8_t* handWriteObject(uint8_t* out, const Object& o);
const std::vector<uint8_t>& objectArchive();

// The caller's object as most readers fill it, its vector kept across reads.
struct ReadObject {
    qstd_rect32 rect{};
    qstd_pairD pair{};
    int32_t flag = 0;
    std::vector<int32_t> ints;
};
bool same(const ReadObject& r, const Object& o);

// The objects as a caller's struct T of the same four members in order, its
// flag a bool and its ints a std::vector (cereal's, the C++ face's).
template <class T>
std::vector<T> objectsAs() {
    std::vector<T> all;
    all.reserve(static_cast<size_t>(kObjects));
    for (const Object& o : objects())
        all.push_back({o.rect, o.pair, o.flag != 0, std::vector<int32_t>(o.ints, o.ints + Object::kInts)});
    return all;
}

// What a timed read hands each object to.
struct Ignore {
    template <class T>
    void operator()(const T&) const {}
};

// A reader reads every object of its input (made once, untimed) into the
// caller's object, hands each to each(o) and returns the failures it saw.
// Its check compares each object read with the one written.
template <class Reader>
bool readsBack(Reader&& reader) {
    size_t i = 0;
    bool matching = true;
    const int64_t failures = reader([&](auto& o) {
        matching = matching && i < objects().size() && same(o, objects()[i]);
        ++i;
    });
    return failures == 0 && matching && i == objects().size();
}

template <class Make>
void addW5Read(const std::string& who, Make make) {
    add("W5 read", who, kW5Work, [make] { return readsBack(*make()); },
        [make] {
            auto reader = std::shared_ptr(make());
            return [reader] { keep((*reader)(Ignore{})); };
        });
}

// The bytes per object of each participant's W5 archive, for one note.
void addObjectBytes(const std::string& who, std::function<size_t()> bytes);

// ---- W6: a file ---------------------------------------------------------------------

constexpr int64_t kFileDoubles = int64_t{8} << 20;  // 64 MiB of payload
inline const Work kW6Work{1, 16 + 8 * kFileDoubles};

// The file's values and its archive (doublesOf(kFileDoubles)).
const Doubles& fileSource();

// Files live in a folder of their own, removed at exit.
std::string fileIn(const std::string& name);
const std::filesystem::path& fileFolder();
std::u16string utf16(const std::string& ascii);

// A page-aligned buffer, as a hand-written reader reads a whole file into.
struct PageBuffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    explicit PageBuffer(size_t bytes);
    ~PageBuffer();
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
};

bool writeAll(int fd, const uint8_t* bytes, size_t size);
// Creates or truncates the file and writes the bytes, without syncing, as
// the peers' file streams do.
bool rawStore(const std::string& path, const uint8_t* bytes, size_t size);
// The whole file into a kept buffer; its size, or -1.
int64_t rawLoad(const std::string& path, uint8_t* into, size_t room);
bool fileHolds(const std::string& path, const std::vector<uint8_t>& bytes);

// W6 store: store(path) writes the participant's file of the source values.
void addW6Store(const std::string& who, const char* file, bool (*store)(const std::string& path), bool sameBytes);

// W6 load: load(path, buffer, out) reads the participant's file (written by
// store first) into the caller's vector; a buffer of twice the file's size
// is kept across loads for the readers that read the whole file first.
template <class Load>
void addW6Load(const std::string& who, const char* file, bool (*store)(const std::string&), Load load) {
    add("W6 load", who, kW6Work,
        [=] {
            const std::string path = fileIn(file);
            PageBuffer buffer(2 * fileSource().archive.size());
            std::vector<double> out;
            return store(path) && load(path, buffer, out) && out == fileSource().values;
        },
        [=] {
            auto buffer = std::make_shared<PageBuffer>(2 * fileSource().archive.size());
            auto out = std::make_shared<std::vector<double>>();
            return [=, path = fileIn(file)] { keep(load(path, *buffer, *out)); };
        });
}

}  // namespace bench

// cereal's binary archive, over memory streams (a growing output buffer,
// input from bytes held elsewhere) and, for W6, its file streams. The
// binary archive carries no types: a read checks nothing but the length.
#include <cereal/archives/binary.hpp>
#include <cereal/types/vector.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>

#include "workloads.hpp"

// cereal finds these by argument-dependent lookup: the value types are the C interface's.
template <class Archive>
void serialize(Archive& archive, qstd_rect32& r) {
    // The same template saves and loads, so the order of the fields here is the byte format in
    // both directions.
    archive(r.left, r.top, r.right, r.bottom);
}
template <class Archive>
void serialize(Archive& archive, qstd_pairD& p) {
    archive(p.first, p.second);
}

namespace bench {
namespace {

// Output into a buffer that grows geometrically with realloc, as the
// stand-in's byte vector grows (no zero-fill, and a copy only when realloc
// cannot grow in place): the binary archive hands every value to sputn,
// which copies it into the put area.
class GrowingOutput : public std::streambuf {
public:
    // Starts with a real put area, so the pointers are not null when the first bytes arrive.
    GrowingOutput() { grow(4096); }
    ~GrowingOutput() override { std::free(storage_); }
    GrowingOutput(const GrowingOutput&) = delete;
    GrowingOutput& operator=(const GrowingOutput&) = delete;
    const char* data() const { return pbase(); }
    size_t size() const { return static_cast<size_t>(pptr() - pbase()); }
    std::vector<uint8_t> copy() const { return std::vector<uint8_t>(data(), data() + size()); }

protected:
    int_type overflow(int_type c) override {
        // An eof argument means there is no character to store; not_eof returns a value that
        // signals success.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        // Room must exist before the store below, since overflow is called when the put area is
        // full.
        grow(1);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    // Copies the whole run with at most one growth, where the default would fill the put area
    // piece by piece through overflow.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (epptr() - pptr() < n) grow(static_cast<size_t>(n));
        std::memcpy(pptr(), s, static_cast<size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }

private:
    void grow(size_t more) {
        // The count is taken before realloc and setp, because setp moves the put pointer back to
        // the start; the pbump below restores it.
        const size_t used = storage_ != nullptr ? size() : 0;
        // From 4096 bytes with 4000 used, 200 more gives max(8192, 4200) = 8192, while 10000 more
        // gives 14000, so one call is enough for a request of any size.
        const size_t capacity = std::max(capacity_ * 2, used + more);
        char* fresh = static_cast<char*>(std::realloc(storage_, capacity));
        // storage_ still holds the old block at this point, so the destructor can free it.
        if (fresh == nullptr) throw std::bad_alloc();
        storage_ = fresh;
        capacity_ = capacity;
        setp(storage_, storage_ + capacity_);
        pbump(static_cast<int>(used));
    }
    char* storage_ = nullptr;
    size_t capacity_ = 0;
};

// Input from bytes held elsewhere.
class MemoryInput : public std::streambuf {
public:
    MemoryInput(const void* data, size_t size) {
        // setg takes plain char pointers, hence the cast; this class only reads through them. The
        // bytes are borrowed and must outlive the buffer.
        char* first = const_cast<char*>(static_cast<const char*>(data));
        setg(first, first, first + size);
    }
    bool atEnd() const { return gptr() == egptr(); }

protected:
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        // Hands out no more than is left. cereal's binary archive throws when it receives fewer
        // bytes than it asked for, so truncated input ends in an exception.
        const std::streamsize take = std::min<std::streamsize>(n, egptr() - gptr());
        std::memcpy(s, gptr(), static_cast<size_t>(take));
        gbump(static_cast<int>(take));
        return take;
    }
};

// Everything write(archive) saves, into a new growing buffer.
template <class Write>
void writeInto(GrowingOutput& buffer, Write write) {
    // The stream only borrows the buffer, which must outlive it. The bytes go directly into the
    // put area, so nothing has to be flushed before the caller looks at the buffer.
    std::ostream stream(&buffer);
    cereal::BinaryOutputArchive archive(stream);
    write(archive);
}

template <class Write>
std::vector<uint8_t> bytesOf(Write write) {
    GrowingOutput buffer;
    writeInto(buffer, write);
    return buffer.copy();
}

// read(archive) over bytes; false unless it took them all.
template <class Read>
bool readFrom(const std::vector<uint8_t>& bytes, Read read) {
    MemoryInput input(bytes.data(), bytes.size());
    std::istream stream(&input);
    cereal::BinaryInputArchive archive(stream);
    read(archive);
    // Unread bytes make the result false; running short has already thrown by now.
    return input.atEnd();
}

template <class Write>
void addWrite(const char* workload, Work work, Write write, std::function<bool()> check) {
    add(workload, kCereal, work, std::move(check), [write] {
        return [write] {
            GrowingOutput buffer;
            writeInto(buffer, write);
            keep(buffer.size());
        };
    });
}

// ---- W1 to W4 -----------------------------------------------------------------------

const auto writeValues = [](cereal::BinaryOutputArchive& archive) {
    // Each value goes out as its 4 raw bytes with no count in front, so the reader must know how
    // many to expect.
    for (uint32_t value : valuesOf(kValues).values) archive(value);
};

bool readValues(const std::vector<uint8_t>& bytes, Readback& r) {
    return readFrom(bytes, [&](cereal::BinaryInputArchive& archive) {
        // The slots of r.out set the number of reads. With 10 slots, 40 bytes are taken, and a
        // 44-byte input fails the end check in readFrom.
        for (uint32_t& value : r.out) archive(value);
    });
}

// A vector is saved as an 8-byte count followed by its elements in one block, so 1000 doubles take
// 8008 bytes. Loading resizes the target to that count.
const auto writeDoubles = [](cereal::BinaryOutputArchive& archive) { archive(doublesOf(kDoubles).values); };

bool readDoubles(const std::vector<uint8_t>& bytes, std::vector<double>& out) {
    return readFrom(bytes, [&](cereal::BinaryInputArchive& archive) { archive(out); });
}

// Holds the input bytes and a reusable output, so reads of the same length need no new storage for
// out.
struct DoublesInput {
    std::vector<uint8_t> bytes;
    std::vector<double> out;
    bool holds() const { return out == doublesOf(kDoubles).values; }
};

// ---- W5 -----------------------------------------------------------------------------

struct CerealObject {
    qstd_rect32 rect{};
    qstd_pairD pair{};
    bool flag = false;
    std::vector<int32_t> ints;
    template <class Archive>
    void serialize(Archive& archive) {
        // Used for both saving and loading, so these members must keep their order. The rect and
        // the pair go through the free serialize templates. With 16 ints an object takes 16 + 16 +
        // 1 + 8 + 64 = 105 bytes.
        archive(rect, pair, flag, ints);
    }
};

// The source objects are converted once, on the first call, so later writes walk a vector that
// already exists.
const std::vector<CerealObject>& cerealObjects() {
    static const std::vector<CerealObject> made = objectsAs<CerealObject>();
    return made;
}

const auto writeObjects = [](cereal::BinaryOutputArchive& archive) {
    for (const CerealObject& o : cerealObjects()) archive(o);
};

// Encoded once and shared by the reads, the write check and the size report.
const std::vector<uint8_t>& objectBytes() {
    static const std::vector<uint8_t> made = bytesOf(writeObjects);
    return made;
}

struct ObjectRead {
    CerealObject c;
    ReadObject o;
    template <class Each>
    int64_t operator()(Each each) {
        const bool whole = readFrom(objectBytes(), [&](cereal::BinaryInputArchive& archive) {
            for (int64_t i = 0; i < kObjects; ++i) {
                archive(c);
                // Copying c into o, its ints included, is extra work on top of the decoding. When
                // the callback type is Ignore, that copy and the call are left out at compile
                // time.
                if constexpr (!std::is_same_v<Each, Ignore>) {
                    o = {c.rect, c.pair, c.flag, c.ints};
                    each(o);
                }
            }
        });
        // The result is 0 or 1: it tells whether bytes were left over, not how many objects
        // differ.
        return !whole;
    }
};

// ---- W6 -----------------------------------------------------------------------------

bool storeFile(const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    {
        cereal::BinaryOutputArchive archive(file);
        archive(fileSource().values);
    }
    // Closing writes out what the stream still buffers, and a failure there sets the fail bit, so
    // the test has to come after it.
    file.close();
    return !file.fail();
}

bool loadFile(const std::string& path, PageBuffer&, std::vector<double>& out) {
    std::ifstream file(path, std::ios::binary);
    cereal::BinaryInputArchive archive(file);
    // The archive reads the count and then the block straight into out; a file that ends too early
    // makes it throw before the return below.
    archive(out);
    return !file.fail();
}

// ---- registration ---------------------------------------------------------------

[[maybe_unused]] const bool registered = [] {
    addWrite("W1", kW1Work, writeValues, [] {
        Readback r(kValues);
        return readValues(bytesOf(writeValues), r) && r.matches(valuesOf(kValues));
    });
    addW2(kCereal, [](const Values&) { return std::make_unique<std::vector<uint8_t>>(bytesOf(writeValues)); },
          [](const Values&, const std::vector<uint8_t>& bytes, Readback& r) { return readValues(bytes, r); });

    addWrite("W3", kW3Work, writeDoubles, [] {
        std::vector<double> out;
        return readDoubles(bytesOf(writeDoubles), out) && out == doublesOf(kDoubles).values;
    });
    // The input is encoded when the object is made, so the read callable does nothing but decode
    // and check the length.
    addW4(kCereal, [] { return std::make_unique<DoublesInput>(DoublesInput{bytesOf(writeDoubles), {}}); },
          [](DoublesInput& in) { return readDoubles(in.bytes, in.out) && in.out.size() == kDoubles; });

    // A repeated write must match the shared bytes before those are read back and compared with
    // the source objects.
    addWrite("W5 write", kW5Work, writeObjects,
             [] { return bytesOf(writeObjects) == objectBytes() && readsBack(ObjectRead{}); });
    addW5Read(kCereal, [] { return std::make_unique<ObjectRead>(); });
    addObjectBytes(kCereal, [] { return objectBytes().size(); });

    addW6Store(kCereal, "cereal.bin", storeFile, false);
    addW6Load(kCereal, "cereal.bin", storeFile, loadFile);
    return true;
}();

}  // namespace
}  // namespace bench

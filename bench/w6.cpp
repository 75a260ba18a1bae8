// W6: a 64 MiB archive (one vector of doubles) stored to a file, and loaded
// back into the caller's vector. The caller's byte vector and vector of
// doubles are kept across loads, as a caller reading file after file keeps
// them. Peers write without syncing, as their file streams do.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cereal/archives/binary.hpp>
#include <cereal/types/vector.hpp>
#include <cbor.h>
#include <msgpack.h>
#include <msgpack/fbuffer.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "data.hpp"
#include "heap_hook.hpp"
#include "peers.hpp"
#include "suite.hpp"

namespace bench {
namespace {

// 8 << 20 is 8,388,608 doubles, so 67,108,864 bytes. The count has to fit the int32 and the byte
// length the uint32 that handDecode reads from the header.
constexpr int64_t kDoubles = int64_t{8} << 20;  // 64 MiB of payload

// Files live in a folder of their own, removed at exit.
struct Folder {
    std::filesystem::path path;
    Folder() {
        // The process id in the name keeps two runs at the same time out of each other's files.
        path = std::filesystem::temp_directory_path() / ("dizarev-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~Folder() {
        // The overload taking an error_code reports failure without throwing; an exception leaving
        // a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// Made on the first call and destroyed at normal exit, so the lambdas registered during static
// initialisation need no particular order of globals.
const Folder& folder() {
    static const Folder made;
    return made;
}

// Widens char by char without decoding UTF-8, so the path must be plain ASCII.
std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The one set of test data behind each store and load here. values is declared first because the
// constructor body builds the archive from it, and bytes then keeps the archive's image, which the
// hand-written and memcpy stores write and fileHolds compares against.
struct Source {
    std::vector<double> values = makeDoubles(kDoubles);
    Archive archive;
    std::vector<uint8_t> bytes;
    Source() {
        const VectorD vector(values);
        qarca_archiveSave_byValue_qstd_vectord(&archive.handle, &vector.handle);
        bytes = archive.bytes();
    }
};

const Source& source() {
    static const Source made;
    return made;
}

// A page-aligned buffer, as a hand-written reader would read a whole file into.
struct PageBuffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    explicit PageBuffer(size_t bytes) : size(bytes) {
        // aligned_alloc wants a size that is a multiple of the alignment, so the request is
        // rounded up: 4097 bytes become 8192. size keeps the 4097 asked for, and that is the room
        // callers pass on.
        data = static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
    }
    ~PageBuffer() { std::free(data); }
    // A copy would free the same block twice.
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
};

// write may take fewer bytes than it was offered, so the loop moves on by what was taken until
// nothing is left. A result of zero or less ends it with false, an interrupted call included; a
// size of 0 succeeds without writing.
bool writeAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The durability of the library's store: a temporary beside the target,
// synced, renamed over it, and the folder synced.
bool durableStore(const std::string& path, const uint8_t* bytes, size_t size) {
    const std::string temporary = path + ".tmp";
    // O_EXCL refuses a temporary that already exists. The return below then comes before the
    // unlink, so a file this call did not create is left alone.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The data must be on disk before the rename; otherwise a crash could leave the final name
    // pointing at incomplete contents.
    bool ok = writeAll(fd, bytes, size) && fsync(fd) == 0;
    // close stands first so that it runs even when the write or sync failed; with the operands
    // swapped, the descriptor would leak.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    // A rename is durable only once its directory is synced. This syncs folder() and not the
    // parent of path, so path must lie directly in that folder. If this step fails the result is
    // false although the new file is already in place.
    const int dir = open(folder().path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && fsync(dir) == 0;
    if (dir >= 0) close(dir);
    return ok;
}

bool rawStore(const std::string& path, const uint8_t* bytes, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, bytes, size);
    return close(fd) == 0 && ok;
}

// The whole file into a kept buffer; its size, or -1.
int64_t rawLoad(const std::string& path, uint8_t* into, size_t room) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    int64_t got = -1;
    if (fstat(fd, &status) == 0 && static_cast<size_t>(status.st_size) <= room) {
        got = 0;
        while (got < status.st_size) {
            const ssize_t part = read(fd, into + got, static_cast<size_t>(status.st_size - got));
            if (part <= 0) break;
            got += part;
        }
    }
    close(fd);
    return got;
}

// Past the four magic bytes, the length stands at offset 4, the count at 8 and the doubles at 12.
// Three doubles need a length of at least 12 + 24 = 36, in a file of 40 bytes. out is resized only
// after the checks pass, and keeps its capacity between loads.
bool handDecode(const uint8_t* bytes, size_t size, std::vector<double>& out) {
    static constexpr uint8_t kMagic[4] = {0x15, 0xDA, 0xA3, 0xBA};
    if (size < 4 || std::memcmp(bytes, kMagic, 4) != 0) return false;
    const uint8_t* at = bytes + 4;
    const uint8_t* end = bytes + size;
    if (!headerFits(at, end, 67, 4)) return false;
    const int32_t n = get<int32_t>(at + 8);
    // The sum is taken in 64 bits because 8 * n can pass 32: a count of 2^29 would wrap to 0 and
    // seem to fit.
    if (n < 0 || 12 + 8 * static_cast<uint64_t>(n) > get<uint32_t>(at + 4)) return false;
    out.resize(static_cast<size_t>(n));
    std::memcpy(out.data(), at + 12, 8 * static_cast<size_t>(n));
    return true;
}

bool fileHolds(const std::string& path, const std::vector<uint8_t>& bytes) {
    // With one spare byte, a file one byte too long is read whole and fails the length comparison;
    // a longer one gives -1 and fails it too.
    PageBuffer buffer(bytes.size() + 1);
    const int64_t got = rawLoad(path, buffer.data, buffer.size);
    return got == static_cast<int64_t>(bytes.size()) && std::memcmp(buffer.data, bytes.data(), bytes.size()) == 0;
}

// ---- the peers' files --------------------------------------------------------------

bool cerealStore(const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    {
        // The inner scope destroys the archive before the file is closed, so anything it does on
        // destruction still reaches an open stream.
        cereal::BinaryOutputArchive archive(file);
        archive(source().values);
    }
    // Closing by hand flushes the stream while its state can still be checked; the destructor
    // would hide a failed flush.
    file.close();
    return !file.fail();
}

bool cerealLoad(const std::string& path, std::vector<double>& out) {
    std::ifstream file(path, std::ios::binary);
    cereal::BinaryInputArchive archive(file);
    // cereal resizes out to the stored count. It throws when the stream runs short, so a truncated
    // file leaves by exception and not through the result below.
    archive(out);
    return !file.fail();
}

bool msgpackStore(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    msgpack_packer pk;
    msgpack_packer_init(&pk, file, msgpack_fbuffer_write);
    msgpack_pack_array(&pk, source().values.size());
    for (double value : source().values) msgpack_pack_double(&pk, value);
    // fclose writes out what stdio still holds, so an error can first appear here.
    return std::fclose(file) == 0;
}

// The whole file read into a kept buffer, then unpacked into the caller's vector.
bool msgpackLoad(const std::string& path, PageBuffer& buffer, msgpack_unpacked& result, std::vector<double>& out) {
    const int64_t size = rawLoad(path, buffer.data, buffer.size);
    if (size < 0) return false;
    return msgpackDoubles(reinterpret_cast<const char*>(buffer.data), static_cast<size_t>(size), result, out);
}

// libcbor has no file output: encode into a caller-sized buffer, write it.
bool cborStore(const std::string& path) {
    const std::vector<double>& values = source().values;
    // A CBOR double takes one initial byte and eight of data, and an array header at most nine.
    // For 8,388,608 doubles that is 75,497,481 bytes, so each encode call has room; one without
    // room would return 0 and drop its value.
    const size_t most = 9 * values.size() + 9;
    std::unique_ptr<unsigned char[]> out(new unsigned char[most]);
    size_t n = cbor_encode_array_start(values.size(), out.get(), most);
    for (double value : values) n += cbor_encode_double(value, out.get() + n, most - n);
    return rawStore(path, out.get(), n);
}

// Passed to the libcbor callbacks as their context. at is the next slot to fill, and typed turns
// false when a double arrives with no slot left.
struct CborReader {
    std::vector<double>* out;
    size_t at = 0;
    bool typed = true;
};

bool cborLoad(const std::string& path, PageBuffer& buffer, std::vector<double>& out) {
    // Starting from the empty callbacks makes other kinds of item do nothing. They fill no slot,
    // so a wrongly typed element shows up as a short count at the end.
    static const cbor_callbacks callbacks = [] {
        cbor_callbacks c = cbor_empty_callbacks;
        // The array header comes before its elements, so the vector has its full size when the
        // doubles arrive: a count of 3 gives slots 0 to 2, and at ends at 3.
        c.array_start = [](void* s, size_t n) { static_cast<CborReader*>(s)->out->resize(n); };
        c.float8 = [](void* s, double v) {
            auto* r = static_cast<CborReader*>(s);
            if (r->at < r->out->size()) (*r->out)[r->at++] = v; else r->typed = false;
        };
        return c;
    }();
    const int64_t size = rawLoad(path, buffer.data, buffer.size);
    if (size < 0) return false;
    CborReader reader{&out};
    size_t offset = 0;
    while (offset < static_cast<size_t>(size)) {
        const cbor_decoder_result got =
            cbor_stream_decode(buffer.data + offset, static_cast<size_t>(size) - offset, &callbacks, &reader);
        // An item cut off by the end of the file is not FINISHED, so a truncated file fails here.
        if (got.status != CBOR_DECODER_FINISHED) return false;
        offset += got.read;
    }
    return reader.typed && reader.at == out.size();
}

// ---- dizarev -----------------------------------------------------------------------

// The file into the caller's byte vector, verified first when asked (as
// bytes from outside should be), then the vector of doubles out of it.
int32_t dizarevLoad(const std::u16string& path, Vector8& bytes, VectorD& out, bool verify = false) {
    qarca_archiveLoad view{};
    const int32_t status = qarca_archiveLoad_loadFilename(&view, &bytes.handle, path.c_str());
    if (status < 0) return status;
    int32_t bad = -1;
    if (verify) {
        const int32_t verified = qarca_archiveLoad_verifyBuffer(bytes.data(), bytes.size(), &bad);
        if (verified != 0) return verified;
    }
    return qarca_archiveLoad_byValue_qstd_vectord(&view, &out.handle);
}

// ---- registration ----------------------------------------------------------------

struct Store {
    // Copying a Store copies this reference, not the string, so the name must outlive the
    // registered lambdas.
    const std::string& who;
    const char* file;
    bool (*store)(const std::string& path);
};

// The initialiser runs the registration before main; the value itself is never read. Its locals
// are gone once it returns, so the lambdas capture what they need by value.
[[maybe_unused]] const bool registered = [] {
    // 16 bytes of header and 67,108,864 of doubles make 67,108,880. The peers are given the same
    // figure although their files differ in size, so all rows count the same work.
    const auto fileBytes = static_cast<int64_t>(16 + 8 * kDoubles);
    const Work work{1, fileBytes};
    const std::string ours = "dizarev.arc";

    add("W6 store", kDizarev, work,
        [ours] {
            const std::string path = folder().file(ours);
            return qarca_archiveSave_storeFilename(&source().archive.handle, utf16(path).c_str()) >= 0 &&
                   fileHolds(path, source().bytes);
        },
        [ours](benchmark::State& state) {
            // The path is built before the loop to keep the conversion out of the measured work.
            const std::u16string path = utf16(folder().file(ours));
            for (auto _ : state) {
                cold(state);
                keep(qarca_archiveSave_storeFilename(&source().archive.handle, path.c_str()));
            }
        });
    const Store stores[] = {
        {kHandWritten, "hand.arc",
         [](const std::string& path) { return durableStore(path, source().bytes.data(), source().bytes.size()); }},
        {kMemcpy, "raw.arc",
         [](const std::string& path) { return rawStore(path, source().bytes.data(), source().bytes.size()); }},
        {kCereal, "cereal.bin", cerealStore},
        {kMsgpack, "msgpack.bin", msgpackStore},
        {kCbor, "cbor.bin", cborStore},
    };
    for (const Store& s : stores) {
        add("W6 store", s.who, work,
            [s] {
                const std::string path = folder().file(s.file);
                // Only these two write the library's own bytes. The others have formats of their
                // own, whose contents are checked by the load rows reading them back.
                const bool sameBytes = s.who == kHandWritten || s.who == kMemcpy;
                return s.store(path) && (!sameBytes || fileHolds(path, source().bytes));
            },
            [s](benchmark::State& state) {
                const std::string path = folder().file(s.file);
                for (auto _ : state) {
                    cold(state);
                    keep(s.store(path));
                }
            });
    }

    // Loads read the files the stores wrote; each check writes its own first.
    for (const bool verify : {false, true}) {
        add("W6 load", verify ? kDizarevVerified : kDizarev, work,
            [ours, verify] {
                const std::string path = folder().file(ours);
                if (qarca_archiveSave_storeFilename(&source().archive.handle, utf16(path).c_str()) < 0) return false;
                Vector8 bytes;
                VectorD out;
                return dizarevLoad(utf16(path), bytes, out, verify) >= 0 &&
                       out.holds(source().values.data(), source().values.size());
            },
            [ours, verify](benchmark::State& state) {
                const std::u16string path = utf16(folder().file(ours));
                Vector8 bytes;
                VectorD out;
                for (auto _ : state) {
                    cold(state);
                    keep(dizarevLoad(path, bytes, out, verify));
                }
            });
    }
    // Registers a check that stores, loads and compares, and a loop that only loads. The loop
    // writes nothing, so its file must already exist when it runs.
    const auto addLoad = [work](const std::string& who, const char* file, bool (*store)(const std::string&),
                                auto load) {
        add("W6 load", who, work,
            [=] {
                const std::string path = folder().file(file);
                // rawLoad refuses a file larger than its buffer, and CBOR's nine bytes per double
                // exceed the archive's size. Twice that size, 134,217,760 bytes, leaves room for
                // each format here.
                PageBuffer buffer(2 * source().bytes.size());
                std::vector<double> out;
                return store(path) && load(path, buffer, out) && out == source().values;
            },
            [=](benchmark::State& state) {
                const std::string path = folder().file(file);
                PageBuffer buffer(2 * source().bytes.size());
                std::vector<double> out;
                for (auto _ : state) {
                    cold(state);
                    keep(load(path, buffer, out));
                }
            });
    };
    // Index 0 must stay the hand-written row of stores. The function pointer is copied, so the
    // array may go out of scope.
    addLoad(kHandWritten, "hand.arc", stores[0].store,
            [](const std::string& path, PageBuffer& buffer, std::vector<double>& out) {
                const int64_t size = rawLoad(path, buffer.data, buffer.size);
                return size >= 0 && handDecode(buffer.data, static_cast<size_t>(size), out);
            });
    // Registered apart from addLoad because nothing is decoded: the check compares raw bytes, and
    // the loop measures the read alone.
    add("W6 load", kMemcpy, work,
        [] {
            const std::string path = folder().file("raw.arc");
            return rawStore(path, source().bytes.data(), source().bytes.size()) && fileHolds(path, source().bytes);
        },
        [](benchmark::State& state) {
            const std::string path = folder().file("raw.arc");
            rawStore(path, source().bytes.data(), source().bytes.size());
            PageBuffer buffer(source().bytes.size());
            for (auto _ : state) {
                cold(state);
                keep(rawLoad(path, buffer.data, buffer.size));
            }
        });
    addLoad(kCereal, "cereal.bin", cerealStore,
            [](const std::string& path, PageBuffer&, std::vector<double>& out) { return cerealLoad(path, out); });
    addLoad(kMsgpack, "msgpack.bin", msgpackStore,
            [](const std::string& path, PageBuffer& buffer, std::vector<double>& out) {
                // Made anew for each load, so its construction and destruction fall inside the
                // measured loop.
                MsgpackResult result;
                return msgpackLoad(path, buffer, result.result, out);
            });
    addLoad(kCbor, "cbor.bin", cborStore, cborLoad);

    addNote("W6 load peak bytes held, per file byte (the caller's two vectors, new)", [fileBytes, ours] {
        const std::u16string path = utf16(folder().file(ours));
        // Storing before heap::start keeps the building of the source data and the store's own
        // allocations out of the figure.
        qarca_archiveSave_storeFilename(&source().archive.handle, path.c_str());
        heap::start();
        {
            Vector8 bytes;
            VectorD out;
            dizarevLoad(path, bytes, out);
        }
        const heap::Figures f = heap::stop();
        // Two vectors of about one file each would come to 134,217,744 bytes, printed as a ratio
        // of 2.000000.
        return std::to_string(static_cast<double>(f.peakBytes) / static_cast<double>(fileBytes)) + " (" +
               std::to_string(f.peakBytes) + " bytes for a file of " + std::to_string(fileBytes) + ")";
    });
    return true;
}();

}  // namespace
}  // namespace bench

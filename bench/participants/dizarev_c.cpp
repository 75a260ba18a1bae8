// dizarev's C interface (dizarev.h), as its README writes and reads values:
// one exported call per element. Reads trust the bytes (the archive's own),
// or verify them first (verifyBuffer inside the timed region, as bytes from
// outside need). W5 write takes the three routes of a C caller: by-value
// saves straight into the archive, a new object save buffer per object, one
// object save buffer reused.
#include <map>
#include <memory>
#include <string>

#include "c_handles.hpp"
#include "heap_hook.hpp"
#include "workloads.hpp"

namespace bench {
namespace {

// Only a return of 0 counts as verified. The call also reports through bad, which starts at -1 and
// is dropped here. The size is narrowed to int32_t, so the bytes must number less than 2^31.
bool verified(const std::vector<uint8_t>& bytes) {
    int32_t bad = -1;
    return qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad) == 0;
}

// ---- W1, W2 -------------------------------------------------------------------------

int64_t write(const Values& v, Archive& archive) {
    // Gives what appendEach returns, and addW1's check takes 0 as success. The overload below for
    // a vector gives the library's status instead, where 0 or more is success.
    return appendEach<qarca_archiveSave_byValue_q_UInt32>(v, &archive.handle);
}

bool read(const Values& v, Readback& r) { return loadEach<qarca_archiveLoad_byValue_q_UInt32>(v, r); }

// Registers one size of the value-by-value write. The work is stated as n values at 12 bytes each,
// so n = 1000 counts as 12000 bytes.
void addW1(const std::string& workload, int64_t n, Start start) {
    add(workload, kDizarev, {n, 12 * n},
        [n] {
            // The check writes once and wants the archive's bytes equal to the reference ones,
            // besides no failed save.
            const Values& v = valuesOf(n);
            Archive archive;
            return write(v, archive) == 0 && archive.bytes() == v.archive;
        },
        [n] {
            // valuesOf(n) is evaluated when the outer lambda runs, so the values already exist
            // when the returned lambda is first called. That lambda holds only a reference to them
            // and makes a fresh archive on each call.
            return [&v = valuesOf(n)] {
                Archive archive;
                keep(write(v, archive));
            };
        },
        start);
}

// ---- W3, W4 -------------------------------------------------------------------------

// The caller's vector of doubles, per size.
const VectorD& vectorOf(int64_t n) {
    // The map is static and nothing is erased from it, so a returned reference stays good while
    // other sizes are added. made[n] inserts an empty pointer for a new size, which the test below
    // fills once; later calls for that n get the same vector.
    static std::map<int64_t, std::unique_ptr<VectorD>> made;
    auto& slot = made[n];
    if (!slot) slot = std::make_unique<VectorD>(doublesOf(n).values);
    return *slot;
}

// Passes on the library's status: negative means failure, so callers test it with >= 0 and not
// with == 0.
int32_t write(const VectorD& vector, Archive& archive) {
    return qarca_archiveSave_byValue_qstd_vectord(&archive.handle, &vector.handle);
}

void addW3(const std::string& workload, int64_t n, Start start) {
    // The whole vector counts as one item of 8 * n bytes: n = 125 gives one item and 1000 bytes.
    add(workload, kDizarev, {1, 8 * n},
        [n] {
            Archive archive;
            return write(vectorOf(n), archive) >= 0 && archive.bytes() == doublesOf(n).archive;
        },
        [n] {
            // The caller's vector is built here, before the returned lambda runs, so copying the
            // doubles into it is not part of the write.
            return [&vector = vectorOf(n)] {
                Archive archive;
                keep(write(vector, archive));
            };
        },
        start);
}

// W4: the archive's bytes and the caller's vector, and whether to verify first.
struct DoublesInput {
    // A reference to the shared source, which serves both as input (its archive) and as the
    // expected result (its values). Only out belongs to this object, and it is loaded into again
    // by each read.
    const Doubles& d = doublesOf(kDoubles);
    VectorD out;
    bool verify = false;
    bool holds() { return out.holds(d.values.data(), d.size()); }
};

bool read(DoublesInput& in) {
    // Verification has to come before the first load, since the load below is not checked in any
    // other way here. With verify off, the && skips it altogether.
    if (in.verify && !verified(in.d.archive)) return false;
    qarca_archiveLoad view = viewOver(in.d.archive);
    // A status of 0 or more is not enough: the vector must also have the source's length. The
    // values themselves are compared in holds().
    return qarca_archiveLoad_byValue_qstd_vectord(&view, &in.out.handle) >= 0 &&
           in.out.size() == static_cast<int32_t>(in.d.size());
}

// ---- W5 -----------------------------------------------------------------------------

// The caller's objects hold the library's vector type.
struct CObject {
    qstd_rect32 rect{};
    qstd_pairD pair{};
    q_Bool flag = 0;
    Vector32s ints;
    // Fills this object from the plain source object. The ints go through assign because they live
    // in the library's vector, while the other members are simply assigned.
    void from(const Object& o) {
        rect = o.rect;
        pair = o.pair;
        flag = o.flag;
        ints.assign(o.ints, Object::kInts);
    }
};

// The rectangle and the pair are compared as raw bytes, so they must agree bit for bit and not
// merely in value. The flag and the ints are compared on their own, as the ints sit behind the
// library's vector.
bool same(CObject& c, const Object& o) {
    return std::memcmp(&c.rect, &o.rect, sizeof c.rect) == 0 && std::memcmp(&c.pair, &o.pair, sizeof c.pair) == 0 &&
           c.flag == o.flag && c.ints.holds(o.ints, Object::kInts);
}

const CObject* cObjects() {
    // Built on the first call and kept until the program ends. The array is constructed at its
    // full length and then filled in place, so no CObject is copied or moved. The returned pointer
    // carries no length; users loop to kObjects.
    static const std::unique_ptr<CObject[]> made = [] {
        std::unique_ptr<CObject[]> all(new CObject[kObjects]);
        for (int64_t i = 0; i < kObjects; ++i) all[static_cast<size_t>(i)].from(objects()[static_cast<size_t>(i)]);
        return all;
    }();
    return made.get();
}

// The README's way: each member saved into the archive by value.
int64_t writeByValue(Archive& archive) {
    const CObject* all = cObjects();
    // Each comparison with 0 gives 0 or 1, so this counts failed saves: one bad save among four
    // gives 1. A failure does not stop the loop, and only a total of 0 means the archive is
    // complete.
    int64_t failures = 0;
    for (int64_t i = 0; i < kObjects; ++i) {
        const CObject& o = all[i];
        // The order rectangle, pair, flag, ints is the order in which the reader below takes them
        // and in which the reference archive holds them. Changing it here alone would make the
        // byte comparison fail.
        failures += qarca_archiveSave_byValue_qstd_rect32(&archive.handle, &o.rect) < 0;
        failures += qarca_archiveSave_byValue_qstd_pairD(&archive.handle, &o.pair) < 0;
        failures += qarca_archiveSave_byValue_q_Bool(&archive.handle, &o.flag) < 0;
        failures += qarca_archiveSave_byValue_qstd_vector32s(&archive.handle, &o.ints.handle) < 0;
    }
    return failures;
}

// A C caller's own object: its members collected in an object save buffer,
// which then goes into the archive whole.
int64_t collectAndAppend(Archive& archive, ObjectBuffer& buffer, const CObject& o) {
    // The buffer must be empty on entry, because the members are added to it and the whole of it
    // is then appended; anything left from an earlier object would go into the archive again. The
    // result ranges from 0 to 5, one for each failed call.
    int64_t failures = qarca_archiveObjectSave_byValue_qstd_rect32(&buffer.handle, &o.rect) < 0;
    failures += qarca_archiveObjectSave_byValue_qstd_pairD(&buffer.handle, &o.pair) < 0;
    failures += qarca_archiveObjectSave_byValue_q_Bool(&buffer.handle, &o.flag) < 0;
    failures += qarca_archiveObjectSave_byValue_qstd_vector32s(&buffer.handle, &o.ints.handle) < 0;
    failures += qarca_archiveSave_appendObject(&archive.handle, &buffer.handle) < 0;
    return failures;
}

// A new object save buffer per object.
int64_t writeObjects(Archive& archive) {
    const CObject* all = cObjects();
    int64_t failures = 0;
    for (int64_t i = 0; i < kObjects; ++i) {
        // Declared inside the loop on purpose: construction and destruction for each object are
        // part of what this route costs, and each object starts with an empty buffer.
        ObjectBuffer buffer;
        failures += collectAndAppend(archive, buffer, all[i]);
    }
    return failures;
}

// One object save buffer for all objects, emptied before each by assigning
// it an empty one, which keeps its storage (the header says so).
int64_t writeReusedObject(Archive& archive) {
    const CObject* all = cObjects();
    // Stays empty throughout and serves only as the source of the assignment that resets the other
    // buffer.
    const ObjectBuffer empty;
    ObjectBuffer buffer;
    int64_t failures = 0;
    for (int64_t i = 0; i < kObjects; ++i) {
        // Must come before the members are collected. On the first round it assigns empty to
        // empty, which keeps the loop body uniform. A failed reset counts as a failure too.
        failures += qarca_archiveObjectSave_assign(&buffer.handle, &empty.handle) < 0;
        failures += collectAndAppend(archive, buffer, all[i]);
    }
    return failures;
}

// Reads all objects into the one member o, handing it to each after every object. The next round
// overwrites it, so each has to use or copy it before returning. The result is the number of
// failed loads, 0 for success.
struct ObjectRead {
    explicit ObjectRead(bool verifying = false) : verify(verifying) {}
    bool verify;
    CObject o;
    template <class Each>
    int64_t operator()(Each each) {
        const std::vector<uint8_t>& bytes = objectArchive();
        // When verification fails nothing is read and each is not called; returning kObjects makes
        // it look as if every object had failed.
        if (verify && !verified(bytes)) return kObjects;
        // Made anew on each call, so reading starts at the first element. The loads below share it
        // and each continues where the one before stopped.
        qarca_archiveLoad view = viewOver(bytes);
        int64_t failures = 0;
        for (int64_t i = 0; i < kObjects; ++i) {
            failures += qarca_archiveLoad_byValue_qstd_rect32(&view, &o.rect) < 0;
            failures += qarca_archiveLoad_byValue_qstd_pairD(&view, &o.pair) < 0;
            failures += qarca_archiveLoad_byValue_q_Bool(&view, &o.flag) < 0;
            failures += qarca_archiveLoad_byValue_qstd_vector32s(&view, &o.ints.handle) < 0;
            // Runs even if a load of this object failed, so the callee may see old or partial
            // members. Only the returned count tells whether what it saw can be used.
            each(o);
        }
        return failures;
    }
};

// ---- W6 -----------------------------------------------------------------------------

// The source's archive, saved once by the library.
struct FileArchive {
    // Holds the encoded archive. The vector in the constructor is only needed for the save and is
    // gone once the constructor returns.
    Archive archive;
    FileArchive() {
        const VectorD vector(fileSource().values);
        qarca_archiveSave_byValue_qstd_vectord(&archive.handle, &vector.handle);
    }
};
const FileArchive& source() {
    static const FileArchive made;
    return made;
}

// The store and the load cases share this name, so a load finds what the store left. The C++
// participant uses another name, and the two do not overwrite each other's file.
const std::string kFile = "dizarev.arc";

// The file into the caller's byte vector, verified first when asked (as
// bytes from outside should be), then the vector of doubles out of it.
int32_t load(const std::u16string& path, Vector8& bytes, VectorD& out, bool verify = false) {
    // The view reads from bytes, so bytes must outlive it and stay unchanged until the doubles are
    // out. A negative status from reading the file returns at once, before the view or the buffer
    // is used.
    qarca_archiveLoad view{};
    const int32_t status = qarca_archiveLoad_loadFilename(&view, &bytes.handle, path.c_str());
    if (status < 0) return status;
    int32_t bad = -1;
    if (verify) {
        // Comes after the file is in the buffer and before the view gives out anything. Its status
        // is returned as it is and leaves out untouched.
        const int32_t checked = qarca_archiveLoad_verifyBuffer(bytes.data(), bytes.size(), &bad);
        if (checked != 0) return checked;
    }
    return qarca_archiveLoad_byValue_qstd_vectord(&view, &out.handle);
}

// ---- registration ---------------------------------------------------------------

[[maybe_unused]] const bool registered = [] {
    // The lambda runs while registered is initialised, so the cases are added without anyone
    // calling this code by name. Its return value only gives the variable something to hold.
    addW1("W1", kValues, Start::cold);
    for (int64_t n : kGrowthValues) addW1("W1 growth " + std::to_string(n), n, Start::warm);
    // These readers need no prepared state, so an int of 0 fills the place and the reading lambdas
    // ignore it.
    const auto none = [](const Values&) { return std::make_unique<int>(0); };
    addW2(kDizarev, none, [](const Values& v, int, Readback& r) { return read(v, r); });
    // The && keeps verification and reading in one step, so both are measured together and nothing
    // is read from an archive that fails.
    addW2(kDizarevVerified, none, [](const Values& v, int, Readback& r) { return verified(v.archive) && read(v, r); });
    // Not in the table: what verifying bytes from outside costs before they are read.
    add("verify", kDizarev, {kValues, static_cast<int64_t>(valuesOf(kValues).archive.size())},
        [] { return verified(valuesOf(kValues).archive); },
        [] { return [&bytes = valuesOf(kValues).archive] { keep(verified(bytes)); }; });

    addW3("W3", kDoubles, Start::cold);
    // Six sizes, from 1000 to 100000000 bytes in steps of ten. Divided by 8 they give 125 up to
    // 12500000 doubles; the names show the bytes.
    for (int64_t bytes = 1000; bytes <= 100000000; bytes *= 10)
        addW3("W3 growth " + std::to_string(bytes), bytes / 8, Start::warm);
    for (const bool verify : {false, true}) {
        addW4(verify ? kDizarevVerified : kDizarev,
              [verify] {
                  auto in = std::make_unique<DoublesInput>();
                  in->verify = verify;
                  return in;
              },
              [](DoublesInput& in) { return read(in); });
    }

    for (const auto& [who, write] : {std::pair{kDizarev, &writeByValue}, std::pair{kDizarevObjects, &writeObjects},
                                     std::pair{kDizarevReusedObject, &writeReusedObject}}) {
        // write = write makes an ordinary variable of the structured binding, which language
        // versions before C++20 do not allow a lambda to capture directly.
        add("W5 write", who, kW5Work,
            [write = write] {
                Archive archive;
                return write(archive) == 0 && archive.bytes() == objectArchive();
            },
            [write = write] {
                // Builds the static objects before the returned lambda runs; otherwise the first
                // write would pay for them.
                cObjects();
                return [write] {
                    Archive archive;
                    keep(write(archive));
                };
            });
    }
    addW5Read(kDizarev, [] { return std::make_unique<ObjectRead>(); });
    addW5Read(kDizarevVerified, [] { return std::make_unique<ObjectRead>(true); });

    add("W6 store", kDizarev, kW6Work,
        [] {
            const std::string path = fileIn(kFile);
            return qarca_archiveSave_storeFilename(&source().archive.handle, utf16(path).c_str()) >= 0 &&
                   fileHolds(path, fileSource().archive);
        },
        [] {
            // The path is made and converted to UTF-16 once, outside the returned lambda, leaving
            // just the store inside it.
            return [path = utf16(fileIn(kFile))] {
                keep(qarca_archiveSave_storeFilename(&source().archive.handle, path.c_str()));
            };
        });
    // Loads read the file the store wrote; each check writes it first.
    for (const bool verify : {false, true}) {
        add("W6 load", verify ? kDizarevVerified : kDizarev, kW6Work,
            [verify] {
                const std::string path = fileIn(kFile);
                if (qarca_archiveSave_storeFilename(&source().archive.handle, utf16(path).c_str()) < 0) return false;
                Vector8 bytes;
                VectorD out;
                return load(utf16(path), bytes, out, verify) >= 0 &&
                       out.holds(fileSource().values.data(), fileSource().values.size());
            },
            [verify] {
                // Both vectors are shared by the returned lambda and its copies, so repeated loads
                // go into the same two and can use the storage they already have. The shared
                // pointers also keep them alive after this function returns.
                auto bytes = std::make_shared<Vector8>();
                auto out = std::make_shared<VectorD>();
                return [=, path = utf16(fileIn(kFile))] { keep(load(path, *bytes, *out, verify)); };
            });
    }

    addNote("W1 heap allocations per value written", [] {
        // Fetched before counting starts, so that building the values is not counted. The inner
        // block ends the archive's life before the counting stops.
        const Values& v = valuesOf(kValues);
        heap::start();
        {
            Archive archive;
            write(v, archive);
        }
        const heap::Figures f = heap::stop();
        return std::to_string(f.allocations) + " for " + std::to_string(v.size()) + " values (" +
               std::to_string(static_cast<double>(f.allocations) / static_cast<double>(v.size())) + " per value)";
    });
    addNote("W3 peak bytes held while writing, per archive byte", [] {
        const Doubles& d = doublesOf(kDoubles);
        // The result is ignored; the call only makes sure the cached vector exists. If it were
        // first built after heap::start, its own bytes would be added to the peak.
        vectorOf(kDoubles);
        heap::start();
        {
            Archive archive;
            write(vectorOf(kDoubles), archive);
        }
        const heap::Figures f = heap::stop();
        return std::to_string(static_cast<double>(f.peakBytes) / static_cast<double>(d.archive.size())) + " (" +
               std::to_string(f.peakBytes) + " bytes for an archive of " + std::to_string(d.archive.size()) + ")";
    });
    addNote("W5 heap allocations per element written", [] {
        cObjects();
        heap::start();
        {
            Archive archive;
            writeByValue(archive);
        }
        const heap::Figures f = heap::stop();
        const int64_t elements = kObjects * kElementsPerObject;
        return std::to_string(f.allocations) + " for " + std::to_string(elements) + " elements (" +
               std::to_string(static_cast<double>(f.allocations) / static_cast<double>(elements)) + " per element)";
    });
    addNote("W5 heap allocations per object, through object save buffers", [] {
        cObjects();
        // Gives allocations divided by objects, cut to six characters and not rounded: 2.718281
        // becomes 2.7182. Both routes go through the same steps, so their figures can be compared.
        const auto per = [](int64_t (*write)(Archive&)) {
            heap::start();
            {
                Archive archive;
                write(archive);
            }
            return std::to_string(static_cast<double>(heap::stop().allocations) / kObjects).substr(0, 6);
        };
        return "a new buffer per object " + per(&writeObjects) + ", one reused " + per(&writeReusedObject) +
               " (the archive's own growth included)";
    });
    addNote("W6 load peak bytes held, per file byte (the caller's two vectors, new)", [] {
        const std::u16string path = utf16(fileIn(kFile));
        // Puts the file in place before counting starts, so the load has something to read and the
        // store adds nothing to the peak. The two vectors are made inside the counted block
        // because their memory is part of the figure.
        qarca_archiveSave_storeFilename(&source().archive.handle, path.c_str());
        heap::start();
        {
            Vector8 bytes;
            VectorD out;
            load(path, bytes, out);
        }
        const heap::Figures f = heap::stop();
        return std::to_string(static_cast<double>(f.peakBytes) / static_cast<double>(kW6Work.bytes)) + " (" +
               std::to_string(f.peakBytes) + " bytes for a file of " + std::to_string(kW6Work.bytes) + ")";
    });
    return true;
}();

}  // namespace
}  // namespace bench

// dizarev's C++ face (dizarev.hpp), as its header's tour writes and reads:
// ArchiveSave::save of each value (W5: a described struct), a view that
// checks each element as it loads it (ArchiveLoad::over(bytes, unverified);
// "verified": ArchiveLoad::over(bytes), the whole archive verified first),
// ArchiveSave::store, and loadArchive into a byte vector kept across loads
// (as the C path loads into the caller's vector).
#include "dizarev.hpp"

#include <memory>
#include <span>
#include <string>

#include "workloads.hpp"

namespace bench {
namespace {

// W5's object as a C++ caller keeps it, described once.
struct CppObject {
    qstd_rect32 rect{};
    qstd_pairD pair{};
    // A bool here, where the source object holds an integer flag; same() therefore compares it
    // with flag != 0.
    bool flag = false;
    std::vector<int32_t> ints;
};

}  // namespace
}  // namespace bench

// A specialization has to stand in a namespace that encloses the template, so bench is closed
// above and reopened below. It must also come before the first save or load of a CppObject.
template <>
struct dizarev::Describe<bench::CppObject> {
    // The write check compares the result with the reference archive byte for byte, so the order
    // rect, pair, flag, ints has to stay the one used there.
    static constexpr auto fields =
        std::tuple(dizarev::member("rect", &bench::CppObject::rect), dizarev::member("pair", &bench::CppObject::pair),
                   dizarev::member("flag", &bench::CppObject::flag), dizarev::member("ints", &bench::CppObject::ints));
};

namespace bench {
namespace {

using dizarev::ArchiveLoad;
using dizarev::ArchiveSave;

// If the archive cannot give its bytes the result is an empty vector, which then fails the
// comparison with the expected archive.
std::vector<uint8_t> bytesOf(const ArchiveSave& archive) {
    const auto bytes = archive.bytes();
    return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>();
}

// A view over bytes: each element checked as it is loaded, or the whole
// archive verified first.
dizarev::Result<ArchiveLoad> viewOf(const std::vector<uint8_t>& bytes, bool verify) {
    // The span owns nothing: the bytes must stay in place and unchanged while the view made from
    // it is used.
    const std::span<const uint8_t> all(bytes);
    return verify ? ArchiveLoad::over(all) : ArchiveLoad::over(all, dizarev::unverified);
}

// A new archive per write, as the C interface's writers take: write(archive)
// gives the failures.
template <class Write>
void addWrite(const char* workload, Work work, Write write, const std::vector<uint8_t>& (*expected)()) {
    // expected is a function and not a vector, so the reference archive is fetched only when the
    // check runs. The && order matters: the archive is dereferenced only after its creation is
    // known to have worked.
    add(workload, kCpp, work,
        [write, expected] {
            auto archive = ArchiveSave::create();
            return archive && write(*archive) == 0 && bytesOf(*archive) == expected();
        },
        [write] {
            return [write] {
                auto archive = ArchiveSave::create();
                keep(write(*archive));
            };
        });
}

// ---- W1, W2 -------------------------------------------------------------------------

int64_t writeValues(ArchiveSave& archive) {
    int64_t failures = 0;
    // Each failed save adds 1 and the loop goes on, so 0 is the only good result.
    for (uint32_t value : valuesOf(kValues).values) failures += !archive.save(value);
    return failures;
}

bool readValues(const Values& v, bool verify, Readback& r) {
    // The view is local, so each call reads from the start. The length of r.out decides how many
    // values are taken. A view that cannot be made ends the read before any load.
    auto view = viewOf(v.archive, verify);
    if (!view) return false;
    int64_t failures = 0;
    for (uint32_t& value : r.out) failures += !view->load(value);
    return failures == 0;
}

// ---- W3, W4 -------------------------------------------------------------------------

int64_t writeDoubles(ArchiveSave& archive) { return !archive.save(doublesOf(kDoubles).values); }

struct DoublesInput {
    bool verify = false;
    std::vector<double> out;
    bool holds() const { return out == doublesOf(kDoubles).values; }
};

// Stops at the first step that fails. The length is tested here, while the values are left to
// holds(), which compares them with the source.
bool readDoubles(DoublesInput& in) {
    auto view = viewOf(doublesOf(kDoubles).archive, in.verify);
    return view && view->load(in.out) && in.out.size() == kDoubles;
}

// ---- W5 -----------------------------------------------------------------------------

const std::vector<CppObject>& cppObjects() {
    // The source objects are converted once, on the first call, and shared by all later writes.
    static const std::vector<CppObject> made = objectsAs<CppObject>();
    return made;
}

int64_t writeObjects(ArchiveSave& archive) {
    int64_t failures = 0;
    for (const CppObject& o : cppObjects()) failures += !archive.save(o);
    return failures;
}

// The length of ints must be tested before the last memcmp, which reads sizeof o.ints bytes from
// the vector's storage and would run past the end of a shorter one.
bool same(const CppObject& c, const Object& o) {
    return std::memcmp(&c.rect, &o.rect, sizeof c.rect) == 0 && std::memcmp(&c.pair, &o.pair, sizeof c.pair) == 0 &&
           c.flag == (o.flag != 0) && c.ints.size() == Object::kInts &&
           std::memcmp(c.ints.data(), o.ints, sizeof o.ints) == 0;
}

// A whole object is one load, so the result is between 0 and kObjects. The same o is loaded again
// each round and passed to each even when its load failed; the count has to be checked before the
// contents are relied on.
struct ObjectRead {
    explicit ObjectRead(bool verifying = false) : verify(verifying) {}
    bool verify;
    CppObject o;
    template <class Each>
    int64_t operator()(Each each) {
        auto view = viewOf(objectArchive(), verify);
        // No object can be read without a view, so this counts as all of them failing, and each is
        // not called.
        if (!view) return kObjects;
        int64_t failures = 0;
        for (int64_t i = 0; i < kObjects; ++i) {
            failures += !view->load(o);
            each(o);
        }
        return failures;
    }
};

// ---- W6 -----------------------------------------------------------------------------

const ArchiveSave& fileArchive() {
    // Saved once, on the first call; the archive is then moved out of the result that create()
    // returned it in.
    static const ArchiveSave made = [] {
        auto archive = ArchiveSave::create();
        (void)archive->save(fileSource().values);
        return std::move(*archive);
    }();
    return made;
}

// Differs from the C participant's name, so that neither reads or overwrites the other's file.
const std::string kFile = "cpp.arc";

bool storeFile(const std::string& path) { return static_cast<bool>(fileArchive().store(path)); }

// The file into the caller's byte vector (loadArchive(path, kept)), the
// doubles into the caller's vector.
bool loadFile(const std::string& path, bool verify, dizarev::ByteVector& kept, std::vector<double>& out) {
    // The file's bytes go into kept, which has to outlive the view. A failure to read, or to
    // verify when asked, leaves the view empty, and the result is false without touching out.
    auto view = verify ? dizarev::loadArchive(path, kept) : dizarev::loadArchive(path, kept, dizarev::unverified);
    return view && view->load(out);
}

// ---- registration ---------------------------------------------------------------

[[maybe_unused]] const bool registered = [] {
    // The return type is spelled out because a lambda would otherwise return the archive by value
    // and not convert to the function pointer that addWrite takes.
    addWrite("W1", kW1Work, writeValues, []() -> const std::vector<uint8_t>& { return valuesOf(kValues).archive; });
    for (const bool verify : {false, true}) {
        addW2(verify ? kCppVerified : kCpp, [](const Values&) { return std::make_unique<int>(0); },
              [verify](const Values& v, int, Readback& r) { return readValues(v, verify, r); });
    }

    addWrite("W3", kW3Work, writeDoubles, []() -> const std::vector<uint8_t>& { return doublesOf(kDoubles).archive; });
    for (const bool verify : {false, true}) {
        addW4(verify ? kCppVerified : kCpp,
              [verify] {
                  auto in = std::make_unique<DoublesInput>();
                  in->verify = verify;
                  return in;
              },
              readDoubles);
    }

    addWrite("W5 write", kW5Work,
             [](ArchiveSave& archive) {
                 cppObjects();
                 return writeObjects(archive);
             },
             objectArchive);
    addW5Read(kCpp, [] { return std::make_unique<ObjectRead>(); });
    addW5Read(kCppVerified, [] { return std::make_unique<ObjectRead>(true); });

    add("W6 store", kCpp, kW6Work,
        [] {
            const std::string path = fileIn(kFile);
            return storeFile(path) && fileHolds(path, fileSource().archive);
        },
        [] {
            // Forces the archive to be built now, so that the first measured store does not
            // include saving the doubles.
            fileArchive();
            return [path = fileIn(kFile)] { keep(storeFile(path)); };
        });
    for (const bool verify : {false, true}) {
        add("W6 load", verify ? kCppVerified : kCpp, kW6Work,
            [verify] {
                const std::string path = fileIn(kFile);
                // The checks run left to right: the buffer exists, the file is freshly written,
                // and only then is it loaded and compared.
                auto kept = dizarev::ByteVector::create();
                std::vector<double> out;
                return kept && storeFile(path) && loadFile(path, verify, *kept, out) && out == fileSource().values;
            },
            [verify] {
                // The buffer and the vector are made once and shared by all calls of the returned
                // lambda, so repeated loads can use their storage again.
                auto kept = std::make_shared<dizarev::ByteVector>(dizarev::ByteVector::create().value());
                auto out = std::make_shared<std::vector<double>>();
                return [=, path = fileIn(kFile)] { keep(loadFile(path, verify, *kept, *out)); };
            });
    }
    return true;
}();

}  // namespace
}  // namespace bench

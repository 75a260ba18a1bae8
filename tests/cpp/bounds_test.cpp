// Views that know their end: no read of any kind leaves the bytes (under
// AddressSanitizer a read past them is a crash, so each row is a read that
// once left them), a failed Result is never a value, and failures about
// files and verification say which file and where.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cpp_support.hpp"
#include "file_support.hpp"

namespace {

using namespace testing_support;

// Bytes in a heap block of exactly their size, so that a read past them
// lands outside the block.
struct Exact {
    explicit Exact(const Bytes& bytes) : block(new uint8_t[bytes.size()]), size(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), block.get());
    }
    std::span<const uint8_t> span() const { return {block.get(), size}; }
    std::unique_ptr<uint8_t[]> block;
    size_t size;
};

struct BoundCase {
    const char* name;
    const char* bytes;  // elements, without magic
    std::function<dizarev::Status(dizarev::ObjectLoad&)> read;
    int32_t expected;
    int32_t positionAfter = 0;  // an element verification refuses leaves the view where it is
    friend void PrintTo(const BoundCase& row, std::ostream* out) { *out << row.name; }
};

// An element that is there but not whole is malformed, as verification calls
// it; qarca_endOfData is for a view with nothing left (and raw fields).
const BoundCase kBounds[] = {
    {"an element load at the end", "", [](auto& v) { return v.template load<q_UInt32>().status(); }, qarca_endOfData},
    {"a header cut short", "06 00 00 80", [](auto& v) { return v.template load<q_UInt32>().status(); },
     qarca_elementMalformed},
    {"a length word past the end", "06 00 00 80 0C 00 00 00 01 02",
     [](auto& v) { return v.template load<q_UInt32>().status(); }, qarca_elementMalformed},
    {"a length word below the header", "06 00 00 80 04 00 00 00 01 02 03 04",
     [](auto& v) { return v.template load<q_UInt32>().status(); }, qarca_elementMalformed},
    {"a vector into std::vector past the end", "43 00 00 80 20 00 00 00 03 00 00 00",
     [](auto& v) { return v.template load<std::vector<double>>().status(); }, qarca_elementMalformed},
    {"a vector count past its element", "43 00 00 80 0C 00 00 00 03 00 00 00",
     [](auto& v) { return v.template load<std::vector<double>>().status(); }, qarca_elementMalformed},
    {"a vector count past its element into a stand-in vector", "43 00 00 80 0C 00 00 00 03 00 00 00",
     [](auto& v) { return v.template load<dizarev::DoubleVector>().status(); }, qarca_elementMalformed},
    {"a scalar payload cut short", "06 00 00 80 0A 00 00 00 01 02",
     [](auto& v) { return v.template load<q_UInt32>().status(); }, qarca_elementMalformed},
    {"a raw field past the end", "01 02 03", [](auto& v) { return v.template loadField<q_UInt32>().status(); },
     qarca_endOfData},
    {"a raw array past the end", "01 02 03",
     [](auto& v) {
         std::array<uint8_t, 4> out{};
         return v.loadField(out);
     },
     qarca_endOfData},
    {"a header read at the end", "", [](auto& v) { return v.readPreamble().status(); }, qarca_endOfData},
    {"the next element past the end", "09 00 00 80 10 00 00 00 01", [](auto& v) { return v.next().status(); },
     qarca_elementMalformed},
};

class Bounded : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bounded, AReadThatWouldLeaveTheBytesIsRefused) {
    const Exact bytes(hex(GetParam().bytes));
    auto view = dizarev::ObjectLoad::over(bytes.span(), dizarev::unverified);
    EXPECT_STATUS(GetParam().read(view).code(), GetParam().expected);
    EXPECT_EQ(view.position(), GetParam().positionAfter);
}

INSTANTIATE_TEST_SUITE_P(Reads, Bounded, ::testing::ValuesIn(kBounds), RowName{});

// The case that was found: a verified archive read one element too far.
TEST(Bounded, AnArchiveViewStopsAtTheLastElement) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(std::vector<double>(100, 0.5)).ok());
    const Exact bytes(bytesOf(take(archive.bytes())));
    auto view = take(dizarev::ArchiveLoad::over(bytes.span()));
    EXPECT_EQ(take(view.load<std::vector<double>>()).size(), 100u);
    EXPECT_TRUE(view.atEnd());
    EXPECT_STATUS(view.load<q_UInt32>().status().code(), qarca_endOfData);
    EXPECT_STATUS(view.next().status().code(), qarca_endOfData);
    EXPECT_STATUS(view.peek().status().code(), qarca_endOfData);

    // The same over the archive itself, and an element view's own end.
    auto own = take(dizarev::ArchiveLoad::over(archive));
    auto element = take(own.next());
    ASSERT_TRUE(element.load<dizarev::DoubleVector>().ok());
    EXPECT_STATUS(element.load<double>().status().code(), qarca_endOfData);
    EXPECT_STATUS(dizarev::ArchiveLoad().load<bool>().status().code(), qarca_endOfData);
    EXPECT_STATUS(dizarev::ObjectLoad().loadField<bool>().status().code(), qarca_endOfData);
}

// Unverified bytes whose last length word reaches past them: the element
// before it loads, that one is refused as verification refuses it, there.
TEST(Bounded, AnUnverifiedArchiveStopsAtALengthWordPastItsEnd) {
    const Exact bytes(hex("15 DA A3 BA  09 00 00 80 09 00 00 00 01  06 00 00 80 40 00 00 00 78 56 34 12"));
    auto view = take(dizarev::ArchiveLoad::over(bytes.span(), dizarev::unverified));
    EXPECT_TRUE(take(view.load<bool>()));
    const dizarev::Status refused = view.load<q_UInt32>().status();
    EXPECT_STATUS(refused.code(), qarca_elementMalformed);
    EXPECT_EQ(refused.position(), 9);
    EXPECT_EQ(view.position(), 9);
}

// ---- elements nested where verification does not look ----------------------

// A struct of the caller's in its framed element (kCallerTag) holding one
// stand-in vector, which the C loader fills.
constexpr uint32_t kCallerTag = 0x4242;
template <class V>
struct Holder {
    V value = take(V::create());
};

}  // namespace

template <class V>
struct dizarev::Describe<Holder<V>> {
    static constexpr auto fields = std::tuple(member("value", &Holder<V>::value));
    static constexpr uint32_t tag = kCallerTag;
};

namespace {

// An element nested in a payload, loaded as its stand-in vector: by a view
// (load), and as the one field of a framed struct read from an archive
// (loadFramed).
struct NestedCase {
    const char* name;
    const char* element;
    int32_t expected;
    std::function<dizarev::Status(dizarev::ObjectLoad&)> load;
    std::function<dizarev::Status(dizarev::ArchiveLoad&)> loadFramed;
    friend void PrintTo(const NestedCase& row, std::ostream* out) { *out << row.name; }
};

template <class V>
NestedCase nested(const char* name, const char* element, int32_t expected) {
    return {name, element, expected, [](dizarev::ObjectLoad& view) { return view.load<V>().status(); },
            [](dizarev::ArchiveLoad& view) {
                Holder<V> holder;
                return view.load(holder);
            }};
}

const NestedCase kNested[] = {
    // 65,536 bytes said in a 12-byte element: the C loader would read them.
    nested<dizarev::ByteVector>("a count past its element", "41 00 00 80 0C 00 00 00 00 00 01 00",
                                qarca_elementMalformed),
    // 2^31 - 1 doubles: the C loader would ask for 16 GiB first.
    nested<dizarev::DoubleVector>("a huge count", "43 00 00 80 0C 00 00 00 FF FF FF 7F", qarca_elementMalformed),
    // The same routes load a whole element.
    nested<dizarev::ByteVector>("a whole vector", "41 00 00 80 0E 00 00 00 02 00 00 00 AB CD", 0),
};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// An element of tag by value around payload.
Bytes elementOf(uint32_t tag, const Bytes& payload) {
    const uint32_t words[2] = {0x80000000u | tag, static_cast<uint32_t>(payload.size() + 8)};
    Bytes header;
    for (const uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<uint8_t>(word >> shift));
    return concat(header, payload);
}
Bytes framed(const Bytes& payload) { return elementOf(kCallerTag, payload); }
Bytes archiveOf(const Bytes& elements) { return concat(hex("15 DA A3 BA"), elements); }

// Past the header of the element the view stands on, then the nested one.
dizarev::Status inPayload(dizarev::ObjectLoad element, const NestedCase& row) {
    auto header = element.readPreamble();
    if (!header) return header.status();
    return row.load(element);
}
dizarev::Status inFirstPayload(dizarev::ArchiveLoad view, const NestedCase& row) {
    auto element = view.next();
    if (!element) return element.status();
    return inPayload(*element, row);
}
dizarev::Status inFirstPayload(const dizarev::Result<dizarev::ArchiveLoad>& view, const NestedCase& row) {
    return view ? inFirstPayload(*view, row) : view.status();
}
template <class View>
dizarev::Status overVerified(const Bytes& bytes, const std::function<dizarev::Status(View&)>& read) {
    const Exact exact(bytes);
    auto view = View::over(exact.span());
    if (!view) return view.status();
    return read(*view);
}
// An archive the library wrote, holding these raw bytes.
dizarev::ArchiveSave archiveHolding(const Bytes& raw) {
    auto object = take(dizarev::ObjectSave::create());
    EXPECT_TRUE(object.saveField(raw).ok());
    auto archive = take(dizarev::ArchiveSave::create());
    EXPECT_TRUE(archive.append(object).ok());
    return archive;
}

// Ways to reach the element from a view that was verified or that the
// library wrote.
struct Route {
    const char* name;
    std::function<dizarev::Status(const Bytes& nested, const NestedCase& row)> reach;
    friend void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }
};

const Route kRoutes[] = {
    {"verified archive bytes",
     [](const Bytes& nested, const NestedCase& row) {
         const Exact bytes(archiveOf(framed(nested)));
         return inFirstPayload(dizarev::ArchiveLoad::over(bytes.span()), row);
     }},
    {"a verified archive file",
     [](const Bytes& nested, const NestedCase& row) {
         TempDir dir;
         writeFile(dir.path("nested.arc"), archiveOf(framed(nested)));
         auto file = dizarev::loadArchive(dir.path("nested.arc"));
         if (!file) return file.status();
         return inFirstPayload(file->view(), row);
     }},
    {"verified elements",
     [](const Bytes& nested, const NestedCase& row) {
         return overVerified<dizarev::ObjectLoad>(framed(nested),
                                                  [&](dizarev::ObjectLoad& view) { return inPayload(view, row); });
     }},
    {"the next element of a verified payload",
     [](const Bytes& nested, const NestedCase& row) {
         return overVerified<dizarev::ObjectLoad>(framed(nested), [&](dizarev::ObjectLoad& view) {
             (void)take(view.readPreamble());
             auto element = view.next();
             return element ? row.load(*element) : element.status();
         });
     }},
    {"an element view of a verified walk",
     [](const Bytes& nested, const NestedCase& row) {
         return overVerified<dizarev::ArchiveLoad>(archiveOf(framed(nested)), [&](dizarev::ArchiveLoad& view) {
             for (const dizarev::Element element : view) return inPayload(element.view(), row);
             return dizarev::Status(qarca_failure);
         });
     }},
    {"a walk of a verified payload",
     [](const Bytes& nested, const NestedCase& row) {
         return overVerified<dizarev::ArchiveLoad>(archiveOf(framed(nested)), [&](dizarev::ArchiveLoad& view) {
             auto element = take(view.next());
             (void)take(element.readPreamble());
             auto walk = element.begin();
             if (walk == element.end()) return walk.status();  // the walk checks what it steps over
             auto innerView = (*walk).view();
             return row.load(innerView);
         });
     }},
    {"a framed struct of verified bytes",
     [](const Bytes& nested, const NestedCase& row) {
         return overVerified<dizarev::ArchiveLoad>(archiveOf(framed(nested)), row.loadFramed);
     }},
    {"a library type's payload",
     [](const Bytes& nested, const NestedCase& row) {
         return overVerified<dizarev::ObjectLoad>(elementOf(qarca_tag_qstd_pair32, nested),
                                                  [&](dizarev::ObjectLoad& view) { return inPayload(view, row); });
     }},
    {"a library type's payload after a failed load",
     [](const Bytes& nested, const NestedCase& row) {
         return overVerified<dizarev::ObjectLoad>(elementOf(qarca_tag_qstd_pair32, nested),
                                                  [&](dizarev::ObjectLoad& view) {
                                                      EXPECT_STATUS(row.load(view).code(), qarca_elementTypeMismatch);
                                                      return row.load(view);
                                                  });
     }},
    {"a payload after raw fields",
     [](const Bytes& nested, const NestedCase& row) {
         return overVerified<dizarev::ObjectLoad>(framed(nested), [&](dizarev::ObjectLoad& view) {
             (void)take(view.loadField<uint64_t>());
             return row.load(view);
         });
     }},
    {"a header read through the view's handle",
     [](const Bytes& nested, const NestedCase& row) {
         return overVerified<dizarev::ObjectLoad>(framed(nested), [&](dizarev::ObjectLoad& view) {
             int32_t isValue = 0, tag = 0;
             uint32_t length = 0;
             EXPECT_EQ(qarca_archiveObjectLoad_readPreamble(view.handle(), &isValue, &tag, &length), 0);
             return row.load(view);
         });
     }},
    {"a bookmark in a payload restored",
     [](const Bytes& nested, const NestedCase& row) {
         const Exact bytes(framed(nested));
         auto inside = take(dizarev::ObjectLoad::over(bytes.span()));
         (void)take(inside.readPreamble());
         auto view = take(dizarev::ObjectLoad::over(bytes.span()));
         view.restore(inside.bookmark());
         return row.load(view);
     }},
    {"an archive the library wrote",
     [](const Bytes& nested, const NestedCase& row) {
         const auto archive = archiveHolding(framed(nested));
         return inFirstPayload(dizarev::ArchiveLoad::over(archive), row);
     }},
    {"raw fields of an archive the library wrote",
     [](const Bytes& nested, const NestedCase& row) {
         const auto archive = archiveHolding(nested);
         auto view = dizarev::ArchiveLoad::over(archive);
         if (!view) return view.status();
         auto element = view->next();
         return element ? row.load(*element) : element.status();
     }},
    {"an object the library wrote",
     [](const Bytes& nested, const NestedCase& row) {
         auto object = take(dizarev::ObjectSave::create());
         EXPECT_TRUE(object.saveField(framed(nested)).ok());
         auto view = dizarev::ObjectLoad::over(object);
         return view ? inPayload(*view, row) : view.status();
     }},
    {"raw fields of an object the library wrote",
     [](const Bytes& nested, const NestedCase& row) {
         auto object = take(dizarev::ObjectSave::create());
         EXPECT_TRUE(object.saveField(nested).ok());
         auto view = dizarev::ObjectLoad::over(object);
         return view ? row.load(*view) : view.status();
     }},
};

class NestedElements : public ::testing::TestWithParam<std::tuple<Route, NestedCase>> {};

// Whatever the view, an element verification did not reach is checked as
// in unverified bytes before it is loaded: never read past, never a count
// its element cannot hold.
TEST_P(NestedElements, AreCheckedBeforeTheyAreLoaded) {
    const auto& [route, row] = GetParam();
    EXPECT_STATUS(route.reach(hex(row.element), row).code(), row.expected);
}

// A row's name: the route's, then the element's.
struct PairName {
    template <class Info>
    std::string operator()(const Info& pair) const {
        std::string name = std::string(std::get<0>(pair.param).name) + " " + std::get<1>(pair.param).name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

INSTANTIATE_TEST_SUITE_P(Routes, NestedElements,
                         ::testing::Combine(::testing::ValuesIn(kRoutes), ::testing::ValuesIn(kNested)), PairName{});

// The first row's archive verifies, and is refused as it is unverified.
TEST(NestedElements, AVerifiedArchiveRefusesWhatTheUnverifiedOneRefuses) {
    const Exact bytes(archiveOf(framed(hex(kNested[0].element))));
    EXPECT_TRUE(dizarev::verifyArchive(bytes.span()).ok());
    for (auto view : {take(dizarev::ArchiveLoad::over(bytes.span())),
                      take(dizarev::ArchiveLoad::over(bytes.span(), dizarev::unverified))})
        EXPECT_STATUS(inFirstPayload(view, kNested[0]).code(), qarca_elementMalformed);
}

TEST(FailedResult, IsNeverAValue) {
    dizarev::Result<qstd_pair32> failed(dizarev::Status(qarca_elementTypeMismatch));
    EXPECT_THROW((void)*failed, dizarev::Error);
    EXPECT_THROW((void)failed->first, dizarev::Error);
    EXPECT_THROW((void)failed.value(), dizarev::Error);
    EXPECT_THROW((void)*std::move(failed), dizarev::Error);
    const dizarev::Result<qstd_pair32>& same = failed;
    EXPECT_THROW((void)same->second, dizarev::Error);
}

TEST(FailureContext, AFileFailureNamesThePathAndTheSystemsReason) {
    TempDir dir;
    const std::string missing = dir.path("missing.arc");
    const auto file = dizarev::loadArchive(missing);
    EXPECT_STATUS(file.status().code(), qarca_fileOpenFailed);
    const std::string reason = std::make_error_code(std::errc::no_such_file_or_directory).message();
    EXPECT_EQ(file.status().context(), missing + ": " + reason);
    try {
        (void)file.value();
        ADD_FAILURE() << "no throw";
    } catch (const dizarev::Error& error) {
        EXPECT_EQ(std::string(error.what()), "dizarev: qarca_fileOpenFailed (0x80000D8A): " + missing + ": " + reason);
        EXPECT_EQ(error.status().context(), file.status().context());
    }

    // A folder is no archive file; a store into a missing folder says so.
    const auto folder = dizarev::loadArchive(dir.root());
    EXPECT_STATUS(folder.status().code(), qarca_fileReadIncomplete);
    EXPECT_NE(folder.status().context().find(dir.root()), std::string::npos) << folder.status().message();
    EXPECT_GT(folder.status().context().size(), dir.root().size() + 2) << "a reason after the path";
    auto archive = take(dizarev::ArchiveSave::create());
    const dizarev::Status stored = archive.store(dir.path("no/such/folder/a.arc"));
    EXPECT_FALSE(stored.ok());
    EXPECT_NE(stored.message().find(dir.path("no/such/folder/a.arc") + ": "), std::string::npos) << stored.message();
}

TEST(FailureContext, AVerifyFailureGivesThePositionAndTheFile) {
    TempDir dir;
    // The second element's length word runs past the file.
    const Bytes bytes = hex("15 DA A3 BA  09 00 00 80 09 00 00 00 01  06 00 00 80 0D 00 00 00 78 56 34 12");
    writeFile(dir.path("cut.arc"), bytes);
    const auto file = dizarev::loadArchive(dir.path("cut.arc"));
    EXPECT_STATUS(file.status().code(), qarca_elementMalformed);
    EXPECT_EQ(file.status().position(), 9);
    EXPECT_EQ(file.status().message(), "qarca_elementMalformed (0x80000D8C) at position 9: " + dir.path("cut.arc"));

    const auto view = dizarev::ArchiveLoad::over(bytes);
    EXPECT_EQ(view.status().position(), 9);
    EXPECT_EQ(dizarev::verifyElements(std::span<const uint8_t>(bytes).subspan(4)).position(), 9);
    EXPECT_EQ(dizarev::Status(qarca_endOfData).position(), std::nullopt);
}

}  // namespace

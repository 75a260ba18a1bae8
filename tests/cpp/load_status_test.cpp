// The views' statuses against the C side's: for sound and damaged bytes
// alike, a view gives the values, the statuses and the positions that
// verification first and then the C loaders give (qarca_elementMalformed at
// verification's position of the element at fault). Also the forms that view
// bytes in place: a file loaded into a byte vector the caller keeps, and the
// C handles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cpp_support.hpp"
#include "file_support.hpp"

namespace {

using namespace testing_support;

// ---- the same loads both ways ------------------------------------------------

// What one load gave: its status, where the view stood after it, the value's
// bytes on success, and a failure's position.
struct Outcome {
    int32_t status = 0;
    int32_t positionAfter = 0;
    Bytes value;
    int32_t faultAt = -1;
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
        return out << describeStatus(o.status) << " then at " << o.positionAfter << " [" << toHex(o.value)
                   << "] fault at " << o.faultAt;
    }
};

template <class T>
Bytes memoryOf(const T& value) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}
Bytes memoryOf(const std::vector<double>& values) {
    Bytes bytes(values.size() * sizeof(double));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// One load of a sequence, by each of the three: the C archive loader, the C
// object loader, and a C++ view (ArchiveLoad or ObjectLoad).
struct Step {
    std::function<int32_t(qarca_archiveLoad&, Bytes&)> archiveC;
    std::function<int32_t(qarca_archiveObjectLoad&, Bytes&)> objectC;
    std::function<dizarev::Status(dizarev::ArchiveLoad&, Bytes&)> archiveView;
    std::function<dizarev::Status(dizarev::ObjectLoad&, Bytes&)> objectView;
};

// A fixed-size value of type T (bool as q_Bool in C).
template <class T>
Step fixed() {
    using C = typename dizarev::ElementTraits<T>::CType;
    auto c = [](auto load) {
        return [load](auto& view, Bytes& value) {
            C out{};
            const int32_t status = load(&view, &out);
            if (status >= 0) value = memoryOf(out);
            return status;
        };
    };
    auto cpp = [](auto& view, Bytes& value) {
        T out{};
        dizarev::Status status = view.load(out);
        if (status) value = memoryOf(C(out));
        return status;
    };
    return {c(dizarev::ElementTraits<T>::archiveLoad), c(dizarev::ElementTraits<T>::objectLoad), cpp, cpp};
}

// A vector of doubles: in C a stand-in vector; in C++ a std::vector or, with
// standIn, the owned stand-in.
Step doubles(bool standIn) {
    auto c = [](auto load) {
        return [load](auto& view, Bytes& value) {
            VectorD out;
            const int32_t status = load(&view, &out);
            if (status >= 0) value = memoryOf(out.values());
            return status;
        };
    };
    auto cpp = [standIn](auto& view, Bytes& value) {
        std::vector<double> out;
        dizarev::Status status;
        if (standIn) {
            auto loaded = view.template load<dizarev::DoubleVector>();
            status = loaded.status();
            if (loaded) out = take(loaded->toVector());
        } else {
            status = view.load(out);
        }
        if (status) value = memoryOf(out);
        return status;
    };
    return {c(dizarev::ElementTraits<qstd_vectord>::archiveLoad), c(dizarev::ElementTraits<qstd_vectord>::objectLoad),
            cpp, cpp};
}

// The C side of an archive: verifyBuffer, then the C loaders as long as the
// position lies before the element at fault (there: qarca_elementMalformed)
// and before the end (there: qarca_endOfData).
std::vector<Outcome> archiveC(const Bytes& bytes, const std::vector<Step>& steps) {
    int32_t bad = -1;
    const int32_t verified = qarca_archiveLoad_verifyBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), &bad);
    qarca_archiveLoad view{};
    EXPECT_EQ(qarca_archiveLoad_setBuffer(&view, bytes.data()), 0);
    const auto end = static_cast<int32_t>(bytes.size()) - 4;
    std::vector<Outcome> outcomes;
    for (const Step& step : steps) {
        int32_t at = 0;
        qarca_archiveLoad_getPosition(&view, &at);
        if (verified < 0 && at >= bad) {
            outcomes.push_back({qarca_elementMalformed, at, {}, bad});
            break;
        }
        if (at >= end) {
            outcomes.push_back({qarca_endOfData, at, {}, -1});
            break;
        }
        Outcome o;
        o.status = step.archiveC(view, o.value);
        qarca_archiveLoad_getPosition(&view, &o.positionAfter);
        outcomes.push_back(o);
    }
    return outcomes;
}

// The same of a run of elements (verifyElements, the object loaders), up to
// the first failure: past a refused element the C object view stands in its
// payload, where verification did not look.
std::vector<Outcome> objectC(const Bytes& bytes, const std::vector<Step>& steps) {
    int32_t bad = -1;
    const int32_t verified =
        qarca_archiveObjectLoad_verifyElements(bytes.data(), static_cast<int32_t>(bytes.size()), &bad);
    qarca_archiveObjectLoad view{bytes.data(), bytes.data()};
    std::vector<Outcome> outcomes;
    for (const Step& step : steps) {
        const auto at = static_cast<int32_t>(view.cursor - view.begin);
        if (verified < 0 && at >= bad) {
            outcomes.push_back({qarca_elementMalformed, at, {}, bad});
            break;
        }
        if (static_cast<size_t>(at) >= bytes.size()) {
            outcomes.push_back({qarca_endOfData, at, {}, -1});
            break;
        }
        Outcome o;
        o.status = step.objectC(view, o.value);
        o.positionAfter = static_cast<int32_t>(view.cursor - view.begin);
        outcomes.push_back(o);
        if (o.status < 0) break;
    }
    return outcomes;
}

template <class View, class Load>
std::vector<Outcome> throughView(View view, const std::vector<Step>& steps, Load load, bool stopAtRefusal) {
    std::vector<Outcome> outcomes;
    for (const Step& step : steps) {
        Outcome o;
        const dizarev::Status status = load(step, view, o.value);
        o.status = status.code();
        o.positionAfter = view.position();
        o.faultAt = status.position().value_or(-1);
        outcomes.push_back(o);
        if (o.status == qarca_elementMalformed || o.status == qarca_endOfData || (stopAtRefusal && o.status < 0)) break;
    }
    return outcomes;
}

// ---- the table ---------------------------------------------------------------

// The archive the rows damage: a q_UInt32 at 0, a vector of two doubles at
// 12, a q_Bool at 40, a qstd_rect32 at 49; 73 bytes of elements.
Bytes soundArchive() {
    ArchiveSave archive;
    const q_UInt32 number = 7;
    VectorD values(std::vector<double>{1.5, 2.5});
    const q_Bool flag = 1;
    const qstd_rect32 rect{1, 2, 3, 4};
    EXPECT_EQ(qarca_archiveSave_byValue_q_UInt32(&archive, &number), 0);
    EXPECT_GE(qarca_archiveSave_byValue_qstd_vectord(&archive, &values), 0);
    EXPECT_EQ(qarca_archiveSave_byValue_q_Bool(&archive, &flag), 0);
    EXPECT_EQ(qarca_archiveSave_byValue_qstd_rect32(&archive, &rect), 0);
    return archive.bytes();
}

void putWord(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[4 + at + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t wordAt(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t{bytes[4 + at + i]} << (8 * i);
    return value;
}

struct StatusCase {
    const char* name;
    std::function<void(Bytes&)> damage;  // of the archive; positions after the magic
    int32_t firstFailure;                // the first load's failure, both ways
    int32_t at;                          // where: the element it concerns
    friend void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }
};

const StatusCase kStatuses[] = {
    {"sound bytes, read one element too far", [](Bytes&) {}, qarca_endOfData, 73},
    {"a cut in the first header", [](Bytes& b) { b.resize(4 + 5); }, qarca_elementMalformed, 0},
    {"a cut in the second header", [](Bytes& b) { b.resize(4 + 12 + 6); }, qarca_elementMalformed, 12},
    {"a cut among the second's items", [](Bytes& b) { b.resize(4 + 12 + 20); }, qarca_elementMalformed, 12},
    {"a cut in the last payload", [](Bytes& b) { b.resize(4 + 49 + 12); }, qarca_elementMalformed, 49},
    {"bytes after the last element, fewer than a header",
     [](Bytes& b) { b.insert(b.end(), {1, 2, 3}); }, qarca_elementMalformed, 73},
    {"a length word past the end", [](Bytes& b) { putWord(b, 40 + 4, 200); }, qarca_elementMalformed, 40},
    {"a length word below the header", [](Bytes& b) { putWord(b, 12 + 4, 4); }, qarca_elementMalformed, 12},
    {"a payload short for its tag", [](Bytes& b) { putWord(b, 0 + 4, 10); }, qarca_elementMalformed, 0},
    // The first element swallows the vector: the rest is read out of step.
    {"an over-long length word the bytes hold", [](Bytes& b) { putWord(b, 0 + 4, 40); }, qarca_elementTypeMismatch,
     40},
    {"a count past its element", [](Bytes& b) { putWord(b, 12 + 8, 3); }, qarca_elementMalformed, 12},
    {"a negative count", [](Bytes& b) { putWord(b, 12 + 8, 0xFFFFFFFFu); }, qarca_elementMalformed, 12},
    {"a huge count", [](Bytes& b) { putWord(b, 12 + 8, 0x7FFFFFFFu); }, qarca_elementMalformed, 12},
    {"the reference bit", [](Bytes& b) { putWord(b, 12, wordAt(b, 12) | 0x8000u); }, qarca_elementNotByValue, 12},
    {"the reference bit over a short payload", [](Bytes& b) { putWord(b, 49, wordAt(b, 49) | 0x8000u); },
     qarca_elementNotByValue, 49},
    {"another of the library's tags", [](Bytes& b) { putWord(b, 40, 0x80000001u); }, qarca_elementTypeMismatch, 40},
    // A q_UInt32 tag over a one-byte payload: verification refuses it first.
    {"another tag whose payload is short", [](Bytes& b) { putWord(b, 40, 0x80000006u); }, qarca_elementMalformed, 40},
    {"a caller's tag", [](Bytes& b) { putWord(b, 0, 0x80000400u); }, qarca_elementTypeMismatch, 0},
    // Reading looks at the low 16 bits alone.
    {"bit 31 clear", [](Bytes& b) { putWord(b, 0, 6); }, qarca_endOfData, 73},
    {"stray bits above the tag", [](Bytes& b) { putWord(b, 0, 0x80120006u); }, qarca_endOfData, 73},
};

// The loads: the four values in order, then one more.
std::vector<Step> steps(bool standIn) {
    return {fixed<q_UInt32>(), doubles(standIn), fixed<bool>(), fixed<qstd_rect32>(), fixed<q_UInt32>()};
}

class Statuses : public ::testing::TestWithParam<std::tuple<StatusCase, bool>> {};

TEST_P(Statuses, AreTheCSidesForAnyBytes) {
    const auto& [row, standIn] = GetParam();
    Bytes bytes = soundArchive();
    ASSERT_EQ(bytes.size(), 77u);
    row.damage(bytes);
    const std::vector<Step> loads = steps(standIn);

    // An archive view, unverified, and the C side, read on past refusals.
    const std::vector<Outcome> c = archiveC(bytes, loads);
    const std::vector<Outcome> mine =
        throughView(take(dizarev::ArchiveLoad::over(bytes, dizarev::unverified)), loads,
                    [](const Step& step, dizarev::ArchiveLoad& view, Bytes& value) { return step.archiveView(view, value); },
                    false);
    EXPECT_EQ(mine, c);
    // The failure the row names: the first, of the element at row.at (where
    // the view stood before that load), at verification's position when
    // malformed.
    size_t first = 0;
    while (first < c.size() && c[first].status >= 0) ++first;
    ASSERT_LT(first, c.size());
    EXPECT_STATUS(c[first].status, row.firstFailure);
    EXPECT_EQ(first == 0 ? 0 : c[first - 1].positionAfter, row.at);
    if (row.firstFailure == qarca_elementMalformed) {
        EXPECT_EQ(c[first].faultAt, row.at);
    }

    // An object view over the same elements, and the C side up to its first
    // failure.
    const Bytes elements(bytes.begin() + 4, bytes.end());
    const std::vector<Outcome> objectMine =
        throughView(dizarev::ObjectLoad::over(elements, dizarev::unverified), loads,
                    [](const Step& step, dizarev::ObjectLoad& view, Bytes& value) { return step.objectView(view, value); },
                    true);
    EXPECT_EQ(objectMine, objectC(elements, loads));
}

INSTANTIATE_TEST_SUITE_P(Rows, Statuses, ::testing::Combine(::testing::ValuesIn(kStatuses), ::testing::Bool()),
                         [](const auto& row) {
                             std::string name = std::string(std::get<0>(row.param).name) +
                                                (std::get<1>(row.param) ? " into a stand-in" : "");
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// ---- views in place ------------------------------------------------------------

// An archive of count doubles of value, stored at path.
void storeDoubles(const std::string& path, double value, size_t count = 4096) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(std::vector<double>(count, value)).ok());
    ASSERT_EQ(archive.store(path), dizarev::Status());
}

// A file loaded into a byte vector the caller keeps: the second load of a
// file no larger than the first reuses its storage, and each view reads the
// bytes where they lie.
TEST(KeptBuffer, ASecondLoadReusesTheVector) {
    TempDir dir;
    storeDoubles(dir.path("a.arc"), 0.5);
    storeDoubles(dir.path("b.arc"), 1.5);
    auto kept = take(dizarev::ByteVector::create());
    for (const bool verify : {true, false}) {
        auto first = verify ? dizarev::loadArchive(dir.path("a.arc"), kept)
                            : dizarev::loadArchive(dir.path("a.arc"), kept, dizarev::unverified);
        ASSERT_TRUE(first.ok()) << first.status().message();
        const auto bytes = take(std::as_const(kept).span());
        EXPECT_EQ(first->cursor(), bytes.data() + 4);
        EXPECT_EQ(first->limit(), bytes.data() + bytes.size());
        EXPECT_EQ(take(first->load<std::vector<double>>()), std::vector<double>(4096, 0.5));

        auto second = verify ? dizarev::loadArchive(dir.path("b.arc"), kept)
                             : dizarev::loadArchive(dir.path("b.arc"), kept, dizarev::unverified);
        ASSERT_TRUE(second.ok()) << second.status().message();
        EXPECT_EQ(take(std::as_const(kept).span()).data(), bytes.data()) << "the same storage";
        EXPECT_EQ(second->cursor(), bytes.data() + 4);
        EXPECT_EQ(take(second->load<std::vector<double>>()), std::vector<double>(4096, 1.5));
        EXPECT_STATUS(second->load<double>().status().code(), qarca_endOfData);
    }
}

// The kept form fails as the other: naming the path (and the system's reason
// for the file system's failures); verification first unless told not to,
// and then the view refuses the element verification would have.
TEST(KeptBuffer, FailuresNameThePath) {
    TempDir dir;
    auto kept = take(dizarev::ByteVector::create());
    const auto missing = dizarev::loadArchive(dir.path("missing.arc"), kept);
    EXPECT_STATUS(missing.status().code(), qarca_fileOpenFailed);
    EXPECT_EQ(missing.status().context(),
              dir.path("missing.arc") + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message());

    writeFile(dir.path("cut.arc"), hex("15 DA A3 BA  09 00 00 80 09 00 00 00 01  06 00 00 80 0D 00 00 00 78 56 34 12"));
    const auto refused = dizarev::loadArchive(dir.path("cut.arc"), kept);
    EXPECT_STATUS(refused.status().code(), qarca_elementMalformed);
    EXPECT_EQ(refused.status().position(), 9);
    EXPECT_EQ(refused.status().context(), dir.path("cut.arc"));
    auto view = take(dizarev::loadArchive(dir.path("cut.arc"), kept, dizarev::unverified));
    EXPECT_TRUE(take(view.load<bool>()));
    EXPECT_STATUS(view.load<q_UInt32>().status().code(), qarca_elementMalformed);

    writeFile(dir.path("short.arc"), hex("15 DA"));
    EXPECT_STATUS(dizarev::loadArchive(dir.path("short.arc"), kept, dizarev::unverified).status().code(),
                  qarca_bufferNotArchive);
}

// The C handles, viewed where their bytes lie: a C archive and object buffer
// (this program's own, not verified), a stand-in byte vector or an owned one
// holding an archive (verified unless told not to).
TEST(CHandles, AreViewedInPlace) {
    ArchiveSave archive;
    const q_UInt32 number = 0x01020304;
    VectorD values(std::vector<double>{0.25, -2});
    ASSERT_EQ(qarca_archiveSave_byValue_q_UInt32(&archive, &number), 0);
    ASSERT_GE(qarca_archiveSave_byValue_qstd_vectord(&archive, &values), 0);
    auto view = take(dizarev::ArchiveLoad::over(archive.handle));
    EXPECT_EQ(view.cursor(), beginOf(archive.handle.bytes) + 4);
    EXPECT_EQ(take(view.load<q_UInt32>()), number);
    EXPECT_EQ(take(view.load<std::vector<double>>()), (std::vector<double>{0.25, -2}));
    EXPECT_TRUE(view.atEnd());

    ObjectSave buffer;
    const q_Int32 raw = -5;
    const double value = 0.125;
    ASSERT_EQ(qarca_archiveObjectSave_pushBack_q_Int32(&buffer, &raw), 0);
    ASSERT_GE(qarca_archiveObjectSave_byValue_double(&buffer, &value), 0);
    auto object = take(dizarev::ObjectLoad::over(buffer.handle));
    EXPECT_EQ(object.cursor(), beginOf(buffer.handle.bytes));
    EXPECT_EQ(take(object.loadField<int32_t>()), raw);
    EXPECT_EQ(take(object.load<double>()), value);
    EXPECT_TRUE(object.atEnd());

    const Bytes sound = archive.bytes();
    auto owned = take(dizarev::ByteVector::from(sound));
    Bytes damaged = sound;
    damaged[4 + 4] = 200;  // the first length word, past the end
    auto bad = take(dizarev::ByteVector::from(damaged));
    for (const bool verify : {true, false}) {
        for (const dizarev::ByteVector* vector : {&owned, &bad}) {
            const qstd_vector8& handle = *vector->handle();
            const bool isSound = vector == &owned;
            auto inPlace = verify ? dizarev::ArchiveLoad::over(handle) : dizarev::ArchiveLoad::over(handle, dizarev::unverified);
            if (verify && !isSound) {
                EXPECT_STATUS(inPlace.status().code(), qarca_elementMalformed);
                EXPECT_EQ(inPlace.status().position(), 0);
                continue;
            }
            ASSERT_TRUE(inPlace.ok()) << inPlace.status().message();
            EXPECT_EQ(inPlace->cursor(), beginOf(handle) + 4);
            EXPECT_STATUS(inPlace->load<q_UInt32>().status().code(), isSound ? 0 : qarca_elementMalformed);
        }
    }
    EXPECT_TRUE(dizarev::ArchiveLoad::over(owned).ok());
    EXPECT_STATUS(dizarev::ArchiveLoad::over(bad).status().code(), qarca_elementMalformed);
    EXPECT_TRUE(dizarev::ArchiveLoad::over(bad, dizarev::unverified).ok());
    auto empty = take(dizarev::ByteVector::create());
    EXPECT_STATUS(dizarev::ArchiveLoad::over(empty, dizarev::unverified).status().code(), qarca_bufferNotArchive);
}

}  // namespace

// The inline codec and the C++ face write and read exactly what the C
// interface writes and reads: the golden archives, the sample values of every
// type, the verification table, described structs, and seeded random
// sequences with damage of every kind (the engine: tests/codec/).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "../codec/codec_differential.hpp"
#include "file_support.hpp"
#include "test_support.hpp"
#include "type_table.hpp"
#include "verify_cases.hpp"

namespace {

using namespace codec_differential;
using testing_support::hex;

// The writers and the check are constant expressions.
constexpr std::array<uint8_t, 12> documentedUInt32() {
    std::array<uint8_t, 12> bytes{};
    codec::putElement<codec::UInt32Element>(bytes.data(), 0x12345678u);
    return bytes;
}
static_assert(documentedUInt32() ==
              std::array<uint8_t, 12>{0x06, 0x00, 0x00, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12});
static_assert([] {
    const auto bytes = documentedUInt32();
    uint32_t length = 0;
    return codec::checkElement(bytes.data(), bytes.size(), length) == 0 && length == 12 &&
           codec::checkElement(bytes.data(), 11, length) == qarca_elementMalformed;
}());

// ---- scripts from values --------------------------------------------------

template <class T>
Bytes bytesOf(const T& value) {
    return memoryOf(&value);
}

size_t rawIndex(std::string_view name) {
    for (size_t i = 0; i < codec::kFieldRows.size(); ++i)
        if (codec::kFieldRows[i].name == name) return i;
    ADD_FAILURE() << "no raw field " << name;
    return 0;
}

Value tagged(uint32_t tag, Bytes memory, int32_t count = 0) {
    Value value;
    value.tag = tag;
    value.memory = std::move(memory);
    value.count = count;
    return value;
}

Value rawField(std::string_view name, Bytes memory, int32_t count = 0) {
    Value value;
    value.raw = true;
    value.field = rawIndex(name);
    value.memory = std::move(memory);
    value.count = count;
    return value;
}

Item framed(uint32_t word, std::vector<Value> parts) {
    Item item;
    item.framed = true;
    item.preambleWord = word;
    item.parts = std::move(parts);
    return item;
}

void expectAgree(const Script& script, uint32_t salt = 0) {
    Bytes written;
    const std::string writes = compareWrites(script, &written);
    ASSERT_EQ(writes, "");
    EXPECT_EQ(compareParts(written, script), "");
    EXPECT_EQ(compareReadsEveryWay(written, salt), "");
}

// Bytes read every way, the rotating choice of types started at every type.
std::string readsEveryWayFromEveryType(const Bytes& bytes, bool faultsAsTheCSide = kFaceFaultsAsTheCSide) {
    for (uint32_t salt = 0; salt <= codec::kElementRows.size(); ++salt) {
        std::string differs = compareReadsEveryWay(bytes, salt, faultsAsTheCSide);
        if (!differs.empty()) return "from type " + std::to_string(salt) + ": " + differs;
    }
    return "";
}

// ---- the golden archives --------------------------------------------------

// A golden archive as a script: each element the library would write as it
// stands becomes its value, any other (lenient, framed, a reference) a framed
// element of its own preamble word and payload bytes, so that the script
// writes the archive again byte for byte.
Script scriptOf(const Bytes& archive) {
    Script script;
    codec::Reader reader;
    EXPECT_EQ(codec::openArchive(archive.data(), archive.size(), reader), 0);
    codec::ElementRef ref;
    while (reader.next(ref) == 0) {
        const Bytes element(ref.start, ref.start + ref.header.length);
        Item item;
        codec::visitElement(ref.header.tag(), [&]<class E>() {
            codec::Reader one(element.data(), element.size());
            Bytes again;
            if constexpr (E::isVector) {
                codec::VectorRef<E> items;
                if (one.take(items) != 0) return;
                std::vector<typename E::Payload::Element::Value> values(static_cast<size_t>(items.count));
                items.copyTo(values.data());
                item.value = tagged(E::tag, memoryOf(values.data(), values.size()),
                                    items.count);
                again.resize(static_cast<size_t>(codec::elementSize<E>(items.count)));
                codec::putVector<E>(again.data(), values.data(), items.count);
            } else {
                typename E::Value value{};
                if (one.take<E>(value) != 0) return;
                item.value = tagged(E::tag, bytesOf(value));
                again.resize(codec::kElementSize<E>);
                codec::putElement<E>(again.data(), value);
            }
            if (again != element) item.value = Value{};
        });
        if (item.value.memory.empty() && item.value.tag == 0)
            item = framed(ref.header.preamble, {rawField("q_UInt8ArrayNoSize_",
                                                         Bytes(ref.payload(), ref.payload() + ref.payloadSize()),
                                                         static_cast<int32_t>(ref.payloadSize()))});
        script.push_back(std::move(item));
    }
    EXPECT_TRUE(reader.atEnd());
    return script;
}

TEST(CodecDifferential, GoldenArchives) {
    size_t archives = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DIZAREV_GOLDEN_DIR)) {
        if (entry.path().extension() != ".arc") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++archives;
        const Bytes golden = testing_support::readFile(entry.path().string());
        EXPECT_EQ(readsEveryWayFromEveryType(golden), "");
        const Script script = scriptOf(golden);
        Bytes written;
        ASSERT_EQ(compareWrites(script, &written), "");
        EXPECT_EQ(written, golden);
        // Every prefix too: each cut is a fault both sides place alike.
        for (size_t cut = 0; cut < golden.size(); ++cut)
            ASSERT_EQ(compareReadsEveryWay(Bytes(golden.begin(), golden.begin() + static_cast<ptrdiff_t>(cut)),
                                           static_cast<uint32_t>(cut)),
                      "")
                << "cut at " << cut;
    }
    EXPECT_GE(archives, 8u);
}

// ---- the sample values of every type ----------------------------------------

namespace field = ::dizarev::field;

// Each tagged type's samples as elements; each vector type with none, one and
// all of its element kind's samples.
TEST(CodecDifferential, SampleValuesAsElements) {
    Script script;
    [&]<class... E>(::dizarev::TypeList<E...>) {
        (
            [&] {
                using Kind = typename E::Payload;
                if constexpr (field::isVector<Kind>) {
                    const auto values = testing_support::Samples<typename Kind::Element>::values();
                    const Bytes all = memoryOf(values.data(), values.size());
                    script.push_back(Item{false, 0, tagged(E::tag, {}, 0), {}});
                    script.push_back(Item{false, 0, tagged(E::tag, bytesOf(values.front()), 1), {}});
                    script.push_back(Item{false, 0, tagged(E::tag, all, static_cast<int32_t>(values.size())), {}});
                } else {
                    for (const auto& value : testing_support::Samples<Kind>::values())
                        script.push_back(Item{false, 0, tagged(E::tag, bytesOf(value)), {}});
                }
            }(),
            ...);
    }(::dizarev::AllElementTypes{});
    // A q_Bool of any nonzero integer is written as 01.
    for (q_Bool value : {2, -1, 0x100})
        script.push_back(Item{false, 0, tagged(qarca_tag_q_Bool, bytesOf(value)), {}});
    expectAgree(script);
}

// Every raw field's samples inside framed elements, beside nested elements
// and the arrays.
TEST(CodecDifferential, SampleValuesAsRawFields) {
    Script script;
    [&]<class... K>(::dizarev::TypeList<K...>) {
        (
            [&] {
                std::vector<Value> parts;
                for (const auto& value : testing_support::Samples<K>::values())
                    parts.push_back(rawField(testing_support::RawApi<K>::name, bytesOf(value)));
                script.push_back(framed(codec::preamble(200), std::move(parts)));
            }(),
            ...);
    }(::dizarev::AllRawFields{});
    const std::vector<uint16_t> units{0, 1, 0xFFFF, 0x8000, 0xD800};
    const Bytes unitBytes = memoryOf(units.data(), units.size());
    const q_UInt32 nested = 5;
    script.push_back(framed(codec::preamble(256),
                            {rawField("q_Int32", bytesOf(q_Int32{7})), tagged(qarca_tag_q_UInt32, bytesOf(nested)),
                             rawField("q_UInt8ArrayNoSize_", hex("00 FF 7F 80"), 4),
                             rawField("q_UInt16ArrayNoSize_", unitBytes, static_cast<int32_t>(units.size())),
                             rawField("q_UInt8ArrayNoSize_", {}, 0)}));
    // Not by value, a reference, and stray high bits: written as given.
    script.push_back(framed(codec::preamble(300, 0), {}));
    script.push_back(framed(codec::preamble(300 | codec::kReferenceBit), {rawField("q_Bool", bytesOf(q_Bool{9}))}));
    script.push_back(framed(0x7FFF0000u | 400, {}));
    expectAgree(script);
}

// ---- seeded random sequences, sound and damaged -------------------------------

Bytes randomBytes(std::mt19937& generator, size_t size) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

TEST(CodecDifferential, RandomSequences) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        std::mt19937 generator(seed);
        const Bytes entropy = randomBytes(generator, 4096);
        Source source(entropy.data(), entropy.size());
        ASSERT_EQ(compareRandomSequence(source, 12, 4, seed), "") << "seed " << seed;
    }
}

// Noise after the magic, and noise alone.
TEST(CodecDifferential, RandomBytes) {
    std::mt19937 generator(26);
    for (int i = 0; i < 3000; ++i) {
        Bytes bytes = randomBytes(generator, generator() % 64);
        if (i % 4 != 0) bytes.insert(bytes.begin(), codec::kMagic.begin(), codec::kMagic.end());
        ASSERT_EQ(compareReadsEveryWay(bytes, static_cast<uint32_t>(i)), "") << testing_support::toHex(bytes);
    }
}

// ---- described structs --------------------------------------------------------

// Untagged and tagged structs (raw fields, counts, optionals, maps, nested
// structs) saved by the face and built by hand through the C interface.
TEST(CodecDifferential, DescribedStructs) {
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        std::mt19937 generator(seed);
        const Bytes entropy = randomBytes(generator, 2048);
        Source source(entropy.data(), entropy.size());
        ASSERT_EQ(compareStructs(source, seed), "") << "seed " << seed;
    }
}

// ---- the verification table ---------------------------------------------------

Bytes archiveOf(const char* elements) {
    Bytes archive(codec::kMagic.begin(), codec::kMagic.end());
    const Bytes after = hex(elements);
    archive.insert(archive.end(), after.begin(), after.end());
    return archive;
}

TEST(CodecDifferential, VerificationTable) {
    for (const auto& row : testing_support::kVerifyCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readsEveryWayFromEveryType(archiveOf(row.elements)), "");
    }
}

// ---- the reader's statuses, one case each -----------------------------------

struct TakeCase {
    const char* name;
    const char* elements;  // after the magic
    uint32_t tag;          // the type taken
    int32_t status;
    size_t position;  // where the reader stands afterwards
};

const TakeCase kTakeCases[] = {
    {"u32", "06 00 00 80 0C 00 00 00 78 56 34 12", qarca_tag_q_UInt32, 0, 12},
    {"a longer length word is stepped over", "06 00 00 80 0E 00 00 00 78 56 34 12 AA BB", qarca_tag_q_UInt32, 0, 14},
    {"high bits are ignored", "06 00 FF 7F 0C 00 00 00 78 56 34 12", qarca_tag_q_UInt32, 0, 12},
    {"nothing left", "", qarca_tag_q_UInt32, qarca_endOfData, 0},
    {"a cut header", "06 00 00 80 0C", qarca_tag_q_UInt32, qarca_elementMalformed, 0},
    {"a cut payload", "06 00 00 80 0C 00 00 00 78 56", qarca_tag_q_UInt32, qarca_elementMalformed, 0},
    {"length word below 8", "06 00 00 80 07 00 00 00 78 56 34 12", qarca_tag_q_UInt32, qarca_elementMalformed, 0},
    {"payload short for its tag", "06 00 00 80 0B 00 00 00 78 56 34", qarca_tag_q_UInt32, qarca_elementMalformed, 0},
    {"short for its own tag, taken as another", "06 00 00 80 0B 00 00 00 78 56 34", qarca_tag_q_UInt8,
     qarca_elementMalformed, 0},
    {"reference bit before the tag", "06 80 00 80 08 00 00 00", qarca_tag_q_UInt8, qarca_elementNotByValue, 0},
    {"another tag", "02 00 00 80 09 00 00 00 01", qarca_tag_q_UInt32, qarca_elementTypeMismatch, 0},
    {"a caller's tag", "00 01 00 80 08 00 00 00", qarca_tag_q_UInt32, qarca_elementTypeMismatch, 0},
    {"vector of 2", "42 00 00 80 14 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00", qarca_tag_qstd_vector32s, 0, 20},
    {"vector count below 0", "42 00 00 80 0C 00 00 00 FF FF FF FF", qarca_tag_qstd_vector32s,
     qarca_elementMalformed, 0},
    {"vector count past its bytes", "42 00 00 80 10 00 00 00 02 00 00 00 01 00 00 00", qarca_tag_qstd_vector32s,
     qarca_elementMalformed, 0},
    // 0x20000001 doubles are 2^32 + 8 bytes, 8 in 32-bit arithmetic.
    {"vector count that wraps", "43 00 00 80 14 00 00 00 01 00 00 20 00 00 00 00 00 00 00 00",
     qarca_tag_qstd_vectord, qarca_elementMalformed, 0},
};

TEST(CodecDifferential, TakeStatuses) {
    for (const TakeCase& c : kTakeCases) {
        SCOPED_TRACE(c.name);
        const Bytes elements = hex(c.elements);
        codec::Reader reader(elements.data(), elements.size());
        int32_t status = qarca_failure;
        codec::visitElement(c.tag, [&]<class E>() {
            if constexpr (E::isVector) {
                codec::VectorRef<E> items;
                status = reader.take(items);
            } else {
                typename E::Value value{};
                status = reader.take<E>(value);
            }
        });
        EXPECT_EQ(status, c.status) << qarca_statusName(status);
        EXPECT_EQ(reader.position(), c.position);
        EXPECT_EQ(readsEveryWayFromEveryType(archiveOf(c.elements)), "");
    }
}

// Raw fields and arrays past the end of a bounded reader.
TEST(CodecDifferential, RawFieldsAtTheEnd) {
    const Bytes bytes = hex("01 02 03");
    codec::Reader reader(bytes.data(), bytes.size());
    q_UInt32 word = 0;
    EXPECT_EQ(reader.pop<codec::UInt32>(word), qarca_endOfData);
    q_UInt16 half = 0;
    EXPECT_EQ(reader.pop<codec::UInt16>(half), 0);
    EXPECT_EQ(half, 0x0201);
    q_UInt16 units[2] = {};
    EXPECT_EQ(reader.popArray<codec::UInt16Array>(units, 1), qarca_endOfData);
    EXPECT_EQ(reader.position(), 2u);
    q_Bool flag = 0;
    EXPECT_EQ(reader.pop<codec::Bool>(flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(reader.atEnd());
    codec::Header header;
    EXPECT_EQ(reader.readHeader(header), qarca_endOfData);
}

// The value's own type picks the element, q_Bool being the int32_t.
TEST(CodecDifferential, ElementsByValueType) {
    uint8_t bytes[64] = {};
    uint8_t* end = codec::putValue(bytes, qstd_pairD{0.5, -1.0});
    end = codec::putValue(end, q_Bool{7});
    end = codec::putValue(end, q_Int16{-2});
    EXPECT_EQ(Bytes(bytes, end), hex("25 00 00 80 18 00 00 00 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 F0 BF"
                                     " 09 00 00 80 09 00 00 00 01 03 00 00 80 0A 00 00 00 FE FF"));
    codec::Reader reader(bytes, static_cast<size_t>(end - bytes));
    qstd_pairD pair{};
    q_Bool flag = 0;
    q_UInt16 wrong = 0;
    EXPECT_EQ(reader.takeValue(pair), 0);
    EXPECT_EQ(pair.second, -1.0);
    EXPECT_EQ(reader.takeValue(flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(reader.takeValue(wrong), qarca_elementTypeMismatch);
    q_Int16 half = 0;
    EXPECT_EQ(reader.takeValue(half), 0);
    EXPECT_EQ(half, -2);
    EXPECT_TRUE(reader.atEnd());
}

// ---- faults as the C side places them ------------------------------------------

// At the first fault the face's views answer as verification and the C
// loaders do: elementMalformed at verification's bad position for every load,
// next() and the end of iteration, the view staying there; qarca_endOfData
// only at the end of sound bytes. An object view that refuses a sound element
// stands where the C object view does (past its header). Compared here
// whatever kFaceFaultsAsTheCSide says (the other tests compare what it
// allows): this fails until the views read with the codec.
TEST(CodecDifferential, FaceReadsAsTheCSide) {
    constexpr bool exact = true;
    for (const auto& row : testing_support::kVerifyCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readsEveryWayFromEveryType(archiveOf(row.elements), exact), "");
    }
    for (const TakeCase& c : kTakeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readsEveryWayFromEveryType(archiveOf(c.elements), exact), "");
    }
    for (const auto& entry : std::filesystem::directory_iterator(DIZAREV_GOLDEN_DIR)) {
        if (entry.path().extension() != ".arc") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes golden = testing_support::readFile(entry.path().string());
        for (size_t cut = 0; cut < golden.size(); ++cut) {
            const std::string differs = compareReadsEveryWay(
                Bytes(golden.begin(), golden.begin() + static_cast<ptrdiff_t>(cut)), static_cast<uint32_t>(cut), exact);
            ASSERT_EQ(differs, "") << "cut at " << cut;
        }
    }
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        std::mt19937 generator(seed);
        const Bytes entropy = randomBytes(generator, 4096);
        Source source(entropy.data(), entropy.size());
        ASSERT_EQ(compareRandomSequence(source, 12, 4, seed, exact), "") << "seed " << seed;
        ASSERT_EQ(compareStructs(source, seed, exact), "") << "seed " << seed;
    }
}

}  // namespace

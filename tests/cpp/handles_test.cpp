// Owning handles and views of the C++ interface: moves keep every address
// and view valid (small contents live inside the C handle, so this holds
// only if the handle itself never moves), copies are explicit and
// independent, the scoped writer closes caller-framed elements, and
// bookmarks bring a view back after a failed load.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <bit>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "cpp_support.hpp"

namespace {

using namespace testing_support;

// An archive small enough to live in the handle's inline store, and a view over it.
TEST(Handles, AMovedArchiveKeepsItsViewsValid) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(uint8_t{0xAB}).ok());
    ASSERT_TRUE(archive.save(true).ok());
    const std::span<const uint8_t> before = take(archive.bytes());
    auto view = take(dizarev::ArchiveLoad::over(archive));

    dizarev::ArchiveSave moved = std::move(archive);
    EXPECT_EQ(take(moved.bytes()).data(), before.data());
    EXPECT_EQ(take(view.load<uint8_t>()), 0xAB);

    auto other = take(dizarev::ArchiveSave::create());
    other = std::move(moved);  // other's own archive is released here (the leak check sees it)
    EXPECT_EQ(take(other.bytes()).data(), before.data());
    EXPECT_TRUE(take(view.load<bool>()));
    EXPECT_TRUE(view.atEnd());

    // A moved-from handle may be destroyed, again and again, at no cost.
    EXPECT_EQ(moved.destroy(), dizarev::Status());
    EXPECT_EQ(archive.destroy(), dizarev::Status());
    EXPECT_EQ(other.destroy(), dizarev::Status());
    EXPECT_EQ(take(other.size()), 0);  // released: no bytes, not even the magic
}

TEST(Handles, AMovedBufferAndVectorKeepTheirBytesInPlace) {
    auto buffer = take(dizarev::ObjectSave::create());
    ASSERT_TRUE(buffer.save(qstd_pair32{1, -2}).ok());
    auto view = take(dizarev::ObjectLoad::over(buffer));
    auto vector = take(dizarev::Int32Vector::from(std::vector<int32_t>{4, 5}));
    const int32_t* elements = take(vector.span()).data();

    std::vector<dizarev::ObjectSave> buffers;
    buffers.push_back(std::move(buffer));
    buffers.reserve(16);  // the vector of handles moves them again
    std::vector<dizarev::Int32Vector> vectors;
    vectors.push_back(std::move(vector));
    vectors.reserve(16);

    const qstd_pair32 pair = take(view.load<qstd_pair32>());
    EXPECT_EQ(pair.first, 1);
    EXPECT_EQ(pair.second, -2);
    EXPECT_EQ(take(vectors[0].span()).data(), elements);
    EXPECT_EQ(take(vectors[0].toVector()), (std::vector<int32_t>{4, 5}));
}

// copy() is the explicit copy: the same bytes, then two independent buffers.
TEST(Handles, CopiesAreExplicitAndIndependent) {
    auto buffer = take(dizarev::ObjectSave::create());
    ASSERT_TRUE(buffer.save(uint16_t{0xBEEF}).ok());
    auto copy = take(buffer.copy());
    EXPECT_EQ(bytesOf(take(copy.bytes())), bytesOf(take(buffer.bytes())));
    ASSERT_TRUE(copy.saveField(uint8_t{1}).ok());
    EXPECT_EQ(take(buffer.size()), 10);
    EXPECT_EQ(take(copy.size()), 11);
    ASSERT_TRUE(buffer.assign(copy).ok());
    EXPECT_EQ(bytesOf(take(buffer.bytes())), bytesOf(take(copy.bytes())));

    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.append(buffer).ok());
    auto archiveCopy = take(archive.copy());
    ASSERT_TRUE(archiveCopy.save(1.5f).ok());
    EXPECT_EQ(take(archive.size()), 15);
    EXPECT_EQ(take(archiveCopy.size()), 27);
    ASSERT_TRUE(archiveCopy.assign(archive).ok());
    EXPECT_EQ(bytesOf(take(archiveCopy.bytes())), bytesOf(take(archive.bytes())));

    static_assert(!std::is_copy_constructible_v<dizarev::ObjectSave>);
    static_assert(!std::is_copy_constructible_v<dizarev::ArchiveSave>);
    static_assert(!std::is_copy_constructible_v<dizarev::ByteVector>);
    static_assert(std::is_nothrow_move_constructible_v<dizarev::ObjectSave>);
    static_assert(std::is_trivially_copyable_v<dizarev::ObjectLoad>);
    static_assert(std::is_trivially_copyable_v<dizarev::ArchiveLoad>);
}

// Nested caller-framed elements, closed by their writers as the scopes end.
TEST(ElementWriter, ClosesNestedElementsInnerFirst) {
    auto buffer = take(dizarev::ObjectSave::create());
    ASSERT_TRUE(buffer.saveField(uint8_t{0xAB}).ok());
    {
        auto outer = take(buffer.beginElement(0x1234));
        EXPECT_EQ(outer.start(), 1);
        ASSERT_TRUE(buffer.save(q_UInt32{0x12345678}).ok());
        auto inner = take(buffer.beginElement(0x99, false));
        EXPECT_EQ(inner.start(), 21);
        ASSERT_TRUE(buffer.saveField(uint16_t{0xBEEF}).ok());
    }
    EXPECT_EQ(toHex(bytesOf(take(buffer.bytes()))),
              toHex(hex("AB  34 12 00 80 1E 00 00 00  06 00 00 80 0C 00 00 00 78 56 34 12"
                        "  99 00 00 00 0A 00 00 00 EF BE")));

    // Read back: the outer header, then its payload as a run of elements.
    const Bytes bytes = bytesOf(take(buffer.bytes()));
    auto view = dizarev::ObjectLoad::over(std::span<const uint8_t>(bytes).subspan(1), dizarev::unverified);
    const dizarev::Preamble outer = take(view.readPreamble());
    EXPECT_TRUE(outer.isValue);
    EXPECT_EQ(outer.tag, 0x1234);
    EXPECT_EQ(outer.length, 30u);
    auto payload = take(dizarev::ObjectLoad::over(std::span<const uint8_t>(bytes).subspan(9, outer.length - 8)));
    EXPECT_EQ(take(payload.load<q_UInt32>()), 0x12345678u);
    const dizarev::Preamble inner = take(payload.readPreamble());
    EXPECT_TRUE(inner.isValue);  // readers test the reference bit, never the by-value bit
    EXPECT_EQ(inner.tag, 0x99);
    EXPECT_EQ(inner.length, 10u);
    EXPECT_EQ(take(payload.loadField<uint16_t>()), 0xBEEF);
}

TEST(ElementWriter, ClosesOnceWhetherByCloseByMoveOrByScope) {
    auto buffer = take(dizarev::ObjectSave::create());
    auto writer = take(buffer.beginElement(7));
    ASSERT_TRUE(buffer.saveField(uint8_t{1}).ok());
    const dizarev::Status closed = writer.close();
    EXPECT_EQ(closed, dizarev::Status());
    // Bytes written after the close are not taken into the element.
    ASSERT_TRUE(buffer.saveField(uint8_t{2}).ok());
    EXPECT_EQ(writer.close(), closed);
    EXPECT_EQ(toHex(bytesOf(take(buffer.bytes()))), "07 00 00 80 09 00 00 00 01 02");

    // A moved writer closes its element once; the moved-from one has none.
    auto second = take(buffer.beginElement(8));
    ASSERT_TRUE(buffer.saveField(uint8_t{3}).ok());
    dizarev::ElementWriter holder = std::move(second);
    EXPECT_STATUS(second.close().code(), qarca_failure);
    EXPECT_EQ(take(buffer.size()), 19);
    // Assigning over an open writer closes its element then: the new header,
    // written before the assignment, falls inside it.
    holder = take(buffer.beginElement(9));
    EXPECT_EQ(toHex(bytesOf(take(buffer.bytes()))),
              "07 00 00 80 09 00 00 00 01 02 08 00 00 80 11 00 00 00 03 09 00 00 80 00 00 00 00");
    EXPECT_TRUE(holder.close().ok());
    EXPECT_EQ(toHex(bytesOf(take(buffer.bytes()))),
              "07 00 00 80 09 00 00 00 01 02 08 00 00 80 11 00 00 00 03 09 00 00 80 08 00 00 00");
}

// After a failed load the cursor has moved on; a bookmark brings it back.
TEST(Bookmarks, TakeAViewBackAfterAFailedLoad) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(qstd_span32{3, 4}).ok());
    ASSERT_TRUE(archive.save(2.5).ok());
    auto view = take(dizarev::ArchiveLoad::over(archive));

    const auto start = view.bookmark();
    EXPECT_EQ(start.position(), 0);
    EXPECT_STATUS(view.load<qstd_pair32>().status().code(), qarca_elementTypeMismatch);
    EXPECT_EQ(view.position(), 16);  // the element is taken before it is decoded
    view.restore(start);
    EXPECT_EQ(take(view.load<qstd_span32>()).length, 4);

    // The element views that next() gives have bookmarks of their own.
    auto element = take(view.next());
    EXPECT_TRUE(view.atEnd());
    const auto header = element.bookmark();
    EXPECT_STATUS(element.load<float>().status().code(), qarca_elementTypeMismatch);
    EXPECT_EQ(element.position(), 8);
    element.restore(header);
    EXPECT_EQ(element.position(), 0);
    EXPECT_EQ(take(element.load<double>()), 2.5);
    EXPECT_EQ(element.position(), 16);
}

// Walking an archive element by element, its headers read by hand.
TEST(ArchiveLoad, WalksEveryElementToTheEnd) {
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(std::vector<double>{1, 2}).ok());
    ASSERT_TRUE(archive.save(int16_t{-2}).ok());
    ASSERT_TRUE(archive.save(std::u32string_view(U"ok")).ok());
    auto view = take(dizarev::ArchiveLoad::over(archive));
    std::vector<int32_t> tags;
    while (!view.atEnd()) tags.push_back(take(take(view.next()).readPreamble()).tag);
    EXPECT_EQ(tags, (std::vector<int32_t>{67, 3, 68}));
    EXPECT_EQ(view.position(), take(archive.size()) - 4);

    dizarev::ArchiveLoad empty;
    EXPECT_TRUE(empty.atEnd());
}

// ---- C handles and the saves' own bytes -------------------------------------------

// A struct whose one field is a run of doubles as large as the caller says.
struct DoubleRun {
    std::span<const double> values;
};
struct OptionalRun {
    std::optional<uint32_t> first;
    std::span<const double> values;
};

}  // namespace

template <>
struct dizarev::Describe<DoubleRun> {
    static constexpr uint32_t tag = 0x0517;
    static constexpr auto fields = std::tuple(member("values", &DoubleRun::values));
};
template <>
struct dizarev::Describe<OptionalRun> {
    static constexpr uint32_t tag = 0x0518;
    static constexpr auto fields = std::tuple(member("first", &OptionalRun::first), member("values", &OptionalRun::values));
};

namespace {

Bytes cxxBytes(const auto& save) {
    const auto bytes = take(save.bytes());
    return Bytes(bytes.begin(), bytes.end());
}

TEST(CHandles, ABufferAppendsToACBufferWhatTheCFunctionsWouldWrite) {
    ObjectSave written;  // the C functions' bytes for the same values
    const q_UInt32 first = 7;
    const qstd_pair32 pair{1, -2};
    ASSERT_GE(qarca_archiveObjectSave_byValue_q_UInt32(&written, &first), 0);
    ASSERT_GE(qarca_archiveObjectSave_byValue_qstd_pair32(&written, &pair), 0);
    ASSERT_GE(qarca_archiveObjectSave_pushBack_q_Int32(&written, &pair.first), 0);

    ObjectSave target;
    ASSERT_GE(qarca_archiveObjectSave_byValue_q_UInt32(&target, &first), 0);
    auto buffer = take(dizarev::ObjectSave::create());
    ASSERT_TRUE(buffer.save(pair).ok());
    ASSERT_TRUE(buffer.saveField(pair.first).ok());
    ASSERT_TRUE(buffer.appendTo(&target.handle).ok());
    EXPECT_EQ(toHex(target.bytes()), toHex(written.bytes()));
    // An empty buffer appends nothing.
    ASSERT_TRUE(take(dizarev::ObjectSave::create()).appendTo(&target.handle).ok());
    EXPECT_EQ(toHex(target.bytes()), toHex(written.bytes()));
}

TEST(CHandles, AnArchiveAppendsItsElementsWithoutItsMagic) {
    ArchiveSave written;
    const double value = 2.5;
    const q_Bool yes = 1;
    ASSERT_GE(qarca_archiveSave_byValue_double(&written, &value), 0);
    ASSERT_GE(qarca_archiveSave_byValue_q_Bool(&written, &yes), 0);
    Vector32s ints{{1, 2, 3}};
    ASSERT_GE(qarca_archiveSave_byValue_qstd_vector32s(&written, &ints.handle), 0);

    ArchiveSave target;
    ASSERT_GE(qarca_archiveSave_byValue_double(&target, &value), 0);
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(archive.save(true, std::vector<int32_t>{1, 2, 3}).ok());
    ASSERT_TRUE(archive.appendTo(&target.handle).ok());
    EXPECT_EQ(toHex(target.bytes()), toHex(written.bytes()));
    ASSERT_TRUE(take(dizarev::ArchiveSave::create()).appendTo(&target.handle).ok());
    EXPECT_EQ(toHex(target.bytes()), toHex(written.bytes()));
}

TEST(CHandles, AnArchiveCopiedFromACArchiveIsItsOwn) {
    ArchiveSave source;
    const qstd_rectD box{1, 2, 3, 4};
    ASSERT_GE(qarca_archiveSave_byValue_qstd_rectD(&source, &box), 0);
    auto copy = take(dizarev::ArchiveSave::copyOf(source.handle));
    EXPECT_EQ(toHex(cxxBytes(copy)), toHex(source.bytes()));
    const Bytes before = source.bytes();
    ASSERT_TRUE(copy.save(box).ok());
    EXPECT_EQ(source.bytes(), before);
    auto view = take(dizarev::ArchiveLoad::over(copy));
    EXPECT_EQ(take(view.load<qstd_rectD>()).right, 3);
    EXPECT_EQ(take(view.load<qstd_rectD>()).bottom, 4);
    EXPECT_TRUE(view.atEnd());
}

// Sizes stay below 2^31: a save that would pass it is refused before any
// byte is read or written, the bytes as they were.
TEST(SaveLimits, ASaveBeyondTheLargestSizeChangesNothing) {
    const double one[1] = {1};
    const auto huge = [&](size_t count) { return std::span<const double>(one, count); };
    const auto hugeBytes = [&](size_t count) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(one), count);
    };
    auto buffer = take(dizarev::ObjectSave::create());
    auto archive = take(dizarev::ArchiveSave::create());
    ASSERT_TRUE(buffer.save(1.5).ok());
    ASSERT_TRUE(archive.save(1.5).ok());
    const Bytes bufferBefore = cxxBytes(buffer), archiveBefore = cxxBytes(archive);

    // The largest vector element: 12 bytes of header and count, then the values.
    const size_t mostDoubles = (size_t{INT32_MAX} - 12) / 8;
    EXPECT_EQ(buffer.save(huge(mostDoubles + 1)).code(), qstd_statusSizeOverflow);
    EXPECT_EQ(archive.save(huge(mostDoubles + 1)).code(), qstd_statusSizeOverflow);
    // One that would fit alone, but not after what the save holds.
    EXPECT_EQ(buffer.save(huge(mostDoubles)).code(), qstd_statusSizeOverflow);
    EXPECT_EQ(buffer.saveField(hugeBytes(size_t{INT32_MAX})).code(), qstd_statusSizeOverflow);
    EXPECT_EQ(buffer.saveField(hugeBytes(size_t{INT32_MAX} + 1)).code(), qstd_statusSizeOverflow);
    EXPECT_EQ(cxxBytes(buffer), bufferBefore);
    EXPECT_EQ(cxxBytes(archive), archiveBefore);

    // A framed struct whose field cannot be written leaves nothing of it,
    // sized up front (a run) or not (an optional before the run).
    EXPECT_EQ(archive.save(DoubleRun{huge(mostDoubles)}).code(), qstd_statusSizeOverflow);
    EXPECT_EQ(buffer.save(DoubleRun{huge(mostDoubles)}).code(), qstd_statusSizeOverflow);
    EXPECT_EQ(archive.save(OptionalRun{7, huge(mostDoubles)}).code(), qstd_statusSizeOverflow);
    EXPECT_EQ(buffer.save(OptionalRun{7, huge(mostDoubles)}).code(), qstd_statusSizeOverflow);
    EXPECT_EQ(cxxBytes(buffer), bufferBefore);
    EXPECT_EQ(cxxBytes(archive), archiveBefore);
}

// closeElement as the C function: a start that is negative or leaves fewer
// than 8 bytes to the end is refused, nothing changed.
TEST(SaveLimits, CloseElementRefusesAStartWithoutAHeaderAfterIt) {
    auto buffer = take(dizarev::ObjectSave::create());
    ASSERT_TRUE(buffer.writePreamble(1, 300).ok());
    ASSERT_TRUE(buffer.saveField(uint8_t{9}).ok());
    const Bytes before = cxxBytes(buffer);
    for (const int32_t start : {-1, 2, 9, INT32_MIN, INT32_MAX})
        EXPECT_EQ(buffer.closeElement(start).code(), qarca_failure) << start;
    EXPECT_EQ(cxxBytes(buffer), before);
    ASSERT_TRUE(buffer.closeElement(0).ok());
    EXPECT_EQ(toHex(cxxBytes(buffer)), toHex(hex("2C 01 00 80 09 00 00 00 09")));
    // 8 bytes after the start are a header's worth: its length word is set.
    ASSERT_TRUE(buffer.closeElement(1).ok());
    EXPECT_EQ(toHex(cxxBytes(buffer)), toHex(hex("2C 01 00 80 09 08 00 00 00")));
}

#if defined(__SANITIZE_ADDRESS__)
#  define SAVES_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define SAVES_TEST_UNDER_ASAN 1
#  endif
#endif
#if !defined(_WIN32) && !defined(SAVES_TEST_UNDER_ASAN)
// Growth without memory: qstd_statusOutOfMemory, the bytes as they were. A
// child with its address space limited asks for a gigabyte, which no
// byte of the source is read for.
TEST(SaveLimits, GrowthWithoutMemoryIsOutOfMemoryWithTheBytesAsTheyWere) {
    if constexpr (std::endian::native == std::endian::big)
        GTEST_SKIP() << "qemu-user, which runs the big-endian tests, takes the limit for its own memory";
    const int32_t status = resultInChild<int32_t>([] {
        auto buffer = take(dizarev::ObjectSave::create());
        if (!buffer.save(1.5).ok()) return int32_t{1};
        const Bytes before = cxxBytes(buffer);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        if (pages <= 0) return int32_t{2};
        const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20),
                           RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return int32_t{3};
        const uint8_t one = 1;
        const int32_t saved = buffer.saveField(std::span<const uint8_t>(&one, size_t{1} << 30)).code();
        return cxxBytes(buffer) == before ? saved : int32_t{4};
    });
    EXPECT_STATUS(status, qstd_statusOutOfMemory);
}
#endif

}  // namespace

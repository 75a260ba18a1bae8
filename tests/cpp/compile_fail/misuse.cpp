// Each MISUSE_* below is a mistake that must not compile: a view that would
// dangle, a type with no element, a struct's tag the format reserves, a
// dropped element writer, a C++ older than 20. misuse_compiles.cmake
// compiles this file once per mistake and expects the compiler to refuse it
// with the message that names it; MISUSE_NONE must compile.
#include <cstdint>
#include <vector>

#include "dizarev.hpp"

struct Tagged {
    q_UInt32 id;
};
struct Plain {
    int64_t stamp;  // a raw field only
};
struct Odd {
    q_UInt32 id;
    long double when;  // no mapping at all
};
template <>
struct dizarev::Describe<Tagged> {
    static constexpr auto fields = std::tuple(member("id", &Tagged::id));
#if defined(MISUSE_TAG_OF_THE_LIBRARY)
    static constexpr uint32_t tag = 6;  // q_UInt32's
#elif defined(MISUSE_TAG_WITH_THE_REFERENCE_BIT)
    static constexpr uint32_t tag = 0x8200;
#else
    static constexpr uint32_t tag = 0x0200;
#endif
};
template <>
struct dizarev::Describe<Plain> {
    static constexpr auto fields = std::tuple(member("stamp", &Plain::stamp));
};
template <>
struct dizarev::Describe<Odd> {
    static constexpr auto fields = std::tuple(member("id", &Odd::id), member("when", &Odd::when));
    static constexpr uint32_t tag = 0x0201;
};

[[maybe_unused]] static std::vector<uint8_t> archiveBytes() { return {0x15, 0xDA, 0xA3, 0xBA}; }
[[maybe_unused]] static dizarev::ArchiveSave makeArchive() { return dizarev::ArchiveSave::create().value(); }

int main() {
#if defined(MISUSE_NONE)
    auto file = dizarev::loadArchive("a.arc");
    const std::vector<uint8_t> bytes = archiveBytes();
    auto archive = makeArchive();
    auto views = dizarev::ArchiveLoad::over(bytes).ok() && dizarev::ArchiveLoad::over(archive).ok();
    const auto& kept = dizarev::ArchiveSave::create().value();  // a value, not a reference into the temporary
    auto object = dizarev::ObjectSave::create().value();
    auto writer = object.beginElement(0x0200).value();
    const bool saved = archive.save(Tagged{7}).ok() && kept.size().ok() && writer.close().ok();
    auto bytesKept = dizarev::ByteVector::create().value();
    auto inKept = dizarev::loadArchive("a.arc", bytesKept);
    const bool inPlace = inKept.ok() && dizarev::ArchiveLoad::over(bytesKept).ok();
    return file.ok() && views && saved && inPlace ? file->view().position() : 1;
#elif defined(MISUSE_VIEW_OF_TEMPORARY_FILE)
    auto view = dizarev::loadArchive("a.arc")->view();  // the bytes go with the temporary
    return view.position();
#elif defined(MISUSE_VIEW_OF_MOVED_FILE)
    auto view = (*dizarev::loadArchive("a.arc")).view();
    return view.position();
#elif defined(MISUSE_VIEW_OVER_TEMPORARY_BYTES)
    auto view = *dizarev::ArchiveLoad::over(archiveBytes());
    return view.position();
#elif defined(MISUSE_VIEW_OVER_TEMPORARY_ARCHIVE)
    auto view = *dizarev::ArchiveLoad::over(makeArchive());
    return view.position();
#elif defined(MISUSE_VIEW_OVER_TEMPORARY_BYTE_VECTOR)
    auto view = *dizarev::ArchiveLoad::over(dizarev::ByteVector::create().value());
    return view.position();
#elif defined(MISUSE_VIEW_OVER_TEMPORARY_C_ARCHIVE)
    auto view = *dizarev::ArchiveLoad::over(qarca_archiveSave{});
    return view.position();
#elif defined(MISUSE_BYTES_OF_TEMPORARY_ARCHIVE)
    auto bytes = dizarev::ArchiveSave::create()->bytes();
    return bytes.ok();
#elif defined(MISUSE_OBJECT_VIEW_OVER_TEMPORARY)
    auto view = dizarev::ObjectLoad::over(archiveBytes(), dizarev::unverified);
    return view.position();
#elif defined(MISUSE_SAVE_A_RAW_FIELD)
    auto archive = makeArchive();
    return archive.save(42).ok();  // q_Int32 has no element
#elif defined(MISUSE_LOAD_A_RAW_FIELD)
    dizarev::ArchiveLoad view;
    return view.load<uint64_t>().ok();
#elif defined(MISUSE_TAG_OF_THE_LIBRARY) || defined(MISUSE_TAG_WITH_THE_REFERENCE_BIT)
    auto archive = makeArchive();
    return archive.save(Tagged{7}).ok();
#elif defined(MISUSE_DROPPED_WRITER)
    auto object = dizarev::ObjectSave::create().value();
    object.beginElement(0x0200).value();  // closes the element before its payload
    return 0;
#elif defined(MISUSE_DROPPED_WRITER_DEREFERENCED)
    auto object = dizarev::ObjectSave::create().value();
    *object.beginElement(0x0200);
    return 0;
#elif defined(MISUSE_RAW_FIELD_OUTSIDE_A_FRAME)
    auto archive = makeArchive();
    return archive.save(Plain{-1}).ok();
#elif defined(MISUSE_LOAD_RAW_FIELD_OUTSIDE_A_FRAME)
    dizarev::ArchiveLoad view;
    return view.load<Plain>().ok();
#elif defined(MISUSE_FIELD_WITHOUT_A_MAPPING)
    auto archive = makeArchive();
    return archive.save(Odd{1, 2.0L}).ok();
#elif defined(MISUSE_LOAD_FIELD_WITHOUT_A_MAPPING)
    dizarev::ArchiveLoad view;
    return view.load<Odd>().ok();
#endif
}

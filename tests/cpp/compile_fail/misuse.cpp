// Each MISUSE_* below is a mistake that must not compile: a view that would
// dangle, a type with no element, a C++ older than 20. misuse_compiles.cmake
// compiles this file once per mistake and expects the compiler to refuse it
// with the message that names it; MISUSE_NONE must compile.
#include <cstdint>
#include <vector>

#include "dizarev.hpp"

[[maybe_unused]] static std::vector<uint8_t> archiveBytes() { return {0x15, 0xDA, 0xA3, 0xBA}; }
[[maybe_unused]] static dizarev::ArchiveSave makeArchive() { return dizarev::ArchiveSave::create().value(); }

int main() {
#if defined(MISUSE_NONE)
    auto file = dizarev::loadArchive("a.arc");
    const std::vector<uint8_t> bytes = archiveBytes();
    auto archive = makeArchive();
    auto views = dizarev::ArchiveLoad::over(bytes).ok() && dizarev::ArchiveLoad::over(archive).ok();
    return file.ok() && views ? file->view().position() : 1;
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
#endif
}

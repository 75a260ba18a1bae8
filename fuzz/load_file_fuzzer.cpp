// Arbitrary bytes as a file: load it, verify what was read, walk it; and
// through loadArchive, whose verified view loads as an unverified one.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "walk.hpp"

namespace {

// One file per process, in a private directory, rewritten for every input.
struct Scratch {
    std::filesystem::path dir;
    std::filesystem::path file;
    std::basic_string<qarca_TCHAR> path16;  // the library's path units
    Scratch() {
        std::random_device random;
        std::error_code error;
        do {
            dir = std::filesystem::temp_directory_path() / ("dizarev-fuzz-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(dir, error) && !error);
        if (error) std::abort();
        file = dir / "input.arc";
#ifdef _WIN32
        path16 = file.native();
#else
        path16 = file.u16string();
#endif
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (size > (1u << 20)) return 0;
    {
        std::ofstream out(scratch.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }

    qstd_vector8 bytes;
    qstd_vector8_construct(&bytes, 0);
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    const int32_t status = qarca_archiveLoad_loadFilename(&view, &bytes, scratch.path16.c_str());
    int32_t loaded = 0;
    qstd_vector8_getSize(&bytes, &loaded);
    fuzzing::check(status != 0 || static_cast<size_t>(loaded) == size, "a loaded file is whole");
    const uint8_t* first = nullptr;
    qstd_vector8_getBeginConst(&bytes, &first);
    int32_t bad = 0;
    if (status == 0 && qarca_archiveLoad_verifyBuffer(first, loaded, &bad) == 0) fuzzing::walkArchive(first, loaded);
    qstd_vector8_destruct(&bytes);

    if (auto file = dizarev::loadArchive(scratch.file)) {
        fuzzing::ViewWalk verified;
        verified.archive(file->view());
        fuzzing::ViewWalk unverified;
        unverified.archive(dizarev::ArchiveLoad::over(file->bytes().span().value(), dizarev::unverified).value());
        fuzzing::check(verified.statuses == unverified.statuses, "a loaded file's view loads as an unverified one");
    }
    return 0;
}

// Arbitrary bytes as a file: load it, verify what was read, walk it; and
// read it element by element through the file reader, which must hand out
// the elements that verification accepts and stop where it refuses; and
// through loadArchive, whose verified view loads as an unverified one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    // create_directory returns false without an error when the name is already taken, so the loop
    // draws another number. A real error ends the loop too, and then aborts.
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
    // The error_code overload reports a failed removal instead of throwing, which from a
    // destructor would end the process.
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
        // The enclosing block closes the stream, which flushes the bytes to disk before the loads
        // below open the file.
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
    // A failed load passes its own status on, so the walk below runs only over bytes that were
    // both loaded and verified.
    const int32_t verified = status == 0 ? qarca_archiveLoad_verifyBuffer(first, loaded, &bad) : status;
    if (verified == 0) fuzzing::walkArchive(first, loaded);

    qarca_archiveFileLoad reader;
    qarca_archiveFileLoad_construct(&reader);
    int32_t read = qarca_archiveFileLoad_openFilename(&reader, scratch.path16.c_str());
    // The reader may refuse at opening only for a file that is not an archive, and exactly when
    // the load does; after any other load status it must still open with 0.
    fuzzing::check(read == (status == qarca_bufferNotArchive ? qarca_bufferNotArchive : 0),
                   "the reader opens what the load loads");
    int64_t at = 0;
    int64_t expected = 0;
    while (read == 0) {
        qarca_archiveObjectLoad element;
        read = qarca_archiveFileLoad_popFrontArchiveObjectLoad(&reader, &element, &at);
        if (read != 0) break;
        fuzzing::check(at == expected, "elements follow one another");
        // Positions count from the first element, so the four bytes of magic are added to reach
        // the same place in the loaded file.
        fuzzing::check(std::memcmp(element.begin, first + 4 + at, 8) == 0, "the element is the file's");
        fuzzing::onElementBytes(element);
        const uint8_t* word = element.begin + 4;  // the length word, little-endian
        // The length counts from the element's own start, header included: an element at 0 with
        // length bytes 0C 00 00 00 puts the next one at 12. The casts to uint32_t keep the shift
        // by 24 out of signed int.
        expected = at + (uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24);
    }
    if (status == 0) {
        fuzzing::check(read == (verified == 0 ? qarca_endOfData : verified), "the reader ends as verification does");
        // The last pop, the one that failed, also sets the position: a sound 16-byte file ends at
        // 12, a damaged one where verification put its fault.
        fuzzing::check(at == (verified == 0 ? loaded - 4 : bad), "at the same position");
    }
    qarca_archiveFileLoad_destruct(&reader);
    qstd_vector8_destruct(&bytes);

    if (auto file = dizarev::loadArchive(scratch.file)) {
        // Each view gets its own walk, so that the two lists of statuses can be compared whole.
        fuzzing::ViewWalk checkedFirst;
        checkedFirst.archive(file->view());
        fuzzing::ViewWalk unverified;
        unverified.archive(dizarev::ArchiveLoad::over(file->bytes().span().value(), dizarev::unverified).value());
        fuzzing::check(checkedFirst.statuses == unverified.statuses, "a loaded file's view loads as an unverified one");
    }
    return 0;
}

// Arbitrary bytes as a file: load it, verify what was read, walk it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "walk.hpp"

namespace {

// One file per process, in a private directory, rewritten for every input.
struct Scratch {
    std::string path;
    std::u16string path16;
    Scratch() {
        char dir[] = "/tmp/dizarev-fuzz-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        path = std::string(dir) + "/input.arc";
        path16.assign(path.begin(), path.end());
    }
    ~Scratch() {
        unlink(path.c_str());
        rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (size > (1u << 20)) return 0;
    FILE* f = std::fopen(scratch.path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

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
    return 0;
}

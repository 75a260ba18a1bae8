// Writes the golden archives of golden_cases, and the `dizarev dump --json`
// of each, into a folder: make_golden DIR. It was run once to make the
// committed files; a file that exists is never overwritten, so running it
// again adds only archives new to the table. The tests never run it.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dump.hpp"
#include "golden_cases.hpp"
#include "dizarev.hpp"

namespace {

bool writeNew(const std::filesystem::path& path, const char* bytes, size_t size) {
    if (std::filesystem::exists(path)) {
        std::printf("kept %s\n", path.string().c_str());
        return true;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes, static_cast<std::streamsize>(size));
    std::printf("wrote %s\n", path.string().c_str());
    return out.good();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_golden DIR\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const golden::Archive& archive : golden::archives()) {
        // Written by the C interface, into a handle of its own.
        qarca_archiveSave save;
        std::vector<uint8_t> bytes;
        std::string json;
        if (qarca_archiveSave_construct(&save) < 0) return 1;
        const uint8_t* first = nullptr;
        int32_t size = 0;
        if (golden::writeAll(archive, &save) >= 0 && qarca_archiveSave_getBuffer(&save, &first, &size) >= 0)
            bytes.assign(first, first + size);
        qarca_archiveSave_destruct(&save);
        if (bytes.empty() || dizarev::cli::dumpToString(bytes, dizarev::cli::Form{true, false}, json) < 0) {
            std::fprintf(stderr, "make_golden: %s could not be written\n", archive.name.c_str());
            return 1;
        }
        if (!writeNew(folder / (archive.name + ".arc"), reinterpret_cast<const char*>(bytes.data()), bytes.size()) ||
            !writeNew(folder / (archive.name + ".json"), json.data(), json.size()))
            return 1;
    }
    return 0;
}

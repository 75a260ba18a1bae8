// The archives that bench/tool.sh runs the dizarev tool over:
//   many.arc  64 MiB of a million small elements of every kind (scalars,
//             compounds, short vectors), about 67 bytes each
//   vector.arc one qstd_vector8 of 64 MiB of pseudo-random bytes
//   tool_archives FOLDER
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dizarev.hpp"

namespace {

// The C archive's bytes stored through the C++ face (one copy, then the store).
bool store(const qarca_archiveSave& written, const std::filesystem::path& path) {
    const auto archive = dizarev::ArchiveSave::copyOf(written);
    const dizarev::Status stored = archive ? archive->store(path) : archive.status();
    if (!stored) {
        std::fprintf(stderr, "tool_archives: %s: %s\n", path.string().c_str(), stored.name());
        return false;
    }
    return true;
}

// Copies the values into the library's vector type V and passes its handle to the matching save
// function. If the copy fails, its status code is returned through the same int32_t, so callers
// test one result for both steps.
template <class V, class E>
int32_t saveVector(qarca_archiveSave* archive, const std::vector<E>& values,
                   int32_t (*save)(qarca_archiveSave*, const V*)) {
    auto vector = dizarev::BasicVector<V>::from(values);
    return vector ? save(archive, vector->handle()) : vector.status().code();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_archives FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };

    // Written through the C interface, into handles of its own.
    qarca_archiveSave many;
    if (qarca_archiveSave_construct(&many) < 0) return 1;
    qarca_archiveSave* archive = &many;
    int32_t status = 0;
    // Eight elements a round, 537 bytes: a million elements make 64 MiB.
    for (int round = 0; round < 125000 && status >= 0; ++round) {
        const q_UInt32 count = next();
        const double value = static_cast<double>(next()) / 7.0;
        const qstd_rectD box{value, -value, value * 2, value / 3};
        const qstd_pair32 pair{static_cast<int32_t>(next()), round};
        const q_Bool flag = round & 1;
        std::vector<int32_t> ints(22);
        for (int32_t& i : ints) i = static_cast<int32_t>(next() % 100000);
        std::vector<double> doubles(20);
        for (double& d : doubles) d = static_cast<double>(next() % 1000) / 8.0;
        std::vector<char32_t> text(40);
        for (char32_t& c : text) c = static_cast<char32_t>(0x41 + next() % 26);
        status = qarca_archiveSave_byValue_q_UInt32(archive, &count);
        if (status >= 0) status = qarca_archiveSave_byValue_double(archive, &value);
        if (status >= 0) status = qarca_archiveSave_byValue_qstd_rectD(archive, &box);
        if (status >= 0) status = qarca_archiveSave_byValue_qstd_pair32(archive, &pair);
        if (status >= 0) status = qarca_archiveSave_byValue_q_Bool(archive, &flag);
        if (status >= 0) status = saveVector(archive, ints, qarca_archiveSave_byValue_qstd_vector32s);
        if (status >= 0) status = saveVector(archive, doubles, qarca_archiveSave_byValue_qstd_vectord);
        if (status >= 0) status = saveVector(archive, text, qarca_archiveSave_byValue_qstd_vectorChar32);
    }
    const bool stored = status >= 0 && store(many, folder / "many.arc");
    qarca_archiveSave_destruct(&many);
    if (!stored) return 1;

    qarca_archiveSave one;
    if (qarca_archiveSave_construct(&one) < 0) return 1;
    std::vector<uint8_t> bytes(64u << 20);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(next() >> 24);
    status = saveVector(&one, bytes, qarca_archiveSave_byValue_qstd_vector8);
    const bool storedOne = status >= 0 && store(one, folder / "vector.arc");
    qarca_archiveSave_destruct(&one);
    return storedOne ? 0 : 1;
}

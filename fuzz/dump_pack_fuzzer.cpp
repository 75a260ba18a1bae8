// Arbitrary bytes through the dizarev tool. An archive that verifies is
// dumped, as lines and as JSON, and the JSON packed again must give back
// exactly its bytes. Any other input is explained as check explains it and
// then, taken as JSON, packed: pack may refuse it, but what it accepts
// verifies.
#include <algorithm>
#include <cstdint>
#include <string>
#include <sstream>
#include <string_view>
#include <vector>

#include "archive_walk.hpp"
#include "dump.hpp"
#include "pack.hpp"
#include "walk.hpp"

namespace cli = ::dizarev::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy of exactly the input's size, so that a read past it is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    const cli::Verdict verdict = cli::verifyArchive(bytes);
    // Dumped as lines, whole or cut short, and as JSON: up to the fault, if any.
    std::string printed[3];
    for (int form = 0; form < 3 && !verdict.atMagic; ++form) {
        std::ostringstream out;
        cli::Sink sink(out);
        const int32_t end = verdict.sound() ? static_cast<int32_t>(bytes.size() - 4) : static_cast<int32_t>(verdict.position);
        fuzzing::check(cli::dumpElements(bytes, end, verdict.sound(), cli::Form{form == 2, form == 1}, sink) >= 0 &&
                           sink.flush(),
                       "dump of the elements before any fault");
        printed[form] = out.str();
    }
    if (verdict.sound()) {
        fuzzing::check(!printed[0].empty() && !printed[1].empty(), "text of a sound archive");
        cli::ArchiveBuffer packed;
        fuzzing::check(packed.made() && !cli::pack(printed[2], packed), "pack of dump's JSON");
        const auto again = packed.bytes();
        fuzzing::check(again && std::equal(again->begin(), again->end(), bytes.begin(), bytes.end()),
                       "dump then pack gives the bytes back");
    } else {
        fuzzing::check(!verdict.describe().empty(), "a refused archive is explained");
        cli::ArchiveBuffer packed;
        fuzzing::check(packed.made().ok(), "an archive to pack into");
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!cli::pack(text, packed)) {
            const auto made = packed.bytes();
            fuzzing::check(made && cli::verifyArchive(*made).sound(), "pack's archive verifies");
        }
    }
    return 0;
}

// The dizarev command line: dump, check and pack over the library.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace dizarev::cli {

// Exit statuses.
inline constexpr int kSound = 0;    // every archive is sound, the work is done
inline constexpr int kUnsound = 1;  // an archive, or pack's input, is not sound
inline constexpr int kUsage = 2;    // a usage error, or a file that cannot be read or written

// Runs the command line argv[0..argc) with "-" meaning in or out.
int run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

// Everything from a file, or from in for "-". failure holds the system's
// reason when it cannot be read, and is empty otherwise.
struct Input {
    std::vector<uint8_t> bytes;
    std::string failure;
};
Input readInput(const std::string& name, std::istream& in);

}  // namespace dizarev::cli

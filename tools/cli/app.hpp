// The dizarev command line: dump, check and pack over the library.
#pragma once

#include <iosfwd>

namespace dizarev::cli {

// Exit statuses.
inline constexpr int kSound = 0;    // every archive is sound, the work is done
inline constexpr int kUnsound = 1;  // an archive, or pack's input, is not sound
inline constexpr int kUsage = 2;    // a usage error, or a file that cannot be read or written

// Runs the command line argv[0..argc) with "-" meaning in or out. When in
// is std::cin, standard input's size is measured first where it is a file.
int run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace dizarev::cli

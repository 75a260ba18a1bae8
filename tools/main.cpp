// dizarev: dump, check and pack archive files (tools/cli holds the work).
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/app.hpp"

int main(int argc, char** argv) {
#ifdef _WIN32
    // Archives are bytes: no newline translation on the standard streams.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    return dizarev::cli::run(argc, argv, std::cin, std::cout, std::cerr);
}

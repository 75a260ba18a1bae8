// Reading a whole file: one implementation per platform (posix_read.cpp,
// windows_read.cpp).
#pragma once

#include <cstdint>

#include "dizarev_types.h"
#include "os/path.hpp"
#include "os/posix_io.hpp"
#include "os/windows_io.hpp"

namespace dizarev::file {

// A file opened for reading, closed when it goes.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    bool open(const CallerPath& path);
    // The bytes a regular file holds, or -1: anything else (a directory, a
    // pipe, a device) has no size to trust.
    int64_t measure() const;
    // Reads until count bytes have arrived or the file has no more; how many arrived.
    int64_t read(uint8_t* into, int64_t count);
    // The file, no longer closed when this goes.
#ifdef _WIN32
    HANDLE release() { return file_.release(); }
#else
    int release() { return fd_.release(); }
#endif

private:
#ifdef _WIN32
    Handle file_;
#else
    Descriptor fd_;
#endif
};

}  // namespace dizarev::file

// Putting an archive's bytes into a file: one implementation per platform
// (posix_replace.cpp, windows_replace.cpp).
#pragma once

#include <cstdint>

#include "dizarev_types.h"
#include "os/path.hpp"

namespace dizarev::file {

// 0, qarca_fileOpenFailed or qarca_fileWriteIncomplete.
int32_t replaceContent(const CallerPath& path, const uint8_t* bytes, int32_t size);

// Where the failure-injection build of the store calls
// dizarev_fileStoreStage(stage), when a test defines it (and, on Windows,
// exports it from the program), so that the test can change the file system
// under a store that is under way.
enum class StoreStage : int {
    opened = 1,          // the path is open, nothing else has happened
    beforeExchange = 2,  // the temporary is whole and synced, about to take the name (on Windows, the
                         // file's own handle closed, which kept its name from changing)
    checked = 3,         // POSIX: in the store's turn, the name found to hold the opened file, about
                         // to be exchanged (what a rename by anyone else may still come before)
};

}  // namespace dizarev::file

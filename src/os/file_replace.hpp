// Putting an archive's bytes into a file: one implementation per platform
// (posix_replace.cpp, windows_replace.cpp). The store and the file writer
// take the same steps: open (the road is decided there), write, commit.
#pragma once

#include <cstdint>
#include <new>

#include "dizarev_types.h"
#include "os/path.hpp"

namespace dizarev::file {

// 0, qarca_fileOpenFailed or qarca_fileWriteIncomplete.
int32_t replaceContent(const CallerPath& path, const uint8_t* bytes, int32_t size);

// How an output reaches its file, decided when it is opened: a synced
// temporary that takes the name whole at the commit; the file itself, cut
// at the open and written in place; or a stream (a pipe, a device, a file
// reached through a descriptor), written as the bytes come.
enum class Road : int32_t { whole = 0, inPlace = 1, stream = 2 };

// The archive's bytes as a commit may need them again, for a file that
// turns out to be written in place only at the exchange: in memory (the
// store's), or read back from the temporary that holds them (the writer's),
// a scratch block at a time.
struct Source {
    const uint8_t* bytes = nullptr;  // null: in the temporary
    int64_t size = 0;
    uint8_t* scratch = nullptr;
    int64_t scratchSize = 0;
};

// An archive file being written by the file writer: the store's steps, one
// at a time, with the memory the writer gives it.
class Output;

// Opens path and decides its road: 0, qarca_fileOpenFailed (nothing
// created), qarca_fileWriteIncomplete, or a failure of the memory service.
// *output is null unless it succeeds.
int32_t openOutput(const CallerPath& path, Output** output);
Road roadOf(const Output& output);
// Writes the bytes on: 0 or qarca_fileWriteIncomplete (a file-size limit
// that the bytes would pass included).
int32_t writeOutput(Output& output, const uint8_t* bytes, int64_t size);
// Synced, then the name exchanged (or, in place, synced and closed); where
// the road turns in place at the exchange, the bytes are copied from the
// temporary through scratch. 0 or qarca_fileWriteIncomplete.
int32_t commitOutput(Output& output, uint8_t* scratch, int64_t scratchSize);
// Gives it up, if not committed (the temporary removed, the old file as it
// was), closes all it holds and frees it: the status of the release.
int32_t closeOutput(Output* output);

// The platform's Output, in memory from the library's memory service.
template <class T>
int32_t makeOutput(const CallerPath& path, T** output) {
    *output = nullptr;
    void* block = nullptr;
    int32_t status = qsys_memory_alloc_internal(static_cast<int64_t>(sizeof(T)), &block);
    if (status < 0) return status;
    T* made = new (block) T;
    status = made->open(path, -1);
    if (status < 0) {
        made->~T();
        qsys_memory_free_internal(block);
        return status;
    }
    *output = made;
    return status;
}

template <class T>
int32_t destroyOutput(T* output) {
    if (output == nullptr) return 0;
    output->~T();
    return qsys_memory_free_internal(output);
}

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

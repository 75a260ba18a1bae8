// Files and pipes read as streams, a piece at a time: one implementation
// per platform (posix_stream.cpp, windows_stream.cpp). A file is held as an
// intptr_t, the descriptor or HANDLE, so that the reader's handle has one
// layout everywhere.
#pragma once

#include <cstdint>

#include "dizarev_archive_file_load.h"
#include "os/path.hpp"

namespace dizarev::file {

inline constexpr intptr_t kNoFile = -1;

// Opens path for reading as a stream: a FIFO or a device is read waiting
// for bytes, though opening it never waits. kNoFile when it cannot be opened.
intptr_t openStream(const CallerPath& path);
// The caller's file as the reader holds it.
intptr_t fromNative(qarca_nativeFile file);
// The bytes a regular file holds past where it stands, or -1 for anything
// else (a stream has no size to trust).
int64_t measureStream(intptr_t file);
// Reads into into[0..room) until at least `wanted` bytes have arrived or the
// stream ends: how many arrived, or -1 when a read failed.
int64_t readStream(intptr_t file, uint8_t* into, int64_t wanted, int64_t room);
void closeStream(intptr_t file);

}  // namespace dizarev::file

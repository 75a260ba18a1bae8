// Windows: files and pipes read as streams.
#ifdef _WIN32

#include "os/file_read.hpp"
#include "os/file_stream.hpp"

namespace dizarev::file {

intptr_t openStream(const CallerPath& path) {
    InputFile file;
    if (!file.open(path)) return kNoFile;
    // release() gives the handle up, so it outlives the local InputFile; closeStream ends it.
    return reinterpret_cast<intptr_t>(file.release());
}

intptr_t fromNative(qarca_nativeFile file) { return reinterpret_cast<intptr_t>(file); }

// Bytes left from the current position, or -1 where no such count exists: a pipe, a directory, a
// failed query, or a position past the end.
int64_t measureStream(intptr_t file) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    const auto size =
        static_cast<int64_t>((static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
    LARGE_INTEGER at{};
    // Moving by zero from FILE_CURRENT only reports the position: at 30 in a 100-byte file, the
    // result is 70.
    if (!SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT) || at.QuadPart < 0 || at.QuadPart > size) return -1;
    return size - at.QuadPart;
}

// A pipe whose writer has gone ends the stream, as end of file does.
int64_t readStream(intptr_t file, uint8_t* into, int64_t wanted, int64_t room) {
    const HANDLE handle = reinterpret_cast<HANDLE>(file);
    constexpr int64_t kLargestRead = int64_t{1} << 30;
    int64_t got = 0;
    while (got < wanted) {
        DWORD part = 0;
        // Asks for all the room left, not just wanted, so the result may exceed wanted but never
        // room. The cap keeps the DWORD cast exact: 4 GiB would become 0 and look like the end.
        const int64_t asked = room - got < kLargestRead ? room - got : kLargestRead;
        if (!ReadFile(handle, into + got, static_cast<DWORD>(asked), &part, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            // Bytes already read are not reported.
            return -1;
        }
        if (part == 0) break;
        got += part;
    }
    return got;
}

void closeStream(intptr_t file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

}  // namespace dizarev::file

#endif

// Windows: a file opened for reading as a whole.
#ifdef _WIN32

#include "os/file_read.hpp"
#include "os/path.hpp"

namespace dizarev::file {

// Shared every way, so that a reader never stands in a store's way; backup
// semantics let a directory open, to be told apart when it is measured.
bool InputFile::open(const CallerPath& path) {
    WidePath converted;
    const wchar_t* wide = widePath(path, converted);
    if (wide == nullptr) return false;
    file_.handle = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return file_.valid();
}

int64_t InputFile::measure() const {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file_.handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(file_.handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
}

int64_t InputFile::read(uint8_t* into, int64_t count) {
    int64_t got = 0;
    while (got < count) {
        DWORD part = 0;
        if (!ReadFile(file_.handle, into + got, static_cast<DWORD>(count - got), &part, nullptr) || part == 0) break;
        got += part;
    }
    return got;
}

}  // namespace dizarev::file

#endif

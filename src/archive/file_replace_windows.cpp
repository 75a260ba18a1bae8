// Windows: the old file is replaced only by a complete, flushed new one. The
// archive goes to a temporary beside the file, which takes over the old
// file's attributes and ACL and then its name, so a failure at any point
// leaves the path holding the old archive or the new one, whole.
//
// The name changes hands in one rename (MoveFileExW), which nothing can cut
// in half. A rename cannot go over a file that someone holds open, though,
// even one who shares deletion, as this library's load does: then
// ReplaceFileW, which moves the old file aside first, does the swap. A holder
// who does not share deletion refuses both; the swap is tried again for a
// moment, then given up with the old file whole.
//
// What a swap would lose is written in place, as the C runtime would write
// it: a device (NUL, a port) and a file with more than one hard link.
#include "archive/file_path.hpp"
#include "archive/file_replace.hpp"

#include <aclapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

namespace dizarev::file {

namespace {

// ".<16 hex digits>.tmp"; one component of a path holds at most 255 units.
constexpr size_t kSuffixUnits = 1 + 16 + 4;
constexpr size_t kMostComponentUnits = 255;

// A swap refused because another process holds the file (a reader that does
// not share deletion, a scanner) is tried again, briefly, with longer pauses.
constexpr int kSwapAttempts = 10;
constexpr DWORD kSwapPauseMilliseconds = 10;

// Attributes that the new file takes over from the old one. A read-only file
// is never replaced, and the new file is marked for backup as any written one.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct Free {
    void operator()(void* memory) const { std::free(memory); }
};
struct LocalRelease {
    void operator()(void* memory) const { LocalFree(memory); }
};
// Paths are held on the heap without exceptions: null when there is no room.
using Text = std::unique_ptr<wchar_t[], Free>;
using Security = std::unique_ptr<void, LocalRelease>;

Text allocateText(size_t units) { return Text(static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)))); }

// What the path names now, and so how the archive gets there.
enum class Way { create, replace, inPlace, refuse };

struct Target {
    Way way = Way::refuse;
    bool disk = true;  // a device is written in place, and not flushed
    Text replaced;     // the file a replacement swaps out, links resolved
    DWORD attributes = 0;
    FILETIME created{};
    Security security;  // its DACL, when it could be read
};

// The file itself at the end of any links, as an absolute path.
Text finalPath(HANDLE file) {
    const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (needed == 0) return nullptr;
    Text path = allocateText(needed);
    if (path == nullptr) return nullptr;
    const DWORD length = GetFinalPathNameByHandleW(file, path.get(), needed, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= needed) return nullptr;
    return path;
}

Security daclOf(HANDLE file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return nullptr;
    return Security(descriptor);
}

// Looking needs no access to the data and meets no sharing rule; a directory
// opens only with backup semantics. The handle is closed again before the
// swap, which it would stand in the way of.
Target inspect(const wchar_t* path) {
    Target target;
    const Handle file(CreateFileW(path, FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        // A link whose target is missing is left alone, not made a plain file.
        const bool missing = GetLastError() == ERROR_FILE_NOT_FOUND;
        const DWORD attributes = GetFileAttributesW(path);
        const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (missing && !link) target.way = Way::create;
        return target;
    }
    if (GetFileType(file.handle) != FILE_TYPE_DISK) {
        target.way = Way::inPlace;
        target.disk = false;
        return target;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.handle, &information)) return target;
    // A directory is no archive; a read-only file is not replaced, as the C runtime would not open it.
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return target;
    if (information.nNumberOfLinks > 1) {
        target.way = Way::inPlace;
        return target;
    }
    target.replaced = finalPath(file.handle);
    if (target.replaced != nullptr) target.way = Way::replace;
    target.attributes = information.dwFileAttributes;
    target.created = information.ftCreationTime;
    target.security = daclOf(file.handle);
    return target;
}

// Differs from call to call and from process to process; the exclusive
// create, not the name, is what keeps two stores apart.
uint64_t freshSalt() {
    static volatile LONG64 calls = 0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    uint64_t x = static_cast<uint64_t>(InterlockedIncrement64(&calls)) * 0x9E3779B97F4A7C15u;
    x ^= (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^ static_cast<uint64_t>(now.QuadPart);
    x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9u;
    return x ^ (x >> 29);
}

void writeSuffix(wchar_t* out, uint64_t salt) {
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    *out++ = L'.';
    for (int shift = 60; shift >= 0; shift -= 4) *out++ = kDigits[(salt >> shift) & 15u];
    std::wmemcpy(out, L".tmp", 5);
}

// A temporary file beside the target, deleted when it goes unless it has
// taken the target's place.
struct Temporary {
    Text name;
    Handle file;
    bool placed = false;
    ~Temporary() {
        if (file.valid()) CloseHandle(file.release());
        if (name != nullptr && !placed) DeleteFileW(name.get());
    }
};

// "<path>.<16 hex digits>.tmp", the last component cut where it would grow
// too long (never inside a surrogate pair).
bool createTemporary(const wchar_t* path, Temporary& temporary) {
    const size_t length = std::wcslen(path);
    size_t component = length;
    while (component > 0 && path[component - 1] != L'\\' && path[component - 1] != L'/' && path[component - 1] != L':')
        --component;
    size_t keep = length;
    if (length - component > kMostComponentUnits - kSuffixUnits) {
        keep = component + (kMostComponentUnits - kSuffixUnits);
        if (path[keep] >= 0xDC00 && path[keep] <= 0xDFFF) --keep;
    }
    temporary.name = allocateText(keep + kSuffixUnits + 1);
    if (temporary.name == nullptr) return false;
    wchar_t* name = temporary.name.get();
    std::wmemcpy(name, path, keep);
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        writeSuffix(name + keep, freshSalt());
        temporary.file.handle = CreateFileW(name, GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temporary.file.valid()) return true;
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    temporary.name = nullptr;  // nothing was created under it
    return false;
}

// WriteFile may take less than it is given (a full disk does that); a write
// that takes nothing, or fails, ends it.
bool writeAll(HANDLE file, const uint8_t* bytes, int32_t size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= static_cast<int32_t>(written);
    }
    return true;
}

bool sameDacl(const Security& a, const Security& b) {
    BOOL presentA = FALSE, presentB = FALSE, defaultedA = FALSE, defaultedB = FALSE;
    PACL daclA = nullptr, daclB = nullptr;
    SECURITY_DESCRIPTOR_CONTROL controlA = 0, controlB = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorDacl(a.get(), &presentA, &daclA, &defaultedA) ||
        !GetSecurityDescriptorDacl(b.get(), &presentB, &daclB, &defaultedB) ||
        !GetSecurityDescriptorControl(a.get(), &controlA, &revision) ||
        !GetSecurityDescriptorControl(b.get(), &controlB, &revision))
        return false;
    if (presentA != presentB || (controlA & SE_DACL_PROTECTED) != (controlB & SE_DACL_PROTECTED)) return false;
    if (daclA == nullptr || daclB == nullptr) return daclA == daclB;
    return daclA->AclSize == daclB->AclSize && std::memcmp(daclA, daclB, daclA->AclSize) == 0;
}

// The old file's attributes, creation time and DACL go to the new one. Its
// DACL is set only where it differs from the one the new file was given: in
// the same directory that is where the old file had entries of its own.
bool carryOver(const Target& target, HANDLE file) {
    FILE_BASIC_INFO basic{};  // zeros leave times and attributes as they are
    basic.CreationTime.LowPart = target.created.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(target.created.dwHighDateTime);
    if ((target.attributes & kKeptAttributes) != 0)
        basic.FileAttributes = (target.attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return false;
    if (target.security == nullptr) return true;
    const Security given = daclOf(file);
    if (given != nullptr && sameDacl(target.security, given)) return true;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorDacl(target.security.get(), &present, &dacl, &defaulted) ||
        !GetSecurityDescriptorControl(target.security.get(), &control, &revision))
        return false;
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

bool heldByAnother(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Whether everyone holding the file shares its deletion, so that it may be moved aside.
bool movableAside(const wchar_t* path) {
    const Handle probe(CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return probe.valid();
}

// The closed temporary takes the target's name.
int32_t swapIn(const wchar_t* destination, const Target& target, Temporary& temporary) {
    const wchar_t* name = temporary.name.get();
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(name, destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            temporary.placed = true;
            return 0;
        }
        DWORD error = GetLastError();
        if (target.way == Way::replace && heldByAnother(error) && movableAside(destination)) {
            if (ReplaceFileW(destination, name, nullptr, 0, nullptr, nullptr)) {
                temporary.placed = true;
                return 0;
            }
            error = GetLastError();
            // Without a backup name this says the old file may be gone and the
            // new one, whole, still under its temporary name: it goes in place,
            // or stays where it is as the only copy there is.
            if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && GetFileAttributesW(destination) == INVALID_FILE_ATTRIBUTES) {
                temporary.placed = true;
                return MoveFileExW(name, destination, MOVEFILE_WRITE_THROUGH) ? 0 : qarca_fileWriteIncomplete;
            }
        }
        if (!heldByAnother(error) || attempt == kSwapAttempts) return qarca_fileWriteIncomplete;
        Sleep(kSwapPauseMilliseconds * static_cast<DWORD>(attempt));
    }
}

// As the C runtime's "wb" writes: truncated, then written.
int32_t writeInPlace(const wchar_t* path, const Target& target, const uint8_t* bytes, int32_t size) {
    Handle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            target.disk ? TRUNCATE_EXISTING : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return qarca_fileOpenFailed;
    if (!writeAll(file.handle, bytes, size)) return qarca_fileWriteIncomplete;
    // A device has nothing to flush, and may say so.
    if (target.disk && !FlushFileBuffers(file.handle)) return qarca_fileWriteIncomplete;
    return CloseHandle(file.release()) ? 0 : qarca_fileWriteIncomplete;
}

}  // namespace

int32_t replaceContent(const qarca_TCHAR* callerPath, const uint8_t* bytes, int32_t size) {
    const wchar_t* path = widePath(callerPath);
    if (path == nullptr) return qarca_fileOpenFailed;
    const Target target = inspect(path);
    if (target.way == Way::refuse) return qarca_fileOpenFailed;
    if (target.way == Way::inPlace) return writeInPlace(path, target, bytes, size);

    const wchar_t* destination = target.way == Way::replace ? target.replaced.get() : path;
    Temporary temporary;
    if (!createTemporary(destination, temporary)) return qarca_fileOpenFailed;
    const HANDLE file = temporary.file.handle;
    if (!writeAll(file, bytes, size)) return qarca_fileWriteIncomplete;
    if (target.way == Way::replace && !carryOver(target, file)) return qarca_fileWriteIncomplete;
    if (!FlushFileBuffers(file)) return qarca_fileWriteIncomplete;
    if (!CloseHandle(temporary.file.release())) return qarca_fileWriteIncomplete;
    return swapIn(destination, target, temporary);
}

}  // namespace dizarev::file

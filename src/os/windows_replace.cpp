// Windows: the file store's rules in Windows' terms. An existing file is
// opened as _wfopen(path, L"wb") opens it (but not yet cut), so the system
// alone decides whether the caller may write it; that file, and no other,
// then receives the archive:
//
// - Replaced whole when a new file beside it can be given all the old one
//   has (attributes, creation time, owner, DACL): the archive goes to a
//   temporary that takes these, is flushed, and takes the name in one rename
//   (MoveFileExW), which nothing can cut in half. A rename cannot go over a
//   file that someone holds open, even one who shares deletion, as this
//   library's load does: then ReplaceFileW, which moves the old file aside
//   first, does the swap. A holder who does not share deletion refuses both;
//   the swap is tried again for a moment, then given up, the file as it was.
// - Written in place otherwise: a device (NUL, a pipe), a file with more
//   than one hard link, a file whose owner a new one would not have or whose
//   security the caller may not read or give, a directory the caller cannot
//   create in, and the target of a dangling symbolic link (created as fopen
//   would). Only a refusal (access denied, a privilege not held, a medium
//   that is write-protected) says so: a call that fails in passing (a full
//   disk, no handle or memory left) fails the store with the file as it was.
//
// A missing file is written as a temporary and takes its name only whole.
#include "os/path.hpp"
#include "os/file_replace.hpp"
#include "os/windows_io.hpp"

#include <aclapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

namespace dizarev::file {

namespace {

// The failure-injection build calls the test program's dizarev_fileStoreStage
// (exported by it, if at all: Windows has no weak symbols) at each stage.
void reach([[maybe_unused]] StoreStage stage) {
#ifdef DIZAREV_STORE_HOOK
    using Hook = void (*)(int);
    static const Hook hook = reinterpret_cast<Hook>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "dizarev_fileStoreStage")));
    if (hook != nullptr) hook(static_cast<int>(stage));
#endif
}

// ".<16 hex digits>.tmp"; one component of a path holds at most 255 units.
constexpr size_t kSuffixUnits = 1 + 16 + 4;
constexpr size_t kMostComponentUnits = 255;

// A swap refused because another process holds the file (a reader that does
// not share deletion, a scanner) is tried again, briefly, with longer pauses.
constexpr int kSwapAttempts = 10;
constexpr DWORD kSwapPauseMilliseconds = 10;

// Attributes that the new file takes over from the old one: a read-only one
// cannot be opened for writing, and the new file is marked for backup as any
// written one is.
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

// How a step towards a replacement ended: the way is open; the file cannot
// be replaced whole by its nature (it is then written in place); or a call
// failed in passing, and the store fails with the file as it was.
enum class Way { open, inPlace, failed };

// The last error, as a refusal by nature or a passing failure.
Way refusedOrFailed() {
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_WRITE_PROTECT ||
                   error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION
               ? Way::inPlace
               : Way::failed;
}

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

// The owner and DACL of an open file; null when they cannot be read, with
// the reason as the last error.
Security securityOf(HANDLE file) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    return Security(descriptor);
}

// What a replacement must give the new file.
struct Old {
    Text path;  // links resolved
    DWORD attributes = 0;
    FILETIME created{};
    Security security;
};

// Reading the security needs an open of its own: the caller may write the
// file without being allowed to read its ACL, and then it is written in place.
Way describe(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information, Old& old) {
    old = Old{finalPath(file), information.dwFileAttributes, information.ftCreationTime, nullptr};
    if (old.path == nullptr) return refusedOrFailed();
    const Handle reader(CreateFileW(old.path.get(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    if (!reader.valid()) return refusedOrFailed();
    old.security = securityOf(reader.handle);
    return old.security != nullptr ? Way::open : refusedOrFailed();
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
    ~Temporary() { remove(); }
    // Closes and deletes it; false when it cannot be deleted.
    bool remove() {
        if (file.valid()) CloseHandle(file.release());
        if (name == nullptr || placed) return true;
        const bool removed = DeleteFileW(name.get()) != 0;
        name = nullptr;
        return removed;
    }
};

// "<path>.<16 hex digits>.tmp", the last component cut where it would grow
// too long (never inside a surrogate pair). A directory the caller may not
// create in keeps the file from being replaced; nothing exists then.
Way createTemporary(const wchar_t* path, Temporary& temporary) {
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
    if (temporary.name == nullptr) return Way::failed;
    wchar_t* name = temporary.name.get();
    std::wmemcpy(name, path, keep);
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        writeSuffix(name + keep, freshSalt());
        temporary.file.handle = CreateFileW(name, GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temporary.file.valid()) return Way::open;
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    const Way way = GetLastError() == ERROR_FILE_EXISTS ? Way::failed : refusedOrFailed();
    temporary.name = nullptr;  // nothing was created under it
    return way;
}

// WriteFile may take less than it is given (a full disk does that); a write
// that takes nothing, or fails, ends it.
bool writeAll(HANDLE file, const uint8_t* bytes, int64_t size) {
    constexpr int64_t kMostPerWrite = int64_t{1} << 30;
    while (size > 0) {
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(size < kMostPerWrite ? size : kMostPerWrite);
        if (!WriteFile(file, bytes, wanted, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= static_cast<int64_t>(written);
    }
    return true;
}


bool writeSource(HANDLE to, const Source& source, const wchar_t* from) {
    if (source.bytes != nullptr) return writeAll(to, source.bytes, source.size);
    if (from == nullptr || source.scratchSize <= 0) return false;
    const Handle reader(CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!reader.valid()) return false;
    for (int64_t left = source.size; left > 0;) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(left < source.scratchSize ? left : source.scratchSize);
        if (!ReadFile(reader.handle, source.scratch, wanted, &got, nullptr) || got == 0 ||
            !writeAll(to, source.scratch, got))
            return false;
        left -= got;
    }
    return true;
}

struct Dacl {
    BOOL present = FALSE;
    PACL list = nullptr;
    bool protectedFromInheritance = false;
};

bool daclOf(const Security& security, Dacl& dacl) {
    BOOL defaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorDacl(security.get(), &dacl.present, &dacl.list, &defaulted) ||
        !GetSecurityDescriptorControl(security.get(), &control, &revision))
        return false;
    dacl.protectedFromInheritance = (control & SE_DACL_PROTECTED) != 0;
    return true;
}

bool sameDacl(const Dacl& a, const Dacl& b) {
    if (a.present != b.present || a.protectedFromInheritance != b.protectedFromInheritance) return false;
    if (a.list == nullptr || b.list == nullptr) return a.list == b.list;
    return a.list->AclSize == b.list->AclSize && std::memcmp(a.list, b.list, a.list->AclSize) == 0;
}

// The old file's attributes, creation time and DACL go to the new one, which
// must have its owner already (another owner only a privileged caller could
// give it). The DACL is set only where it differs from the one the new file
// was given: in the same directory, where the old file had entries of its own.
Way carryOver(const Old& old, HANDLE file) {
    const Security given = securityOf(file);
    if (given == nullptr) return refusedOrFailed();
    PSID oldOwner = nullptr, givenOwner = nullptr;
    BOOL defaulted = FALSE;
    Dacl oldDacl, givenDacl;
    if (!GetSecurityDescriptorOwner(old.security.get(), &oldOwner, &defaulted) ||
        !GetSecurityDescriptorOwner(given.get(), &givenOwner, &defaulted) || oldOwner == nullptr ||
        givenOwner == nullptr || !EqualSid(oldOwner, givenOwner) || !daclOf(old.security, oldDacl) ||
        !daclOf(given, givenDacl))
        return Way::inPlace;
    FILE_BASIC_INFO basic{};  // zeros leave times and attributes as they are
    basic.CreationTime.LowPart = old.created.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(old.created.dwHighDateTime);
    if ((old.attributes & kKeptAttributes) != 0)
        basic.FileAttributes = (old.attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return refusedOrFailed();
    if (sameDacl(oldDacl, givenDacl)) return Way::open;
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | (oldDacl.protectedFromInheritance
                                                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD error = SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, oldDacl.list, nullptr);
    if (error == ERROR_SUCCESS) return Way::open;
    SetLastError(error);
    return refusedOrFailed();
}

bool heldByAnother(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Whether everyone holding the file shares its deletion, so that it may be moved aside.
bool movableAside(const wchar_t* path) {
    const Handle probe(CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    return probe.valid();
}

// The closed temporary takes the name; replacing says an old file holds it.
int32_t swapIn(const wchar_t* destination, bool replacing, Temporary& temporary) {
    const wchar_t* name = temporary.name.get();
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(name, destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            temporary.placed = true;
            return 0;
        }
        DWORD error = GetLastError();
        if (replacing && heldByAnother(error) && movableAside(destination)) {
            if (ReplaceFileW(destination, name, nullptr, 0, nullptr, nullptr)) {
                temporary.placed = true;
                return 0;
            }
            error = GetLastError();
            // Without a backup name this says the old file may be gone and the
            // new one, whole, still under its temporary name: it goes in place,
            // or stays where it is as the only copy there is. Unless another
            // store has taken the name meanwhile, with a file of its own: then
            // this copy is no one's, and goes.
            if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT && GetFileAttributesW(destination) == INVALID_FILE_ATTRIBUTES) {
                if (MoveFileExW(name, destination, MOVEFILE_WRITE_THROUGH)) {
                    temporary.placed = true;
                    return 0;
                }
                const DWORD moveError = GetLastError();
                temporary.placed = moveError != ERROR_ALREADY_EXISTS && moveError != ERROR_FILE_EXISTS;
                return qarca_fileWriteIncomplete;
            }
        }
        if (!heldByAnother(error) || attempt == kSwapAttempts) return qarca_fileWriteIncomplete;
        Sleep(kSwapPauseMilliseconds * static_cast<DWORD>(attempt));
    }
}

// A file as the file system knows it, whatever its names.
struct Identity {
    DWORD volume = 0;
    uint64_t index = 0;
};

Identity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// Whether the path leads to the file: not (inPlace) when it leads elsewhere
// or nowhere; failed when that cannot be known.
Way namesFile(const wchar_t* path, const Identity& file) {
    const Handle named(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!named.valid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Way::inPlace : Way::failed;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(named.handle, &information)) return Way::failed;
    const Identity found = identityOf(information);
    return found.volume == file.volume && found.index == file.index ? Way::open : Way::inPlace;
}

// An index names a file only while the file exists: once it has gone, the
// file system may give its index to a new file, anywhere on the volume (Wine's
// indexes are inode numbers, which Linux hands out again at once). A file
// found by the index is the opened one only if it also still has the times
// and the size that the opened one had: a rename, or a change of attributes,
// keeps those.
bool sameFile(HANDLE found, const BY_HANDLE_FILE_INFORMATION& opened) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(found, &information)) return false;
    const Identity a = identityOf(information), b = identityOf(opened);
    return a.volume == b.volume && a.index == b.index &&
           CompareFileTime(&information.ftCreationTime, &opened.ftCreationTime) == 0 &&
           CompareFileTime(&information.ftLastWriteTime, &opened.ftLastWriteTime) == 0 &&
           information.nFileSizeHigh == opened.nFileSizeHigh && information.nFileSizeLow == opened.nFileSizeLow;
}

// The file that was opened, wherever its names went, opened again as fopen
// opened it: open; gone (inPlace) when it has no name left; or failed. What
// the index leads to is looked at first through a handle that stands in no
// one's way, and opened for writing only if it is the opened file.
Way reopen(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& opened, Handle& again) {
    const size_t length = std::wcslen(path) + 1;
    const Text volume = allocateText(length);
    if (volume == nullptr || !GetVolumePathNameW(path, volume.get(), static_cast<DWORD>(length))) return Way::failed;
    const Handle hint(CreateFileW(volume.get(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!hint.valid()) return Way::failed;
    FILE_ID_DESCRIPTOR id{};
    id.dwSize = sizeof id;
    id.Type = FileIdType;
    id.FileId.QuadPart = static_cast<LONGLONG>(identityOf(opened).index);
    // A file deleted, or about to be, is found by no id.
    const auto goneOrFailed = [] {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_PARAMETER ||
                       error == ERROR_ACCESS_DENIED
                   ? Way::inPlace
                   : Way::failed;
    };
    const Handle probe(OpenFileById(hint.handle, &id, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, 0));
    if (!probe.valid()) return goneOrFailed();
    // Another file that took the gone file's index: the opened one is gone.
    if (!sameFile(probe.handle, opened)) return Way::inPlace;
    again.handle = OpenFileById(hint.handle, &id, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, 0);
    if (!again.valid()) return goneOrFailed();
    if (!sameFile(again.handle, opened)) {
        CloseHandle(again.release());
        return Way::inPlace;
    }
    return Way::open;
}

// As the C runtime's "wb" writes, through the file's own handle: cut, then
// written. A device has nothing to cut or flush, and may say so.
bool cut(Handle& file) {
    return SetFilePointerEx(file.handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) && SetEndOfFile(file.handle);
}

int32_t finishInPlace(Handle& file, bool disk) {
    if (disk && !FlushFileBuffers(file.handle)) return qarca_fileWriteIncomplete;
    return CloseHandle(file.release()) ? 0 : qarca_fileWriteIncomplete;
}

int32_t writeInPlace(Handle& file, const Source& source, const wchar_t* from) {
    if (!cut(file) || !writeSource(file.handle, source, from)) return qarca_fileWriteIncomplete;
    return finishInPlace(file, true);
}

// _wfopen's "wb" open, but for its CREATE_ALWAYS: existing files are not cut
// until it is known how they are written, and (unlike CREATE_ALWAYS) a hidden
// or system file is not refused.
HANDLE openAsFopenWould(const wchar_t* path, DWORD disposition) {
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// The store's steps, one at a time: open decides the road (and, to replace
// the file whole, makes the temporary ready), writes go to the temporary or
// through the opened file, and the commit flushes and swaps. Whatever is
// not committed goes with it: the temporary deleted, every handle closed.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Windows has no file-size limit to check first.
    int32_t open(const CallerPath& callerPath, int64_t) {
        const wchar_t* given = widePath(callerPath, converted_);
        if (given == nullptr) return qarca_fileOpenFailed;
        // The caller's own units are theirs only during the call: the commit
        // needs the path again.
        wchar_t* held = reinterpret_cast<wchar_t*>(converted_.text);
        const size_t units = std::wcslen(given);
        if (units >= kWidePathCapacity) return qarca_fileOpenFailed;  // longer than any Windows takes
        if (given != held) std::wmemcpy(held, given, units + 1);
        path_ = held;
        file_.handle = openAsFopenWould(path_, OPEN_EXISTING);
        if (!file_.valid()) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) return qarca_fileOpenFailed;
            // A missing file is written as a temporary that takes its name
            // only whole: nothing is left when it fails. Through a dangling
            // link the C runtime creates the file it points to.
            const DWORD attributes = GetFileAttributesW(path_);
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                if (createTemporary(path_, temporary_) != Way::open) return qarca_fileOpenFailed;
                creating_ = true;
                road_ = Road::whole;
                return 0;
            }
            file_.handle = openAsFopenWould(path_, OPEN_ALWAYS);
            if (!file_.valid()) return qarca_fileOpenFailed;
            return startInPlace();
        }
        reach(StoreStage::opened);
        if (GetFileType(file_.handle) != FILE_TYPE_DISK) {
            road_ = Road::stream;
            return 0;
        }
        if (!GetFileInformationByHandle(file_.handle, &information_)) return qarca_fileOpenFailed;
        // Windows refuses to open a read-only file for writing; Wine run by root does not.
        if ((information_.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return qarca_fileOpenFailed;
        if (information_.nNumberOfLinks == 1) {
            const Way way = prepareWhole();
            if (way == Way::open) {
                road_ = Road::whole;
                return 0;
            }
            if (way == Way::failed) return qarca_fileWriteIncomplete;
        }
        return startInPlace();
    }

    Road road() const { return road_; }

    int32_t write(const uint8_t* bytes, int64_t size) {
        const HANDLE to = road_ == Road::whole ? temporary_.file.handle : file_.handle;
        if (!writeAll(to, bytes, size)) return qarca_fileWriteIncomplete;
        written_ += size;
        return 0;
    }

    // The file's own handle is closed before the swap, which it would stand
    // in the way of; if the name then leads to another file (or none), the
    // archive goes into the opened file in place, and where that has no name
    // left, with it, as a write through its handle would.
    int32_t commit(Source source) {
        source.size = written_;
        if (road_ != Road::whole) return finishInPlace(file_, road_ == Road::inPlace);
        if (!FlushFileBuffers(temporary_.file.handle) || !CloseHandle(temporary_.file.release()))
            return qarca_fileWriteIncomplete;
        if (creating_) return swapIn(path_, false, temporary_);
        const Identity opened = identityOf(information_);
        CloseHandle(file_.release());
        reach(StoreStage::beforeExchange);
        if (const Way named = namesFile(old_.path.get(), opened); named != Way::open) {
            if (named == Way::failed) return qarca_fileWriteIncomplete;
            Handle again;
            const Way found = reopen(old_.path.get(), information_, again);
            if (found == Way::failed) return qarca_fileWriteIncomplete;
            return found == Way::open ? writeInPlace(again, source, temporary_.name.get()) : 0;
        }
        return swapIn(old_.path.get(), true, temporary_);
    }

private:
    // Replaced whole, or not when it cannot be (it is then written in
    // place). A refusal once the temporary exists deletes it first; one that
    // cannot be deleted fails the store.
    Way prepareWhole() {
        if (const Way described = describe(file_.handle, information_, old_); described != Way::open) return described;
        if (const Way created = createTemporary(old_.path.get(), temporary_); created != Way::open) return created;
        const Way carried = carryOver(old_, temporary_.file.handle);
        if (carried == Way::inPlace && !temporary_.remove()) return Way::failed;
        return carried;
    }

    int32_t startInPlace() {
        road_ = Road::inPlace;
        return cut(file_) ? 0 : qarca_fileWriteIncomplete;
    }

    WidePath converted_;
    const wchar_t* path_ = nullptr;
    Handle file_;
    BY_HANDLE_FILE_INFORMATION information_{};
    Old old_;
    Temporary temporary_;
    Road road_ = Road::inPlace;
    bool creating_ = false;
    int64_t written_ = 0;
};

#include "os/output_steps.hpp"

}  // namespace dizarev::file

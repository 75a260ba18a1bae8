// Windows: the file store's rules in Windows' terms. An existing file is
// opened as _wfopen(path, L"wb") opens it (but not yet cut), so the system
// alone decides whether the caller may write it; that file, and no other,
// then receives the archive:
//
// - Replaced whole when a new file beside it can be given all the old one
//   has (attributes, creation time, owner, DACL): the archive goes to a
//   temporary that takes these, is flushed, and takes the name in one rename,
//   which nothing can cut in half: with POSIX semantics where the system has
//   them (they go over a file that others hold open sharing its deletion, as
//   this library's load does), else MoveFileExW, which cannot go over a file
//   that anyone holds open. A refused rename is tried again for a moment,
//   then given up, the file as it was.
// - Written in place otherwise: a device (NUL, a pipe), a file with more
//   than one hard link, a file whose owner a new one would not have or whose
//   security the caller may not read or give, a directory the caller cannot
//   create in, and the target of a dangling symbolic link (created as fopen
//   would). Only a refusal (access denied, a privilege not held, a medium
//   that is write-protected) says so: a call that fails in passing (a full
//   disk, no handle or memory left) fails the store with the file as it was.
//
// A rename goes over whatever file the name holds, so the temporary is
// written first and the name looked at last: in the name's turn (a lock
// that this library's stores to one name share), the name is opened again
// as fopen opens it, and only if it still holds the opened file does that
// file's state then (attributes, DACL, links) decide, and the rename follow
// at once. A name that holds another file, a directory or nothing is looked
// at afresh, as by a new store, a few times; the store then fails with the
// name as another left it. The file first opened is never written once its
// name has gone elsewhere.
//
// A missing file is written as a temporary and takes its name only whole,
// and only while it is still free.
#include "os/path.hpp"
#include "os/file_replace.hpp"
#include "os/windows_io.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>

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

// A swap refused because another process holds the file (a reader, which a
// rename without POSIX semantics cannot pass even when it shares deletion; a
// scanner) is tried again, briefly, with longer pauses: some 0.5 s in all.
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

// What a replacement must give the new file, as the file has it now.
struct Old {
    DWORD attributes = 0;
    FILETIME created{};
    Security security;
};

// Reading the security needs an open of its own: the caller may write the
// file without being allowed to read its ACL, and then it is written in place.
Way describe(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& information, Old& old) {
    old = Old{information.dwFileAttributes, information.ftCreationTime, nullptr};
    const Handle reader(CreateFileW(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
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
        temporary.file.handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC | DELETE, 0, nullptr, CREATE_NEW,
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
    constexpr int64_t kMostAtOnce = int64_t{1} << 30;
    while (size > 0) {
        DWORD written = 0;
        const DWORD asked = static_cast<DWORD>(size < kMostAtOnce ? size : kMostAtOnce);
        if (!WriteFile(file, bytes, asked, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= static_cast<int64_t>(written);
    }
    return true;
}

// The archive's bytes as a write in place takes them: in memory (the
// store's), or read back from the temporary that holds them (the file
// writer's), a scratch block at a time.
struct Content {
    const uint8_t* bytes = nullptr;
    int64_t size = 0;
    HANDLE from = INVALID_HANDLE_VALUE;
    uint8_t* scratch = nullptr;
    int64_t scratchSize = 0;
};

bool writeContent(HANDLE to, const Content& content) {
    if (content.bytes != nullptr || content.from == INVALID_HANDLE_VALUE) return writeAll(to, content.bytes, content.size);
    if (!SetFilePointerEx(content.from, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return false;
    const DWORD block = static_cast<DWORD>(content.scratchSize < (int64_t{1} << 30) ? content.scratchSize : int64_t{1} << 30);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(content.from, content.scratch, block, &got, nullptr)) return false;
        if (got == 0) return true;
        if (!writeAll(to, content.scratch, got)) return false;
    }
}

// The archive into the temporary, flushed; it stays open, and so out of
// everyone else's reach, until it is about to take the name.
int32_t fillTemporary(Temporary& temporary, const uint8_t* bytes, int32_t size) {
    if (!writeAll(temporary.file.handle, bytes, size) || !FlushFileBuffers(temporary.file.handle))
        return qarca_fileWriteIncomplete;
    return 0;
}

// Its own handle would keep the temporary from being renamed by its name.
int32_t closeTemporary(Temporary& temporary) {
    return CloseHandle(temporary.file.release()) ? 0 : qarca_fileWriteIncomplete;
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
    FILE_BASIC_INFO basic{};  // zero times are left as they are
    basic.CreationTime.LowPart = old.created.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(old.created.dwHighDateTime);
    // Set every time: given a second time, what the file has lost goes too.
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

// Another process holds the file (a reader, a scanner).
bool heldByAnother(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// A rename with POSIX semantics (NTFS, since Windows 10 1809) takes the name
// in one step even from a file that others hold open, if they share its
// deletion (the load does): they go on reading the old file. The values are
// the SDK's, spelt out: its headers offer them only to newer targets.
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1, kRenamePosixSemantics = 0x2;

// The open temporary renamed over destination, through its own handle; the
// system's error when it is not, ERROR_INVALID_PARAMETER (or a kin) where
// the file system or the system does not rename so.
DWORD renameWithPosixSemantics(HANDLE temporary, const wchar_t* destination) {
    const size_t units = std::wcslen(destination);
    const size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (units + 1) * sizeof(wchar_t);
    const std::unique_ptr<FILE_RENAME_INFO, Free> rename(static_cast<FILE_RENAME_INFO*>(std::calloc(1, bytes)));
    if (rename == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    rename->Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    rename->FileNameLength = static_cast<DWORD>(units * sizeof(wchar_t));
    std::wmemcpy(rename->FileName, destination, units + 1);
    return SetFileInformationByHandle(temporary, kRenameInfoEx, rename.get(), static_cast<DWORD>(bytes))
               ? ERROR_SUCCESS
               : GetLastError();
}

bool unsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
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

// An index names a file only while the file exists: once it has gone, the
// file system may give its index to a new file (Wine's indexes are inode
// numbers, which Linux hands out again at once). A file with the index is the
// opened one only if it also still has the times and the size that the
// opened one had; one written meanwhile counts as another, which is only
// looked at afresh.
bool sameFile(HANDLE found, const BY_HANDLE_FILE_INFORMATION& opened) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(found, &information)) return false;
    const Identity a = identityOf(information), b = identityOf(opened);
    return a.volume == b.volume && a.index == b.index &&
           CompareFileTime(&information.ftCreationTime, &opened.ftCreationTime) == 0 &&
           CompareFileTime(&information.ftLastWriteTime, &opened.ftLastWriteTime) == 0 &&
           information.nFileSizeHigh == opened.nFileSizeHigh && information.nFileSizeLow == opened.nFileSizeLow;
}

// Whether the path still leads to the opened file: not (inPlace) when it
// leads elsewhere (another file, a directory) or nowhere; failed when that
// cannot be known.
Way namesFile(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& opened) {
    const Handle named(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!named.valid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Way::inPlace : Way::failed;
    }
    return sameFile(named.handle, opened) ? Way::open : Way::inPlace;
}

// Stores of this library to one name take turns from the moment they look
// at the file there again to the moment their own has taken the name (or
// has been written in place): without that, two could each find the file
// they opened and each rename over it, the second deleting the first one's
// archive unseen, or one could write in place into a file that another has
// just displaced. The turn is a named mutex, one per directory (its volume
// and file index) and name (as the file system spells it, links resolved):
// local to the session, open to every user there to wait on, and released
// by Windows as abandoned when its holder dies, so a killed store holds no
// one up. A store waits for its turn a bounded time, then fails.
constexpr DWORD kTurnMilliseconds = 30000;

uint64_t hashOf(const wchar_t* text, size_t length) {
    uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a: a shared name, not a secret
    for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint16_t>(text[i])) * 0x100000001B3u;
    return hash;
}

class Turn {
public:
    Turn() = default;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
        if (held_) ReleaseMutex(mutex_.handle);
    }

    // False when the turn cannot be had (no handle or memory, a mutex of
    // that name that refuses this user, the wait given up).
    bool take(const wchar_t* path) {
        const size_t length = std::wcslen(path);
        size_t component = length;
        while (component > 0 && path[component - 1] != L'\\') --component;
        if (component == 0 || component == length) return false;
        // The directory without its last separator, unless that is the root's.
        const size_t directoryLength = component >= 2 && path[component - 2] == L':' ? component : component - 1;
        const Text directory = allocateText(directoryLength + 1);
        if (directory == nullptr) return false;
        std::wmemcpy(directory.get(), path, directoryLength);
        directory[directoryLength] = L'\0';
        const Handle folder(CreateFileW(directory.get(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information;
        if (!folder.valid() || !GetFileInformationByHandle(folder.handle, &information)) return false;
        const Identity where = identityOf(information);
        wchar_t name[64];
        std::swprintf(name, sizeof name / sizeof name[0], L"Local\\dizarev-store-%08lx-%016llx-%016llx",
                      static_cast<unsigned long>(where.volume), static_cast<unsigned long long>(where.index),
                      static_cast<unsigned long long>(hashOf(path + component, length - component)));
        // Everyone (WD) may wait on it and release it; no one may change it.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;WD)", SDDL_REVISION_1,
                                                                  &descriptor, nullptr))
            return false;
        const Security owned(descriptor);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        mutex_.handle = CreateMutexExW(&attributes, name, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
        if (!mutex_.valid()) return false;
        const DWORD waited = WaitForSingleObject(mutex_.handle, kTurnMilliseconds);
        // An abandoned turn is whole: its holder's rename was done or not.
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        return held_;
    }

private:
    Handle mutex_;
    bool held_ = false;
};

// As the C runtime's "wb" writes, through the file's own handle: cut, then
// written. A device has nothing to cut or flush, and may say so.
int32_t writeInPlace(Handle& file, bool disk, const Content& content) {
    if (disk && (!SetFilePointerEx(file.handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(file.handle)))
        return qarca_fileWriteIncomplete;
    if (!writeContent(file.handle, content)) return qarca_fileWriteIncomplete;
    if (disk && !FlushFileBuffers(file.handle)) return qarca_fileWriteIncomplete;
    return CloseHandle(file.release()) ? 0 : qarca_fileWriteIncomplete;
}

// _wfopen's "wb" open, but for its CREATE_ALWAYS: existing files are not cut
// until it is known how they are written, and (unlike CREATE_ALWAYS) a hidden
// or system file is not refused.
HANDLE openAsFopenWould(const wchar_t* path, DWORD disposition) {
    return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// How one attempt at a store ended: with its status, or with the name
// holding another file than the one it opened (or none), to be looked at afresh.
struct Attempt {
    int32_t status = 0;
    bool again = false;
};

Attempt done(int32_t status) { return {status, false}; }

// Another file took the name, or it went, after the open: a store that
// keeps finding that fails, the name holding what another put there.
constexpr int kStoreAttempts = 8;

// The file that the name holds now, in its turn: opened as fopen opened it
// and still the one the store opened, or nothing, with the attempt's end.
// Only a file that is still the opened one is kept open: that handle, which
// does not share deletion, keeps anyone else from renaming it or over it.
std::optional<Attempt> holdAgain(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& opened, Handle& held) {
    held.handle = openAsFopenWould(path, OPEN_EXISTING);
    if (!held.valid()) {
        const Way named = namesFile(path, opened);
        if (named == Way::inPlace) return Attempt{0, true};
        return done(qarca_fileWriteIncomplete);  // the same file, now refused to this store, or unknown
    }
    BY_HANDLE_FILE_INFORMATION now;
    if (!GetFileInformationByHandle(held.handle, &now)) return done(qarca_fileWriteIncomplete);
    if (!sameFile(held.handle, opened)) return Attempt{0, true};
    if ((now.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return done(qarca_fileOpenFailed);
    return std::nullopt;
}

// The temporary takes the name from the file it was checked to hold
// (opened, as it was then), in one step: with POSIX semantics where the
// system has them, else by MoveFileExW, which Windows (and Wine) refuse
// while anyone holds the old file. No swap that leaves the name empty for a
// moment (ReplaceFileW moves the old file aside first) is used. A refused
// swap is tried again after a pause only while the name still holds that
// file, and a few times, then given up with the file as it was.
Attempt swapIn(const wchar_t* destination, const BY_HANDLE_FILE_INFORMATION& opened, Temporary& temporary) {
    const DWORD posix = renameWithPosixSemantics(temporary.file.handle, destination);
    if (posix == ERROR_SUCCESS) {
        temporary.placed = true;
        return done(closeTemporary(temporary));
    }
    if (!unsupported(posix) && !heldByAnother(posix)) return done(qarca_fileWriteIncomplete);
    if (const int32_t status = closeTemporary(temporary); status < 0) return done(status);
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(temporary.name.get(), destination, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            temporary.placed = true;
            return done(0);
        }
        if (!heldByAnother(GetLastError()) || attempt == kSwapAttempts) return done(qarca_fileWriteIncomplete);
        Sleep(kSwapPauseMilliseconds * static_cast<DWORD>(attempt));
        if (const Way named = namesFile(destination, opened); named != Way::open)
            return {qarca_fileWriteIncomplete, named == Way::inPlace};
    }
}

// The archive through the opened file's handle, in the name's turn, if the
// name still holds that file: the file's handle is given up first, since it
// would stand in the way of a store that has the turn.
Attempt inPlaceInTurn(Handle& file, const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& opened,
                      const uint8_t* bytes, int32_t size) {
    CloseHandle(file.release());
    Turn turn;
    if (!turn.take(path)) return done(qarca_fileWriteIncomplete);
    Handle held;
    if (const std::optional<Attempt> ended = holdAgain(path, opened, held)) return *ended;
    return done(writeInPlace(held, true, Content{bytes, size}));
}

// In the name's turn, the temporary (whole, flushed) takes the name from
// the file it was opened to replace: the store looks at the name again,
// gives the temporary what the file has then, and renames it over the file.
// A name that holds another file (or none) ends the attempt to be looked at
// afresh, the temporary kept; a file that can no longer be replaced whole
// (a link made meanwhile) is written in place, the temporary deleted.
Attempt placeInTurn(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& opened, Old& old, Temporary& temporary,
                    const Content& content) {
    Turn turn;
    if (!turn.take(path)) return done(qarca_fileWriteIncomplete);
    Handle held;
    if (const std::optional<Attempt> ended = holdAgain(path, opened, held)) {
        if (!ended->again && !temporary.remove()) return done(qarca_fileWriteIncomplete);
        return *ended;
    }
    // What the file has now: a change made while the archive was written
    // is kept (the DACL is one value, set in one step).
    BY_HANDLE_FILE_INFORMATION now;
    if (!GetFileInformationByHandle(held.handle, &now)) return done(qarca_fileWriteIncomplete);
    Way way = describe(path, now, old);
    if (way == Way::open) way = carryOver(old, temporary.file.handle);
    // A link made meanwhile is a name that keeps this file: it is written in
    // place, as fopen would write it, and every name sees the archive.
    if (way == Way::open && (!GetFileInformationByHandle(held.handle, &now) || now.nNumberOfLinks != 1))
        way = now.nNumberOfLinks > 1 ? Way::inPlace : Way::failed;
    if (way != Way::open) {
        if (way == Way::failed) return done(qarca_fileWriteIncomplete);
        // Bytes in memory: the temporary goes first, as a refusal once it
        // exists has it; bytes in the temporary: it goes once they are out.
        if (content.bytes != nullptr && !temporary.remove()) return done(qarca_fileWriteIncomplete);
        const int32_t status = writeInPlace(held, true, content);
        if (!temporary.remove()) return done(qarca_fileWriteIncomplete);
        return done(status);
    }
    CloseHandle(held.release());
    return swapIn(path, now, temporary);
}

// Replaced whole, or written in place when it cannot be (by the file's
// nature: its links, its owner, its directory). The archive is written to
// the temporary outside the name's turn; in its turn the store looks at the
// name again, gives the temporary what the file has then, and renames it
// over the file. A refusal once the temporary exists deletes it first; one
// that cannot be deleted fails the store.
Attempt replaceWhole(Handle& file, const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& opened, const uint8_t* bytes,
                     int32_t size) {
    const auto failed = [](Way way) { return way == Way::failed; };
    Old old;
    if (const Way described = describe(path, opened, old); described != Way::open)
        return failed(described) ? done(qarca_fileWriteIncomplete) : inPlaceInTurn(file, path, opened, bytes, size);
    Temporary temporary;
    if (const Way created = createTemporary(path, temporary); created != Way::open)
        return failed(created) ? done(qarca_fileWriteIncomplete) : inPlaceInTurn(file, path, opened, bytes, size);
    // Given what the file has at the open before the archive goes in, so
    // that the archive is never behind wider rights than the file's.
    if (const Way carried = carryOver(old, temporary.file.handle); carried != Way::open) {
        if (failed(carried) || !temporary.remove()) return done(qarca_fileWriteIncomplete);
        return inPlaceInTurn(file, path, opened, bytes, size);
    }
    CloseHandle(file.release());
    if (const int32_t status = fillTemporary(temporary, bytes, size); status < 0) return done(status);
    reach(StoreStage::beforeExchange);

    Attempt attempt = placeInTurn(path, opened, old, temporary, Content{bytes, size});
    if (attempt.again && !temporary.remove()) return done(qarca_fileWriteIncomplete);
    return attempt;
}

// A file that does not exist yet is created whole, under a name that is
// still free: nothing is left when it fails, and a file that another put
// there meanwhile is looked at afresh.
Attempt nameNew(const wchar_t* path, Temporary& temporary);

Attempt createWhole(const wchar_t* path, const uint8_t* bytes, int32_t size) {
    Temporary temporary;
    if (createTemporary(path, temporary) != Way::open) return done(qarca_fileOpenFailed);
    if (const int32_t status = fillTemporary(temporary, bytes, size); status < 0) return done(status);
    return nameNew(path, temporary);
}

// The temporary, whole and flushed, takes a name that is still free.
Attempt nameNew(const wchar_t* path, Temporary& temporary) {
    if (const int32_t status = closeTemporary(temporary); status < 0) return done(status);
    if (MoveFileExW(temporary.name.get(), path, MOVEFILE_WRITE_THROUGH)) {
        temporary.placed = true;
        return done(0);
    }
    const DWORD error = GetLastError();
    if (!temporary.remove()) return done(qarca_fileWriteIncomplete);
    return {qarca_fileWriteIncomplete, error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS};
}

Attempt storeOnce(const wchar_t* path, const uint8_t* bytes, int32_t size) {
    Handle file(openAsFopenWould(path, OPEN_EXISTING));
    if (!file.valid()) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return done(qarca_fileOpenFailed);
        // Through a dangling link the C runtime creates the file it points to.
        const DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            return createWhole(path, bytes, size);
        file.handle = openAsFopenWould(path, OPEN_ALWAYS);
        if (!file.valid()) return done(qarca_fileOpenFailed);
        return done(writeInPlace(file, true, Content{bytes, size}));
    }
    reach(StoreStage::opened);
    if (GetFileType(file.handle) != FILE_TYPE_DISK) return done(writeInPlace(file, false, Content{bytes, size}));
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.handle, &information)) return done(qarca_fileOpenFailed);
    // Windows refuses to open a read-only file for writing; Wine run by root does not.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return done(qarca_fileOpenFailed);
    // The name that the file has at the end of any links is the one replaced.
    const Text final = finalPath(file.handle);
    if (final == nullptr) {
        if (refusedOrFailed() == Way::failed) return done(qarca_fileWriteIncomplete);
        return done(writeInPlace(file, true, Content{bytes, size}));
    }
    if (information.nNumberOfLinks != 1) return inPlaceInTurn(file, final.get(), information, bytes, size);
    return replaceWhole(file, final.get(), information, bytes, size);
}

}  // namespace

int32_t replaceContent(const CallerPath& callerPath, const uint8_t* bytes, int32_t size) {
    WidePath converted;
    const wchar_t* path = widePath(callerPath, converted);
    if (path == nullptr) return qarca_fileOpenFailed;
    // Once the name has been found taken, the store is under way: a path that
    // can then no longer be opened (a directory put there) fails it as any
    // other failure of a store under way does.
    for (int tries = 0; tries < kStoreAttempts; ++tries) {
        const Attempt attempt = storeOnce(path, bytes, size);
        if (!attempt.again)
            return tries > 0 && attempt.status == qarca_fileOpenFailed ? qarca_fileWriteIncomplete : attempt.status;
    }
    return qarca_fileWriteIncomplete;
}

// The file writer's file: the store's steps, one at a time. The road is
// decided at the open as the store decides it. Replaced whole, the archive
// goes to the temporary as it comes, and the commit is the store's turn,
// with the bytes read back from the temporary where the file must then be
// written in place; a name that another file holds by then is that file's,
// replaced as long as it can be replaced whole, a few times. In place and as
// a stream, the bytes go to the file as they come (cut at the open).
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
        const size_t units = std::wcslen(given);
        path_ = allocateText(units + 1);
        if (path_ == nullptr) return qarca_fileOpenFailed;
        std::wmemcpy(path_.get(), given, units + 1);
        file_.handle = openAsFopenWould(path_.get(), OPEN_EXISTING);
        if (!file_.valid()) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) return qarca_fileOpenFailed;
            // Through a dangling link the C runtime creates the file it points to.
            const DWORD attributes = GetFileAttributesW(path_.get());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                if (createTemporary(path_.get(), temporary_) != Way::open) return qarca_fileOpenFailed;
                creating_ = true;
                road_ = Road::whole;
                return 0;
            }
            file_.handle = openAsFopenWould(path_.get(), OPEN_ALWAYS);
            if (!file_.valid()) return qarca_fileOpenFailed;
            return startInPlace();
        }
        reach(StoreStage::opened);
        if (GetFileType(file_.handle) != FILE_TYPE_DISK) {
            road_ = Road::stream;
            return 0;
        }
        if (!GetFileInformationByHandle(file_.handle, &opened_)) return qarca_fileOpenFailed;
        // Windows refuses to open a read-only file for writing; Wine run by root does not.
        if ((opened_.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return qarca_fileOpenFailed;
        // The name that the file has at the end of any links is the one replaced.
        final_ = finalPath(file_.handle);
        if (final_ == nullptr) return refusedOrFailed() == Way::failed ? qarca_fileWriteIncomplete : startInPlace();
        if (opened_.nNumberOfLinks != 1) return startInPlace();
        Way way = describe(final_.get(), opened_, old_);
        if (way == Way::open) way = createTemporary(final_.get(), temporary_);
        if (way == Way::open) way = carryOver(old_, temporary_.file.handle);
        if (way == Way::failed || (way == Way::inPlace && !temporary_.remove())) return qarca_fileWriteIncomplete;
        if (way == Way::inPlace) return startInPlace();
        // As the store's: the opened file's handle would stand in the way
        // of another store's rename while this archive is being written.
        CloseHandle(file_.release());
        road_ = Road::whole;
        return 0;
    }

    Road road() const { return road_; }

    int32_t write(const uint8_t* bytes, int64_t size) {
        const HANDLE to = road_ == Road::whole ? temporary_.file.handle : file_.handle;
        return writeAll(to, bytes, size) ? 0 : qarca_fileWriteIncomplete;
    }

    int32_t commit(Source source) {
        if (road_ != Road::whole) {
            if (road_ == Road::inPlace && !FlushFileBuffers(file_.handle)) return qarca_fileWriteIncomplete;
            return CloseHandle(file_.release()) ? 0 : qarca_fileWriteIncomplete;
        }
        if (!FlushFileBuffers(temporary_.file.handle)) return qarca_fileWriteIncomplete;
        reach(StoreStage::beforeExchange);
        // A name that another took meanwhile is not this writer's to take.
        if (creating_) return nameNew(path_.get(), temporary_).status;
        const Content content{nullptr, 0, temporary_.file.handle, source.scratch, source.scratchSize};
        for (int tries = 0; tries < kStoreAttempts; ++tries) {
            const Attempt attempt = placeInTurn(final_.get(), opened_, old_, temporary_, content);
            if (!attempt.again) return attempt.status;
            if (!takeOver()) break;
        }
        temporary_.remove();
        return qarca_fileWriteIncomplete;
    }

private:
    // The file that another put at the name becomes the one replaced, if a
    // store would replace it whole too.
    bool takeOver() {
        const Handle found(openAsFopenWould(final_.get(), OPEN_EXISTING));
        BY_HANDLE_FILE_INFORMATION information;
        if (!found.valid() || GetFileType(found.handle) != FILE_TYPE_DISK ||
            !GetFileInformationByHandle(found.handle, &information) || information.nNumberOfLinks != 1 ||
            (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
            return false;
        Old now;
        if (describe(final_.get(), information, now) != Way::open) return false;
        opened_ = information;
        old_ = std::move(now);
        return true;
    }

    int32_t startInPlace() {
        road_ = Road::inPlace;
        if (!SetFilePointerEx(file_.handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.handle))
            return qarca_fileWriteIncomplete;
        return 0;
    }

    WidePath converted_;
    Text path_;
    Text final_;
    Handle file_;
    BY_HANDLE_FILE_INFORMATION opened_{};
    Old old_;
    Temporary temporary_;
    Road road_ = Road::inPlace;
    bool creating_ = false;
};

#include "os/output_steps.hpp"

}  // namespace dizarev::file

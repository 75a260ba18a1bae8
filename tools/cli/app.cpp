#include "app.hpp"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "archive_walk.hpp"
#include "dizarev.hpp"
#include "dump.hpp"
#include "element_types.hpp"
#include "format.hpp"
#include "pack.hpp"
#include "printable.hpp"

namespace dizarev::cli {
namespace {

const char* const kPositions =
    "Positions count from the first element, right after the 4-byte magic (a position plus 4 is the offset "
    "in the file), as the library's views and its verifier count them.";

const char* const kJsonForm = R"(The JSON is an array with one object per element, one a line:
  {"position":0,"length":12,"type":"q_UInt32","value":7}     one of the library's sixteen types
  {"position":12,"length":10,"tag":4660,"payload":"0102"}    any other tag ("reference":true: bit 15 set)
A caller's element whose payload holds elements exactly as the library writes them has
"elements" for "payload": those elements (objects as above, 32 levels deep at most) and the
bytes between them as {"position":8,"raw":"feffffff"}; lines show them one step in.
Values: integers; true or false; numbers, "inf", "-inf", "nan" or "nan:0x<bits>" for floating
point; {"left":..,"top":..,"right":..,"bottom":..}, {"first":..,"second":..}, {"start":..,"length":..};
arrays for vectors. Printed only where the bytes need them:
  "preamble":"0x7fff0006"   the whole preamble word, when bits 16 to 31 are other than 0x8000
  "trailing":"00000000"     bytes after the value, within the element's length
  "byte":2                  a q_Bool byte other than 00 and 01
pack ignores "position"; "length", where given, must be the length the element takes.
)";

// The line after a usage error, as CLI11 writes it.
const char* const kRunWithHelp = "Run with --help for more information.\n";

const char* const kTooLarge = "2 GiB or more, beyond the sizes of the format";

// "q_UInt8, q_Int16, ...": the names "type" takes, from the table of types.
std::string typeNames() {
    std::string names;
    // The fold visits the types in table order. names is empty only at the first, so the separator
    // goes before each later name and none trails at the end.
    std::apply([&](const auto&... types) { ((names += (names.empty() ? "" : ", ") + std::string(types.name)), ...); },
               kElementTypes);
    return names;
}

std::string versionLine() {
    // The number packs three parts in decimal, two digits each for the last two: 10203 prints as
    // 1.2.3.
    const int32_t library = qarca_versionNumber();
    return std::string("dizarev ") + DIZAREV_VERSION_STRING + " (library " + std::to_string(library / 10000) + "." +
           std::to_string(library / 100 % 100) + "." + std::to_string(library % 100) + ")";
}

bool isCommand(const CLI::App& app, const std::string& name) {
    // The overload with a filter searches the commands that were added. Without a filter CLI11
    // returns those already parsed, which would be none before app.parse has run.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (command->get_name() == name) return true;
    return false;
}

std::string noun(size_t count, const char* one) { return std::to_string(count) + " " + one + (count == 1 ? "" : "s"); }

// pack's input whole: from a file (the library's own load), or from in for
// "-". failure holds the system's reason when it cannot be read.
struct Input {
    std::vector<uint8_t> read;         // standard input's bytes
    std::optional<ByteVector> loaded;  // a file's bytes
    // A view into whichever of read and loaded holds the bytes, so a copied Input would still look
    // into the original's storage. Test failure before using it: after a failed read it can be
    // empty or hold only a part.
    std::span<const uint8_t> bytes;
    std::string failure;
};

// Standard input's size, where it is a regular file; -1 otherwise.
int64_t standardInputSize(const std::istream& in) {
    // Only a stream that shares std::cin's buffer stands for descriptor 0. For another stream,
    // such as a string stream, the size of the process's standard input would be unrelated.
    if (in.rdbuf() != std::cin.rdbuf()) return -1;
    struct stat status;
    if (fstat(0, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<int64_t>(status.st_size);
}

void readStandardInput(std::istream& in, Input& input) {
    const int64_t size = standardInputSize(in);
    // A file that is too large is refused before a byte is read. An unknown size, -1, passes this
    // test and the next one, and the loop below then enforces the limit.
    if (size > static_cast<int64_t>(format::kLargest)) {
        input.failure = kTooLarge;
        return;
    }
    if (size > 0) input.read.reserve(static_cast<size_t>(size));
    // A failed read sets badbit (std::cin's buffer throws, and the stream
    // catches it); errno holds why.
    errno = 0;
    char buffer[1 << 16];
    // A short last block makes read fail although it delivered bytes, so gcount decides whether
    // there is something to keep. With 100000 bytes the first pass takes 65536 and the second
    // 34464 with the stream already failed; the loop then stops after storing them.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        input.read.insert(input.read.end(), buffer, buffer + in.gcount());
        if (input.read.size() > format::kLargest) {
            input.failure = kTooLarge;  // a stream is stopped as soon as it passes the limit
            return;
        }
        if (!in) break;
    }
    if (in.bad()) input.failure = errno != 0 ? std::strerror(errno) : "standard input could not be read";
    // Set only after the loop, because each insert may move the vector's storage and leave an
    // earlier view dangling.
    input.bytes = input.read;
}

// A path as the library takes it: UTF-16 (UTF-8 names converted), nothing
// for a name that is not UTF-8.
std::optional<std::basic_string<qarca_TCHAR>> libraryPath(const std::string& name) {
    try {
        const std::filesystem::path path(name);
        std::basic_string<qarca_TCHAR> units;
        // Where the native path already has units of this size they are copied as they stand.
        // Elsewhere u16string converts from UTF-8 and throws on a malformed name, which the
        // handler turns into an empty result.
        if constexpr (sizeof(std::filesystem::path::value_type) == sizeof(qarca_TCHAR)) {
            for (const auto unit : path.native()) units.push_back(static_cast<qarca_TCHAR>(unit));
        } else {
            for (const char16_t unit : path.u16string()) units.push_back(static_cast<qarca_TCHAR>(unit));
        }
        return units;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Why the library's load refused the file at name, in the system's words
// where it has them.
std::string unreadable(const std::string& name, int32_t status, int reason) {
    // errno is believed only for a failed open. For other statuses the reason is worked out below
    // by asking the file system about the name.
    if (status == qarca_fileOpenFailed && reason != 0) return std::strerror(reason);
    std::error_code failed;
    const auto file = std::filesystem::status(name, failed);
    // The file type is tested before the error code, so a missing file gets the same words whether
    // or not the code is set as well.
    if (file.type() == std::filesystem::file_type::not_found) return std::strerror(ENOENT);
    if (failed) return failed.message();
    if (file.type() == std::filesystem::file_type::directory) return std::strerror(EISDIR);
    if (file.type() != std::filesystem::file_type::regular)
        return "not a regular file (a pipe or a device is read as standard input, -)";
    // On failure file_size returns the largest value of its type, which also exceeds the limit.
    // The error code is therefore tested after the call, so a failed query is not reported as a
    // file that is too large.
    if (std::filesystem::file_size(name, failed) > format::kLargest && !failed) return kTooLarge;
    return qarca_statusName(status);
}

Input readInput(const std::string& name, std::istream& in) {
    Input input;
    // Only the exact name "-" means standard input; a file of that name can be given as "./-".
    if (name == "-") {
        readStandardInput(in, input);
        return input;
    }
    const auto path = libraryPath(name);
    if (!path) {
        input.failure = "the name is not UTF-8";
        return input;
    }
    auto bytes = ByteVector::create();
    if (!bytes) {
        input.failure = bytes.status().name();
        return input;
    }
    // The library's load: a regular file whole, refused at once when it is
    // anything else (never waiting on a pipe) or 2 GiB or more. Bytes that
    // do not begin with the magic are kept: they are told as check tells
    // them, or they are pack's JSON.
    qarca_archiveLoad view;
    qarca_archiveLoad_construct(&view);
    errno = 0;
    const int32_t status = qarca_archiveLoad_loadFilename(&view, bytes->handle(), path->c_str());
    // Copied at once, since the calls that work out the message can change errno.
    const int reason = errno;
    // A missing magic is the one negative status let through. pack depends on this, because its
    // JSON input comes through the same load.
    if (status < 0 && status != qarca_bufferNotArchive) {
        input.failure = unreadable(name, status, reason);
        return input;
    }
    // The vector is moved into input before its span is taken, so the view refers to the owner
    // that is returned.
    input.loaded.emplace(std::move(*bytes));
    const auto content = std::as_const(*input.loaded).span();
    if (!content) {
        input.failure = content.status().name();
        return input;
    }
    input.bytes = *content;
    return input;
}

// Whether a reader's failure is the file's own (it cannot be read), not the
// archive's fault or the library's.
bool unreadableStatus(int32_t status) { return status == qarca_fileOpenFailed || status == qarca_fileReadIncomplete; }

// An archive read element by element through the library's reader: a file
// by its path, or standard input, of any size. Another stream (the tests')
// is copied to a temporary file first, so that it is read the same way.
class Source {
public:
    Source() { qarca_archiveFileLoad_construct(&reader_); }
    ~Source() {
        qarca_archiveFileLoad_destruct(&reader_);
        if (spool_ != nullptr) std::fclose(spool_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // 0, qarca_bufferNotArchive (told as check tells a fault), or a failure
    // to read, whose reason is then in failure.
    int32_t open(const std::string& name, std::istream& in) {
        errno = 0;
        int32_t status = 0;
        if (name != "-") {
            const auto path = libraryPath(name);
            if (!path) {
                failure = "the name is not UTF-8";
                return qarca_fileOpenFailed;
            }
            status = qarca_archiveFileLoad_openFilename(&reader_, path->c_str());
        } else if (in.rdbuf() == std::cin.rdbuf()) {
            status = qarca_archiveFileLoad_openFile(&reader_, standardInput());
        } else {
            status = spool(in);
            if (status >= 0) status = qarca_archiveFileLoad_openFile(&reader_, nativeOf(spool_));
        }
        if (unreadableStatus(status) && failure.empty()) failure = reason(name, status);
        return status;
    }
    qarca_archiveFileLoad* reader() { return &reader_; }
    // The bytes the reader read and did not take: those of an element at fault.
    std::span<const uint8_t> untaken() const {
        const uint8_t* first = nullptr;
        int64_t count = 0;
        qarca_archiveFileLoad_getUntaken(&reader_, &first, &count);
        return first == nullptr ? std::span<const uint8_t>() : std::span<const uint8_t>(first, static_cast<size_t>(count));
    }
    // Why the file could not be read, in the system's words where it has them.
    std::string reason(const std::string& name, int32_t status) const {
        if (errno != 0) return std::strerror(errno);
        return unreadable(name, status, 0);
    }

    std::string failure;

private:
    static qarca_nativeFile standardInput() {
#ifdef _WIN32
        return GetStdHandle(STD_INPUT_HANDLE);
#else
        return 0;
#endif
    }
    static qarca_nativeFile nativeOf(std::FILE* file) {
#ifdef _WIN32
        return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
#else
        return fileno(file);
#endif
    }
    // A file of its own that goes when closed. On Windows not tmpfile(): the C
    // runtime makes it in the drive's root, and picks names that another
    // process may hold at that moment.
    static std::FILE* temporaryFile() {
#ifdef _WIN32
        static unsigned calls = 0;
        wchar_t directory[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
        if (length == 0 || length > MAX_PATH) return nullptr;
        for (int attempt = 0; attempt < 100; ++attempt) {
            wchar_t name[MAX_PATH + 64];
            std::swprintf(name, sizeof name / sizeof name[0], L"%lsdizarev-%lu-%u-%llu.tmp", directory,
                          GetCurrentProcessId(), ++calls, static_cast<unsigned long long>(GetTickCount64()));
            const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_FILE_EXISTS) continue;
                errno = EACCES;
                return nullptr;
            }
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
            if (fd == -1) {
                CloseHandle(file);
                return nullptr;
            }
            if (std::FILE* stream = _fdopen(fd, "w+b")) return stream;
            _close(fd);
            return nullptr;
        }
        errno = EEXIST;
        return nullptr;
#else
        return std::tmpfile();
#endif
    }
    int32_t spool(std::istream& in) {
        spool_ = temporaryFile();
        if (spool_ == nullptr) {
            failure = std::strerror(errno);
            return qarca_fileOpenFailed;
        }
        char buffer[1 << 16];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            if (std::fwrite(buffer, 1, static_cast<size_t>(in.gcount()), spool_) != static_cast<size_t>(in.gcount())) {
                failure = std::strerror(errno);
                return qarca_fileReadIncomplete;
            }
            if (!in) break;
        }
        if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) {
            failure = std::strerror(errno);
            return qarca_fileReadIncomplete;
        }
        return 0;
    }

    qarca_archiveFileLoad reader_;
    std::FILE* spool_ = nullptr;
};

// The fault that stopped a reader, put into words as check and dump tell it.
Verdict readerVerdict(const Source& source, int32_t status, int64_t position) {
    Verdict verdict;
    verdict.status = status;
    verdict.position = position;
    if (status == qarca_bufferNotArchive) {
        verdict.atMagic = true;
        verdict.what = explainMagic(source.untaken());
    } else {
        verdict.what = explainElement(source.untaken(), 0);
    }
    return verdict;
}

// Progress on a terminal: bytes and elements done and the rate, on one
// line of standard error rewritten at most four times a second, from the
// first second on; nothing when standard error is not a terminal.
class Progress {
public:
    Progress(const std::string& name, std::ostream& err)
        : name_(name), err_(err), shown_(&err == &std::cerr && isTerminal()), start_(Clock::now()), last_(start_) {}
    void update(int64_t bytes, size_t elements) {
        if (!shown_ || ++calls_ % 1024 != 0) return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(250) || now - start_ < std::chrono::seconds(1)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        char line[160];
        std::snprintf(line, sizeof line, "\r%s: %.1f MiB, %zu elements, %.0f MiB/s ", name_.c_str(),
                      static_cast<double>(bytes) / (1 << 20), elements, static_cast<double>(bytes) / (1 << 20) / seconds);
        err_ << line << std::flush;
        written_ = true;
    }
    ~Progress() {
        if (written_) err_ << "\r\033[K" << std::flush;
    }

private:
    using Clock = std::chrono::steady_clock;
    static bool isTerminal() {
#ifdef _WIN32
        return _isatty(_fileno(stderr)) != 0;
#else
        return isatty(STDERR_FILENO) != 0;
#endif
    }
    const std::string name_;  // printable already
    std::ostream& err_;
    bool shown_;
    bool written_ = false;
    size_t calls_ = 0;
    Clock::time_point start_;
    Clock::time_point last_;
};

// Standard output's failure told: as the system names it, or not at all
// for a closed pipe (dump | head), as other command-line tools end.
int outputFailed(const char* command, const Sink& sink, std::ostream& err) {
    // A closed pipe is silent but still returns kUsage, so a script can see that the output was
    // not complete.
    if (sink.reason() == EPIPE) return kUsage;
    err << "dizarev " << command << ": standard output: "
        << (sink.reason() != 0 ? std::strerror(sink.reason()) : "could not be written") << '\n';
    return kUsage;
}

int dump(const std::string& name, const Form& form, std::istream& in, std::ostream& out, std::ostream& err) {
    Source source;
    const int32_t opened = source.open(name, in);
    if (unreadableStatus(opened)) {
        err << "dizarev dump: " << printable(name) << ": " << source.failure << '\n';
        return kUsage;
    }
    // An archive with a fault is printed up to it, then the fault is told.
    Sink sink(out);
    int32_t ended = opened;
    int64_t at = 0;
    int32_t status = 0;
    if (opened >= 0) {
        status = dumpElements(
            [&](const ElementCallback& onElement) {
                int32_t failedElement = 0;
                ended = walkReader(source.reader(), &at, [&](const ElementAt& element) {
                    failedElement = onElement(element);
                    return failedElement;
                });
                if (failedElement < 0) return failedElement;
                return ended < 0 ? 1 : 0;
            },
            form, sink);
    }
    if (!sink.flush()) return outputFailed("dump", sink, err);
    if (ended == qarca_fileReadIncomplete) {
        err << "dizarev dump: " << printable(name) << ": " << source.reason(name, ended) << '\n';
        return kUsage;
    }
    if (status < 0 || (ended < 0 && ended != qarca_elementMalformed && ended != qarca_bufferNotArchive)) {
        err << "dizarev dump: " << printable(name) << ": " << qarca_statusName(status < 0 ? status : ended) << '\n';
        return kUnsound;
    }
    if (ended < 0) {
        err << "dizarev dump: " << printable(name) << ": " << readerVerdict(source, ended, at).describe() << '\n';
        return kUnsound;
    }
    return kSound;
}

int check(const std::vector<std::string>& names, std::istream& in, std::ostream& out, std::ostream& err) {
    int worst = kSound;
    Sink sink(out);
    for (const std::string& name : names) {
        Source source;
        int32_t status = source.open(name, in);
        if (unreadableStatus(status)) {
            err << "dizarev check: " << printable(name) << ": " << source.failure << '\n';
            worst = std::max(worst, kUsage);
            continue;
        }
        size_t count = 0;
        int64_t at = 0;
        if (status >= 0) {
            Progress progress(printable(name), err);
            status = walkReader(source.reader(), &at, [&](const ElementAt& element) {
                ++count;
                progress.update(element.position + element.length, count);
                return 0;
            });
        }
        if (status == qarca_fileReadIncomplete) {
            err << "dizarev check: " << printable(name) << ": " << source.reason(name, status) << '\n';
            worst = std::max(worst, kUsage);
            continue;
        }
        std::string& line = sink.text();
        line += printable(name) + ": ";
        if (status == qarca_elementMalformed || status == qarca_bufferNotArchive) {
            line += readerVerdict(source, status, at).describe();
            worst = std::max(worst, kUnsound);
        } else if (status < 0) {
            line += qarca_statusName(status);
            worst = std::max(worst, kUnsound);
        } else {
            line += "ok (" + noun(count, "element") + ", " + std::to_string(at + 4) + " bytes)";
        }
        line += '\n';
        if (!sink.flush()) return outputFailed("check", sink, err);
    }
    return worst;
}

// A file write's failure told: the status and, where the system set one, why.
int writeFailed(const std::string& name, const Status& failed, int reason, std::ostream& err) {
    err << "dizarev pack: " << printable(name) << ": " << failed.name();
    if (reason != 0) err << " (" << std::strerror(reason) << ')';
    err << '\n';
    return kUsage;
}

// The archive is written as its elements are built, in memory bounded by
// the largest element: to standard output ("-"), or through the file writer,
// which replaces the file only once the whole archive is in, as a store does.
// The JSON is checked whole first, so that a fault in it touches no output.
int pack(const std::string& name, const std::string& output, std::istream& in, std::ostream& out,
         std::ostream& err) {
    const Input input = readInput(name, in);
    if (!input.failure.empty()) {
        err << "dizarev pack: " << printable(name) << ": " << input.failure << '\n';
        return kUsage;
    }
    const std::string_view text(reinterpret_cast<const char*>(input.bytes.data()), input.bytes.size());
    if (std::optional<std::string> failure = cli::pack(text, [](const ObjectBuffer&) { return std::nullopt; })) {
        err << "dizarev pack: " << printable(name) << ": " << *failure << '\n';
        return kUnsound;
    }
    Progress progress(output == "-" ? std::string("standard output") : printable(output), err);
    int64_t written = static_cast<int64_t>(format::kMagicSize);
    size_t elements = 0;
    const auto done = [&](size_t bytes) {
        written += static_cast<int64_t>(bytes);
        progress.update(written, ++elements);
    };
    std::optional<std::string> failure;
    if (output == "-") {
        Sink sink(out);
        sink.text().assign(reinterpret_cast<const char*>(format::kMagic.data()), format::kMagicSize);
        failure = cli::pack(text, [&](const ObjectBuffer& element) -> std::optional<std::string> {
            const auto bytes = element.bytes();
            if (!bytes) return std::string("the element could not be added: ") + bytes.status().name();
            sink.text().append(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            if (!sink.spill()) return std::string("standard output could not be written");
            done(bytes->size());
            return std::nullopt;
        });
        if (!sink.flush()) return outputFailed("pack", sink, err);
    } else {
        errno = 0;
        auto writer = ArchiveWriter::open(output);
        if (!writer) return writeFailed(output, writer.status(), errno, err);
        int reason = 0;
        Status failed;
        failure = cli::pack(text, [&](const ObjectBuffer& element) -> std::optional<std::string> {
            errno = 0;
            if (Status appended(qarca_archiveFileSave_appendObject(writer->handle(), element.get())); !appended) {
                reason = errno;
                failed = std::move(appended);
                return std::string(failed.name());
            }
            done(static_cast<size_t>(element.bytes() ? element.bytes()->size() : 0));
            return std::nullopt;
        });
        if (!failed) return writeFailed(output, failed, reason, err);
        if (!failure) {
            errno = 0;
            if (Status committed = writer->commit(); !committed) return writeFailed(output, committed, errno, err);
        }
    }
    if (failure) {
        err << "dizarev pack: " << printable(name) << ": " << *failure << '\n';
        return kUnsound;
    }
    return kSound;
}

}  // namespace

int run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app("dizarev: inspect, check and build archive files.", "dizarev");
    app.footer(std::string(kPositions) +
               "\nExit status: 0 when all is sound, 1 when an archive (or pack's input) is not, 2 on a usage "
               "error or a file that cannot be read or written.\n");
    app.set_version_flag("--version", versionLine(), "Print the tool's and the library's version and exit");
    app.require_subcommand(1);
    // Options are -x and --name everywhere: on Windows too, "/dir/file" is a path.
    app.allow_windows_style_options(false);
    // CLI11's messages quote the arguments they refuse.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return printable(error.what()) + "\n" + kRunWithHelp;
    });

    std::string dumpName;
    bool json = false;
    bool all = false;
    CLI::App* dumpCommand = app.add_subcommand("dump", "Print the elements of an archive: position, length, type, value");
    dumpCommand->add_option("FILE", dumpName, "The archive; - reads standard input")->required();
    dumpCommand->add_flag("--json", json, "Print JSON that pack turns back into the same bytes");
    dumpCommand->add_flag("--all", all, "Print long vectors and payloads whole");
    const std::string jsonForm = kJsonForm + ("Types: " + typeNames() + ".\n");
    dumpCommand->footer(std::string(kPositions) + "\n\n" + jsonForm);

    std::vector<std::string> checkNames;
    CLI::App* checkCommand =
        app.add_subcommand("check", "Verify archives: 'FILE: ok (N elements, M bytes)' or what is wrong, and where");
    checkCommand->add_option("FILE", checkNames, "Archives; - reads standard input")->required();
    checkCommand->footer(std::string(kPositions) + "\n");

    std::string packName;
    std::string packOutput;
    CLI::App* packCommand = app.add_subcommand("pack", "Build an archive from the JSON that dump --json prints");
    packCommand->add_option("IN.json", packName, "The JSON; - reads standard input")->required();
    packCommand
        ->add_option("-o,--output", packOutput,
                     "The archive, replaced whole where it can be, else written in place; - is standard output")
        ->required();
    packCommand->footer(jsonForm);

    // CLI11 would take an unknown command for a stray argument and ask for a command.
    if (argc > 1 && argv[1][0] != '-' && !isCommand(app, argv[1])) {
        err << "dizarev: unknown command " << inQuotes(argv[1]) << "; the commands are dump, check and pack\n"
            << kRunWithHelp;
        return kUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, err);
        return code == 0 ? kSound : kUsage;
    }
    try {
        if (dumpCommand->parsed()) return dump(dumpName, Form{json, all}, in, out, err);
        if (checkCommand->parsed()) return check(checkNames, in, out, err);
        return pack(packName, packOutput, in, out, err);
    } catch (const std::exception& error) {
        err << "dizarev: " << printable(error.what()) << '\n';
        return kUnsound;
    }
}

}  // namespace dizarev::cli

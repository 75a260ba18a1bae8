#include "app.hpp"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>

#include "archive_walk.hpp"
#include "dizarev.h"
#include "dump.hpp"
#include "element_types.hpp"
#include "pack.hpp"

namespace dizarev::cli {
namespace {

constexpr size_t kLargest = static_cast<size_t>(std::numeric_limits<int32_t>::max());

const char* const kPositions =
    "Positions count from the first element, right after the 4-byte magic (a position plus 4 is the offset "
    "in the file), as the library's views and its verifier count them.";

const char* const kJsonForm = R"(The JSON is an array with one object per element, one a line:
  {"position":0,"length":12,"type":"q_UInt32","value":7}     one of the library's sixteen types
  {"position":12,"length":10,"tag":4660,"payload":"0102"}    any other tag ("reference":true: bit 15 set)
Values: integers; true or false; numbers, "inf", "-inf", "nan" or "nan:0x<bits>" for floating
point; {"left":..,"top":..,"right":..,"bottom":..}, {"first":..,"second":..}, {"start":..,"length":..};
arrays for vectors. Printed only where the bytes need them:
  "preamble":"0x7fff0006"   the whole preamble word, when bits 16 to 31 are other than 0x8000
  "trailing":"00000000"     bytes after the value, within the element's length
  "byte":2                  a q_Bool byte other than 00 and 01
pack ignores "position"; "length", where given, must be the length the element takes.
)";

// "q_UInt8, q_Int16, ...": the names "type" takes, from the table of types.
std::string typeNames() {
    std::string names;
    std::apply([&](const auto&... types) { ((names += (names.empty() ? "" : ", ") + std::string(types.name)), ...); },
               kElementTypes);
    return names;
}

std::string versionLine() {
    const int32_t library = qarca_versionNumber();
    return std::string("dizarev ") + DIZAREV_VERSION_STRING + " (library " + std::to_string(library / 10000) + "." +
           std::to_string(library / 100 % 100) + "." + std::to_string(library % 100) + ")";
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool isCommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (command->get_name() == name) return true;
    return false;
}

std::string noun(size_t count, const char* one) { return std::to_string(count) + " " + one + (count == 1 ? "" : "s"); }

int dump(const std::string& name, bool json, bool all, std::istream& in, std::ostream& out, std::ostream& err) {
    const Input input = readInput(name, in);
    if (!input.failure.empty()) {
        err << "dizarev dump: " << name << ": " << input.failure << '\n';
        return kUsage;
    }
    if (const Verdict verdict = verifyArchive(input.bytes); !verdict.sound()) {
        err << "dizarev dump: " << name << ": " << verdict.describe() << '\n';
        return kUnsound;
    }
    std::vector<Json> elements;
    if (const int32_t status = describeElements(input.bytes, elements); status < 0) {
        err << "dizarev dump: " << name << ": " << qarca_statusName(status) << '\n';
        return kUnsound;
    }
    out << (json ? jsonLines(elements) : textLines(elements, all));
    return kSound;
}

int check(const std::vector<std::string>& names, std::istream& in, std::ostream& out, std::ostream& err) {
    int worst = kSound;
    for (const std::string& name : names) {
        const Input input = readInput(name, in);
        if (!input.failure.empty()) {
            err << "dizarev check: " << name << ": " << input.failure << '\n';
            worst = std::max(worst, kUsage);
            continue;
        }
        const Verdict verdict = verifyArchive(input.bytes);
        if (!verdict.sound()) {
            out << name << ": " << verdict.describe() << '\n';
            worst = std::max(worst, kUnsound);
            continue;
        }
        size_t count = 0;
        const int32_t status = walkArchive(input.bytes, [&count](const ElementAt&) {
            ++count;
            return 0;
        });
        if (status < 0) {
            out << name << ": " << qarca_statusName(status) << '\n';
            worst = std::max(worst, kUnsound);
            continue;
        }
        out << name << ": ok (" << noun(count, "element") << ", " << noun(input.bytes.size(), "byte") << ")\n";
    }
    return worst;
}

int store(const ArchiveSave& archive, const std::string& name, std::ostream& out, std::ostream& err) {
    if (name == "-") {
        const auto bytes = archive.bytes();
        if (!bytes) {
            err << "dizarev pack: " << bytes.status().name() << '\n';
            return kUnsound;
        }
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        out.flush();
        if (out) return kSound;
        err << "dizarev pack: standard output could not be written\n";
        return kUsage;
    }
    // The library's store names what failed; errno, where the system set it, why.
    errno = 0;
    const Status stored = archive.store(name);
    if (stored) return kSound;
    const int reason = errno;
    err << "dizarev pack: " << name << ": " << stored.name();
    if (reason != 0) err << " (" << std::strerror(reason) << ')';
    err << '\n';
    return kUsage;
}

int pack(const std::string& name, const std::string& output, std::istream& in, std::ostream& out,
         std::ostream& err) {
    const Input input = readInput(name, in);
    if (!input.failure.empty()) {
        err << "dizarev pack: " << name << ": " << input.failure << '\n';
        return kUsage;
    }
    auto archive = ArchiveSave::create();
    if (!archive) {
        err << "dizarev pack: " << archive.status().name() << '\n';
        return kUnsound;
    }
    const std::string_view text(reinterpret_cast<const char*>(input.bytes.data()), input.bytes.size());
    if (const auto failure = cli::pack(text, *archive)) {
        err << "dizarev pack: " << name << ": " << *failure << '\n';
        return kUnsound;
    }
    return store(*archive, output, out, err);
}

}  // namespace

Input readInput(const std::string& name, std::istream& in) {
    Input input;
    if (name == "-") {
        input.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) input.failure = "standard input could not be read";
    } else {
        errno = 0;
        const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(name.c_str(), "rb"));
        if (!file) {
            input.failure = std::strerror(errno);
            return input;
        }
        char buffer[1 << 16];
        size_t got = 0;
        while (input.bytes.size() <= kLargest && (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
            input.bytes.insert(input.bytes.end(), buffer, buffer + got);
        if (std::ferror(file.get())) input.failure = std::strerror(errno);
    }
    if (input.failure.empty() && input.bytes.size() > kLargest)
        input.failure = "2 GiB or more, beyond the sizes of the format";
    return input;
}

int run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app("dizarev: inspect, check and build archive files.", "dizarev");
    app.footer(std::string(kPositions) +
               "\nExit status: 0 when all is sound, 1 when an archive (or pack's input) is not, 2 on a usage "
               "error or a file that cannot be read or written.\n");
    app.set_version_flag("--version", versionLine(), "Print the tool's and the library's version and exit");
    app.require_subcommand(1);
    // Options are -x and --name everywhere: on Windows too, "/dir/file" is a path.
    app.allow_windows_style_options(false);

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
        err << "dizarev: unknown command \"" << argv[1] << "\"; the commands are dump, check and pack\n"
            << "Run with --help for more information.\n";
        return kUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, err);
        return code == 0 ? kSound : kUsage;
    }
    try {
        if (dumpCommand->parsed()) return dump(dumpName, json, all, in, out, err);
        if (checkCommand->parsed()) return check(checkNames, in, out, err);
        return pack(packName, packOutput, in, out, err);
    } catch (const std::exception& error) {
        err << "dizarev: " << error.what() << '\n';
        return kUnsound;
    }
}

}  // namespace dizarev::cli

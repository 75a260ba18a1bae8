// Running part of a test in a fresh process: for state that a process has
// once, such as the registry, which a test may need still to be created, and
// for a store that is killed while it writes.
//
// POSIX forks: the child starts with the test's state as it is at the call.
// Windows has no fork, so the test program is started again, running only
// the current test (--gtest_filter), and the test replays itself up to the
// call: each earlier call of this test returns what its own child reported
// (kept in a file), names made by nameSharedWithChildren (such as temporary
// directories) are the parent's, and at the call the child runs the body.
// That holds as long as what a test does before a call depends only on those
// two, which is what the tests here do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "utf8_path.hpp"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {

// What a child sends back: the body's result, and whether the body failed an
// expectation (its failures are printed by the child as they happen).
template <class Result>
struct ChildReport {
    Result result;
    int32_t failed;
};

template <class Result, class Body>
ChildReport<Result> runAsChild(Body& body) {
    const bool failedBefore = ::testing::Test::HasFailure();
    ChildReport<Result> report{body(), 0};
    report.failed = ::testing::Test::HasFailure() && !failedBefore;
    std::fflush(nullptr);
    return report;
}

// What the parent makes of a child's report.
template <class Result>
Result acceptReport(bool received, const ChildReport<Result>& report, const std::string& how) {
    EXPECT_TRUE(received) << "the child did not report (" << how << ")";
    EXPECT_FALSE(report.failed) << "see the child's failures above";
    return report.result;
}

#ifdef _WIN32

namespace child_detail {

inline constexpr const char* kRoleVariable = "DIZAREV_TEST_CHILD";        // "<call>|<report prefix>"
inline constexpr const char* kNamesVariable = "DIZAREV_TEST_CHILD_NAMES";  // names joined by '|'

inline std::string currentTest() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? std::string() : std::string(test->test_suite_name()) + "." + test->name();
}

inline std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(text.substr(start, bar - start));
    parts.push_back(text.substr(start));
    return parts;
}

inline std::wstring wide(const std::string& utf8) { return nativePath(utf8).wstring(); }

// A variable of the environment, in UTF-8; empty when it is not set.
inline std::string environment(const char* name) {
    const wchar_t* value = _wgetenv(wide(name).c_str());
    return value == nullptr ? std::string() : utf8Of(std::filesystem::path(value));
}

// What this process is: the test program as started by ctest (a parent), or
// a child started to run call `call` of the one test that it runs.
struct Role {
    bool child = false;
    int call = 0;
    std::string reports;             // prefix of the report files, one per call
    std::vector<std::string> names;  // the parent's shared names, in order
};

inline const Role& role() {
    static const Role self = [] {
        Role r;
        const std::string value = environment(kRoleVariable);
        if (value.empty()) return r;
        const std::vector<std::string> parts = split(value);
        r.child = parts.size() == 2;
        r.call = r.child ? std::atoi(parts[0].c_str()) : 0;
        r.reports = r.child ? parts[1] : std::string();
        if (const std::string names = environment(kNamesVariable); !names.empty()) r.names = split(names);
        return r;
    }();
    return self;
}

// The calls and shared names of the test that runs now; a new test starts afresh.
struct TestState {
    std::string test;
    int calls = 0;
    std::vector<std::string> names;
    int serial = 0;
};

inline TestState& state() {
    static TestState current;
    const std::string test = currentTest();
    if (current.test != test) {
        current.test = test;
        current.calls = 0;
        current.names.clear();
        ++current.serial;
    }
    return current;
}

// A parent's report files live in one folder of its own, removed at exit.
struct ReportFolder {
    std::filesystem::path path;
    ReportFolder() {
        path = std::filesystem::temp_directory_path() /
               ("dizarev-children-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
        std::filesystem::create_directories(path);
    }
    ~ReportFolder() {
        std::error_code ignored;
        if (!role().child) std::filesystem::remove_all(path, ignored);
    }
};

inline std::string reportPrefix(const TestState& test) {
    static const ReportFolder folder;
    return utf8Of(folder.path / ("test" + std::to_string(test.serial) + "-"));
}

inline std::string reportFile(const std::string& prefix, int call) { return prefix + std::to_string(call); }

template <class Report>
bool readReport(const std::string& file, Report& report) {
    std::ifstream in(nativePath(file), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != sizeof report) return false;
    std::memcpy(&report, bytes.data(), sizeof report);
    return true;
}

template <class Report>
void writeReport(const std::string& file, const Report& report) {
    std::ofstream out(nativePath(file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&report), sizeof report);
}

// In a child: this call is the child's own, so it runs the body, reports and
// ends the process; an earlier one returns what its child reported.
template <class Result, class Body>
ChildReport<Result> replayOrRun(int call, Body& body) {
    const Role& self = role();
    const std::string file = reportFile(self.reports, call);
    if (call == self.call) {
        writeReport(file, runAsChild<Result>(body));
        std::fflush(nullptr);
        std::_Exit(0);
    }
    ChildReport<Result> report{};
    if (call > self.call || !readReport(file, report)) {
        std::fprintf(stderr, "child process: the test did not replay up to its call\n");
        std::fflush(nullptr);
        std::_Exit(3);
    }
    return report;
}

// Starts this program again on the current test, as the child for `call`.
inline PROCESS_INFORMATION startChild(int call, const std::string& reports, const std::vector<std::string>& names) {
    std::wstring program(32768, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    std::wstring commandLine =
        L"\"" + program + L"\" --gtest_brief=1 \"--gtest_filter=" + wide(currentTest()) + L"\"";
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : "|") + name;
    SetEnvironmentVariableW(wide(kRoleVariable).c_str(), wide(std::to_string(call) + "|" + reports).c_str());
    SetEnvironmentVariableW(wide(kNamesVariable).c_str(), wide(joined).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::fflush(nullptr);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "the child did not start (error " << GetLastError() << ")";
        process = PROCESS_INFORMATION{};
    }
    SetEnvironmentVariableW(wide(kRoleVariable).c_str(), nullptr);
    SetEnvironmentVariableW(wide(kNamesVariable).c_str(), nullptr);
    return process;
}

}  // namespace child_detail

// A name that a child must see as its parent made it (a temporary directory's,
// say): made here in a parent, the parent's in a child.
template <class Make>
std::string nameSharedWithChildren(Make make) {
    child_detail::TestState& test = child_detail::state();
    const child_detail::Role& self = child_detail::role();
    const size_t index = test.names.size();
    std::string name = self.child && index < self.names.size() ? self.names[index] : make();
    test.names.push_back(name);
    return name;
}

inline bool inChildProcess() { return child_detail::role().child; }

// Runs body (returning a trivially copyable Result) in a fresh process and
// returns what it returned. A failure of the child is one of this test.
template <class Result, class Body>
Result resultInChild(Body&& body) {
    static_assert(std::is_trivially_copyable_v<Result>);
    using namespace child_detail;
    TestState& test = state();
    const int call = test.calls++;
    if (role().child) return replayOrRun<Result>(call, body).result;

    const std::string reports = reportPrefix(test);
    const PROCESS_INFORMATION process = startChild(call, reports, test.names);
    DWORD exitCode = 1;
    if (process.hProcess != nullptr) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    ChildReport<Result> report{};
    const bool received = exitCode == 0 && readReport(reportFile(reports, call), report);
    return acceptReport(received, report, "exit code " + std::to_string(exitCode));
}

namespace child_detail {

using Running = PROCESS_INFORMATION;

// Starts body, which never returns, in a child. In a child of this test the
// earlier ones are gone by now: replaying them starts nothing.
template <class Body>
Running startRunning(Body& body) {
    TestState& test = state();
    const int call = test.calls++;
    if (role().child) {
        if (call == role().call) {
            body();
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return Running{};
    }
    return startChild(call, reportPrefix(test), test.names);
}

inline void stopRunning(Running& process) {
    if (process.hProcess == nullptr) return;
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    process = Running{};
}

}  // namespace child_detail

#else

// A forked child shares everything the parent had made.
template <class Make>
std::string nameSharedWithChildren(Make make) {
    return make();
}

inline bool inChildProcess() { return false; }

// The child sends its report through a pipe and ends with _exit, so that
// nothing of the parent's (its registry, its shutdown list) is torn down twice.
template <class Result, class Body>
Result resultInChild(Body&& body) {
    static_assert(std::is_trivially_copyable_v<Result>);
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return Result{};
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const ChildReport<Result> report = runAsChild<Result>(body);
        const bool sent = write(channel[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    ChildReport<Result> report{};
    const bool received = child > 0 && read(channel[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(channel[0]);
    int wstatus = 0;
    if (child > 0) waitpid(child, &wstatus, 0);
    return acceptReport(received && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0, report,
                        "wait status " + std::to_string(wstatus));
}

// The exit code of a child that runs body (which may end the process itself;
// else it exits with 1 if an expectation failed, 0 if none did), or -1 when
// it did not exit normally.
template <class Body>
int exitCodeInChild(Body&& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace child_detail {

using Running = pid_t;

template <class Body>
Running startRunning(Body& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    EXPECT_GE(pid, 0) << "fork failed";
    return pid;
}

inline void stopRunning(Running& pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace child_detail

#endif

// A child that runs body, which never returns, until it is killed.
class RunningChild {
public:
    template <class Body>
    explicit RunningChild(Body&& body) : running_(child_detail::startRunning(body)) {}
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild() { kill(); }
    void kill() { child_detail::stopRunning(running_); }

private:
    child_detail::Running running_;
};

// Runs body, which returns nothing, in a fresh process.
template <class Body>
void runInChild(Body&& body) {
    resultInChild<int32_t>([&] {
        body();
        return int32_t{0};
    });
}

}  // namespace testing_support

// Variadic, since a lambda's captures may hold commas. The child's failures
// are printed as they happen and count as one failure of the test.
#define EXPECT_IN_CHILD(...) ::testing_support::runInChild(__VA_ARGS__)

// Running part of a test in a forked child: for state that a process has
// once, such as the registry, which a test may need still to be created.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace testing_support {

// The child runs body and exits with 1 if any expectation failed (gtest
// prints each failure as it happens), else 0; _exit, so that nothing of the
// parent's (its registry, its shutdown list) is torn down twice. Returns the
// child's exit code, or -1 when it did not exit normally.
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

}  // namespace testing_support

// Variadic, since a lambda's captures may hold commas.
#define EXPECT_IN_CHILD(...) \
    EXPECT_EQ(::testing_support::exitCodeInChild(__VA_ARGS__), 0) << "see the child's failures above"

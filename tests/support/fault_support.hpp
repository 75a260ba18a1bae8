// The failure facility of the stand-ins, for tests linked to the
// failure-injection build: a fixture that disarms it around every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qstd_fault.h"
#include "test_support.hpp"

namespace testing_support {

// The counted operation of the service function with that name
// ("qstd_vector8_resize"); qstd_faultAny when there is none.
inline qstd_faultOperation faultOperationNamed(const std::string& name) {
    for (int op = qstd_faultAny + 1; op < qstd_faultOperationCount; ++op) {
        const auto operation = static_cast<qstd_faultOperation>(op);
        if (name == qstd_fault_operationName(operation)) return operation;
    }
    return qstd_faultAny;
}

// A status that no real service returns, so a test can tell the injected one.
inline constexpr int32_t kInjected = static_cast<int32_t>(0x8BAD0001);
inline constexpr int32_t kPositive = 0x2A;

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override { qstd_fault_reset(); }
    void TearDown() override { qstd_fault_reset(); }
    static void failNth(qstd_faultOperation op, int64_t n, int32_t status = kInjected) {
        qstd_fault_failCall(op, n, status);
    }
    static void succeedNth(qstd_faultOperation op, int64_t n, int32_t status = kPositive) {
        qstd_fault_succeedCall(op, n, status);
    }
};

}  // namespace testing_support

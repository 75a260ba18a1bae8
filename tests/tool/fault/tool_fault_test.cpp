// The tool over the failure-injection build: whichever service call fails,
// each command either prints exactly what it prints when none does, or
// fails with the status named; a positive status changes nothing.
#include <gtest/gtest.h>

#include "fault_support.hpp"
#include "tool_support.hpp"

namespace {

using namespace tool_testing;

// Every tagged type, with the forms the library reads but never writes, and
// a caller's element holding a raw field and elements, one a caller's own.
const std::string kArchive = textOf(archiveOf(
    "09 00 00 80 09 00 00 00 01  09 00 FF 7F 09 00 00 00 02  06 00 00 80 14 00 00 00 78 56 34 12 01 02 03 04 05 06 "
    "07 08  02 00 00 80 09 00 00 00 AB  03 00 00 80 0A 00 00 00 FE FF  04 00 00 80 0A 00 00 00 EF BE  "
    "07 00 00 80 0C 00 00 00 45 23 C1 7F  08 00 00 80 10 00 00 00 00 00 00 00 00 00 00 80  "
    "21 00 00 80 18 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00  "
    "22 00 00 80 10 00 00 00 01 00 00 00 FE FF FF FF  23 00 00 80 10 00 00 00 05 00 00 00 06 00 00 00  "
    "24 00 00 80 28 00 00 00 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 F0 7F 00 00 00 00 00 00 00 80 "
    "01 00 00 00 00 00 F8 7F  25 00 00 80 18 00 00 00 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 F0 BF  "
    "41 00 00 80 0E 00 00 00 02 00 00 00 64 7A  42 00 00 80 16 00 00 00 02 00 00 00 01 00 00 00 02 00 00 00 AA BB  "
    "43 00 00 80 14 00 00 00 01 00 00 00 00 00 00 00 00 00 D0 3F  44 00 00 80 10 00 00 00 01 00 00 00 00 F6 01 00  "
    "34 12 00 00 0A 00 00 00 01 02  09 80 00 80 0C 00 00 00 2A 00 00 00  "
    "80 04 00 80 2E 00 00 00 FE FF FF FF 06 00 00 80 0C 00 00 00 05 00 00 00 "
    "81 04 00 80 16 00 00 00 41 00 00 80 0E 00 00 00 02 00 00 00 61 62"));

// A command together with all it reads, so that it can be run again and again with nothing but the
// injected fault changed. The tests rely on such runs making the same service calls in the same
// order.
struct Command {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    // Where this is true, a clean run that counts no service call fails the test. Otherwise the
    // loop over the calls would have no rounds and the command would pass untested.
    bool callsServices;
};

class ToolFault : public testing_support::FaultTest {
protected:
    // The faults are cleared first because pack's input comes from a real dump, and a fault still
    // armed could cut that JSON short. A dump that went wrong here would show later, when the
    // clean run of pack fails.
    static std::vector<Command> commands() {
        qstd_fault_reset();
        const std::string json = runTool({"dump", "--json", "-"}, kArchive).out;
        return {{"dump", {"dump", "--all", "-"}, kArchive, true},
                {"dump_json", {"dump", "--json", "-"}, kArchive, true},
                {"check", {"check", "-"}, kArchive, true},
                {"pack", {"pack", "-", "-o", "-"}, json, true}};
    }
};

TEST_F(ToolFault, EveryFailedCallEndsInItsStatusOrInTheSameOutput) {
    for (const Command& command : commands()) {
        qstd_fault_reset();
        const Outcome clean = runTool(command.args, command.input);
        ASSERT_EQ(clean.status, 0) << command.name << ": " << clean.err;
        // The count belongs to the clean run just made, so it is read before the loop resets
        // anything. It sets the range for n: with 50 calls, say, the command is run 50 more times,
        // with a different call failing each time.
        const int64_t calls = qstd_fault_callCount(qstd_faultAny);
        if (command.callsServices) {
            ASSERT_GT(calls, 0) << command.name;
        }
        for (int64_t n = 1; n <= calls; ++n) {
            qstd_fault_reset();
            failNth(qstd_faultAny, n, qstd_statusOutOfMemory);
            const Outcome failed = runTool(command.args, command.input);
            // This makes sure the fault was really met. If the run ended before call n, a clean
            // result would prove nothing about that call.
            ASSERT_TRUE(qstd_fault_fired()) << command.name << ", call " << n;
            if (failed.status == 0) {
                // Success is allowed after a failed call, but only with the full output, so a dump
                // that lost a line and still returned 0 is caught.
                EXPECT_EQ(failed.out, clean.out) << command.name << ", call " << n << " failed unseen";
            } else {
                EXPECT_EQ(failed.status, 1) << command.name << ", call " << n;
                // Both streams are searched as one, so the status may be named on either of them.
                EXPECT_NE((failed.out + failed.err).find("qstd_statusOutOfMemory"), std::string::npos)
                    << command.name << ", call " << n << ": " << failed.err;
            }
        }
    }
}

TEST_F(ToolFault, APositiveStatusFromAnyCallChangesNothing) {
    for (const Command& command : commands()) {
        qstd_fault_reset();
        const Outcome clean = runTool(command.args, command.input);
        const int64_t calls = qstd_fault_callCount(qstd_faultAny);
        for (int64_t n = 1; n <= calls; ++n) {
            qstd_fault_reset();
            succeedNth(qstd_faultAny, n);
            const Outcome outcome = runTool(command.args, command.input);
            // Unlike a failed call, a positive status leaves no second way out: the command must
            // return 0 with the same output. Code that took any status other than zero for a
            // failure would be caught here.
            EXPECT_EQ(outcome.status, 0) << command.name << ", call " << n << ": " << outcome.err;
            EXPECT_EQ(outcome.out, clean.out) << command.name << ", call " << n;
        }
    }
}

}  // namespace

// The failure sweep's machinery: what a row is, what its fixture provides,
// the values fixtures hold, and the runner that makes one run of an
// operation on fresh state with its n-th service call failed, or made to
// return a positive status.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "child_process.hpp"
#include "fault_support.hpp"
#include "type_table.hpp"

namespace sweep {

using namespace testing_support;

// ---- fixtures and rows ---------------------------------------------------------

// Fresh state for one run of one operation: the representative input. The
// constructor is the setup (its calls are not counted: the facility is reset
// after it), the destructor the teardown.
class Fixture {
public:
    virtual ~Fixture() = default;
    virtual int32_t run() = 0;
    // The whole work of a successful run.
    virtual void expectDone() = 0;
    virtual int32_t successStatus() const { return 0; }
    // The status a failure of that service call comes back as.
    virtual int32_t failureStatus(qstd_faultOperation) const { return kInjected; }
    // The promise of an operation that leaves nothing to check after a
    // failure beyond its status and the storage given back.
    void nothingMore() {}
};

// What a failed run must leave: a check of the fixture F still standing.
template <class F>
using Promise = void (F::*)();

// The counted call (1-based) whose status is the operation's result, as a
// function of the number of calls C of a successful run; 0 for none.
using ResultCall = std::function<int64_t(int64_t)>;
inline int64_t lastCall(int64_t calls) { return calls; }
inline int64_t noCall(int64_t) { return 0; }
inline ResultCall callNumber(int64_t n) {
    return [n](int64_t) { return n; };
}

// Whether the library under test takes the fast paths (one program's objects
// are linked over both builds): a header written into a fresh buffer, which
// has room for it, makes no counted call there and eight in the literal steps.
inline bool overFastPaths() {
    static const bool fast = [] {
        qarca_archiveObjectSave buffer;
        qarca_archiveObjectSave_construct(&buffer);
        qstd_fault_reset();
        qarca_archiveObjectSave_writePreamble(&buffer, 1, 6);
        const bool noCalls = qstd_fault_callCount(qstd_faultAny) == 0;
        qstd_fault_reset();
        qarca_archiveObjectSave_destruct(&buffer);
        return noCalls;
    }();
    return fast;
}

// The result of a query or copy that the fast paths answer inline (a size,
// a begin address, a memory copy): that call's status in the literal steps;
// over the fast paths the inline twin's own, which no counted call gives.
inline ResultCall answeredInline(ResultCall call) {
    return [call](int64_t calls) { return overFastPaths() ? 0 : call(calls); };
}

struct Row {
    std::string name;       // the test's name
    std::string operation;  // the exported function it drives
    std::function<std::unique_ptr<Fixture>()> make;
    std::function<void(Fixture&)> afterFailure;
    ResultCall resultCall;
    bool ownProcess = false;
};

inline void PrintTo(const Row& r, std::ostream* out) { *out << r.name; }

// A fresh F(args...) for every run.
template <class F>
struct Input {
    std::function<std::unique_ptr<Fixture>()> make;
};
template <class F, class... Args>
Input<F> input(Args... args) {
    return {[=]() -> std::unique_ptr<Fixture> { return std::make_unique<F>(args...); }};
}

// A row: the exported function (without its qarca_ prefix), its input, what
// it promises after a failure, and the call whose status is its result.
template <class F>
Row row(std::string operation, Input<F> in, std::type_identity_t<Promise<F>> promise,
        ResultCall resultCall = lastCall) {
    std::string exported = "qarca_" + operation;
    return Row{std::move(operation), std::move(exported), std::move(in.make),
               [promise](Fixture& fixture) { (static_cast<F&>(fixture).*promise)(); }, std::move(resultCall)};
}

// ---- values of each kind -------------------------------------------------------

struct SampleTag {};
inline constexpr SampleTag kSample{};

// A value of one kind, held by a fixture: the sample (the type table's last
// sample, or a vector of all its element samples) or an empty place to load
// into.
template <class Kind>
class HeldValue : public ::dizarev::OwnedValue<Kind> {
public:
    HeldValue() = default;
    explicit HeldValue(SampleTag) {
        if constexpr (field::isVector<Kind>) {
            this->assign(Samples<typename Kind::Element>::values());
        } else {
            this->value = Samples<Kind>::values().back();
        }
    }
    bool sameAs(const HeldValue& other) const {
        if constexpr (field::isVector<Kind>) {
            const auto mine = this->values();
            const auto theirs = other.values();
            return mine.size() == theirs.size() &&
                   (mine.empty() || std::memcmp(mine.data(), theirs.data(), mine.size() * sizeof(mine[0])) == 0);
        } else {
            return sameBits(this->value, other.value);
        }
    }
};

// ---- the runner ----------------------------------------------------------------

struct Outcome {
    int32_t status = 0;
    int32_t fired = 0;
    qstd_faultOperation firedOperation = qstd_faultAny;
    int64_t calls = 0;
};

enum class Arm { none, fail, succeed };

// One run on fresh state. check sees the fixture still standing, with the
// facility disarmed; afterwards every byte the setup found held is held
// again, and no more.
template <class Check>
Outcome runOnce(const Row& row, Arm arm, int64_t n, Check check) {
    auto body = [&]() -> Outcome {
        const int64_t held = qstd_fault_bytesHeld();
        Outcome outcome;
        {
            const std::unique_ptr<Fixture> fixture = row.make();
            qstd_fault_reset();
            if (arm == Arm::fail) qstd_fault_failCall(qstd_faultAny, n, kInjected);
            if (arm == Arm::succeed) qstd_fault_succeedCall(qstd_faultAny, n, kPositive);
            outcome.status = fixture->run();
            outcome.fired = qstd_fault_fired();
            outcome.firedOperation = qstd_fault_firedOperation();
            outcome.calls = qstd_fault_callCount(qstd_faultAny);
            qstd_fault_reset();
            check(*fixture, outcome);
        }
        if (row.ownProcess) qsys_shutdown();
        EXPECT_EQ(qstd_fault_bytesHeld(), held) << "storage left held after the teardown";
        return outcome;
    };
    return row.ownProcess ? resultInChild<Outcome>(body) : body();
}

}  // namespace sweep

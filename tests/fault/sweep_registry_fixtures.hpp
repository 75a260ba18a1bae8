// Failure sweep fixtures for the registry.
//
// The sweep's process never touches the registry (the registry's own tests
// need to meet it uncreated in their children), so registry rows run each
// run in a child process of its own: the setup creates the registry there,
// and the teardown shuts rodave down, which gives its storage back.
#pragma once

#include <cstring>

#include "sweep_support.hpp"

namespace sweep {

using Record = qarca_archiveAllocatorAndDeallocator;

inline constexpr int32_t kSlot = 64;  // beyond a new registry's end: an install grows it
inline constexpr int32_t kObjectSize = 24;
inline constexpr int32_t kConstructorStatus = 7;
inline constexpr int32_t kLoaderStatus = 5;

inline int constructs = 0;  // per child process
inline int loads = 0;

inline int32_t constructMarked(void* object) {
    ++constructs;
    std::memset(object, 0xA5, kObjectSize);
    return 0;
}

inline int32_t constructMarkedPositive(void* object) {
    constructMarked(object);
    return kConstructorStatus;
}

inline int32_t loadCounted(void*, void*) {
    ++loads;
    return kLoaderStatus;
}

inline void aux() {}

inline Record recordWith(int32_t (*construct)(void*)) { return Record{construct, aux, loadCounted, kObjectSize}; }

inline void expectInstalled(const Record& expected) {
    Record found{};
    ASSERT_SUCCEEDS(qarca_lookup_archiveAllocatorAndConstructor(kSlot, &found));
    EXPECT_EQ(found.constructFunction, expected.constructFunction);
    EXPECT_EQ(found.loadFunction, expected.loadFunction);
    EXPECT_EQ(found.objectSize, expected.objectSize);
}

class Install final : public Fixture {
public:
    explicit Install(bool fromFunctions) : fromFunctions_(fromFunctions) {
        Record none{};
        EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructor(kSlot, &none), qarca_registrySlotEmpty);
    }
    int32_t run() override {
        if (fromFunctions_)
            return qarca_install_archiveAllocatorAndConstructorFromFunctions(kSlot, record_.constructFunction,
                                                                            record_.loadFunction, kObjectSize);
        return qarca_install_archiveAllocatorAndConstructor(kSlot, &record_);
    }
    void expectDone() override { expectInstalled(record_); }
    void leavesTheSlotEmpty() {
        Record none{};
        EXPECT_STATUS(qarca_lookup_archiveAllocatorAndConstructor(kSlot, &none), qarca_registrySlotEmpty);
    }
    // The install from functions reports any failure to reach the registry as plain failure.
    int32_t failureStatus(qstd_faultOperation op) const override {
        return fromFunctions_ && op == qstd_fault_initializeOnce ? qarca_failure : kInjected;
    }

private:
    const Record record_ = recordWith(constructMarked);
    bool fromFunctions_;
};

// Slot kSlot installed by the setup.
class Installed : public Fixture {
public:
    explicit Installed(int32_t (*construct)(void*) = constructMarked) : record_(recordWith(construct)) {
        EXPECT_SUCCEEDS(qarca_install_archiveAllocatorAndConstructor(kSlot, &record_));
    }

protected:
    Record record_;
};

class Lookup final : public Installed {
public:
    int32_t run() override { return qarca_lookup_archiveAllocatorAndConstructor(kSlot, &found_); }
    void expectDone() override {
        EXPECT_EQ(found_.constructFunction, record_.constructFunction);
        EXPECT_EQ(found_.auxFunction, record_.auxFunction);
        EXPECT_EQ(found_.loadFunction, record_.loadFunction);
        EXPECT_EQ(found_.objectSize, record_.objectSize);
    }

private:
    Record found_{};
};

// Succeeds with the constructor's status.
class LookupConstruct final : public Installed {
public:
    LookupConstruct(int32_t (*construct)(void*), int32_t constructorStatus)
        : Installed(construct), constructorStatus_(constructorStatus), heldBefore_(qstd_fault_bytesHeld()) {}
    ~LookupConstruct() override { qsys_memory_free_internal(object_); }
    int32_t run() override { return qarca_lookup_archiveAllocatorAndConstructorAndConstructAnObject(kSlot, &object_); }
    int32_t successStatus() const override { return constructorStatus_; }
    void expectDone() override {
        ASSERT_NE(object_, nullptr);
        EXPECT_EQ(constructs, 1);
        EXPECT_EQ(static_cast<const uint8_t*>(object_)[kObjectSize - 1], 0xA5);
    }
    void constructsAndHoldsNothing() {
        EXPECT_EQ(constructs, 0);
        EXPECT_EQ(qstd_fault_bytesHeld(), heldBefore_);
    }

private:
    int32_t constructorStatus_;
    int64_t heldBefore_;
    void* object_ = nullptr;
};

class LookupLoad final : public Installed {
public:
    int32_t run() override { return qarca_lookup_archiveAllocatorAndConstructorAndLoadAnObject(kSlot, this, this); }
    int32_t successStatus() const override { return kLoaderStatus; }
    void expectDone() override { EXPECT_EQ(loads, 1); }
    void loadsNothing() { EXPECT_EQ(loads, 0); }
};

}  // namespace sweep

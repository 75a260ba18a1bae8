// Every exported operation that calls a service, failed at each of its calls
// in turn and then given a positive status at each: the status that comes
// back, the state the operation promises after a failure, and no storage
// left held. Rows for the typed operations come from the library's table of
// types; only the lifecycle and one-off operations are written out.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fault_support.hpp"
#include "file_support.hpp"
#include "type_table.hpp"

namespace {

using namespace testing_support;

// ---- diagnostics -------------------------------------------------------------

constexpr const char* kServiceNames[] = {
    "any",
    "vector8_construct", "vector8_destruct", "vector8_assign", "vector8_append", "vector8_pushBack",
    "vector8_insert", "vector8_resize", "vector8_getSize", "vector8_getSizeIntPtr", "vector8_getBegin",
    "vector8_getBeginConst", "vector8_getBeginEndConst",
    "vector__constructWithVtable", "vector__destruct", "vector__getSize32", "vector__resizeFill", "vector__getBegin",
    "initializeOnce", "shutdown_register", "memory_alloc_internal", "memory_free_internal", "memory_copy",
    "vector32s_construct", "vector32s_destruct", "vector32s_resize", "vector32s_getSize", "vector32s_getBegin",
    "vector32s_getBeginConst",
    "vectorChar32_construct", "vectorChar32_destruct", "vectorChar32_resize", "vectorChar32_getSize",
    "vectorChar32_getBegin", "vectorChar32_getBeginConst",
    "vectord_construct", "vectord_destruct", "vectord_resize", "vectord_getSize", "vectord_getBegin",
    "vectord_getBeginConst",
};
static_assert(std::size(kServiceNames) == qstd_faultOperationCount, "one name per service operation");

const char* serviceName(qstd_faultOperation op) {
    return op >= qstd_faultAny && op < qstd_faultOperationCount ? kServiceNames[op] : "?";
}

// ---- values of each kind -----------------------------------------------------

template <class V>
struct VectorWrapper;
template <>
struct VectorWrapper<qstd_vector8> {
    using type = testing_support::Vector8;
};
template <>
struct VectorWrapper<qstd_vector32s> {
    using type = Vector32s;
};
template <>
struct VectorWrapper<qstd_vectord> {
    using type = VectorD;
};
template <>
struct VectorWrapper<qstd_vectorChar32> {
    using type = VectorChar32;
};

template <class Kind>
struct IsVector : std::false_type {};
template <class V, class F, class E, auto... Ops>
struct IsVector<field::Vector<V, F, E, Ops...>> : std::true_type {};

struct SampleTag {};
inline constexpr SampleTag kSample{};

// A value of one kind, owned: the sample (the type table's last sample, or
// a vector of all its element samples) or an empty place to load into.
template <class Kind, bool = IsVector<Kind>::value>
class Slot {
public:
    using Value = typename Kind::Value;
    Slot() = default;
    explicit Slot(SampleTag) : value_(Samples<Kind>::values().back()) {}
    Value* get() { return &value_; }
    bool sameAs(Slot& other) { return sameBits(value_, other.value_); }

private:
    Value value_{};
};

template <class Kind>
class Slot<Kind, true> {
public:
    using Value = typename Kind::Value;
    Slot() = default;
    explicit Slot(SampleTag) : vector_(Samples<typename Kind::Element>::values()) {}
    Value* get() { return &vector_.handle; }
    bool sameAs(Slot& other) {
        const auto mine = vector_.values();
        const auto theirs = other.vector_.values();
        return mine.size() == theirs.size() &&
               (mine.empty() || std::memcmp(mine.data(), theirs.data(), mine.size() * sizeof(mine[0])) == 0);
    }

private:
    typename VectorWrapper<Value>::type vector_;
};

// ---- fixtures ------------------------------------------------------------------

// Fresh state for one run of one operation. The constructor is the setup
// (its calls are not counted: the facility is reset after it), the
// destructor the teardown.
class Fixture {
public:
    virtual ~Fixture() = default;
    virtual int32_t run() = 0;
    // The whole work of a successful run.
    virtual void expectDone() = 0;
    // What the operation promises after a failure; most promise nothing
    // beyond the status and storage given back.
    virtual void expectAfterFailure() {}
    virtual int32_t successStatus() const { return 0; }
    // The status a failure of that service call comes back as.
    virtual int32_t failureStatus(qstd_faultOperation) const { return kInjected; }
};

const Bytes kLead = hex("AA BB CC");

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool startsWith(const Bytes& bytes, const Bytes& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// What an append to an object save buffer may leave when it fails.
enum class AfterFailure {
    prefix,        // the bytes before the failing call: a prefix of what success writes
    framedPrefix,  // the same, the element's length word still 0
    resizedOrNot,  // the uint16 array: unchanged, or grown by zeros when the write-back could not start
};

// An append to an object save buffer that already holds kLead. Input is
// callable on the buffer; the bytes of success come from an unarmed run.
template <class Input>
class Append final : public Fixture {
public:
    template <class... Args>
    explicit Append(AfterFailure rule, Args&&... args) : input_(std::forward<Args>(args)...), rule_(rule) {
        putLead(buffer_);
        ObjectSave reference;
        putLead(reference);
        EXPECT_GE(input_(&reference.handle), 0);
        full_ = reference.bytes();
    }
    int32_t run() override { return input_(&buffer_.handle); }
    void expectDone() override { EXPECT_EQ(toHex(buffer_.bytes()), toHex(full_)); }
    void expectAfterFailure() override {
        const Bytes got = buffer_.bytes();
        Bytes limit = full_;
        switch (rule_) {
            case AfterFailure::framedPrefix:
                ASSERT_GE(limit.size(), kLead.size() + 8);
                std::fill_n(limit.begin() + static_cast<ptrdiff_t>(kLead.size() + 4), 4, uint8_t{0});
                [[fallthrough]];
            case AfterFailure::prefix:
                EXPECT_TRUE(startsWith(limit, got) && startsWith(got, kLead))
                    << "left " << toHex(got) << "\nnot a prefix of " << toHex(limit);
                break;
            case AfterFailure::resizedOrNot: {
                const Bytes grown = kLead + Bytes(full_.size() - kLead.size(), 0);
                EXPECT_TRUE(got == kLead || got == grown) << toHex(got);
                break;
            }
        }
    }

private:
    static void putLead(ObjectSave& buffer) {
        EXPECT_GE(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&buffer.handle, kLead.data(),
                                                                         static_cast<int32_t>(kLead.size())),
                  0);
    }
    Input input_;
    AfterFailure rule_;
    ObjectSave buffer_;
    Bytes full_;
};

// The sample of Kind, saved by Save: the input of a typed append.
template <class Kind, auto Save>
struct SaveSample {
    Slot<Kind> value{kSample};
    int32_t operator()(qarca_archiveObjectSave* buffer) { return Save(buffer, value.get()); }
};

// Reads the sample of Kind back with Load from the bytes Save wrote.
template <class Kind, auto Save, auto Load>
class ObjectRead final : public Fixture {
public:
    ObjectRead() {
        ObjectSave written;
        EXPECT_GE(Save(&written.handle, sample_.get()), 0);
        bytes_ = written.bytes();
        view_ = viewOver(bytes_);
    }
    int32_t run() override { return Load(&view_, out_.get()); }
    void expectDone() override {
        EXPECT_EQ(offsetOf(view_, bytes_), static_cast<ptrdiff_t>(bytes_.size()));
        EXPECT_TRUE(out_.sameAs(sample_));
    }
    // Nothing puts the cursor back, and nothing moves it past what success reads.
    void expectAfterFailure() override {
        EXPECT_GE(offsetOf(view_, bytes_), 0);
        EXPECT_LE(offsetOf(view_, bytes_), static_cast<ptrdiff_t>(bytes_.size()));
    }

private:
    Slot<Kind> sample_{kSample};
    Slot<Kind> out_;
    Bytes bytes_;
    qarca_archiveObjectLoad view_{};
};

// The arrays and the bookmark of the object load view.
template <class T, int32_t (*Pop)(qarca_archiveObjectLoad*, T*, int32_t)>
class ArrayRead final : public Fixture {
public:
    int32_t run() override { return Pop(&view_, out_.data(), kCount); }
    void expectDone() override {
        EXPECT_EQ(offsetOf(view_, bytes_), static_cast<ptrdiff_t>(bytes_.size()));
        EXPECT_EQ(std::memcmp(out_.data(), bytes_.data(), bytes_.size()), 0);  // little-endian host
    }
    void expectAfterFailure() override {
        EXPECT_GE(offsetOf(view_, bytes_), 0);
        EXPECT_LE(offsetOf(view_, bytes_), static_cast<ptrdiff_t>(bytes_.size()));
    }

private:
    static constexpr int32_t kCount = 6 / static_cast<int32_t>(sizeof(T));
    const Bytes bytes_ = hex("01 02 03 04 05 06");
    qarca_archiveObjectLoad view_ = viewOver(bytes_);
    std::array<T, kCount> out_{};
};

class ObjectLoadBookmark final : public Fixture {
public:
    int32_t run() override { return qarca_archiveObjectLoad_constructCopy(&bookmark_, &view_); }
    void expectDone() override {
        EXPECT_EQ(bookmark_.begin, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bookmark_.cursor), 3u);
    }

private:
    const Bytes bytes_ = hex("01 02 03 04");
    qarca_archiveObjectLoad view_{bytes_.data(), bytes_.data() + 3};
    qarca_archiveObjectLoad bookmark_{bytes_.data(), bytes_.data()};
};

// The two owning handles share their lifecycle: Ops names one of them.
struct ObjectSaveOps {
    using Handle = qarca_archiveObjectSave;
    static constexpr auto construct = qarca_archiveObjectSave_construct;
    static constexpr auto constructCopy = qarca_archiveObjectSave_constructCopy;
    static constexpr auto assign = qarca_archiveObjectSave_assign;
    static constexpr auto destruct = qarca_archiveObjectSave_destruct;
    static Bytes fresh() { return {}; }
    // Past the inline store, so that copies need heap storage.
    static void fill(Handle* handle) {
        const Bytes payload(60, 0x5A);
        EXPECT_GE(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(handle, payload.data(), 60), 0);
    }
};

struct ArchiveSaveOps {
    using Handle = qarca_archiveSave;
    static constexpr auto construct = qarca_archiveSave_construct;
    static constexpr auto constructCopy = qarca_archiveSave_constructCopy;
    static constexpr auto assign = qarca_archiveSave_assign;
    static constexpr auto destruct = qarca_archiveSave_destruct;
    static Bytes fresh() { return hex("15 DA A3 BA"); }
    static void fill(Handle* handle) {
        ObjectSave object;
        ObjectSaveOps::fill(&object.handle);
        EXPECT_GE(qarca_archiveSave_appendObject(handle, &object.handle), 0);
    }
};

// A handle with the content of fill, constructed and destructed by the fixture.
template <class Ops>
struct Filled {
    typename Ops::Handle handle{};
    bool live = false;
    Filled() {
        live = Ops::construct(&handle) >= 0;
        EXPECT_TRUE(live);
        Ops::fill(&handle);
    }
    ~Filled() {
        if (live) Ops::destruct(&handle);
    }
    Filled(const Filled&) = delete;
    Filled& operator=(const Filled&) = delete;
    Bytes bytes() const { return bytesOf(handle.bytes); }
};

template <class Ops>
class Construct final : public Fixture {
public:
    ~Construct() override {
        if (live_) Ops::destruct(&handle_);
    }
    int32_t run() override {
        const int32_t status = Ops::construct(&handle_);
        live_ = status >= 0;
        return status;
    }
    void expectDone() override { EXPECT_EQ(bytesOf(handle_.bytes), Ops::fresh()); }

private:
    typename Ops::Handle handle_{};
    bool live_ = false;
};

// A failed copy leaves the new handle destructed: no storage held.
template <class Ops>
class ConstructCopy final : public Fixture {
public:
    ConstructCopy() : heldBefore_(qstd_fault_bytesHeld()) {}
    ~ConstructCopy() override {
        if (live_) Ops::destruct(&copy_);
    }
    int32_t run() override {
        const int32_t status = Ops::constructCopy(&copy_, &source_.handle);
        live_ = status >= 0;
        return status;
    }
    void expectDone() override { EXPECT_EQ(bytesOf(copy_.bytes), source_.bytes()); }
    void expectAfterFailure() override { EXPECT_EQ(qstd_fault_bytesHeld(), heldBefore_); }

private:
    Filled<Ops> source_;
    int64_t heldBefore_;
    typename Ops::Handle copy_{};
    bool live_ = false;
};

template <class Ops>
class Assign final : public Fixture {
public:
    Assign() { EXPECT_GE(Ops::construct(&target_), 0); }
    ~Assign() override { Ops::destruct(&target_); }
    int32_t run() override { return Ops::assign(&target_, &source_.handle); }
    void expectDone() override { EXPECT_EQ(bytesOf(target_.bytes), source_.bytes()); }

private:
    Filled<Ops> source_;
    typename Ops::Handle target_{};
};

// Not destructed again by the teardown: whatever the status, the storage
// must have been given back.
template <class Ops>
class Destruct final : public Fixture {
public:
    Destruct() {
        EXPECT_GE(Ops::construct(&handle_), 0);
        Ops::fill(&handle_);
    }
    int32_t run() override { return Ops::destruct(&handle_); }
    void expectDone() override { EXPECT_TRUE(bytesOf(handle_.bytes).empty()); }

private:
    typename Ops::Handle handle_{};
};

// An archive holding one q_UInt32 element before the operation.
struct LeadArchive {
    ArchiveSave archive;
    LeadArchive() {
        const q_UInt32 lead = 5;
        EXPECT_GE(qarca_archiveSave_byValue_q_UInt32(&archive.handle, &lead), 0);
    }
};

// The archive gets the element whole, exactly as the object save buffer
// writes it, or nothing at all.
template <class Kind>
class ArchiveAppend final : public Fixture, private LeadArchive {
public:
    ArchiveAppend() : before_(archive.bytes()) {
        ObjectSave element;
        EXPECT_GE(ElementApi<Kind>::objectSave(&element.handle, value_.get()), 0);
        element_ = element.bytes();
    }
    int32_t run() override { return ElementApi<Kind>::archiveSave(&archive.handle, value_.get()); }
    void expectDone() override { EXPECT_EQ(toHex(archive.bytes()), toHex(before_ + element_)); }
    void expectAfterFailure() override { EXPECT_EQ(toHex(archive.bytes()), toHex(before_)); }

private:
    Slot<Kind> value_{kSample};
    Bytes before_;
    Bytes element_;
};

// The element is taken before it is decoded: the view stands past it
// whether or not the decode succeeds.
template <class Kind>
class ArchiveRead final : public Fixture {
public:
    ArchiveRead() {
        EXPECT_GE(ElementApi<Kind>::archiveSave(&archive_.handle, sample_.get()), 0);
        EXPECT_GE(qarca_archiveLoad_assignFromSave(&view_, &archive_.handle), 0);
        elementSize_ = static_cast<int32_t>(archive_.bytes().size()) - 4;
    }
    int32_t run() override { return ElementApi<Kind>::archiveLoad(&view_, out_.get()); }
    void expectDone() override {
        expectPastTheElement();
        EXPECT_TRUE(out_.sameAs(sample_));
    }
    void expectAfterFailure() override { expectPastTheElement(); }

private:
    void expectPastTheElement() {
        int32_t position = -1;
        qarca_archiveLoad_getPosition(&view_, &position);
        EXPECT_EQ(position, elementSize_);
    }
    ArchiveSave archive_;
    Slot<Kind> sample_{kSample};
    Slot<Kind> out_;
    qarca_archiveLoad view_{};
    int32_t elementSize_ = 0;
};

class AppendObject final : public Fixture, private LeadArchive {
public:
    AppendObject() : before_(archive.bytes()) {
        const qstd_rectD rect{1.0, 2.0, 3.0, 4.0};  // takes the archive past its inline store
        EXPECT_GE(qarca_archiveObjectSave_byValue_qstd_rectD(&object_.handle, &rect), 0);
        objectBytes_ = object_.bytes();
    }
    int32_t run() override { return qarca_archiveSave_appendObject(&archive.handle, &object_.handle); }
    void expectDone() override {
        EXPECT_EQ(archive.bytes(), before_ + objectBytes_);
        expectAfterFailure();
    }
    void expectAfterFailure() override { EXPECT_EQ(object_.bytes(), objectBytes_); }

private:
    Bytes before_;
    ObjectSave object_;
    Bytes objectBytes_;
};

class GetBuffer final : public Fixture, private LeadArchive {
public:
    int32_t run() override { return qarca_archiveSave_getBuffer(&archive.handle, &first_, &size_); }
    void expectDone() override {
        EXPECT_EQ(first_, qstd_vector8_data_inline(&archive.handle.bytes));
        EXPECT_EQ(size_, static_cast<int32_t>(archive.bytes().size()));
    }

private:
    const uint8_t* first_ = nullptr;
    int32_t size_ = -1;
};

class GetSize final : public Fixture, private LeadArchive {
public:
    int32_t run() override { return qarca_archiveSave_getSize(&archive.handle, &size_); }
    void expectDone() override { EXPECT_EQ(size_, static_cast<int32_t>(archive.bytes().size())); }

private:
    int32_t size_ = -1;
};

// Over an existing file: on failure it keeps its old content and no
// temporary is left beside it.
class StoreFile final : public Fixture, private LeadArchive {
public:
    StoreFile() {
        writeFile(path_, old_);
        descriptors_ = openDescriptors();
    }
    int32_t run() override { return qarca_archiveSave_storeFilename(&archive.handle, utf16(path_).c_str()); }
    void expectDone() override { expectFileHolds(archive.bytes()); }
    void expectAfterFailure() override { expectFileHolds(old_); }

private:
    void expectFileHolds(const Bytes& content) {
        EXPECT_EQ(readFile(path_), content);
        EXPECT_EQ(dir_.entries(), std::vector<std::string>{"a.arc"});
        EXPECT_EQ(openDescriptors(), descriptors_);
    }
    TempDir dir_;
    const std::string path_ = dir_.path("a.arc");
    const Bytes old_ = hex("6F 6C 64");
    size_t descriptors_ = 0;
};

class AssignFromSave final : public Fixture, private LeadArchive {
public:
    int32_t run() override { return qarca_archiveLoad_assignFromSave(&view_, &archive.handle); }
    void expectDone() override {
        EXPECT_EQ(view_.begin, qstd_vector8_data_inline(&archive.handle.bytes) + 4);
        EXPECT_EQ(view_.cursor, view_.begin);
    }
    void expectAfterFailure() override { EXPECT_TRUE(sameView(view_, sentinelView())); }

private:
    qarca_archiveLoad view_ = sentinelView();
};

class LoadFile final : public Fixture {
public:
    LoadFile() {
        LeadArchive written;
        content_ = written.archive.bytes();
        writeFile(path_, content_);
        descriptors_ = openDescriptors();
    }
    int32_t run() override {
        return qarca_archiveLoad_loadFilename(&view_, &bytes_.handle, utf16(path_).c_str());
    }
    void expectDone() override {
        EXPECT_EQ(bytes_.bytes(), content_);
        EXPECT_EQ(view_.begin, qstd_vector8_data_inline(&bytes_.handle) + 4);
        EXPECT_EQ(view_.cursor, view_.begin);
        EXPECT_EQ(openDescriptors(), descriptors_);
    }
    void expectAfterFailure() override {
        EXPECT_TRUE(sameView(view_, sentinelView()));
        EXPECT_EQ(openDescriptors(), descriptors_);
    }

private:
    TempDir dir_;
    const std::string path_ = dir_.path("a.arc");
    Bytes content_;
    testing_support::Vector8 bytes_{Bytes{9, 8, 7}};
    qarca_archiveLoad view_ = sentinelView();
    size_t descriptors_ = 0;
};

// One pass of the rectangle modes; a failure leaves byteCount as it was.
class RectPass final : public Fixture {
public:
    explicit RectPass(int32_t mode) : mode_(mode) {
        ArchiveSave mini;
        EXPECT_GE(qarca_archiveSave_byValue_qstd_rect32(&mini.handle, &kRect), 0);
        mini_ = mini.bytes();
        if (mode_ == qarca_archiveModeLoad) std::copy(mini_.begin(), mini_.end(), buffer_.begin());
        rect_ = mode_ == qarca_archiveModeLoad ? qstd_rect32{-9, -9, -9, -9} : kRect;
    }
    int32_t run() override { return qarca_archiveMode_qstd_rect32(&rect_, mode_, buffer_.data(), &byteCount_); }
    void expectDone() override {
        EXPECT_EQ(byteCount_, kByteCount + static_cast<int32_t>(mini_.size()));
        if (mode_ == qarca_archiveModeStore) {
            EXPECT_TRUE(startsWith(buffer_, mini_));
        }
        if (mode_ == qarca_archiveModeLoad) {
            EXPECT_TRUE(sameBits(rect_, kRect));
        }
    }
    void expectAfterFailure() override { EXPECT_EQ(byteCount_, kByteCount); }

private:
    static constexpr qstd_rect32 kRect{1, -2, 0x12345678, INT32_MIN};
    static constexpr int32_t kByteCount = 50;
    int32_t mode_;
    Bytes mini_;
    Bytes buffer_ = Bytes(40, 0xEE);
    qstd_rect32 rect_{};
    int32_t byteCount_ = kByteCount;
};

// ---- registry fixtures ---------------------------------------------------------
//
// This process never touches the registry (the registry's own tests need to
// meet it uncreated in their children), so registry rows run each run in a
// child process of its own: the setup creates the registry there, and the
// teardown shuts rodave down, which gives its storage back.

using Record = qarca_archiveAllocatorAndDeallocator;

constexpr int32_t kSlot = 64;  // beyond a new registry's end: an install grows it
constexpr int32_t kObjectSize = 24;
constexpr int32_t kConstructorStatus = 7;
constexpr int32_t kLoaderStatus = 5;

int constructs = 0;  // per child process
int loads = 0;

int32_t constructMarked(void* object) {
    ++constructs;
    std::memset(object, 0xA5, kObjectSize);
    return 0;
}

int32_t constructMarkedPositive(void* object) {
    constructMarked(object);
    return kConstructorStatus;
}

int32_t loadCounted(void*, void*) {
    ++loads;
    return kLoaderStatus;
}

void aux() {}

Record recordWith(int32_t (*construct)(void*)) { return Record{construct, aux, loadCounted, kObjectSize}; }

void expectInstalled(const Record& expected) {
    Record found{};
    ASSERT_GE(qarca_lookup_archiveAllocatorAndConstructor(kSlot, &found), 0);
    EXPECT_EQ(found.constructFunction, expected.constructFunction);
    EXPECT_EQ(found.loadFunction, expected.loadFunction);
    EXPECT_EQ(found.objectSize, expected.objectSize);
}

class Install final : public Fixture {
public:
    explicit Install(bool fromFunctions) : fromFunctions_(fromFunctions) {
        Record none{};
        EXPECT_EQ(qarca_lookup_archiveAllocatorAndConstructor(kSlot, &none), qarca_registrySlotEmpty);
    }
    int32_t run() override {
        if (fromFunctions_)
            return qarca_install_archiveAllocatorAndConstructorFromFunctions(kSlot, record_.constructFunction,
                                                                            record_.loadFunction, kObjectSize);
        return qarca_install_archiveAllocatorAndConstructor(kSlot, &record_);
    }
    void expectDone() override { expectInstalled(record_); }
    void expectAfterFailure() override {
        Record none{};
        EXPECT_EQ(qarca_lookup_archiveAllocatorAndConstructor(kSlot, &none), qarca_registrySlotEmpty);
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
        EXPECT_GE(qarca_install_archiveAllocatorAndConstructor(kSlot, &record_), 0);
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

// Succeeds with the constructor's status; a failure leaves nothing allocated.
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
    void expectAfterFailure() override {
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
    void expectAfterFailure() override { EXPECT_EQ(loads, 0); }
};

// ---- the table -----------------------------------------------------------------

struct Row {
    std::string name;       // the test's name
    std::string operation;  // the exported function it drives
    std::function<std::unique_ptr<Fixture>()> make;
    // The counted call (1-based) whose status is the operation's result, as
    // a function of the number of calls C of a successful run; 0 for none.
    std::function<int64_t(int64_t)> resultCall;
    bool ownProcess = false;
};

void PrintTo(const Row& r, std::ostream* out) { *out << r.name; }

int64_t lastCall(int64_t calls) { return calls; }
int64_t noCall(int64_t) { return 0; }
std::function<int64_t(int64_t)> callNumber(int64_t n) {
    return [n](int64_t) { return n; };
}

template <class F>
Row row(std::string name, F make, std::function<int64_t(int64_t)> resultCall = lastCall) {
    std::string operation = "qarca_" + name;
    return Row{std::move(name), std::move(operation), std::move(make), std::move(resultCall)};
}

// A fresh T(args...) for every run.
template <class T, class... Args>
auto maker(Args... args) {
    return [=]() -> std::unique_ptr<Fixture> { return std::make_unique<T>(args...); };
}

// An append whose input is a lambda of the table's own.
template <class Input>
auto appendMaker(AfterFailure rule, Input input) {
    return maker<Append<Input>>(rule, input);
}

// A decode returns its last field's status: a service's only for a floating
// field, which goes through the memory copy (the sample vectors are not
// empty, so their begin query is not the result).
template <class Kind>
struct LastField {
    using type = Kind;
};
template <class T, class M, auto... Members>
struct LastField<field::Composite<T, M, Members...>> {
    using type = M;
};
template <class V, class F, class E, auto... Ops>
struct LastField<field::Vector<V, F, E, Ops...>> {
    using type = F;
};

template <class Kind>
struct IsFloating : std::false_type {};
template <class T>
struct IsFloating<field::Floating<T>> : std::true_type {};

template <class Kind>
std::function<int64_t(int64_t)> decodeResult() {
    if (IsFloating<typename LastField<Kind>::type>::value) return lastCall;
    return noCall;
}

// Rows of one raw field kind, and of one tagged type, in each family.
template <class Kind>
Row pushRow() {
    using Api = RawApi<Kind>;
    return row(std::string("archiveObjectSave_pushBack_") + Api::name,
               maker<Append<SaveSample<Kind, &Api::push>>>(AfterFailure::prefix));
}

template <class Kind>
Row popRow() {
    using Api = RawApi<Kind>;
    return row(std::string("archiveObjectLoad_popFront_") + Api::name, maker<ObjectRead<Kind, &Api::push, &Api::pop>>(),
               decodeResult<Kind>());
}

enum class Family { objectSave, objectLoad, archiveSave, archiveLoad };

template <Family F, class Kind>
Row elementRow() {
    using Api = ElementApi<Kind>;
    const std::string suffix = std::string("_byValue_") + Api::name;
    switch (F) {
        case Family::objectSave:
            return row("archiveObjectSave" + suffix,
                       maker<Append<SaveSample<Kind, &Api::objectSave>>>(AfterFailure::framedPrefix));
        case Family::objectLoad:
            return row("archiveObjectLoad" + suffix, maker<ObjectRead<Kind, &Api::objectSave, &Api::objectLoad>>(),
                       decodeResult<Kind>());
        case Family::archiveSave: return row("archiveSave" + suffix, maker<ArchiveAppend<Kind>>());
        case Family::archiveLoad: return row("archiveLoad" + suffix, maker<ArchiveRead<Kind>>(), decodeResult<Kind>());
    }
    return {};
}

template <class... Kinds>
void addRawRows(std::vector<Row>& rows, dizarev::TypeList<Kinds...>) {
    (rows.push_back(pushRow<Kinds>()), ...);
    (rows.push_back(popRow<Kinds>()), ...);
}

template <Family F, class... E>
void addElementRows(std::vector<Row>& rows, dizarev::TypeList<E...>) {
    (rows.push_back(elementRow<F, typename E::Payload>()), ...);
}

#define SWEEP_RAW_ENTRY(suffix, Kind) , Kind
using RawKinds = dizarev::DropFirst<void DIZAREV_RAW_FIELDS(SWEEP_RAW_ENTRY)>::type;
#undef SWEEP_RAW_ENTRY

std::vector<Row> allRows() {
    std::vector<Row> rows;

    rows.push_back(row("archiveObjectSave_construct", maker<Construct<ObjectSaveOps>>()));
    rows.push_back(row("archiveObjectSave_constructCopy", maker<ConstructCopy<ObjectSaveOps>>()));
    rows.push_back(row("archiveObjectSave_assign", maker<Assign<ObjectSaveOps>>()));
    rows.push_back(row("archiveObjectSave_destruct", maker<Destruct<ObjectSaveOps>>()));
    rows.push_back(row("archiveObjectSave_writePreamble",
                       appendMaker(AfterFailure::prefix,
                                   [](qarca_archiveObjectSave* b) { return qarca_archiveObjectSave_writePreamble(b, 1, 9); }),
                       callNumber(8)));
    rows.push_back(row("archiveObjectSave_pushBack_q_UInt8ArrayNoSize_",
                       appendMaker(AfterFailure::prefix, [](qarca_archiveObjectSave* b) {
                           static const Bytes run(50, 0x3C);  // past the inline store
                           return qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(b, run.data(), 50);
                       })));
    rows.push_back(row("archiveObjectSave_pushBack_q_UInt16ArrayNoSize_",
                       appendMaker(AfterFailure::resizedOrNot, [](qarca_archiveObjectSave* b) {
                           static const q_UInt16 words[3] = {0x0102, 0xFFFF, 0x8000};
                           return qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(b, words, 3);
                       })));
    addRawRows(rows, RawKinds{});
    addElementRows<Family::objectSave>(rows, dizarev::AllElementTypes{});
    rows.push_back(row("archiveObjectLoad_popFront_q_UInt8ArrayNoSize_",
                       maker<ArrayRead<q_UInt8, qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_>>()));
    rows.push_back(row("archiveObjectLoad_popFront_q_UInt16ArrayNoSize_",
                       maker<ArrayRead<q_UInt16, qarca_archiveObjectLoad_popFront_q_UInt16ArrayNoSize_>>()));
    rows.push_back(row("archiveObjectLoad_constructCopy", maker<ObjectLoadBookmark>()));
    addElementRows<Family::objectLoad>(rows, dizarev::AllElementTypes{});

    rows.push_back(row("archiveSave_construct", maker<Construct<ArchiveSaveOps>>()));  // the fourth push: C = 5
    rows.push_back(row("archiveSave_constructCopy", maker<ConstructCopy<ArchiveSaveOps>>()));
    rows.push_back(row("archiveSave_assign", maker<Assign<ArchiveSaveOps>>()));
    rows.push_back(row("archiveSave_destruct", maker<Destruct<ArchiveSaveOps>>()));
    rows.push_back(row("archiveSave_appendObject", maker<AppendObject>()));
    rows.push_back(row("archiveSave_getBuffer", maker<GetBuffer>()));  // the size query, after the begin query
    rows.push_back(row("archiveSave_getSize", maker<GetSize>()));
    rows.push_back(row("archiveSave_storeFilename", maker<StoreFile>(), callNumber(2)));
    addElementRows<Family::archiveSave>(rows, dizarev::AllElementTypes{});

    rows.push_back(row("archiveLoad_assignFromSave", maker<AssignFromSave>(), callNumber(1)));
    rows.push_back(row("archiveLoad_loadFilename", maker<LoadFile>(), noCall));
    addElementRows<Family::archiveLoad>(rows, dizarev::AllElementTypes{});

    for (const auto& [mode, resultCall] :
         {std::pair{qarca_archiveModeGetSize, std::function<int64_t(int64_t)>(lastCall)},  // the size query
          std::pair{qarca_archiveModeStore, std::function<int64_t(int64_t)>(lastCall)},    // the copy
          std::pair{qarca_archiveModeLoad, std::function<int64_t(int64_t)>(noCall)}}) {
        Row r = row("archiveMode_qstd_rect32", maker<RectPass>(mode), resultCall);
        r.name += "_mode" + std::to_string(mode);
        rows.push_back(std::move(r));
    }

    std::vector<Row> registry;
    registry.push_back(row("install_archiveAllocatorAndConstructor", maker<Install>(false)));
    registry.push_back(row("install_archiveAllocatorAndConstructorFromFunctions", maker<Install>(true)));
    registry.push_back(row("lookup_archiveAllocatorAndConstructor", maker<Lookup>()));
    registry.push_back(row("lookup_archiveAllocatorAndConstructorAndConstructAnObject",
                           maker<LookupConstruct>(constructMarked, 0), noCall));
    Row positive = row("lookup_archiveAllocatorAndConstructorAndConstructAnObject",
                       maker<LookupConstruct>(constructMarkedPositive, kConstructorStatus), noCall);
    positive.name += "_positiveConstructor";
    registry.push_back(std::move(positive));
    registry.push_back(row("lookup_archiveAllocatorAndConstructorAndLoadAnObject", maker<LookupLoad>(), noCall));
    for (Row& r : registry) {
        r.ownProcess = true;
        rows.push_back(std::move(r));
    }
    return rows;
}

// ---- the runner ------------------------------------------------------------------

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

// No operation of the library makes nearly this many calls for these inputs.
constexpr int64_t kMostCalls = 2000;

class FailureSweep : public FaultTest, public ::testing::WithParamInterface<Row> {
protected:
    static inline std::set<std::string> operations;
    static inline int rows = 0;
    static inline int64_t failurePoints = 0;
    static inline int64_t positivePoints = 0;

    static void TearDownTestSuite() {
        std::printf("[ sweep    ] %zu operations in %d rows: %lld failure points, %lld positive points\n",
                    operations.size(), rows, static_cast<long long>(failurePoints),
                    static_cast<long long>(positivePoints));
    }
};

// Call n fails: the operation returns the injected status and leaves what it
// promises; once n is past its last call it simply succeeds.
TEST_P(FailureSweep, EveryFailureIsPassedOnAndLeavesThePromisedState) {
    const Row& r = GetParam();
    operations.insert(r.operation);
    ++rows;
    int64_t points = 0;
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "failing call " << n);
        const Outcome outcome = runOnce(r, Arm::fail, n, [](Fixture& fixture, const Outcome& o) {
            if (!o.fired) {
                EXPECT_EQ(o.status, fixture.successStatus());
                fixture.expectDone();
                return;
            }
            EXPECT_EQ(o.status, fixture.failureStatus(o.firedOperation))
                << "when " << serviceName(o.firedOperation) << " failed";
            fixture.expectAfterFailure();
        });
        if (!outcome.fired) break;
        ++points;
        if (n == kMostCalls || ::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "stopped at call " << n;
            break;
        }
    }
    failurePoints += points;
    // A failure before call n changes nothing before it: one point per call of a successful run.
    const Outcome counted = runOnce(r, Arm::none, 0, [](Fixture&, const Outcome&) {});
    EXPECT_EQ(points, counted.calls);
}

// Call n succeeds with a positive status: that is the result only when call
// n is the one the operation names; the work is done either way.
TEST_P(FailureSweep, OnlyTheResultCallsPositiveStatusIsPassedOn) {
    const Row& r = GetParam();
    const Outcome normal = runOnce(r, Arm::none, 0, [](Fixture& fixture, const Outcome& o) {
        EXPECT_EQ(o.status, fixture.successStatus());
        fixture.expectDone();
    });
    const int64_t resultCall = r.resultCall(normal.calls);
    EXPECT_LE(resultCall, normal.calls);
    for (int64_t n = 1; n <= normal.calls; ++n) {
        SCOPED_TRACE(::testing::Message() << "positive call " << n << " of " << normal.calls);
        runOnce(r, Arm::succeed, n, [&](Fixture& fixture, const Outcome& o) {
            EXPECT_TRUE(o.fired);
            EXPECT_EQ(o.status, n == resultCall ? kPositive : normal.status)
                << "when " << serviceName(o.firedOperation) << " gave a positive status";
            fixture.expectDone();
        });
        ++positivePoints;
    }
}

INSTANTIATE_TEST_SUITE_P(Sweep, FailureSweep, ::testing::ValuesIn(allRows()), RowName());

}  // namespace

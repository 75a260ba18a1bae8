// Failure sweep fixtures for the object save buffer and the object load
// view, and for the lifecycle the two owning handles share.
#pragma once

#include <algorithm>
#include <array>
#include <utility>

#include "sweep_support.hpp"

namespace sweep {

inline const Bytes kLead = hex("AA BB CC");

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline bool startsWith(const Bytes& bytes, const Bytes& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// ---- appends to an object save buffer --------------------------------------------

// What an object save buffer holds before the append: kLead, which leaves
// room for any fixed-size element, or as many bytes as its inline store
// holds, which leave none.
struct ShortLead {
    static const Bytes& bytes() { return kLead; }
};
struct FillingLead {
    static const Bytes& bytes() {
        static const Bytes filling = kLead + Bytes(QSTD_VECTOR8_INLINE_CAPACITY - kLead.size(), 0xEE);
        return filling;
    }
};

// An append to an object save buffer that already holds Lead's bytes. Write
// is callable on the buffer; the bytes of success come from an unarmed run.
template <class Write, class Lead = ShortLead>
class Append final : public Fixture {
public:
    template <class... Args>
    explicit Append(Args&&... args) : write_(std::forward<Args>(args)...) {
        putLead(buffer_);
        ObjectSave reference;
        putLead(reference);
        EXPECT_GE(write_(&reference.handle), 0);
        full_ = reference.bytes();
    }
    int32_t run() override { return write_(&buffer_.handle); }
    void expectDone() override { EXPECT_EQ(toHex(buffer_.bytes()), toHex(full_)); }

    // The bytes before the failing call: a prefix of what success writes.
    void leavesAPrefix() { expectPrefixOf(full_); }
    // The same, the element's length word still 0.
    void leavesAFramedPrefix() {
        Bytes limit = full_;
        ASSERT_GE(limit.size(), lead().size() + 8);
        std::fill_n(limit.begin() + static_cast<ptrdiff_t>(lead().size() + 4), 4, uint8_t{0});
        expectPrefixOf(limit);
    }
    // Unchanged, or grown by zeros when the write-back could not start.
    void leavesItUnchangedOrGrownByZeros() {
        const Bytes got = buffer_.bytes();
        const Bytes grown = lead() + Bytes(full_.size() - lead().size(), 0);
        EXPECT_TRUE(got == lead() || got == grown) << toHex(got);
    }

private:
    static const Bytes& lead() { return Lead::bytes(); }
    static void putLead(ObjectSave& buffer) {
        EXPECT_SUCCEEDS(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(&buffer.handle, lead().data(),
                                                                             static_cast<int32_t>(lead().size())));
    }
    void expectPrefixOf(const Bytes& limit) {
        const Bytes got = buffer_.bytes();
        EXPECT_TRUE(startsWith(limit, got) && startsWith(got, lead()))
            << "left " << toHex(got) << "\nnot a prefix of " << toHex(limit);
    }
    Write write_;
    ObjectSave buffer_;
    Bytes full_;
};

// The sample of Kind, saved by Save: the input of a typed append.
template <class Kind, auto Save>
struct SaveSample {
    HeldValue<Kind> value{kSample};
    int32_t operator()(qarca_archiveObjectSave* buffer) { return Save(buffer, value.get()); }
};

// The one-off appends.
struct WriteBoolPreamble {
    int32_t operator()(qarca_archiveObjectSave* buffer) const {
        return qarca_archiveObjectSave_writePreamble(buffer, 1, 9);
    }
};

struct PushByteRun {
    int32_t operator()(qarca_archiveObjectSave* buffer) const {
        static const Bytes run(50, 0x3C);  // past the inline store
        return qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(buffer, run.data(), 50);
    }
};

struct PushWordRun {
    int32_t operator()(qarca_archiveObjectSave* buffer) const {
        static const q_UInt16 words[3] = {0x0102, 0xFFFF, 0x8000};
        return qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(buffer, words, 3);
    }
};

// ---- reads from an object load view ------------------------------------------------

// A view over bytes the fixture holds.
class ViewRead : public Fixture {
public:
    // Nothing puts the cursor back, and nothing moves it past what success reads.
    void cursorStaysWithinTheBytes() {
        EXPECT_GE(offsetOf(view_, bytes_), 0);
        EXPECT_LE(offsetOf(view_, bytes_), static_cast<ptrdiff_t>(bytes_.size()));
    }

protected:
    void readFrom(Bytes bytes) {
        bytes_ = std::move(bytes);
        view_ = viewOver(bytes_);
    }
    void expectAtTheEnd() { EXPECT_EQ(offsetOf(view_, bytes_), static_cast<ptrdiff_t>(bytes_.size())); }
    Bytes bytes_;
    qarca_archiveObjectLoad view_{};
};

// Reads the sample of Kind back with Load from the bytes Save wrote.
template <class Kind, auto Save, auto Load>
class ObjectRead final : public ViewRead {
public:
    ObjectRead() {
        ObjectSave written;
        EXPECT_GE(Save(&written.handle, sample_.get()), 0);
        readFrom(written.bytes());
    }
    int32_t run() override { return Load(&view_, out_.get()); }
    void expectDone() override {
        expectAtTheEnd();
        EXPECT_TRUE(out_.sameAs(sample_));
    }

private:
    HeldValue<Kind> sample_{kSample};
    HeldValue<Kind> out_;
};

// The arrays of the object load view.
template <class T, int32_t (*Pop)(qarca_archiveObjectLoad*, T*, int32_t)>
class ArrayRead final : public ViewRead {
public:
    ArrayRead() { readFrom(hex("01 02 03 04 05 06")); }
    int32_t run() override { return Pop(&view_, out_.data(), kCount); }
    void expectDone() override {
        expectAtTheEnd();
        for (size_t i = 0; i < out_.size(); ++i) {  // each value the little-endian bytes at its place
            T expected = 0;
            for (size_t b = sizeof(T); b-- > 0;) expected = static_cast<T>(expected << 8 | bytes_[i * sizeof(T) + b]);
            EXPECT_EQ(out_[i], expected) << "value " << i;
        }
    }

private:
    static constexpr int32_t kCount = 6 / static_cast<int32_t>(sizeof(T));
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

// ---- the lifecycle of the owning handles ---------------------------------------------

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
        EXPECT_SUCCEEDS(qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(handle, payload.data(), 60));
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
        EXPECT_SUCCEEDS(qarca_archiveSave_appendObject(handle, &object.handle));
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
    // A failed copy leaves the new handle destructed.
    void holdsNoStorage() { EXPECT_EQ(qstd_fault_bytesHeld(), heldBefore_); }

private:
    Filled<Ops> source_;
    int64_t heldBefore_;  // after source_ is filled
    typename Ops::Handle copy_{};
    bool live_ = false;
};

template <class Ops>
class Assign final : public Fixture {
public:
    Assign() { EXPECT_SUCCEEDS(Ops::construct(&target_)); }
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
        EXPECT_SUCCEEDS(Ops::construct(&handle_));
        Ops::fill(&handle_);
    }
    int32_t run() override { return Ops::destruct(&handle_); }
    void expectDone() override { EXPECT_TRUE(bytesOf(handle_.bytes).empty()); }

private:
    typename Ops::Handle handle_{};
};

}  // namespace sweep

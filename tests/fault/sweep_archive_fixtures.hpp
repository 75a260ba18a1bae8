// Failure sweep fixtures for archives in memory, file store and load, and
// the rectangle modes.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "file_support.hpp"
#include "sweep_object_fixtures.hpp"
#include "sweep_support.hpp"

namespace sweep {

// An archive holding one q_UInt32 element before the operation.
struct LeadArchive {
    ArchiveSave archive;
    LeadArchive() {
        const q_UInt32 lead = 5;
        EXPECT_SUCCEEDS(qarca_archiveSave_byValue_q_UInt32(&archive.handle, &lead));
    }
};

// An archive whose storage is full before the operation: the magic and a
// byte vector element end exactly at the end of the inline store, so that
// the next element cannot be written in place on the archive's end.
struct FullArchive {
    ArchiveSave archive;
    FullArchive() {
        testing_support::Vector8 filler(Bytes(QSTD_VECTOR8_INLINE_CAPACITY - 4 - 12, 0x11));
        EXPECT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vector8(&archive.handle, &filler.handle));
    }
};

// A vector that has never had storage, in place of the sample.
template <class Kind>
struct EmptyVector : HeldValue<Kind> {
    explicit EmptyVector(SampleTag) {}
};

// The archive gets the element exactly as the object save buffer writes it.
template <class Kind, class Before = LeadArchive, class Value = HeldValue<Kind>>
class ArchiveAppend final : public Fixture, private Before {
    using Before::archive;

public:
    ArchiveAppend() : before_(archive.bytes()) {
        ObjectSave element;
        EXPECT_SUCCEEDS(ElementApi<Kind>::objectSave(&element.handle, value_.get()));
        element_ = element.bytes();
    }
    int32_t run() override { return ElementApi<Kind>::archiveSave(&archive.handle, value_.get()); }
    void expectDone() override { EXPECT_EQ(toHex(archive.bytes()), toHex(before_ + element_)); }
    // The archive gets the element whole or not at all.
    void leavesTheArchiveAsItWas() { EXPECT_EQ(toHex(archive.bytes()), toHex(before_)); }

private:
    Value value_{kSample};
    Bytes before_;
    Bytes element_;
};

// The element is taken before it is decoded: the view stands past it
// whether or not the decode succeeds.
template <class Kind>
class ArchiveRead final : public Fixture {
public:
    ArchiveRead() {
        EXPECT_SUCCEEDS(ElementApi<Kind>::archiveSave(&archive_.handle, sample_.get()));
        EXPECT_SUCCEEDS(qarca_archiveLoad_assignFromSave(&view_, &archive_.handle));
        elementSize_ = static_cast<int32_t>(archive_.bytes().size()) - 4;
    }
    int32_t run() override { return ElementApi<Kind>::archiveLoad(&view_, out_.get()); }
    void expectDone() override {
        standsPastTheElement();
        EXPECT_TRUE(out_.sameAs(sample_));
    }
    void standsPastTheElement() {
        int32_t position = -1;
        qarca_archiveLoad_getPosition(&view_, &position);
        EXPECT_EQ(position, elementSize_);
    }

private:
    ArchiveSave archive_;
    HeldValue<Kind> sample_{kSample};
    HeldValue<Kind> out_;
    qarca_archiveLoad view_{};
    int32_t elementSize_ = 0;
};

class AppendObject final : public Fixture, private LeadArchive {
public:
    // An object that takes the archive past its inline store, or one that
    // fits in the room the archive has.
    explicit AppendObject(bool fitsTheRoom = false) : before_(archive.bytes()) {
        const qstd_rectD rect{1.0, 2.0, 3.0, 4.0};
        const q_UInt32 small = 7;
        EXPECT_SUCCEEDS(fitsTheRoom ? qarca_archiveObjectSave_byValue_q_UInt32(&object_.handle, &small)
                                    : qarca_archiveObjectSave_byValue_qstd_rectD(&object_.handle, &rect));
        objectBytes_ = object_.bytes();
    }
    int32_t run() override { return qarca_archiveSave_appendObject(&archive.handle, &object_.handle); }
    void expectDone() override {
        EXPECT_EQ(archive.bytes(), before_ + objectBytes_);
        leavesTheObjectAsItWas();
    }
    void leavesTheObjectAsItWas() { EXPECT_EQ(object_.bytes(), objectBytes_); }

private:
    Bytes before_;
    ObjectSave object_;
    Bytes objectBytes_;
};

class GetBuffer final : public Fixture, private LeadArchive {
public:
    int32_t run() override { return qarca_archiveSave_getBuffer(&archive.handle, &first_, &size_); }
    void expectDone() override {
        EXPECT_EQ(first_, beginOf(archive.handle.bytes));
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

// An existing file alone in a directory of its own, and what a run leaves
// there: the content given, nothing beside it, no descriptor open.
class OldFile {
protected:
    OldFile() { writeFile(path_, old_); }
    void countDescriptors() { descriptors_ = openDescriptors(); }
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

// Over an existing file, named in UTF-16 or, narrow, in UTF-8.
class StoreFile final : public Fixture, private LeadArchive, private OldFile {
public:
    explicit StoreFile(bool narrow = false) : narrow_(narrow) { countDescriptors(); }
    int32_t run() override {
        if (narrow_) return qarca_archiveSave_storeFilenameUtf8(&archive.handle, path_.c_str());
        return qarca_archiveSave_storeFilename(&archive.handle, utf16(path_).c_str());
    }
    void expectDone() override { expectFileHolds(archive.bytes()); }
    // The old content, and no temporary left beside it.
    void keepsTheOldFile() { expectFileHolds(old_); }

private:
    bool narrow_;
};

// A file writer over an existing file: opened, given a value and a byte
// vector by value and an object larger than its block, committed. From
// bytes: the object's bytes, after a small run that goes into the block,
// appended as elements instead.
class WriteFile final : public Fixture, private OldFile {
public:
    explicit WriteFile(bool fromBytes = false) : fromBytes_(fromBytes) {
        EXPECT_SUCCEEDS(qarca_archiveObjectSave_byValue_qstd_vector8(&object_.handle, &large_.handle));
        EXPECT_SUCCEEDS(qarca_archiveObjectSave_byValue_qstd_pair32(&few_.handle, &pair_));
        EXPECT_SUCCEEDS(qarca_archiveSave_byValue_qstd_rect32(&expected_.handle, &rect_));
        EXPECT_SUCCEEDS(qarca_archiveSave_byValue_qstd_vector8(&expected_.handle, &small_.handle));
        if (fromBytes_) {
            EXPECT_SUCCEEDS(qarca_archiveSave_appendObject(&expected_.handle, &few_.handle));
        }
        EXPECT_SUCCEEDS(qarca_archiveSave_appendObject(&expected_.handle, &object_.handle));
        EXPECT_SUCCEEDS(qarca_archiveFileSave_construct(&writer_));
        fewBytes_ = few_.bytes();
        objectBytes_ = object_.bytes();
        countDescriptors();
    }
    ~WriteFile() override { qarca_archiveFileSave_destruct(&writer_); }
    int32_t run() override {
        int32_t status = qarca_archiveFileSave_openFilename(&writer_, utf16(path_).c_str());
        if (status >= 0) status = qarca_archiveFileSave_byValue_qstd_rect32(&writer_, &rect_);
        if (status >= 0) status = qarca_archiveFileSave_byValue_qstd_vector8(&writer_, &small_.handle);
        if (fromBytes_) {
            if (status >= 0) status = appendElements(fewBytes_);
            if (status >= 0) status = appendElements(objectBytes_);
        } else if (status >= 0) {
            status = qarca_archiveFileSave_appendObject(&writer_, &object_.handle);
        }
        if (status >= 0) status = qarca_archiveFileSave_commit(&writer_);
        return status < 0 ? status : 0;
    }
    void expectDone() override { expectFileHolds(expected_.bytes()); }
    // The old content or (for the release of the writer's memory that fails
    // once the archive is in) the new one whole; no temporary left beside
    // it, no descriptor open.
    void keepsTheOldFileOrHasTheNewWhole() { expectFileHolds(readFile(path_) == old_ ? old_ : expected_.bytes()); }

private:
    int32_t appendElements(const Bytes& bytes) {
        return qarca_archiveFileSave_appendElements(&writer_, bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    bool fromBytes_;
    const qstd_rect32 rect_{1, -2, 3, -4};
    const qstd_pair32 pair_{5, -6};
    Vector8 small_{Bytes{1, 2, 3}};
    Vector8 large_{Bytes((size_t{1} << 20) + 17, 0x3C)};
    ObjectSave few_;
    ObjectSave object_;
    Bytes fewBytes_;
    Bytes objectBytes_;
    ArchiveSave expected_;
    qarca_archiveFileSave writer_{};
};

class AssignFromSave final : public Fixture, private LeadArchive {
public:
    int32_t run() override { return qarca_archiveLoad_assignFromSave(&view_, &archive.handle); }
    void expectDone() override {
        EXPECT_EQ(view_.begin, beginOf(archive.handle.bytes) + 4);
        EXPECT_EQ(view_.cursor, view_.begin);
    }
    void leavesTheViewAsItWas() { EXPECT_TRUE(sameView(view_, sentinelView())); }

private:
    qarca_archiveLoad view_ = sentinelView();
};

class LoadFile final : public Fixture {
public:
    explicit LoadFile(bool narrow = false) : narrow_(narrow) {
        LeadArchive written;
        content_ = written.archive.bytes();
        writeFile(path_, content_);
        descriptors_ = openDescriptors();
    }
    int32_t run() override {
        if (narrow_) return qarca_archiveLoad_loadFilenameUtf8(&view_, &bytes_.handle, path_.c_str());
        return qarca_archiveLoad_loadFilename(&view_, &bytes_.handle, utf16(path_).c_str());
    }
    void expectDone() override {
        EXPECT_EQ(bytes_.bytes(), content_);
        EXPECT_EQ(view_.begin, beginOf(bytes_.handle) + 4);
        EXPECT_EQ(view_.cursor, view_.begin);
        EXPECT_EQ(openDescriptors(), descriptors_);
    }
    void leavesTheViewAndNoFileOpen() {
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
    bool narrow_;
};

// One pass of the rectangle modes.
class RectPass final : public Fixture {
public:
    explicit RectPass(int32_t mode) : mode_(mode) {
        ArchiveSave mini;
        EXPECT_SUCCEEDS(qarca_archiveSave_byValue_qstd_rect32(&mini.handle, &kRect));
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
    void leavesTheByteCount() { EXPECT_EQ(byteCount_, kByteCount); }

private:
    static constexpr qstd_rect32 kRect{1, -2, 0x12345678, INT32_MIN};
    static constexpr int32_t kByteCount = 50;
    int32_t mode_;
    Bytes mini_;
    Bytes buffer_ = Bytes(40, 0xEE);
    qstd_rect32 rect_{};
    int32_t byteCount_ = kByteCount;
};

}  // namespace sweep

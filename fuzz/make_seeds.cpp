// Writes the fuzzers' seed corpus with the library's own writer:
//   make_seeds DIR  ->  DIR/archive/* (whole archives), DIR/elements/* (runs without magic)
// One input per tagged type, empty vectors, caller-framed elements with a
// nested run, the fuzz walk's framed struct, and one archive holding
// everything.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dizarev.hpp"
#include "walk.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using Writer = std::function<void(qarca_archiveObjectSave*)>;

// Copies the bytes out, so the result stays valid after the library's vector is destructed. An
// empty vector gives an empty result.
Bytes contentOf(const qstd_vector8& v) {
    const uint8_t* first = nullptr;
    const uint8_t* last = nullptr;
    qstd_vector8_getBeginEndConst(&v, &first, &last);
    return Bytes(first, last);
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    // Binary mode keeps a 0x0A byte from being expanded to two on Windows. Opening for output also
    // truncates, so a second run replaces a seed rather than adding to it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pairs a seed's name with a function that appends its elements to an object the caller has
// constructed and will destruct. The name becomes the file name in both directories, so it must be
// unique or a later seed overwrites an earlier one. The order here is also the order of the
// elements in the archive that holds everything.
std::vector<std::pair<std::string, Writer>> writers() {
    std::vector<std::pair<std::string, Writer>> w;
    w.push_back({"bool", [](auto* b) { q_Bool v = 1; qarca_archiveObjectSave_byValue_q_Bool(b, &v); }});
    w.push_back({"uint8", [](auto* b) { q_UInt8 v = 0xFF; qarca_archiveObjectSave_byValue_q_UInt8(b, &v); }});
    w.push_back({"int16", [](auto* b) { q_Int16 v = -2; qarca_archiveObjectSave_byValue_q_Int16(b, &v); }});
    w.push_back({"uint16", [](auto* b) { q_UInt16 v = 0xBEEF; qarca_archiveObjectSave_byValue_q_UInt16(b, &v); }});
    w.push_back({"uint32", [](auto* b) { q_UInt32 v = 0x12345678; qarca_archiveObjectSave_byValue_q_UInt32(b, &v); }});
    w.push_back({"float", [](auto* b) { float v = 1.5f; qarca_archiveObjectSave_byValue_float(b, &v); }});
    // Negative zero compares equal to zero and differs only in its sign bit, so this seed carries
    // a value that a comparison with == cannot tell from 0.0.
    w.push_back({"double", [](auto* b) { double v = -0.0; qarca_archiveObjectSave_byValue_double(b, &v); }});
    w.push_back({"rect32", [](auto* b) { qstd_rect32 v{1, 2, 3, 4}; qarca_archiveObjectSave_byValue_qstd_rect32(b, &v); }});
    w.push_back({"pair32", [](auto* b) { qstd_pair32 v{1, -2}; qarca_archiveObjectSave_byValue_qstd_pair32(b, &v); }});
    w.push_back({"span32", [](auto* b) { qstd_span32 v{5, 6}; qarca_archiveObjectSave_byValue_qstd_span32(b, &v); }});
    w.push_back({"rectD", [](auto* b) { qstd_rectD v{0.5, 1, 2, 4}; qarca_archiveObjectSave_byValue_qstd_rectD(b, &v); }});
    // Both values lie outside the range of a float: narrowed to one, the first would become
    // infinity and the second zero.
    w.push_back({"pairD", [](auto* b) { qstd_pairD v{1e300, -1e-300}; qarca_archiveObjectSave_byValue_qstd_pairD(b, &v); }});
    w.push_back({"vector8", [](auto* b) {
                     auto v = dizarev::ByteVector::from(std::vector<uint8_t>{1, 2, 3}).value();
                     qarca_archiveObjectSave_byValue_qstd_vector8(b, v.handle());
                 }});
    w.push_back({"vector32s", [](auto* b) {
                     auto v = dizarev::Int32Vector::from(std::vector<int32_t>{std::numeric_limits<int32_t>::min(), 0, 7}).value();
                     qarca_archiveObjectSave_byValue_qstd_vector32s(b, v.handle());
                 }});
    w.push_back({"vectord", [](auto* b) {
                     auto v = dizarev::DoubleVector::from(std::vector<double>{0.25, -1.0}).value();
                     qarca_archiveObjectSave_byValue_qstd_vectord(b, v.handle());
                 }});
    w.push_back({"vectorChar32", [](auto* b) {
                     // The second character lies above U+FFFF, so it does not fit in a single
                     // 16-bit unit.
                     auto v = dizarev::Char32Vector::from(std::vector<char32_t>{U'x', U'\U0001F600'}).value();
                     qarca_archiveObjectSave_byValue_qstd_vectorChar32(b, v.handle());
                 }});
    w.push_back({"empty_vectors", [](auto* b) {
                     // Four elements go into one object, so this seed is also a run of several
                     // elements in a row.
                     auto v8 = dizarev::ByteVector::create().value();
                     auto v32 = dizarev::Int32Vector::create().value();
                     auto vd = dizarev::DoubleVector::create().value();
                     auto vc = dizarev::Char32Vector::create().value();
                     qarca_archiveObjectSave_byValue_qstd_vector8(b, v8.handle());
                     qarca_archiveObjectSave_byValue_qstd_vector32s(b, v32.handle());
                     qarca_archiveObjectSave_byValue_qstd_vectord(b, vd.handle());
                     qarca_archiveObjectSave_byValue_qstd_vectorChar32(b, vc.handle());
                 }});
    // A caller's own element (tag 0x1234) framing raw fields and a nested element.
    w.push_back({"caller_framed", [](auto* b) {
                     // Remembers where the element begins, since its length is known only once
                     // everything inside it has been written. Measuring from here, not from zero,
                     // keeps the patch below right even if the object already holds bytes.
                     int32_t start = 0;
                     qstd_vector8_getSize(&b->bytes, &start);
                     qarca_archiveObjectSave_writePreamble(b, 1, 0x1234);
                     qarca_TCHAR c = u'\u00e9';
                     q_UInt64 big = std::numeric_limits<q_UInt64>::max();
                     const q_UInt16 words[] = {1, 2};
                     q_Bool t = 1;
                     qarca_archiveObjectSave_pushBack_TCHAR(b, &c);
                     qarca_archiveObjectSave_pushBack_q_UInt64(b, &big);
                     qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(b, words, 2);
                     // Unlike the fields pushed above, this one is written as an element of its
                     // own, nested in the outer one, and its bytes count towards the outer length.
                     qarca_archiveObjectSave_byValue_q_Bool(b, &t);
                     int32_t end = 0;
                     qstd_vector8_getSize(&b->bytes, &end);
                     // The pointer is taken after the last write because growing the vector may
                     // move its storage.
                     uint8_t* first = nullptr;
                     qstd_vector8_getBegin(&b->bytes, &first);
                     const uint32_t length = static_cast<uint32_t>(end - start);
                     // The length word sits four bytes into the element and is stored lowest byte
                     // first: a length of 300, 0x012C, is written as 2C 01 00 00. It covers the
                     // preamble as well as the content, because start was taken before the
                     // preamble.
                     for (int i = 0; i < 4; ++i) first[start + 4 + i] = static_cast<uint8_t>(length >> (8 * i));
                 }});
    // The fuzz walk's framed struct, holding another.
    w.push_back({"framed_struct", [](auto* b) {
                     // Every member is given content, the nested struct included, so that no part
                     // of the seed is left at its default by oversight when the struct is saved.
                     fuzzing::Outer value;
                     value.bytes = dizarev::ByteVector::from(std::vector<uint8_t>{9, 8, 7}).value();
                     value.inner.values = dizarev::DoubleVector::from(std::vector<double>{0.5, 2}).value();
                     value.inner.id = 7;
                     value.values = {1, -1};
                     auto saved = dizarev::ObjectSave::create().value();
                     (void)saved.save(value);
                     const auto bytes = saved.bytes().value();
                     // The struct was saved into an object of its own; its finished bytes are
                     // appended here as they stand, with the count passed separately.
                     qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(b, bytes.data(), static_cast<int32_t>(bytes.size()));
                 }});
    w.push_back({"reference", [](auto* b) {
                     qarca_archiveObjectSave_writePreamble(b, 0, 0x8009);
                     uint8_t* first = nullptr;
                     qstd_vector8_getBegin(&b->bytes, &first);
                     // Sets the length to 8, the size of the header alone, so the element has no
                     // content. Only the low byte is written, at a fixed index from the start of
                     // the vector, so this writer relies on being given an empty object and on the
                     // preamble leaving the upper length bytes zero.
                     first[4] = 8;
                 }});
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // Existing directories are not an error here, so the tool can be run again on the same DIR;
    // missing parents are created.
    std::filesystem::create_directories(root / "archive");
    std::filesystem::create_directories(root / "elements");
    qarca_archiveSave everything;
    qarca_archiveSave_construct(&everything);
    int count = 0;
    for (const auto& [name, write] : writers()) {
        // A fresh object for each seed keeps the runs apart, and the writer of the reference seed
        // depends on it being empty.
        qarca_archiveObjectSave object;
        qarca_archiveObjectSave_construct(&object);
        write(&object);
        qarca_archiveSave archive;
        qarca_archiveSave_construct(&archive);
        qarca_archiveSave_appendObject(&archive, &object);
        // The same object goes into both archives: its own, which is written out and destructed in
        // this round, and the one that gathers all the seeds until the loop is done.
        qarca_archiveSave_appendObject(&everything, &object);
        // The object's bytes are the bare run of elements, while the archive's begin with the
        // magic. Both are written before their owners are destructed below.
        writeFile(root / "elements" / name, contentOf(object.bytes));
        writeFile(root / "archive" / name, contentOf(archive.bytes));
        qarca_archiveSave_destruct(&archive);
        qarca_archiveObjectSave_destruct(&object);
        ++count;
    }
    writeFile(root / "archive" / "everything", contentOf(everything.bytes));
    // An archive without elements is just its four-byte magic. Neither this seed nor the one above
    // has a counterpart under elements.
    writeFile(root / "archive" / "empty", Bytes{0x15, 0xDA, 0xA3, 0xBA});
    qarca_archiveSave_destruct(&everything);
    // The count covers the writers only: with the 20 listed above, elements receives 20 files and
    // archive 22.
    std::printf("wrote %d seeds of each kind in %s\n", count, argv[1]);
    return 0;
}

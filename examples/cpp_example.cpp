// dizarev from C++: a record of a few values and an element of its own type
// written to a file, read back verified, and one wrong read shown by name.
#include <cstdio>
#include <vector>

#include "dizarev.hpp"

namespace {

// A type tag of the caller's own, outside the library's sixteen.
constexpr uint32_t kPointTag = 0x0400;

int fail(const char* what, dizarev::Status status) {
    std::fprintf(stderr, "cpp_example: %s: %s\n", what, status.message().c_str());
    return 1;
}

}  // namespace

int main() {
    auto archive = dizarev::ArchiveSave::create();
    if (!archive) return fail("create", archive.status());
    archive->save(qstd_rect32{0, 0, 640, 480}).orThrow();  // throws dizarev::Error on failure
    archive->save(std::vector<double>{0.25, 0.5, 1.0}).orThrow();
    archive->save(true).orThrow();

    // An element of the caller's own type: its writer sets the length word.
    auto point = dizarev::ObjectSave::create().value();
    {
        auto element = point.beginElement(kPointTag).value();
        point.saveField(q_Int32{-3}).orThrow();
        point.saveField(q_Int32{7}).orThrow();
        element.close().orThrow();
    }
    archive->append(point).orThrow();

    if (const dizarev::Status stored = archive->store(u8"example.arc"); !stored) return fail("store", stored);

    // From the file: verified before anything is read.
    auto file = dizarev::loadArchive(u8"example.arc");
    if (!file) return fail("load", file.status());
    dizarev::ArchiveLoad& view = file->view();

    const auto frame = view.load<qstd_rect32>();
    if (!frame) return fail("rectangle", frame.status());
    std::printf("rectangle %d x %d\n", frame->right - frame->left, frame->bottom - frame->top);

    const auto weights = view.load<std::vector<double>>();
    if (!weights) return fail("weights", weights.status());
    std::printf("%zu weights, the last %g\n", weights->size(), weights->back());

    // The wrong type is refused by name; the element is taken all the same.
    const auto wrong = view.load<float>();
    std::printf("a bool read as a float: %s\n", wrong.status().name());

    dizarev::ObjectLoad element = view.next().value();
    const auto header = element.readPreamble().value();
    const q_Int32 x = element.loadField<q_Int32>().value();
    const q_Int32 y = element.loadField<q_Int32>().value();
    std::printf("element tag 0x%04X, %u bytes: point (%d, %d)\n", static_cast<unsigned>(header.tag), header.length, x,
                y);
    std::printf("every element read: %s\n", view.atEnd() ? "yes" : "no");
    return 0;
}

// The C++ interface in a program built without exceptions, every warning an
// error: the header compiles alone with the same declarations as with
// exceptions, and the status forms work. Run as "no_exceptions misuse", it
// dereferences a failed Result, which must end the program with the failure's
// message (cpp_no_exceptions_misuse). A plain program, as the test framework
// needs exceptions.
#include "dizarev.hpp"

#include <cstdio>
#include <cstring>
#include <array>
#include <optional>
#include <vector>

static_assert(!DIZAREV_HPP_EXCEPTIONS);

template <class R>
concept HasValue = requires(R r) { r.value(); };
static_assert(HasValue<dizarev::Result<int32_t>>, "the same declarations without exceptions");

// A described struct, so that its templates meet the strict warnings too.
struct Sample {
    q_Int16 level;
    std::optional<qstd_pairD> pair;
    std::array<double, 2> weights;
};
template <>
struct dizarev::Describe<Sample> {
    static constexpr auto fields = std::tuple(member("level", &Sample::level), member("pair", &Sample::pair),
                                              member("weights", &Sample::weights));
    static constexpr uint32_t tag = 0x0123;
};

static int failures = 0;

static void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "cpp_no_exceptions: %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "misuse") == 0) {
        const auto file = dizarev::loadArchive("/nonexistent/data.arc");
        std::printf("%d\n", static_cast<int>(file->view().position()));  // ends the program here
        return 0;
    }
    auto archive = dizarev::ArchiveSave::create();
    check(archive.ok(), "create");
    if (!archive) return 1;
    check(archive->save(qstd_rectD{0.5, -1, 2, 3}).ok(), "save a rectangle");
    check(archive->save(std::vector<char32_t>{U'\U0001F600'}).ok(), "save a vector");
    {
        auto buffer = dizarev::ObjectSave::create();
        check(buffer.ok(), "create a buffer");
        if (!buffer) return 1;
        auto writer = buffer->beginElement(0x4242);
        check(writer.ok() && buffer->saveField(q_UInt64{1}).ok() && writer->close().ok(), "a framed element");
        check(archive->append(*buffer).ok(), "append");
    }

    auto bytes = archive->bytes();
    check(bytes.ok(), "bytes");
    auto view = dizarev::ArchiveLoad::over(*bytes);
    check(view.ok(), "verified view");
    if (!view) return 1;
    const auto rect = view->load<qstd_rectD>();
    check(rect.ok() && rect->left == 0.5, "load the rectangle");
    const auto wrong = view->load<std::vector<double>>();
    check(!wrong.ok() && std::strcmp(wrong.status().name(), "qarca_elementTypeMismatch") == 0, "mismatch by name");
    auto element = view->next();
    check(element.ok(), "the framed element's view");
    if (!element) return 1;
    const auto framed = element->readPreamble();
    check(framed.ok() && framed->tag == 0x4242 && framed->length == 16, "the framed element");
    check(view->atEnd(), "at the end");
    check(view->load<bool>().status().code() == qarca_endOfData, "nothing read past the end");

    auto described = dizarev::ArchiveSave::create();
    if (!described) return 1;
    const Sample sample{-3, qstd_pairD{0.5, 1.0}, {2.0, 4.0}};
    check(described->save(sample, sample).ok(), "save a described struct twice");
    auto walk = dizarev::ArchiveLoad::over(*described);
    if (!walk) return 1;
    int elements = 0;
    for (const auto each : *walk) elements += each.tag() == 0x0123 ? 1 : 0;
    check(elements == 2, "two framed elements");
    const auto back = walk->load<Sample>();
    check(back.ok() && dizarev::toString(*back) == "{level -3, pair {first 0.5, second 1}, weights [2: 2 4]}",
          "a described struct round trip");
    return failures == 0 ? 0 : 1;
}

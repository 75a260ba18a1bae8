/** @file
 *  ArchiveWriter: an archive file of any size written one element at a time,
 *  by the store's rules. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_FILE_WRITER_HPP
#define DIZAREV_FILE_WRITER_HPP

#include "archive_save.hpp"
#include "object_save.hpp"
#include "detail/paths.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

// ---- archive files of any size, written element by element ----------------------

namespace detail {

/** The file writer's by-value save of each C type. */
template <class C>
struct FileSaveOf {};
#define DIZAREV_HPP_FILE_SAVE_(suffix, tag)                                   \
    template <>                                                               \
    struct FileSaveOf<suffix> {                                               \
        static constexpr auto save = &qarca_archiveFileSave_byValue_##suffix; \
    };
QARCA_TAGGED_TYPES(DIZAREV_HPP_FILE_SAVE_)
#undef DIZAREV_HPP_FILE_SAVE_

}  // namespace detail

/** Writes an archive file of any size one element at a time
 *  (qarca_archiveFileSave), in memory bounded by a fixed buffer plus the
 *  largest element, by the store's rules: on the whole road the file at the
 *  path is replaced only by commit(), and one that is abandoned, destroyed
 *  or failed without it keeps its old content. save() takes what
 *  ArchiveSave's save takes; failures name the file. */
class ArchiveWriter : public detail::Owner<ArchiveWriter, qarca_archiveFileSave, &qarca_archiveFileSave_destruct> {
    friend Owner;

public:
    /** How the writer reaches its file (getRoad): see the C header. */
    enum class Road : int32_t {
        none = qarca_fileRoadNone,
        whole = qarca_fileRoadWhole,
        inPlace = qarca_fileRoadInPlace,
        stream = qarca_fileRoadStream
    };

    /** Opens the file at path as the store would (openFilename on Windows,
     *  openFilenameUtf8 with the path's own bytes elsewhere). */
    static Result<ArchiveWriter> open(const std::filesystem::path& path) {
        auto writer = make([](qarca_archiveFileSave* fresh) { return Status(qarca_archiveFileSave_construct(fresh)); });
        if (!writer) return writer.status();
        int error = 0;
        Status status = detail::withSystemPath(path, error, [&](const auto* name) {
            using Unit = std::remove_cv_t<std::remove_pointer_t<decltype(name)>>;
            if constexpr (std::is_same_v<Unit, PathChar>) return qarca_archiveFileSave_openFilename(writer->handle(), name);
            else return qarca_archiveFileSave_openFilenameUtf8(writer->handle(), name);
        });
        if (!status) return detail::aboutFile(std::move(status), path, error);
        writer->path_ = path;
        return writer;
    }

    /** The road taken at the open; none once committed or abandoned. */
    Road road() const noexcept {
        int32_t road = qarca_fileRoadNone;
        (void)qarca_archiveFileSave_getRoad(handle(), &road);  // always 0
        return static_cast<Road>(road);
    }

    /** Appends value as ArchiveSave's save(value) appends it: an element
     *  value by value; anything else (vectors, described structs, optionals,
     *  arrays) built as ObjectSave's save builds it, then appended whole. */
    template <class T>
    Status save(const T& value) {
        if constexpr (ElementValue<T>) {
            using C = detail::Pointee<1, ElementTraits<T>::archiveSave>;
            errno = 0;
            return about(Status(detail::saveValue(detail::FileSaveOf<C>::save, handle(), value)));
        } else {
            auto object = ObjectSave::create();
            if (!object) return object.status();
            if (Status saved = object->save(value); !saved) return saved;
            return append(*object);
        }
    }
    /** Several values, one after another; the first failure ends it. */
    template <class A, class B, class... Rest>
    Status save(const A& first, const B& second, const Rest&... rest) {
        Status status = save(first);
        if (status) status = save(second, rest...);
        return status;
    }

    /** Appends all bytes of object (appendElements of its bytes). */
    Status append(const ObjectSave& object) {
        errno = 0;
        return about(Status(
            qarca_archiveFileSave_appendElements(handle(), object.buffer_.data(), object.buffer_.size32())));
    }

    /** The archive's size so far, magic included: what the file holds once committed. */
    Result<int64_t> size() const noexcept {
        return detail::produce<int64_t>(
            [&](int64_t& n) { return Status(qarca_archiveFileSave_getSize(handle(), &n)); });
    }

    /** Ends the file (commit): on the whole road the name then holds the
     *  new archive whole, or on a failure the old file as it was. */
    Status commit() {
        errno = 0;
        return about(Status(qarca_archiveFileSave_commit(handle())));
    }

    /** Gives the file up without the buffer (abandon): on the whole road the
     *  old file stays as it was. The destructor does the same. */
    void abandon() noexcept { (void)qarca_archiveFileSave_abandon(handle()); }

private:
    ArchiveWriter() noexcept = default;

    Status about(Status status) const {
        const int error = errno;
        return detail::aboutFile(std::move(status), path_, error);
    }

    std::filesystem::path path_;
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_FILE_WRITER_HPP

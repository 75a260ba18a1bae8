/** @file
 *  ArchiveReader: an archive file, pipe or standard input of any size, one
 *  verified element at a time. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_FILE_READER_HPP
#define DIZAREV_FILE_READER_HPP

#include "elements.hpp"
#include "detail/paths.hpp"
#include "detail/macro_scope.hpp"

namespace dizarev {

// ---- archive files of any size, element by element ------------------------------

/** An element an ArchiveReader took: an Element (tag, type name, bytes,
 *  as<T>(), view()) whose position, from the file's first element, is
 *  64-bit. Its bytes are the reader's, valid until the reader takes the next. */
class FileElement : public Element {
public:
    /** Where it starts: bytes after the magic. */
    int64_t position() const noexcept { return position_; }

private:
    friend class ArchiveReader;
    FileElement(const Element& element, int64_t position) noexcept : Element(element), position_(position) {}
    int64_t position_ = 0;
};

/** Reads an archive file, a pipe or standard input of any size one element
 *  at a time (qarca_archiveFileLoad), in memory bounded by a fixed buffer
 *  plus the largest element; each element is verified before it is handed
 *  out. Failures name the file and the element's 64-bit position. */
class ArchiveReader : public detail::Owner<ArchiveReader, qarca_archiveFileLoad, &qarca_archiveFileLoad_destruct> {
    friend Owner;

public:
    /** Opens the file at path and reads its magic (openFilename on Windows,
     *  openFilenameUtf8 with the path's own bytes elsewhere). */
    static Result<ArchiveReader> open(const std::filesystem::path& path) {
        auto reader = make([](qarca_archiveFileLoad* fresh) { return Status(qarca_archiveFileLoad_construct(fresh)); });
        if (!reader) return reader.status();
        int error = 0;
        Status status = detail::withSystemPath(path, error, [&](const auto* name) {
            using Unit = std::remove_cv_t<std::remove_pointer_t<decltype(name)>>;
            if constexpr (std::is_same_v<Unit, PathChar>) return qarca_archiveFileLoad_openFilename(reader->handle(), name);
            else return qarca_archiveFileLoad_openFilenameUtf8(reader->handle(), name);
        });
        if (!status) return detail::aboutFile(std::move(status), path, error);
        const std::u8string name = path.u8string();
        reader->name_.assign(name.begin(), name.end());
        return reader;
    }
    /** The same over a file or pipe already open (openFile), which it never
     *  closes; name is what its failures call it ("standard input"). */
    static Result<ArchiveReader> open(qarca_nativeFile file, std::string name) {
        auto reader = make([](qarca_archiveFileLoad* fresh) { return Status(qarca_archiveFileLoad_construct(fresh)); });
        if (!reader) return reader.status();
        Status status(qarca_archiveFileLoad_openFile(reader->handle(), file));
        if (!status) return status.about(std::move(name));
        reader->name_ = std::move(name);
        return reader;
    }

    /** Takes the next element (popFrontArchiveObjectLoad): qarca_endOfData
     *  after the last one; a failure, with the file and position, otherwise.
     *  Every later take returns the same. */
    Result<FileElement> next() {
        qarca_archiveObjectLoad element{};
        int64_t at = 0;
        errno = 0;
        Status status(qarca_archiveFileLoad_popFrontArchiveObjectLoad(handle(), &element, &at));
        if (!status) {
            if (status.code() == qarca_endOfData) return status;
            return failure(std::move(status), at);
        }
        const uint32_t length = detail::word(element.begin + 4);
        const Element taken = *ElementIterator(element.begin, element.begin, element.begin + length, true);
        return Result<FileElement>(FileElement(taken, at), std::move(status));
    }

    /** Bytes of elements taken so far: the next element's position. */
    int64_t position() const noexcept {
        int64_t at = 0;
        (void)qarca_archiveFileLoad_getPosition(handle(), &at);  // always 0
        return at;
    }

    /** Takes the next element (or elements, for an unframed struct, a
     *  tuple, an optional or an array of them: the parts a view's load takes
     *  one after another) into out, as ArchiveLoad's load does;
     *  qarca_endOfData at the end of the file. */
    template <class T>
    Status load(T& out) {
        if constexpr (detail::compound<T>) {
            return detail::loadParts(out, [&](auto& part) { return load(part); });
        } else {
            auto element = next();
            if (!element) return element.status();
            ObjectLoad view = element->view();
            Status status = view.load(out);
            if (!status) return failure(std::move(status), element->position());
            return status;
        }
    }
    /** Several outputs, one after another; the first failure ends it. */
    template <class A, class B, class... Rest>
    Status load(A& first, B& second, Rest&... rest) {
        return detail::loadEach(*this, first, second, rest...);
    }
    /** The next value as a new T; several types give a std::tuple of them
     *  (as a view's load<T...>() gives them). */
    template <class T, class... More>
    auto load() {
        return detail::loadNew<T, More...>(*this);
    }

    /** Walks the elements for range-for, each taken as the walk reaches it. */
    class Iterator {
    public:
        using value_type = FileElement;          /**< what it yields */
        using difference_type = std::ptrdiff_t;  /**< as iterators have */
        Iterator() noexcept = default;
        /** The element it stands on. */
        const FileElement& operator*() const noexcept { return *current_; }
        const FileElement* operator->() const noexcept { return &*current_; }
        /** Takes the next element. */
        Iterator& operator++() {
            take();
            return *this;
        }
        void operator++(int) { take(); }
        /** At the end of the walk: the end of the file, or a failure (see status()). */
        friend bool operator==(const Iterator& a, std::default_sentinel_t) noexcept { return !a.current_; }

    private:
        friend class ArchiveReader;
        explicit Iterator(ArchiveReader* reader) : reader_(reader) { take(); }
        void take() {
            current_.reset();
            auto element = reader_->next();
            if (element) current_.emplace(*element);
            reader_->ended_ = element ? Status() : element.status();
        }
        ArchiveReader* reader_ = nullptr;
        std::optional<FileElement> current_;
    };

    /** @{ */
    /** The elements from the position on; a walk takes them from the file. */
    Iterator begin() DIZAREV_LIFETIMEBOUND { return Iterator(this); }
    std::default_sentinel_t end() const noexcept { return {}; }
    /** @} */
    /** Why the last walk ended: a success at the end of the file, otherwise
     *  the failure, with the file and position. */
    Status status() const { return ended_.code() == qarca_endOfData ? Status() : ended_; }

private:
    ArchiveReader() noexcept = default;

    /** The file's name and the position added. A file-system failure is
     *  told with the system's reason, as the whole-file load tells it. */
    Status failure(Status status, int64_t at) const {
        std::string context = name_;
        const int32_t code = status.code();
        if ((code == qarca_fileReadIncomplete || code == qarca_fileOpenFailed) && errno != 0)
            context.append(": ").append(std::generic_category().message(errno));
        if (at >= 0 && at <= INT32_MAX) return status.at(static_cast<int32_t>(at)).about(std::move(context));
        return status.about(context.append(" at position ").append(std::to_string(at)));
    }

    std::string name_;
    Status ended_;
};

}  // namespace dizarev

#include "detail/macro_unscope.hpp"
#endif  // DIZAREV_FILE_READER_HPP

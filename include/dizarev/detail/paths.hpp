/** @file
 *  Paths as the system names files, and file failures told with the path and
 *  the system's reason. Part of the C++ face (dizarev.hpp). */
#ifndef DIZAREV_DETAIL_PATHS_HPP
#define DIZAREV_DETAIL_PATHS_HPP

#include "../types.hpp"
#include "macro_scope.hpp"

namespace dizarev {

namespace detail {

/** A path as the system names files, for the C file functions: on Windows
 *  its wide characters (UTF-16, storeFilename and loadFilename), elsewhere
 *  its bytes as they are, whatever they hold (storeFilenameUtf8 and
 *  loadFilenameUtf8 take them as given there). A null inside the path would
 *  cut it short into another name: such a path is refused before any call,
 *  with qarca_fileOpenFailed and EINVAL. */
template <class Call>
Status withSystemPath(const std::filesystem::path& path, int& error, Call call) {
    const auto& native = path.native();
    if (native.find(std::filesystem::path::value_type{}) != native.npos) {
        error = EINVAL;
        return Status(qarca_fileOpenFailed);
    }
    errno = 0;
    Status status(call(native.c_str()));
    error = errno;
    return status;
}
template <class Unit>
int32_t loadFile(qarca_archiveLoad* view, qstd_vector8* bytes, const Unit* name) noexcept {
    if constexpr (std::is_same_v<Unit, PathChar>) return qarca_archiveLoad_loadFilename(view, bytes, name);
    else return qarca_archiveLoad_loadFilenameUtf8(view, bytes, name);
}

/** A failure about a file with its path added and, for the file system's
 *  own failures, the system's reason: errno as the failed call left it when
 *  it set one, otherwise what the file system says of the path now. errno is
 *  left as the failed call left it, for callers who read it themselves. */
inline Status aboutFile(Status failure, const std::filesystem::path& path, int error) {
    if (failure.ok()) return failure;
    struct KeepErrno {
        int value;
        ~KeepErrno() { errno = value; }
    } keep{error};
    const std::u8string name = path.u8string();
    std::string text(name.begin(), name.end());
    const int32_t what = failure.code();
    std::error_code code;
    if (what != qarca_fileOpenFailed && what != qarca_fileReadIncomplete && what != qarca_fileWriteIncomplete) {
        // not the file system's failure: the path alone
    } else if (error != 0) {
        code = std::error_code(error, std::generic_category());
    } else {
        const auto kind = std::filesystem::status(path, code).type();
        if (!code && kind == std::filesystem::file_type::directory)
            code = std::make_error_code(std::errc::is_a_directory);
    }
    if (code) text.append(": ").append(code.message());
    return failure.about(std::move(text));
}

}  // namespace detail

}  // namespace dizarev

#include "macro_unscope.hpp"
#endif  // DIZAREV_DETAIL_PATHS_HPP

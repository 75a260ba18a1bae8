// Owning wrappers for the save handles the tool builds into: each constructs
// once, destructs once, and keeps its construct's status.
#pragma once

#include <cstdint>
#include <span>

#include "dizarev.h"

namespace dizarev::cli {

// The bytes a vector holds, in out; the status of the vector's query.
inline int32_t bytesOf(const qstd_vector8& vector, std::span<const uint8_t>& out) {
    const uint8_t* first = nullptr;
    const uint8_t* last = nullptr;
    const int32_t status = qstd_vector8_getBeginEndConst(&vector, &first, &last);
    out = status < 0 || first == last ? std::span<const uint8_t>() : std::span<const uint8_t>(first, last);
    return status;
}

template <class Handle, int32_t (*Construct)(Handle*), int32_t (*Destruct)(Handle*)>
class Owned {
public:
    Owned() : status_(Construct(&handle_)) {}
    ~Owned() {
        if (status_ >= 0) Destruct(&handle_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    int32_t status() const { return status_; }
    Handle* get() { return &handle_; }
    const Handle* get() const { return &handle_; }
    int32_t bytes(std::span<const uint8_t>& out) const { return bytesOf(handle_.bytes, out); }

private:
    Handle handle_{};
    int32_t status_;
};

using ObjectSave = Owned<qarca_archiveObjectSave, qarca_archiveObjectSave_construct, qarca_archiveObjectSave_destruct>;
using ArchiveSave = Owned<qarca_archiveSave, qarca_archiveSave_construct, qarca_archiveSave_destruct>;

}  // namespace dizarev::cli

// The exported object save buffer: one-line shims over object_save.hpp.
#include "dizarev_object_save.h"

#include "common/cleanup.hpp"
#include "encoding/object_save.hpp"

namespace dizarev::save {

// One insertion at the end for the whole run.
int32_t pushUInt8Array(qstd_vector8* buffer, const q_UInt8* values, int32_t count) {
    // A count of 0 or below succeeds before any query, leaving the buffer untouched.
    if (count <= 0) return 0;
    const uint8_t* first = nullptr;
    const uint8_t* last = nullptr;
    int32_t status = qstd_vector8_getBeginEndConst_inline(buffer, &first, &last);
    if (status < 0) return status;
    // Inserting at the end pointer keeps the existing bytes ahead of the new ones. The pointer
    // must be fresh from the query, since growth may move the storage.
    return qstd_vector8_insert(buffer, last, values, values + count);
}

// One resize for the whole run, then the values written in place.
int32_t pushUInt16Array(qstd_vector8* buffer, const q_UInt16* values, int32_t count) {
    if (count <= 0) return 0;
    // The old size is both the base of the new size and the offset of the first new value. The sum
    // below is done in 64 bits because twice a count can pass the int32_t range: 1,500,000,000
    // values need 3,000,000,000 bytes.
    intptr_t old = 0;
    int32_t status = qstd_vector8_getSizeIntPtr_inline(buffer, &old);
    if (status < 0) return status;
    // Every byte this resize adds is written below, and where the begin query
    // can fail (called out of line) this is the zeroing resize.
    status = bundled::resizeForOverwrite(buffer, static_cast<int64_t>(old) + 2 * static_cast<int64_t>(count));
    if (status < 0) return status;
    // Asked for after the resize, which may have moved the storage.
    uint8_t* first = nullptr;
    status = qstd_vector8_getBegin_inline(buffer, &first);
    if (status < 0) return status;
    // With 5 bytes held and 3 values to add, the buffer is now 11 bytes long and the values fill
    // offsets 5 to 10. The offset may be odd, hence a byte pointer rather than a q_UInt16 one.
    uint8_t* out = first + old;
    const size_t values16 = static_cast<size_t>(count);
    codec::putArray<codec::UInt16Array>(out, values, values16);
    return status;
}

// The length word of a caller-framed element, from the buffer's size now.
// Checked before anything is written: an element start that leaves no room
// for a header changes nothing.
static int32_t closeElement(qarca_archiveObjectSave* buffer, int32_t elementStart) {
    int32_t size = 0;
    const int32_t sized = qstd_vector8_getSize_inline(&buffer->bytes, &size);
    if (sized < 0) return sized;
    // The negative test comes first so that the subtraction cannot overflow. With size 20, a start
    // of 12 leaves exactly the 8 header bytes and passes, while 13 leaves 7 and fails. A start
    // beyond the end gives a negative difference, which the signed comparison rejects too.
    if (elementStart < 0 || size - elementStart < static_cast<int32_t>(codec::kHeaderSize)) return qarca_failure;
    uint8_t* first = nullptr;
    const int32_t status = qstd_vector8_getBegin_inline(&buffer->bytes, &first);
    if (status < 0) return status;
    // The element is taken to run to the buffer's present end, so close it before appending
    // anything that follows it, and close a nested element before its parent. A start of 12 in a
    // buffer of 32 bytes frames 20 bytes, header included.
    codec::closeElement(first + elementStart, first + size);
    return sized;
}

static int32_t construct(qarca_archiveObjectSave* buffer) { return qstd_vector8_construct(&buffer->bytes, 0); }

static int32_t destruct(qarca_archiveObjectSave* buffer) { return qstd_vector8_destruct(&buffer->bytes); }

static int32_t assign(qarca_archiveObjectSave* buffer, const qarca_archiveObjectSave* source) {
    // Assigning a buffer to itself succeeds without calling the vector service.
    if (buffer == source) return 0;
    return qstd_vector8_assign(&buffer->bytes, &source->bytes);
}

// A failed copy leaves the new buffer destructed.
static int32_t constructCopy(qarca_archiveObjectSave* buffer, const qarca_archiveObjectSave* source) {
    // The assign below needs a constructed vector to assign into. If construction fails, the
    // return comes before the clean-up list exists, so destruct is not run on a buffer that was
    // never made.
    int32_t status = construct(buffer);
    if (status < 0) return status;
    OneEntryCleanupList cleanup(qsys_cleanupOutputUnderConstruction, buffer,
                                destroyAs<qarca_archiveObjectSave, destruct>);
    // The list is already in place when assign runs, and it receives that status: success leaves
    // the copy for the caller to destruct.
    return cleanup.run(assign(buffer, source));
}

}  // namespace dizarev::save

using namespace dizarev;

extern "C" {

int32_t qarca_archiveObjectSave_construct(qarca_archiveObjectSave* buffer) { return save::construct(buffer); }
int32_t qarca_archiveObjectSave_constructCopy(qarca_archiveObjectSave* buffer, const qarca_archiveObjectSave* source) {
    return save::constructCopy(buffer, source);
}
int32_t qarca_archiveObjectSave_assign(qarca_archiveObjectSave* buffer, const qarca_archiveObjectSave* source) {
    return save::assign(buffer, source);
}
int32_t qarca_archiveObjectSave_destruct(qarca_archiveObjectSave* buffer) { return save::destruct(buffer); }
// The header goes in with length word 0. A caller framing its own element notes the buffer's size
// before this call and, after the payload, passes it to closeElement as elementStart.
int32_t qarca_archiveObjectSave_writePreamble(qarca_archiveObjectSave* buffer, int32_t flag, uint32_t tag) {
    return save::writePreamble(&buffer->bytes, flag, tag);
}
int32_t qarca_archiveObjectSave_closeElement(qarca_archiveObjectSave* buffer, int32_t elementStart) {
    return save::closeElement(buffer, elementStart);
}
int32_t qarca_archiveObjectSave_pushBack_q_UInt8ArrayNoSize_(qarca_archiveObjectSave* buffer, const q_UInt8* values,
                                                             int32_t count) {
    return save::pushUInt8Array(&buffer->bytes, values, count);
}
int32_t qarca_archiveObjectSave_pushBack_q_UInt16ArrayNoSize_(qarca_archiveObjectSave* buffer, const q_UInt16* values,
                                                              int32_t count) {
    return save::pushUInt16Array(&buffer->bytes, values, count);
}

// Built from the same DIZAREV_RAW_FIELDS list as the pop functions, so a kind added there gains
// both directions. These append bare field bytes with no header; the byValue functions below frame
// a whole element themselves and need no closeElement call.
#define DIZAREV_PUSH_SHIM(suffix, Kind)                                                                     \
    DIZAREV_PER_ELEMENT                                                                                 \
    int32_t qarca_archiveObjectSave_pushBack_##suffix(qarca_archiveObjectSave* buffer, const Kind::Value* value) { \
        return save::pushField<Kind>(&buffer->bytes, *value);                                                \
    }
DIZAREV_RAW_FIELDS(DIZAREV_PUSH_SHIM)

#define DIZAREV_SAVE_SHIM(suffix, tag)                                                                      \
    DIZAREV_PER_ELEMENT                                                                                 \
    int32_t qarca_archiveObjectSave_byValue_##suffix(qarca_archiveObjectSave* buffer,                      \
                                                     const ElementOfTag<tag>::Value* value) {              \
        return save::saveElement<ElementOfTag<tag>>(&buffer->bytes, *value);                               \
    }
QARCA_TAGGED_TYPES(DIZAREV_SAVE_SHIM)

}  // extern "C"

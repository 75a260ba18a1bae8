// The exported object load view: one-line shims over object_load.hpp.
#include "dizarev_object_load.h"

#include "common/cleanup.hpp"
#include "encoding/object_load.hpp"
#include "encoding/read_view.hpp"

namespace dizarev::load {

// The element view's copy runs its clean-up list like any operation that
// makes an output, although the copy itself cannot fail.
static int32_t constructCopy(qarca_archiveObjectLoad* view, const qarca_archiveObjectLoad* source) {
    // The entry pairs the new view with clear, the same function the exported destruct runs.
    OneEntryCleanupList cleanup(qsys_cleanupOutputUnderConstruction, view,
                                destroyAs<qarca_archiveObjectLoad, clear<qarca_archiveObjectLoad>>);
    return cleanup.run(copyAsBookmark(view, source));
}

// Reads a header without judging it: unlike loadElement, it tests neither the reference bit nor
// the tag, and leaves the cursor at the payload. The length still counts the 8 header bytes, so a
// caller that skips the payload moves on by length - 8: a length of 12 leaves 4 bytes.
static int32_t readPreamble(qarca_archiveObjectLoad* view, int32_t* isValue, int32_t* tag, uint32_t* length) {
    // readHeader takes the cursor by reference, so the view itself has moved 8 bytes before the
    // outputs are set.
    const codec::Header header = readHeader(view->cursor);
    *isValue = header.byValue() ? 1 : 0;
    *tag = static_cast<int32_t>(header.tag());
    *length = header.length;
    return 0;
}

// Straight from the caller's bytes; the cursor moves only when the copy succeeds.
static int32_t popUInt8Array(qarca_archiveObjectLoad* view, q_UInt8* values, int32_t count) {
    // A count of 0 or below succeeds with the cursor unmoved; without this test a negative count
    // would reach the copy and could move the cursor backwards.
    if (count < 1) return 0;
    // The argument order is size, source, destination. The caller must know that count bytes lie
    // ahead of the cursor.
    const int32_t status = qsys_memory_copy_inline(count, view->cursor, values);
    if (status >= 0) view->cursor += count;
    return status;
}

static int32_t popUInt16Array(qarca_archiveObjectLoad* view, q_UInt16* values, int32_t count) {
    // Decoding value by value keeps the result independent of host byte order and of the cursor's
    // alignment. A count of 3 moves the cursor 6 bytes; 0 or below moves it none. The status can
    // be dropped because pop returns a constant 0 for an integer kind.
    for (int32_t i = 0; i < count; ++i) pop<field::UInt16>(view->cursor, values[i]);
    return 0;
}

}  // namespace dizarev::load

using namespace dizarev;

extern "C" {

// Construct and destruct share clear, so a destructed view is in the same state as a new one.
int32_t qarca_archiveObjectLoad_construct(qarca_archiveObjectLoad* view) { return load::clear(view); }
int32_t qarca_archiveObjectLoad_destruct(qarca_archiveObjectLoad* view) { return load::clear(view); }
int32_t qarca_archiveObjectLoad_constructCopy(qarca_archiveObjectLoad* view, const qarca_archiveObjectLoad* source) {
    return load::constructCopy(view, source);
}
int32_t qarca_archiveObjectLoad_assign(qarca_archiveObjectLoad* view, const qarca_archiveObjectLoad* source) {
    return load::moveToPositionOf(view, source);
}
int32_t qarca_archiveObjectLoad_readPreamble(qarca_archiveObjectLoad* view, int32_t* isValue, int32_t* tag,
                                             uint32_t* length) {
    return load::readPreamble(view, isValue, tag, length);
}
int32_t qarca_archiveObjectLoad_popFront_q_UInt8ArrayNoSize_(qarca_archiveObjectLoad* view, q_UInt8* values,
                                                             int32_t count) {
    return load::popUInt8Array(view, values, count);
}
int32_t qarca_archiveObjectLoad_popFront_q_UInt16ArrayNoSize_(qarca_archiveObjectLoad* view, q_UInt16* values,
                                                              int32_t count) {
    return load::popUInt16Array(view, values, count);
}

// Passing view->cursor by reference lets popField advance the caller's view. Raw fields carry no
// header or tag, so they must be popped in the order and with the kinds they were pushed.
#define DIZAREV_POP_SHIM(suffix, Kind)                                                                  \
    DIZAREV_PER_ELEMENT                                                                                 \
    int32_t qarca_archiveObjectLoad_popFront_##suffix(qarca_archiveObjectLoad* view, Kind::Value* value) { \
        return load::popField<Kind>(view->cursor, *value);                                              \
    }
DIZAREV_RAW_FIELDS(DIZAREV_POP_SHIM)

#define DIZAREV_LOAD_SHIM(suffix, tag)                                                                      \
    DIZAREV_PER_ELEMENT                                                                                 \
    int32_t qarca_archiveObjectLoad_byValue_##suffix(qarca_archiveObjectLoad* view,                        \
                                                     ElementOfTag<tag>::Value* value) {                    \
        return load::loadElement<ElementOfTag<tag>>(view, *value);                                         \
    }
QARCA_TAGGED_TYPES(DIZAREV_LOAD_SHIM)

}  // extern "C"

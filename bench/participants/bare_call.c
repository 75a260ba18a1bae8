/*
 * Appends 12-byte elements to a byte vector and reads them back through a cursor. An append makes
 * room first and then copies the element in after the bytes in use; a load steps the cursor on by
 * the length word it finds.
 */
#include "bare_call.h"

#include <stdlib.h>
#include <string.h>

static uint8_t* bytesOf(qstd_vector8* vector) { return vector->heap ? vector->heap : vector->inlineStore; }

/* Takes the larger of double the capacity and needed. A null heap makes realloc allocate afresh,
   so the inline bytes are copied over by hand. On failure the vector still holds its old storage. */
static int32_t grow(qstd_vector8* vector, int64_t needed) {
    int64_t capacity = vector->capacity * 2;
    if (capacity < needed) capacity = needed;
    uint8_t* fresh = (uint8_t*)realloc(vector->heap, (size_t)capacity);
    if (fresh == NULL) return qstd_statusOutOfMemory;
    if (vector->heap == NULL) memcpy(fresh, vector->inlineStore, (size_t)vector->size);
    vector->heap = fresh;
    vector->capacity = capacity;
    return 0;
}

int32_t bare_appendUInt32(qstd_vector8* vector, const uint32_t* value) {
    if (vector->capacity - vector->size < 12) {
        const int32_t status = grow(vector, vector->size + 12);
        if (status < 0) return status;
    }
    const uint32_t element[3] = {0x80000006u, 12u, *value}; /* a little-endian host */
    memcpy(bytesOf(vector) + vector->size, element, sizeof element);
    vector->size += 12;
    return 0;
}

void bare_release(qstd_vector8* vector) {
    free(vector->heap);
    vector->heap = NULL;
    vector->size = 0;
    vector->capacity = QSTD_VECTOR8_INLINE_CAPACITY;
}

int32_t bare_loadUInt32(qarca_archiveLoad* view, uint32_t* value) {
    const uint8_t* element = view->cursor;
    uint32_t header[2];
    memcpy(header, element, sizeof header);
    /* The cursor moves before the checks, so a rejected element is stepped over too and value
       stays as it was. */
    view->cursor = element + header[1];
    if (header[0] & 0x8000u) return qarca_elementNotByValue;
    if ((header[0] & 0x7FFFu) != 6u) return qarca_elementTypeMismatch;
    memcpy(value, element + 8, sizeof *value);
    return 0;
}

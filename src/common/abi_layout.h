/* The layout of every struct that crosses the C boundary: the handles, the
 * value types, the registry record and the stand-in vectors. Callers built
 * against one build of the library run against another, so these sizes and
 * offsets are part of the interface. Checked twice, as C11 (tests/c_api) and
 * as C++ (abi_layout.cpp, in the library), so that both compilers agree. */
#ifndef DIZAREV_ABI_LAYOUT_H
#define DIZAREV_ABI_LAYOUT_H

#ifndef __cplusplus
#  include <assert.h>
#  include <stdalign.h>
#endif
#include <stddef.h>

#include "dizarev.h"

#define DIZAREV_LAYOUT(condition) static_assert(condition, #condition)

/* The save handles are exactly one qstd_vector8. */
DIZAREV_LAYOUT(sizeof(qarca_archiveObjectSave) == sizeof(qstd_vector8));
DIZAREV_LAYOUT(alignof(qarca_archiveObjectSave) == alignof(qstd_vector8));
DIZAREV_LAYOUT(offsetof(qarca_archiveObjectSave, bytes) == 0);
DIZAREV_LAYOUT(sizeof(qarca_archiveSave) == sizeof(qstd_vector8));
DIZAREV_LAYOUT(alignof(qarca_archiveSave) == alignof(qstd_vector8));
DIZAREV_LAYOUT(offsetof(qarca_archiveSave, bytes) == 0);

/* The read views are begin, then cursor. */
DIZAREV_LAYOUT(offsetof(qarca_archiveObjectLoad, begin) == 0);
DIZAREV_LAYOUT(offsetof(qarca_archiveObjectLoad, cursor) == sizeof(const uint8_t*));
DIZAREV_LAYOUT(sizeof(qarca_archiveObjectLoad) == 2 * sizeof(const uint8_t*));
DIZAREV_LAYOUT(offsetof(qarca_archiveLoad, begin) == 0);
DIZAREV_LAYOUT(offsetof(qarca_archiveLoad, cursor) == sizeof(const uint8_t*));
DIZAREV_LAYOUT(sizeof(qarca_archiveLoad) == 2 * sizeof(const uint8_t*));

/* The file reader: five int64 counts, the buffer, the file, two int32 flags. */
DIZAREV_LAYOUT(offsetof(qarca_archiveFileLoad, bufferOffset) == 0);
DIZAREV_LAYOUT(offsetof(qarca_archiveFileLoad, fileSize) == 4 * sizeof(int64_t));
DIZAREV_LAYOUT(offsetof(qarca_archiveFileLoad, buffer) == 5 * sizeof(int64_t));
DIZAREV_LAYOUT(offsetof(qarca_archiveFileLoad, file) == 5 * sizeof(int64_t) + sizeof(uint8_t*));
DIZAREV_LAYOUT(offsetof(qarca_archiveFileLoad, owned) == 5 * sizeof(int64_t) + sizeof(uint8_t*) + sizeof(intptr_t));
DIZAREV_LAYOUT(offsetof(qarca_archiveFileLoad, status) == offsetof(qarca_archiveFileLoad, owned) + 4);
DIZAREV_LAYOUT(sizeof(qarca_archiveFileLoad) == 5 * sizeof(int64_t) + sizeof(uint8_t*) + sizeof(intptr_t) + 8);
DIZAREV_LAYOUT(alignof(qarca_archiveFileLoad) == alignof(int64_t));
/* The file writer: the pending archive, then 64-bit and pointer fields, then two int32. */
DIZAREV_LAYOUT(offsetof(qarca_archiveFileSave, pending) == 0);
DIZAREV_LAYOUT(offsetof(qarca_archiveFileSave, written) == sizeof(qarca_archiveSave));
DIZAREV_LAYOUT(offsetof(qarca_archiveFileSave, output) == sizeof(qarca_archiveSave) + sizeof(int64_t));
DIZAREV_LAYOUT(offsetof(qarca_archiveFileSave, road) == sizeof(qarca_archiveSave) + sizeof(int64_t) + sizeof(void*));
DIZAREV_LAYOUT(offsetof(qarca_archiveFileSave, status) == offsetof(qarca_archiveFileSave, road) + 4);
DIZAREV_LAYOUT(sizeof(qarca_archiveFileSave) % alignof(int64_t) == 0);
DIZAREV_LAYOUT(qarca_fileRoadNone == -1 && qarca_fileRoadWhole == 0 && qarca_fileRoadInPlace == 1 &&
               qarca_fileRoadStream == 2);
DIZAREV_LAYOUT(sizeof(qarca_nativeFile) == sizeof(int) || sizeof(qarca_nativeFile) == sizeof(void*));

/* The registry record: three function pointers, then the int32 object size. */
DIZAREV_LAYOUT(offsetof(qarca_archiveAllocatorAndDeallocator, constructFunction) == 0);
DIZAREV_LAYOUT(offsetof(qarca_archiveAllocatorAndDeallocator, auxFunction) == sizeof(void (*)(void)));
DIZAREV_LAYOUT(offsetof(qarca_archiveAllocatorAndDeallocator, loadFunction) == 2 * sizeof(void (*)(void)));
DIZAREV_LAYOUT(offsetof(qarca_archiveAllocatorAndDeallocator, objectSize) == 3 * sizeof(void (*)(void)));
DIZAREV_LAYOUT(sizeof(((qarca_archiveAllocatorAndDeallocator*)0)->objectSize) == 4);
DIZAREV_LAYOUT(sizeof(qarca_archiveAllocatorAndDeallocator) == 4 * sizeof(void (*)(void)));

/* The scalar value types: width and signedness. */
DIZAREV_LAYOUT(sizeof(q_Bool) == 4 && (q_Bool)-1 < 0);
DIZAREV_LAYOUT(sizeof(q_Int8) == 1 && (q_Int8)-1 < 0);
DIZAREV_LAYOUT(sizeof(q_UInt8) == 1 && (q_UInt8)-1 > 0);
DIZAREV_LAYOUT(sizeof(q_Int16) == 2 && (q_Int16)-1 < 0);
DIZAREV_LAYOUT(sizeof(q_UInt16) == 2 && (q_UInt16)-1 > 0);
DIZAREV_LAYOUT(sizeof(q_Int32) == 4 && (q_Int32)-1 < 0);
DIZAREV_LAYOUT(sizeof(q_UInt32) == 4 && (q_UInt32)-1 > 0);
DIZAREV_LAYOUT(sizeof(q_Char32) == 4 && (q_Char32)-1 > 0);
DIZAREV_LAYOUT(sizeof(q_UInt64) == 8 && (q_UInt64)-1 > 0);
/* A path or character of the caller's is a 16-bit unit on every platform. */
DIZAREV_LAYOUT(sizeof(qarca_TCHAR) == 2 && (qarca_TCHAR)-1 > 0);

/* The compound value types: their members one after the other, no padding. */
DIZAREV_LAYOUT(sizeof(qstd_pair32) == 8);
DIZAREV_LAYOUT(offsetof(qstd_pair32, first) == 0 && offsetof(qstd_pair32, second) == 4);
DIZAREV_LAYOUT(sizeof(qstd_span32) == 8);
DIZAREV_LAYOUT(offsetof(qstd_span32, start) == 0 && offsetof(qstd_span32, length) == 4);
DIZAREV_LAYOUT(sizeof(qstd_rect32) == 16);
DIZAREV_LAYOUT(offsetof(qstd_rect32, left) == 0 && offsetof(qstd_rect32, top) == 4);
DIZAREV_LAYOUT(offsetof(qstd_rect32, right) == 8 && offsetof(qstd_rect32, bottom) == 12);
DIZAREV_LAYOUT(sizeof(qstd_pairD) == 16);
DIZAREV_LAYOUT(offsetof(qstd_pairD, first) == 0 && offsetof(qstd_pairD, second) == 8);
DIZAREV_LAYOUT(sizeof(qstd_rectD) == 32);
DIZAREV_LAYOUT(offsetof(qstd_rectD, left) == 0 && offsetof(qstd_rectD, top) == 8);
DIZAREV_LAYOUT(offsetof(qstd_rectD, right) == 16 && offsetof(qstd_rectD, bottom) == 24);

/* The stand-ins' vectors: callers allocate them, so each stays within 128 bytes. */
DIZAREV_LAYOUT(sizeof(qstd_vector8) <= 128);
DIZAREV_LAYOUT(sizeof(qstd_vector32s) <= 128);
DIZAREV_LAYOUT(sizeof(qstd_vectorChar32) <= 128);
DIZAREV_LAYOUT(sizeof(qstd_vectord) <= 128);
DIZAREV_LAYOUT(sizeof(qstd_vector_) <= 128);

#undef DIZAREV_LAYOUT

#endif /* DIZAREV_ABI_LAYOUT_H */
